// Status layouts: the built-in layout reads every block as c6::StatusBlock
// does, a layout's fields read as their types say, a block that does not fit
// is refused with its reason, layout files are read strictly, and the layout
// in force is chosen in order.
#include "LayoutFile.h"
#include "RecordingBoard.h"
#include "StatusBlocks.h"
#include "StatusLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

using namespace dacbench;

namespace {

using Bytes = std::vector<std::uint8_t>;
using frontend::DecodedStatus;
using frontend::FieldType;
using frontend::LayoutError;
using frontend::StatusLayout;

const StatusLayout &BuiltIn() { return StatusLayout::BuiltIn(); }

using testblocks::Encoded;
using testblocks::kRunning;

TEST(BuiltInLayout, ReadsEveryBlockAsTheStatusBlockDoes)
{
    // Random blocks, most with the layout byte and a phase that fit, decoded
    // both ways: both refuse the same blocks, and agree on the others.
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> byte(0, 255);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes(c6::StatusBlock::kSize);
        for (std::uint8_t &b : bytes)
            b = static_cast<std::uint8_t>(byte(random));
        if (round % 8 != 0)
            bytes[c6::StatusBlock::kLayout] = c6::StatusBlock::kLayoutVersion;
        if (round % 8 > 1)
            bytes[c6::StatusBlock::kPhase] &= 3;
        if (round % 97 == 0)
            bytes.resize(static_cast<std::size_t>(byte(random)) % 30);
        SCOPED_TRACE(testing::Message() << "round " << round);

        std::optional<c6::StatusBlock> expected;
        try {
            expected = c6::StatusBlock::Decode(bytes);
        } catch (const std::invalid_argument &) {
        }
        const DecodedStatus status = BuiltIn().Decode(bytes);
        ASSERT_EQ(status.Ok(), expected.has_value()) << status.reason();
        ASSERT_EQ(status.Block(), expected);
        if (!expected)
            continue;
        ++decoded;
        EXPECT_EQ(status.Ramp(), expected->ramp);
        EXPECT_EQ(status.Divisor(), expected->divisor);
    }
    EXPECT_GT(decoded, 10000);
}

TEST(BuiltInLayout, NamesItsValues)
{
    std::vector<std::string> names;
    for (const frontend::StatusValue &value : BuiltIn().values())
        names.push_back(value.name);
    EXPECT_EQ(names, (std::vector<std::string>{"channel", "running", "loaded", "phase", "output",
                                               "divisor", "ticks", "ramp_bias", "ramp_amplitude",
                                               "ramp_up", "ramp_hold", "ramp_down", "refusals"}));
    const DecodedStatus status = BuiltIn().Decode(Encoded(kRunning));
    EXPECT_EQ(status.Number("output"), 1234);
    EXPECT_EQ(status.Number("running"), 1);
    EXPECT_EQ(status.Number("nothing"), std::nullopt);
    EXPECT_EQ(status.Read(*BuiltIn().Find("phase")), frontend::Reading(std::string_view("up")));
    EXPECT_EQ(status.Read(*BuiltIn().Find("loaded")), frontend::Reading(true));
    EXPECT_TRUE(BuiltIn().IsBuiltIn());
}

TEST(BuiltInLayout, ShowsABlockOnOneLine)
{
    EXPECT_EQ(frontend::DecodedLine(1, BuiltIn().Decode(Encoded(kRunning))),
              "channel 1: running, phase up, output 1234, ticks 12, divisor 400 (10000 Hz), "
              "ramp 5000 60000 500 100 50, refusals 0");
    EXPECT_EQ(frontend::DecodedLine(2, BuiltIn().Decode(Encoded({.channel = 2, .divisor = 1333}))),
              "channel 2: stopped, phase stopped, output 0, ticks 0, divisor 1333 (3000.75 Hz), "
              "ramp 0 0 0 0 0, refusals 0");
    EXPECT_EQ(frontend::StatusHeadings(BuiltIn()),
              (std::vector<std::string>{"state", "phase", "output", "ticks", "divisor", "ramp",
                                        "refusals"}));
}

