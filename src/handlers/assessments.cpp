/*
 * Turns presses of a teacher's assessment buttons into Outcome values that hold the writes, the
 * next stage and the actions to carry out. A handler that takes a db::Reader finds the
 * assessment's ID in the button's data and passes it with a decision function to OnAssessment,
 * which reads the assessment and its pupils for that user. DecideOnAssessment answers a missing
 * row or a failed read itself, so a decision runs only on records that were read. The decisions
 * use nothing but their arguments, and the database changes they want are only listed in the
 * outcome. OldResendMarkSheet makes its own reads, because its button names a class and a template
 * and no assessment.
 */
#include "handlers/assessments.h"

#include "common/text.h"
#include "db/assessments.h"
#include "db/templates.h"
#include "handlers/failures.h"
#include "handlers/menu.h"
#include "handlers/template_use.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

// The template's name as a list shows it; earlier points have none.
Arg TemplateName(const models::Assessment& assessment) {
  if (!assessment.TemplateID) return {"template", Text::kEarlierPoints};
  return {"template", assessment.TemplateName};
}

// The day of the assessment, written as the teacher's language writes dates.
Arg DayOf(const models::Assessment& assessment) { return {"date", Day{assessment.Date}}; }

// The screen is given no ID, so this is the list of all assessments and not that of one class or
// template.
Show AssessmentsList() {
  return Show{.screen = {Screen::Kind::kAssessments}, .on_failure = kAssessmentsFailed};
}

// Of the data of a button: the identifier after the prefix.
std::int64_t IdAfter(std::string_view data) { return vocab::LastFieldID(data); }

}  // namespace

// The order is that of the vector; nothing is sorted here. Text lines and button rows are added in
// the same loop, so the n-th button belongs to the line numbered n. The number stands in the text
// only: a button is known by its class, template and date.
Reply AssessmentsScreen(const std::vector<models::Assessment>& assessments) {
  Reply screen{{{Text::kAssessmentsHeader}}};
  InlineRows keyboard;
  if (assessments.empty()) screen.text.push_back({Text::kNoAssessments});
  std::int64_t position = 0;
  for (const auto& a : assessments) {
    Phrase line{Text::kAssessmentLine,
                {{"number", ++position}, {"class", a.ClassName}, TemplateName(a), DayOf(a)}};
    // Points without a template get their own status before Complete() is asked, so they are never
    // listed as in progress.
    if (!a.TemplateID) {
      line.args.emplace_back("status", Text::kEarlierPoints);
    } else if (a.Complete()) {
      line.args.emplace_back("status", Text::kComplete);
    } else {
      // An unfinished assessment uses another phrase with its own arguments. Absent pupils count
      // as done, since nothing more is awaited from them: 20 assessed and 2 absent of 25 pupils
      // gives done 22 and count 25.
      line.key = Text::kAssessmentLineInProgress;
      line.args.emplace_back("done", a.Assessed + a.Absent);
      line.args.emplace_back("count", a.Pupils);
    }
    screen.text.push_back(std::move(line));
    keyboard.push_back(
        {Button{{Text::kAssessmentButton, {{"class", a.ClassName}, TemplateName(a), DayOf(a)}},
                vocab::WithID(vocab::kAssessment, a.ID)}});
  }
  // Only the first row of that keyboard is taken, so ReturnToTemplatesKeyboard must not be empty.
  keyboard.push_back(ReturnToTemplatesKeyboard().front());
  screen.keyboard = std::move(keyboard);
  return screen;
}

