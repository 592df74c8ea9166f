// The request set over <Python.h> alone: no pybind11 here, so that it
// compiles fast and so that nothing between CPython and a board call
// catches what it should not (see WithoutInterpreterLock).
#include "Requests.h"

#include "Arguments.h"

#include "BoardSelector.h"
#include "C6Requests.h"
#include "LayoutFile.h"
#include "Operations.h"
#include "Setup.h"
#include "SetupBoard.h"
#include "Text.h"
#include "Transcript.h"

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dacbench::python {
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

// Runs `call` without the interpreter lock. The lock is taken back in plain
// code, not in a destructor: should the interpreter be finalising by then,
// CPython ends this (daemon) thread with pthread_exit, whose unwinding
// through a destructor would end the whole process in std::terminate. The
// unwinding passes through this file's functions and CPython's only, none
// of which catches it. Nothing of Python's may live on the caller's stack
// across the call (a Bytes view, say): the unwinding would release it
// without the interpreter lock.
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

// A new str of text that should be UTF-8 (a system text may not be).
PyObject *NewText(const std::string &text)
{
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// The board a request function's `self` names: the module's own (the
// attached board) for the module's functions, the selector an int holds for
// the functions BoundRequests made.
std::uint32_t SelectorOf(PyObject *self)
{
    if (self == nullptr || !PyLong_Check(self))
        return c6::kBoardSelector;
    return static_cast<std::uint32_t>(PyLong_AsUnsignedLongMask(self));
}

[[noreturn]] void RaiseBoardError(std::uint32_t status, const std::string &operation)
{
    PyObject *package = PyImport_ImportModule("dacbench");
    PyObject *type = package != nullptr ? PyObject_GetAttrString(package, "BoardError") : nullptr;
    Py_XDECREF(package);
    if (type == nullptr)
        throw PythonError{};
    PyObject *arguments = Py_BuildValue("(kNN)", static_cast<unsigned long>(status),
                                        NewText(frontend::StatusText(status)), NewText(operation));
    if (arguments != nullptr) {
        PyErr_SetObject(type, arguments);
        Py_DECREF(arguments);
    }
    Py_DECREF(type);
    throw PythonError{};
}

std::optional<transcript::Error> UnreportedTraceFailure();
PyObject *SetTranscriptError(const transcript::Error &e);

// Makes the request (one c6::SendTo the board of `self`, SelectorOf); a status other than 0 raises
// BoardError naming it as dacctl does ("start on channel 7"). Returns what an in request received.
// A transcript that could not write the record of an earlier request is said first, as the
// OSError it is, and nothing is sent.
std::vector<std::uint8_t> Make(PyObject *self, const c6::Request &request)
{
    const std::uint32_t selector = SelectorOf(self);
    std::vector<std::uint8_t> received;
    std::optional<transcript::Error> traceFailed;
    const std::uint32_t status = WithoutInterpreterLock([&] {
        const std::lock_guard one_at_a_time(LibraryLock());
        traceFailed = UnreportedTraceFailure();
        return traceFailed ? 0u : c6::SendTo(selector, request, &received);
    });
    if (traceFailed) {
        SetTranscriptError(*traceFailed);
        throw PythonError{};
    }
    if (status != 0)
        RaiseBoardError(status, frontend::Label(request));
    return received;
}

PyObject *None() { return Py_NewRef(Py_None); }

// A request function's body, run with what it throws made a Python error:
// a refusal ValueError (SetValueError, the one mapping), a Python error as
// it was set.
template <typename Body> PyObject *Run(Body body)
{
    try {
        return body();
    } catch (const PythonError &) {
        return nullptr;
    } catch (const frontend::Refusal &refusal) {
        SetValueError(refusal);
        return nullptr;
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_SystemError, e.what());
        return nullptr;
    }
}

// The N arguments of `function`, all required, by position or by name.
template <std::size_t N, std::size_t... I>
std::array<PyObject *, N> Parse(PyObject *args, PyObject *kwargs, const char *function,
                                const std::array<const char *, N> &names, std::index_sequence<I...>)
{
    std::array<char *, N + 1> keywords{const_cast<char *>(names[I])..., nullptr};
    const std::string format = std::string(N, 'O') + ":" + function;
    std::array<PyObject *, N> values{};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, format.c_str(), keywords.data(), &values[I]...))
        throw PythonError{};
    return values;
}

