// The instrument's sessions against the recording board library: what each
// command puts on the boundary and answers, in its short and long form, what
// it refuses with which error and nothing sent, the error queue, the status
// registers, and the listening address.
#include "RecordingBoard.h"
#include "ScratchFolder.h"
#include "Server.h"
#include "Session.h"
#include "Setup.h"
#include "StatusBlock.h"
#include "StatusBlocks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace dacbench;

namespace {

using recording::Call;
// The line-end tables below use this for a piece of input that completes no line.
constexpr std::size_t npos() { return std::string_view::npos; }
using Bytes = std::vector<std::uint8_t>;
// The expected calls carry this selector, so a request sent to another one does not match.
constexpr std::uint32_t kBoard = 0xFFFFFFFD;
// The ramp 5000,60000,500,100,50 as the board takes it: four 16-bit values, low byte first, then a
// single byte. 5000 is 0x1388 and so 88 13, 60000 is 0xEA60 and so 60 EA, 500 gives F4 01, 100
// gives 64 00 and 50 gives 32.
const Bytes kDefaultRamp = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32};
// Three bytes, fewer than the 22 a status read asks for. A raw read shows them as "02 01 02", but
// they do not decode as a status block, which the read-back and setup tests rely on.
const Bytes kAnswer = {0x02, 0x01, 0x02};

// Builds the call the recorder should hold after a write with a data stage. The default request
// 0xC6 is the 198 that the RAW:WRIT cases spell out.
Call Write(std::uint16_t value, std::uint16_t index, Bytes bytes = {}, std::uint8_t request = 0xC6)
{
    // Taken before the vector is moved into the call, because a moved-from vector no longer has a
    // size to rely on.
    const auto count = static_cast<std::uint32_t>(bytes.size());
    return {.kind = Call::Kind::Write,
            .selector = kBoard,
            .request = request,
            .value = value,
            .index = index,
            .count = count,
            .bytes = std::move(bytes)};
}

// Start, stop and tick: no data stage, no buffer.
Call Bare(std::uint16_t value, std::uint16_t index)
{
    // Tells a request without a buffer apart from a write of zero bytes, which `Write` alone
    // describes and which RAW:WRITE with '' is expected to make.
    Call call = Write(value, index);
    call.nullBuffer = true;
    return call;
}

// The arguments start with the two that differ most between the tests, not in the order of
// RAW:READ?. That command takes request, value, index and length, so "RAW:READ? 18,3,4,5" is
// Read(4, 5, 18, 3).
Call Read(std::uint16_t index, std::uint32_t count, std::uint8_t request = 0xC6,
          std::uint16_t value = 0)
{
    // `count` is the length asked for and `bytes` what came back, so the two may differ: here 22
    // asked and 3 answered. The expectation holds while the board answers `kAnswer`; for other
    // answers the tests wrap the call in `Answered`.
    return {.kind = Call::Kind::Read,
            .selector = kBoard,
            .request = request,
            .value = value,
            .index = index,
            .count = count,
            .bytes = kAnswer};
}

// A read the board answered with `bytes`.
Call Answered(Call call, Bytes bytes)
{
    // `count` stays as it was, since the length asked for does not depend on what the board gave.
    call.bytes = std::move(bytes);
    return call;
}

// Gives each test a session of its own with an empty error queue, the power-on event still set and
// no setup folder yet. The members are built in the order they are declared, and that order
// matters: `slots` is made from `scratch`, and `session` from `identity` and `slots`.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is shared by the whole test program, not held by the fixture, so calls and
        // scripted answers of an earlier test must go before this one starts. The default answer
        // comes after the reset, as it does wherever a test resets and then needs an answer.
        recording::Reset();
        recording::SetDefaultAnswer({.bytes = kAnswer});
    }
    void TearDown() override { recording::Reset(); }

    // The errors the session's queue holds, oldest first, as SYST:ERR? reads them.
    std::vector<std::string> Errors()
    {
        // Empties the queue through the session itself, so a second call returns nothing new. The
        // loop ends because SYST:ERR? takes the error it reads out of the queue. Reading errors
        // sends nothing to the board, so the recorded calls stay as they were.
        std::vector<std::string> errors;
        while (session.Errors().Count() > 0)
            errors.push_back(session.Execute("SYST:ERR?"));
        // pop_back needs a string that is not empty, which holds as long as a query's answer ends
        // in its line break.
        for (std::string &e : errors)
            e.pop_back(); // the line break
        return errors;
    }

    // No serial is set here, which is why *IDN? shows 0 in its third field. The session goes on
    // reading this object after it is built, as the test that sets `serial` later shows, so it
    // must outlive the session.
    scpi::Identity identity{.board = "usb", .version = "9.9"};
    // Holds the folder the setups go under, so that a test can look for files anywhere in it and
    // not just in `slots`.
    ScratchFolder scratch{::testing::TempDir()};
    // Where the session keeps setups: made by the first one kept.
    std::filesystem::path slots = scratch.Path() / "slots";
    // The built-in layout is what makes a status read ask for 22 bytes. The third argument is the
    // folder for *SAV, *RCL and the MMEMory commands.
    scpi::Session session{identity, frontend::StatusLayout::BuiltIn(), slots.string()};
};

// The lines run one after another on the same session, so each must leave the queue empty for the
// next. Between them they cover upper and lower case, a leading colon, a channel suffix left out
// or padded with zeros, and several commands on a line.
TEST_F(SessionTest, EachCommandMakesItsRequestAndAnswers)
{
    // A line that asks nothing answers an empty string, without even a line break; several answers
    // on one line are joined by ';' with one break at the end. A tick is sent as 4000000 divided
    // by the rate with the fraction dropped: 10000 Hz gives 400, and 3000 Hz gives 1333.33 and so
    // 1333. After ';' a header is looked up below the previous one, so START;STOP stays on DAC2,
    // and a common command such as *OPC? between them does not change that place.
    const struct {
        const char *line;
        std::vector<Call> calls;
        std::string answer = {};
    } cases[] = {
        {"*IDN?", {}, "dacbench,usb,0,9.9\n"},
        {"*idn?", {}, "dacbench,usb,0,9.9\n"},
        {"*OPC?", {}, "1\n"},
        {"DAC2:STATUS?", {Read(2, 22)}, "02 01 02\n"},
        {"dac2:status?", {Read(2, 22)}, "02 01 02\n"},
        {":Dac0:StAtUs?", {Read(0, 22)}, "02 01 02\n"},
        {"DAC:STATUS?", {Read(1, 22)}, "02 01 02\n"}, // no suffix is 1
        {"DAC002:STATUS?", {Read(2, 22)}, "02 01 02\n"},
        {"DAC0:RAMP 5000,60000,500,100,50", {Write(0, 0, kDefaultRamp)}},
        {"DAC0:RAMP:LOAD #H1388, #hEA60 ,$1F4,0x64,50", {Write(0, 0, kDefaultRamp)}},
        {"DAC1:RAMP:OUTPUT 5000,60000,500,100,50\r", {Write(1, 1, kDefaultRamp)}},
        {"DAC1:STAR;DAC1:STOP", {Bare(1, 1), Bare(2, 1)}},
        {"DAC2:START;STOP", {Bare(1, 2), Bare(2, 2)}}, // below DAC2 first
        {"DAC2:RAMP 5000,60000,500,100,50;RAMP:OUTP 5000,60000,500,100,50",
         {Write(0, 2, kDefaultRamp), Write(1, 2, kDefaultRamp)}},
        {"DAC0:STOP;*OPC?;STAR", {Bare(2, 0), Bare(1, 0)}, "1\n"},
        {"TICK 10000", {Bare(0x8000, 400)}},
        {"tick:frequency 3000", {Bare(0x8000, 1333)}},
        {"RAW:WRIT 198,1,2,\"01 02\"", {Write(1, 2, {0x01, 0x02})}},
        {"RAW:WRITE #H12,0,0,''", {Write(0, 0, {}, 0x12)}},
        {"RAW:READ? 18,3,4,5", {Read(4, 5, 18, 3)}, "02 01 02\n"},
        {"*RST", {Bare(2, 0), Bare(2, 1), Bare(2, 2)}},
        {"*OPC?;DAC0:STATUS?;SYST:ERR:COUN?", {Read(0, 22)}, "1;02 01 02;0\n"},
        {"   ", {}},
        {"*CLS;", {}},
    };
    // The reset inside the loop leaves just this line's requests in the recorder, so the
    // comparison shows both a missing request and an extra one. Errors are read last because
    // reading them runs further commands on the session.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        recording::Reset();
        recording::SetDefaultAnswer({.bytes = kAnswer});
        EXPECT_EQ(session.Execute(c.line), c.answer);
        EXPECT_EQ(recording::Calls(), c.calls);
        EXPECT_EQ(Errors(), std::vector<std::string>{});
    }
}

