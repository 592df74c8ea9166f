/*
 * Works in two directions between a Setup and the board. Going out, a setup becomes an ordered
 * list of requests with their descriptions, which are then sent one by one until one fails. Coming
 * back, one status block per channel is read and decoded, and the values found are gathered into a
 * Setup, with a line of text for each part that could not be read. The comparison works on such a
 * capture, not on the board itself. The ramp table and RampField share one index order, which the
 * capture, the comparison and the step texts all depend on.
 */
#include "SetupBoard.h"

#include "BoardSelector.h"

#include "Input.h"
#include "Operations.h"
#include "Text.h"

#include <array>

namespace dacbench::frontend {
namespace {

// The words "a, b and c" (or with `last` another word).
std::string Listed(const std::vector<std::string> &words, const char *last = " and ")
{
    std::string text;
    // The first word is tested before the last, so a single word gets no separator. With three
    // words the pieces are "a", ", b" and " and c".
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
    return text;
}

std::string Quoted(std::string_view text) { return "\"" + Printable(text) + "\""; }

// What a decoded block lacks: the values its layout does not name, and
// those outside what they stand for.
struct Lacks {
    std::vector<std::string> unnamed;
    std::vector<std::string> outside;

    // Whether the block gives `name` as a number from 0 to `largest`; notes
    // why not when it does not.
    bool Gives(const DecodedStatus &block, const char *name, std::int64_t largest)
    {
        // Number gives nothing both for an unknown name and for a block that does not fit.
        // CaptureOf tests block.Ok() first, so here a missing number means that the layout lacks
        // the name.
        const std::optional<std::int64_t> number = block.Number(name);
        if (!number)
            unnamed.emplace_back(name);
        else if (*number < 0 || *number > largest)
            outside.push_back(std::string(name) + " is " + std::to_string(*number) + ", not 0 to " +
                              std::to_string(largest));
        return number && *number >= 0 && *number <= largest;
    }