TEST(Decode, ABlockThatDoesNotFitIsRefusedWithItsReason)
{
    Bytes wrongLayout = Encoded(kRunning);
    wrongLayout[3] = 2;
    Bytes noSuchPhase = Encoded(kRunning);
    noSuchPhase[2] = 7;
    const struct {
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {Bytes(8), "it is 8 bytes, not 22"},
        {Bytes{}, "it is 0 bytes, not 22"},
        {Bytes(23), "it is 23 bytes, not 22"},
        {wrongLayout, "its layout byte (byte 3) is 2, not 1"},
        {noSuchPhase, "phase is 7, a value the layout does not name"},
    };
    for (const auto &c : cases) {
        const DecodedStatus status = BuiltIn().Decode(c.bytes);
        SCOPED_TRACE(c.reason);
        EXPECT_FALSE(status.Ok());
        EXPECT_EQ(status.reason(), c.reason);
        EXPECT_EQ(Bytes(status.bytes().begin(), status.bytes().end()), c.bytes);
        EXPECT_EQ(status.Block(), std::nullopt);
        EXPECT_EQ(status.Number("output"), std::nullopt);
        EXPECT_EQ(status.Ramp(), std::nullopt);
        EXPECT_EQ(frontend::NotDecodedText(status),
                  "does not fit the layout \"simulated board\": " + c.reason);
    }
}

TEST(ReadStatus, AsksForTheLayoutsSizeAndDecodesWhatCame)
{
    recording::Reset();
    recording::Script({.bytes = Encoded(kRunning)});
    recording::Script({.status = 32});
    recording::Script({.bytes = Bytes(5)});
    const frontend::StatusReading decoded = frontend::ReadStatus(BuiltIn(), 1);
    EXPECT_EQ(decoded.status, 0u);
    ASSERT_TRUE(decoded.block);
    EXPECT_EQ(decoded.block->Block(), kRunning);
    const frontend::StatusReading failed = frontend::ReadStatus(BuiltIn(), 2);
    EXPECT_EQ(failed.status, 32u);
    EXPECT_FALSE(failed.block);
    const frontend::StatusReading shortBlock = frontend::ReadStatus(BuiltIn(), 0);
    ASSERT_TRUE(shortBlock.block);
    EXPECT_EQ(shortBlock.block->reason(), "it is 5 bytes, not 22");

    ASSERT_EQ(recording::Calls().size(), 3u);
    for (const recording::Call &call : recording::Calls()) {
        EXPECT_EQ(call.kind, recording::Call::Kind::Read);
        EXPECT_EQ(call.request, c6::kRequestCode);
        EXPECT_EQ(call.value, c6::value::kStatusRead);
        EXPECT_EQ(call.count, 22u);
    }
    EXPECT_EQ(recording::Calls()[1].index, 2);
}

// A firmware of its own: every type, an enum, bits, no layout byte.
StatusLayout Firmware()
{
    return StatusLayout(
        "firmware 2", 12, std::nullopt,
        {{.name = "level", .offset = 0, .type = FieldType::U16le, .plot = true},
         {.name = "count", .offset = 2, .type = FieldType::U32le},
         {.name = "offset", .offset = 6, .type = FieldType::I16le},
         {.name = "mode", .offset = 8, .choices = {{2, "fast"}, {0, "off"}, {1, "slow"}}},
         {.offset = 9, .type = FieldType::Bits, .bits = {{"armed", 7}, {"busy", 0}}},
         {.name = "divisor", .offset = 10, .type = FieldType::U16le}});
}

TEST(Decode, EachTypeReadsItsBytes)
{
    const StatusLayout layout = Firmware();
    const DecodedStatus status =
        layout.Decode(Bytes{0x34, 0x12, 0x78, 0x56, 0x34, 0xF2, 0xFE, 0xFF, 2, 0x81, 0x90, 0x01});
    ASSERT_TRUE(status.Ok()) << status.reason();
    EXPECT_EQ(status.Number("level"), 0x1234);
    EXPECT_EQ(status.Number("count"), 0xF2345678);
    EXPECT_EQ(status.Number("offset"), -2);
    EXPECT_EQ(status.Number("mode"), 2);
    EXPECT_EQ(status.Number("busy"), 1);
    EXPECT_EQ(status.Number("armed"), 1);
    EXPECT_EQ(status.Divisor(), 400);
    EXPECT_EQ(status.Ramp(), std::nullopt);  // it names no ramp
    EXPECT_EQ(status.Block(), std::nullopt); // not the built-in layout
    EXPECT_EQ(frontend::DecodedLine(0, status),
              "channel 0: level 4660, count 4063516280, offset -2, "
              "mode fast, busy yes, armed yes, divisor 400");

    // Bits by their number, named values by their value.
    EXPECT_EQ(layout.fields()[4].bits,
              (std::vector<std::pair<std::string, unsigned>>{{"busy", 0}, {"armed", 7}}));
    EXPECT_EQ(layout.fields()[3].choices.front(), (std::pair<std::int64_t, std::string>{0, "off"}));
    EXPECT_EQ(layout.Decode(Bytes(12, 0)).reason(), "");
    EXPECT_EQ(layout.Decode(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}).reason(),
              "mode is 3, a value the layout does not name");
}