// Every command of the set, as its short form and its long one, on a session
// of its own: what reaches the board and what it answers.
TEST_F(SessionTest, EveryCommandInItsShortAndLongForm)
{
    // Several answers are sums of register bits. *ESR? gives 128 for power on, and after *OPC it
    // gives 128 + 1 = 129. *SRE 255 reads back as 255 - 64 = 191. An enable of 65535 reads back as
    // 32767, because bit 15 is dropped. *TST? and STAT:OPER? answer 0 and queue nothing even
    // though the board's 3 bytes are no full status block: what counts here is that the read
    // itself succeeded.
    const struct {
        const char *shortForm;
        const char *longForm;
        std::vector<Call> calls;
        std::string answer = {};
    } cases[] = {
        {"*IDN?", "*idn?", {}, "dacbench,usb,0,9.9\n"},
        {"*RST", "*rst", {Bare(2, 0), Bare(2, 1), Bare(2, 2)}},
        {"*CLS", "*cls", {}},
        {"*ESE 36;*ESE?", "*ese 36;*ese?", {}, "36\n"},
        {"*ESR?", "*esr?", {}, "128\n"},                   // power on, once
        {"*SRE 255;*SRE?", "*sre 255;*sre?", {}, "191\n"}, // bit 6 enables nothing
        {"*STB?", "*stb?", {}, "0\n"},
        {"*OPC;*ESR?", "*opc;*esr?", {}, "129\n"},
        {"*OPC?", "*opc?", {}, "1\n"},
        {"*WAI", "*wai", {}},
        {"*TST?", "*tst?", {Read(0, 22), Read(1, 22), Read(2, 22)}, "0\n"},
        {"SYST:VERS?", "SYSTem:VERSion?", {}, "1999.0\n"},
        {"SYST:ERR?", "SYSTem:ERRor:NEXT?", {}, "0,\"No error\"\n"},
        {"SYST:ERR:ALL?", "SYSTem:ERRor:ALL?", {}, "0,\"No error\"\n"},
        {"SYST:ERR:COUN?", "SYSTem:ERRor:COUNt?", {}, "0\n"},
        {"STAT:OPER?", "STATus:OPERation:EVENt?", {Read(0, 22), Read(1, 22), Read(2, 22)}, "0\n"},
        {"STAT:OPER:COND?",
         "STATus:OPERation:CONDition?",
         {Read(0, 22), Read(1, 22), Read(2, 22)},
         "0\n"},
        {"STAT:OPER:ENAB 7;ENAB?", "STATus:OPERation:ENABle 7;ENABle?", {}, "7\n"},
        {"STAT:QUES?", "STATus:QUEStionable:EVENt?", {}, "0\n"},
        {"STAT:QUES:COND?", "STATus:QUEStionable:CONDition?", {}, "0\n"},
        {"STAT:QUES:ENAB 65535;ENAB?", "STATus:QUEStionable:ENABle 65535;ENABle?", {}, "32767\n"},
        {"STAT:PRES;OPER:ENAB?", "STATus:PRESet;OPERation:ENABle?", {}, "0\n"},
        {"DAC2:STATUS?", "dac2:status?", {Read(2, 22)}, "02 01 02\n"},
        {"DAC0:RAMP 5000,60000,500,100,50",
         "DAC0:RAMP:LOAD 5000,60000,500,100,50",
         {Write(0, 0, kDefaultRamp)}},
        {"DAC1:RAMP:OUTP 5000,60000,500,100,50",
         "DAC1:RAMP:OUTPUT 5000,60000,500,100,50",
         {Write(1, 1, kDefaultRamp)}},
        {"DAC1:STAR", "DAC1:START", {Bare(1, 1)}},
        {"DAC1:STOP", "dac1:stop", {Bare(2, 1)}},
        {"TICK 3000", "TICK:FREQuency 3000", {Bare(0x8000, 1333)}},
        {"RAW:WRIT 198,1,2,\"01 02\"", "RAW:WRITE 198,1,2,\"01 02\"", {Write(1, 2, {0x01, 0x02})}},
        {"RAW:READ? 18,3,4,5", "raw:read? 18,3,4,5", {Read(4, 5, 18, 3)}, "02 01 02\n"},
    };
    for (const auto &c : cases) {
        for (const char *line : {c.shortForm, c.longForm}) {
            SCOPED_TRACE(line);
            recording::Reset();
            recording::SetDefaultAnswer({.bytes = kAnswer});
            // Both forms need a new session, because some answers can be had just once: after one
            // *ESR? the power-on bit is gone, and the long form would answer 0 instead of 128.
            scpi::Session fresh(identity);
            EXPECT_EQ(fresh.Execute(line), c.answer);
            EXPECT_EQ(recording::Calls(), c.calls);
            // Asks the new session's queue directly, since the fixture's `Errors()` reads the
            // fixture's own session.
            EXPECT_EQ(fresh.Errors().Count(), 0u);
        }
    }
}

// A command is checked completely before its request goes out, so a bad last parameter sends
// nothing. Commands ahead of it on the line have already been sent and stay sent; those after it
// are not run.
TEST_F(SessionTest, ACommandWithAnErrorSendsNothingAndEndsItsLine)
{
    // `calls` is left out where nothing may reach the board, and lists what an earlier command on
    // the line had already sent. The lowest tick rate follows from the 16-bit divisor: 4000000 /
    // 62 is 64516, which fits, while 4000000 / 61 is 65573, above 65535. A suffix too long for any
    // integer type is still reported as out of range, with its leading zeros removed. In the case
    // of a bad ramp followed by DAC0:STAR, the start must not go out, or the channel would run
    // with whatever ramp it held before.
    const struct {
        const char *line;
        std::string error;
        std::vector<Call> calls = {};
    } cases[] = {
        {"FOO", "-113,\"Undefined header;FOO\""},
        {"DAC0:STAT", "-113,\"Undefined header;DAC0:STAT (a query: add '?')\""},
        {"DAC0:STAR?", "-113,\"Undefined header;DAC0:STAR? (not a query)\""},
        {"TICK? 10", "-108,\"Parameter not allowed;TICK? takes no parameters\""},
        {"DAC0:STATU?", "-113,\"Undefined header;DAC0:STATU?\""},
        {"SYST2:ERR?", "-113,\"Undefined header;SYST2:ERR?\""},
        {"DAC0:STAT?x", "-102,\"Syntax error;'DAC0:STAT?x' is not a command header\""},
        {"DAC0::STAR", "-102,\"Syntax error;'DAC0::STAR' is not a command header\""},
        {"DAC0:STAR;;DAC1:STAR",
         "-102,\"Syntax error;an empty command between ';'\"",
         {Bare(1, 0)}},
        {"RAW:WRIT 1,2,3,\"abc", "-102,\"Syntax error;a string without its end\""},
        {"RAW:WRIT 1,2,3,\"ab\" c",
         "-102,\"Syntax error;text after a string, where ',' or ';' goes\""},
        {"TICK 1\"0", "-102,\"Syntax error;a quote inside '1\"\"0'\""},
        {"DAC0:RAMP 1,2,3,4",
         "-109,\"Missing parameter;DAC0:RAMP takes 5 parameters: bias, amplitude, up, hold, "
         "down\""},
        {"TICK", "-109,\"Missing parameter;TICK takes 1 parameter: hz\""},
        {"DAC0:RAMP 1,,3,4,5",
         "-109,\"Missing parameter;an empty parameter: DAC0:RAMP takes 5 parameters: bias, "
         "amplitude, up, hold, down\""},
        {"DAC0:RAMP 1,2,3,4,5,6",
         "-108,\"Parameter not allowed;DAC0:RAMP takes 5 parameters: bias, amplitude, up, hold, "
         "down\""},
        {"DAC0:STAR 1", "-108,\"Parameter not allowed;DAC0:STAR takes no parameters\""},
        {"TICK \"100\"", "-104,\"Data type error;hz: a number goes here, not a quoted string\""},
        {"RAW:WRIT 1,2,3,01",
         "-104,\"Data type error;data: a quoted string goes here (\"\"...\"\")\""},
        {"TICK ten", "-104,\"Data type error;hz: 'ten' is not a valid integer value\""},
        {"TICK 1.2.3", "-104,\"Data type error;hz: '1.2.3' is not a valid integer value\""},
        {"DAC0:RAMP 1,#HZZ,3,4,5",
         "-104,\"Data type error;amplitude: '#HZZ' is not a valid integer value\""},
        {"RAW:WRIT 1,2,3,\"12 3G\"",
         "-104,\"Data type error;data: '3G' is not a valid integer value\""},
        {"DAC0:RAMP 1,2,3,4,300",
         "-222,\"Data out of range;The ramp down 300 is out of range: the record takes 0 to 255\""},
        {"DAC0:RAMP -1,2,3,4,5",
         "-222,\"Data out of range;The bias -1 is out of range: the record takes 0 to 65535\""},
        {"TICK 61",
         "-222,\"Data out of range;The tick rate 61 Hz is out of range: the board takes 62 to "
         "4000000 Hz\""},
        {"TICK 0", "-222,\"Data out of range;Division by zero\""},
        {"RAW:WRIT 256,0,0,\"\"",
         "-222,\"Data out of range;request: 256 is out of range: it takes 0 to 255\""},
        {"RAW:READ? 198,0,0,70000",
         "-222,\"Data out of range;length: 70000 is out of range: it takes 0 to 65535\""},
        {"DAC3:STAR",
         "-114,\"Header suffix out of range;channel: 3 is out of range: it takes 0 to 2\""},
        {"DAC65536:STAT?",
         "-114,\"Header suffix out of range;channel: 65536 is out of range: it takes 0 to 2\""},
        {"DAC0099999999999999999999:STAR",
         "-114,\"Header suffix out of range;channel: 99999999999999999999 is out of range: it "
         "takes 0 to 2\""},
        {"DAC0:RAMP 1,2,3,4,300;DAC0:STAR",
         "-222,\"Data out of range;The ramp down 300 is out of range: the record takes 0 to 255\""},
        {"DAC0:STAR;FOO;DAC1:STAR", "-113,\"Undefined header;FOO\"", {Bare(1, 0)}},
    };
    // Comparing the whole error list, not just its first entry, also shows that one bad command
    // queues one error and that the rest of the line adds none.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        recording::Reset();
        EXPECT_EQ(session.Execute(c.line), "");
        EXPECT_EQ(recording::Calls(), c.calls);
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
    }
}

