#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "handlers/points.h"
#include "handlers/pupil_question.h"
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
// The question for one pupil's corrected points in a kept assessment, with
// the criteria, what is saved for them and the buttons absent and back. The
// phrases before come first.
Reply CorrectionQuestion(const models::Assessment& assessment, const models::Pupil& chosen,
                         vocab::PupilRef pupil, std::vector<Phrase> before = {});
std::vector<Phrase> ClassChoiceText(const std::vector<models::Class>& classes);
// The classes to choose from, a button each above the one back to the
// template's card: as "Use Template" asks, and as it is asked again after a
// change of language.
Reply ClassChoiceQuestion(const std::vector<models::Class>& classes,
                          std::string_view template_id_text);

}  // namespace handlers
