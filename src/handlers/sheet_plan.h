#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/outcome.h"
#include "handlers/texts.h"
#include "models/records.h"
#include "sheet_client/codec.h"

// The mark sheet's road, decided: the request made from what was read, and
// the reply to each way its exchange with the sheet service can end. Nothing
// here reads, posts or sends; the executor does, in that order.
namespace handlers {

// A day the store wrote as YYYY-MM-DD; nothing for anything else.
std::optional<std::chrono::year_month_day> ParseDay(std::string_view text);

// The mark sheet of an assessment as the sheet service takes it: its header
// and criteria, each pupil with their points, absent, or not assessed yet,
// the names of the class and the template, the day it began, and every word
// of the workbook in the teacher's language. Earlier points of an unknown
// template get their criteria numbered.
sheet_client::XLSXRequest MarkSheetRequest(const models::Assessment& assessment,
                                           const std::vector<models::Pupil>& pupils,
                                           Language language);

// Why a workbook was not made: its points could not be read, or the
// exchange failed as the transport says.
enum class SheetFault { kNotRead, kNoAnswer, kRefused, kNotAWorkbook };
SheetFault FaultOf(sheet_client::Failure failure);

// The words of a fault, of a mark sheet or of the school's summary. The log
// shows them in English, with what the store or the service said.
Text FaultText(SheetFault fault, bool summary);

// The mark sheet was not made: "Something went wrong ..." with the fault's
// words (English alone quotes them), then the notice and the button that
// asks for it again.
Reply MarkSheetFailed(SheetFault fault, std::int64_t assessment_id);
// The workbook was made but Telegram refused the document: the notice alone.
Reply MarkSheetNotDelivered(std::int64_t assessment_id);
// The one button under either: the same assessment's sheet again.
InlineRows ResendSheetKeyboard(std::int64_t assessment_id);

// The document's caption; names are shortened with "…" so that it stays within
// Telegram's 1024 UTF-16 code units.
std::string MarkSheetCaption(Language language, std::string_view class_name, std::int64_t class_id,
                             std::size_t students, std::string_view template_name,
                             std::int64_t template_id);

}  // namespace handlers