// Numbers in every form SCPI writes them, rounded to the nearest integer;
// MINimum, MAXimum and DEFault; the tick's units; bytes in a block.
TEST_F(SessionTest, NumbersAsScpiWritesThem)
{
    // MIN,MAX,DEF,DEF,MAX as bytes: 0, then 65535 as FF FF, the default 500 and 100, and 255 for
    // the ramp down, whose field is a single byte.
    const Bytes extremes = {0x00, 0x00, 0xFF, 0xFF, 0xF4, 0x01, 0x64, 0x00, 0xFF};
    // The spellings must come to the same numbers: #B111110100 is 500, #Q144 is 100, #h32 is 50,
    // and 5000.4 rounds to 5000. MHz means a million here, so 0.003 MHz is 3000 Hz. MAX for the
    // tick is 4000000 Hz, a divisor of 1; the minimum is 62 Hz, a divisor of 64516. In a block,
    // the digit after '#' says how many digits of length follow: #14 is one digit, 4 bytes, and so
    // both the line feed and the ';' are data. #200 has two digits, a length of 0, and sends no
    // bytes.
    const struct {
        std::string line;
        std::vector<Call> calls;
        std::string answer = {};
    } good[] = {
        {"TICK 3000", {Bare(0x8000, 1333)}},
        {"TICK 3E3", {Bare(0x8000, 1333)}},
        {"TICK +3.0e+3", {Bare(0x8000, 1333)}},
        {"TICK 3000.0", {Bare(0x8000, 1333)}},
        {"TICK 2999.5", {Bare(0x8000, 1333)}}, // rounded: 3000
        {"TICK 3 kHz", {Bare(0x8000, 1333)}},
        {"TICK 3KHZ", {Bare(0x8000, 1333)}},
        {"TICK 0.003 MHz", {Bare(0x8000, 1333)}},
        {"TICK 3000 hz", {Bare(0x8000, 1333)}},
        {"TICK MAX", {Bare(0x8000, 1)}},
        {"TICK minimum", {Bare(0x8000, 64516)}},
        {"TICK DEF", {Bare(0x8000, 400)}},
        {"DAC0:RAMP 5000.4,6E4,#B111110100,#Q144,#h32", {Write(0, 0, kDefaultRamp)}},
        {"DAC0:RAMP MIN,MAX,DEF,DEF,MAX", {Write(0, 0, extremes)}},
        {"DAC0:RAMP DEF,DEF,DEF,DEF,DEF", {Write(0, 0, kDefaultRamp)}},
        {"DAC0:RAMP 5000,60000,500,100,50.", {Write(0, 0, kDefaultRamp)}},
        {std::string("RAW:WRIT 198,0,1,#14\x01\n\x02;"), {Write(0, 1, {0x01, 0x0A, 0x02, 0x3B})}},
        {"RAW:WRIT 198,0,1,#200", {Write(0, 1)}},
        {"RAW:READ? DEF,0,0,DEF", {Read(0, 22)}, "02 01 02\n"},
        {"*ESE MAX;*ESE?;*ESE 3.6E1;*ESE?", {}, "255;36\n"},
        {"STAT:OPER:ENAB MAX;ENAB?", {}, "32767\n"},
    };
    // The lines share the fixture's session, so the enables they set carry over from line to line;
    // the ones read back here are set on the same line first.
    for (const auto &c : good) {
        SCOPED_TRACE(c.line);
        recording::Reset();
        recording::SetDefaultAnswer({.bytes = kAnswer});
        EXPECT_EQ(session.Execute(c.line), c.answer);
        EXPECT_EQ(recording::Calls(), c.calls);
        EXPECT_EQ(Errors(), std::vector<std::string>{});
    }

    // Rounding comes before the range check: 61.4 becomes 61 and is refused as 61, and 255.5
    // becomes 256, one more than the byte holds. #15 promises 5 bytes where 1 follows. #3ab has no
    // three digits of length. #11ab is a block holding just "a", which leaves "b" as stray text.
    // #14abcd is a well-formed block, so its error is about the type, not the syntax.
    const struct {
        std::string line;
        std::string error;
    } bad[] = {
        {"TICK 3 kV", "-131,\"Invalid suffix;hz: 'kV' is not a unit it takes (HZ, KHZ, MHZ)\""},
        {"DAC0:RAMP 1 Hz,2,3,4,5", "-138,\"Suffix not allowed;bias: no unit goes here ('1 Hz')\""},
        {"TICK 1e12",
         "-222,\"Data out of range;hz: 1e12 is out of range: it takes 62 to 4000000\""},
        {"TICK 61.4",
         "-222,\"Data out of range;The tick rate 61 Hz is out of range: the board takes 62 to "
         "4000000 Hz\""},
        {"DAC0:RAMP 1,2,3,4,255.5",
         "-222,\"Data out of range;The ramp down 256 is out of range: the record takes 0 to 255\""},
        {"RAW:WRIT 1,2,3,#15\x01", "-161,\"Invalid block data;a block of 5 bytes holds 1\""},
        {"RAW:WRIT 1,2,3,#0\x01",
         "-161,\"Invalid block data;#0 (data up to the line's end) is not taken: give its "
         "length\""},
        {"RAW:WRIT 1,2,3,#3ab",
         "-161,\"Invalid block data;#3 is not followed by 3 digits of length\""},
        {"RAW:WRIT 1,2,3,#11ab", "-102,\"Syntax error;text after a block, where ',' or ';' goes\""},
        {"TICK #14abcd", "-104,\"Data type error;hz: a number goes here, not block data\""},
    };
    // None of these lines has a good command before the bad one, so the recorder must stay empty
    // throughout.
    for (const auto &c : bad) {
        SCOPED_TRACE(c.line);
        recording::Reset();
        EXPECT_EQ(session.Execute(c.line), "");
        EXPECT_EQ(recording::Calls(), std::vector<Call>{});
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
    }
}

