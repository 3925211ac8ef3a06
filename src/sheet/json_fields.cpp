/*
 * Turns the bytes of a request into a JSON tree and the tree's members into typed values, with a
 * RequestError carrying an HTTP status wherever something does not fit. The ParseBody that takes a
 * shape scans the text with ShapeCheck first, and only a body within the limits goes on to the
 * plain ParseBody, which builds the tree. The member readers then work on that tree: ListMember,
 * OptionalText and OptionalDay look a key up and treat null like a missing one, while Text and
 * WholeNumber judge a value the caller already has.
 */
#include "sheet/json_fields.h"

#include <fmt/format.h>

#include <climits>
#include <cmath>

#include "common/text.h"

namespace sheet::fields {

// Signed, unsigned and floating-point numbers are separate types in the library; the default case
// gives them one name.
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
    // With exceptions off, a syntax error comes back as a discarded value; the catch below is for
    // anything else thrown while the tree is built.
    Json doc = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return Refuse(400, "the body is not valid JSON");
    return doc;
  } catch (const std::exception& e) {
    return Refuse(400, fmt::format("the body cannot be read: {}", e.what()));
  }
}

namespace {

// Counts the body's values and depth as the lexer meets them, and stops it at
// the first one over the limits.
class ShapeCheck {
 public:
  // The library calls one method per token, and a false return ends the scan there, so the rest of
  // an oversized body is not read.
  explicit ShapeCheck(BodyShape shape) : shape_(shape) {}

  bool null() { return Value(); }
  bool boolean(bool) { return Value(); }
  bool number_integer(Json::number_integer_t) { return Value(); }
  bool number_unsigned(Json::number_unsigned_t) { return Value(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return Value(); }
  bool string(Json::string_t&) { return Value(); }
  bool binary(Json::binary_t&) { return Value(); }
  bool start_object(std::size_t) { return Open(); }
  // A key is not counted; the value that follows it is.
  bool key(Json::string_t&) { return true; }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool too_deep() const { return too_deep_; }
  bool too_many() const { return too_many_; }

 private:
  bool Value() {
    // The limit itself is allowed: with max_values 3, the fourth value sets the flag.
    too_many_ = ++values_ > shape_.max_values;
    return !too_many_;
  }
  bool Open() {
    // A container counts as a level and as a value: [[1]] reaches depth 2 and holds 3 values.
    too_deep_ = ++depth_ > shape_.max_depth;
    return !too_deep_ && Value();
  }
  bool Close() {
    --depth_;
    return true;
  }

  BodyShape shape_;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
  bool too_deep_ = false;
  bool too_many_ = false;
};

}  // namespace

std::expected<Json, RequestError> ParseBody(std::string_view body, std::size_t max_bytes,
                                            BodyShape shape) {
  // Too many bytes are refused before any scan, with the plain overload's message.
  if (body.size() > max_bytes) return ParseBody(body, max_bytes);
  ShapeCheck check(shape);
  try {
    // The result is not needed: a syntax error leaves both flags false, and the parse at the end
    // refuses the body with 400.
    Json::sax_parse(body.begin(), body.end(), &check);
  } catch (const std::exception& e) {
    return Refuse(400, fmt::format("the body cannot be read: {}", e.what()));
  }
  if (check.too_deep()) {
    return Refuse(400, fmt::format("the body is nested deeper than {} levels", shape.max_depth));
  }
  if (check.too_many()) {
    return Refuse(413, fmt::format("the body holds more than {} values", shape.max_values));
  }
  return ParseBody(body, max_bytes);
}

std::expected<const Json*, RequestError> ListMember(const Json& object, const char* key,
                                                    std::string_view where) {
  // On a value that is not an object, find gives end(), so the member reads as absent. The pointer
  // returned below points into object and lasts no longer than it.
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
  // True for unsigned numbers too, so 9223372036854775808 gets here and must be refused before the
  // conversion could wrap it to a negative.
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
  // Checked before the cast below, which is undefined outside the range. The lower end is
  // inclusive, since -2^63 fits.
  if (!std::isfinite(number) || number < -kLimit || number >= kLimit) {
    return Refuse(400, fmt::format("{} is beyond the 64-bit range", where));
  }
  // 8.0 equals its truncation and passes; 8.5 truncates to 8 and is refused.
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
  // The fixed length keeps the indexes and substrings below in bounds.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return bad();
  // With digits alone at these places, ParseInt64 gets plain numbers of two or four digits, which
  // is why its result is dereferenced unchecked; a sign or space is refused here.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return bad();
  }
  auto number = [&](std::size_t at, std::size_t length) {
    return static_cast<unsigned>(*common::ParseInt64(std::string_view(text).substr(at, length)));
  };
  std::chrono::year_month_day day{std::chrono::year{static_cast<int>(number(0, 4))},
                                  std::chrono::month{number(5, 2)}, std::chrono::day{number(8, 2)}};
  // ok() knows month lengths and leap years: 2026-02-30 is refused, 2028-02-29 passes. Four digits
  // already cap the year at 9999.
  if (!day.ok() || day.year() < std::chrono::year{1900}) return bad();
  return day;
}

}  // namespace sheet::fields
