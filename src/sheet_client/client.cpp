/*
 * Posts JSON orders and class-list files to a sheet service through a borrowed HTTP client, and
 * checks each answer before handing it on. One configured address serves three endpoints: the
 * constructor derives the summary and names addresses from the mark-sheet address. MarkSheet and
 * Summary share Order, which retries a busy service and insists on a zip signature, while Names
 * makes a single request and reads JSON. Failures come back as a Failed whose kind separates no
 * answer, a refusal and a reply of the wrong form.
 */
#include "sheet_client/client.h"

#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/log.h"
#include "common/text.h"

namespace sheet_client {

namespace {

constexpr std::string_view kUnixScheme = "unix:";
constexpr char kPathOverSocket[] = "http://localhost/v1/xlsx";
// Every xlsx file is a zip archive, which starts with a local file header.
constexpr std::string_view kZipSignature = "PK\x03\x04";

std::unexpected<Failed> Fail(Failure kind, common::Error cause) {
  return std::unexpected(Failed{kind, std::move(cause)});
}

std::unexpected<Failed> Fail(Failure kind, std::string said) {
  return Fail(kind, common::Error(common::ErrorKind::kHttp, std::move(said)));
}

}  // namespace

common::Result<ServiceAddress> ParseServiceAddress(std::string_view setting) {
  bool ok = false;
  ServiceAddress address;
  if (setting.starts_with(kUnixScheme)) {
    std::string_view path = setting.substr(kUnixScheme.size());
    // The path must be absolute: "unix:/run/a.sock" passes and leaves "/run/a.sock" as the socket,
    // while "unix:run/a.sock" is refused.
    ok = path.starts_with('/') && !common::HasControlOrSpace(path);
    address = {kPathOverSocket, std::string(path)};
  } else {
    ok = (setting.starts_with("http://") || setting.starts_with("https://")) &&
         !common::HasControlOrSpace(setting);
    address = {std::string(setting), {}};
  }
  if (!ok) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "unix: and the absolute path of the sheet service's socket, or an "
                        "http:// address");
  }
  return address;
}

namespace {

// The scheme, host and port of an address, without its path.
std::string_view Origin(std::string_view url) {
  auto scheme = url.find("://");
  return url.substr(0, url.find_first_of("/?#", scheme == std::string_view::npos ? 0 : scheme + 3));
}

}  // namespace

std::string HealthAddress(std::string_view url) { return std::string(Origin(url)) + "/healthz"; }

namespace {

// The address of another path of the service that makes mark sheets at url.
std::string SiblingAddress(std::string_view url, std::string_view path) {
  constexpr std::string_view kSheetPath = "/v1/xlsx";
  if (url.ends_with(kSheetPath)) {
    return std::string(url.substr(0, url.size() - kSheetPath.size())) + std::string(path);
  }
  return std::string(Origin(url)) + std::string(path);
}

// Every byte but the unreserved ones as %XX, as the file-name header wants it.
std::string PercentEncoded(std::string_view text) {
  std::string encoded;
  // The loop variable is unsigned because std::isalnum is undefined for negative values. A space
  // becomes %20 and a line break %0A, so a file name cannot end the header line early.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded += fmt::format("%{:02X}", c);
    }
  }
  return encoded;
}

std::optional<sheet::names::Refusal> RefusalOf(const nlohmann::json& answer) {
  auto kind = answer.is_object() ? answer.find("kind") : answer.end();
  if (kind == answer.end() || !kind->is_string()) return std::nullopt;
  for (std::size_t at = 0; at < std::size(sheet::names::kRefusalWords); ++at) {
    // The word's index becomes the enum's value, so kRefusalWords must keep the order of the
    // Refusal enumerators.
    if (*kind == sheet::names::kRefusalWords[at]) return static_cast<sheet::names::Refusal>(at);
  }
  return std::nullopt;
}

}  // namespace

std::string SummaryAddress(std::string_view url) { return SiblingAddress(url, "/v1/summary"); }

std::string NamesAddress(std::string_view url) { return SiblingAddress(url, sheet::names::kPath); }

Client::Client(http::Client& http, std::string url)
    : http_(http),
      url_(std::move(url)),
      summary_url_(SummaryAddress(url_)),
      names_url_(NamesAddress(url_)) {}