Reply AssessmentCard(const models::Assessment& assessment,
                     const std::vector<models::Pupil>& pupils) {
  Reply card{{{Text::kAssessmentCard,
               {{"class", assessment.ClassName},
                TemplateName(assessment),
                DayOf(assessment),
                {"count", assessment.Pupils},
                {"assessed", assessment.Assessed},
                {"absent", assessment.Absent}}}}};
  for (const auto& pupil : pupils) {
    // Position counts from zero and the teacher sees numbers from one: position 0 is shown as 1.
    std::int64_t number = pupil.Position + 1;
    // Absence is tested before points, so a pupil marked absent is shown as absent even if the
    // record holds points.
    if (pupil.Absent) {
      card.text.push_back({Text::kPupilAbsent, {{"number", number}, {"name", pupil.Name}}});
    } else if (!pupil.Points) {
      card.text.push_back({Text::kPupilWaiting, {{"number", number}, {"name", pupil.Name}}});
    } else {
      card.text.push_back(
          {Text::kPupilPoints,
           {{"number", number}, {"name", pupil.Name}, {"points", PointsShown(pupil)}}});
    }
  }
  InlineRows keyboard = {
      {Button{{Text::kSheetButton}, vocab::WithID(vocab::kAssessmentSheet, assessment.ID)}},
      {Button{{Text::kNotesButton}, vocab::WithID(vocab::kAnalysisNotes, assessment.ID)}}};
  // Points can only be typed against known criteria.
  if (assessment.TemplateID) {
    keyboard.push_back(
        {Button{{Text::kCorrectButton}, vocab::WithID(vocab::kCorrectAssessment, assessment.ID)}});
    // FirstAwaited yields nothing when no pupil is left to score, and then the button is left out.
    // DecideContinueAssessment makes the same two checks, because a card sent earlier keeps its
    // button.
    if (FirstAwaited(pupils)) {
      keyboard.push_back({Button{{Text::kContinueButton},
                                 vocab::WithID(vocab::kContinueAssessment, assessment.ID)}});
    }
  }
  keyboard.push_back(
      {Button{{Text::kDeleteButton}, vocab::WithID(vocab::kDeleteAssessment, assessment.ID)}});
  // The data names no class or template, so this leads to the full list even when the card was
  // opened from a narrower one.
  keyboard.push_back({Button{{Text::kReturnBack}, std::string(vocab::kAssessments)}});
  card.keyboard = std::move(keyboard);
  return card;
}

// Reads nothing itself: the prefix of the button's data picks the screen, and the Show action
// carries it. Data with neither prefix means the full list, for which no ID is needed.
Outcome ShowAssessments(const Request& request, db::Reader) {
  Screen screen{Screen::Kind::kAssessments};
  if (request.text.starts_with(vocab::kClassAssessments)) {
    screen = {Screen::Kind::kClassAssessments, IdAfter(request.text)};
  } else if (request.text.starts_with(vocab::kTemplateAssessments)) {
    screen = {Screen::Kind::kTemplateAssessments, IdAfter(request.text)};
  }
  return {.actions = {DeletePressed{kDeleteFailed},
                      Show{.screen = screen, .on_failure = kAssessmentsFailed}}};
}

Outcome DecideOnAssessment(const Request& request, const AssessmentRead& read,
                           AssessmentDecision decide) {
  // Every read is scoped by the presser: another teacher's assessment is
  // simply not found, and such a press gets nothing.
  if (!read.assessment && read.assessment.error().kind == common::ErrorKind::kNoRow) return {};
  // A missing assessment has already been dealt with above, so what arrives here is a read that
  // truly failed. The pupils' error is looked at only when the assessment itself was read.
  if (!read.assessment || !read.pupils) {
    const auto& error = !read.assessment ? read.assessment.error() : read.pupils.error();
    return {.actions = {LogFailedRead(error), Send{Say(Text::kTryAgainLater)}}};
  }
  return decide(request, *read.assessment, *read.pupils);
}

// The stage is set only when the teacher comes from a note's question; for other stages it is left
// unset in the outcome.
Outcome DecideOpenAssessment(const Request& request, const models::Assessment& a,
                             const std::vector<models::Pupil>& pupils) {
  Outcome outcome{.actions = {DeletePressed{kDeleteFailed}, Send{AssessmentCard(a, pupils)}}};
  // Back from a note's question: the next message is no note.
  if (request.stage.starts_with(vocab::kStageAnalysisNotes)) {
    outcome.stage = std::string(vocab::kStageMain);
  }
  return outcome;
}

Outcome DecideAssessmentSheet(const Request&, const models::Assessment& a,
                              const std::vector<models::Pupil>&) {
  return {.actions = {DeletePressed{kDeleteFailed}, SheetOf(a, /*templates_after=*/false)}};
}

