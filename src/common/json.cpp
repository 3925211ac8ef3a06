#include "common/json.h"

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/text.h"

namespace common::json {

std::string EncodeString(std::string_view text) { return Dump(nlohmann::json(ToValidUtf8(text))); }

std::string EncodeStringArray(const std::vector<std::string>& items) {
  auto array = nlohmann::json::array();
  for (const auto& item : items) array.push_back(ToValidUtf8(item));
  return Dump(array);
}

std::string EncodeIntArray(const std::vector<std::int64_t>& items) {
  return Dump(nlohmann::json(items));
}

namespace {

Result<nlohmann::json> ParseArray(std::string_view text) {
  if (text.empty()) return Fail(ErrorKind::kJson, "unexpected end of JSON input");
  auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded())
    return Fail(ErrorKind::kJson, "invalid JSON: " + ToValidUtf8(text.substr(0, 64)));
  if (!doc.is_array() && !doc.is_null()) {
    return Fail(ErrorKind::kJson,
                std::string("cannot decode JSON ") + doc.type_name() + " into a list");
  }
  return doc;
}

// An integer within the signed 64-bit range, also when written as 8.0.
std::optional<std::int64_t> WholeNumber(const nlohmann::json& item) {
  if (item.is_number_unsigned()) {
    auto value = item.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (item.is_number_integer()) return item.get<std::int64_t>();
  if (!item.is_number_float()) return std::nullopt;
  double value = item.get<double>();
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(value >= -kLimit && value < kLimit) || std::trunc(value) != value) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

Result<std::vector<std::string>> DecodeStringArray(std::string_view text) {
  auto doc = ParseArray(text);
  if (!doc) return Fail(doc.error());
  std::vector<std::string> items;
  if (doc->is_null()) return items;
  for (const auto& item : *doc) {
    if (!item.is_string()) {
      return Fail(ErrorKind::kJson,
                  std::string("cannot decode JSON ") + item.type_name() + " into a text");
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

Result<std::vector<double>> DecodeNumberArray(std::string_view text) {
  auto doc = ParseArray(text);
  if (!doc) return Fail(doc.error());
  std::vector<double> items;
  if (doc->is_null()) return items;
  for (const auto& item : *doc) {
    if (!item.is_number()) {
      return Fail(ErrorKind::kJson,
                  std::string("cannot decode JSON ") + item.type_name() + " into a number");
    }
    items.push_back(item.get<double>());
  }
  return items;
}

Result<std::vector<std::int64_t>> DecodeIntArray(std::string_view text) {
  auto doc = ParseArray(text);
  if (!doc) return Fail(doc.error());
  std::vector<std::int64_t> items;
  if (doc->is_null()) return items;
  for (const auto& item : *doc) {
    auto value = WholeNumber(item);
    if (!value) {
      return Fail(ErrorKind::kJson,
                  "cannot decode JSON " + Dump(item) + " into a whole 64-bit number");
    }
    items.push_back(*value);
  }
  return items;
}

}  // namespace common::json
