/*
 * Reads, checks and writes bench setups as strict JSON. ReadSetupFile hands the text to
 * ParseSetup, where SetupOf builds the setup and a json::Fault becomes a SetupError that starts
 * with the file. CheckSetup puts a setup made in code through the same helpers for tick, channel
 * number and duplicates. Both ways end with the channels sorted by number, which Setup::Put relies
 * on to find a channel's place. SetupJson and WriteSetupFile go back from a setup to a file.
 */
#include "Setup.h"

#include "Files.h"
#include "Input.h"
#include "StrictJson.h"
#include "Text.h"

#include <algorithm>
#include <array>

namespace dacbench::frontend {
namespace {

using json::Json;

// The ramp's keys in the file, in the record's order.
struct RampKey {
    const char *key;
    c6::RampRecord::Field field;
};
// The order matters: RampOf fills an array in this order and passes it to FromFields by position,
// so swapping two rows would put values into the wrong fields. RampOf's list of accepted keys has
// to match as well.
constexpr std::array<RampKey, 5> kRampKeys = {{
    {"bias", c6::RampRecord::Field::Bias},
    {"amplitude", c6::RampRecord::Field::Amplitude},
    {"up", c6::RampRecord::Field::RampDuration},
    {"hold", c6::RampRecord::Field::HoldDuration},
    {"down", c6::RampRecord::Field::OuttroDuration},
}};
// Catches a missing or extra row, but not rows in the wrong order.
static_assert(kRampKeys.size() == c6::RampRecord::kFields.size());

// Looks up a field by its enumerator so that SetupJson can write a ramp by walking kRampKeys. The
// 0 at the end is for a value outside the enumerators.
std::int32_t FieldOf(const c6::RampRecord &r, c6::RampRecord::Field field)
{
    using Field = c6::RampRecord::Field;
    switch (field) {
    case Field::Bias:
        return r.Bias;
    case Field::Amplitude:
        return r.Amplitude;
    case Field::RampDuration:
        return r.RampDuration;
    case Field::HoldDuration:
        return r.HoldDuration;
    case Field::OuttroDuration:
        return r.OuttroDuration;
    }
    return 0;
}

// ChannelStateNamed searches this list, so a state missing here could be written by SetupJson but
// not read back.
constexpr ChannelState kStates[] = {ChannelState::Stopped, ChannelState::Loaded,
                                    ChannelState::Running};

// The highest valid number, not the count: with 3 channels it is 2.
constexpr std::int64_t kLastChannel = c6::kChannelCount - 1;

// The range checks a file's numbers and a setup made in code share, so both
// are refused in the same words.
std::int32_t TickRate(const Json &value, const std::string &place)
{
    // Integer refuses a rate out of range before the cast narrows it. CheckSetup calls this for
    // the refusal alone and drops the result.
    return static_cast<std::int32_t>(
        json::Integer(value, place, c6::kMinTickRateHz, c6::kMaxTickRateHz));
}

std::uint16_t ChannelNumber(const Json &value, const std::string &place)
{
    return static_cast<std::uint16_t>(json::Integer(value, place, 0, kLastChannel));
}

// Refuses a channel given twice: `places` holds where each channel was given.
void Once(std::vector<std::string> &places, std::uint16_t channel, const std::string &place)
{
    // An empty string marks a channel not yet seen. The channel indexes `places` directly, so its
    // range has to be checked first. If channels[0] and channels[2] both give channel 1, the fault
    // is at channels[2] and names channels[0] as the other.
    if (!places[channel].empty())
        json::Refuse(place, "channel " + std::to_string(channel) + " is given twice (also " +
                                places[channel] + ")");
    places[channel] = place;
}

// Both callers run this after Once has refused duplicates, so no two channels compare equal.
void InChannelOrder(std::vector<ChannelSetup> &channels)
{
    std::stable_sort(
        channels.begin(), channels.end(),
        [](const ChannelSetup &a, const ChannelSetup &b) { return a.channel < b.channel; });
}

c6::RampRecord RampOf(const Json &value, const std::string &place)
{
    json::Object(value, place);
    json::OnlyKeys(value, place, {"bias", "amplitude", "up", "hold", "down"},
                   "a ramp takes bias, amplitude, up, hold and down");
    // There are no defaults for a partial ramp: each of the five keys is required.
    std::array<std::int32_t, kRampKeys.size()> fields{};
    for (std::size_t i = 0; i < kRampKeys.size(); ++i) {
        const RampKey &k = kRampKeys[i];
        // The upper limit differs by field and comes from MaxOf; "down", for one, takes at most
        // 255, so 300 is refused there.
        fields[i] = static_cast<std::int32_t>(json::Integer(json::Required(value, place, k.key),
                                                            json::Join(place, k.key), 0,
                                                            c6::RampRecord::MaxOf(k.field)));
    }
    return c6::RampRecord::FromFields(fields[0], fields[1], fields[2], fields[3], fields[4]);
}

ChannelState StateOf(const Json &value, const std::string &place)
{
    const std::string name = json::String(value, place);
    // ChannelStateNamed throws a SetupError that knows no place. It is turned into a json fault
    // here because ParseSetup catches just those; a SetupError passing through would reach the
    // user without file or place.
    try {
        return ChannelStateNamed(name);
    } catch (const SetupError &e) {
        json::Refuse(place, e.what());
    }
}

ChannelSetup ChannelOf(const Json &value, const std::string &place)
{
    json::Object(value, place);
    json::OnlyKeys(value, place, {"channel", "ramp", "state"},
                   "a channel takes channel, ramp and state");
    // Braced initialisers run in order, so with several faults in one channel the number is
    // reported before the ramp, and the ramp before the state.
    return {.channel = ChannelNumber(json::Required(value, place, "channel"),
                                     json::Join(place, "channel")),
            .ramp = RampOf(json::Required(value, place, "ramp"), json::Join(place, "ramp")),
            .state = StateOf(json::Required(value, place, "state"), json::Join(place, "state"))};
}

Setup SetupOf(const Json &file)
{
    if (!file.is_object())
        json::Refuse("", "holds " + json::Kind(file) + ", not a setup (an object)");
    // The format and version first: a newer version may have keys this one
    // does not know, and is refused for being newer.
    const std::string format = json::String(json::Required(file, "", "format"), "format");
    if (format != kSetupFormat)
        json::Refuse("format", "\"" + Printable(format) + "\" is not a dacbench setup (\"" +
                                   std::string(kSetupFormat) + "\")");
    const Json &version = json::Required(file, "", "version");
    // Compared as unsigned 64-bit, so even a huge version is reported as newer rather than as out
    // of range. With kSetupVersion at 1, a 2 is refused here, while 0, a negative number or a
    // string falls through to the Integer check below.
    if (version.is_number_integer() && version.is_number_unsigned() &&
        version.get<std::uint64_t>() > static_cast<std::uint64_t>(kSetupVersion))
        json::Refuse("version", version.dump() + " is newer than this dacbench reads (" +
                                    std::to_string(kSetupVersion) +
                                    "): open it with a newer dacbench");
    json::Integer(version, "version", 1, kSetupVersion);
    json::OnlyKeys(file, "", {"format", "version", "tick_hz", "channels", "note"},
                   "a setup takes format, version, tick_hz, channels and note");

    Setup setup;
    if (const Json *tick = json::Member(file, "tick_hz"))
        setup.tickHz = TickRate(*tick, "tick_hz");
    if (const Json *list = json::Member(file, "channels")) {
        json::Array(*list, "channels", "an array of channels");
        std::vector<std::string> given(c6::kChannelCount);
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string place = json::At("channels", i);
            setup.channels.push_back(ChannelOf((*list)[i], place));
            // ChannelOf has already held the number below kChannelCount, as Once needs for its
            // index.
            Once(given, setup.channels.back().channel, place);
        }
    }
    if (const Json *note = json::Member(file, "note"))
        setup.note = json::String(*note, "note");
    // Sorted only after the loop, so that the places in messages count entries as the file lists
    // them.
    InChannelOrder(setup.channels);
    return setup;
}

} // namespace

