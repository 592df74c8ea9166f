// Python arguments read by the front-end core's rules (frontend/Input.h), as
// dacctl reads its text: a number is a signed 32-bit integer, a request
// field must fit its width, byte data is any bytes-like object. What the
// core refuses (a front::Refusal) becomes ValueError with the core's
// message, through one translator (TranslateRefusals); an argument's own
// reading puts the argument's name in front ("channel: 70000 is out of
// range: it takes 0 to 65535"), a shared rule's message names what it
// refused itself ("The tick rate 61 Hz is out of range: ...").
#pragma once

#include "Input.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <limits>
#include <span>
#include <string>

namespace dacbench_python {

namespace py = pybind11;

/// A number or byte data as Python passed it, read later by Integer,
/// FieldValue or Bytes with the argument's name (so the message can name
/// it). Signatures show them as `int` and `bytes`.
struct Int {
    py::handle object;
};
struct Data {
    py::handle object;
};

/// Registers, for the module being made, the one mapping of a refusal to
/// Python: ValueError with the refusal's whole message (a NUL character in
/// it survives, where what() would stop).
inline void TranslateRefusals()
{
    py::register_local_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const front::Refusal &refusal) {
            const std::string &message = refusal.message();
            PyObject *text = PyUnicode_DecodeUTF8(
                message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace");
            if (text != nullptr) {
                PyErr_SetObject(PyExc_ValueError, text);
                Py_DECREF(text);
            }
        }
    });
}

/// Reads an argument with `read`, naming the argument in front of what it
/// refuses.
template <typename Read> auto Argument(const char *name, Read read)
{
    try {
        return read();
    } catch (const front::Refusal &refusal) {
        throw front::Refusal(refusal.kind(), std::string(name) + ": " + refusal.message());
    }
}

/// A Python integer (anything with __index__; TypeError otherwise) as the
/// tools read a number: one that a 32-bit integer cannot hold is refused as
/// dacctl refuses its text, "'4294967296' is not a valid integer value".
inline std::int32_t Integer(Int value)
{
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.object.ptr()));
    if (!index)
        throw py::error_already_set();
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow == 0 && number >= std::numeric_limits<std::int32_t>::min() &&
        number <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(number);
    // Beyond 32 bits: read as its decimal text is, which refuses it.
    return front::ReadNumber(py::str(index).cast<std::string>());
}

inline std::int32_t Integer(const char *name, Int value)
{
    return Argument(name, [&] { return Integer(value); });
}

/// A number for a request field of type Field, refused outside its width:
/// "channel: 70000 is out of range: it takes 0 to 65535".
template <typename Field> Field FieldValue(const char *name, Int value)
{
    return Argument(name, [&] { return front::CheckField<Field>(Integer(value)); });
}

/// The bytes of a bytes-like object (bytes, bytearray, memoryview, ...),
/// valid while it lives; TypeError for anything else (a str included).
class Bytes {
public:
    explicit Bytes(Data data)
    {
        if (PyObject_GetBuffer(data.object.ptr(), &view_, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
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

/// A Python bytes object holding `bytes`.
inline py::bytes ToBytes(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

} // namespace dacbench_python

namespace pybind11::detail {

// Int and Data take any argument as it is; Integer, FieldValue and Bytes
// refuse what does not read.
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

template <> struct type_caster<dacbench_python::Int> : pass_through_caster<dacbench_python::Int> {
    static constexpr auto name = const_name("int");
};
template <> struct type_caster<dacbench_python::Data> : pass_through_caster<dacbench_python::Data> {
    static constexpr auto name = const_name("bytes");
};

} // namespace pybind11::detail
