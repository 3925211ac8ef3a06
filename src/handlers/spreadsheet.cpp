#include "handlers/spreadsheet.h"

#include <fmt/format.h>

#include "common/json.h"
#include "common/log.h"
#include "db/classes.h"
#include "db/templates.h"
#include "http/curl.h"
#include "models/xlsx.h"

namespace handlers {
namespace {

using common::ErrorKind;
using common::Fail;

// The one HTTP client of the spreadsheet exchange: used only by the update
// loop, kept for the life of the process so its connection stays alive.
CURL* SheetClient() {
  static http::CurlHandle client(curl_easy_init());
  return client.get();
}

// Prepares the shared handle for one request; the body is collected into sink.
void Prepare(CURL* curl, const std::string& url, std::string& sink) {
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // The service names the address to fetch; it may only ever be a web address,
  // never a local file or another protocol.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, http::AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
}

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

common::Result<std::string> UseTemplateGetData(db::Pool& db, std::string_view service_url,
                                               std::int64_t chatID, std::int64_t classID,
                                               std::int64_t templateID) {
  auto request = BuildRequest(db, chatID, classID, templateID);
  if (!request) return Fail(request.error());
  std::string body = models::EncodeXLSXRequest(*request);

  CURL* curl = SheetClient();
  if (!curl) return Fail(ErrorKind::kHttp, "cannot create an HTTP client");

  std::string reply;
  Prepare(curl, std::string(service_url), reply);
  http::CurlSlist headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  if (CURLcode code = curl_easy_perform(curl); code != CURLE_OK) {
    return Fail(ErrorKind::kHttp,
                fmt::format("Post \"{}\": {}", service_url, curl_easy_strerror(code)));
  }
  // Any status will do: a body that names the workbook is used.
  auto address = models::DecodeURL(reply);
  if (!address) return Fail(address.error());

  std::string workbook;
  Prepare(curl, address->URL, workbook);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (CURLcode code = curl_easy_perform(curl); code != CURLE_OK) {
    return Fail(ErrorKind::kHttp,
                fmt::format("Get \"{}\": {}", address->URL, curl_easy_strerror(code)));
  }
  common::Logf("Workbook received: {} bytes", workbook.size());
  return workbook;
}

}  // namespace handlers
