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
  if (student.Absent) {
    out["absent"] = true;
  } else {
    out["points"] = Points(student.Points);
  }
  return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The start of a body that is not what we expected, fit to quote in a chat.
std::string Excerpt(std::string_view body) {
  constexpr std::size_t kLimit = 80;
  std::string text = common::ToValidUtf8(common::TrimSpace(body.substr(0, kLimit)));
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  if (body.size() > kLimit) text += "...";
  return text;
}

common::Result<URL> DecodeParsed(const nlohmann::json& doc) {
  URL url;
  if (doc.is_null()) return url;
  if (!doc.is_object()) {
    return common::Fail(common::ErrorKind::kJson,
                        std::string("the spreadsheet service answered with a JSON ") +
                            doc.type_name() + " instead of an object holding the file's address");
  }
  const nlohmann::json* chosen = nullptr;
  for (const auto& [key, value] : doc.items()) {
    if (!EqualsIgnoringAsciiCase(key, "URL")) continue;
    if (!value.is_string() && !value.is_null()) {
      return common::Fail(common::ErrorKind::kJson, "the spreadsheet service answered with a " +
                                                        std::string(value.type_name()) +
                                                        " as the file's address (member " + key +
                                                        ") instead of a text");
    }
    // An exact spelling wins over any other case variant, whatever the order.
    if (key == "URL" || chosen == nullptr) chosen = &value;
  }
  if (chosen != nullptr && chosen->is_string()) url.URL = chosen->get<std::string>();
  return url;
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
  if (request.Date) {
    const auto& day = *request.Date;
    out["date"] = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                              static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  }
  if (!request.Labels.empty()) {
    Json labels = Json::object();
    for (const auto& [key, text] : request.Labels) labels[common::ToValidUtf8(key)] = Text(text);
    out["labels"] = std::move(labels);
  }
  if (!request.Notes.Empty()) {
    out["notes"] = {{"difficulties", Text(request.Notes.Difficulties)},
                    {"causes", Text(request.Notes.Causes)},
                    {"correction", Text(request.Notes.Correction)}};
  }
  return common::json::Dump(out);
}

common::Result<URL> DecodeURL(std::string_view body) {
  try {
    auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
      if (common::TrimSpace(body).empty()) {
        return common::Fail(common::ErrorKind::kJson,
                            "the spreadsheet service answered with an empty body");
      }
      return common::Fail(
          common::ErrorKind::kJson,
          "the spreadsheet service answered with something that is not JSON: " + Excerpt(body));
    }
    return DecodeParsed(doc);
  } catch (const std::exception& e) {
    return common::Fail(common::ErrorKind::kJson,
                        std::string("cannot read the spreadsheet service's answer: ") + e.what());
  }
}

}  // namespace sheet_client
