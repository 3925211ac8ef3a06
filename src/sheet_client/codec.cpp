/*
 * Builds the JSON bodies the sheet service takes and extracts a loggable sentence from its error
 * answers. The encoders fill an ordered_json, which keeps insertion order, so the order of the
 * assignments is the order of members on the wire. Texts pass through Text for UTF-8 repair before
 * they are stored, and the finished document is written out by common::json::Dump.
 */
#include "sheet_client/codec.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "common/text.h"

namespace sheet_client {

namespace {

using Json = nlohmann::ordered_json;

// Every text made valid UTF-8 the one way the bot does it everywhere (each
// invalid byte one U+FFFD), so the service reads what the teacher sees.
Json Text(std::string_view text) { return common::ToValidUtf8(text); }

Json Texts(const std::optional<std::vector<std::string>>& items) {
  // An unset list is written as null and an empty one as [], so the two stay distinct on the wire.
  if (!items) return nullptr;
  Json out = Json::array();
  for (const auto& item : *items) out.push_back(Text(item));
  return out;
}

Json Points(const std::optional<std::vector<std::int64_t>>& points) {
  return points ? Json(*points) : Json(nullptr);
}

Json EncodeStudent(const XLSXStudent& student) {
  Json out = {{"name", Text(student.Name)}};
  // An absent pupil gets no points member, even if the record holds points. A null points member
  // marks a pupil who is neither absent nor assessed.
  if (student.Absent) {
    out["absent"] = true;
  } else {
    out["points"] = Points(student.Points);
  }
  return out;
}

std::string Day(const std::chrono::year_month_day& day) {
  // Zero padding keeps the width fixed: 5 March 2026 gives "2026-03-05".
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

Json Labels(const std::map<std::string, std::string>& labels) {
  Json out = Json::object();
  // Keys that differ only in invalid bytes can become equal after the repair, and then the later
  // text replaces the earlier one.
  for (const auto& [key, text] : labels) out[common::ToValidUtf8(key)] = Text(text);
  return out;
}

// The service's own errors are a sentence; anything else is quoted by its start.
constexpr std::size_t kMaxServiceErrorBytes = 300;
constexpr std::size_t kMaxExcerptBytes = 80;

// The start of a text on one line, fit to quote in a log line.
std::string Excerpt(std::string_view body, std::size_t limit) {
  // The cut comes before the repair, so a character split at the limit ends as U+FFFD and not as
  // broken UTF-8. The limit counts the raw bytes, leading spaces included.
  std::string text = common::ToValidUtf8(common::TrimSpace(body.substr(0, limit)));
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  // The untrimmed length decides: 81 bytes under a limit of 80 get the dots even if the last byte
  // is a space.
  if (body.size() > limit) text += "...";
  return text;
}

}  // namespace

std::string EncodeXLSXRequest(const XLSXRequest& request) {
  Json out = {{"header", Texts(request.Header)}, {"criteria", Texts(request.Criteria)}};
  if (request.Students) {
    Json students = Json::array();
    for (const XLSXStudent& student : *request.Students) {
      students.push_back(EncodeStudent(student));
    }
    out["students"] = std::move(students);
  } else {
    out["students"] = nullptr;
  }
  if (request.Class) out["class"] = Text(*request.Class);
  if (request.Template) out["template"] = Text(*request.Template);
  if (request.Date) out["date"] = Day(*request.Date);
  if (!request.Labels.empty()) out["labels"] = Labels(request.Labels);
  if (!request.Notes.Empty()) {
    // Once one part is filled all three are written, the unfilled ones as empty strings.
    out["notes"] = {{"difficulties", Text(request.Notes.Difficulties)},
                    {"causes", Text(request.Notes.Causes)},
                    {"correction", Text(request.Notes.Correction)}};
  }
  return common::json::Dump(out);
}

std::string EncodeSummaryRequest(const XLSXSummary& summary) {
  Json out = {{"year", Text(summary.Year)},
              {"quarter", Text(summary.Quarter)},
              {"exam", Text(summary.Exam)}};
  if (summary.Grade) out["grade"] = Text(*summary.Grade);
  Json rows = Json::array();
  for (const SummaryRow& row : summary.Rows) {
    Json one = {{"teacher", Text(row.Teacher)},
                {"template", Text(row.Template)},
                {"grade", Text(row.Grade)},
                {"class", Text(row.Class)}};
    if (row.Date) one["date"] = Day(*row.Date);
    one["pupils"] = row.Pupils;
    one["absent"] = row.Absent;
    one["max"] = row.Max;
    one["totals"] = row.Totals;
    rows.push_back(std::move(one));
  }
  out["assessments"] = std::move(rows);
  if (!summary.Labels.empty()) out["labels"] = Labels(summary.Labels);
  return common::json::Dump(out);
}

std::string ServiceError(std::string_view body) {
  if (common::TrimSpace(body).empty()) return "an empty body";
  // Parsing without exceptions turns a body such as an HTML page into a discarded value, which is
  // no object and so falls to the excerpt of the raw body.
  auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_object()) {
    auto error = doc.find("error");
    if (error != doc.end() && error->is_string()) {
      return Excerpt(error->get_ref<const std::string&>(), kMaxServiceErrorBytes);
    }
  }
  return Excerpt(body, kMaxExcerptBytes);
}

}  // namespace sheet_client
