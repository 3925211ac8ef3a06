#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"
#include "db/reader.h"
#include "handlers/language.h"
#include "http/client.h"

// The bot's side of the sheet service: the request made from a kept
// assessment (mark_sheet.h), its JSON (codec.h) and the exchange below.
namespace sheet_client {

// Orders mark sheets from the service at one address over one HTTP client;
// both must outlive it. Not thread-safe, as its HTTP client is not.
class Client {
 public:
  Client(http::Client& http, std::string service_url)
      : http_(http), service_url_(std::move(service_url)) {}

  // Gathers an assessment's header, criteria and pupils with their points (or
  // their absence), orders its workbook with the words of the teacher's
  // language, and fetches it. Returns the workbook's bytes, or an error whose
  // text can be shown to the teacher. Both requests together end within the
  // HTTP client's time limits.
  common::Result<std::string> UseTemplateGetData(db::Reader db, std::int64_t chatID,
                                                 std::int64_t assessmentID,
                                                 handlers::Language language);

 private:
  http::Client& http_;
  std::string service_url_;
};

}  // namespace sheet_client
