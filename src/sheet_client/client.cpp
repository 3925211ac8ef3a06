#include "sheet_client/client.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "db/assessments.h"
#include "sheet_client/codec.h"
#include "sheet_client/mark_sheet.h"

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

std::string HealthAddress(std::string_view url) {
  auto scheme = url.find("://");
  auto path = url.find_first_of("/?#", scheme == std::string_view::npos ? 0 : scheme + 3);
  return std::string(url.substr(0, path)) + "/healthz";
}

common::Result<std::string> Client::UseTemplateGetData(db::Reader db, std::int64_t chatID,
                                                       std::int64_t assessmentID,
                                                       handlers::Language language) {
  auto assessment = db::GetAssessment(db, chatID, assessmentID);
  if (!assessment) return common::Fail(Said(assessment.error(), kNotRead));
  auto pupils = db::GetPupils(db, chatID, assessmentID);
  if (!pupils) return common::Fail(Said(pupils.error(), kNotRead));
  std::string body = EncodeXLSXRequest(MarkSheetRequest(*assessment, *pupils, language));

  auto reply = http_.Post(url_, "application/json", body, http_.Deadline(),
                          {.accept = kXlsxContentType, .max_body = kMaxWorkbookBytes});
  if (!reply) return common::Fail(Said(reply.error(), kNoAnswer));
  if (reply->too_large) {
    return common::Fail(Said(kNotAWorkbook, fmt::format("It answered {} with more than {} bytes.",
                                                        reply->status, kMaxWorkbookBytes)));
  }
  if (reply->status != 200) {
    return common::Fail(Said(
        kRefused, fmt::format("It answered {}: {}", reply->status, ServiceError(reply->body))));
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
