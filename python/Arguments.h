// Python arguments as the window and dacctl read their text: a number is a
// signed 32-bit integer, a request field must fit its width, byte data is any
// bytes-like object. A value that does not read raises ValueError with the
// message dacctl gives for the same value; the name of the argument stands in
// front where the message does not name it itself. Header only: each
// extension module keeps its own copy.
#pragma once

#include "ByteText.h"
#include "C6Protocol.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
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

/// Raise ValueError with `message`, whole: a NUL character in it survives
/// (pybind11's value_error would cut the message there).
[[noreturn]] inline void RaiseValueError(const std::string &message)
{
    PyErr_SetObject(PyExc_ValueError, py::str(message).ptr());
    throw py::error_already_set();
}

/// A Python integer (anything with __index__; TypeError otherwise) as the
/// window reads a number. One that a 32-bit integer cannot hold is refused as
/// the window refuses its text: "bias: '4294967296' is not a valid integer
/// value".
inline std::int32_t Integer(const char *name, Int value)
{
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.object.ptr()));
    if (!index)
        throw py::error_already_set();
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow == 0 && number >= std::numeric_limits<std::int32_t>::min() &&
        number <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(number);
    RaiseValueError(std::string(name) + ": " +
                    bytetext::ConversionError::MessageFor(py::str(index).cast<std::string>()));
}

/// A number for a request field of type Field, refused outside its width:
/// "channel: 70000 is out of range: it takes 0 to 65535".
template <typename Field> Field FieldValue(const char *name, Int value)
{
    const std::int32_t number = Integer(name, value);
    try {
        return c6::CheckedField<Field>(number);
    } catch (const std::out_of_range &e) {
        RaiseValueError(std::string(name) + ": " + e.what());
    }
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

/// What a shared rule refuses (a ramp field's width, the tick's range) as
/// ValueError with the rule's own message, which names what it refused.
template <typename Make> auto Refused(Make make)
{
    try {
        return make();
    } catch (const bytetext::ConversionError &e) {
        RaiseValueError(e.message());     // message(): a NUL in the text survives
    } catch (const std::logic_error &e) { // out_of_range, domain_error
        RaiseValueError(e.what());
    }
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
