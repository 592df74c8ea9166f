#include "Requests.h"

#include "Arguments.h"

#include "C6Requests.h"
#include "Operations.h"
#include "Text.h"

#include <dlfcn.h>

#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace dacbench_python {
namespace {

// The device library takes one call at a time (velquor.h). The call itself
// runs without the interpreter lock, so a board that takes its time (a USB
// timeout) holds up no other Python thread; this lock keeps the calls one at
// a time. Each board module has its own, as it has its own library.
std::mutex &LibraryLock()
{
    static std::mutex lock;
    return lock;
}

// A fork waits for the call in flight and happens between calls: the child
// gets the lock free and the library's state whole, not halfway through a
// call that no thread of the child will finish. os.register_at_fork runs
// these around os.fork() and multiprocessing's fork, not around the fork of
// subprocess, whose child runs no Python. Before the fork the interpreter
// lock is held; a thread in a call takes it back only after letting go of
// the library lock, so waiting here cannot deadlock.
void KeepForksBetweenCalls()
{
    const py::cpp_function lock([] { LibraryLock().lock(); });
    const py::cpp_function unlock([] { LibraryLock().unlock(); });
    py::module_::import("os").attr("register_at_fork")(py::arg("before") = lock,
                                                       py::arg("after_in_parent") = unlock,
                                                       py::arg("after_in_child") = unlock);
}

// Runs `call` without the interpreter lock. The lock is taken back in plain
// code, not in a destructor as py::gil_scoped_release does: should the
// interpreter be finalising by then, CPython ends this (daemon) thread with
// pthread_exit, whose unwinding through a destructor would end the whole
// process in std::terminate.
template <typename Call> auto WithoutInterpreterLock(Call call)
{
    std::optional<decltype(call())> result;
    std::exception_ptr failure;
    PyThreadState *thread = PyEval_SaveThread();
    try {
        result.emplace(call());
    } catch (...) {
        failure = std::current_exception();
    }
    PyEval_RestoreThread(thread);
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

[[noreturn]] void RaiseBoardError(std::uint32_t status, const c6::Request &request)
{
    const py::object type = py::module_::import("dacbench").attr("BoardError");
    PyErr_SetObject(type.ptr(),
                    py::make_tuple(status, front::StatusText(status), front::Label(request)).ptr());
    throw py::error_already_set();
}

// Makes the request (one c6::Send); a status other than 0 raises BoardError naming it as
// dacctl does ("start on channel 7"). Returns what an in request received.
std::vector<std::uint8_t> Make(const c6::Request &request)
{
    std::vector<std::uint8_t> received;
    const std::uint32_t status = WithoutInterpreterLock([&] {
        const std::lock_guard one_at_a_time(LibraryLock());
        return c6::Send(request, &received);
    });
    if (status != 0)
        RaiseBoardError(status, request);
    return received;
}

std::uint16_t Channel(Int channel) { return FieldValue<std::uint16_t>("channel", channel); }

py::bytes Status(Int channel, Int length)
{
    const std::uint16_t c = Channel(channel);
    return ToBytes(Make(c6::Request::StatusRead(c, FieldValue<std::uint16_t>("length", length))));
}

void Write(Int channel, Data data)
{
    const std::uint16_t c = Channel(channel);
    Make(c6::Request::Write(c, Bytes(data).span()));
}

void Ramp(c6::RampAction action, Int channel, Data data)
{
    const std::uint16_t c = Channel(channel);
    Make(c6::Request::Ramp(action, c, Bytes(data).span()));
}

std::pair<std::uint16_t, double> SetTick(Int hz)
{
    const std::uint16_t divisor = front::CheckTickRate(Integer("hz", hz));
    Make(c6::Request::SetGlobalTick(divisor));
    return {divisor, c6::TickRateHz(divisor)};
}

// raw in / raw out: any vendor request.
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
};

py::bytes RawIn(Int request, Int value, Int index, Int length)
{
    const Setup s(request, value, index);
    return ToBytes(Make(c6::Request::VendorRead(s.request, s.value, s.index,
                                                FieldValue<std::uint16_t>("length", length))));
}

void RawOut(Int request, Int value, Int index, Data data)
{
    const Setup s(request, value, index);
    Make(c6::Request::VendorWrite(s.request, s.value, s.index, Bytes(data).span()));
}

void AddRequests(py::module_ &m, const char *board)
{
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
        "start", [](Int channel) { Make(c6::Request::StartDac(Channel(channel))); },
        py::arg("channel"));
    m.def(
        "stop", [](Int channel) { Make(c6::Request::StopDac(Channel(channel))); },
        py::arg("channel"));
    m.def("set_tick", &SetTick, py::arg("hz"));
    m.def("raw_in", &RawIn, py::arg("request"), py::arg("value"), py::arg("index"),
          py::arg("length"));
    m.def("raw_out", &RawOut, py::arg("request"), py::arg("value"), py::arg("index"),
          py::arg("data"));
}

// This module's calls must reach the board library it was linked to. They
// bind when the module loads (it is linked with -z now); a board library
// that was put in the process's global scope (RTLD_GLOBAL) would have taken
// them, and then a request meant for the simulated board could reach the
// real one. Refuse to load instead.
void CheckOwnLibrary(const py::module_ &m, const char *library)
{
    void *loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    const bool own =
        loaded != nullptr &&
        dlsym(loaded, "GenericVendorWrite") == reinterpret_cast<void *>(&GenericVendorWrite) &&
        dlsym(loaded, "GenericVendorRead") == reinterpret_cast<void *>(&GenericVendorRead);
    if (loaded != nullptr)
        dlclose(loaded);
    if (!own)
        throw py::import_error(m.attr("__name__").cast<std::string>() +
                               ": its board calls bind to another board library than " + library +
                               " (was one loaded with RTLD_GLOBAL?); not loading it");
}

} // namespace

PyObject *MakeBoardModule(const BoardModule &board)
{
    PYBIND11_CHECK_PYTHON_VERSION
    PYBIND11_ENSURE_INTERNALS_READY
    // One module a copy of these objects: each board module links its own.
    static py::module_::module_def definition;
    static const std::string doc = std::string("The requests of the ") + board.board +
                                   " board's device library (use dacbench.open).";
    try {
        auto m = py::module_::create_extension_module(board.name, doc.c_str(), &definition);
        CheckOwnLibrary(m, board.library);
        TranslateRefusals();
        KeepForksBetweenCalls();
        AddRequests(m, board.board);
        if (board.extend != nullptr)
            board.extend(m.ptr());
        return m.ptr();
    }
    PYBIND11_CATCH_INIT_EXCEPTIONS
}

} // namespace dacbench_python
