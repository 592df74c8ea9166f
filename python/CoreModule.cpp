// dacbench._core: what needs no board. The ramp record and the byte-text
// readers and writers, over the same C++ as the window and dacctl.
#include "Arguments.h"

#include "C6Protocol.h"

#include <pybind11/operators.h>

#include <cstddef>
#include <string>

namespace py = pybind11;
using namespace dacbench_python;

namespace {

c6::RampRecord MakeRecord(Int bias, Int amplitude, Int up, Int hold, Int down)
{
    const std::int32_t fields[] = {Integer("bias", bias), Integer("amplitude", amplitude),
                                   Integer("up", up), Integer("hold", hold), Integer("down", down)};
    return Refused([&] {
        return c6::RampRecord::FromCheckedFields(fields[0], fields[1], fields[2], fields[3],
                                                 fields[4]);
    });
}

c6::RampRecord DecodeRecord(Data data)
{
    const Bytes bytes(data);
    const auto span = bytes.span();
    if (span.size() != c6::RampRecord::kSize)
        RaiseValueError("a ramp record is " + std::to_string(c6::RampRecord::kSize) +
                        " bytes, not " + std::to_string(span.size()));
    return c6::RampRecord::Decode(span.first<c6::RampRecord::kSize>());
}

std::string Repr(const c6::RampRecord &r)
{
    return "RampRecord(bias=" + std::to_string(r.Bias) +
           ", amplitude=" + std::to_string(r.Amplitude) + ", up=" + std::to_string(r.RampDuration) +
           ", hold=" + std::to_string(r.HoldDuration) +
           ", down=" + std::to_string(r.OuttroDuration) + ")";
}

} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "What needs no board: the ramp record and byte text (use the dacbench package).";
    // What status() asks for unless told.
    m.attr("STATUS_LENGTH") = c6::kStatusBlockSize;

    py::class_<c6::RampRecord>(m, "RampRecord", R"doc(
The 9-byte record that load_ramp and output_ramp send: each field in the
board's own units, multi-byte fields least significant byte first.

    bias       0-65535  the level the ramp starts from and returns to
    amplitude  0-65535  the rise above the bias at the top
    up         0-65535  ticks to rise (the window's "ramp up")
    hold       0-65535  ticks at the top (the window's "hold duration")
    down       0-255    ticks to fall (the window's "ramp down")

A field outside its width raises ValueError naming it, as dacctl refuses
it ("The ramp down 256 is out of range: the record takes 0 to 255"); the
record is never wrapped. Records are immutable, compare equal field by
field, and can be dictionary keys.)doc")
        // The window's ramp fields start from these defaults, and so does dacctl's ramp.
        .def(py::init(&MakeRecord), py::arg("bias") = c6::kDefaultRamp.Bias,
             py::arg("amplitude") = c6::kDefaultRamp.Amplitude,
             py::arg("up") = c6::kDefaultRamp.RampDuration,
             py::arg("hold") = c6::kDefaultRamp.HoldDuration,
             py::arg("down") = c6::kDefaultRamp.OuttroDuration)
        .def_property_readonly(
            "bias", [](const c6::RampRecord &r) { return r.Bias; },
            "The level the ramp starts from and returns to.")
        .def_property_readonly(
            "amplitude", [](const c6::RampRecord &r) { return r.Amplitude; },
            "The rise above the bias at the top of the ramp.")
        .def_property_readonly(
            "up", [](const c6::RampRecord &r) { return r.RampDuration; }, "Ramp-up time in ticks.")
        .def_property_readonly(
            "hold", [](const c6::RampRecord &r) { return r.HoldDuration; },
            "Time at the top in ticks.")
        .def_property_readonly(
            "down", [](const c6::RampRecord &r) { return r.OuttroDuration; },
            "Ramp-down time in ticks.")
        .def(
            "encode", [](const c6::RampRecord &r) { return ToBytes(r.Encode()); },
            "The record's 9 bytes, as the board receives them.")
        .def_static("decode", &DecodeRecord, py::arg("data"),
                    "The record in 9 bytes (any bytes-like object); ValueError for another "
                    "length.")
        .def(py::self == py::self)
        .def("__hash__", [](const c6::RampRecord &r) { return py::hash(ToBytes(r.Encode())); })
        .def("__repr__", &Repr);

    m.def(
        "parse_hex_bytes",
        [](const std::string &text) {
            return ToBytes(Refused([&] { return bytetext::ParseHexBytes(text); }));
        },
        py::arg("text"), R"doc(
The bytes of hexadecimal byte text, read as the window reads its byte fields:
numbers separated by any mix of commas, blanks and line breaks, one byte
(the low 8 bits) per number. Anything else raises ValueError with the
window's message for the first bad piece, e.g. "'$3G' is not a valid
integer value".)doc");

    m.def(
        "format_hex_bytes", [](Data data) { return bytetext::FormatHexBytes(Bytes(data).span()); },
        py::arg("data"), R"doc(
The window's text for bytes: a blank and two uppercase hexadecimal digits
per byte, " 01 AB" (strip() it for dacctl's line); "" for no bytes.)doc");
}