// Where the server cuts lines: at a line feed, but not inside block data.
TEST(LineEnds, ALineFeedInsideABlockEndsNoLine)
{
    // An end is the index of the line feed within its own piece, not within the whole input. In
    // the second case the text up to and including #13 fills indexes 0 to 17, the three line feeds
    // at 18 to 20 are the block's data, and the one at 21 ends the line. In the third case the
    // same input comes in four pieces: two data bytes are counted in earlier pieces, the last
    // piece supplies the third, and its second line feed, at index 1, is the end.
    const struct {
        std::vector<std::string> pieces; // read one after another
        std::vector<std::size_t> ends;   // Find's answer for each
    } cases[] = {
        {{"*IDN?\n"}, {5}},
        {{"RAW:WRIT 1,2,3,#13\n\n\n\n"}, {21}},
        {{"RAW:WRIT 1,2,3,#", "13\n", "\n", "\n\n"}, {npos(), npos(), npos(), 1}},
        {{"RAW:WRIT 1,2,3,\"#13\n"}, {19}}, // a quoted '#' starts no block
        {{"TICK #H10\n"}, {9}},
        {{"RAW:WRIT 1,2,3,#6999999\nx\n"}, {23}}, // longer than a line: no block
        {{"#10\n"}, {3}},
    };
    // A `LineEnds` remembers between calls whether it is inside a quote or a block and how much of
    // the block is still to come. Each case therefore needs its own, fed with the pieces in order.
    for (const auto &c : cases) {
        scpi::LineEnds ends;
        std::vector<std::size_t> found;
        for (const std::string &piece : c.pieces)
            found.push_back(ends.Find(piece));
        EXPECT_EQ(found, c.ends) << c.pieces[0];
    }
}

// Here the command itself is good and the request fails, so the error queued has the number of the
// board's status instead of one of SCPI's negative ones. The numbers and texts expected are those
// Linux gives for these errno values.
TEST_F(SessionTest, ARequestTheBoardRefusesIsItsStatus)
{
    // With this as the default, a request that has no scripted answer is refused.
    recording::SetDefaultAnswer({.status = EPIPE});
    EXPECT_EQ(session.Execute("DAC2:STAR;DAC0:STAR"), "");
    // The refused request is recorded too, since it did reach the board. DAC0:STAR is missing
    // because the failure ended the line.
    EXPECT_EQ(recording::Calls(), std::vector<Call>{Bare(1, 2)});
    EXPECT_EQ(session.Execute("DAC1:STAT?"), "");

    // *RST asks every channel, and reports each refusal.
    recording::Script({.status = 0});
    // Scripted answers are used up in order before the default applies: channel 0's stop succeeds,
    // channel 1's gets this one and channel 2's the next. The failure on channel 1 must not keep
    // *RST from trying channel 2.
    recording::Script({.status = ENODEV});
    recording::Script({.status = ETIMEDOUT});
    EXPECT_EQ(session.Execute("*RST"), "");
    // The first two errors are still there from the lines above, because nothing has read the
    // queue since. *RST adds one for each of its two failures, in the order of the channels.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "32,\"start on channel 2: 32: Broken pipe\"",
                            "32,\"status on channel 1: 32: Broken pipe\"",
                            "19,\"stop on channel 1: 19: No such device\"",
                            "110,\"stop on channel 2: 110: Connection timed out\"",
                        }));
}

// Needs a queue that starts out empty, and reading an empty queue is itself a good query: it
// answers 0 and adds no error.
TEST_F(SessionTest, TheErrorQueueHoldsTwentyAndSaysWhenItOverflowed)
{
    EXPECT_EQ(session.Execute("SYST:ERR?"), "0,\"No error\"\n");
    // Rates 1 to 25 are all below the lowest of 62, so each line queues one error that names its
    // own rate, and the text later shows which errors were kept.
    for (int i = 0; i < 25; ++i)
        session.Execute("TICK " + std::to_string(i + 1));
    // Stays at 20 although 25 errors were raised.
    EXPECT_EQ(session.Execute("SYST:ERR:COUN?"), "20\n");
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 20u);
    // The oldest errors are the ones kept, so the cause of a run of failures can still be read
    // after the queue has filled up.
    EXPECT_EQ(errors[0], "-222,\"Data out of range;The tick rate 1 Hz is out of range: the board "
                         "takes 62 to 4000000 Hz\"");
    // Index 18 is the nineteenth error and comes from rate 19, the last one that is kept as it
    // was.
    EXPECT_EQ(errors[18], "-222,\"Data out of range;The tick rate 19 Hz is out of range: the "
                          "board takes 62 to 4000000 Hz\"");
    // The overflow entry takes the twentieth place instead of adding a twenty-first. The errors
    // for rates 20 to 25 are therefore lost, and this entry is the sign of it.
    EXPECT_EQ(errors[19], "-350,\"Queue overflow\"");
    EXPECT_EQ(session.Execute("SYST:ERROR:NEXT?"), "0,\"No error\"\n");

    session.Execute("FOO");
    session.Execute("*CLS");
    EXPECT_EQ(session.Execute("SYST:ERR:COUN?"), "0\n");

    // Stands for a line that was too long to be run: the session gets its length alone and has no
    // text to quote. 70000 is over the limit of 65536 named in the message.
    session.Dropped(70000);
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "-223,\"Too much data;a line of 70000 bytes, over the 65536 a line "
                            "may hold, was dropped\""});
}

TEST_F(SessionTest, OutsideTextIsShownSafeAndShort)
{
    // A control character is escaped and a quote doubled.
    session.Execute("RAW:WRIT 1,2,3,\"\x01\"\"\"");
    // The parameter's value is the control character followed by one quote, since a doubled quote
    // inside a quoted string stands for one. In the message the character becomes the four visible
    // characters \x01. The quote is doubled again, because the message is itself a quoted string.
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "-104,\"Data type error;data: '\\x01\"\"' is not a valid integer "
                            "value\""});

    // SCPI's 255 characters at most.
    session.Execute("TICK " + std::string(1000, 'x'));
    const std::string error = Errors().at(0);
    // The code, the comma and the two outer quotes are 7 characters, and the text between the
    // quotes fills its 255 exactly, which makes 262 in all.
    EXPECT_EQ(error.size(), std::string("-104,\"\"").size() + 255);
    // The dots that mark the cut are counted within the 255 characters, not added after them.
    EXPECT_EQ(error.substr(error.size() - 4), "...\"");

    // *IDN?'s fields keep their separators to themselves.
    identity.serial = [] { return std::string("A,B;C\n"); };
    // The comma becomes \x2C, the semicolon \x3B and the line feed \x0A. Unescaped, they would
    // split the answer into more than four fields, into two answers, or into two lines. The
    // session was built before `serial` was set, so this also shows that the identity is read when
    // the query runs.
    EXPECT_EQ(session.Execute("*IDN?"), "dacbench,usb,A\\x2CB\\x3BC\\x0A,9.9\n");
}

TEST_F(SessionTest, EachCommandIsLoggedWithItsResult)
{
    std::vector<std::string> log;
    // The second argument is called back with each command and its result as the line is worked
    // through.
    session.Execute(" DAC0:STATUS? ; *CLS;FOO ;DAC0:STAR",
                    [&](std::string_view command, std::string_view result) {
                        log.push_back(std::string(command) + " -> " + std::string(result));
                    });
    // Commands are logged without the spaces around them and answers without their line break; a
    // command that answers nothing is logged as "ok". The one that fails is logged together with
    // the rest of the line, which shows what was not run.
    EXPECT_EQ(log, (std::vector<std::string>{"DAC0:STATUS? -> 02 01 02", "*CLS -> ok",
                                             "FOO ;DAC0:STAR -> -113,\"Undefined header;FOO\""}));
}

