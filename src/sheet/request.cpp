/*
 * Reads a request body into a MarkSheet, or refuses it with an error that names the offending
 * member. ParseMarkSheet has the body parsed within its limits, then FromJson checks the list
 * sizes and reads the members one after another. Criteria must be read before students, because
 * their number caps each student's points. The first failure is passed straight up, so a caller
 * gets a complete sheet or none.
 */
#include "sheet/request.h"

#include <fmt/format.h>

#include "common/text.h"
#include "sheet/json_fields.h"

namespace sheet {

namespace {

using fields::Json;
using fields::Kind;
using fields::ListMember;
using fields::OptionalText;
using fields::Refuse;
using fields::Text;

// Reads a list of texts; a null pointer from ListMember stands for no list and gives an empty
// vector. Each entry is read under its position, such as "header[2]", for use in a refusal.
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

// Only a JSON boolean will do: 1 or "true" is refused rather than taken as a yes. Missing and null
// both mean present.
std::expected<bool, RequestError> Absent(const Json& student, const std::string& where) {
  auto it = student.find("absent");
  if (it == student.end() || it->is_null()) return false;
  if (!it->is_boolean()) {
    return Refuse(400, fmt::format("{}.absent is {}, not true or false", where, Kind(*it)));
  }
  return it->get<bool>();
}

// Gives one of three outcomes: absent without points, not assessed when points are missing or
// null, or assessed with the points listed. criteria is the number of criteria, the most points a
// row may have.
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
  // Read before the absent flag is acted on, so a points member that ListMember refuses is refused
  // for an absent student too.
  auto points = ListMember(value, "points", where + ".");
  if (!points) return std::unexpected(points.error());
  if (*absent) {
    // An empty list is accepted beside "absent": true; only actual numbers contradict it.
    if (*points != nullptr && !(*points)->empty()) {
      return Refuse(400, fmt::format("{} is absent but has points", where));
    }
    row.attendance = Attendance::kAbsent;
    return row;
  }
  // Only a missing or null list means not assessed. An empty one, [], goes on below and leaves the
  // student assessed with no points.
  if (*points == nullptr) {
    row.attendance = Attendance::kNotAssessed;
    return row;
  }
  const Json& list = **points;
  // Fewer points than criteria are allowed, more are not: with two criteria, [8,9,7] is refused.
  if (list.size() > criteria) {
    return Refuse(400, fmt::format("{}.points has {} numbers but there are only {} criteria", where,
                                   list.size(), criteria));
  }
  row.points.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // WholeNumber is not told the criterion's maximum, so a point above it is not refused here.
    auto point = fields::WholeNumber(list[i], fmt::format("{}.points[{}]", where, i));
    if (!point) return std::unexpected(point.error());
    row.points.push_back(*point);
  }
  return row;
}

// The notes object; a note over its limit is refused like any oversized text.
std::expected<AnalysisNotes, RequestError> ReadNotes(const Json& doc) {
  AnalysisNotes notes;
  auto it = doc.find("notes");
  if (it == doc.end() || it->is_null()) return notes;
  if (!it->is_object()) {
    return Refuse(400, fmt::format("notes must be an object, not {}", Kind(*it)));
  }
  // Pairs each JSON key with the field it fills, so the three notes share one set of checks.
  for (auto [key, member] : {std::pair{"difficulties", &AnalysisNotes::difficulties},
                             {"causes", &AnalysisNotes::causes},
                             {"correction", &AnalysisNotes::correction}}) {
    auto text = OptionalText(*it, key, "notes.");
    if (!text) return std::unexpected(text.error());
    // Counts code points, not bytes: 1000 Cyrillic letters take 2000 bytes in UTF-8 and still fit.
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
    // Only the size of an array is judged here; a member of another type is left to the readers
    // below. 1001 students give a 413, while malformed members give a 400.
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
  // A line without a maximum still becomes a criterion, so it counts towards the points a student
  // may have.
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
  auto date = fields::OptionalDay(doc, "date");
  if (!date) return std::unexpected(date.error());
  sheet.date = *date;
  auto labels = fields::ReadLabels<Labels>(doc, kLabelKeys);
  if (!labels) return std::unexpected(labels.error());
  sheet.labels = std::move(*labels);
  auto notes = ReadNotes(doc);
  if (!notes) return std::unexpected(notes.error());
  sheet.notes = std::move(*notes);
  return sheet;
}

}  // namespace

Criterion ParseCriterion(std::string_view line) {
  // Starts as the fallback, with the untouched line as both text and name and no maximum; each
  // early return below hands back exactly this.
  Criterion criterion{std::string(line), std::string(line), std::nullopt};
  std::string_view trimmed = common::TrimSpace(line);
  // Splits at the last space or tab, so "Reading part 2 15" gives the name "Reading part 2" and
  // the maximum 15. A lone "10" has no separator and stays a plain line.
  std::size_t split = trimmed.find_last_of(" \t");
  if (split == std::string_view::npos) return criterion;
  auto max = common::ParseInt64(trimmed.substr(split + 1));
  // Trimmed again because only the last separator is cut off: "Writing   10" would otherwise keep
  // two trailing spaces.
  std::string_view name = common::TrimSpace(trimmed.substr(0, split));
  if (!max || *max < 0 || name.empty()) return criterion;
  criterion.name = std::string(name);
  criterion.max = *max;
  return criterion;
}

std::string CriterionHeading(const Criterion& criterion) {
  // Tests whether a maximum is present, not its value, so "Effort 0" is headed "Effort (0)".
  if (!criterion.max) return criterion.line;
  return fmt::format("{} ({})", criterion.name, *criterion.max);
}

std::expected<MarkSheet, RequestError> ParseMarkSheet(std::string_view body) {
  // The size, depth and value limits go in with the body, so FromJson only ever sees a document
  // that ParseBody accepted.
  auto doc = fields::ParseBody(body, kMaxBodyBytes, {kMaxBodyDepth, kMaxBodyValues});
  if (!doc) return std::unexpected(doc.error());
  return FromJson(*doc);
}

}  // namespace sheet
