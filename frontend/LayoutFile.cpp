/*
 * Turns status layouts from JSON text into StatusLayout and back, and picks the one in force.
 * Reading runs from ReadLayoutFile through ParseLayout to LayoutOf, which builds the fields one by
 * one with FieldOf. Faults raised while reading name just the place inside the JSON; ParseLayout
 * puts the file in front of them and ChooseLayout the source that named the file. LayoutJson goes
 * the other way, so a key added to one direction has to be added to the other. LayoutChoices::Of
 * gathers the candidates first, and ChooseLayout then reads the one that wins.
 */
#include "LayoutFile.h"

#include "Files.h"
#include "Runtime.h"
#include "StrictJson.h"
#include "Text.h"

#include <charconv>
#include <limits>
#include <vector>

namespace dacbench::frontend {
namespace {

using json::Boolean;
using json::Integer;
using json::Join;
using json::Json;
using json::Kind;
using json::Member;
using json::Object;
using json::OnlyKeys;
using json::Refuse;
using json::Required;
using json::String;

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

// TypeOf searches this list alone, so a type left out of it is refused in files even when
// FieldTypeName knows it. The message in TypeOf spells out the same names by hand.
constexpr FieldType kTypes[] = {FieldType::U8, FieldType::U16le, FieldType::U32le, FieldType::I16le,
                                FieldType::Bits};

// Matches the text against FieldTypeName, which LayoutJson also writes with, so a type's name in a
// file has a single source.
FieldType TypeOf(const Json &value, const std::string &place)
{
    const std::string name = String(value, place);
    for (const FieldType type : kTypes)
        if (name == FieldTypeName(type))
            return type;
    // Refuse must not return: no value follows it here.
    Refuse(place, Quoted(name) + " is none of u8, u16le, u32le, i16le, bits");
}

StatusField FieldOf(const Json &value, const std::string &place)
{
    Object(value, place);
    OnlyKeys(value, place, {"name", "offset", "type", "enum", "bits", "plot"},
             "a field takes name, offset, type, enum, bits and plot");
    StatusField field;
    // The type comes first because it decides which other keys must be there: "name" is optional
    // for bits alone, and "bits" is required for bits alone.
    field.type = TypeOf(Required(value, place, "type"), Join(place, "type"));
    // The bound is the 16-bit range. The layout's size is not passed in, so the offset is not
    // compared with it here.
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
            // JSON keys are strings, so the number is parsed by hand. from_chars stops at the
            // first character that does not fit: "12x" gives 12 without an error but leaves `last`
            // at the x, which is why `last` is compared with the end. "-1" is taken; "+1", " 1"
            // and a number beyond 64 bits are refused.
            const auto [last, error] = std::from_chars(key.data(), end, number);
            if (key.empty() || error != std::errc() || last != end)
                Refuse(keyPlace, "the key is not a whole number in decimal");
            field.choices.emplace_back(number, String(name, keyPlace));
        }
    }
    if (const Json *bits = Member(value, "bits")) {
        const std::string at = Join(place, "bits");
        // A bit is a position within one byte, hence 0 to 7.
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
    // Thrown as LayoutError directly, since the fault concerns the whole document and has no place
    // to name. ParseLayout adds the file to it as it does to a json::Fault.
    if (!json.is_object())
        throw LayoutError("holds " + Kind(json) + ", not a layout (an object)");
    OnlyKeys(json, "", {"name", "size", "layout_byte", "fields"},
             "a layout takes name, size, layout_byte and fields");
    std::string name = String(Required(json, "", "name"), "name");
    // A size of 0 is refused, and so is 65536; the cast that follows cannot lose anything.
    const auto size = static_cast<std::size_t>(
        Integer(Required(json, "", "size"), "size", 1, std::numeric_limits<std::uint16_t>::max()));
    std::optional<LayoutByte> layoutByte;
    if (const Json *mark = Member(json, "layout_byte")) {
        Object(*mark, "layout_byte");
        OnlyKeys(*mark, "layout_byte", {"offset", "value"}, "layout_byte takes offset and value");
        // Once "layout_byte" is given, both of its keys are required. Integer has held them to 16
        // and 8 bits before the casts narrow them.
        layoutByte = LayoutByte{
            .offset = static_cast<std::size_t>(
                Integer(Required(*mark, "layout_byte", "offset"), "layout_byte.offset", 0, 65535)),
            .value = static_cast<std::uint8_t>(
                Integer(Required(*mark, "layout_byte", "value"), "layout_byte.value", 0, 255))};
    }
    const Json &list = json::Array(Required(json, "", "fields"), "fields", "an array of fields");
    std::vector<StatusField> fields;
    // The index becomes part of the place, so a bad type in the third field is reported at
    // "fields[2].type".
    for (std::size_t i = 0; i < list.size(); ++i)
        fields.push_back(FieldOf(list[i], json::At("fields", i)));
    return StatusLayout(std::move(name), size, layoutByte, std::move(fields));
}

} // namespace