// Each error sets its event bit; *ESE, *SRE and the queue make the Status
// Byte; *ESR? and *CLS clear what they clear.
TEST_F(SessionTest, EachErrorSetsItsEventBitAndTheStatusByteSummarises)
{
    EXPECT_EQ(session.Execute("*ESR?;*ESR?"), "128;0\n"); // power on, read once

    // The first four fail before a request is made, so their bit does not depend on the board. The
    // last two are good commands that need the board to fail.
    const struct {
        const char *line;
        int bit;
    } errors[] = {
        {"FOO", scpi::event::kCommandError},
        {"TICK ten", scpi::event::kCommandError},
        {"TICK 61", scpi::event::kExecutionError},
        {"DAC0:RAMP 1,2,3,4,300", scpi::event::kExecutionError},
        {"DAC1:STAR", scpi::event::kDeviceError}, // the board refuses it
        {"*TST?", scpi::event::kDeviceError},
    };
    // Lets DAC1:STAR and *TST? fail at the board, while the lines above them in the table fail
    // without reaching it.
    recording::SetDefaultAnswer({.status = EPIPE});
    for (const auto &c : errors) {
        SCOPED_TRACE(c.line);
        // Clears the events of the previous case, and the power-on bit if it were set, so that
        // *ESR? gives this case's bit and nothing more.
        session.Execute("*CLS");
        session.Execute(c.line);
        EXPECT_EQ(session.Execute("*ESR?"), std::to_string(c.bit) + "\n");
    }

    // *RST;*CLS, then a command error with *ESE 60: the queue and the event
    // summary in the Status Byte, the service request once *SRE asks for it.
    recording::SetDefaultAnswer({.bytes = kAnswer});
    // The enable 60 is 4 + 8 + 16 + 32, which includes the command error's 32. Without it the
    // error below would show in the queue's bit but not in the event summary.
    session.Execute("*RST;*CLS;*ESE 60");
    EXPECT_EQ(session.Execute("*STB?"), "0\n");
    session.Execute("DAC0:STRT");
    // 36 is 4 for an error in the queue plus 32 for an enabled event.
    EXPECT_EQ(session.Execute("*STB?"), "36\n");
    session.Execute("*SRE 32");
    // *SRE 32 asks for service on the event summary, which adds 64: 36 + 64 = 100. By the second
    // *STB? the first answer is waiting in the same line, which adds 16 and gives 116.
    EXPECT_EQ(session.Execute("*STB?;*STB?"), "100;116\n"); // then an answer waits too
    // Reading *ESR? clears the event, and with it both the summary's 32 and the service request's
    // 64. What remains is 4 for the queue and 16 for the waiting answer, so 20.
    EXPECT_EQ(session.Execute("*ESR?;*STB?"), "32;20\n");   // the queue still holds it
    EXPECT_EQ(session.Execute("SYST:ERR:ALL?"),
              "-113,\"Undefined header;DAC0:STRT\"\n"); // empties it
    // With the queue read and the events cleared the byte is 0 again, while the two enables keep
    // their values: reading status does not change what is asked for.
    EXPECT_EQ(session.Execute("*STB?;*ESE?;*SRE?"), "0;60;32\n");

    // A full queue is a device error of its own.
    for (int i = 0; i < 21; ++i)
        session.Execute("*ESE 256");
    // 256 is over the 255 that *ESE takes, so each of the 21 lines is an execution error. Twenty
    // fill the queue, and the twenty-first overflows it and sets the device error as well. With
    // fewer lines that second bit would be missing.
    EXPECT_EQ(session.Execute("*ESR?"),
              std::to_string(scpi::event::kExecutionError | scpi::event::kDeviceError) + "\n");
    // The count is still 20 before *CLS, because reading *ESR? above cleared the events and left
    // the queue alone.
    EXPECT_EQ(session.Execute("SYST:ERR:COUN?;*CLS;SYST:ERR:COUN?;*ESR?"), "20;0;0\n");
}

TEST_F(SessionTest, OperationTellsWhichChannelsRunAndQuestionableWhichFailed)
{
    // The condition comes from the decoded `running` field of each channel's block, so this test
    // needs whole encoded blocks instead of the 3-byte answer.
    c6::StatusBlock running;
    running.running = true;
    running.channel = 1;
    const Bytes runs = testblocks::Encoded(running);
    const Bytes stopped = testblocks::Encoded(c6::StatusBlock());

    // Channel 1 runs: its condition bit, and one event until read.
    for (const Bytes &answer : {stopped, runs, stopped})
        recording::Script({.bytes = answer});
    // The three reads go to channels 0, 1 and 2 in that order and take the scripted answers one by
    // one. The second says running, so bit 1 is set: 2.
    EXPECT_EQ(session.Execute("STAT:OPER:COND?"), "2\n");
    for (const Bytes &answer : {stopped, runs, stopped})
        recording::Script({.bytes = answer});
    // Reading the event register clears it, and the second query finds no channel newly started,
    // so it answers 0.
    EXPECT_EQ(session.Execute("STAT:OPER?;STAT:OPER?"), "2;0\n");

    // The summary in the Status Byte reads the board only once enabled.
    recording::Reset();
    // The enable is still 0, so no event could show in the byte, and asking the board would be
    // three requests for nothing.
    EXPECT_EQ(session.Execute("*STB?"), "0\n");
    EXPECT_EQ(recording::Calls(), std::vector<Call>{});
    // Answers the second *STB? below, once the three scripted blocks are used up.
    recording::SetDefaultAnswer({.bytes = stopped});
    for (const Bytes &answer : {runs, stopped, stopped})
        recording::Script({.bytes = answer});
    // Channel 0 runs in the first three reads, which sets event bit 0; the enable of 1 lets it
    // through as 128. In the second *STB? the channel has stopped, but the event stays until it is
    // read: 128 plus 16 for the answer already waiting is 144.
    EXPECT_EQ(session.Execute("STAT:OPER:ENAB 1;*STB?;*STB?"), "128;144\n");
    // Two *STB? queries at three channel reads each; setting the enable sends nothing.
    EXPECT_EQ(recording::Calls().size(), 6u);

    // A status read that fails keeps the channel's last bit and says why.
    recording::Reset();
    recording::Script({.bytes = runs});
    recording::Script({.status = ETIMEDOUT});
    recording::Script({.bytes = runs});
    // Channels 0 and 2 run, giving 1 + 4 = 5. Channel 1 did not answer and was last seen stopped,
    // so its bit stays 0. The query still answers, although the failed read also queues an error.
    EXPECT_EQ(session.Execute("STAT:OPER:COND?"), "5\n");
    EXPECT_EQ(Errors(),
              std::vector<std::string>{"110,\"status on channel 1: 110: Connection timed out\""});

    // Questionable: a refusal marks its channel, no answer the board; the
    // next request answered clears them, and the events stay until read.
    recording::Reset();
    recording::Script({.status = EPIPE});
    session.Execute("DAC2:STAR");
    // Channel 2's refusal sets bit 2, which is 4. Nothing is left from the timeout above, because
    // the read that followed it was answered.
    EXPECT_EQ(session.Execute("STAT:QUES:COND?"), "4\n");
    recording::Script({.status = ENODEV});
    session.Execute("TICK 1000");
    // Losing the board adds bit 3, which is 8, to the 4 that is still there: channel 2 has not
    // answered a request since its refusal.
    EXPECT_EQ(session.Execute("STAT:QUES:COND?"), "12\n");
    // Both requests succeed this time, which clears the two conditions but not the events they
    // left behind.
    session.Execute("DAC2:STAR;TICK 1000");
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "32,\"start on channel 2: 32: Broken pipe\"",
                            "19,\"tick: 19: No such device\"",
                        }));
    // STAT:PRES comes first to empty the operation enable set above, which would otherwise make
    // *STB? read the board and add 128. The conditions are 0, but the events still hold 12, and
    // the enable of 8 lets one through: 8 + 16 = 24. After QUES:COND? the word ENAB is looked up
    // below STAT:QUES; the colon before the later STAT starts again at the top. Reading the events
    // clears them, which leaves 16.
    EXPECT_EQ(session.Execute("STAT:PRES;QUES:COND?;ENAB 8;*STB?;:STAT:QUES?;*STB?"),
              "0;24;12;16\n"); // each *STB? after an answer: MAV

    // *TST?: the channels whose status does not read, each with its error.
    recording::Script({});
    // Given to channel 1, the second channel tested.
    recording::Script({.status = EPIPE});
    // The answer has one bit for each channel that failed, so 2 is channel 1 alone. Channel 2 is
    // still tested after that failure.
    EXPECT_EQ(session.Execute("*TST?"), "2\n");
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "-330,\"Self-test failed;status on channel 1: 32: Broken pipe\""});

    // STAT:PRES empties the enables.
    EXPECT_EQ(session.Execute("STAT:OPER:ENAB 3;STAT:PRES;STAT:OPER:ENAB?;STAT:QUES:ENAB?"),
              "0;0\n");
}

