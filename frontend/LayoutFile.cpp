#include "LayoutFile.h"

#include "Files.h"
#include "Runtime.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <set>
#include <vector>

namespace front {
namespace {

using Json = nlohmann::ordered_json;

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

// ---- keys given twice ----------------------------------------------------------------
// nlohmann-json keeps the last of two equal keys without a word; a layout
// file that gives a key twice is refused, naming the place.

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
                throw LayoutError(Place() + ": the key is given twice");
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
                place += "[" + std::to_string(frame.index) + "]";
            else
                place += (place.empty() ? "" : ".") + Printable(frame.key);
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

// ---- reading the values ----------------------------------------------------------------

[[noreturn]] void Refuse(const std::string &place, const std::string &what)
{
    throw LayoutError(place + ": " + what);
}

std::string Kind(const Json &value)
{
    if (value.is_number_float())
        return "the number " + value.dump();
    return std::string("a") + (value.is_array() || value.is_object() ? "n " : " ") +
           value.type_name();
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
        if (number > static_cast<std::uint64_t>(highest))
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

// Refuses a key the object may not have; `keys` lists those it may.
void OnlyKeys(const Json &object, const std::string &place,
              std::initializer_list<std::string_view> keys, std::string_view taken)
{
    for (const auto &[key, value] : object.items())
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            Refuse(place.empty() ? Printable(key) : place + "." + Printable(key),
                   "unknown key; " + std::string(taken));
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

std::string Join(const std::string &place, const char *key)
{
    return place.empty() ? key : place + "." + key;
}

constexpr FieldType kTypes[] = {FieldType::U8, FieldType::U16le, FieldType::U32le, FieldType::I16le,
                                FieldType::Bits};

FieldType TypeOf(const Json &value, const std::string &place)
{
    const std::string name = String(value, place);
    for (const FieldType type : kTypes)
        if (name == FieldTypeName(type))
            return type;
    Refuse(place, Quoted(name) + " is none of u8, u16le, u32le, i16le, bits");
}

StatusField FieldOf(const Json &value, const std::string &place)
{
    Object(value, place);
    OnlyKeys(value, place, {"name", "offset", "type", "enum", "bits", "plot"},
             "a field takes name, offset, type, enum, bits and plot");
    StatusField field;
    field.type = TypeOf(Required(value, place, "type"), Join(place, "type"));
    field.offset = static_cast<std::size_t>(
        Integer(Required(value, place, "offset"), Join(place, "offset"), 0, 65535));
    if (const Json *name = Member(value, "name"))
        field.name = String(*name, Join(place, "name"));
    else if (field.type != FieldType::Bits)
        Refuse(place, "the key \"name\" is missing");
    if (const Json *plot = Member(value, "plot"))
        field.plot = Boolean(*plot, Join(place, "plot"));
    if (const Json *choices = Member(value, "enum")) {
        const std::string at = Join(place, "enum");
        for (const auto &[key, name] : Object(*choices, at).items()) {
            const std::string keyPlace = at + "." + Printable(key);
            std::int64_t number = 0;
            const char *end = key.data() + key.size();
            const auto [last, error] = std::from_chars(key.data(), end, number);
            if (key.empty() || error != std::errc() || last != end)
                Refuse(keyPlace, "the key is not a whole number in decimal");
            field.choices.emplace_back(number, String(name, keyPlace));
        }
    }
    if (const Json *bits = Member(value, "bits")) {
        const std::string at = Join(place, "bits");
        for (const auto &[name, bit] : Object(*bits, at).items())
            field.bits.emplace_back(
                name, static_cast<unsigned>(Integer(bit, at + "." + Printable(name), 0, 7)));
    } else if (field.type == FieldType::Bits) {
        Refuse(place, "the key \"bits\" is missing: a field of type bits names its bits");
    }
    return field;
}

StatusLayout LayoutOf(const Json &json)
{
    if (!json.is_object())
        throw LayoutError("holds " + Kind(json) + ", not a layout (an object)");
    OnlyKeys(json, "", {"name", "size", "layout_byte", "fields"},
             "a layout takes name, size, layout_byte and fields");
    std::string name = String(Required(json, "", "name"), "name");
    const auto size = static_cast<std::size_t>(
        Integer(Required(json, "", "size"), "size", 1, std::numeric_limits<std::uint16_t>::max()));
    std::optional<LayoutByte> layoutByte;
    if (const Json *mark = Member(json, "layout_byte")) {
        Object(*mark, "layout_byte");
        OnlyKeys(*mark, "layout_byte", {"offset", "value"}, "layout_byte takes offset and value");
        layoutByte = LayoutByte{
            .offset = static_cast<std::size_t>(
                Integer(Required(*mark, "layout_byte", "offset"), "layout_byte.offset", 0, 65535)),
            .value = static_cast<std::uint8_t>(
                Integer(Required(*mark, "layout_byte", "value"), "layout_byte.value", 0, 255))};
    }
    const Json &list = Required(json, "", "fields");
    if (!list.is_array())
        Refuse("fields", "expected an array of fields, not " + Kind(list));
    std::vector<StatusField> fields;
    for (std::size_t i = 0; i < list.size(); ++i)
        fields.push_back(FieldOf(list[i], "fields[" + std::to_string(i) + "]"));
    return StatusLayout(std::move(name), size, layoutByte, std::move(fields));
}

} // namespace

StatusLayout ParseLayout(std::string_view text, std::string_view where)
{
    const std::string prefix = Printable(where) + ": ";
    try {
        return LayoutOf(Json::parse(text, TwiceGivenKeys()));
    } catch (const Json::parse_error &error) {
        throw LayoutError(prefix + ParseErrorText(error));
    } catch (const LayoutError &error) {
        throw LayoutError(prefix + error.what());
    }
}

StatusLayout ReadLayoutFile(const std::string &path)
{
    const platform::TextFile file = platform::ReadTextFile(path, kMaxLayoutFile);
    if (!file.Ok())
        throw LayoutError(Printable(path) + ": " + file.error);
    return ParseLayout(file.text, path);
}

std::string LayoutJson(const StatusLayout &layout, int indent)
{
    Json fields = Json::array();
    for (const StatusField &field : layout.fields()) {
        Json f = Json::object();
        if (!field.name.empty())
            f["name"] = field.name;
        f["offset"] = field.offset;
        f["type"] = FieldTypeName(field.type);
        if (!field.choices.empty()) {
            Json choices = Json::object();
            for (const auto &[number, name] : field.choices)
                choices[std::to_string(number)] = name;
            f["enum"] = std::move(choices);
        }
        if (!field.bits.empty()) {
            Json bits = Json::object();
            for (const auto &[name, bit] : field.bits)
                bits[name] = bit;
            f["bits"] = std::move(bits);
        }
        if (field.plot)
            f["plot"] = true;
        fields.push_back(std::move(f));
    }
    Json json = {{"name", layout.name()}, {"size", layout.size()}};
    if (const auto &mark = layout.layoutByte())
        json["layout_byte"] = {{"offset", mark->offset}, {"value", mark->value}};
    json["fields"] = std::move(fields);
    return json.dump(indent);
}

LayoutChoices LayoutChoices::Of(std::optional<std::string> option,
                                std::optional<std::string> boardSetting,
                                std::string boardSettingsFile)
{
    std::optional<std::string> variable = platform::Environment(kLayoutVariable);
    if (variable && variable->empty())
        variable.reset();
    return {.option = std::move(option),
            .variable = std::move(variable),
            .boardSetting = std::move(boardSetting),
            .boardSettingsFile = std::move(boardSettingsFile)};
}

ChosenLayout BuiltInLayout()
{
    // The built-in layout lives as long as the program: a pointer that owns nothing.
    return {.layout = std::shared_ptr<const StatusLayout>(std::shared_ptr<void>(),
                                                          &StatusLayout::BuiltIn()),
            .source = "built in"};
}

ChosenLayout ChooseLayout(const LayoutChoices &choices)
{
    const auto read = [](const std::string &source, const std::string &file) {
        try {
            return ChosenLayout{.layout =
                                    std::make_shared<const StatusLayout>(ReadLayoutFile(file)),
                                .source = source,
                                .file = file};
        } catch (const LayoutError &error) {
            throw LayoutError(Printable(source) + ": " + error.what());
        }
    };
    if (choices.option)
        return read(choices.optionName, *choices.option);
    if (choices.variable)
        return read(kLayoutVariable, *choices.variable);
    if (choices.boardSetting)
        return read("status_layout in " + choices.boardSettingsFile, *choices.boardSetting);
    return BuiltInLayout();
}

} // namespace front
