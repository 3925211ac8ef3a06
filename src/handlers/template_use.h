#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "handlers/request.h"
#include "handlers/vocabulary.h"
#include "models/records.h"
#include "telegram/types.h"

// Applying a template to a class: choose the class, type each student's
// points in turn, receive the finished mark sheet.
namespace handlers {

// "Use Template" on a template card: lists the classes and asks for one.
// The failure is returned for the step around it, which tells the teacher.
common::Status UseTemplate(const Request& request, const Context& ctx);
// The answer naming the class; a failure is logged.
void UseTemplateClassIDHandler(const Request& request, const Context& ctx);
// The answer carrying one student's points; after the last student, the
// workbook. A failure is logged.
void AddScoresToStudentTemplateHandler(const Request& request, const Context& ctx);

// When a mark sheet could not be had, the teacher is told so and offered
// one button that builds and sends it again from the stored points.
inline constexpr std::string_view kResendSheetLabel = "🔁 Send the mark sheet again";
inline constexpr std::string_view kSheetNotSent =
    "❌ The mark sheet was not sent. The points you typed are saved: press \"🔁 Send the mark "
    "sheet again\" to get it without typing them again.";

// The button under kSheetNotSent: the same template applied to the same class,
// read with the presser as owner, so only the teacher's own rows are used and
// anyone else's press gets nothing.
void ResendMarkSheet(const Request& request, const Context& ctx);

// What one answer of points does, decided from the stage, the text and what
// was read: the points for one student, or a reply that asks again.
struct ScoreEntry {
  enum class Outcome {
    kBadPoints,  // not one integer per criterion: reply, nothing changes
    kEntryLost,  // the student named by the stage is gone: reply, back to "main"
    kNext,       // store, move the stage to the next student, reply with its question
    kLast,       // store, back to "main", the mark sheet follows
  };
  Outcome outcome = Outcome::kBadPoints;
  models::Student student;  // kNext and kLast: the student, Points set
  std::string stage;        // the stage to write (kNext, kLast, kEntryLost)
  std::string reply;        // the text with the return keyboard (all but kLast)
};
ScoreEntry DecideScoreEntry(const vocab::ScoresPosition& position, std::string_view text,
                            const std::vector<models::Student>& students,
                            const std::vector<std::string>& criteria);

// Pure pieces, exposed for tests.
// The question for a student's points.
std::string ScoresQuestion(std::string_view student_name);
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
