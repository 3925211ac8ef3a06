#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// Compact JSON encoding with the escapes the stored columns and the
// spreadsheet request use: <, > and & as \u003c, \u003e and \u0026, so that
// the text is safe to embed anywhere, and invalid UTF-8 replaced by U+FFFD.
namespace common::json {

void AppendString(std::string& out, std::string_view text);

// Compact JSON written by nlohmann, for everything that needs no escapes of
// its own; it never throws: a byte that is not UTF-8 becomes U+FFFD.
template <class Json>
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Whole values print without a decimal point; others in the shortest form
// that reads back to the same double; exponent form from 1e21 (and below
// 1e-6) in magnitude. NaN and infinities have no JSON form and print as null.
void AppendNumber(std::string& out, double value);

std::string EncodeStringArray(const std::vector<std::string>& items);
std::string EncodeIntArray(const std::vector<std::int64_t>& items);

// Decoders for the stored columns. Empty input (a NULL column) is an error;
// a JSON null is an empty list. Never throw.
Result<std::vector<std::string>> DecodeStringArray(std::string_view text);
Result<std::vector<double>> DecodeNumberArray(std::string_view text);

}  // namespace common::json