// Without a template the criteria are unknown and the outcome is empty. The card offers no such
// button in that case, but the press is checked again here.
Outcome DecideChoosePupilToCorrect(const Request&, const models::Assessment& a,
                                   const std::vector<models::Pupil>& pupils) {
  if (!a.TemplateID) return {};
  InlineRows keyboard;
  for (const auto& pupil : pupils) {
    // The label shows the number from one while the data carries the position from zero: the
    // button labelled 3 holds position 2. DecideCorrectPupil uses that position as an index.
    keyboard.push_back(
        {Button{{Text::kPupilButton, {{"number", pupil.Position + 1}, {"name", pupil.Name}}},
                vocab::PupilData(vocab::kCorrectPupil, {a.ID, pupil.Position})}});
  }
  keyboard.push_back({Button{{Text::kReturnBack}, vocab::WithID(vocab::kAssessment, a.ID)}});
  return {.actions = {DeletePressed{kDeleteFailed},
                      Send{Reply{{{Text::kChoosePupil}}, std::move(keyboard)}}}};
}

Outcome DecideCorrectPupil(const Request& request, const models::Assessment& a,
                           const std::vector<models::Pupil>& pupils) {
  auto pupil = vocab::ParsePupilData(vocab::kCorrectPupil, request.text);
  // The position comes from the button's data, so it is checked against the pupils as they are
  // now. With 25 pupils, 0 to 24 pass, while -1 and 25 get an empty outcome. The parse result must
  // be tested before its fields are used.
  if (!a.TemplateID || !pupil || pupil->position < 0 ||
      static_cast<std::size_t>(pupil->position) >= pupils.size()) {
    return {};
  }
  // Indexing by position relies on the pupils being ordered by Position, starting at zero and
  // without gaps.
  const models::Pupil& chosen = pupils[static_cast<std::size_t>(pupil->position)];
  // The stage carries the assessment and the position, so the teacher's next message can be
  // matched to this pupil.
  return {.stage = vocab::AssessmentStage(vocab::kStageCorrectPoints, *pupil),
          .actions = {DeletePressed{kDeleteFailed}, Send{CorrectionQuestion(a, chosen, *pupil)}}};
}

// Takes the position of the first awaited pupil from the fresh read, not from the button, so
// pupils scored since the card was sent are passed over.
Outcome DecideContinueAssessment(const Request&, const models::Assessment& a,
                                 const std::vector<models::Pupil>& pupils) {
  auto first = FirstAwaited(pupils);
  if (!a.TemplateID || !first) return {};
  return {.stage = vocab::AssessmentStage(vocab::kStageAssessmentScores, {a.ID, *first}),
          .actions = {DeletePressed{kDeleteFailed}, Send{OpeningQuestion(a, pupils, *first)}}};
}

// Writes nothing. "Yes" carries the prefix that leads to the deletion, and "No" carries the plain
// assessment prefix, which opens the card again.
Outcome DecideConfirmAssessmentDeletion(const Request&, const models::Assessment& a,
                                        const std::vector<models::Pupil>&) {
  return {
      .actions = {
          DeletePressed{kDeleteFailed},
          Send{Reply{{{Text::kDeleteAssessmentConfirm,
                       {{"class", a.ClassName}, TemplateName(a), DayOf(a)}}},
                     InlineRows{{Button{{Text::kYes},
                                        vocab::WithID(vocab::kConfirmDeleteAssessment, a.ID)},
                                 Button{{Text::kNo}, vocab::WithID(vocab::kAssessment, a.ID)}}}}}}};
}

// The success message and the list are in the normal actions, while a failed write has its own
// list with only the request to try later. Both begin by deleting the pressed message, hence the
// shared variable.
Outcome DecideDeleteAssessment(const Request& request, const models::Assessment& a,
                               const std::vector<models::Pupil>&) {
  DeletePressed delete_pressed{kDeleteFailed};
  return {.writes = {db::DeleteAssessment(request.user, a.ID)},
          .actions = {delete_pressed, Send{Say(Text::kAssessmentDeleted)}, AssessmentsList()},
          .if_write_failed = std::vector<Action>{delete_pressed, Send{Say(Text::kTryAgainLater)}}};
}

namespace {

// A press of an assessment's button: the assessment and its pupils, read once,
// then the press's own decision.
Outcome OnAssessment(const Request& request, db::Reader db, std::int64_t id,
                     AssessmentDecision decide) {
  return DecideOnAssessment(request, ReadAssessment(db, request.user, id), decide);
}

}  // namespace

Outcome OpenAssessment(const Request& request, db::Reader db) {
  return OnAssessment(request, db, IdAfter(request.text), DecideOpenAssessment);
}

Outcome AssessmentSheet(const Request& request, db::Reader db) {
  return OnAssessment(request, db, IdAfter(request.text), DecideAssessmentSheet);
}

