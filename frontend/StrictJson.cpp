#include "StrictJson.h"

#include "Text.h"

#include <algorithm>
#include <set>
#include <vector>

namespace dacbench::frontend::json {
namespace {

// Keys given twice: nlohmann-json keeps the last of two equal keys without a
// word; this callback of its parser refuses the second, naming the place.
class TwiceGivenKeys {
public:
    bool operator()(int, Json::parse_event_t event, Json &parsed)
    {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            StartValue();
            frames_.push_back({.array = event == Json::parse_event_t::array_start});
            break;
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            frames_.pop_back();
            break;
        case Json::parse_event_t::key: {
            Frame &frame = frames_.back();
            frame.key = parsed.get<std::string>();
            if (!frame.keys.insert(frame.key).second)
                Refuse(Place(), "the key is given twice");
            break;
        }
        case Json::parse_event_t::value:
            StartValue();
            break;
        }
        return true;
    }

private:
    struct Frame {
        bool array = false;
        std::string key; // an object's: the key read last
        long index = -1; // an array's: the element read last
        std::set<std::string> keys = {};
    };

    void StartValue()
    {
        if (!frames_.empty() && frames_.back().array)
            ++frames_.back().index;
    }

    std::string Place() const
    {
        std::string place;
        for (const Frame &frame : frames_) {
            if (frame.array)
                place = At(place, static_cast<std::size_t>(frame.index));
            else
                place = Join(place, Printable(frame.key));
        }
        return place;
    }

    std::vector<Frame> frames_;
};

// nlohmann-json's message for malformed text without its own prefix: "line
// 3, column 7: syntax error while parsing ...".
std::string ParseErrorText(const Json::parse_error &error)
{
    std::string text = error.what();
    for (const std::string_view prefix : {std::string_view("] "), std::string_view("parse error ")})
        if (const auto at = text.find(prefix); at != std::string::npos)
            text.erase(0, at + prefix.size());
    if (text.starts_with("at "))
        text.erase(0, 3);
    return Printable(text); // it quotes what it read last
}

} // namespace

Json Parse(std::string_view text)
{
    try {
        return Json::parse(text, TwiceGivenKeys());
    } catch (const Json::parse_error &error) {
        throw Fault(ParseErrorText(error));
    }
}

void Refuse(const std::string &place, const std::string &what)
{
    throw Fault(place.empty() ? what : place + ": " + what);
}

std::string Kind(const Json &value)
{
    if (value.is_number_float())
        return "the number " + value.dump();
    return std::string("a") + (value.is_array() || value.is_object() ? "n " : " ") +
           value.type_name();
}

std::string Join(const std::string &place, std::string_view key)
{
    return place.empty() ? std::string(key) : place + "." + std::string(key);
}

std::string At(const std::string &place, std::size_t index)
{
    return place + "[" + std::to_string(index) + "]";
}

std::int64_t Integer(const Json &value, const std::string &place, std::int64_t lowest,
                     std::int64_t highest)
{
    if (!value.is_number_integer())
        Refuse(place, "expected a whole number, not " + Kind(value));
    const std::string range =
        "it takes " + std::to_string(lowest) + " to " + std::to_string(highest);
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(highest) ||
            (lowest > 0 && number < static_cast<std::uint64_t>(lowest)))
            Refuse(place, std::to_string(number) + " is out of range: " + range);
        return static_cast<std::int64_t>(number);
    }
    const auto number = value.get<std::int64_t>();
    if (number < lowest || number > highest)
        Refuse(place, std::to_string(number) + " is out of range: " + range);
    return number;
}

std::string String(const Json &value, const std::string &place)
{
    if (!value.is_string())
        Refuse(place, "expected a string, not " + Kind(value));
    return value.get<std::string>();
}

bool Boolean(const Json &value, const std::string &place)
{
    if (!value.is_boolean())
        Refuse(place, "expected true or false, not " + Kind(value));
    return value.get<bool>();
}

const Json &Object(const Json &value, const std::string &place)
{
    if (!value.is_object())
        Refuse(place, "expected an object, not " + Kind(value));
    return value;
}

const Json &Array(const Json &value, const std::string &place, std::string_view what)
{
    if (!value.is_array())
        Refuse(place, "expected " + std::string(what) + ", not " + Kind(value));
    return value;
}

void OnlyKeys(const Json &object, const std::string &place,
              std::initializer_list<std::string_view> keys, std::string_view taken)
{
    for (const auto &[key, value] : object.items())
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            Refuse(Join(place, Printable(key)), "unknown key; " + std::string(taken));
}

const Json *Member(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const Json &Required(const Json &object, const std::string &place, const char *key)
{
    if (const Json *value = Member(object, key))
        return *value;
    Refuse(place.empty() ? key : place, std::string("the key \"") + key + "\" is missing");
}

} // namespace dacbench::frontend::json