template <std::size_t N>
std::array<PyObject *, N> Parse(PyObject *args, PyObject *kwargs, const char *function,
                                const std::array<const char *, N> &names)
{
    return Parse<N>(args, kwargs, function, names, std::make_index_sequence<N>());
}

std::uint16_t Channel(PyObject *channel) { return FieldValue<std::uint16_t>("channel", channel); }

PyObject *Status(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return Run([&] {
        const auto [channel, length] = Parse<2>(args, kwargs, "status", {"channel", "length"});
        const std::uint16_t c = Channel(channel);
        return NewBytes(
            Make(self, c6::Request::StatusRead(c, FieldValue<std::uint16_t>("length", length))));
    });
}

PyObject *Write(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return Run([&] {
        const auto [channel, data] = Parse<2>(args, kwargs, "write", {"channel", "data"});
        const auto request = c6::Request::Write(Channel(channel), Bytes(data).span());
        Make(self, request);
        return None();
    });
}

template <c6::RampAction action> PyObject *Ramp(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return Run([&] {
        const char *name = action == c6::RampAction::Load ? "load_ramp" : "output_ramp";
        const auto [channel, data] = Parse<2>(args, kwargs, name, {"channel", "data"});
        const auto request = c6::Request::Ramp(action, Channel(channel), Bytes(data).span());
        Make(self, request);
        return None();
    });
}

// start, stop: a channel, no data.
PyObject *OnChannel(PyObject *self, PyObject *args, PyObject *kwargs, const char *name,
                    c6::Request (*make)(std::uint16_t))
{
    return Run([&] {
        const auto [channel] = Parse<1>(args, kwargs, name, {"channel"});
        Make(self, make(Channel(channel)));
        return None();
    });
}

PyObject *Start(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return OnChannel(self, args, kwargs, "start", c6::Request::StartDac);
}

PyObject *Stop(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return OnChannel(self, args, kwargs, "stop", c6::Request::StopDac);
}

PyObject *SetTick(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return Run([&] {
        const auto [hz] = Parse<1>(args, kwargs, "set_tick", {"hz"});
        const std::uint16_t divisor = frontend::CheckTickRate(Integer("hz", hz));
        Make(self, c6::Request::SetGlobalTick(divisor));
        PyObject *tick = Py_BuildValue("(Hd)", divisor, c6::TickRateHz(divisor));
        if (tick == nullptr)
            throw PythonError{};
        return tick;
    });
}

// raw in / raw out: any vendor request.
struct Setup {
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;

    Setup(PyObject *request, PyObject *value, PyObject *index)
        : request(FieldValue<std::uint8_t>("request", request)),
          value(FieldValue<std::uint16_t>("value", value)),
          index(FieldValue<std::uint16_t>("index", index))
    {
    }
};

PyObject *RawIn(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return Run([&] {
        const auto [request, value, index, length] =
            Parse<4>(args, kwargs, "raw_in", {"request", "value", "index", "length"});
        const Setup s(request, value, index);
        return NewBytes(
            Make(self, c6::Request::VendorRead(s.request, s.value, s.index,
                                               FieldValue<std::uint16_t>("length", length))));
    });
}

PyObject *RawOut(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return Run([&] {
        const auto [request, value, index, data] =
            Parse<4>(args, kwargs, "raw_out", {"request", "value", "index", "data"});
        const Setup s(request, value, index);
        const auto out = c6::Request::VendorWrite(s.request, s.value, s.index, Bytes(data).span());
        Make(self, out);
        return None();
    });
}

// ---- setups (Board.apply, Board.capture) -----------------------------------------
// Each holds the library for all its requests, so no other thread's request
// comes between them, and sends to the board of `self` (SelectorOf).

PyObject *Apply(PyObject *self, PyObject *args)
{
    PyObject *object = nullptr;
    if (!PyArg_ParseTuple(args, "U:_apply", &object))
        return nullptr;
    Py_ssize_t size = 0;
    const char *text = PyUnicode_AsUTF8AndSize(object, &size);
    if (text == nullptr)
        return nullptr;
    const std::string file(text, static_cast<std::size_t>(size));
    return Run([&]() -> PyObject * {
        std::vector<frontend::SetupStep> steps;
        try {
            steps = frontend::SetupSteps(frontend::ParseSetup(file, "setup"));
        } catch (const frontend::SetupError &e) {
            PyErr_SetObject(PyExc_ValueError, NewText(e.what()));
            return nullptr;
        }
        const frontend::Applied applied = WithoutInterpreterLock([&] {
            const std::lock_guard one_at_a_time(LibraryLock());
            return frontend::ApplySteps(steps, SelectorOf(self));
        });
        if (!applied.Ok())
            RaiseBoardError(applied.status,
                            "setup apply: " + frontend::ApplyStoppedAt(steps, applied));
        return None();
    });
}

