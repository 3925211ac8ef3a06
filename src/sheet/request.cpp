#include "sheet/request.h"

#include <fmt/format.h>

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/json.h"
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

// A point is a whole number within the signed 64-bit range. An older bot
// carried points as doubles, so a whole number written as 8.0 or 1e2 reads too.
std::expected<std::int64_t, RequestError> Point(const Json& value, const std::string& where) {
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
  double point = value.get<double>();
  // 2^63 itself is the first double beyond the range.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(point) || point < -kLimit || point >= kLimit) {
    return Refuse(400, fmt::format("{} is beyond the 64-bit range", where));
  }
  if (std::trunc(point) != point) {
    return Refuse(400, fmt::format("{} is not a whole number", where));
  }
  return static_cast<std::int64_t>(point);
}

std::expected<bool, RequestError> Absent(const Json& student, const std::string& where) {
  auto it = student.find("absent");
  if (it == student.end() || it->is_null()) return false;
  if (!it->is_boolean()) {
    return Refuse(400, fmt::format("{}.absent is {}, not true or false", where, Kind(*it)));
  }
  return it->get<bool>();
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

  auto absent = Absent(value, where);
  if (!absent) return std::unexpected(absent.error());
  auto points = ListMember(value, "points", where + ".");
  if (!points) return std::unexpected(points.error());
  if (*absent) {
    if (*points != nullptr && !(*points)->empty()) {
      return Refuse(400, fmt::format("{} is absent but has points", where));
    }
    row.attendance = Attendance::kAbsent;
    return row;
  }
  if (*points == nullptr) {
    row.attendance = Attendance::kNotAssessed;
    return row;
  }
  const Json& list = **points;
  if (list.size() > criteria) {
    return Refuse(400, fmt::format("{}.points has {} numbers but there are only {} criteria", where,
                                   list.size(), criteria));
  }
  row.points.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto point = Point(list[i], fmt::format("{}.points[{}]", where, i));
    if (!point) return std::unexpected(point.error());
    row.points.push_back(*point);
  }
  return row;
}

// A text member that may be absent or null (then empty).
std::expected<std::string, RequestError> OptionalText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  return Text(*it, key);
}

// "2026-12-14": a real day in the years a spreadsheet can show.
std::expected<std::optional<std::chrono::year_month_day>, RequestError> Date(const Json& doc) {
  auto it = doc.find("date");
  if (it == doc.end() || it->is_null()) return std::nullopt;
  auto bad = [&] {
    return Refuse(400, fmt::format("date must be a day written as YYYY-MM-DD, from 1900 to 9999; "
                                   "got {}",
                                   common::json::Dump(*it).substr(0, 64)));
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

std::expected<Labels, RequestError> ReadLabels(const Json& doc) {
  Labels labels;
  auto it = doc.find("labels");
  if (it == doc.end() || it->is_null()) return labels;
  if (!it->is_object()) {
    return Refuse(400, fmt::format("labels must be an object, not {}", Kind(*it)));
  }
  for (const LabelKey& label : kLabelKeys) {
    auto value = it->find(label.key);
    if (value == it->end() || value->is_null()) continue;
    std::string where = fmt::format("labels.{}", label.key);
    if (!value->is_string()) {
      return Refuse(400, fmt::format("{} is {}, not a string", where, Kind(*value)));
    }
    const auto& text = value->get_ref<const std::string&>();
    if (text.size() > kMaxLabelBytes) {
      return Refuse(400, fmt::format("{} is longer than {} bytes", where, kMaxLabelBytes));
    }
    labels.*label.member = text;
  }
  return labels;
}

// The notes object; a note over its limit is refused like any oversized text.
std::expected<AnalysisNotes, RequestError> ReadNotes(const Json& doc) {
  AnalysisNotes notes;
  auto it = doc.find("notes");
  if (it == doc.end() || it->is_null()) return notes;
  if (!it->is_object()) {
    return Refuse(400, fmt::format("notes must be an object, not {}", Kind(*it)));
  }
  for (auto [key, member] : {std::pair{"difficulties", &AnalysisNotes::difficulties},
                             {"causes", &AnalysisNotes::causes},
                             {"correction", &AnalysisNotes::correction}}) {
    auto text = OptionalText(*it, key);
    if (!text) {
      text.error().message = "notes." + text.error().message;
      return std::unexpected(text.error());
    }
    if (common::CodePoints(*text) > kMaxNoteChars) {
      return Refuse(400, fmt::format("notes.{} is longer than {} characters", key, kMaxNoteChars));
    }
    notes.*member = std::move(*text);
  }
  return notes;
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

  auto class_name = OptionalText(doc, "class");
  if (!class_name) return std::unexpected(class_name.error());
  sheet.class_name = std::move(*class_name);
  auto template_name = OptionalText(doc, "template");
  if (!template_name) return std::unexpected(template_name.error());
  sheet.template_name = std::move(*template_name);
  auto date = Date(doc);
  if (!date) return std::unexpected(date.error());
  sheet.date = *date;
  auto labels = ReadLabels(doc);
  if (!labels) return std::unexpected(labels.error());
  sheet.labels = std::move(*labels);
  auto notes = ReadNotes(doc);
  if (!notes) return std::unexpected(notes.error());
  sheet.notes = std::move(*notes);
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
