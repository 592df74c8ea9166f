#include "Formats.h"

#include "BoardStatus.h"
#include "LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace dacbench::transcript {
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

void AppendPcapRecord(std::string &out, const Record &r, std::uint64_t urbId)
{
    const bool in = r.direction == c6::Direction::In;
    const std::span<const std::uint8_t> none;
    // A transfer's data stage tops out below the snap length, so it is
    // always captured whole; the setup's wLength keeps its low 16 bits.
    const auto transferred = static_cast<std::uint32_t>(r.data.size());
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
}

// ---- text into the record's buffer -----------------------------------------------

constexpr char kHexDigits[] = "0123456789ABCDEF";

template <typename Integer> void AppendInteger(std::string &out, Integer value)
{
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// Bytes as a line of byte text, "01 AB" (frontend::ByteLine's), written in place.
void AppendByteLine(std::string &out, std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    std::size_t at = out.size();
    out.resize(at + 3 * bytes.size() - 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out[at++] = ' ';
        out[at++] = kHexDigits[bytes[i] >> 4];
        out[at++] = kHexDigits[bytes[i] & 0x0F];
    }
}

const char *DirectionName(c6::Direction direction)
{
    return direction == c6::Direction::In ? "in" : "out";
}

// ---- CSV ------------------------------------------------------------------------

constexpr const char *kCsvHeader = "time,duration_us,operation,direction,request_type,request,"
                                   "value,index,length,data,status,status_text\r\n";

} // namespace

void AppendCsvField(std::string &out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

namespace {

void AppendCsvRow(std::string &out, const Record &r)
{
    AppendUtcText(out, r.timeUs);
    out += ',';
    AppendMicroseconds(out, r.durationNs);
    out += ',';
    AppendCsvField(out, r.label);
    out += ',';
    out += DirectionName(r.direction);
    for (const unsigned number :
         {unsigned{r.requestType}, unsigned{r.request}, unsigned{r.value}, unsigned{r.index}}) {
        out += ',';
        AppendInteger(out, number);
    }
    out += ',';
    AppendInteger(out, r.length);
    out += ',';
    AppendByteLine(out, r.data); // byte text holds no comma, quote or line break
    out += ',';
    AppendInteger(out, r.status);
    out += ',';
    AppendCsvField(out, r.statusText);
    out += "\r\n";
}

// ---- JSON -------------------------------------------------------------------------

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when its first byte begins none.
std::size_t Utf8Length(std::string_view text)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0; // overlong, a surrogate, or beyond U+10FFFF
    return length;
}

// A JSON string: quotes, backslashes and control characters escaped, and
// U+FFFD for each byte that is not UTF-8.
void AppendJsonString(std::string &out, std::string_view text)
{
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            const char escape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0x0F]};
            out.append(escape, sizeof escape);
            ++i;
        } else if (const std::size_t length = Utf8Length(text.substr(i)); length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD"; // U+FFFD REPLACEMENT CHARACTER
            ++i;
        }
    }
    out += '"';
}

// A JSON number that reads back as the same double, always with a decimal
// point or an exponent; null where JSON has no number.
void AppendJsonDouble(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end)
        out += ".0";
}

void AppendJsonKey(std::string &out, const char *key)
{
    out += out.back() == '{' ? "\"" : ",\"";
    out += key;
    out += "\":";
}

} // namespace

void AppendJsonLine(std::string &out, const Record &r, Timing timing, std::span<const JsonKey> more)
{
    const bool in = r.direction == c6::Direction::In;
    out += '{';
    if (timing == Timing::Kept) {
        AppendJsonKey(out, "time");
        out += '"';
        AppendUtcText(out, r.timeUs);
        out += '"';
        AppendJsonKey(out, "duration_us");
        AppendJsonDouble(out, static_cast<double>(r.durationNs) / 1000.0);
        AppendJsonKey(out, "operation");
        AppendJsonString(out, r.label);
    }
    AppendJsonKey(out, "command");
    AppendJsonString(out, CommandName(r.operation));
    AppendJsonKey(out, "channel");
    if (r.channel)
        AppendInteger(out, *r.channel);
    else
        out += "null";
    AppendJsonKey(out, "direction");
    AppendJsonString(out, DirectionName(r.direction));
    const std::pair<const char *, std::uint32_t> numbers[] = {
        {"request_type", r.requestType},
        {"request", r.request},
        {"value", r.value},
        {"index", r.index},
        {"length", r.length},
    };
    for (const auto &[key, number] : numbers) {
        AppendJsonKey(out, key);
        AppendInteger(out, number);
    }
    // Byte text needs no escaping.
    AppendJsonKey(out, "sent");
    out += '"';
    if (!in)
        AppendByteLine(out, r.data);
    out += '"';
    AppendJsonKey(out, "received");
    out += '"';
    if (in)
        AppendByteLine(out, r.data);
    out += '"';
    AppendJsonKey(out, "status");
    AppendInteger(out, r.status);
    AppendJsonKey(out, "status_text");
    AppendJsonString(out, r.statusText);
    for (const JsonKey &key : more) {
        AppendJsonKey(out, key.key);
        std::visit(
            [&out](auto value) {
                if constexpr (std::is_same_v<decltype(value), double>)
                    AppendJsonDouble(out, value);
                else
                    AppendInteger(out, value);
            },
            key.value);
    }
    out += "}\n";
}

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

void Encode(std::string &out, Format format, const Record &record, std::uint64_t urbId)
{
    switch (format) {
    case Format::Pcap:
        AppendPcapRecord(out, record, urbId);
        return;
    case Format::Csv:
        AppendCsvRow(out, record);
        return;
    case Format::JsonLines:
        AppendJsonLine(out, record, Timing::Kept);
        return;
    }
}

} // namespace dacbench::transcript