PyObject *Capture(PyObject *self, PyObject *args)
{
    // The layout the Board decodes in: its file's text, or None for the
    // built-in layout.
    const char *layoutText = nullptr;
    if (!PyArg_ParseTuple(args, "z:_capture", &layoutText))
        return nullptr;
    return Run([&]() -> PyObject * {
        frontend::ChosenLayout layout = frontend::BuiltInLayout();
        try {
            if (layoutText != nullptr)
                layout.layout = std::make_shared<const frontend::StatusLayout>(
                    frontend::ParseLayout(layoutText, "the board's status layout"));
        } catch (const frontend::LayoutError &e) {
            PyErr_SetObject(PyExc_ValueError, NewText(e.what()));
            return nullptr;
        }
        const frontend::Capture capture = WithoutInterpreterLock([&] {
            const std::lock_guard one_at_a_time(LibraryLock());
            return frontend::CaptureSetup(*layout.layout, SelectorOf(self));
        });
        if (!capture.Ok())
            RaiseBoardError(capture.status, "capture: " + frontend::Label(*capture.request));
        PyObject *unread = PyList_New(0);
        if (unread == nullptr)
            throw PythonError{};
        for (const std::string &line : capture.captured.UnreadOf()) {
            PyObject *text = NewText(line);
            if (text == nullptr || PyList_Append(unread, text) != 0) {
                Py_XDECREF(text);
                Py_DECREF(unread);
                throw PythonError{};
            }
            Py_DECREF(text);
        }
        return Py_BuildValue("(NN)", NewText(frontend::SetupJson(capture.captured.setup)), unread);
    });
}

// ---- transcripts (open(..., trace=PATH)) ----------------------------------------
// A transcript records every request of this module's c6::Send, whichever
// Board of the module makes it, until it is closed. The module keeps them
// by number, so that a board driven from a child process
// (dacbench._process) can open and close one there by a number that
// crosses to it. They are never destroyed at exit, while a daemon thread
// may still be in a request: each record is written through, so an unclosed
// one loses nothing.
struct Traces {
    std::mutex lock;
    std::map<long, std::unique_ptr<transcript::Transcript>> open;
    std::set<long> failureSaid; // those whose failed write a request has raised
    long next = 1;
};

Traces &TheTraces()
{
    static auto *traces = new Traces;
    return *traces;
}

// The first failed write of an open transcript not yet said, marked as said
// (close() says it again). Called holding LibraryLock, as the records are
// written: no record is being written meanwhile.
std::optional<transcript::Error> UnreportedTraceFailure()
{
    Traces &traces = TheTraces();
    const std::lock_guard held(traces.lock);
    for (const auto &[number, trace] : traces.open)
        if (trace->Failure() && traces.failureSaid.insert(number).second)
            return trace->Failure();
    return std::nullopt;
}

// A transcript that could not be made or written as the Python error it is:
// OSError with its errno when the system refused, ValueError for a name of
// no format or a path that holds something other than a regular file.
PyObject *SetTranscriptError(const transcript::Error &e)
{
    if (e.code() == 0) {
        PyErr_SetObject(PyExc_ValueError, NewText(e.what()));
        return nullptr;
    }
    PyObject *arguments = Py_BuildValue("(iN)", e.code(), NewText(e.what()));
    if (arguments != nullptr) {
        PyErr_SetObject(PyExc_OSError, arguments);
        Py_DECREF(arguments);
    }
    return nullptr;
}

PyObject *TraceOpen(PyObject *, PyObject *args)
{
    PyObject *path = nullptr;
    if (!PyArg_ParseTuple(args, "O&:_trace_open", PyUnicode_FSConverter, &path))
        return nullptr;
    const std::string name(PyBytes_AS_STRING(path),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(path)));
    Py_DECREF(path);
    return Run([&]() -> PyObject * {
        std::unique_ptr<transcript::Transcript> trace;
        try {
            trace = transcript::Open(name);
        } catch (const transcript::Error &e) {
            return SetTranscriptError(e);
        }
        Traces &traces = TheTraces();
        const std::lock_guard held(traces.lock);
        const long number = traces.next++;
        traces.open.emplace(number, std::move(trace));
        return PyLong_FromLong(number);
    });
}

