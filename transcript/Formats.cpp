#include "Formats.h"

#include "BoardStatus.h"
#include "LittleEndian.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <cerrno>

namespace transcript {
namespace {

// ---- pcap ---------------------------------------------------------------------
//
// A classic pcap file, little-endian, of link type 220: each packet is the
// 64-byte header the Linux kernel's usbmon gives through its memory-mapped
// interface, then the data it captured. A control transfer is two packets
// with the same URB id: 'S' when it is submitted (the setup packet, and the
// data of an out transfer) and 'C' when it completes (its status, and the
// data of an in transfer).

constexpr std::uint32_t kPcapMagic = 0xA1B2C3D4; // microsecond timestamps
constexpr std::uint16_t kPcapMajor = 2, kPcapMinor = 4;
constexpr std::uint32_t kSnapLength = 0x40000; // any one transfer whole, with its header
constexpr std::uint32_t kLinkTypeUsbLinuxMmapped = 220;

constexpr std::size_t kFileHeaderSize = 24;
constexpr std::size_t kPacketHeaderSize = 16;
constexpr std::size_t kUsbmonHeaderSize = 64;

constexpr std::uint8_t kTransferControl = 2;
constexpr std::uint8_t kEndpointIn = 0x80; // endpoint 0, in; 0x00 is endpoint 0, out
constexpr std::uint8_t kSetupPresent = 0;  // flag_setup: the setup packet follows
constexpr std::uint8_t kSetupAbsent = '-';
constexpr std::uint8_t kDataPresent = 0;         // flag_data: the data captured follows
constexpr std::uint8_t kDataInPending = '<';     // an in transfer's data, not there yet
constexpr std::uint8_t kDataOutDone = '>';       // an out transfer's data, given at 'S'
constexpr std::uint32_t kUrbDirectionIn = 0x200; // URB_DIR_IN among the transfer flags
constexpr std::int32_t kInProgress = -EINPROGRESS;

struct Packet {
    char type;           // 'S' or 'C'
    std::int64_t timeUs; // when it happened
    std::int32_t status;
    std::uint32_t length; // the transfer's length in this event
    std::span<const std::uint8_t> captured;
    bool setup;
    std::uint8_t dataFlag;
};

void AppendPacket(std::string &out, const Record &r, std::uint64_t urbId, const Packet &p)
{
    std::uint8_t head[kPacketHeaderSize + kUsbmonHeaderSize] = {};
    const auto captured = static_cast<std::uint32_t>(kUsbmonHeaderSize + p.captured.size());
    const std::int64_t seconds = p.timeUs / 1'000'000;
    const auto micros = static_cast<std::int32_t>(p.timeUs % 1'000'000);
    // The pcap packet header.
    le::PutU32(head + 0, static_cast<std::uint32_t>(seconds));
    le::PutU32(head + 4, static_cast<std::uint32_t>(micros));
    le::PutU32(head + 8, captured);
    le::PutU32(head + 12, captured);
    // The usbmon header.
    std::uint8_t *u = head + kPacketHeaderSize;
    const bool in = r.direction == c6::Direction::In;
    le::PutU64(u + 0, urbId);
    u[8] = static_cast<std::uint8_t>(p.type);
    u[9] = kTransferControl;
    u[10] = in ? kEndpointIn : 0x00;
    u[11] = 0;             // device address: the library does not say which
    le::PutU16(u + 12, 0); // bus: nor on which bus
    u[14] = p.setup ? kSetupPresent : kSetupAbsent;
    u[15] = p.dataFlag;
    le::PutU64(u + 16, static_cast<std::uint64_t>(seconds));
    le::PutU32(u + 24, static_cast<std::uint32_t>(micros));
    le::PutU32(u + 28, static_cast<std::uint32_t>(p.status));
    le::PutU32(u + 32, p.length);
    le::PutU32(u + 36, static_cast<std::uint32_t>(p.captured.size())); // len_cap
    if (p.setup) {
        u[40] = r.requestType;
        u[41] = r.request;
        le::PutU16(u + 42, r.value);
        le::PutU16(u + 44, r.index);
        le::PutU16(u + 46, static_cast<std::uint16_t>(r.length));
    }
    // interval, start_frame: 0; then the transfer flags and no descriptors.
    le::PutU32(u + 56, in ? kUrbDirectionIn : 0);
    out.append(reinterpret_cast<const char *>(head), sizeof head);
    out.append(reinterpret_cast<const char *>(p.captured.data()), p.captured.size());
}

std::string PcapFileHeader()
{
    std::uint8_t head[kFileHeaderSize] = {};
    le::PutU32(head + 0, kPcapMagic);
    le::PutU16(head + 4, kPcapMajor);
    le::PutU16(head + 6, kPcapMinor);
    // thiszone and sigfigs: 0 (UTC, as every writer today)
    le::PutU32(head + 16, kSnapLength);
    le::PutU32(head + 20, kLinkTypeUsbLinuxMmapped);
    return {reinterpret_cast<const char *>(head), sizeof head};
}

std::string PcapRecord(const Record &r, std::uint64_t urbId)
{
    const bool in = r.direction == c6::Direction::In;
    const std::span<const std::uint8_t> none;
    // A transfer's data stage tops out below the snap length, so it is
    // always captured whole; the setup's wLength keeps its low 16 bits.
    const auto transferred = static_cast<std::uint32_t>(r.data.size());
    std::string out;
    out.reserve(2 * (kPacketHeaderSize + kUsbmonHeaderSize) + r.data.size());
    AppendPacket(out, r, urbId,
                 {.type = 'S',
                  .timeUs = r.timeUs,
                  .status = kInProgress,
                  .length = r.length,
                  .captured = in ? none : std::span<const std::uint8_t>(r.data),
                  .setup = true,
                  .dataFlag = in ? kDataInPending : kDataPresent});
    // The status as the kernel gives it: 0, or minus the errno (a stall is
    // -EPIPE). What completed: the bytes received, or those sent.
    AppendPacket(out, r, urbId,
                 {.type = 'C',
                  .timeUs = r.timeUs + r.durationNs / 1000,
                  .status = -static_cast<std::int32_t>(c6::status::LinuxErrno(r.status)),
                  .length = r.Failed() ? 0 : transferred,
                  .captured = in ? std::span<const std::uint8_t>(r.data) : none,
                  .setup = false,
                  .dataFlag = in ? kDataPresent : kDataOutDone});
    return out;
}

// ---- CSV ------------------------------------------------------------------------

constexpr const char *kCsvHeader = "time,duration_us,operation,direction,request_type,request,"
                                   "value,index,length,data,status,status_text\r\n";

// A field as RFC 4180 has it: quoted when it holds a comma, a quote or a line
// break, its quotes doubled.
std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

const char *DirectionName(c6::Direction direction)
{
    return direction == c6::Direction::In ? "in" : "out";
}

std::string CsvRow(const Record &r)
{
    const std::string fields[] = {
        UtcText(r.timeUs),          MicrosecondsText(r.durationNs), r.label,
        DirectionName(r.direction), std::to_string(r.requestType),  std::to_string(r.request),
        std::to_string(r.value),    std::to_string(r.index),        std::to_string(r.length),
        front::ByteLine(r.data),    std::to_string(r.status),       r.statusText,
    };
    std::string row;
    for (const std::string &field : fields) {
        if (!row.empty())
            row += ',';
        row += CsvField(field);
    }
    return row + "\r\n";
}

// ---- JSON Lines -------------------------------------------------------------------

// dacctl --json's keys, in its order, after the time, the duration and the
// label. A status text is the system's, in the user's language: its bytes may
// not be UTF-8, so they are replaced rather than refused.
std::string JsonLine(const Record &r)
{
    const bool in = r.direction == c6::Direction::In;
    const nlohmann::ordered_json line = {
        {"time", UtcText(r.timeUs)},
        {"duration_us", static_cast<double>(r.durationNs) / 1000.0},
        {"operation", r.label},
        {"command", CommandName(r.operation)},
        {"channel", r.channel ? nlohmann::ordered_json(*r.channel) : nullptr},
        {"direction", DirectionName(r.direction)},
        {"request_type", r.requestType},
        {"request", r.request},
        {"value", r.value},
        {"index", r.index},
        {"length", r.length},
        {"sent", in ? "" : front::ByteLine(r.data)},
        {"received", in ? front::ByteLine(r.data) : ""},
        {"status", r.status},
        {"status_text", r.statusText},
    };
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

} // namespace

std::string FileHeader(Format format)
{
    switch (format) {
    case Format::Pcap:
        return PcapFileHeader();
    case Format::Csv:
        return kCsvHeader;
    case Format::JsonLines:
        break;
    }
    return {};
}

std::string Encode(Format format, const Record &record, std::uint64_t urbId)
{
    switch (format) {
    case Format::Pcap:
        return PcapRecord(record, urbId);
    case Format::Csv:
        return CsvRow(record);
    case Format::JsonLines:
        return JsonLine(record);
    }
    return {};
}

} // namespace transcript
