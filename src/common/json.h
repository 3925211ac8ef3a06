#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace common::json {

// Compact JSON written by nlohmann, the one JSON writer of the project; it
// never throws: a byte that is not UTF-8 becomes U+FFFD.
template <class Json>
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A JSON string of text, made valid UTF-8 first (each invalid byte a U+FFFD).
std::string EncodeString(std::string_view text);

// The stored columns' arrays: compact JSON, texts made valid UTF-8 first.
std::string EncodeStringArray(const std::vector<std::string>& items);
std::string EncodeIntArray(const std::vector<std::int64_t>& items);

// Decoders for the stored columns. Empty input (a NULL column) is an error;
// a JSON null is an empty list. Never throw.
Result<std::vector<std::string>> DecodeStringArray(std::string_view text);
Result<std::vector<double>> DecodeNumberArray(std::string_view text);
// Whole numbers within 64 bits, also when written as 8.0 (a pupil's stored
// points): any other entry is an error.
Result<std::vector<std::int64_t>> DecodeIntArray(std::string_view text);

}  // namespace common::json