StatusLayout ParseLayout(std::string_view text, std::string_view where)
{
    const std::string prefix = Printable(where) + ": ";
    try {
        // Two kinds of fault can come out of here: json::Fault from the strict reader and
        // LayoutError from building the layout. Both leave as LayoutError with the same prefix, so
        // callers have one type to catch.
        return LayoutOf(json::Parse(text));
    } catch (const json::Fault &error) {
        throw LayoutError(prefix + error.what());
    } catch (const LayoutError &error) {
        throw LayoutError(prefix + error.what());
    }
}

StatusLayout ReadLayoutFile(const std::string &path)
{
    const platform::TextFile file = platform::ReadTextFile(path, kMaxLayoutFile);
    // The path is added here because ParseLayout, which adds it to faults in the text, is not
    // reached.
    if (!file.Ok())
        throw LayoutError(Printable(path) + ": " + file.error);
    return ParseLayout(file.text, path);
}

// Writes the optional keys just when they have something to say: an empty name, no choices, no
// bits or a false plot leaves its key out, and FieldOf then leaves that member at its default.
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
            // Numbers become decimal keys, -1 becoming "-1", the form that from_chars in FieldOf
            // reads back.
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

LayoutChoices LayoutChoices::Of(std::optional<std::string> option, BoardLayoutSetting board)
{
    std::optional<std::string> variable = platform::Environment(kLayoutVariable);
    // A variable that is set but empty counts as not set. Otherwise ChooseLayout would take it as
    // chosen and try to read a file with an empty name.
    if (variable && variable->empty())
        variable.reset();
    // optionName is not set here and keeps its default; a front end that names its option
    // otherwise changes it afterwards.
    return {.option = std::move(option),
            .variable = std::move(variable),
            .boardSetting = std::move(board.file),
            .boardSettingsFile = std::move(board.settingsFile)};
}

// The aliasing constructor joins the layout's address to an empty owner: the pointer is not null,
// yet its use count is 0 and no copy of it ever deletes the layout. `file` stays empty.
ChosenLayout BuiltInLayout()
{
    // The built-in layout lives as long as the program: a pointer that owns nothing.
    return {.layout = std::shared_ptr<const StatusLayout>(std::shared_ptr<void>(),
                                                          &StatusLayout::BuiltIn()),
            .source = "built in"};
}

// At most one file is read, and a fault in it is final. If the option names a malformed file, this
// throws even when the variable names a good one, so a mistake never quietly selects another
// layout.
ChosenLayout ChooseLayout(const LayoutChoices &choices)
{
    const auto read = [](const std::string &source, const std::string &file) {
        try {
            return ChosenLayout{.layout =
                                    std::make_shared<const StatusLayout>(ReadLayoutFile(file)),
                                .source = source,
                                .file = file};
        } catch (const LayoutError &error) {
            // ReadLayoutFile's message already starts with the path, so only the source goes in
            // front: "--layout: my.json: fields[2].type: ...".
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

} // namespace dacbench::frontend
