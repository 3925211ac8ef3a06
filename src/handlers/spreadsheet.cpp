/*
 * Reads the teacher's assessment and its pupils, posts them as JSON to the spreadsheet service,
 * then downloads the workbook from the address found in the reply. Each step hands its error
 * straight back to the caller, so nothing is posted when a database read fails.
 */
#include "handlers/spreadsheet.h"

#include "common/log.h"
#include "db/assessments.h"
#include "handlers/mark_sheet.h"
#include "http/client.h"
#include "models/xlsx.h"

namespace handlers {

common::Result<std::string> UseTemplateGetData(db::Pool& db, http::Client& client,
                                               std::string_view service_url, std::int64_t chatID,
                                               std::int64_t assessmentID, Language language) {
  ASSIGN_OR_RETURN(auto assessment, db::GetAssessment(db, chatID, assessmentID));
  ASSIGN_OR_RETURN(auto pupils, db::GetPupils(db, chatID, assessmentID));
  std::string body = models::EncodeXLSXRequest(MarkSheetRequest(assessment, pupils, language));

  // Both requests share the exchange's one deadline.
  auto deadline = client.Deadline();
  ASSIGN_OR_RETURN(auto reply,
                   client.Post(std::string(service_url), "application/json", body, deadline));
  // Any status will do: a body that names the workbook is used.
  ASSIGN_OR_RETURN(auto address, models::DecodeURL(reply.body));
  ASSIGN_OR_RETURN(auto workbook, client.Get(address.URL, deadline));
  common::Logf("Workbook received: {} bytes", workbook.body.size());
  // The explicit move matters: the body is a member of a local, which a plain return would copy
  // instead of moving.
  return std::move(workbook.body);
}

}  // namespace handlers
