#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "handlers/points.h"
#include "handlers/request.h"
#include "handlers/vocabulary.h"
#include "models/records.h"

// Applying a template to a class: choose the class, which begins an
// assessment, then type each pupil's points in turn (or mark them absent, or
// go back one), and receive the finished mark sheet.
namespace handlers {

// "Use Template" on a template card: lists the classes and asks for one.
Outcome UseTemplate(const Request& request, db::Reader db);
// The answer naming the class: begins the assessment and asks for the first pupil.
Outcome UseTemplateClassIDHandler(const Request& request, db::Reader db);
// A class's button under the list: taken as its typed ID would be, but only
// while that teacher is choosing a class for the button's template.
Outcome ClassButtonPressed(const Request& request, db::Reader db);
// The answer carrying one pupil's points (or the word for absent); after the
// last pupil, the workbook.
Outcome AddScoresToStudentTemplateHandler(const Request& request, db::Reader db);
// "⬅️ Previous pupil" and "🚫 Absent" under a question, honoured only while
// that question is the one awaited.
Outcome PreviousPupil(const Request& request, db::Reader db);
Outcome AbsentPupil(const Request& request, db::Reader db);
// An edited message during score entry: edits are not applied, and the
// teacher is told how to mend points instead.
Outcome EditedDuringEntry(const Request& request, db::Reader db);
// The corrected points of one pupil of a kept assessment: stored, and the
// corrected mark sheet follows.
Outcome CorrectPointsStep(const Request& request, db::Reader db);

// One assessment as the steps read it, with its pupils: the one the stage or
// the pressed button names. The pupils are read only once the assessment was.
struct AssessmentRead {
  common::Result<models::Assessment> assessment = models::Assessment();
  common::Result<std::vector<models::Pupil>> pupils = std::vector<models::Pupil>();
};
AssessmentRead ReadAssessment(db::Reader db, std::int64_t user, std::int64_t assessment_id);
// What the score and correction steps cannot go on without: the assessment
// and its pupils, read, and a pupil at the position; the replies when they
// are not.
std::optional<Outcome> AssessmentUnusable(const AssessmentRead& read, std::int64_t position);

// What the class choice reads: the class, its students, the template and the
// ID the assessment will have.
struct ClassRead {
  common::Result<models::Class> cls = models::Class();  // the zero record when not the user's
  common::Result<std::vector<models::Student>> students = std::vector<models::Student>();
  common::Result<models::Template> tmpl = models::Template();
  common::Result<std::int64_t> assessment_id = 0;
};

// What the class choice reads for the class of that ID, in the teacher's stage.
ClassRead ReadClassChoice(db::Reader db, const Request& request, std::int64_t class_id);

// The decisions, from what was read.
Outcome DecideUseTemplate(const Request& request,
                          const common::Result<std::vector<models::Class>>& classes);
Outcome DecideClassChoice(const Request& request, const ClassRead& read);
// waiting: the points that wait for a press, when this message interrupts them.
Outcome DecideScores(const Request& request, const AssessmentRead& read,
                     const std::optional<models::WaitingPoints>& waiting = std::nullopt);
Outcome DecidePreviousPupil(const Request& request, const AssessmentRead& read);
Outcome DecideCorrection(const Request& request, const AssessmentRead& read);

// Pure pieces, shared by the steps and screens and tested on their own.
// A pupil's saved points as the teacher typed them: "8, 10, 4".
std::string PointsShown(const models::Pupil& pupil);
std::string PointsShown(const std::vector<std::int64_t>& points);
// The question for a pupil's points, with what is saved for them already.
std::vector<Phrase> ScoresQuestion(const models::Pupil& pupil);
// The question for one pupil's corrected points in a kept assessment, with
// the criteria, what is saved for them and the buttons absent and back. The
// phrases before come first.
Reply CorrectionQuestion(const models::Assessment& assessment, const models::Pupil& chosen,
                         vocab::PupilRef pupil, std::vector<Phrase> before = {});
// The question to the pupil at a position, with the buttons under it. The
// phrases before come first: what became of the answer before, or nothing.
Reply PupilQuestion(const models::Assessment& assessment, const std::vector<models::Pupil>& pupils,
                    std::int64_t position, std::vector<Phrase> before = {});
// The same question with the criteria listed before it: the first of the
// assessment, its continuation, and the question asked again in a new language.
Reply OpeningQuestion(const models::Assessment& assessment,
                      const std::vector<models::Pupil>& pupils, std::int64_t position);
// The buttons under a question: back to the previous pupil (from the
// second) and absent; who is left and the sheet now; and back to the
// template's card.
InlineRows QuestionKeyboard(vocab::PupilRef pupil, const models::Assessment& assessment);
InlineRows ResendSheetKeyboard(std::int64_t assessment_id);
InlineRows UseTemplateReturnKeyboard(std::string_view template_id_text);
// The reply when the workbook could not be had: after a failed request to the
// spreadsheet service "Something went wrong. Please try again later." with the
// error's text, then the notice; after a refused document the notice alone.
Reply SheetNotSent(const common::Error* service_error, std::int64_t assessment_id);
std::vector<Phrase> ClassChoiceText(const std::vector<models::Class>& classes);
// The classes to choose from, a button each above the one back to the
// template's card: as "Use Template" asks, and as it is asked again after a
// change of language.
Reply ClassChoiceQuestion(const std::vector<models::Class>& classes,
                          std::string_view template_id_text);
// The criteria as the first score prompt lists them ("\n\tCriteria:\n" and a
// line each), or as the format error repeats them (a line each).
std::vector<Phrase> CriteriaListing(const std::vector<models::Criterion>& criteria, bool for_error);
// The mark sheet of an assessment as a document, with the class's and the
// template's names from the assessment.
DeliverSheet SheetOf(const models::Assessment& assessment, bool templates_after);
// The document's caption; names are shortened with "…" so that it stays within
// Telegram's 1024 UTF-16 code units.
std::string MarkSheetCaption(Language language, std::string_view class_name, std::int64_t class_id,
                             std::size_t students, std::string_view template_name,
                             std::int64_t template_id);

}  // namespace handlers
