#include "sheet/request.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/text.h"

namespace sheet {

namespace {

using Json = nlohmann::json;

// "an array", "a number": for messages that read as sentences.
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

// A list member that may be absent or null; anything else but a list is refused.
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

std::expected<std::vector<std::string>, RequestError> Texts(const Json& object, const char* key) {
  auto list = ListMember(object, key, "");
  if (!list) return std::unexpected(list.error());
  std::vector<std::string> texts;
  if (*list == nullptr) return texts;
  texts.reserve((*list)->size());
  for (std::size_t i = 0; i < (*list)->size(); ++i) {
    auto text = Text((**list)[i], fmt::format("{}[{}]", key, i));
    if (!text) return std::unexpected(text.error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

std::expected<StudentRow, RequestError> Student(const Json& value, std::size_t index,
                                                std::size_t criteria) {
  std::string where = fmt::format("students[{}]", index);
  if (!value.is_object()) {
    return Refuse(400, fmt::format("{} is {}, not an object", where, Kind(value)));
  }
  StudentRow row;
  auto name = value.find("name");
  if (name == value.end() || name->is_null()) {
    return Refuse(400, fmt::format("{}.name is missing", where));
  }
  auto text = Text(*name, where + ".name");
  if (!text) return std::unexpected(text.error());
  row.name = std::move(*text);

  auto points = ListMember(value, "points", where + ".");
  if (!points) return std::unexpected(points.error());
  if (*points == nullptr) return row;
  const Json& list = **points;
  if (list.size() > criteria) {
    return Refuse(400, fmt::format("{}.points has {} numbers but there are only {} criteria", where,
                                   list.size(), criteria));
  }
  row.points.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_number()) {
      return Refuse(400, fmt::format("{}.points[{}] is {}, not a number", where, i, Kind(list[i])));
    }
    double point = list[i].get<double>();
    if (!std::isfinite(point)) {
      return Refuse(400, fmt::format("{}.points[{}] is out of range", where, i));
    }
    row.points.push_back(point);
  }
  return row;
}

std::expected<MarkSheet, RequestError> FromJson(const Json& doc) {
  if (!doc.is_object()) {
    return Refuse(400, fmt::format("the body must be a JSON object, not {}", Kind(doc)));
  }
  // Sizes first, so an oversized request is refused before any work on it.
  for (auto [key, limit] : {std::pair{"students", kMaxStudents}, {"criteria", kMaxCriteria}}) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_array() && it->size() > limit) {
      return Refuse(413, fmt::format("too many {}: {}, at most {}", key, it->size(), limit));
    }
  }

  MarkSheet sheet;
  auto header = Texts(doc, "header");
  if (!header) return std::unexpected(header.error());
  sheet.header = std::move(*header);

  auto criteria = Texts(doc, "criteria");
  if (!criteria) return std::unexpected(criteria.error());
  sheet.criteria.reserve(criteria->size());
  for (const auto& line : *criteria) sheet.criteria.push_back(ParseCriterion(line));

  auto students = ListMember(doc, "students", "");
  if (!students) return std::unexpected(students.error());
  if (*students != nullptr) {
    sheet.students.reserve((*students)->size());
    for (std::size_t i = 0; i < (*students)->size(); ++i) {
      auto row = Student((**students)[i], i, sheet.criteria.size());
      if (!row) return std::unexpected(row.error());
      sheet.students.push_back(std::move(*row));
    }
  }
  return sheet;
}

}  // namespace

Criterion ParseCriterion(std::string_view line) {
  Criterion criterion{std::string(line), std::string(line), std::nullopt};
  std::string_view trimmed = common::TrimSpace(line);
  std::size_t split = trimmed.find_last_of(" \t");
  if (split == std::string_view::npos) return criterion;
  auto max = common::ParseInt64(trimmed.substr(split + 1));
  std::string_view name = common::TrimSpace(trimmed.substr(0, split));
  if (!max || *max < 0 || name.empty()) return criterion;
  criterion.name = std::string(name);
  criterion.max = *max;
  return criterion;
}

std::string CriterionHeading(const Criterion& criterion) {
  if (!criterion.max) return criterion.line;
  return fmt::format("{} ({})", criterion.name, *criterion.max);
}

std::expected<MarkSheet, RequestError> ParseMarkSheet(std::string_view body) {
  if (body.size() > kMaxBodyBytes) {
    return Refuse(413, fmt::format("the body is larger than {} bytes", kMaxBodyBytes));
  }
  try {
    Json doc = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return Refuse(400, "the body is not valid JSON");
    return FromJson(doc);
  } catch (const std::exception& e) {
    return Refuse(400, fmt::format("the body cannot be read: {}", e.what()));
  }
}

}  // namespace sheet
