// dacbench._recording, for the tests only: the board requests over the
// recording board library, plus that library's control API, so a test sees
// every call that crossed the boundary and scripts the answers.
#include "Requests.h"

#include "RecordingBoard.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

using namespace dacbench;

namespace py = pybind11;

namespace {

// (kind, selector, request, value, index, count, null buffer, bytes): what
// tests/python/recorder.py names as a Call.
py::tuple AsTuple(const recording::Call &c)
{
    const char *kind = c.kind == recording::Call::Kind::Write ? "write" : "read";
    return py::make_tuple(
        kind, c.selector, c.request, c.value, c.index, c.count, c.nullBuffer,
        py::bytes(reinterpret_cast<const char *>(c.bytes.data()), c.bytes.size()));
}

recording::Answer MakeAnswer(std::uint32_t status, const std::string &data,
                             std::optional<std::uint32_t> reportedCount)
{
    return {.status = status, .bytes = {data.begin(), data.end()}, .reportedCount = reportedCount};
}

void AddControls(PyObject *module)
{
    auto m = py::reinterpret_borrow<py::module_>(module);
    m.def("reset", &recording::Reset, "Forget every call and every scripted answer.");
    m.def(
        "calls",
        [] {
            py::list calls;
            for (const recording::Call &call : recording::Calls())
                calls.append(AsTuple(call));
            return calls;
        },
        "The calls since the last reset, oldest first.");
    m.def("overlaps", &recording::Overlaps,
          "How many calls since the last reset began while another was in the library.");
    m.def(
        "script",
        [](std::uint32_t status, py::bytes data, std::optional<std::uint32_t> reported_count) {
            recording::Script(MakeAnswer(status, data, reported_count));
        },
        py::arg("status") = 0, py::arg("data") = py::bytes(),
        py::arg("reported_count") = std::nullopt, "Queue the answer to the next call.");
    m.def(
        "set_default_answer",
        [](std::uint32_t status, py::bytes data) {
            recording::SetDefaultAnswer(MakeAnswer(status, data, std::nullopt));
        },
        py::arg("status") = 0, py::arg("data") = py::bytes(),
        "The answer to calls with nothing queued.");
}

} // namespace

DACBENCH_BOARD_MODULE(AddControls)
