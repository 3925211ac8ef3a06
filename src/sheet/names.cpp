/*
 * Turns an uploaded class list into a JSON answer. The file's name is decoded from its header and
 * passed with the body to names::ReadNames, whose list or refusal becomes the response. A request
 * that is itself malformed gets a 400 with an error text alone, while a refused file also gets the
 * kind of refusal.
 */
#include "sheet/names.h"

#include <fmt/format.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "common/json.h"
#include "sheet/exchange.h"
#include "sheet/names_reader.h"

namespace sheet {

namespace {

constexpr char kJsonContentType[] = "application/json";

void Answer(httplib::Response& res, int status, nlohmann::json body) {
  res.status = status;
  res.set_content(common::json::Dump(body), kJsonContentType);
}

// The kind's numeric value is the index into kRefusalWords, so the enum and the table must keep
// the same order.
void Refuse(httplib::Response& res, int status, const names::Refused& why) {
  Answer(
      res, status,
      {{"error", why.message}, {"kind", names::kRefusalWords[static_cast<std::size_t>(why.kind)]}});
}

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The file's name as the header carries it: every byte outside ASCII as
// %XX; none when an escape is malformed.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must be there: "%4" at the end is refused, while "%41" just fits.
    if (i + 2 >= text.size()) return std::nullopt;
    auto high = HexDigit(text[i + 1]);
    auto low = HexDigit(text[i + 2]);
    if (!high || !low) return std::nullopt;
    // "%D0" gives 13 * 16 + 0 = 208, one byte of a character that may take several escapes.
    decoded += static_cast<char>(*high * 16 + *low);
    i += 2;
  }
  return decoded;
}

}  // namespace

void AnswerNames(const httplib::Request& req, const std::string* body, httplib::Response& res) {
  if (body == nullptr) {
    // Any other status with a null body leaves the response as it was made.
    if (res.status == 413) {
      Refuse(res, 413,
             {names::Refusal::kTooLarge,
              fmt::format("the file is larger than {} bytes", names::kMaxFileBytes)});
    }
    return;
  }
  if (!req.has_header(names::kFileNameHeader)) {
    Answer(res, 400, {{"error", fmt::format("the request has no {}", names::kFileNameHeader)}});
    return;
  }
  auto file_name = PercentDecoded(req.get_header_value(names::kFileNameHeader));
  if (!file_name) {
    Answer(res, 400, {{"error", fmt::format("{} is not percent-encoded", names::kFileNameHeader)}});
    return;
  }
  auto read = names::ReadNames(*file_name, *body);
  if (!read) {
    Refuse(res, 422, read.error());
    return;
  }
  Answer(res, 200, {{"names", *read}});
}

}  // namespace sheet
