// Python arguments read by the front-end core's rules (frontend/Input.h), as
// dacctl reads its text: a number is a signed 32-bit integer, a request
// field must fit its width, byte data is any bytes-like object. What the
// core refuses, a dacbench::frontend::Refusal, becomes ValueError with the core's message
// through one mapping (SetValueError), which the board modules and
// dacbench._core both use; an argument's own reading puts the argument's
// name in front ("channel: 70000 is out of range: it takes 0 to 65535"), a
// shared rule's message names what it refused itself ("The tick rate 61 Hz
// is out of range: ..."). Over <Python.h> alone, header only.
#pragma once

#include <Python.h>

#include "Input.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace dacbench::python {

/// Thrown where a Python error is set already (a TypeError from the C API,
/// say): whoever catches it returns to Python with that error.
struct PythonError {};

/// The one mapping of a refusal to Python: ValueError with the refusal's
/// whole message (a NUL character in it survives, where what() would stop).
inline void SetValueError(const frontend::Refusal &refusal)
{
    const std::string &message = refusal.message();
    if (PyObject *text = PyUnicode_DecodeUTF8(
            message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace")) {
        PyErr_SetObject(PyExc_ValueError, text);
        Py_DECREF(text);
    }
}

/// Reads an argument with `read`, naming the argument in front of what it
/// refuses.
template <typename Read> auto Argument(const char *name, Read read)
{
    try {
        return read();
    } catch (const frontend::Refusal &refusal) {
        throw frontend::At(name, refusal);
    }
}

/// A Python integer (anything with __index__; TypeError otherwise) as the
/// tools read a number: one that a 32-bit integer cannot hold is refused as
/// dacctl refuses its text, "'4294967296' is not a valid integer value".
inline std::int32_t Integer(PyObject *value)
{
    PyObject *index = PyNumber_Index(value);
    if (index == nullptr)
        throw PythonError{};
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index, &overflow);
    if (overflow == 0 && number >= std::numeric_limits<std::int32_t>::min() &&
        number <= std::numeric_limits<std::int32_t>::max()) {
        Py_DECREF(index);
        return static_cast<std::int32_t>(number);
    }
    // Beyond 32 bits: read as its decimal text is, which refuses it.
    PyObject *text = PyObject_Str(index);
    Py_DECREF(index);
    const char *digits = text != nullptr ? PyUnicode_AsUTF8(text) : nullptr;
    if (digits == nullptr) {
        Py_XDECREF(text);
        throw PythonError{};
    }
    const std::string decimal = digits;
    Py_DECREF(text);
    return frontend::ReadNumber(decimal);
}

inline std::int32_t Integer(const char *name, PyObject *value)
{
    return Argument(name, [&] { return Integer(value); });
}

/// A number for a request field of type Field, refused outside its width:
/// "channel: 70000 is out of range: it takes 0 to 65535".
template <typename Field> Field FieldValue(const char *name, PyObject *value)
{
    return Argument(name, [&] { return frontend::CheckField<Field>(Integer(value)); });
}

/// The bytes of a bytes-like object (bytes, bytearray, memoryview, ...),
/// valid while it lives; TypeError for anything else (a str included).
class Bytes {
public:
    explicit Bytes(PyObject *data)
    {
        if (PyObject_GetBuffer(data, &view_, PyBUF_SIMPLE) != 0)
            throw PythonError{};
    }
    ~Bytes() { PyBuffer_Release(&view_); }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;

    std::span<const std::uint8_t> span() const
    {
        return {static_cast<const std::uint8_t *>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
};

/// A new Python bytes object holding `bytes`.
inline PyObject *NewBytes(std::span<const std::uint8_t> bytes)
{
    PyObject *object = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<Py_ssize_t>(bytes.size()));
    if (object == nullptr)
        throw PythonError{};
    return object;
}

} // namespace dacbench::python