// What the board holds, read back from its status block in the layout in
// force: each query in its short and long form, a ramp read back that can
// be sent back as it is.
TEST_F(SessionTest, ReadBackQueriesAnswerFromTheStatusBlock)
{
    // The values all differ, so a query that picked the wrong field would give a wrong answer.
    // `divisor` is 1333 rather than a round number to show that TICK? answers the rate the board
    // really has: 4000000 / 1333 is 3000.75 Hz, not the 3000 somebody may have asked for.
    c6::StatusBlock block;
    block.channel = 1;
    block.running = true;
    block.loaded = true;
    block.phase = c6::Phase::Hold;
    block.output = 1234;
    block.divisor = 1333;
    block.ticks = 77;
    block.ramp = c6::kDefaultRamp;
    const c6::StatusBlock::Bytes encoded = block.Encode();
    // The encoded block has a type of its own, while the recorder and the expected calls work with
    // a vector.
    const Bytes bytes(encoded.begin(), encoded.end());

    // The tick belongs to the whole board, so its queries have no channel suffix and read channel
    // 0's block. The same block serves for both channels: its own channel field says 1, and
    // channel 0's read accepts it.
    const struct {
        const char *shortForm;
        const char *longForm;
        std::uint16_t channel; // whose status is read
        std::string answer;
    } cases[] = {
        {"DAC1:STAT?", "DAC1:STATe?", 1, "1\n"},
        {"DAC1:PHAS?", "dac1:phase?", 1, "HOLD\n"},
        {"DAC1:LEV?", "DAC1:LEVel?", 1, "1234\n"},
        {"DAC1:TICK?", "DAC1:TICKs?", 1, "77\n"},
        {"DAC1:RAMP?", "DAC1:RAMP:LOAD?", 1, "5000,60000,500,100,50\n"},
        {"DAC:STAT?", "DAC:STATE?", 1, "1\n"}, // no suffix is 1
        {"TICK?", "TICK:FREQuency?", 0, "3.0007501875468865E+03\n"},
        {"TICK:DIV?", "TICK:DIVisor?", 0, "1333\n"},
    };
    for (const auto &c : cases) {
        for (const char *line : {c.shortForm, c.longForm}) {
            SCOPED_TRACE(line);
            recording::Reset();
            recording::SetDefaultAnswer({.bytes = bytes});
            EXPECT_EQ(session.Execute(line), c.answer);
            // One query makes one read of one channel, and both the long and the short form make
            // the same one.
            EXPECT_EQ(recording::Calls(), std::vector<Call>{Answered(Read(c.channel, 22), bytes)});
            EXPECT_EQ(Errors(), std::vector<std::string>{});
        }
    }

    // The ramp read back is what RAMP takes.
    recording::Reset();
    recording::SetDefaultAnswer({.bytes = bytes});
    std::string ramp = session.Execute("DAC1:RAMP?");
    // The line break is not part of the ramp and has to go before the text is used as parameters.
    ramp.pop_back();
    recording::Reset();
    EXPECT_EQ(session.Execute("DAC1:RAMP " + ramp), "");
    // The bytes written equal the default ramp that the block was filled with, so nothing is lost
    // between reading and writing. The read itself is not in the list because of the reset before
    // it.
    EXPECT_EQ(recording::Calls(), std::vector<Call>{Write(0, 1, kDefaultRamp)});
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

// A block that does not fit the layout, or a layout without a value a query
// needs: -230 with the reason, nothing answered, the execution error's bit.
TEST_F(SessionTest, AReadBackThatCannotBeReadIsDataCorrupt)
{
    using frontend::FieldType;
    // A 4-byte layout with an output and a phase but neither a ramp nor a divisor. Its first phase
    // is called "idle", which is not among the names PHAS? can answer, while "up" is.
    const frontend::StatusLayout small("small", 4, std::nullopt,
                                       {{.name = "output", .offset = 0, .type = FieldType::U16le},
                                        {.name = "phase",
                                         .offset = 2,
                                         .type = FieldType::U8,
                                         .choices = {{0, "idle"}, {1, "up"}}}});
    // Has the right length of 22, so the refusal must come from the layout byte and not from the
    // size.
    Bytes otherLayout(22, 0);
    otherLayout[3] = 2;
    // Where the layout lacks the value asked for, the query is refused before the board is read,
    // hence the empty `calls`. Where the block turns out not to fit or the value makes no sense,
    // the read has been made and is expected in the list.
    const struct {
        const frontend::StatusLayout &layout;
        const char *line;
        Bytes answer;
        std::vector<Call> calls;
        std::string result;
    } cases[] = {
        {frontend::StatusLayout::BuiltIn(),
         "DAC2:LEV?",
         kAnswer,
         {Read(2, 22)},
         "-230,\"Data corrupt or stale;the status block of channel 2 does not fit the layout "
         "\"\"simulated board\"\": it is 3 bytes, not 22\""},
        {frontend::StatusLayout::BuiltIn(),
         "TICK?",
         otherLayout,
         {Answered(Read(0, 22), otherLayout)},
         "-230,\"Data corrupt or stale;the status block of channel 0 does not fit the layout "
         "\"\"simulated board\"\": its layout byte (byte 3) is 2, not 1\""},
        {small,
         "DAC0:RAMP?",
         {},
         {},
         "-230,\"Data corrupt or stale;the status layout \"\"small\"\" has no value ramp_bias\""},
        {small,
         "TICK:DIV?",
         {},
         {},
         "-230,\"Data corrupt or stale;the status layout \"\"small\"\" has no value divisor\""},
        {small,
         "DAC0:PHAS?",
         {0x01, 0x00, 0x00, 0x00},
         {Answered(Read(0, 4), {0x01, 0x00, 0x00, 0x00})},
         "-230,\"Data corrupt or stale;phase \"\"idle\"\" is none of stopped, up, hold and "
         "down\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        recording::Reset();
        recording::SetDefaultAnswer({.bytes = c.answer});
        // The layout is given when a session is built, so each case needs a session of its own.
        scpi::Session fresh(identity, c.layout);
        // Reading the register clears the power-on bit, which would otherwise add 128 to the value
        // checked below.
        fresh.Execute("*ESR?");
        // *OPC? would answer 1 if the line went on after the failed query, so the empty answer
        // shows that it did not.
        EXPECT_EQ(fresh.Execute(std::string(c.line) + ";*OPC?"), "");
        EXPECT_EQ(recording::Calls(), c.calls);
        EXPECT_EQ(fresh.Execute("*ESR?;SYST:ERR:ALL?"),
                  std::to_string(scpi::event::kExecutionError) + ";" + c.result + "\n");
    }

    // The same layout reads what it has, asking for its own size.
    recording::Reset();
    // D2 04 is 0x04D2, low byte first, which is 1234. The third byte is 1 and so the phase "up",
    // and the fourth belongs to no value of this layout.
    const Bytes fits = {0xD2, 0x04, 0x01, 0x00};
    recording::SetDefaultAnswer({.bytes = fits});
    scpi::Session fresh(identity, small);
    // PHAS? is looked up below DAC0, and the phase name is answered in capitals although the
    // layout writes it small.
    EXPECT_EQ(fresh.Execute("DAC0:LEV?;PHAS?"), "1234;UP\n");
    // Each query reads the block anew, with the layout's size of 4 instead of 22.
    EXPECT_EQ(recording::Calls(),
              (std::vector<Call>{Answered(Read(0, 4), fits), Answered(Read(0, 4), fits)}));
}

// ---- kept setups: *SAV, *RCL, MMEMory ------------------------------------------------

// A setup file's text as a test writes it into the folder.
void WriteFile(const std::filesystem::path &path, const std::string &text)
{
    // The folder may not exist yet, since a session makes it with the first setup it keeps.
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the function returns. Binary mode keeps the text byte for byte.
    std::ofstream(path, std::ios::binary) << text;
}

// *SAV keeps what the blocks give; *RCL puts it back in the order every front
// end applies a setup: the tick, each ramp, then the starts. A name is the
// same, and the catalog lists both.
TEST_F(SessionTest, AKeptSetupIsTheBoardsAndComesBackInOrder)
{
    // One block answers for all three channels, so they are all kept as running with the default
    // ramp.
    const Bytes running = testblocks::Encoded(testblocks::kRunning);
    const std::vector<Call> reads = {Answered(Read(0, 22), running), Answered(Read(1, 22), running),
                                     Answered(Read(2, 22), running)};
    // The starts come after all the ramps, so no channel runs before every channel has its data.
    // The tick's 400 is 4000000 / 10000.
    const std::vector<Call> applied = {Bare(0x8000, 400),
                                       Write(0, 0, kDefaultRamp),
                                       Write(0, 1, kDefaultRamp),
                                       Write(0, 2, kDefaultRamp),
                                       Bare(1, 0),
                                       Bare(1, 1),
                                       Bare(1, 2)};
    frontend::Setup expected{.tickHz = 10000};
    // No ramp is given here, so the setup's own default has to equal the one in the block for the
    // comparison with the file to hold.
    for (std::uint16_t channel = 0; channel < 3; ++channel)
        expected.Put({.channel = channel, .state = frontend::ChannelState::Running});

    // A numbered slot is kept as a file called slot-N, next to the named ones, and MAX is the
    // highest slot, 9. The second pair saves with MAX and recalls with 9 to show they are the same
    // file.
    const struct {
        const char *save;
        const char *recall;
        const char *file;
    } cases[] = {
        {"*SAV 3", "*RCL 3", "slot-3.json"},
        {"*sav MAX", "*rcl 9", "slot-9.json"},
        {"MMEM:STOR:STAT \"bench-1\"", "MMEM:LOAD:STAT 'bench-1'", "bench-1.json"},
        {"mmemory:store:state \"Bench_2\"", "MMEMory:LOAD:STATe \"Bench_2\"", "Bench_2.json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.save);
        recording::Reset();
        recording::SetDefaultAnswer({.bytes = running});
        EXPECT_EQ(session.Execute(c.save), "");
        EXPECT_EQ(recording::Calls(), reads);
        // Reads the file with the front ends' shared reader rather than comparing text, so the
        // check does not depend on how the file is laid out.
        EXPECT_EQ(frontend::ReadSetupFile((slots / c.file).string()), expected);

        recording::Reset();
        EXPECT_EQ(session.Execute(c.recall), "");
        EXPECT_EQ(recording::Calls(), applied);
        EXPECT_EQ(Errors(), std::vector<std::string>{});
    }

    // A name's file that another front end wrote loads as well.
    std::filesystem::create_directories(slots);
    // This setup has a tick and no channels, and recalling it must send the tick alone, leaving
    // the channels as they are.
    frontend::WriteSetupFile((slots / "other.json").string(), {.tickHz = 3000});
    recording::Reset();
    EXPECT_EQ(session.Execute("MMEM:LOAD:STAT \"other\""), "");
    EXPECT_EQ(recording::Calls(), std::vector<Call>{Bare(0x8000, 1333)});

    // In the order of their names, each with its size; a file no name loads
    // is not listed.
    WriteFile(slots / "notes.txt", "x");
    // Has the right ending, but "a.b" contains a dot and is therefore no name that MMEM:LOAD:STAT
    // accepts.
    WriteFile(slots / "a.b.json", "{}");
    const auto size = [&](const char *file) {
        return std::to_string(std::filesystem::file_size(slots / file));
    };
    std::string catalog = session.Execute("MMEM:CAT?");
    // The sum covers the five files that are listed; notes.txt and a.b.json are left out of it
    // too.
    const std::string used = std::to_string(std::filesystem::file_size(slots / "Bench_2.json") +
                                            std::filesystem::file_size(slots / "bench-1.json") +
                                            std::filesystem::file_size(slots / "other.json") +
                                            std::filesystem::file_size(slots / "slot-3.json") +
                                            std::filesystem::file_size(slots / "slot-9.json"));
    // An ASSERT, because the cut below relies on this beginning.
    ASSERT_TRUE(catalog.starts_with(used + ",")) << catalog;
    // The second number is the free space, which differs from one machine to the next, so the text
    // is compared from the comma after it. The search starts past the first comma, which stands at
    // index `used.size()`.
    const std::string entries = catalog.substr(catalog.find(',', used.size() + 1));
    // Names are ordered by their bytes, which puts the capital of Bench_2 ahead of the small
    // letter of bench-1.
    EXPECT_EQ(entries, ",\"Bench_2,STAT," + size("Bench_2.json") + "\",\"bench-1,STAT," +
                           size("bench-1.json") + "\",\"other,STAT," + size("other.json") +
                           "\",\"slot-3,STAT," + size("slot-3.json") + "\",\"slot-9,STAT," +
                           size("slot-9.json") + "\"\n");
}

TEST_F(SessionTest, AnEmptyCatalogIsItsFreeBytes)
{
    const std::string catalog = session.Execute("MMEMORY:CATALOG?");
    EXPECT_TRUE(catalog.starts_with("0,")) << catalog;
    // From index 2, after "0,", the first character that is no digit must be the last one, the
    // line break. The number itself cannot be fixed in a test.
    EXPECT_EQ(catalog.find_first_not_of("0123456789", 2), catalog.size() - 1) << catalog;
    // Asking for the catalog must not create the folder; saving does that.
    EXPECT_FALSE(std::filesystem::exists(slots));
}

// A name that is none, a slot outside 0 to 9, a name or slot with nothing
// kept: refused before anything is sent or written.
TEST_F(SessionTest, ABadNameOrSlotTouchesNoFileAndSendsNothing)
{
    // Some cases give just the code, since `error` is compared as a beginning; the full texts show
    // how the empty, the overlong and the unquoted name are worded. Letters are the ASCII ones, so
    // the accented name is refused, and 65 characters is one more than a name may have. A slot
    // written as a word or a string is a type error (-104), one that is a number outside 0 to 9 a
    // range error (-222).
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"MMEM:STOR:STAT \"../x\"", "-257,\"File name error;name: \"\"../x\"\" is no name: a name "
                                    "is 1 to 64 letters, digits, '-' and '_', never a path\""},
        {"MMEM:STOR:STAT \"a/b\"", "-257"},
        {"MMEM:STOR:STAT \"/tmp/x\"", "-257"},
        {"MMEM:STOR:STAT \"a.b\"", "-257"},
        {"MMEM:STOR:STAT \"..\"", "-257"},
        {"MMEM:STOR:STAT \"a b\"", "-257"},
        {"MMEM:STOR:STAT \"caf\xC3\xA9\"", "-257"},
        {"MMEM:STOR:STAT \"\"", "-257,\"File name error;name: an empty name: a name is 1 to 64 "
                                "letters, digits, '-' and '_', never a path\""},
        {"MMEM:STOR:STAT \"" + std::string(65, 'a') + "\"",
         "-257,\"File name error;name: a name of 65 characters: a name is 1 to 64 letters, "
         "digits, '-' and '_', never a path\""},
        {"MMEM:STOR:STAT bench",
         "-257,\"File name error;name: a quoted name goes here (\"\"bench-1\"\")\""},
        {"MMEM:STOR:STAT #15bench", "-257"},
        {"MMEM:LOAD:STAT \"../slots/x\"", "-257"},
        {"MMEM:LOAD:STAT x", "-257"},
        {"MMEM:STOR:STAT", "-109"},
        {"*SAV 10", "-222,\"Data out of range;slot: 10 is out of range: it takes 0 to 9\""},
        {"*SAV -1", "-222"},
        {"*RCL 12", "-222"},
        {"*SAV one", "-104"},
        {"*RCL \"1\"", "-104"},
        {"*RCL 4", "-256,\"File name not found;no setup is kept as \"\"slot-4\"\"\""},
        {"MMEM:LOAD:STAT \"none\"",
         "-256,\"File name not found;no setup is kept as \"\"none\"\"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        recording::Reset();
        EXPECT_EQ(session.Execute(c.line), "");
        EXPECT_EQ(recording::Calls(), std::vector<Call>{});
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with(c.error)) << errors[0];
        // Looks at the whole scratch folder, so it would show both a file written outside `slots`
        // and the folder `slots` made for a save that was then refused.
        EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
    }
    // A missing file is an execution error, a name that is none a command's.
    session.Execute("*CLS;*RCL 4");
    // *CLS first removes the events the table's lines left behind, so the bit read here comes from
    // the missing slot alone.
    EXPECT_EQ(session.Execute("*ESR?"), std::to_string(scpi::event::kExecutionError) + "\n");
}

// A file that does not read is said with the file and the place, as every
// front end says it, and nothing is sent.
TEST_F(SessionTest, AKeptSetupThatDoesNotReadSendsNothing)
{
    // Stops just before the version number, so each case supplies it together with the rest of its
    // text.
    const std::string head = R"({"format": "dacbench-setup", "version": )";
    // The first two are valid JSON with content that is refused: a ramp down that does not fit its
    // byte, named by its place in the file, and a version above 1. The third ends before its
    // closing brace, and there just the beginning of the message is compared, up to where the
    // parser's own words start.
    const struct {
        const char *name;
        std::string text;
        std::string error;
    } cases[] = {
        {"down", head + R"(1, "channels": [{"channel": 0, "state": "running", "ramp": {"bias": 1,
             "amplitude": 2, "up": 3, "hold": 4, "down": 300}}]})",
         "-250,\"Mass storage error;down.json: channels[0].ramp.down: 300 is out of range: it "
         "takes 0 to 255\""},
        {"newer", head + "2}",
         "-250,\"Mass storage error;newer.json: version: 2 is newer than this dacbench reads (1): "
         "open it with a newer dacbench\""},
        {"cut", head + "1, \"tick_hz\": 10", "-250,\"Mass storage error;cut.json: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written straight into the folder, since *SAV would not produce one that
        // fails to read.
        WriteFile(slots / (std::string(c.name) + ".json"), c.text);
        recording::Reset();
        EXPECT_EQ(session.Execute("MMEM:LOAD:STAT \"" + std::string(c.name) + "\""), "");
        EXPECT_EQ(recording::Calls(), std::vector<Call>{});
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with(c.error)) << errors[0];
    }

    // A link in the folder is never followed out of it.
    WriteFile(scratch.Path() / "outside.json", head + "1}");
    // The target is a complete setup, so it is the link itself, not its content, that gets the
    // load refused.
    std::filesystem::create_symlink(scratch.Path() / "outside.json", slots / "link.json");
    // The empty slot fails first and ends the line, so the link is not tried here and the one
    // error is about slot-0.
    EXPECT_EQ(session.Execute("*RCL 0;MMEM:LOAD:STAT \"link\""), "");
    EXPECT_EQ(Errors(), std::vector<std::string>{"-256,\"File name not found;no setup is kept as "
                                                 "\"\"slot-0\"\"\""});
    session.Execute("MMEM:LOAD:STAT \"link\"");
    EXPECT_EQ(Errors(),
              std::vector<std::string>{"-250,\"Mass storage error;link.json: it is a symbolic "
                                       "link, which is never followed\""});
    // Covers both lines above, since the last reset was in the loop's final case.
    EXPECT_EQ(recording::Calls(), std::vector<Call>{});
}

