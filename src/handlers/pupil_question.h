#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/reader.h"
#include "handlers/outcome.h"
#include "handlers/vocabulary.h"
#include "models/records.h"

// What every step of an assessment shares: the assessment as read, the
// question to a pupil with the buttons under it, and the mark sheet's
// delivery. Score entry, the correction of a kept assessment and the class
// choice build on it; it builds on none of them.
namespace handlers {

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

// A pupil's saved points as the teacher typed them: "8, 10, 4".
std::string PointsShown(const models::Pupil& pupil);
std::string PointsShown(const std::vector<std::int64_t>& points);
// The question for a pupil's points, with what is saved for them already.
std::vector<Phrase> ScoresQuestion(const models::Pupil& pupil);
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
InlineRows UseTemplateReturnKeyboard(std::string_view template_id_text);
// The criteria as the first score prompt lists them ("\n\tCriteria:\n" and a
// line each), or as the format error repeats them (a line each).
std::vector<Phrase> CriteriaListing(const std::vector<models::Criterion>& criteria, bool for_error);
// The mark sheet of an assessment as a document, with the class's and the
// template's names from the assessment.
DeliverSheet SheetOf(const models::Assessment& assessment, bool templates_after);

}  // namespace handlers
