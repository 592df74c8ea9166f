// The bytes of each transcript format: what a file starts with, and what each
// record adds; and a request's JSON object, which dacctl --json writes too.
// Each record is formatted into one buffer the caller keeps, with no
// allocation of its own per field. No files here (Transcript.cpp writes
// them).
#pragma once

#include "Record.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace dacbench::transcript {

/// The kinds of transcript file, named by the file's extension.
enum class Format : std::uint8_t {
    Pcap,      ///< .pcap: a capture Wireshark opens, as usbmon records control transfers
    Csv,       ///< .csv: one row a request (RFC 4180)
    JsonLines, ///< .jsonl: one JSON object a request, dacctl --json's keys and more
};

/// What a file of this format starts with (none for JSON Lines).
std::string FileHeader(Format format);

/// Appends what one record adds to `out`. A pcap record is two packets, the
/// submission and the completion, tagged with `urbId`: give each request its
/// own.
void Encode(std::string &out, Format format, const Record &record, std::uint64_t urbId);

/// A key of a front end's own after a request's keys, and its number
/// ("divisor": 1333).
struct JsonKey {
    const char *key;
    std::variant<std::int64_t, double> value;
};

/// Whether a request's JSON object begins with when it went out.
enum class Timing : bool {
    Left, ///< dacctl --json's object
    Kept, ///< a transcript's: "time", "duration_us" and "operation" first
};

/// Appends the request's JSON object and its line break to `out`: with
/// Timing::Kept, first its "time", "duration_us" and "operation"; then the
/// keys dacctl --json documents, in its order ("command", "channel",
/// "direction", "request_type", "request", "value", "index", "length",
/// "sent", "received", "status", "status_text"); then `more`. A key whose
/// number is a double (duration_us, rate_hz) always shows a decimal point or
/// an exponent, whole or not (1000.0, never 1000), and null when it is not
/// finite. Text that is not UTF-8 (a system's text in another encoding) has
/// U+FFFD for each byte that is not.
void AppendJsonLine(std::string &out, const Record &record, Timing timing,
                    std::span<const JsonKey> more = {});

/// Appends a field of a CSV row as RFC 4180 has it: quoted when it holds a
/// comma, a quote or a line break, its quotes doubled.
void AppendCsvField(std::string &out, std::string_view text);

} // namespace dacbench::transcript
