// Reading a JSON file of ours strictly: a key given twice, a key the format
// does not have, a value of the wrong type or a number out of its range is a
// fault named by its place in the file ("channels[1].ramp.down: 300 is out
// of range: it takes 0 to 255"), never a value silently taken or dropped.
// The setup files and the status layout files read through it. A header of
// the front-end core's own: the parts that include it link nlohmann-json.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dacbench::frontend::json {

/// A JSON value, its objects' keys kept in the order of the text.
using Json = nlohmann::ordered_json;

/// What is wrong, after its place: "channels[1].ramp.down: ..."; the reader
/// of a file puts the file's name in front.
class Fault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The text as JSON. Throws Fault for malformed text ("line 3, column 7:
/// syntax error while parsing ...") and for a key given twice in one object
/// ("fields[0]: the key is given twice"), which nlohmann-json would take
/// without a word, keeping the last.
Json Parse(std::string_view text);

/// Throws Fault "<place>: <what>" (no place: the what alone).
[[noreturn]] void Refuse(const std::string &place, const std::string &what);

/// How a value is named in a fault: "a string", "an object", "the number 1.5".
std::string Kind(const Json &value);

/// `place.key`, or `key` at the top.
std::string Join(const std::string &place, std::string_view key);
/// `place[index]`.
std::string At(const std::string &place, std::size_t index);

/// A whole number from `lowest` to `highest`, else a fault: "expected a whole
/// number, not a string", "300 is out of range: it takes 0 to 255".
std::int64_t Integer(const Json &value, const std::string &place, std::int64_t lowest,
                     std::int64_t highest);
std::string String(const Json &value, const std::string &place);
bool Boolean(const Json &value, const std::string &place);
const Json &Object(const Json &value, const std::string &place);
/// An array; `what` names its elements in the fault ("an array of fields").
const Json &Array(const Json &value, const std::string &place, std::string_view what);

/// Refuses the first key of `object` that is not in `keys`, naming it and
/// saying what the object takes (`taken`: "a ramp takes bias, amplitude, up,
/// hold and down").
void OnlyKeys(const Json &object, const std::string &place,
              std::initializer_list<std::string_view> keys, std::string_view taken);

/// The member, or null when the object has no such key.
const Json *Member(const Json &object, const char *key);
/// The member, or a fault: "the key "name" is missing".
const Json &Required(const Json &object, const std::string &place, const char *key);

} // namespace dacbench::frontend::json
