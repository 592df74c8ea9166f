// The bytes of each transcript format: what a file starts with, and what each
// record adds. No files here (File.cpp writes them).
#pragma once

#include "Record.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace transcript {

/// The kinds of transcript file, named by the file's extension.
enum class Format : std::uint8_t {
    Pcap,      ///< .pcap: a capture Wireshark opens, as usbmon records control transfers
    Csv,       ///< .csv: one row a request (RFC 4180)
    JsonLines, ///< .jsonl: one JSON object a request, dacctl --json's keys and more
};

/// What a file of this format starts with (none for JSON Lines).
std::string FileHeader(Format format);

/// What one record adds. A pcap record is two packets, the submission and the
/// completion, tagged with `urbId`: give each request its own.
std::string Encode(Format format, const Record &record, std::uint64_t urbId);

} // namespace transcript
