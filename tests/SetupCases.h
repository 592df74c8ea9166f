// The setup cases every front end's tests share: the setup with every field
// set (tests/setups/every-field.json, which the schema test checks against
// docs/setup.schema.json so that a new field cannot be left out of it), what
// applying it sends, and the malformed files each front end must refuse with
// their place, sending nothing.
#pragma once

#include "RecordingBoard.h"
#include "Setup.h"
#include "StatusBlock.h"

#include <string>
#include <vector>

namespace setupcases {

/// Every field of a setup, each away from its default: a tick the board
/// cannot give exactly, a channel in each state, the ramp fields at both
/// ends of their ranges, a note beyond ASCII.
inline const std::string kEveryField = SETUP_CASES_DIR "/every-field.json";

inline dacbench::frontend::Setup EveryField()
{
    using dacbench::frontend::ChannelState;
    return {.tickHz = 3000,
            .channels = {{.channel = 0,
                          .ramp = {.Bias = 1000,
                                   .Amplitude = 30000,
                                   .RampDuration = 200,
                                   .HoldDuration = 50,
                                   .OuttroDuration = 25},
                          .state = ChannelState::Running},
                         {.channel = 1,
                          .ramp = {.Bias = 2000,
                                   .Amplitude = 40000,
                                   .RampDuration = 300,
                                   .HoldDuration = 0,
                                   .OuttroDuration = 255},
                          .state = ChannelState::Stopped},
                         {.channel = 2,
                          .ramp = {.Bias = 65535,
                                   .Amplitude = 0,
                                   .RampDuration = 65535,
                                   .HoldDuration = 65535,
                                   .OuttroDuration = 0},
                          .state = ChannelState::Loaded}},
            .note = "bench 3: Prüfstand — every field"};
}

/// How `setup show` describes applying it, step by step.
inline const std::vector<std::string> kEveryFieldSteps = {
    "tick: 3000 Hz, divisor 1333: the board gives 3000.75 Hz",
    "ramp on channel 0: load E8 03 30 75 C8 00 32 00 19 (bias 1000, amplitude 30000, up 200, "
    "hold 50, down 25)",
    "ramp on channel 1: load D0 07 40 9C 2C 01 00 00 FF (bias 2000, amplitude 40000, up 300, "
    "hold 0, down 255)",
    "ramp on channel 2: load FF FF 00 00 FF FF FF FF 00 (bias 65535, amplitude 0, up 65535, "
    "hold 65535, down 0)",
    "start on channel 0",
    "stop on channel 1",
};

/// What crosses the boundary when it is applied.
inline std::vector<dacbench::recording::Call> EveryFieldCalls()
{
    using Kind = dacbench::recording::Call::Kind;
    const auto write = [](std::uint16_t value, std::uint16_t index,
                          std::vector<std::uint8_t> bytes) {
        const bool none = bytes.empty();
        const auto count = static_cast<std::uint32_t>(bytes.size());
        return dacbench::recording::Call{Kind::Write, 0xFFFFFFFD, 0xC6, value,
                                         index,       count,      none, std::move(bytes)};
    };
    return {write(0x8000, 1333, {}),
            write(0, 0, {0xE8, 0x03, 0x30, 0x75, 0xC8, 0x00, 0x32, 0x00, 0x19}),
            write(0, 1, {0xD0, 0x07, 0x40, 0x9C, 0x2C, 0x01, 0x00, 0x00, 0xFF}),
            write(0, 2, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
            write(1, 0, {}),
            write(2, 1, {})};
}

// The block the simulated board answers for a channel of a setup.
inline std::vector<std::uint8_t> BlockOf(const dacbench::frontend::ChannelSetup &c,
                                         std::uint16_t divisor)
{
    const c6::StatusBlock block{.channel = static_cast<std::uint8_t>(c.channel),
                                .running = c.state == dacbench::frontend::ChannelState::Running,
                                .loaded = true,
                                .divisor = divisor,
                                .ramp = c.ramp};
    const auto bytes = block.Encode();
    return {bytes.begin(), bytes.end()};
}

// Every field, as a board that was given it holds it: a channel that is not
// running is stopped, and the board keeps no note.
inline dacbench::frontend::Setup AsTheBoardHoldsIt(dacbench::frontend::Setup setup)
{
    for (dacbench::frontend::ChannelSetup &c : setup.channels)
        if (c.state == dacbench::frontend::ChannelState::Loaded)
            c.state = dacbench::frontend::ChannelState::Stopped;
    setup.note.clear();
    return setup;
}

inline std::vector<std::vector<std::uint8_t>> EveryFieldBlocks(std::uint16_t divisor = 1333)
{
    std::vector<std::vector<std::uint8_t>> blocks;
    for (const dacbench::frontend::ChannelSetup &c : EveryField().channels)
        blocks.push_back(BlockOf(c, divisor));
    return blocks;
}

/// A file every front end refuses, and what follows its name in the message.
struct Malformed {
    const char *what;
    std::string text;
    const char *message;
};

// A setup's text around `channels`, a channel's around `ramp` and `state`.
inline std::string File(const std::string &more)
{
    return R"({"format": "dacbench-setup", "version": 1)" + more + "}";
}
inline std::string Channels(const std::string &channels)
{
    return File(R"(, "channels": [)" + channels + "]");
}
inline std::string Channel(int channel, const std::string &ramp = R"("bias": 1, "amplitude": 2,
    "up": 3, "hold": 4, "down": 5)",
                           const std::string &state = R"("running")")
{
    return R"({"channel": )" + std::to_string(channel) + R"(, "ramp": {)" + ramp +
           R"(}, "state": )" + state + "}";
}

inline const std::vector<Malformed> kMalformed = {
    {"malformed JSON", R"({"format": "dacbench-setup",)",
     "line 1, column 29: syntax error while parsing object key - unexpected end of input; "
     "expected string literal"},
    {"not an object", "[]", "holds an array, not a setup (an object)"},
    {"another format", R"({"format": "dacbench-layout", "version": 1})",
     R"(format: "dacbench-layout" is not a dacbench setup ("dacbench-setup"))"},
    {"no format", R"({"version": 1})", R"(format: the key "format" is missing)"},
    {"a newer version, with a key this one does not know",
     R"({"format": "dacbench-setup", "version": 2, "gain": 3})",
     "version: 2 is newer than this dacbench reads (1): open it with a newer dacbench"},
    {"version 0", R"({"format": "dacbench-setup", "version": 0})",
     "version: 0 is out of range: it takes 1 to 1"},
    {"an unknown key", File(R"(, "tick": 10000)"),
     "tick: unknown key; a setup takes format, version, tick_hz, channels and note"},
    {"a tick as text", File(R"(, "tick_hz": "10000")"),
     "tick_hz: expected a whole number, not a string"},
    {"a tick with decimals", File(R"(, "tick_hz": 10000.5)"),
     "tick_hz: expected a whole number, not the number 10000.5"},
    {"a tick the board cannot take", File(R"(, "tick_hz": 61)"),
     "tick_hz: 61 is out of range: it takes 62 to 4000000"},
    {"channels not a list", File(R"(, "channels": {})"),
     "channels: expected an array of channels, not an object"},
    {"a ramp down too long",
     Channels(Channel(0) + ", " +
              Channel(1, R"("bias": 1, "amplitude": 2, "up": 3, "hold": 4, "down": 300)")),
     "channels[1].ramp.down: 300 is out of range: it takes 0 to 255"},
    {"a negative bias",
     Channels(Channel(0, R"("bias": -1, "amplitude": 2, "up": 3, "hold": 4, "down": 5)")),
     "channels[0].ramp.bias: -1 is out of range: it takes 0 to 65535"},
    {"a channel the board lacks", Channels(Channel(3)),
     "channels[0].channel: 3 is out of range: it takes 0 to 2"},
    {"a channel twice", Channels(Channel(0) + ", " + Channel(2) + ", " + Channel(0)),
     "channels[2]: channel 0 is given twice (also channels[0])"},
    {"a key twice",
     Channels(Channel(0, R"("bias": 1, "bias": 2, "amplitude": 2, "up": 3, "hold": 4, "down": 5)")),
     "channels[0].ramp.bias: the key is given twice"},
    {"a ramp field missing",
     Channels(Channel(0, R"("bias": 1, "amplitude": 2, "up": 3, "hold": 4)")),
     R"(channels[0].ramp: the key "down" is missing)"},
    {"an unknown ramp field",
     Channels(Channel(0, R"("bias": 1, "amplitude": 2, "up": 3, "hold": 4, "down": 5, "gain": 1)")),
     "channels[0].ramp.gain: unknown key; a ramp takes bias, amplitude, up, hold and down"},
    {"an unknown state",
     Channels(Channel(0, R"("bias": 1, "amplitude": 2, "up": 3, "hold": 4,
    "down": 5)",
                      R"("playing")")),
     R"(channels[0].state: "playing" is none of stopped, loaded, running)"},
    {"a note that is no text", File(R"(, "note": 5)"), "note: expected a string, not a number"},
};

} // namespace setupcases