    std::string Why(const DecodedStatus &block) const
    {
        // Puts the unnamed values into one reason and adds each out-of-range value as its own. It
        // is meant to be called after Gives has returned false; with nothing noted the text is
        // empty.
        std::vector<std::string> reasons;
        if (!unnamed.empty())
            reasons.push_back("the layout " + Quoted(block.layout().name()) + " names no " +
                              Listed(unnamed, " or "));
        reasons.insert(reasons.end(), outside.begin(), outside.end());
        return Listed(reasons, " and ");
    }
};

// Looked up by name, so a layout gives the run state with any value called this that reads 0 or 1,
// be it a bit or a whole field.
constexpr const char *kRunning = "running";

// The ramp's keys in a setup file, beside the layout's values that hold them.
struct RampValue {
    const char *key;
    const char *value;
    std::int64_t largest;
};
// Entry i must describe the same field as RampField(r, i); a changed order here would compare or
// print one field under another's key. "down" stops at 0xFF because the ramp record keeps it in
// one byte.
constexpr std::array<RampValue, 5> kRampValues = {{
    {"bias", kRampValueNames[0], 0xFFFF},
    {"amplitude", kRampValueNames[1], 0xFFFF},
    {"up", kRampValueNames[2], 0xFFFF},
    {"hold", kRampValueNames[3], 0xFFFF},
    {"down", kRampValueNames[4], 0xFF},
}};

// Index i follows kRampValues and is not checked, so it must be below 5.
std::int64_t RampField(const c6::RampRecord &r, std::size_t i)
{
    const std::int64_t fields[] = {r.Bias, r.Amplitude, r.RampDuration, r.HoldDuration,
                                   r.OuttroDuration};
    return fields[i];
}

std::string TickShown(std::int32_t hz)
{
    // The text is built from the divisor, so it shows the rate the divisor really gives: a
    // requested 3000 Hz has divisor 1333 and reads as 3000.75 Hz.
    const std::uint16_t divisor = CheckTickRate(hz);
    return TickRateText(divisor) + " Hz (divisor " + std::to_string(divisor) + ")";
}

} // namespace

std::optional<std::int32_t> RateOfDivisor(std::uint16_t divisor)
{
    // Zero has to be turned away before the division below.
    if (divisor == 0)
        return std::nullopt;
    const auto rate = static_cast<std::int32_t>(c6::kTickClockHz / divisor);
    // The rounded-down rate is divided again to prove that it leads back to the same divisor: 400
    // gives 10000 Hz, which gives 400. A rate out of range or one that lands on another divisor
    // yields nothing.
    const c6::TickDivision tick = c6::DivideTick(rate);
    if (tick.fault != c6::TickFault::None || tick.divisor != divisor)
        return std::nullopt;
    return rate;
}

// Each block is handled on its own, so one that does not fit costs its channel but not the others.
// The tick comes from the first block that yields a usable rate; later divisors are not looked at.
Captured CaptureOf(std::span<const DecodedStatus> blocks)
{
    Captured captured;
    // Holds a reason until a tick is found. This first text survives when there are no blocks or
    // none fits; otherwise each failing block replaces it, so the last reason is the one reported.
    std::optional<std::string> tickUnread = "no channel's block was read";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const DecodedStatus &block = blocks[i];
        const std::string channel = "channel " + std::to_string(i);
        if (!block.Ok()) {
            captured.unread.push_back({.channel = static_cast<std::uint16_t>(i),
                                       .text = channel + ": ramp and state not read: its block " +
                                               NotDecodedText(block)});
            continue;
        }
        if (tickUnread && !captured.setup.tickHz) {
            // Kept apart from the channel's own Lacks below, so a missing divisor is reported once
            // for the tick and not among the ramp's reasons.
            Lacks lacks;
            if (!lacks.Gives(block, kDivisorValueName, 0xFFFF)) {
                tickUnread = lacks.Why(block);
            } else if (const auto rate = RateOfDivisor(*block.Divisor())) {
                // Gives has accepted the same name and range that Divisor() tests, which is why
                // Divisor() can be dereferenced. A divisor of 0 passes that test too, and is
                // refused by RateOfDivisor.
                captured.setup.tickHz = *rate;
                tickUnread.reset();
            } else {
                tickUnread = "the board's divisor " + std::to_string(*block.Divisor()) +
                             " is given by no whole rate from " +
                             std::to_string(c6::kMinTickRateHz) + " to " +
                             std::to_string(c6::kMaxTickRateHz) + " Hz";
            }
        }
        Lacks lacks;
        std::vector<std::string> notRead;
        for (const RampValue &v : kRampValues)
            if (!lacks.Gives(block, v.value, v.largest))
                notRead.push_back(std::string("ramp.") + v.key);
        // True when the run state could be read, not when the channel is running.
        const bool runs = lacks.Gives(block, kRunning, 1);
        if (!runs)
            notRead.emplace_back("state");
        if (!notRead.empty())
            captured.unread.push_back(
                {.channel = static_cast<std::uint16_t>(i),
                 .text = channel + ": " + Listed(notRead) + " not read: " + lacks.Why(block)});
        // Ramp() needs all five values, so one bad value leaves the channel out of the setup even
        // if its state was readable. A readable ramp without a state is still kept, as Loaded.
        if (const std::optional<c6::RampRecord> ramp = block.Ramp())
            captured.setup.Put({.channel = static_cast<std::uint16_t>(i),
                                .ramp = *ramp,
                                .state = !runs                          ? ChannelState::Loaded
                                         : *block.Number(kRunning) != 0 ? ChannelState::Running
                                                                        : ChannelState::Stopped});
    }
    // Waits until after the loop because a later block may still give the tick. The line goes
    // first and has no channel, which is how UnreadOf recognises it.
    if (tickUnread)
        captured.unread.insert(captured.unread.begin(),
                               {.text = "tick_hz not read: " + *tickUnread});
    return captured;
}

std::vector<std::string> Captured::UnreadOf(const Setup *setup) const
{
    std::vector<std::string> lines;
    for (const Unread &part : unread)
        if (setup == nullptr ||
            (part.channel ? setup->Find(*part.channel) != nullptr : setup->tickHz.has_value()))
            lines.push_back(part.text);
    return lines;
}

Capture CaptureSetup(const StatusLayout &layout, std::uint32_t selector)
{
    Capture capture;
    std::vector<DecodedStatus> blocks;
    for (std::uint16_t channel = 0; channel < c6::kChannelCount; ++channel) {
        StatusReading reading = ReadStatus(layout, channel, selector);
        // A failed read drops the blocks gathered so far and leaves `captured` empty. The request
        // is built again so that the caller can name what failed.
        if (reading.status != 0) {
            capture.status = reading.status;
            capture.request = StatusRequest(layout, channel);
            return capture;
        }
        // Channels are read from 0 upwards without gaps, so a block's index is its channel number,
        // as CaptureOf expects.
        blocks.push_back(std::move(*reading.block));
    }
    capture.captured = CaptureOf(blocks);
    return capture;
}