PyObject *TraceClose(PyObject *, PyObject *args)
{
    long number = 0;
    if (!PyArg_ParseTuple(args, "l:_trace_close", &number))
        return nullptr;
    std::unique_ptr<transcript::Transcript> trace;
    {
        Traces &traces = TheTraces();
        const std::lock_guard held(traces.lock);
        if (const auto found = traces.open.find(number); found != traces.open.end()) {
            trace = std::move(found->second);
            traces.open.erase(found);
            traces.failureSaid.erase(number);
        }
    }
    if (!trace)
        return None(); // closed already
    std::optional<transcript::Error> failure;
    WithoutInterpreterLock([&] {
        try {
            trace->Close();
        } catch (const transcript::Error &e) {
            failure = e;
        }
        return 0;
    });
    return failure ? SetTranscriptError(*failure) : None();
}

// A PyMethodDef's function, for one that takes keywords.
template <PyObject *(*function)(PyObject *, PyObject *, PyObject *)>
constexpr PyCFunction WithKeywords()
{
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

constexpr int kArguments = METH_VARARGS | METH_KEYWORDS;

// dacbench.Board documents each; these are its one-line peers.
PyMethodDef kRequests[] = {
    {"status", WithKeywords<Status>(), kArguments, "status(channel, length) -> bytes"},
    {"write", WithKeywords<Write>(), kArguments, "write(channel, data)"},
    {"load_ramp", WithKeywords<Ramp<c6::RampAction::Load>>(), kArguments,
     "load_ramp(channel, data)"},
    {"output_ramp", WithKeywords<Ramp<c6::RampAction::Output>>(), kArguments,
     "output_ramp(channel, data)"},
    {"start", WithKeywords<Start>(), kArguments, "start(channel)"},
    {"stop", WithKeywords<Stop>(), kArguments, "stop(channel)"},
    {"set_tick", WithKeywords<SetTick>(), kArguments, "set_tick(hz) -> (divisor, hz)"},
    {"raw_in", WithKeywords<RawIn>(), kArguments, "raw_in(request, value, index, length) -> bytes"},
    {"raw_out", WithKeywords<RawOut>(), kArguments, "raw_out(request, value, index, data)"},
    {"_apply", Apply, METH_VARARGS, "_apply(setup file text): its requests, in order"},
    {"_capture", Capture, METH_VARARGS,
     "_capture(layout json or None) -> (setup file text, [what was not read]): each channel's "
     "status block"},
    {"_trace_open", TraceOpen, METH_VARARGS,
     "_trace_open(path) -> number: record this module's requests to path"},
    {"_trace_close", TraceClose, METH_VARARGS, "_trace_close(number): stop, close and check"},
    {nullptr, nullptr, 0, nullptr},
};

// A fork waits for the call in flight and happens between calls: the child
// gets the lock free and the library's state whole, not halfway through a
// call that no thread of the child will finish. os.register_at_fork runs
// these around os.fork() and multiprocessing's fork, not around the fork of
// subprocess, whose child runs no Python. Before the fork the interpreter
// lock is held; a thread in a call takes it back only after letting go of
// the library lock, so waiting here cannot deadlock.
PyObject *LockForFork(PyObject *, PyObject *)
{
    LibraryLock().lock();
    return None();
}

PyObject *UnlockAfterFork(PyObject *, PyObject *)
{
    LibraryLock().unlock();
    return None();
}

PyMethodDef kForkHooks[] = {
    {"lock_for_fork", LockForFork, METH_NOARGS, nullptr},
    {"unlock_after_fork", UnlockAfterFork, METH_NOARGS, nullptr},
};

void KeepForksBetweenCalls()
{
    PyObject *lock = PyCFunction_New(&kForkHooks[0], nullptr);
    PyObject *unlock = PyCFunction_New(&kForkHooks[1], nullptr);
    PyObject *os = PyImport_ImportModule("os");
    PyObject *registerAtFork =
        os != nullptr ? PyObject_GetAttrString(os, "register_at_fork") : nullptr;
    PyObject *empty = PyTuple_New(0);
    PyObject *hooks = lock != nullptr && unlock != nullptr
                          ? Py_BuildValue("{sOsOsO}", "before", lock, "after_in_parent", unlock,
                                          "after_in_child", unlock)
                          : nullptr;
    PyObject *done = registerAtFork != nullptr && empty != nullptr && hooks != nullptr
                         ? PyObject_Call(registerAtFork, empty, hooks)
                         : nullptr;
    for (PyObject *object : {lock, unlock, os, registerAtFork, empty, hooks, done})
        Py_XDECREF(object);
    if (done == nullptr)
        throw PythonError{};
}

// This module's calls must reach the board library it was linked to. They
// bind when the module loads (it is linked with -z now); a board library
// that was put in the process's global scope (RTLD_GLOBAL) would have taken
// them, and then a request meant for the simulated board could reach the
// real one. Refuse to load instead.
void CheckOwnLibrary(PyObject *module, const char *library)
{
    void *loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    const bool own =
        loaded != nullptr &&
        dlsym(loaded, "GenericVendorWrite") == reinterpret_cast<void *>(&GenericVendorWrite) &&
        dlsym(loaded, "GenericVendorRead") == reinterpret_cast<void *>(&GenericVendorRead);
    if (loaded != nullptr)
        dlclose(loaded);
    if (!own) {
        PyErr_Format(PyExc_ImportError,
                     "%s: its board calls bind to another board library than %s (was one "
                     "loaded with RTLD_GLOBAL?); not loading it",
                     PyModule_GetName(module), library);
        throw PythonError{};
    }
}

} // namespace

