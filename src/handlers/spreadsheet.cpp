#include "handlers/spreadsheet.h"

#include <fmt/format.h>

#include "common/json.h"
#include "common/log.h"
#include "db/classes.h"
#include "db/templates.h"
#include "http/client.h"
#include "models/xlsx.h"

namespace handlers {
namespace {

using common::Fail;

common::Result<models::XLSXRequest> BuildRequest(db::Pool& db, std::int64_t chatID,
                                                 std::int64_t classID, std::int64_t templateID) {
  auto tmpl = db::GetTemplateByUserID(db, chatID, templateID);
  if (!tmpl) return Fail(tmpl.error());
  auto students = db::GetStudentsByClassID(db, classID, chatID);
  if (!students) return Fail(students.error());

  models::XLSXRequest request;
  request.Header = tmpl->Header;
  auto criteria = common::json::DecodeStringArray(tmpl->Criteria);
  if (!criteria) return Fail(criteria.error());
  request.Criteria = std::move(*criteria);
  if (!students->empty()) request.Students.emplace();
  for (const auto& student : *students) {
    auto points = models::DecodePoints(student.Points);
    if (!points) return Fail(points.error());
    request.Students->push_back(models::XLSXStudent{student.Name, std::move(*points)});
  }
  return request;
}

}  // namespace

common::Result<std::string> UseTemplateGetData(db::Pool& db, http::Client& client,
                                               std::string_view service_url, std::int64_t chatID,
                                               std::int64_t classID, std::int64_t templateID) {
  auto request = BuildRequest(db, chatID, classID, templateID);
  if (!request) return Fail(request.error());
  std::string body = models::EncodeXLSXRequest(*request);

  // Both requests share the exchange's one deadline.
  auto deadline = client.Deadline();
  auto reply = client.Post(std::string(service_url), "application/json", body, deadline);
  if (!reply) return Fail(reply.error());
  // Any status will do: a body that names the workbook is used.
  auto address = models::DecodeURL(reply->body);
  if (!address) return Fail(address.error());

  auto workbook = client.Get(address->URL, deadline);
  if (!workbook) return Fail(workbook.error());
  common::Logf("Workbook received: {} bytes", workbook->body.size());
  return std::move(workbook->body);
}

}  // namespace handlers