// The board failing: a read during *SAV writes nothing; a step during *RCL
// says which step and what was sent before it; a block that does not decode
// keeps what the others gave and says what was left out.
TEST_F(SessionTest, TheBoardFailingDuringAKeptSetup)
{
    // Channel 0 reads well and channel 1 is refused, so the save fails halfway, with part of the
    // setup already in hand.
    recording::Script({.bytes = testblocks::Encoded(testblocks::kRunning)});
    recording::Script({.status = EPIPE});
    EXPECT_EQ(session.Execute("*SAV 2"), "");
    EXPECT_EQ(Errors(), std::vector<std::string>{"32,\"status on channel 1: 32: Broken pipe\""});
    // The file must not appear with just the first channel in it, because a later *RCL would take
    // that for a whole setup.
    EXPECT_FALSE(std::filesystem::exists(slots / "slot-2.json"));

    std::filesystem::create_directories(slots);
    // Five steps come of this: the tick, a ramp for each of the two channels, then one step for
    // each channel's state. No ramp is given, so the default one is sent.
    frontend::WriteSetupFile(
        (slots / "slot-2.json").string(),
        {.tickHz = 10000,
         .channels = {{.channel = 0, .state = frontend::ChannelState::Running},
                      {.channel = 2, .state = frontend::ChannelState::Stopped}}});
    recording::Reset();
    // The tick and channel 0's ramp are accepted, and the third request, channel 2's ramp, is
    // refused.
    recording::Script({.status = 0});
    recording::Script({.status = 0});
    recording::Script({.status = EPIPE});
    EXPECT_EQ(session.Execute("*RCL 2;*OPC"), "");
    // Nothing follows the refused ramp, so channel 0 has its data but is not started.
    EXPECT_EQ(recording::Calls(), (std::vector<Call>{Bare(0x8000, 400), Write(0, 0, kDefaultRamp),
                                                     Write(0, 2, kDefaultRamp)}));
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "32,\"\"\"slot-2\"\": step 3 of 5, ramp on channel 2 (sent before "
                            "it: tick, ramp on channel 0): 32: Broken pipe\""});
    // Refused: channel 1's status read, then channel 2's ramp.
    EXPECT_EQ(session.Execute("STAT:QUES:COND?"), "6\n");

    recording::Reset();
    recording::SetDefaultAnswer({.bytes = kAnswer}); // 3 bytes: no block of the layout
    // Unlike a refused read, an answer that does not decode does not stop the save; it is reported
    // and left out.
    EXPECT_EQ(session.Execute("MMEM:STOR:STAT \"short\""), "");
    // The file exists but holds neither a tick nor a channel, since none of the three blocks could
    // be decoded.
    EXPECT_EQ(frontend::ReadSetupFile((slots / "short.json").string()), frontend::Setup{});
    const std::vector<std::string> errors = Errors();
    // One error for the tick and one for each of the three channels, in that order. The count is
    // asserted because the lines below index into the list.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_TRUE(errors[0].starts_with("-230,\"Data corrupt or stale;tick_hz not read: "))
        << errors[0];
    EXPECT_TRUE(errors[3].starts_with("-230,\"Data corrupt or stale;channel 2: ramp and state "
                                      "not read: its block "))
        << errors[3];
    // The end of the message names the setup that is now incomplete, with its quotes doubled like
    // the others inside an error text.
    EXPECT_TRUE(errors[3].ends_with("; left out of \"\"short\"\"\"")) << errors[3];
}

