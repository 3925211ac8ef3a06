#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "handlers/template_use.h"
#include "models/records.h"

// The teacher's kept assessments: the lists (all of them, a class's, a
// template's), an assessment's card and what can be done from it: get its
// mark sheet again, write the notes for its analysis (analysis_notes.h),
// correct a pupil, continue it, delete it.
namespace handlers {

// Newest first: a line and a button per assessment, the button opening its card.
Reply AssessmentsScreen(const std::vector<models::Assessment>& assessments);
// The assessment with its pupils' points and its actions; "Continue" only
// while a pupil has no points yet, "Correct" only where the criteria are known.
Reply AssessmentCard(const models::Assessment& assessment,
                     const std::vector<models::Pupil>& pupils);

// "🗂 Assessments" under the template list, a template's card or a class's card.
Outcome ShowAssessments(const Request& request, db::Reader db);
// An assessment's button: its card.
Outcome OpenAssessment(const Request& request, db::Reader db);
// "📄 Get the mark sheet", and the button under a sheet that was not sent.
Outcome AssessmentSheet(const Request& request, db::Reader db);
// "✏️ Correct a pupil": the pupils to choose from; a pupil's button: the
// prompt for their corrected points.
Outcome ChoosePupilToCorrect(const Request& request, db::Reader db);
Outcome CorrectPupil(const Request& request, db::Reader db);
// "▶️ Continue": score entry goes on at the first pupil without points.
Outcome ContinueAssessment(const Request& request, db::Reader db);
// "🗑 Delete" asks; "Yes" deletes.
Outcome ConfirmAssessmentDeletion(const Request& request, db::Reader db);
Outcome DeleteConfirmedAssessment(const Request& request, db::Reader db);
// A "🔁 Send the mark sheet again" button of an older version, which named
// the template and the class: the assessment it belonged to, where that can
// be told, else a plain word that the sheet must be made again.
Outcome OldResendMarkSheet(const Request& request, db::Reader db);

// The decisions of the presses above, from the assessment the pressed button
// names and its pupils, as read; exposed for tests.
using AssessmentDecision = Outcome (*)(const Request& request, const models::Assessment& assessment,
                                       const std::vector<models::Pupil>& pupils);
// What every press of an assessment shares: an assessment that is not the
// presser's (or is gone) gets nothing, a failed read is logged and the
// teacher asked to try again later; otherwise the press's own decision.
Outcome DecideOnAssessment(const Request& request, const AssessmentRead& read,
                           AssessmentDecision decide);
Outcome DecideOpenAssessment(const Request& request, const models::Assessment& assessment,
                             const std::vector<models::Pupil>& pupils);
Outcome DecideAssessmentSheet(const Request& request, const models::Assessment& assessment,
                              const std::vector<models::Pupil>& pupils);
Outcome DecideChoosePupilToCorrect(const Request& request, const models::Assessment& assessment,
                                   const std::vector<models::Pupil>& pupils);
Outcome DecideCorrectPupil(const Request& request, const models::Assessment& assessment,
                           const std::vector<models::Pupil>& pupils);
Outcome DecideContinueAssessment(const Request& request, const models::Assessment& assessment,
                                 const std::vector<models::Pupil>& pupils);
Outcome DecideConfirmAssessmentDeletion(const Request& request,
                                        const models::Assessment& assessment,
                                        const std::vector<models::Pupil>& pupils);
Outcome DecideDeleteAssessment(const Request& request, const models::Assessment& assessment,
                               const std::vector<models::Pupil>& pupils);
// The old button: the assessment found for its class and template, and the
// template when that assessment's template is unknown.
Outcome DecideOldResend(const Request& request,
                        const common::Result<std::optional<models::Assessment>>& found,
                        const std::vector<models::Pupil>& pupils,
                        const common::Result<models::Template>& tmpl);

}  // namespace handlers
