#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "handlers/vocabulary.h"
#include "models/records.h"

// Applying a template to a class: choose the class, type each student's
// points in turn, receive the finished mark sheet.
namespace handlers {

// "Use Template" on a template card: lists the classes and asks for one.
Outcome UseTemplateStep(const Request& request, db::Pool& db);
// The answer naming the class: asks for the first student's points.
Outcome UseTemplateClassIDHandler(const Request& request, db::Pool& db);
// The answer carrying one student's points; after the last student, the
// workbook.
Outcome AddScoresToStudentTemplateHandler(const Request& request, db::Pool& db);
// The button under the notice that a mark sheet was not sent: the same
// template applied to the same class, read with the presser as owner, so only
// the teacher's own rows are used and anyone else's press gets nothing.
Outcome ResendMarkSheet(const Request& request, db::Pool& db);

// What the steps read: the class, its students and the template with its
// criteria decoded.
struct TemplateCriteria {
  models::Template tmpl;
  std::vector<std::string> criteria;
};
struct ClassRead {
  common::Result<models::Class> cls;  // the zero record when the user has no such class
  common::Result<std::vector<models::Student>> students = std::vector<models::Student>();
  common::Result<TemplateCriteria> criteria = TemplateCriteria();
};

// The decisions, from what was read; exposed for tests.
Outcome DecideUseTemplate(const Request& request,
                          const common::Result<std::vector<models::Class>>& classes);
Outcome DecideClassChoice(const Request& request, const ClassRead& read);
Outcome DecideScores(const Request& request, const ClassRead& read);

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
  models::Student student;    // kNext and kLast: the student, Points set
  std::string stage;          // the stage to write (kNext, kLast, kEntryLost)
  std::vector<Phrase> reply;  // the text with the return keyboard (all but kLast)
};
ScoreEntry DecideScoreEntry(const vocab::ScoresPosition& position, std::string_view text,
                            const std::vector<models::Student>& students,
                            const std::vector<std::string>& criteria);

// Pure pieces, exposed for tests.
// The question for a student's points.
Phrase ScoresQuestion(std::string_view student_name);
InlineRows ResendSheetKeyboard(std::int64_t template_id, std::int64_t class_id);
InlineRows UseTemplateReturnKeyboard(std::string_view template_id_text);
// The reply when the workbook could not be had: after a failed request to the
// spreadsheet service "Something went wrong. Please try again later." with the
// error's text, then the notice; after a refused document the notice alone.
Reply SheetNotSent(const common::Error* service_error, std::int64_t template_id,
                   std::int64_t class_id);
std::vector<Phrase> ClassChoiceText(const std::vector<models::Class>& classes);
// The criteria as the first score prompt lists them ("\n\tCriteria:\n" and a
// line each), or as the format error repeats them (a line each).
std::vector<Phrase> CriteriaListing(const std::vector<std::string>& criteria, bool for_error);
// The document's caption; names are shortened with "…" so that it stays within
// Telegram's 1024 UTF-16 code units.
std::string MarkSheetCaption(Language language, std::string_view class_name, std::int64_t class_id,
                             std::size_t students, std::string_view template_name,
                             std::int64_t template_id);

}  // namespace handlers
