#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "db/reader.h"
#include "handlers/language.h"
#include "http/client.h"

// The bot's side of the sheet service: the request made from a kept
// assessment (mark_sheet.h), its JSON (codec.h) and the exchange below.
namespace sheet_client {

// Where the service listens: a web address to post to
// ("http://127.0.0.1:8089/v1/xlsx"), or "unix:" and the path of its socket
// ("unix:/run/markbot-sheet-service/sheet.sock"), which nothing but the
// service can hold and only its group can reach.
struct ServiceAddress {
  std::string url;          // the address posted to; over a socket, http://localhost/v1/xlsx
  std::string unix_socket;  // empty for a web address
  bool operator==(const ServiceAddress&) const = default;
};

inline constexpr char kDefaultServiceAddress[] = "unix:/run/markbot-sheet-service/sheet.sock";

// The setting's value read; an error says what the value must be.
common::Result<ServiceAddress> ParseServiceAddress(std::string_view setting);

// The service's health check at the same place: http://host:port/healthz.
std::string HealthAddress(std::string_view url);

// No workbook of a class is near this size; an answer beyond it is not one.
inline constexpr std::size_t kMaxWorkbookBytes = 20 << 20;

inline constexpr char kXlsxContentType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Orders mark sheets from the service over one HTTP client, which must
// outlive it and was made with the address's socket, if any. Not
// thread-safe, as its HTTP client is not.
class Client {
 public:
  Client(http::Client& http, std::string url) : http_(http), url_(std::move(url)) {}

  // Gathers an assessment's header, criteria and pupils with their points (or
  // their absence), and orders its workbook, with the words of the teacher's
  // language, in the answer itself. Only a workbook is taken: status 200, a
  // zip archive's signature, at most kMaxWorkbookBytes. Anything else is an
  // error whose text is one sentence of ours a teacher may read, and whose
  // detail, for the log, what the service or the transport said. Ends within
  // the HTTP client's time limits.
  common::Result<std::string> UseTemplateGetData(db::Reader db, std::int64_t chatID,
                                                 std::int64_t assessmentID,
                                                 handlers::Language language);

 private:
  http::Client& http_;
  std::string url_;
};

}  // namespace sheet_client
