// One client's conversation with the instrument: its lines run in order, its
// queries answered, its errors kept in its own error queue and its own status
// registers, as an instrument keeps them for each interface. Every argument is
// read by the front-end core and every request made with c6::Send, so the
// server words refusals, labels and statuses exactly as dacctl and the window
// do. No sockets: the server feeds it whole lines.
#pragma once

#include "Parser.h"
#include "SetupStore.h"

#include "C6Requests.h"
#include "StatusLayout.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dacbench::scpi {

/// Who the instrument says it is: *IDN? answers
/// "dacbench,<board>,<serial or 0>,<version>".
struct Identity {
    std::string board = "simulated"; ///< "simulated" or "usb"
    /// The serial number of the board in use, asked at each *IDN?; empty (or
    /// no function) when it has none.
    std::function<std::string()> serial;
    std::string version;
};

/// Errors waiting to be read with SYSTem:ERRor?, oldest first. When it is
/// full the newest entry becomes "Queue overflow" and later errors are lost
/// until one is read.
class ErrorQueue {
public:
    static constexpr std::size_t kCapacity = 20;

    void Push(Error error);
    /// The oldest error, taken off the queue; 0,"No error" when there is none.
    Error Pop();
    std::size_t Count() const { return errors_.size(); }
    void Clear() { errors_.clear(); }

private:
    std::deque<Error> errors_;
};

/// An error as SYSTem:ERRor? answers it: -113,"Undefined header;FOO". The
/// description is shown safe (frontend::Printable), cut to the 255 characters
/// SCPI allows, and its quotes doubled.
std::string FormatError(const Error &error);

/// The bits of the Standard Event Status Register (*ESR?).
namespace event {
inline constexpr std::uint8_t kOperationComplete = 0x01; ///< *OPC: every earlier command is done
inline constexpr std::uint8_t kQueryError = 0x04;        ///< an error -400 to -499
/// An error -300 to -399, or a request the board did not carry out (its status).
inline constexpr std::uint8_t kDeviceError = 0x08;
inline constexpr std::uint8_t kExecutionError = 0x10; ///< an error -200 to -299
inline constexpr std::uint8_t kCommandError = 0x20;   ///< an error -100 to -199
inline constexpr std::uint8_t kPowerOn = 0x80;        ///< set when the session begins
} // namespace event

/// The bits of the Status Byte (*STB?).
namespace stb {
inline constexpr std::uint8_t kErrorQueue = 0x04;   ///< the error queue is not empty
inline constexpr std::uint8_t kQuestionable = 0x08; ///< STATus:QUEStionable's summary
/// An answer waits: an earlier query of the same line answered.
inline constexpr std::uint8_t kMessageAvailable = 0x10;
inline constexpr std::uint8_t kEventSummary = 0x20;   ///< *ESR? & *ESE? is not 0
inline constexpr std::uint8_t kServiceRequest = 0x40; ///< the other bits & *SRE? is not 0
inline constexpr std::uint8_t kOperation = 0x80;      ///< STATus:OPERation's summary
} // namespace stb

/// STATus:OPERation's condition: bit n while channel n runs (n 0 to 2).
inline constexpr std::uint16_t kOperationRunning = 0x0001;
/// STATus:QUEStionable's condition: bit n when the last request on channel
/// n (0 to 2) was refused by the board (it stalled), bit 3 when the board's
/// last answer was none (no board, a time-out, any failure but a refusal).
inline constexpr std::uint16_t kQuestionableRefused = 0x0001;
inline constexpr std::uint16_t kQuestionableNoAnswer = 0x0008;

/// The Standard Event Status Register bit an error sets: -1xx a command
/// error, -2xx an execution error, -3xx and the board's statuses a device
/// error, -4xx a query error.
std::uint8_t EventBit(std::int64_t code);

/// A status register group of SCPI: its condition (what is so now), its
/// event register (each condition bit that went from 0 to 1 since the event
/// register was last read) and its enable mask (which events the summary
/// bit in the Status Byte reports). Bit 15 is never used.
class RegisterGroup {
public:
    static constexpr std::uint16_t kBits = 0x7FFF;

