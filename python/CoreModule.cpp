// dacbench._core: what needs no board. The ramp record, the status block
// and the byte-text readers and writers, over the same C++ as the window and
// dacctl.
#include "Arguments.h"

#include "C6Protocol.h"
#include "StatusBlock.h"

#include "ByteText.h"

#include <pybind11/operators.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <exception>
#include <span>
#include <string>

namespace py = pybind11;
using namespace dacbench_python;

namespace {

// A number or byte data as Python passed it, read by Arguments.h with the
// argument's name (so the message can name it). Signatures show them as
// `int` and `bytes`.
struct Int {
    py::handle object;
};
struct Data {
    py::handle object;
};

py::bytes ToBytes(std::span<const std::uint8_t> bytes)
{
    return py::reinterpret_steal<py::bytes>(NewBytes(bytes));
}

} // namespace

namespace pybind11::detail {

// Int and Data take any argument as it is; Arguments.h refuses what does
// not read.
template <typename Argument> struct pass_through_caster {
    bool load(handle source, bool)
    {
        value.object = source;
        return true;
    }
    static handle cast(const Argument &argument, return_value_policy, handle)
    {
        return argument.object.inc_ref();
    }
    operator Argument &() { return value; }
    template <typename> using cast_op_type = Argument &;

    Argument value;
};

template <> struct type_caster<Int> : pass_through_caster<Int> {
    static constexpr auto name = const_name("int");
};
template <> struct type_caster<Data> : pass_through_caster<Data> {
    static constexpr auto name = const_name("bytes");
};

} // namespace pybind11::detail

namespace {

// What Arguments.h throws, as Python errors: a refusal by the one mapping,
// a Python error as it was set.
void TranslateRefusals()
{
    py::register_local_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const front::Refusal &refusal) {
            SetValueError(refusal);
        } catch (const PythonError &) {
        }
    });
}

c6::RampRecord MakeRecord(Int bias, Int amplitude, Int up, Int hold, Int down)
{
    return front::CheckRamp({.bias = Integer("bias", bias.object.ptr()),
                             .amplitude = Integer("amplitude", amplitude.object.ptr()),
                             .up = Integer("up", up.object.ptr()),
                             .hold = Integer("hold", hold.object.ptr()),
                             .down = Integer("down", down.object.ptr())});
}

