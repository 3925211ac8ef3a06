#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sheet/labels.h"
#include "sheet/request.h"

// The members of a request's JSON body, read the one way for every kind of
// request the service takes. A refusal names the member and its position
// ("assessments[3].totals[0]"), never its value: every refusal is logged.
// Positions are written as prefixes: "" for the body itself, "students[2]."
// for a member of the third student.
namespace sheet::fields {

using Json = nlohmann::json;

// Passes a refusal up in one line: ASSIGN_OR_REFUSE(auto text, Text(value, where)).
#define ASSIGN_OR_REFUSE(lhs, expr) \
  MARKBOT_ASSIGN_OR_REFUSE_IMPL(MARKBOT_CONCAT(markbot_refusal_, __LINE__), lhs, expr)
#define MARKBOT_ASSIGN_OR_REFUSE_IMPL(result, lhs, expr)          \
  auto result = (expr);                                           \
  if (!result) return std::unexpected(std::move(result).error()); \
  lhs = std::move(*result)

// "an array", "a number": for messages that read as sentences.
std::string Kind(const Json& value);

std::unexpected<RequestError> Refuse(int status, std::string message);

// The body as JSON: refused with 413 beyond max_bytes and with 400 when it is
// not JSON. Never throws.
std::expected<Json, RequestError> ParseBody(std::string_view body, std::size_t max_bytes);

// How far a body may be nested and how many values (numbers, texts, lists,
// objects...) it may hold, checked before its tree is built: a body within
// its bytes but made of millions of tiny values, or nested ever deeper, would
// take many times its size in memory.
struct BodyShape {
  std::size_t max_depth;
  std::size_t max_values;
};

// As above, and refused with 400 when nested deeper than shape allows and
// with 413 when it holds more values.
std::expected<Json, RequestError> ParseBody(std::string_view body, std::size_t max_bytes,
                                            BodyShape shape);

// A list member that may be absent or null (then nullptr); anything else but
// a list is refused.
std::expected<const Json*, RequestError> ListMember(const Json& object, const char* key,
                                                    std::string_view where);

// A text of at most kMaxTextBytes; where names the value itself.
std::expected<std::string, RequestError> Text(const Json& value, const std::string& where);

// A text member that may be absent or null (then empty).
std::expected<std::string, RequestError> OptionalText(const Json& object, const char* key,
                                                      std::string_view where = "");

// A whole number within the signed 64-bit range. An older bot carried points
// as doubles, so a whole number written as 8.0 or 1e2 reads too.
std::expected<std::int64_t, RequestError> WholeNumber(const Json& value, const std::string& where);

// A day member written "2026-12-14", a real day in the years a spreadsheet
// can show; absent or null: none.
std::expected<std::optional<std::chrono::year_month_day>, RequestError> OptionalDay(
    const Json& object, const char* key, std::string_view where = "");

// The "labels" object into the words of L: a key left out keeps its default,
// an unknown key is ignored, a label over kMaxLabelBytes is refused.
template <class L>
std::expected<L, RequestError> ReadLabels(const Json& doc, std::span<const LabelKeyOf<L>> keys) {
  L labels;
  auto it = doc.find("labels");
  if (it == doc.end() || it->is_null()) return labels;
  if (!it->is_object()) {
    return Refuse(400, "labels must be an object, not " + Kind(*it));
  }
  for (const LabelKeyOf<L>& label : keys) {
    auto value = it->find(label.key);
    if (value == it->end() || value->is_null()) continue;
    std::string where = "labels." + std::string(label.key);
    if (!value->is_string()) {
      return Refuse(400, where + " is " + Kind(*value) + ", not a string");
    }
    const auto& text = value->template get_ref<const std::string&>();
    if (text.size() > kMaxLabelBytes) {
      return Refuse(400, where + " is longer than " + std::to_string(kMaxLabelBytes) + " bytes");
    }
    labels.*label.member = text;
  }
  return labels;
}

}  // namespace sheet::fields