TEST(Layout, RefusesWhatCannotBeRead)
{
    using F = frontend::StatusField;
    const struct {
        std::size_t size;
        std::optional<frontend::LayoutByte> mark;
        std::vector<F> fields;
        std::string message;
    } cases[] = {
        {0,
         {},
         {{.name = "a"}},
         "size: 0 is not a block size: one status read takes 1 to 65535 bytes"},
        {65536,
         {},
         {{.name = "a"}},
         "size: 65536 is not a block size: one status read takes 1 to 65535 bytes"},
        {4,
         frontend::LayoutByte{4, 1},
         {{.name = "a"}},
         "layout_byte.offset: byte 4 is beyond the block's 4 bytes"},
        {4, {}, {}, "fields: the layout names no field"},
        {4,
         {},
         {{.name = "a", .offset = 3, .type = FieldType::U16le}},
         "fields[0].offset: a u16le at byte 3 ends beyond the block's 4 bytes"},
        {4, {}, {{.name = ""}}, "fields[0].name: the name is empty"},
        {4,
         {},
         {{.name = "a\x1b[2J"}},
         "fields[0].name: the name \"a\\x1B[2J\" holds a control character or bytes that are not "
         "UTF-8"},
        {4,
         {},
         {{.name = std::string(65, 'x')}},
         "fields[0].name: the name \"" + std::string(65, 'x') + "\" is longer than 64 bytes"},
        {4,
         {},
         {{.name = "a"}, {.name = "a", .offset = 1}},
         "fields[1].name: \"a\" is also the name at fields[0].name"},
        {4,
         {},
         {{.name = "a"}, {.offset = 1, .type = FieldType::Bits, .bits = {{"a", 1}}}},
         "fields[1].bits.a: \"a\" is also the name at fields[0].name"},
        {4,
         {},
         {{.name = "a", .choices = {{256, "big"}}}},
         "fields[0].enum.256: 256 is out of range: a u8 holds 0 to 255"},
        {4,
         {},
         {{.name = "a", .type = FieldType::I16le, .choices = {{-32769, "low"}}}},
         "fields[0].enum.-32769: -32769 is out of range: a i16le holds -32768 to 32767"},
        {4,
         {},
         {{.name = "a", .choices = {{1, "one"}, {1, "uno"}}}},
         "fields[0].enum.1: the value is named twice"},
        {4, {}, {{.name = "a", .choices = {{1, ""}}}}, "fields[0].enum.1: the name is empty"},
        {4,
         {},
         {{.name = "a", .bits = {{"b", 0}}}},
         "fields[0].bits: only a field of type bits names bits"},
        {4,
         {},
         {{.name = "a", .type = FieldType::Bits, .bits = {{"b", 0}}}},
         "fields[0].name: a field of type bits names its bits, not itself"},
        {4, {}, {{.type = FieldType::Bits}}, "fields[0].bits: names no bit"},
        {4,
         {},
         {{.type = FieldType::Bits, .bits = {{"b", 8}}}},
         "fields[0].bits.b: bit 8 is not one of a byte's bits, 0 to 7"},
        {4,
         {},
         {{.type = FieldType::Bits, .bits = {{"b", 1}, {"c", 1}}}},
         "fields[0].bits.c: bit 1 is also named \"b\""},
        {4,
         {},
         {{.type = FieldType::Bits, .choices = {{1, "one"}}, .bits = {{"b", 1}}}},
         "fields[0].enum: a field of type bits has no named values"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        try {
            StatusLayout("layout", c.size, c.mark, c.fields);
            ADD_FAILURE() << "accepted";
        } catch (const LayoutError &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_THROW(StatusLayout("", 4, {}, {{.name = "a"}}), LayoutError);
}

// ---- layout files ---------------------------------------------------------------------

TEST(LayoutFile, HoldsALayoutAsItWas)
{
    for (const StatusLayout &layout : {BuiltIn(), Firmware()}) {
        SCOPED_TRACE(layout.name());
        EXPECT_EQ(frontend::ParseLayout(frontend::LayoutJson(layout), "x.json"), layout);
        EXPECT_EQ(frontend::ParseLayout(frontend::LayoutJson(layout, -1), "x.json"), layout);
    }
    const StatusLayout read = frontend::ParseLayout(R"({
        "name": "mine", "size": 4,
        "fields": [{"name": "level", "offset": 0, "type": "u16le", "plot": true},
                   {"offset": 2, "type": "bits", "bits": {"on": 0}},
                   {"name": "mode", "offset": 3, "type": "u8", "enum": {"0": "off", "1": "on_"}}]
    })",
                                                    "mine.json");
    EXPECT_EQ(read.name(), "mine");
    EXPECT_EQ(read.size(), 4u);
    EXPECT_EQ(read.layoutByte(), std::nullopt);
    ASSERT_EQ(read.values().size(), 3u);
    EXPECT_TRUE(read.values()[0].plot);
    EXPECT_EQ(read.values()[1].kind, frontend::StatusValue::Kind::Flag);
    EXPECT_EQ(read.values()[2].kind, frontend::StatusValue::Kind::Choice);
}

TEST(LayoutFile, IsReadStrictly)
{
    const std::string fields = R"("fields": [{"name": "a", "offset": 0, "type": "u8"}])";
    const auto with = [&](const std::string &more) {
        return R"({"name": "n", "size": 2, )" + more + "}";
    };
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "f.json: line 1, column 1: syntax error while parsing value - unexpected end of "
             "input; expected '[', '{', or a literal"},
        {R"({"name": "n",})", "f.json: line 1, column 14: syntax error while parsing object key - "
                              "unexpected '}'; expected string literal"},
        {"[]", "f.json: holds an array, not a layout (an object)"},
        {with(fields + R"(, "extra": 1)"),
         "f.json: extra: unknown key; a layout takes name, size, layout_byte and fields"},
        {R"({"name": "n", "name": "m", "size": 2, )" + fields + "}",
         "f.json: name: the key is given twice"},
        {with(R"("fields": [{"name": "a", "offset": 0, "type": "u8", "offset": 1}])"),
         "f.json: fields[0].offset: the key is given twice"},
        {with(
             R"("fields": [{"name": "a", "offset": 0, "type": "u8"}, {"name": "b", "offset": 1, "type": "bits", "bits": {"x": 0, "x": 1}}])"),
         "f.json: fields[1].bits.x: the key is given twice"},
        {R"({"name": "n", )" + fields + "}", "f.json: size: the key \"size\" is missing"},
        {R"({"name": "n", "size": "22", )" + fields + "}",
         "f.json: size: expected a whole number, not a string"},
        {R"({"name": "n", "size": 22.5, )" + fields + "}",
         "f.json: size: expected a whole number, not the number 22.5"},
        {R"({"name": "n", "size": -1, )" + fields + "}",
         "f.json: size: -1 is out of range: it takes 1 to 65535"},
        {R"({"name": "n", "size": 0, )" + fields + "}",
         "f.json: size: 0 is out of range: it takes 1 to 65535"},
        {R"({"name": "n", "size": 18446744073709551615, )" + fields + "}",
         "f.json: size: 18446744073709551615 is out of range: it takes 1 to 65535"},
        {R"({"name": 7, "size": 2, )" + fields + "}",
         "f.json: name: expected a string, not a number"},
        {with(R"("fields": {})"), "f.json: fields: expected an array of fields, not an object"},
        {with(R"("fields": [7])"), "f.json: fields[0]: expected an object, not a number"},
        {with(R"("fields": [{"name": "a", "offset": 0}])"),
         "f.json: fields[0]: the key \"type\" is missing"},
        {with(R"("fields": [{"offset": 0, "type": "u8"}])"),
         "f.json: fields[0]: the key \"name\" is missing"},
        {with(R"("fields": [{"name": "a", "offset": 0, "type": "u16"}])"),
         "f.json: fields[0].type: \"u16\" is none of u8, u16le, u32le, i16le, bits"},
        {with(R"("fields": [{"name": "a", "offset": 0, "type": "u8", "size": 1}])"),
         "f.json: fields[0].size: unknown key; a field takes name, offset, type, enum, bits "
         "and plot"},
        {with(R"("fields": [{"name": "a", "offset": 0, "type": "u8", "plot": 1}])"),
         "f.json: fields[0].plot: expected true or false, not a number"},
        {with(R"("fields": [{"name": "a", "offset": 0, "type": "u8", "enum": {"x": "b"}}])"),
         "f.json: fields[0].enum.x: the key is not a whole number in decimal"},
        {with(R"("fields": [{"name": "a", "offset": 0, "type": "u8", "enum": {"1": 2}}])"),
         "f.json: fields[0].enum.1: expected a string, not a number"},
        {with(R"("fields": [{"offset": 0, "type": "bits"}])"),
         "f.json: fields[0]: the key \"bits\" is missing: a field of type bits names its bits"},
        {with(R"("fields": [{"offset": 0, "type": "bits", "bits": {"b": 8}}])"),
         "f.json: fields[0].bits.b: 8 is out of range: it takes 0 to 7"},
        {with(R"("fields": [{"name": "a", "offset": 1, "type": "u16le"}])"),
         "f.json: fields[0].offset: a u16le at byte 1 ends beyond the block's 2 bytes"},
        {with(R"("layout_byte": {"offset": 0}, )" + fields),
         "f.json: layout_byte: the key \"value\" is missing"},
        {with(R"("layout_byte": {"offset": 0, "value": 256}, )" + fields),
         "f.json: layout_byte.value: 256 is out of range: it takes 0 to 255"},
        {"{\"name\": \"n\xff\", \"size\": 2}",
         "f.json: line 1, column 12: syntax error while parsing value - invalid string: "
         "ill-formed UTF-8 byte; last read: '\"n\\xFF'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            frontend::ParseLayout(c.text, "f.json");
            ADD_FAILURE() << "accepted";
        } catch (const LayoutError &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A folder of the test's own, removed at the end.
class Folder {
public:
    Folder()
        : path_(std::filesystem::temp_directory_path() /
                ("status_layout_test-" +
                 std::string(testing::UnitTest::GetInstance()->current_test_info()->name())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string Write(const std::string &name, const std::string &text) const
    {
        const std::string path = (path_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

TEST(LayoutFile, IsReadFromARegularFileOnly)
{
    const Folder folder;
    const std::string good = folder.Write("good.json", frontend::LayoutJson(Firmware()));
    EXPECT_EQ(frontend::ReadLayoutFile(good), Firmware());

    const std::string big =
        folder.Write("big.json", std::string(frontend::kMaxLayoutFile + 1, ' '));
    const struct {
        std::string path;
        std::string why; // after the path; the system's words for a missing file follow
    } cases[] = {
        {folder / "missing.json", ": cannot read it: "},
        {folder / "", ": not a regular file"},
        {big, ": larger than 1048576 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        try {
            frontend::ReadLayoutFile(c.path);
            ADD_FAILURE() << "accepted";
        } catch (const LayoutError &e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.path + c.why)) << e.what();
        }
    }
}

TEST(ChooseLayout, TakesTheOptionThenTheVariableThenTheBoardSettings)
{
    const Folder folder;
    const auto named = [&](const std::string &name) {
        return folder.Write(name + ".json",
                            frontend::LayoutJson(StatusLayout(name, 1, {}, {{.name = "a"}})));
    };
    const std::string option = named("option"), variable = named("variable"),
                      board = named("board");
    const struct {
        frontend::LayoutChoices choices;
        std::string name;
        std::string source;
    } cases[] = {
        {{}, "simulated board", "built in"},
        {{.option = option, .variable = variable, .boardSetting = board}, "option", "--layout"},
        {{.variable = variable, .boardSetting = board}, "variable", "DACBENCH_STATUS_LAYOUT"},
        {{.boardSetting = board, .boardSettingsFile = "/etc/board.conf"},
         "board",
         "status_layout in /etc/board.conf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const frontend::ChosenLayout chosen = frontend::ChooseLayout(c.choices);
        EXPECT_EQ(chosen.layout->name(), c.name);
        EXPECT_EQ(chosen.source, c.source);
        EXPECT_EQ(chosen.file.empty(), c.source == "built in");
    }
    EXPECT_TRUE(frontend::ChooseLayout({}).layout->IsBuiltIn());

    const std::string bad = folder.Write("bad.json", R"({"name": "n"})");
    try {
        frontend::ChooseLayout({.variable = bad, .boardSetting = board});
        ADD_FAILURE() << "accepted";
    } catch (const LayoutError &e) {
        EXPECT_EQ(std::string(e.what()),
                  "DACBENCH_STATUS_LAYOUT: " + bad + ": size: the key \"size\" is missing");
    }
}

} // namespace