Exchanged<NamesRead> Client::Names(std::string_view file_name, std::string_view bytes) {
  // The names of 200 pupils are a few kilobytes; an answer far past that is none.
  constexpr std::size_t kMaxAnswerBytes = 1 << 20;
  auto reply = http_.Post(names_url_, "application/octet-stream", bytes, http_.Deadline(),
                          {.accept = "application/json",
                           .max_body = kMaxAnswerBytes,
                           .headers = {fmt::format("{}: {}", sheet::names::kFileNameHeader,
                                                   PercentEncoded(file_name))}});
  if (!reply) return Fail(Failure::kNoAnswer, reply.error());
  if (reply->too_large) {
    return Fail(Failure::kNotAWorkbook, fmt::format("It answered {} with more than {} bytes.",
                                                    reply->status, kMaxAnswerBytes));
  }
  // A body that is not JSON parses to a discarded value, which is no object, so the lookups below
  // find nothing in it instead of throwing.
  auto answer = nlohmann::json::parse(reply->body, nullptr, /*allow_exceptions=*/false);
  if (reply->status == 422 || reply->status == 413) {
    // A refusal of a known kind is a successful exchange with no names. A 422 or 413 without one
    // falls through to the status check and becomes kRefused.
    if (auto refusal = RefusalOf(answer)) return NamesRead{.names = {}, .refusal = refusal};
  }
  if (reply->status != 200) {
    return Fail(Failure::kRefused,
                fmt::format("It answered {}: {}", reply->status, ServiceError(reply->body)));
  }
  auto names = answer.is_object() ? answer.find("names") : answer.end();
  if (names == answer.end() || !names->is_array()) {
    return Fail(Failure::kNotAWorkbook,
                fmt::format("It answered 200: {}", ServiceError(reply->body)));
  }
  NamesRead read;
  for (const auto& name : *names) {
    // Entries that are not strings are skipped, and an empty list is still a success.
    if (name.is_string()) read.names.push_back(name.get<std::string>());
  }
  return read;
}

Exchanged<std::string> Client::MarkSheet(const std::string& body) { return Order(url_, body); }

Exchanged<std::string> Client::Summary(const std::string& body) {
  return Order(summary_url_, body);
}

Exchanged<std::string> Client::Order(const std::string& url, const std::string& body) {
  // A service that serves as many requests as it can answers 503 at once and
  // asks for a second's patience: the order is sent again, within the same
  // deadline, a few times at most.
  constexpr int kBusyTries = 3;
  constexpr auto kBusyPause = std::chrono::seconds(1);
  auto deadline = http_.Deadline();
  auto reply = http_.Post(url, "application/json", body, deadline,
                          {.accept = kXlsxContentType, .max_body = kMaxWorkbookBytes});
  // With three tries there are at most two pauses, and a pause starts only if it would end before
  // the deadline. A transport error ends the loop at once, and a last 503 is reported as kRefused
  // by the status check below.
  for (int tries = 1; reply && reply->status == 503 && tries < kBusyTries &&
                      http::Client::Clock::now() + kBusyPause < deadline && !http_.interrupted();
       ++tries) {
    std::this_thread::sleep_for(kBusyPause);
    reply = http_.Post(url, "application/json", body, deadline,
                       {.accept = kXlsxContentType, .max_body = kMaxWorkbookBytes});
  }
  if (!reply) return Fail(Failure::kNoAnswer, reply.error());
  if (reply->too_large) {
    return Fail(Failure::kNotAWorkbook, fmt::format("It answered {} with more than {} bytes.",
                                                    reply->status, kMaxWorkbookBytes));
  }
  if (reply->status != 200) {
    return Fail(Failure::kRefused,
                fmt::format("It answered {}: {}", reply->status, ServiceError(reply->body)));
  }
  // Status 200 alone does not prove a workbook, so a body without the signature is quoted in the
  // error instead of being passed on as a file.
  if (!reply->body.starts_with(kZipSignature)) {
    return Fail(Failure::kNotAWorkbook,
                fmt::format("It answered 200: {}", ServiceError(reply->body)));
  }
  // The operator's guide quotes this line.
  common::Logf("Workbook received: {} bytes", reply->body.size());
  // The body is a member of reply, so without std::move it would be copied, up to 20 MiB of it.
  return std::move(reply->body);
}

}  // namespace sheet_client
