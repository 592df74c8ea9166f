#include "Requests.h"

#include "Arguments.h"

#include "C6Requests.h"
#include "Text.h"

#include <dlfcn.h>

#include <mutex>
#include <string>
#include <utility>

namespace py = pybind11;

namespace dacbench_python {
namespace {

// The device library takes one call at a time. The call itself runs without
// the interpreter lock, so a board that takes its time (a USB timeout) holds
// up no other Python thread; this lock keeps the calls one at a time.
std::mutex &LibraryLock()
{
    static std::mutex lock;
    return lock;
}

[[noreturn]] void RaiseBoardError(std::uint32_t status, const std::string &operation)
{
    const py::object type = py::module_::import("dacbench").attr("BoardError");
    PyErr_SetObject(type.ptr(), py::make_tuple(status, front::StatusText(status), operation).ptr());
    throw py::error_already_set();
}

// Makes the request; a status other than 0 raises BoardError naming the
// operation as dacctl does ("start on channel 7"). Returns what an in request
// received.
template <typename Operation>
std::vector<std::uint8_t> Send(const c6::Request &request, Operation operation)
{
    std::vector<std::uint8_t> received;
    std::uint32_t status = 0;
    {
        py::gil_scoped_release unlocked;
        const std::lock_guard one_at_a_time(LibraryLock());
        status = c6::Send(request, &received);
    }
    if (status != 0)
        RaiseBoardError(status, operation());
    return received;
}

// A request on a channel, named as dacctl names it ("status on channel 2").
std::vector<std::uint8_t> SendOnChannel(const char *command, std::uint16_t channel,
                                        const c6::Request &request)
{
    return Send(request,
                [&] { return std::string(command) + " on channel " + std::to_string(channel); });
}

std::uint16_t Channel(Int channel) { return FieldValue<std::uint16_t>("channel", channel); }

py::bytes Status(Int channel, Int length)
{
    const std::uint16_t c = Channel(channel);
    const auto request = c6::Request::StatusRead(c, FieldValue<std::uint16_t>("length", length));
    return ToBytes(SendOnChannel("status", c, request));
}

void Write(Int channel, Data data)
{
    const std::uint16_t c = Channel(channel);
    SendOnChannel(
        "write", c,
        c6::Request::VendorWrite(c6::kRequestCode, c6::value::kRawWrite, c, Bytes(data).span()));
}

void Ramp(c6::RampAction action, Int channel, Data data)
{
    const std::uint16_t c = Channel(channel);
    SendOnChannel("ramp", c, c6::Request::Ramp(action, c, Bytes(data).span()));
}

std::pair<std::uint16_t, double> SetTick(Int hz)
{
    const std::int32_t rate = Integer("hz", hz);
    const std::uint16_t divisor = Refused([&] { return c6::TickDivisor(rate); });
    Send(c6::Request::SetGlobalTick(divisor), [] { return std::string("tick"); });
    return {divisor, c6::TickRateHz(divisor)};
}

// raw in / raw out: any vendor request, named by its index as dacctl does.
struct Setup {
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;

    Setup(Int request, Int value, Int index)
        : request(FieldValue<std::uint8_t>("request", request)),
          value(FieldValue<std::uint16_t>("value", value)),
          index(FieldValue<std::uint16_t>("index", index))
    {
    }

    auto Operation(const char *direction) const
    {
        return [this, direction] {
            return std::string("raw ") + direction + " on index " + std::to_string(index);
        };
    }
};

py::bytes RawIn(Int request, Int value, Int index, Int length)
{
    const Setup setup(request, value, index);
    const auto in = c6::Request::VendorRead(setup.request, setup.value, setup.index,
                                            FieldValue<std::uint16_t>("length", length));
    return ToBytes(Send(in, setup.Operation("in")));
}

void RawOut(Int request, Int value, Int index, Data data)
{
    const Setup setup(request, value, index);
    Send(c6::Request::VendorWrite(setup.request, setup.value, setup.index, Bytes(data).span()),
         setup.Operation("out"));
}

// This module's calls must reach the board library it was linked to. They
// bind when the module loads (it is linked with -z now); a board library
// that was put in the process's global scope (RTLD_GLOBAL) would have taken
// them, and then a request meant for the simulated board could reach the
// real one. Refuse to load instead.
void CheckOwnLibrary(const std::string &module)
{
    void *library = dlopen(DACBENCH_BOARD_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
    const bool own =
        library != nullptr &&
        dlsym(library, "GenericVendorWrite") == reinterpret_cast<void *>(&GenericVendorWrite) &&
        dlsym(library, "GenericVendorRead") == reinterpret_cast<void *>(&GenericVendorRead);
    if (library != nullptr)
        dlclose(library);
    if (!own)
        throw py::import_error(module + ": its board calls bind to another board library than " +
                               DACBENCH_BOARD_LIBRARY +
                               " (was one loaded with RTLD_GLOBAL?); not loading it");
}

} // namespace

void AddRequests(py::module_ &m, const char *board)
{
    CheckOwnLibrary(m.attr("__name__").cast<std::string>());
    m.attr("BOARD") = board;
    m.def("status", &Status, py::arg("channel"), py::arg("length"));
    m.def("write", &Write, py::arg("channel"), py::arg("data"));
    m.def(
        "load_ramp", [](Int channel, Data data) { Ramp(c6::RampAction::Load, channel, data); },
        py::arg("channel"), py::arg("data"));
    m.def(
        "output_ramp", [](Int channel, Data data) { Ramp(c6::RampAction::Output, channel, data); },
        py::arg("channel"), py::arg("data"));
    m.def(
        "start",
        [](Int channel) {
            const std::uint16_t c = Channel(channel);
            SendOnChannel("start", c, c6::Request::StartDac(c));
        },
        py::arg("channel"));
    m.def(
        "stop",
        [](Int channel) {
            const std::uint16_t c = Channel(channel);
            SendOnChannel("stop", c, c6::Request::StopDac(c));
        },
        py::arg("channel"));
    m.def("set_tick", &SetTick, py::arg("hz"));
    m.def("raw_in", &RawIn, py::arg("request"), py::arg("value"), py::arg("index"),
          py::arg("length"));
    m.def("raw_out", &RawOut, py::arg("request"), py::arg("value"), py::arg("index"),
          py::arg("data"));
}

} // namespace dacbench_python
