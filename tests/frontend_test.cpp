// The front-end core: how every front end reads input into request fields and
// refuses it, names an operation, and words a status.
#include "ByteText.h"
#include "Input.h"
#include "Operations.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace dacbench;

namespace {

using Bytes = std::vector<std::uint8_t>;
using frontend::RefusalKind;

// Pins the text rules that the front ends share, mostly as tables of input and exact result. Two
// ways of reading numbers are set against each other: the Read and Check functions throw a Refusal
// when a value does not fit its field, while the Window functions mostly keep the low bits and
// throw other exception types. Further tables cover operation names, status wording, the escaping
// of outside text, and rates and durations as text. Each expected message is compared whole, so a
// change of wording has to be made here too.
TEST(Input, TheToolsRefuseWhatDoesNotFitItsField)
{
    EXPECT_EQ(frontend::ReadField<std::uint16_t>("65535"), 65535);
    // A dollar sign and 0x both mark hexadecimal digits.
    EXPECT_EQ(frontend::ReadField<std::uint16_t>("$FFFF"), 65535);
    EXPECT_EQ(frontend::ReadField<std::uint8_t>("0xC6"), 0xC6);
    EXPECT_EQ(frontend::ReadBytes("1,2 3"), (Bytes{1, 2, 3}));
    // The result is the divisor, not the rate: 4000000 / 10000 = 400.
    EXPECT_EQ(frontend::CheckTickRate(10000), 400);
    EXPECT_EQ(frontend::CheckRamp({}), c6::kDefaultRamp);
    EXPECT_EQ(frontend::CheckPause(0), 0u);

    const struct {
        const char *what;
        // Held as a function so that the read runs, and throws, inside the try block below.
        std::function<void()> read;
        RefusalKind kind;
        // The NUL case gives its length of 33, as the text would otherwise end after the 1. For
        // byte text, the message quotes just the piece that failed, '3G', and not the whole input.
        std::string message;
    } refused[] = {
        {"a channel of 70000", [] { frontend::ReadField<std::uint16_t>("70000"); },
         RefusalKind::OutOfRange, "70000 is out of range: it takes 0 to 65535"},
        {"a negative index", [] { frontend::CheckField<std::uint16_t>(-1); },
         RefusalKind::OutOfRange, "-1 is out of range: it takes 0 to 65535"},
        {"a request code of 256", [] { frontend::ReadField<std::uint8_t>("256"); },
         RefusalKind::OutOfRange, "256 is out of range: it takes 0 to 255"},
        {"not a number", [] { frontend::ReadField<std::uint16_t>("two"); }, RefusalKind::NotANumber,
         "'two' is not a valid integer value"},
        {"a NUL in the text", [] { frontend::ReadNumber(std::string_view("1\0", 2)); },
         RefusalKind::NotANumber, std::string("'1\0' is not a valid integer value", 33)},
        {"byte text", [] { frontend::ReadBytes("12 3G"); }, RefusalKind::NotByteText,
         "'3G' is not a valid integer value"},
        {"a tick of 61 Hz", [] { frontend::CheckTickRate(61); }, RefusalKind::OutOfRange,
         "The tick rate 61 Hz is out of range: the board takes 62 to 4000000 Hz"},
        {"a tick of 0 Hz", [] { frontend::CheckTickRate(0); }, RefusalKind::OutOfRange,
         "Division by zero"},
        {"a negative pause", [] { frontend::CheckPause(-5); }, RefusalKind::OutOfRange,
         "-5 is out of range: it takes 0 or more"},
        {"a ramp down of 300", [] { frontend::CheckRamp({.down = 300}); }, RefusalKind::OutOfRange,
         "The ramp down 300 is out of range: the record takes 0 to 255"},
        {"a negative bias", [] { frontend::CheckRamp({.bias = -1}); }, RefusalKind::OutOfRange,
         "The bias -1 is out of range: the record takes 0 to 65535"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            ADD_FAILURE() << "accepted";
        } catch (const frontend::Refusal &e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(Input, TheWindowKeepsTheLowBitsAndItsConversionFailure)
{
    // The number is cut to the field's width: 65543 is 65536 + 7 and leaves 7, and -1 has all its
    // low bits set and gives 65535. ReadField refuses such values.
    EXPECT_EQ(frontend::WindowDecimalField<std::uint16_t>("65543"), 7);
    EXPECT_EQ(frontend::WindowDecimalField<std::uint16_t>("-1"), 65535);
    EXPECT_EQ(frontend::WindowHexField<std::uint16_t>("10002"), 2);
    EXPECT_EQ(frontend::WindowHexField<std::uint8_t>("1C6"), 0xC6);
    // Byte 8 is the ramp down, the one field of a single byte: 300 is 0x12C and leaves 0x2C.
    EXPECT_EQ(frontend::WindowRamp({.amplitude = 70000, .down = 300}).Encode()[8], 0x2C);
    // The length is read as hexadecimal, so "16" means 22 bytes.
    EXPECT_EQ(frontend::WindowReadLength("16"), 22);
    EXPECT_EQ(frontend::WindowReadLength("FFFF"), 0xFFFF);

    // Keeping the low bits excuses only size: text that is no number, even for a leading blank,
    // still fails.
    EXPECT_THROW(frontend::WindowHexField<std::uint16_t>(" C6"), bytetext::ConversionError);
    EXPECT_THROW(frontend::WindowDecimalField<std::uint16_t>("ten"), bytetext::ConversionError);
    // A read length is the exception and is refused rather than cut, since 10000 would otherwise
    // become a read of 0 bytes. The message repeats the digits as they were typed.
    for (const char *length : {"10000", "FFFFFFFF"}) {
        SCOPED_TRACE(length);
        try {
            frontend::WindowReadLength(length);
            ADD_FAILURE() << "accepted";
        } catch (const std::out_of_range &e) {
            EXPECT_EQ(std::string(e.what()), std::string("The read length ") + length +
                                                 " is out of range: one read takes 0 to FFFF "
                                                 "bytes");
        }
    }
}

TEST(Operations, EachRequestIsNamedForWhatItDoes)
{
    using c6::Request;
    const Bytes nine(9);
    // The name follows the way a request was built, not its bytes. The raw read with code 0xC6,
    // value 0 and 22 bytes has the same fields as a status read of channel 9, yet it is called raw
    // and has no channel.
    const struct {
        Request request;
        const char *label;
        // Empty for the tick and for raw requests. A channel is passed on unchecked, so 65535
        // comes back as it is.
        std::optional<std::uint16_t> channel;
    } cases[] = {
        {Request::StatusRead(2), "status on channel 2", 2},
        {Request::Write(1, nine), "write on channel 1", 1},
        {Request::Ramp(c6::RampAction::Output, 65535, nine), "ramp on channel 65535", 65535},
        {Request::StartDac(7), "start on channel 7", 7},
        {Request::StopDac(0), "stop on channel 0", 0},
        {Request::SetGlobalTick(400), "tick", std::nullopt},
        {Request::VendorRead(0xC6, 0, 9, 22), "raw in on index 9", std::nullopt},
        {Request::VendorWrite(0x12, 3, 4, {}), "raw out on index 4", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(frontend::Label(c.request), c.label);
        EXPECT_EQ(frontend::ChannelOf(c.request), c.channel);
    }
}

TEST(Text, MessagesAndStatusesReadAlikeEverywhere)
{
    // The same rule as the error box's, applied to the last byte. In the accented letter that byte
    // is 0xA9, which must count as above the full stop; as a signed char it would be negative and
    // fall below it.
    const struct {
        std::string message;
        std::string sentence;
    } sentences[] = {
        {"", ""},
        {"abc", "abc."},
        {"9", "9."},
        {"a:", "a:."},
        {"a?", "a?."},
        {"a.", "a."},
        {"a!", "a!"},
        {"(a)", "(a)"},
        {"'a'", "'a'"},
        {"a ", "a "},
        {"\xC3\xA9", "\xC3\xA9."},
    };
    for (const auto &c : sentences) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(frontend::Sentence(c.message), c.sentence);
    }

    EXPECT_EQ(frontend::ByteLine(Bytes{0x01, 0xAB}), "01 AB");
    EXPECT_EQ(frontend::ByteLine(Bytes{}), "");
    // Only the two ends are trimmed: the line break between the words stays.
    EXPECT_EQ(frontend::TrimControlAndBlank("\r\n text\r\nmore \t\r\n"), "text\r\nmore");
#if defined(_WIN32)
    // Windows error codes, in the system's words, their closing line break cut.
    EXPECT_EQ(frontend::StatusLine(1167), "1167: The device is not connected.");
    EXPECT_EQ(frontend::FailureText(c6::Request::StartDac(1), 1167),
              "start on channel 1: 1167: The device is not connected.");
    // Where the system has no text for a number, the line still gives it, in unsigned decimal.
    EXPECT_EQ(frontend::StatusLine(0xFFFFFFFF), "4294967295: Unknown error 4294967295");
#else
    // The number is written in decimal before the system's own words for it.
    EXPECT_EQ(frontend::StatusLine(EPIPE), "32: Broken pipe");
    EXPECT_EQ(frontend::StatusLine(0xFFFFFFFF), "4294967295: Unknown error 4294967295");
    EXPECT_EQ(frontend::FailureText(c6::Request::StartDac(1), EPIPE),
              "start on channel 1: 32: Broken pipe");
    // The note on channels appears for channel 3 with this status, but not for channel 1 above,
    // which the board has.
    EXPECT_EQ(frontend::FailureText(c6::Request::StartDac(3), EPIPE),
              "start on channel 3: 32: Broken pipe (the board has channels 0 to 2)");
#endif
}

TEST(Printable, OutsideTextCannotDriveTheTerminal)
{
    const struct {
        // Some literals are split in two because a hexadecimal escape takes in every hex digit
        // that follows: "\x9b31m" would be read as one oversized character.
        std::string text, shown;
    } cases[] = {
        {"Ramp board 2", "Ramp board 2"},
        {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c",
         "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x94\x8c"},
        {"\x1b[2J\t\n\x7f", "\\x1B[2J\\x09\\x0A\\x7F"},
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},                        // C1 control CSI
        {"\xff\xc0\xaf", "\\xFF\\xC0\\xAF"},      // not UTF-8, overlong
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},      // a surrogate
        {"\xe2\x82", "\\xE2\\x82"},               // cut short
        {std::string("1\0", 2), "1\xe2\x90\x80"}, // NUL: the symbol the window shows
        // Format characters and separators: they reorder or hide what follows.
        {"abc\xe2\x80\xae"
         "fdp.exe",
         "abc\\xE2\\x80\\xAEfdp.exe"},                                    // RIGHT-TO-LEFT OVERRIDE
        {"\xe2\x81\xa6x\xe2\x81\xa9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"}, // an isolate
        {"a\xe2\x80\x8b"
         "b",
         "a\\xE2\\x80\\x8Bb"},                         // ZERO WIDTH SPACE
        {"\xef\xbb\xbfstart", "\\xEF\\xBB\\xBFstart"}, // a byte order mark
        {"a\xe2\x80\xa8"
         "b",
         "a\\xE2\\x80\\xA8"
         "b"},                                        // LINE SEPARATOR
        {"\xf3\xa0\x80\x81", "\\xF3\\xA0\\x80\\x81"}, // LANGUAGE TAG
        {"\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xb0",      // beside them: shown
         "\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xb0"},
    };
    // Escapes are made byte by byte in upper-case hex, so a refused character of three bytes
    // becomes three escapes, while printable UTF-8 passes through unchanged. NUL alone gets a
    // symbol in place of an escape.
    for (const auto &c : cases)
        EXPECT_EQ(frontend::Printable(c.text), c.shown) << c.shown;
}

TEST(TickRate, IsTheRateTheDivisorReallyGives)
{
    // The rate is 4000000 / divisor, rounded to two decimals with closing zeros dropped: 65535
    // gives 61.036 and so 61.04, and 64516 gives 62.0001 and so 62. A divisor of 0 gives "0"
    // instead of a division.
    const struct {
        std::uint16_t divisor;
        const char *text;
    } cases[] = {{400, "10000"}, {1333, "3000.75"}, {1, "4000000"}, {3, "1333333.33"},
                 {64516, "62"},  {65535, "61.04"},  {0, "0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.divisor);
        EXPECT_EQ(frontend::TickRateText(c.divisor), c.text);
    }
}

TEST(TickRate, TicksLastTheirMillisecondsToThreeSignificantDigits)
{
    // The time in ms is ticks x divisor / 4000, so 650 x 400 / 4000 = 65. Rounding to three digits
    // never removes whole milliseconds: 6553.6 becomes 6554, not 6550. The product for 131325
    // ticks is 8606383875, more than 32 bits can hold.
    const struct {
        std::uint64_t ticks;
        std::uint16_t divisor;
        const char *ms;
    } cases[] = {{650, 400, "65"},     {650, 1333, "217"},   // 216.6125
                 {65536, 400, "6554"}, {650, 1000, "163"},   // 6553.6, 162.5 half up
                 {650, 1, "0.163"},    {4, 400, "0.4"},      // 0.1625
                 {3, 3, "0.00225"},    {1, 1, "0.00025"},    // below a thousandth: exact
                 {0, 400, "0"},        {4000, 1000, "1000"}, //
                 {1, 0, "0"},          {131325, 65535, "2151596"},
                 {999, 400, "99.9"},   {9995, 40, "100"}}; // 99.95 rounds up to 100
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(frontend::TicksMsText(c.ticks, c.divisor), c.ms);
    }
}

TEST(CheckRamp, RefusesWhatEachFieldsWidthCannotHoldNamedAsTheWindowLabelsIt)
{
    EXPECT_EQ(frontend::CheckRamp({5000, 60000, 500, 100, 50}),
              c6::RampRecord::FromFields(5000, 60000, 500, 100, 50));
    // The largest value of each field must still pass; one more is refused below, as 65536 and 256
    // show.
    EXPECT_EQ(frontend::CheckRamp({0, 65535, 0, 65535, 255}),
              c6::RampRecord::FromFields(0, 65535, 0, 65535, 255));
    // Each case has one field outside its range and the others at 0, so the message can only be
    // right if it names that very field.
    const struct {
        std::int32_t bias, amplitude, rampUp, hold, rampDown;
        const char *message;
    } refused[] = {
        {-1, 0, 0, 0, 0, "The bias -1 is out of range: the record takes 0 to 65535"},
        {0, 65536, 0, 0, 0, "The amplitude 65536 is out of range: the record takes 0 to 65535"},
        {0, 0, INT32_MIN, 0, 0,
         "The ramp up -2147483648 is out of range: the record takes 0 to 65535"},
        {0, 0, 0, 70000, 0, "The hold duration 70000 is out of range: the record takes 0 to 65535"},
        {0, 0, 0, 0, 256, "The ramp down 256 is out of range: the record takes 0 to 255"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.message);
        try {
            // The values go in by position, so their order here has to match the order of the
            // fields in the struct that CheckRamp takes.
            frontend::CheckRamp({c.bias, c.amplitude, c.rampUp, c.hold, c.rampDown});
            ADD_FAILURE() << "accepted";
        } catch (const frontend::Refusal &e) {
            EXPECT_EQ(e.kind(), frontend::RefusalKind::OutOfRange);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(WindowTickDivisor, SaysDivisionByZeroAndNamesTheRangeAsTheWindowAlwaysDid)
{
    EXPECT_EQ(frontend::WindowTickDivisor(10000), 400);
    try {
        frontend::WindowTickDivisor(0);
        ADD_FAILURE() << "a rate of 0 divides by zero";
    } catch (const std::domain_error &e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
    // A negative rate counts as out of range, not as a division by zero. The words are the ones
    // CheckTickRate uses in its Refusal; only the exception type differs.
    for (std::int32_t rate : {61, 4000001, -5}) {
        SCOPED_TRACE(rate);
        try {
            frontend::WindowTickDivisor(rate);
            ADD_FAILURE() << "accepted";
        } catch (const std::out_of_range &e) {
            EXPECT_EQ(std::string(e.what()), "The tick rate " + std::to_string(rate) +
                                                 " Hz is out of range: the board takes 62 to "
                                                 "4000000 Hz");
        }
    }
}

} // namespace