c6::RampRecord DecodeRecord(Data data)
{
    const Bytes bytes(data.object.ptr());
    const auto span = bytes.span();
    if (span.size() != c6::RampRecord::kSize)
        throw py::value_error("a ramp record is " + std::to_string(c6::RampRecord::kSize) +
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

c6::StatusBlock DecodeBlock(Data data)
{
    try {
        return c6::StatusBlock::Decode(Bytes(data.object.ptr()).span());
    } catch (const std::invalid_argument &e) {
        throw py::value_error(e.what());
    }
}

std::string Repr(const c6::StatusBlock &b)
{
    const auto flag = [](bool on) { return on ? "True" : "False"; };
    return "StatusBlock(channel=" + std::to_string(b.channel) + ", running=" + flag(b.running) +
           ", loaded=" + flag(b.loaded) + ", phase='" + c6::PhaseName(b.phase) +
           "', output=" + std::to_string(b.output) + ", divisor=" + std::to_string(b.divisor) +
           ", ticks=" + std::to_string(b.ticks) + ", ramp=" + Repr(b.ramp) +
           ", refusals=" + std::to_string(b.refusals) + ")";
}

// An immutable value: equal and hashed by its encoding, its own copy, and
// pickled as its type called with `made(value)`, what makes it again.
template <typename Value>
void AddValueMethods(py::class_<Value> &c, py::tuple (*made)(const Value &))
{
    c.def(py::self == py::self)
        .def("__hash__", [](const Value &v) { return py::hash(ToBytes(v.Encode())); })
        .def("__repr__", [](const Value &v) { return Repr(v); })
        .def("__reduce__",
             [made](py::object self) {
                 return py::make_tuple(self.get_type(), made(self.cast<const Value &>()));
             })
        .def("__copy__", [](py::object self) { return self; })
        .def(
            "__deepcopy__", [](py::object self, py::object) { return self; }, py::arg("memo"));
}

} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "What needs no board: the ramp record, the status block and byte text (use the "
              "dacbench package).";
    TranslateRefusals();
    // What status() asks for unless told.
    m.attr("STATUS_LENGTH") = c6::kStatusBlockSize;

    py::class_<c6::RampRecord> record(m, "RampRecord", R"doc(
The 9-byte record that load_ramp and output_ramp send: each field in the
board's own units, multi-byte fields least significant byte first.

    bias       0-65535  the level the ramp starts from and returns to
    amplitude  0-65535  the rise above the bias at the top
    up         0-65535  ticks to rise (the window's "ramp up")
    hold       0-65535  ticks at the top (the window's "hold duration")
    down       0-255    ticks to fall (the window's "ramp down")

A field outside its width raises ValueError naming it, as dacctl refuses
it ("The ramp down 256 is out of range: the record takes 0 to 255"); the
record is never wrapped. Records are immutable values: they compare equal
field by field, can be dictionary keys, and copy and pickle (so they cross
to other processes with multiprocessing).)doc");
    // The window's ramp fields start from these defaults, and so does dacctl's ramp.
    record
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
                    "length.");
    AddValueMethods<c6::RampRecord>(record, [](const c6::RampRecord &r) {
        return py::make_tuple(r.Bias, r.Amplitude, r.RampDuration, r.HoldDuration,
                              r.OuttroDuration);
    });

    py::class_<c6::StatusBlock> block(m, "StatusBlock", R"doc(
A channel's status block, decoded from the 22 bytes a status read returns
(the README lays them out): StatusBlock(board.status(1)), or
board.status_block(1). Bytes that are no block of this layout raise
ValueError saying why: another length, another layout version, a phase
that names none.

    channel   the channel the block describes
    running   whether the channel runs
    loaded    whether a ramp has been loaded on it
    phase     where it is in its ramp: "stopped", "up", "hold" or "down"
    output    the code its DAC drives now, 0-65535
    divisor   the global tick divisor (tick = 4 MHz / divisor)
    ticks     ticks since the channel started (wraps at 2**32)
    ramp      its RampRecord (all zero before one is loaded)
    refusals  requests the board refused since power-up (wraps at 256)

Blocks are immutable values, as RampRecord is.)doc");
    block.def(py::init(&DecodeBlock), py::arg("data"))
        .def_readonly("channel", &c6::StatusBlock::channel, "The channel the block describes.")
        .def_readonly("running", &c6::StatusBlock::running, "Whether the channel runs.")
        .def_readonly("loaded", &c6::StatusBlock::loaded, "Whether a ramp has been loaded.")
        .def_property_readonly(
            "phase", [](const c6::StatusBlock &b) { return c6::PhaseName(b.phase); },
            "\"stopped\", or the part of its ramp the channel plays now: \"up\", \"hold\", "
            "\"down\".")
        .def_readonly("output", &c6::StatusBlock::output, "The code the DAC drives now.")
        .def_readonly("divisor", &c6::StatusBlock::divisor, "The global tick divisor.")
        .def_readonly("ticks", &c6::StatusBlock::ticks, "Ticks since the channel started.")
        .def_readonly("ramp", &c6::StatusBlock::ramp, "The channel's ramp record.")
        .def_readonly("refusals", &c6::StatusBlock::refusals,
                      "Requests the board refused since power-up.")
        .def(
            "encode", [](const c6::StatusBlock &b) { return ToBytes(b.Encode()); },
            "The block's 22 bytes, as the board sends them.");
    AddValueMethods<c6::StatusBlock>(
        block, [](const c6::StatusBlock &b) { return py::make_tuple(ToBytes(b.Encode())); });

    m.def(
        "parse_hex_bytes", [](const std::string &text) { return ToBytes(front::ReadBytes(text)); },
        py::arg("text"), R"doc(
The bytes of hexadecimal byte text, read as the window reads its byte fields:
numbers separated by any mix of commas, blanks and line breaks, one byte
(the low 8 bits) per number. Anything else raises ValueError quoting the
first bad piece as it was typed, e.g. "'3G' is not a valid integer
value".)doc");

    m.def(
        "format_hex_bytes",
        [](Data data) { return bytetext::FormatHexBytes(Bytes(data.object.ptr()).span()); },
        py::arg("data"), R"doc(
The window's text for bytes: a blank and two uppercase hexadecimal digits
per byte, " 01 AB" (strip() it for dacctl's line); "" for no bytes.)doc");
}