const char *ChannelStateName(ChannelState state)
{
    switch (state) {
    case ChannelState::Stopped:
        return "stopped";
    case ChannelState::Loaded:
        return "loaded";
    case ChannelState::Running:
        return "running";
    }
    return "";
}

// Compares with ChannelStateName, so reading and writing share one spelling. The match is exact:
// "Running" is refused.
ChannelState ChannelStateNamed(std::string_view name)
{
    for (const ChannelState state : kStates)
        if (name == ChannelStateName(state))
            return state;
    throw SetupError("\"" + Printable(name) + "\" is none of stopped, loaded, running");
}

// Searches from the front and does not depend on the order. The pointer leads into `channels`, so
// a later Put that inserts can leave it dangling.
const ChannelSetup *Setup::Find(std::uint16_t channel) const
{
    const auto found = std::find_if(channels.begin(), channels.end(),
                                    [&](const ChannelSetup &c) { return c.channel == channel; });
    return found == channels.end() ? nullptr : &*found;
}

void Setup::Put(const ChannelSetup &channel)
{
    // Finds the first channel not below the new one, which needs `channels` sorted. With 0 and 2
    // present, putting 2 replaces it, putting 1 inserts before 2, and putting 5 reaches the end
    // and appends. The number's range is not checked here; CheckSetup does that.
    const auto at = std::find_if(channels.begin(), channels.end(), [&](const ChannelSetup &c) {
        return c.channel >= channel.channel;
    });
    if (at != channels.end() && at->channel == channel.channel)
        *at = channel;
    else
        channels.insert(at, channel);
}

