#include "sheet_client/client.h"

#include "common/log.h"
#include "db/assessments.h"
#include "sheet_client/codec.h"
#include "sheet_client/mark_sheet.h"

namespace sheet_client {

common::Result<std::string> Client::UseTemplateGetData(db::Reader db, std::int64_t chatID,
                                                       std::int64_t assessmentID,
                                                       handlers::Language language) {
  ASSIGN_OR_RETURN(auto assessment, db::GetAssessment(db, chatID, assessmentID));
  ASSIGN_OR_RETURN(auto pupils, db::GetPupils(db, chatID, assessmentID));
  std::string body = EncodeXLSXRequest(MarkSheetRequest(assessment, pupils, language));

  // Both requests share the exchange's one deadline.
  auto deadline = http_.Deadline();
  ASSIGN_OR_RETURN(auto reply, http_.Post(service_url_, "application/json", body, deadline),
                   "ordering the workbook");
  // Any status will do: a body that names the workbook is used.
  ASSIGN_OR_RETURN(auto address, DecodeURL(reply.body), "reading the sheet service's answer");
  ASSIGN_OR_RETURN(auto workbook, http_.Get(address.URL, deadline), "fetching the workbook");
  // The operator's guide quotes this line.
  common::Logf("Workbook received: {} bytes", workbook.body.size());
  return std::move(workbook.body);
}

}  // namespace sheet_client