Outcome ChoosePupilToCorrect(const Request& request, db::Reader db) {
  return OnAssessment(request, db, IdAfter(request.text), DecideChoosePupilToCorrect);
}

// This data names a pupil as well as an assessment, so IdAfter would not do. Only the assessment's
// ID is used here; DecideCorrectPupil parses the data again for the position.
Outcome CorrectPupil(const Request& request, db::Reader db) {
  auto pupil = vocab::ParsePupilData(vocab::kCorrectPupil, request.text);
  if (!pupil) return {};
  return OnAssessment(request, db, pupil->assessment_id, DecideCorrectPupil);
}

Outcome ContinueAssessment(const Request& request, db::Reader db) {
  return OnAssessment(request, db, IdAfter(request.text), DecideContinueAssessment);
}

Outcome ConfirmAssessmentDeletion(const Request& request, db::Reader db) {
  return OnAssessment(request, db, IdAfter(request.text), DecideConfirmAssessmentDeletion);
}

// The assessment is read before it is deleted, so a second press of "Yes" finds no row and gets an
// empty outcome.
Outcome DeleteConfirmedAssessment(const Request& request, db::Reader db) {
  return OnAssessment(request, db, IdAfter(request.text), DecideDeleteAssessment);
}

// Settles the cases in order: unreadable data, a failed read, nothing found, an assessment that
// knows its template, and last one whose template must be matched. The pupils and the template
// matter only in that last case.
Outcome DecideOldResend(const Request& request,
                        const common::Result<std::optional<models::Assessment>>& found,
                        const std::vector<models::Pupil>& pupils,
                        const common::Result<models::Template>& tmpl) {
  auto ids = vocab::ParseResendSheetData(request.text);
  if (!ids) return {};
  Send remade{Say(Text::kSheetMustBeRemade)};
  if (!found) return {.actions = {LogFailedRead(found.error()), Send{Say(Text::kTryAgainLater)}}};
  // No kept points of that class: the button is not this user's to press.
  if (!*found) return {};
  const models::Assessment& a = **found;
  if (a.TemplateID) return {.actions = {DeletePressed{kDeleteFailed}, SheetOf(a, false)}};
  // Earlier points of an unknown template: the button names it, and the points
  // fit it when every pupil has one per criterion.
  if (!tmpl) return {.actions = {DeletePressed{kDeleteFailed}, remade}};
  const auto& criteria = tmpl->Criteria;
  // Known, non-empty criteria are the precondition for a match; without them the loop below cannot
  // turn the answer to true.
  bool fits = criteria && !criteria->empty();
  for (const auto& pupil : pupils) {
    // Pupils without points are passed over. With 3 criteria, a pupil with 3 points keeps the
    // match and one with 2 ends it for good. Testing fits first also keeps criteria->size() from
    // being reached when there are no criteria.
    if (pupil.Points) fits = fits && pupil.Points->size() == criteria->size();
  }
  if (!fits) return {.actions = {DeletePressed{kDeleteFailed}, remade}};
  // The sheet is made from a copy that already carries the template's ID and name, because the
  // record read earlier does not reflect the write requested below.
  models::Assessment adopted = a;
  adopted.TemplateID = tmpl->ID;
  adopted.TemplateName = tmpl->Name;
  return {.writes = {db::AdoptTemplate(request.user, a.ID, tmpl->ID)},
          .actions = {DeletePressed{kDeleteFailed}, SheetOf(adopted, false)},
          .if_write_failed = std::vector<Action>{Send{Say(Text::kTryAgainLater)}}};
}

Outcome OldResendMarkSheet(const Request& request, db::Reader db) {
  auto ids = vocab::ParseResendSheetData(request.text);
  if (!ids) return {};
  auto found = db::FindAssessment(db, request.user, ids->class_id, ids->template_id);
  std::vector<models::Pupil> pupils;
  // The initial value is an empty template and not an error. It stays unused unless the assessment
  // lacks a template, and then the read below replaces it.
  common::Result<models::Template> tmpl = models::Template();
  // The two further reads are made only for an assessment without a template, the one case in
  // which DecideOldResend looks at them.
  if (found && *found && !(*found)->TemplateID) {
    pupils = db::GetPupils(db, request.user, (*found)->ID).value_or(std::vector<models::Pupil>());
    tmpl = db::GetTemplateByUserID(db, request.user, ids->template_id);
  }
  return DecideOldResend(request, found, pupils, tmpl);
}

}  // namespace handlers
