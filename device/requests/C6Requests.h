// The host's C6 request set: every vendor request the tools send, each made by
// name as a c6::Request value and sent by the one c6::Send over the device
// library's two calls. Front ends never spell a request code, value or
// selector themselves.
#pragma once

#include "C6Protocol.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace c6 {

/// What a ramp request does with its record: the request's value field.
enum class RampAction : std::uint16_t {
    Load = value::kLoadRamp,     ///< store the record for the channel
    Output = value::kOutputRamp, ///< store it and start the channel at once
};

/// Which way a request's data stage goes.
enum class Direction : std::uint8_t {
    Out, ///< host to board (GenericVendorWrite)
    In,  ///< board to host (GenericVendorRead)
};

/// What a request is for, as people name it: the front ends' labels and the
/// transcripts say "start on channel 2" or "raw in on index 9" from this and
/// the index (frontend/Operations.h).
enum class Operation : std::uint8_t {
    Status, ///< the status read of a channel
    Write,  ///< the low-level write: any bytes, value 0, to a channel
    Ramp,   ///< load or output a ramp on a channel
    Start,  ///< start a channel
    Stop,   ///< stop a channel
    Tick,   ///< set the global tick divisor
    RawIn,  ///< any vendor read
    RawOut, ///< any vendor write
};

/// Who wanted a request made: a request someone asked for, or one a watcher
/// of the board makes again and again on its own (the window's board
/// monitor). Both go to the board and are recorded alike; a view may keep the
/// polled ones out of the way.
enum class Origin : std::uint8_t {
    Asked,  ///< a click, a command, a call
    Polled, ///< a watcher's read, made on a timer
};

/// One request as a value, before it is sent: what it is for, its setup
/// packet's fields and its data stage. Made by the named makers below.
struct Request {
    Operation operation = Operation::RawOut;
    Direction direction = Direction::Out;
    std::uint8_t request = kRequestCode;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::vector<std::uint8_t> data; ///< out: the data stage
    std::uint16_t length = 0;       ///< in: how many bytes to ask for
    bool nullBuffer = false;        ///< out, no data: the library gets no buffer at all
    Origin origin = Origin::Asked;

    /// bmRequestType of its setup packet (kRequestTypeOut or kRequestTypeIn).
    std::uint8_t RequestType() const;
    /// wLength of its setup packet: the bytes sent or asked for.
    std::uint32_t Length() const;

    /// A channel's status block, or as many of its bytes as `length` asks.
    static Request StatusRead(std::uint16_t channel, std::uint16_t length = kStatusBlockSize);
    /// The low-level write: any bytes (possibly none) with value 0.
    static Request Write(std::uint16_t channel, std::span<const std::uint8_t> data);
    /// Load or output a ramp with whatever bytes are given (a ramp record is
    /// 9 bytes; the board decides what it takes).
    static Request Ramp(RampAction action, std::uint16_t channel,
                        std::span<const std::uint8_t> data);
    /// Start or stop a channel: no data stage, null buffer.
    static Request StartDac(std::uint16_t channel);
    static Request StopDac(std::uint16_t channel);
    /// Set the global tick divisor (TickDivisor): no data stage, null buffer.
    static Request SetGlobalTick(std::uint16_t divisor);
    /// Any vendor read or write.
    static Request VendorRead(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                              std::uint16_t length);
    static Request VendorWrite(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                               std::span<const std::uint8_t> data);

    friend bool operator==(const Request &, const Request &) = default;
};

/// Make one request: one call into the device library with the board
/// selector. An out request with data, or with none but no null buffer, hands
/// the library a valid pointer (to no bytes, when there are none); start, stop
/// and tick hand it null. For an in request, `received` (if given) is set to
/// the bytes that arrived, never more than were asked for whatever the library
/// reports, and none on failure. Returns the library's status: 0, or an
/// operating-system error code.
///
/// The library takes one call at a time, so the calls of every thread of the
/// process wait their turn here, first come, first served: a thread that polls
/// the board in a loop never keeps another's request waiting for more than
/// the call in flight.
std::uint32_t Send(const Request &request, std::vector<std::uint8_t> *received = nullptr);

/// One request as Send made it, for whoever listens.
struct Exchange {
    const Request &request;
    std::span<const std::uint8_t> received; ///< in: the bytes that arrived (none on failure)
    std::uint32_t status = 0;
    std::chrono::system_clock::time_point start; ///< when it went out, by the wall clock
    std::chrono::nanoseconds duration{};         ///< how long the library took, by a steady clock
};

/// Hears every request Send makes, on the thread that made it, after the
/// library has answered and before the next call begins, so that requests are
/// heard in the order the library took them. Heard must not throw, and must
/// not send.
class Listener {
public:
    virtual void Heard(const Exchange &exchange) noexcept = 0;

protected:
    ~Listener() = default;
};

/// Make `listener` hear every request from now on (null: nobody). One at a
/// time: the transcripts (transcript/) share it among all their sinks. With
/// nobody listening, Send reads one atomic pointer and times nothing. The
/// listener must outlive every Send that may have picked it up: install one
/// that lives as long as the process.
void Listen(Listener *listener);

} // namespace c6
