#include "sheet_client/client.h"

#include <fmt/format.h>

#include <set>

#include "common/log.h"
#include "common/text.h"
#include "db/assessments.h"
#include "sheet_client/codec.h"
#include "sheet_client/mark_sheet.h"
#include "sheet_client/school_summary.h"

namespace sheet_client {

namespace {

constexpr std::string_view kUnixScheme = "unix:";
constexpr char kPathOverSocket[] = "http://localhost/v1/xlsx";
// Every xlsx file is a zip archive, which starts with a local file header.
constexpr std::string_view kZipSignature = "PK\x03\x04";

// What the teacher reads, in place of a library's or a peer's words.
constexpr char kNotRead[] = "The mark sheet's points could not be read.";
constexpr char kNoAnswer[] = "The sheet service did not answer.";
constexpr char kRefused[] = "The sheet service refused the mark sheet.";
constexpr char kSummaryRefused[] = "The sheet service refused the school's summary.";
constexpr char kNotAWorkbook[] =
    "The sheet service answered with something that is not a workbook.";

common::Error Said(common::Error error, std::string_view sentence) {
  error.detail = error.detail.empty() ? error.text : error.text + " " + error.detail;
  error.text = sentence;
  return error;
}

common::Error Said(std::string_view sentence, std::string detail) {
  common::Error error(common::ErrorKind::kHttp, std::string(sentence));
  error.detail = std::move(detail);
  return error;
}

}  // namespace

common::Result<ServiceAddress> ParseServiceAddress(std::string_view setting) {
  bool ok = false;
  ServiceAddress address;
  if (setting.starts_with(kUnixScheme)) {
    std::string_view path = setting.substr(kUnixScheme.size());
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

std::string SummaryAddress(std::string_view url) {
  constexpr std::string_view kSheetPath = "/v1/xlsx";
  if (url.ends_with(kSheetPath)) {
    return std::string(url.substr(0, url.size() - kSheetPath.size())) + "/v1/summary";
  }
  return std::string(Origin(url)) + "/v1/summary";
}

Client::Client(http::Client& http, std::string url)
    : http_(http), url_(std::move(url)), summary_url_(SummaryAddress(url_)) {}

common::Result<std::string> Client::UseTemplateGetData(db::Reader db, std::int64_t chatID,
                                                       std::int64_t assessmentID,
                                                       handlers::Language language) {
  auto assessment = db::GetAssessment(db, chatID, assessmentID);
  if (!assessment) return common::Fail(Said(assessment.error(), kNotRead));
  auto pupils = db::GetPupils(db, chatID, assessmentID);
  if (!pupils) return common::Fail(Said(pupils.error(), kNotRead));
  return Order(url_, EncodeXLSXRequest(MarkSheetRequest(*assessment, *pupils, language)), kRefused);
}

common::Result<SummaryMade> Client::SchoolSummary(db::Reader db,
                                                  const handlers::vocab::SummaryRef& summary,
                                                  handlers::Language language) {
  constexpr char kSummaryNotRead[] = "The school's assessments could not be read.";
  auto all = db::GetSchoolAssessments(db, summary.Year());
  if (!all) return common::Fail(Said(all.error(), kSummaryNotRead));
  auto chosen = InSummary(*all, summary);
  SummaryMade made;
  made.assessments = chosen.size();
  if (chosen.empty()) return made;
  std::set<std::int64_t> teachers;
  for (const auto* one : chosen) teachers.insert(one->Kept.UserID);
  made.teachers = teachers.size();
  const auto& first = chosen.front()->Kept;
  made.group = handlers::GroupArgs(handlers::GroupOf(first.Date, first.Header), TypedExam(chosen));
  if (summary.grade) made.grade = handlers::GradeOf(first.Header);
  auto too_large = [&] {
    made.too_large = true;
    if (!summary.grade) made.by_grade = GradesOf(chosen);
    return made;
  };
  // The store's counts tell a group too large before its points are read.
  if (chosen.size() > kMaxSummaryAssessments || AssessedPupils(chosen) > kMaxSummaryTotals) {
    return too_large();
  }
  std::vector<std::int64_t> ids;
  ids.reserve(chosen.size());
  for (const auto* one : chosen) ids.push_back(one->Kept.ID);
  auto points = db::GetAssessedPoints(db, ids);
  if (!points) return common::Fail(Said(points.error(), kSummaryNotRead));
  XLSXSummary request = SummaryRequest(chosen, *points, summary, language);
  std::string body = EncodeSummaryRequest(request);
  if (!Fits(request) || body.size() > kMaxSummaryBodyBytes) return too_large();
  ASSIGN_OR_RETURN(made.workbook, Order(summary_url_, body, kSummaryRefused));
  return made;
}

common::Result<std::string> Client::Order(const std::string& url, const std::string& body,
                                          std::string_view refused) {
  auto reply = http_.Post(url, "application/json", body, http_.Deadline(),
                          {.accept = kXlsxContentType, .max_body = kMaxWorkbookBytes});
  if (!reply) return common::Fail(Said(reply.error(), kNoAnswer));
  if (reply->too_large) {
    return common::Fail(Said(kNotAWorkbook, fmt::format("It answered {} with more than {} bytes.",
                                                        reply->status, kMaxWorkbookBytes)));
  }
  if (reply->status != 200) {
    return common::Fail(
        Said(refused, fmt::format("It answered {}: {}", reply->status, ServiceError(reply->body))));
  }
  if (!reply->body.starts_with(kZipSignature)) {
    return common::Fail(
        Said(kNotAWorkbook, fmt::format("It answered 200: {}", ServiceError(reply->body))));
  }
  // The operator's guide quotes this line.
  common::Logf("Workbook received: {} bytes", reply->body.size());
  return std::move(reply->body);
}

}  // namespace sheet_client
