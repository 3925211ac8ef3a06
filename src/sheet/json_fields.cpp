#include "sheet/json_fields.h"

#include <fmt/format.h>

#include <climits>
#include <cmath>

#include "common/text.h"

namespace sheet::fields {

std::string Kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::boolean:
      return "a boolean";
    default:
      return "a number";
  }
}

std::unexpected<RequestError> Refuse(int status, std::string message) {
  return std::unexpected(RequestError{status, std::move(message)});
}

std::expected<Json, RequestError> ParseBody(std::string_view body, std::size_t max_bytes) {
  if (body.size() > max_bytes) {
    return Refuse(413, fmt::format("the body is larger than {} bytes", max_bytes));
  }
  try {
    Json doc = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return Refuse(400, "the body is not valid JSON");
    return doc;
  } catch (const std::exception& e) {
    return Refuse(400, fmt::format("the body cannot be read: {}", e.what()));
  }
}

std::expected<const Json*, RequestError> ListMember(const Json& object, const char* key,
                                                    std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (!it->is_array()) {
    return Refuse(400, fmt::format("{}{} must be a list, not {}", where, key, Kind(*it)));
  }
  return &*it;
}

std::expected<std::string, RequestError> Text(const Json& value, const std::string& where) {
  if (!value.is_string()) {
    return Refuse(400, fmt::format("{} is {}, not a string", where, Kind(value)));
  }
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() > kMaxTextBytes) {
    return Refuse(400, fmt::format("{} is longer than {} bytes", where, kMaxTextBytes));
  }
  return text;
}

std::expected<std::string, RequestError> OptionalText(const Json& object, const char* key,
                                                      std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  return Text(*it, fmt::format("{}{}", where, key));
}

std::expected<std::int64_t, RequestError> WholeNumber(const Json& value, const std::string& where) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return Refuse(400, fmt::format("{} is beyond the 64-bit range", where));
    }
    return value.get<std::int64_t>();
  }
  if (!value.is_number()) {
    return Refuse(400, fmt::format("{} is {}, not a number", where, Kind(value)));
  }
  double number = value.get<double>();
  // 2^63 itself is the first double beyond the range.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(number) || number < -kLimit || number >= kLimit) {
    return Refuse(400, fmt::format("{} is beyond the 64-bit range", where));
  }
  if (std::trunc(number) != number) {
    return Refuse(400, fmt::format("{} is not a whole number", where));
  }
  return static_cast<std::int64_t>(number);
}

std::expected<std::optional<std::chrono::year_month_day>, RequestError> OptionalDay(
    const Json& object, const char* key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  auto bad = [&] {
    return Refuse(400, fmt::format("{}{} must be a day written as YYYY-MM-DD, from 1900 to 9999",
                                   where, key));
  };
  if (!it->is_string()) return bad();
  const std::string& text = it->get_ref<const std::string&>();
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return bad();
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return bad();
  }
  auto number = [&](std::size_t at, std::size_t length) {
    return static_cast<unsigned>(*common::ParseInt64(std::string_view(text).substr(at, length)));
  };
  std::chrono::year_month_day day{std::chrono::year{static_cast<int>(number(0, 4))},
                                  std::chrono::month{number(5, 2)}, std::chrono::day{number(8, 2)}};
  if (!day.ok() || day.year() < std::chrono::year{1900}) return bad();
  return day;
}

}  // namespace sheet::fields
