// A decoded status block in dacctl's JSON: the "fields" of a status record
// and of watch's lines. Private to the command line (nlohmann-json is none
// of its public headers' business).
#pragma once

#include "StatusLayout.h"

#include <nlohmann/json.hpp>

#include <string>

namespace dacbench::cli {

/// The block's values by name, in the layout's order: {"channel": 1,
/// "running": true, "phase": "up", "output": 1234, ...}. For a block that is Ok().
nlohmann::ordered_json FieldsJson(const frontend::DecodedStatus &block);

/// Adds to a record "fields": the block's values, or null when there is no
/// block (the read failed) or it does not fit the layout; and for a block
/// that does not fit, "decode_error": why.
void AddFields(nlohmann::ordered_json &record, const frontend::DecodedStatus *block);

/// The same keys added to a request's JSON line as transcript::AppendJsonLine
/// wrote it (an object and its line break), before its closing brace.
void AppendFields(std::string &line, const frontend::DecodedStatus *block);

} // namespace dacbench::cli