TEST(ListenAddress, ReadsHostAndPort)
{
    // The brackets around an IPv6 address are taken off, and a host name is kept as text. Port 0
    // is accepted as well as the highest, 65535.
    const struct {
        const char *text;
        scpi::ListenAddress address;
    } good[] = {
        {"127.0.0.1:5025", {"127.0.0.1", 5025}},
        {"[::1]:0", {"::1", 0}},
        {"localhost:65535", {"localhost", 65535}},
        {"[::]:5025", {"::", 5025}},
    };
    for (const auto &c : good) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scpi::ParseListenAddress(c.text), c.address);
    }
    // An address with several colons and no brackets is refused, because the last group could be
    // either a port or part of the address. The port must be digits alone: an empty one, a plus
    // sign or a trailing space is refused, and so is 65536, one more than the highest.
    const struct {
        const char *text;
        const char *message;
    } bad[] = {
        {"5025", "'5025' is not HOST:PORT"},
        {"::1:5025", "'::1:5025': an IPv6 address goes in brackets, [::1]:5025"},
        {":5025", "':5025' names no host (127.0.0.1 is this machine alone)"},
        {"[]:5025", "'[]:5025' names no host (127.0.0.1 is this machine alone)"},
        {"host:65536", "'host:65536': the port is a number, 0 to 65535 (0: any free one)"},
        {"host:", "'host:': the port is a number, 0 to 65535 (0: any free one)"},
        {"host:+1", "'host:+1': the port is a number, 0 to 65535 (0: any free one)"},
        {"host:5025 ", "'host:5025 ': the port is a number, 0 to 65535 (0: any free one)"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.text);
        // A text that is wrongly accepted reaches ADD_FAILURE instead of passing unnoticed. An
        // exception of another type is not caught here, and gtest reports it as a failure of the
        // test.
        try {
            scpi::ParseListenAddress(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &e) {
            // Compares the characters of the two C strings; EXPECT_EQ would compare their
            // addresses.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
