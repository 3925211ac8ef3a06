#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "db/reader.h"
#include "handlers/language.h"
#include "handlers/school.h"
#include "handlers/vocabulary.h"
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

// What became of a school's summary asked for.
struct SummaryMade {
  std::string workbook;              // empty when nothing was made
  std::vector<handlers::Arg> group;  // its words, for the caption and the file's name
  std::optional<std::string> grade;  // the grade of a summary of one grade
  std::size_t assessments = 0;       // none: the group holds no assessment now
  std::size_t teachers = 0;
  // Too large for one workbook: of a whole group, its grades to ask for one
  // by one; of one grade, nothing more can be done.
  bool too_large = false;
  std::vector<handlers::GradeShare> by_grade{};
};

// Orders mark sheets from the service over one HTTP client, which must
// outlive it and was made with the address's socket, if any. Not
// thread-safe, as its HTTP client is not.
class Client {
 public:
  Client(http::Client& http, std::string url);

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

  // Gathers every teacher's assessments of a group of the school (or of one
  // grade of it) and orders its summary, as UseTemplateGetData orders a mark
  // sheet. A group over what one workbook may hold is not asked for: its
  // grades come back instead.
  common::Result<SummaryMade> SchoolSummary(db::Reader db,
                                            const handlers::vocab::SummaryRef& summary,
                                            handlers::Language language);

 private:
  // Posts a request and takes a workbook back, or says what it got instead;
  // refused is the sentence for a refusal.
  common::Result<std::string> Order(const std::string& url, const std::string& body,
                                    std::string_view refused);

  http::Client& http_;
  std::string url_;
  std::string summary_url_;  // the same service's summaries
};

// Where the service that makes mark sheets at url makes the school's summary.
std::string SummaryAddress(std::string_view url);

}  // namespace sheet_client