    std::uint16_t Condition() const { return condition_; }
    void SetCondition(std::uint16_t condition);
    void SetConditionBits(std::uint16_t bits, bool on);
    /// The event register, cleared by reading it.
    std::uint16_t TakeEvent();
    void ClearEvent() { event_ = 0; }
    std::uint16_t Enable() const { return enable_; }
    void SetEnable(std::uint16_t enable) { enable_ = enable & kBits; }
    bool Summary() const { return (event_ & enable_) != 0; }

private:
    std::uint16_t condition_ = 0;
    std::uint16_t event_ = 0;
    std::uint16_t enable_ = 0;
};

/// Reports what each command came to: the command as written, and its answer,
/// "" for a command without one, or its error as FormatError writes it.
using CommandLog = std::function<void(std::string_view command, std::string_view result)>;

class Session {
public:
    /// A session whose read-back queries (TICK?, DAC<n>:RAMP?, ...),
    /// STATus:OPERation and *SAV decode each channel's status block in
    /// `layout`, which must outlive it, and whose kept setups (*SAV, *RCL,
    /// MMEMory) are in `setupFolder` (empty: SetupStore's own).
    explicit Session(const Identity &identity,
                     const frontend::StatusLayout &layout = frontend::StatusLayout::BuiltIn(),
                     std::string setupFolder = {})
        : identity_(identity), layout_(layout), store_(std::move(setupFolder))
    {
    }

    /// Run the commands of one line (without its line break) in order. The
    /// first that fails puts its error in the queue and ends the line: the
    /// commands after it are not run. Returns the answers of the line's
    /// queries joined by ';' and ended by a line break, or "" when no query
    /// answered.
    std::string Execute(std::string_view line, const CommandLog &log = {});

    /// A line of `bytes` bytes that was dropped unread for being too long.
    void Dropped(std::size_t bytes);

    const ErrorQueue &Errors() const { return errors_; }

    /// An error no command of this session caused (the server's transcript
    /// stopped being written): queued, its event bit set, as a command's.
    void Report(Error error) { Push(std::move(error)); }

private:
    // Runs one command: its answer if it is a query. Throws its error when it
    // fails.
    std::optional<std::string> Run(const Command &command);
    // Queues an error and sets its event bit.
    void Push(Error error);
    // Makes the request; a status other than 0 fails the command with the
    // status as its number. Each outcome is kept in STATus:QUEStionable.
    void Make(const c6::Request &request, std::vector<std::uint8_t> *received = nullptr);
    std::uint32_t Send(const c6::Request &request, std::vector<std::uint8_t> *received);
    // Reads each channel's status for STATus:OPERation's condition; a channel
    // that does not answer keeps its last bit, and its failure is queued.
    void SampleOperation();
    // The read-back queries: the value of that name in the channel's status
    // block, decoded in the layout. Fails with -230 when the layout has no
    // such value (before anything is sent) or the block does not fit it.
    std::optional<std::string> ReadBack(CommandId id, std::uint16_t channel);
    std::size_t NeedValue(std::string_view name) const;
    frontend::DecodedStatus ReadBlock(std::uint16_t channel);
    std::uint8_t StatusByte();
    std::string SelfTest();
    // *SAV and MMEMory:STORe:STATe: the board's setup, as each channel's
    // block gives it, kept as `name`; what the blocks do not give is left
    // out of it and queued, a -230 a part.
    void KeepSetup(const std::string &name);
    // *RCL and MMEMory:LOAD:STATe: the setup kept as `name`, read whole
    // before anything is sent, then its steps in order.
    void RecallSetup(const std::string &name);

    const Identity &identity_;
    const frontend::StatusLayout &layout_;
    SetupStore store_;
    ErrorQueue errors_;
    std::uint8_t eventStatus_ = event::kPowerOn;
    std::uint8_t eventEnable_ = 0;
    std::uint8_t serviceEnable_ = 0;
    RegisterGroup operation_;
    RegisterGroup questionable_;
    bool answered_ = false; // a query of the line being run has answered
};

} // namespace dacbench::scpi
