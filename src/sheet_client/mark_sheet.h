#pragma once

#include <vector>

#include "handlers/texts.h"
#include "models/records.h"
#include "sheet_client/codec.h"

namespace sheet_client {

// The mark sheet of an assessment as the sheet service takes it: its header
// and criteria, each pupil with their points, absent, or not assessed yet,
// the names of the class and the template, the day it began, and every word
// of the workbook in the teacher's language. Earlier points of an unknown
// template get their criteria numbered.
// A day the store wrote as YYYY-MM-DD; nothing for anything else.
std::optional<std::chrono::year_month_day> ParseDay(std::string_view text);

XLSXRequest MarkSheetRequest(const models::Assessment& assessment,
                             const std::vector<models::Pupil>& pupils, handlers::Language language);

}  // namespace sheet_client