std::uint32_t CallAlone(const std::function<std::uint32_t()> &call)
{
    return WithoutInterpreterLock([&] {
        const std::lock_guard one_at_a_time(LibraryLock());
        return call();
    });
}

PyObject *SetBoardError(std::uint32_t status, const std::string &operation)
{
    try {
        RaiseBoardError(status, operation);
    } catch (const PythonError &) {
    }
    return nullptr;
}

PyObject *BoundRequests(PyObject *module, std::uint32_t selector)
{
    PyObject *self = PyLong_FromUnsignedLong(selector);
    PyObject *name = PyUnicode_FromString(PyModule_GetName(module));
    PyObject *bound = PyDict_New();
    bool made = self != nullptr && name != nullptr && bound != nullptr;
    for (PyMethodDef *request = kRequests; made && request->ml_name != nullptr; ++request) {
        PyObject *function = PyCFunction_NewEx(request, self, name);
        made = function != nullptr && PyDict_SetItemString(bound, request->ml_name, function) == 0;
        Py_XDECREF(function);
    }
    PyObject *kind = made ? PyObject_GetAttrString(module, "BOARD") : nullptr;
    made = kind != nullptr && PyDict_SetItemString(bound, "BOARD", kind) == 0;
    PyObject *types = made ? PyImport_ImportModule("types") : nullptr;
    PyObject *make = types != nullptr ? PyObject_GetAttrString(types, "SimpleNamespace") : nullptr;
    PyObject *empty = make != nullptr ? PyTuple_New(0) : nullptr;
    PyObject *result = empty != nullptr ? PyObject_Call(make, empty, bound) : nullptr;
    for (PyObject *object : {self, name, bound, kind, types, make, empty})
        Py_XDECREF(object);
    return result;
}

PyObject *MakeBoardModule(const BoardModule &board)
{
    // One module a copy of these objects: each board module links its own.
    static const std::string doc = std::string("The requests of the ") + board.board +
                                   " board's device library (use dacbench.open).";
    static PyModuleDef definition = {
        PyModuleDef_HEAD_INIT,
        board.name,
        doc.c_str(),
        -1,
        kRequests,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    PyObject *module = PyModule_Create(&definition);
    if (module == nullptr)
        return nullptr;
    try {
        CheckOwnLibrary(module, board.library);
        KeepForksBetweenCalls();
        if (PyModule_AddStringConstant(module, "BOARD", board.board) != 0)
            throw PythonError{};
        // The names of its requests, for who passes them on (dacbench._process).
        PyObject *names = PyTuple_New(std::size(kRequests) - 1);
        for (std::size_t i = 0; names != nullptr && kRequests[i].ml_name != nullptr; ++i)
            PyTuple_SET_ITEM(names, static_cast<Py_ssize_t>(i),
                             PyUnicode_FromString(kRequests[i].ml_name));
        if (names == nullptr || PyModule_AddObject(module, "REQUESTS", names) != 0) {
            Py_XDECREF(names);
            throw PythonError{};
        }
        if (board.extend != nullptr)
            board.extend(module);
        return module;
    } catch (const PythonError &) {
    } catch (const std::exception &e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    Py_DECREF(module);
    return nullptr;
}

} // namespace dacbench::python
