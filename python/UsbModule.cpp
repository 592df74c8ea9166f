// dacbench._usb: the request set over libvelquor.so, as every board module
// has it (Requests.h), and the board settings that library reads
// (usb/BoardSettings.h), which open("usb", serial=...) starts from.
#include "Requests.h"

#include "BoardSettings.h"

#include <stdexcept>
#include <string>

using namespace dacbench;

namespace {

PyObject *Text(const std::string &text)
{
    // A serial number from a file need not be UTF-8: its bytes survive.
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                "surrogateescape");
}

// settings() -> {"usb_id": "1209:0001", "serial": "", "timeout_ms": 1000,
// "source": "built-in"}, or ValueError with the reader's message.
PyObject *Settings(PyObject *, PyObject *)
{
    const usb::SettingsReading reading =
        usb::ReadSettings(usb::SettingsSources::FromEnvironment(), usb::BuiltInSettings());
    if (!reading.Ok()) {
        if (PyObject *message = Text(reading.error)) {
            PyErr_SetObject(PyExc_ValueError, message);
            Py_DECREF(message);
        }
        return nullptr;
    }
    const usb::BoardSettings &s = reading.settings;
    return Py_BuildValue("{s:N,s:N,s:I,s:N}", "usb_id", Text(s.id.Text()), "serial", Text(s.serial),
                         "timeout_ms", s.timeoutMs, "source", Text(reading.source));
}

PyMethodDef kFunctions[] = {
    {"settings", Settings, METH_NOARGS,
     "The board settings this process's USB library reads at its first request: a dict of "
     "usb_id, serial, timeout_ms and source; ValueError when they are malformed."},
    {nullptr, nullptr, 0, nullptr},
};

void AddSettings(PyObject *module)
{
    if (PyModule_AddFunctions(module, kFunctions) != 0)
        throw std::runtime_error("dacbench._usb: cannot add settings()");
}

} // namespace

DACBENCH_BOARD_MODULE(AddSettings)