void CheckSetup(Setup &setup)
{
    try {
        // Values are wrapped in Json so that the checks used for files can take them.
        if (setup.tickHz)
            TickRate(Json(*setup.tickHz), "tick_hz");
        std::vector<std::string> given(c6::kChannelCount);
        for (std::size_t i = 0; i < setup.channels.size(); ++i) {
            const std::string place = json::At("channels", i);
            ChannelNumber(Json(setup.channels[i].channel), json::Join(place, "channel"));
            Once(given, setup.channels[i].channel, place);
        }
    } catch (const json::Fault &fault) {
        // No file is named, as the setup came from code.
        throw SetupError(fault.what());
    }
    // Reached only when all checks have passed, so a refused setup keeps the order it had.
    InChannelOrder(setup.channels);
}

Setup ParseSetup(std::string_view text, std::string_view where)
{
    try {
        return SetupOf(json::Parse(text));
    } catch (const json::Fault &fault) {
        throw SetupError(Printable(where) + ": " + fault.what());
    }
}

Setup ReadSetupFile(const std::string &path)
{
    const platform::TextFile file = platform::ReadTextFile(path, kMaxSetupFile);
    // openError travels along as the system error; faults in the text come from ParseSetup and
    // carry 0.
    if (!file.Ok())
        throw SetupError(Printable(path) + ": " + file.error, file.openError);
    return ParseSetup(file.text, path);
}

std::string SetupJson(const Setup &setup)
{
    Json file = {{"format", kSetupFormat}, {"version", kSetupVersion}};
    // An unset tick leaves its key out, which reads back as unset. "channels" and "note" are
    // written even when empty.
    if (setup.tickHz)
        file["tick_hz"] = *setup.tickHz;
    Json channels = Json::array();
    for (const ChannelSetup &c : setup.channels) {
        Json ramp = Json::object();
        for (const RampKey &k : kRampKeys)
            ramp[k.key] = FieldOf(c.ramp, k.field);
        channels.push_back({{"channel", c.channel},
                            {"ramp", std::move(ramp)},
                            {"state", ChannelStateName(c.state)}});
    }
    file["channels"] = std::move(channels);
    file["note"] = setup.note;
    // A note that is not UTF-8 (it came from no file) keeps what it can.
    return file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void WriteSetupFile(const std::string &path, const Setup &setup)
{
    std::string why;
    // ReplaceFile returns 0 on success and otherwise the system's error code, with the reason in
    // `why`. The whole text is built before it is called.
    if (const int error = platform::ReplaceFile(path, SetupJson(setup), &why); error != 0)
        throw SetupError(Printable(path) + ": cannot write it: " + why, error);
}

std::string TickText(std::int32_t hz)
{
    const std::uint16_t divisor = CheckTickRate(hz);
    std::string text = std::to_string(hz) + " Hz, divisor " + std::to_string(divisor);
    // The rate is exact only if divisor times rate gives back the clock. 400 times 10000 is
    // 4000000, so nothing is added; 1333 times 3000 is 3999000, so the text goes on with the real
    // rate, 3000.75 Hz. Integers of 64 bits keep the comparison free of rounding and overflow.
    if (static_cast<std::uint64_t>(divisor) * static_cast<std::uint64_t>(hz) != c6::kTickClockHz)
        text += ": the board gives " + TickRateText(divisor) + " Hz";
    return text;
}

} // namespace dacbench::frontend