std::string SetupDifference::Text() const
{
    return (channel ? "channel " + std::to_string(*channel) + " " : std::string()) + key +
           ": board " + board + ", file " + file;
}

std::vector<SetupDifference> DiffSetup(const Setup &setup, const Captured &board)
{
    std::vector<SetupDifference> differences;
    // Divisors are compared, not hertz: the captured rate is worked back from a divisor and need
    // not be the number written in the file.
    if (setup.tickHz && board.setup.tickHz &&
        CheckTickRate(*setup.tickHz) != CheckTickRate(*board.setup.tickHz))
        differences.push_back({.key = "tick_hz",
                               .board = TickShown(*board.setup.tickHz),
                               .file = TickShown(*setup.tickHz)});
    for (const ChannelSetup &wanted : setup.channels) {
        const ChannelSetup *there = board.setup.Find(wanted.channel);
        if (there == nullptr)
            continue; // not read: said in board.unread
        for (std::size_t i = 0; i < kRampValues.size(); ++i)
            if (RampField(there->ramp, i) != RampField(wanted.ramp, i))
                differences.push_back({.channel = wanted.channel,
                                       .key = kRampValues[i].key,
                                       .board = std::to_string(RampField(there->ramp, i)),
                                       .file = std::to_string(RampField(wanted.ramp, i))});
        // Loaded means "leave the state alone" in the file and "state not read" on the board, so
        // on either side there is nothing to compare.
        if (wanted.state != ChannelState::Loaded && there->state != ChannelState::Loaded &&
            wanted.state != there->state)
            differences.push_back({.channel = wanted.channel,
                                   .key = "state",
                                   .board = ChannelStateName(there->state),
                                   .file = ChannelStateName(wanted.state)});
    }
    return differences;
}

std::vector<SetupStep> SetupSteps(const Setup &setup)
{
    std::vector<SetupStep> steps;
    const auto add = [&](c6::Request request, std::string detail) {
        // The label must be taken before the request is moved into the step.
        std::string text = Label(request);
        if (!detail.empty())
            text += ": " + detail;
        steps.push_back({.request = std::move(request), .text = std::move(text)});
    };
    if (setup.tickHz)
        add(c6::Request::SetGlobalTick(CheckTickRate(*setup.tickHz)), TickText(*setup.tickHz));
    for (const ChannelSetup &c : setup.channels) {
        const auto bytes = c.ramp.Encode();
        std::string fields;
        for (std::size_t i = 0; i < kRampValues.size(); ++i)
            fields += (fields.empty() ? "" : ", ") + std::string(kRampValues[i].key) + " " +
                      std::to_string(RampField(c.ramp, i));
        add(c6::Request::Ramp(c6::RampAction::Load, c.channel, bytes),
            "load " + ByteLine(bytes) + " (" + fields + ")");
    }
    // A second loop, so that all ramps are loaded before any channel starts. Two running channels
    // 0 and 1 give load 0, load 1, start 0, start 1. A Loaded channel adds nothing here.
    for (const ChannelSetup &c : setup.channels) {
        if (c.state == ChannelState::Running)
            add(c6::Request::StartDac(c.channel), {});
        else if (c.state == ChannelState::Stopped)
            add(c6::Request::StopDac(c.channel), {});
    }
    return steps;
}

Applied ApplySteps(const std::vector<SetupStep> &steps, std::uint32_t selector)
{
    Applied applied;
    for (const SetupStep &step : steps) {
        // The count grows only after a success, so on failure `sent` is the index of the failed
        // step. An empty list ends with status 0 and nothing sent.
        applied.status = c6::SendTo(selector, step.request);
        if (applied.status != 0)
            break;
        ++applied.sent;
    }
    return applied;
}

std::string ApplyStoppedAt(const std::vector<SetupStep> &steps, const Applied &applied)
{
    // With two steps sent out of five this reads "step 3 of 5". After a complete apply `sent`
    // equals the number of steps and at() throws std::out_of_range.
    std::string text = "step " + std::to_string(applied.sent + 1) + " of " +
                       std::to_string(steps.size()) + ", " + Label(steps.at(applied.sent).request);
    if (applied.sent == 0)
        return text + " (nothing was sent before it)";
    text += " (sent before it: ";
    for (std::size_t i = 0; i < applied.sent; ++i)
        text += (i == 0 ? "" : ", ") + Label(steps[i].request);
    return text + ")";
}

std::string ApplyFailureText(const std::vector<SetupStep> &steps, const Applied &applied)
{
    return ApplyStoppedAt(steps, applied) + ": " + StatusLine(applied.status);
}

} // namespace dacbench::frontend
