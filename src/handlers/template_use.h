#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "handlers/request.h"
#include "models/records.h"
#include "telegram/client.h"
#include "telegram/types.h"

// Applying a template to a class: choose the class, type each student's
// points in turn, receive the finished mark sheet.
namespace handlers {

// "Use Template" on a template card: lists the classes and asks for one.
common::Status UseTemplate(telegram::Client& bot, const telegram::Update& update);
// The answer naming the class.
common::Status UseTemplateClassIDHandler(const std::string& stage, telegram::Client& bot,
                                         const telegram::Update& update);
// The answer carrying one student's points; after the last student, the workbook.
common::Status AddScoresToStudentTemplateHandler(const std::string& stage, telegram::Client& bot,
                                                 const telegram::Update& update);

// When a mark sheet could not be had, the teacher is told so and offered
// one button that builds and sends it again from the stored points.
inline constexpr std::string_view kResendSheetLabel = "🔁 Send the mark sheet again";
inline constexpr std::string_view kSheetNotSent =
    "❌ The mark sheet was not sent. The points you typed are saved: press \"🔁 Send the mark "
    "sheet again\" to get it without typing them again.";

// The button under kSheetNotSent: the same template applied to the same class,
// read with the presser as owner, so only the teacher's own rows are used and
// anyone else's press gets nothing.
void ResendMarkSheet(const Request& request, telegram::Client& bot);

// Pure pieces, exposed for tests.
telegram::InlineKeyboard ResendSheetKeyboard(std::int64_t template_id, std::int64_t class_id);
// The reply when the workbook could not be had: after a failed request to the
// spreadsheet service "Something went wrong. Please try again later." with the
// error's text, then kSheetNotSent; after a refused document kSheetNotSent alone.
std::string SheetNotSentText(const common::Error* service_error);
telegram::InlineKeyboard UseTemplateReturnKeyboard(std::string_view template_id_text);
std::string ClassChoiceText(const std::vector<models::Class>& classes);
// The criteria as the first score prompt lists them ("\n\tCriteria:\n" and a
// line each), or as the format error repeats them ("\n" and a line each).
std::string CriteriaListing(const std::vector<std::string>& criteria, bool for_error);
// The document's caption; names are shortened with "…" so that it stays within
// Telegram's 1024 UTF-16 code units.
std::string MarkSheetCaption(std::string_view class_name, std::int64_t class_id,
                             std::size_t students, std::string_view template_name,
                             std::int64_t template_id);

}  // namespace handlers
