/*
 * Builds the JSON request for the spreadsheet service and reads the file address out of its
 * answer. The request is written piece by piece into one string, so its members keep a fixed
 * order. An answer goes through DecodeURL, which parses it, and then DecodeParsed, which checks
 * its shape and picks the address. What goes wrong in an answer comes back as a kJson error.
 */
#include "models/xlsx.h"

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "common/text.h"

namespace models {

namespace {

void AppendStrings(std::string& out, const std::optional<std::vector<std::string>>& items) {
  out += items ? common::json::EncodeStringArray(*items) : "null";
}

void AppendNumbers(std::string& out, const std::optional<std::vector<double>>& items) {
  if (!items) {
    out += "null";
    return;
  }
  out.push_back('[');
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (i) out.push_back(',');
    common::json::AppendNumber(out, (*items)[i]);
  }
  out.push_back(']');
}

// Only A to Z are folded, so "Url" equals "URL" while bytes outside ASCII must match exactly. The
// size check keeps b[i] within range.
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
  // The cut at 80 bytes can split a multi-byte character, so the text is made valid UTF-8 only
  // after it.
  std::string text = common::ToValidUtf8(common::TrimSpace(body.substr(0, kLimit)));
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  // Judged by the untrimmed body: 81 bytes get the dots even if the last ones are blanks.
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
    // Each case variant is checked, so a number under "url" fails the answer even when "URL" holds
    // a good address.
    if (!value.is_string() && !value.is_null()) {
      return common::Fail(common::ErrorKind::kJson, "the spreadsheet service answered with a " +
                                                        std::string(value.type_name()) +
                                                        " as the file's address (member " + key +
                                                        ") instead of a text");
    }
    // An exact spelling wins over any other case variant, whatever the order.
    if (key == "URL" || chosen == nullptr) chosen = &value;
  }
  // A null leaves the address empty, and a null "URL" still wins over a text in "url".
  if (chosen != nullptr && chosen->is_string()) url.URL = chosen->get<std::string>();
  return url;
}

}  // namespace

// An unfilled header, empty criteria and one pupil without points give
// {"header":null,"criteria":[],"students":[{"name":"A","points":null}]}.
std::string EncodeXLSXRequest(const XLSXRequest& request) {
  std::string out = "{\"header\":";
  AppendStrings(out, request.Header);
  out += ",\"criteria\":";
  AppendStrings(out, request.Criteria);
  out += ",\"students\":";
  if (!request.Students) {
    out += "null";
  } else {
    out.push_back('[');
    for (std::size_t i = 0; i < request.Students->size(); ++i) {
      const XLSXStudent& student = (*request.Students)[i];
      if (i) out.push_back(',');
      out += "{\"name\":";
      common::json::AppendString(out, student.Name);
      out += ",\"points\":";
      AppendNumbers(out, student.Points);
      out.push_back('}');
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

common::Result<URL> DecodeURL(std::string_view body) {
  try {
    auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
      // Blank input also fails to parse; it is told apart here because an excerpt of it would show
      // nothing.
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
    // Syntax errors don't throw above, so this catches what is left, such as a failed allocation.
    return common::Fail(common::ErrorKind::kJson,
                        std::string("cannot read the spreadsheet service's answer: ") + e.what());
  }
}

}  // namespace models
