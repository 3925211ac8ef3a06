/*
 * Turns one message or button press of a teacher who is applying a template into an Outcome:
 * writes, the next stage and the replies. The handlers that take a db::Reader do the reading and
 * hand the results to a Decide function, which works only from what it is given. Between messages
 * the progress lives in request.stage, which names the template while a class is chosen, and the
 * assessment with a pupil's position after that. Presses of the class, previous and absent buttons
 * count only when their data agrees with that stage. A press that stands for typed text is
 * rewritten as that text and decided the same way.
 */
#include "handlers/template_use.h"

#include <algorithm>

#include "common/text.h"
#include "db/assessments.h"
#include "db/classes.h"
#include "db/templates.h"
#include "db/waiting.h"
#include "handlers/failures.h"
#include "handlers/menu.h"
#include "handlers/score_entry.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

// A reply of the dialogue, with its return keyboard.
Send Ask(std::vector<Phrase> text, std::string_view template_id_text,
         SendFailed on_failure = SendFailed("{}")) {
  return Send{Reply{std::move(text), UseTemplateReturnKeyboard(template_id_text)}, on_failure};
}

// Shared by two cases of ClassUnusable, students that could not be read and a list that is empty;
// only the first is also logged.
Phrase NoStudents(std::string_view class_id_text) {
  return {Text::kNoStudents, {{"id", class_id_text}}};
}

// The replies when the class named cannot be used; nothing when it can.
std::optional<Outcome> ClassUnusable(const ClassRead& read, std::string_view class_id_text,
                                     std::string_view template_id_text) {
  if (!read.cls) {
    return Outcome{
        .actions = {Ask({{Text::kSomethingWentWrong}}, template_id_text, SendFailed::Silent()),
                    LogFailedRead(read.cls.error())}};
  }
  // Has to come before the students are looked at: for a missing class they are never read and
  // keep their default, an empty list, so the teacher would be told that the class has no
  // students.
  if (*read.cls == models::Class{}) {
    return Outcome{
        .actions = {Ask({{Text::kChosenClassMissing, {{"id", class_id_text}}}}, template_id_text)}};
  }
  if (!read.students) {
    return Outcome{
        .actions = {Ask({NoStudents(class_id_text)}, template_id_text, SendFailed::Silent()),
                    LogFailedRead(read.students.error())}};
  }
  if (read.students->empty()) {
    return Outcome{.actions = {Ask({NoStudents(class_id_text)}, template_id_text)}};
  }
  // Nothing returned promises the caller a real class and at least one student. The template and
  // the assessment's ID are not looked at here, so the caller still has to test both.
  return std::nullopt;
}

// Points and names as the teacher means them: marks copied invisibly with
// the text, other scripts' digits and Windows line ends are not what anyone
// typed. Only read, never stored: a name is kept as typed.
Request AsReadable(const Request& typed) {
  Request request = typed;
  request.text = common::NormalizeTyped(typed.text);
  return request;
}

}  // namespace

// DecideCorrection asks through this again when a point is out of range, with the refusal and the
// fault in before, so that the teacher sees the whole question once more.
Reply CorrectionQuestion(const models::Assessment& assessment, const models::Pupil& chosen,
                         vocab::PupilRef pupil, std::vector<Phrase> before) {
  auto text = std::move(before);
  auto listing = CriteriaListing(assessment.Criteria, false);
  text.insert(text.end(), listing.begin(), listing.end());
  auto saved = ScoresQuestion(chosen);
  text.push_back({Text::kCorrectPrompt, {{"name", chosen.Name}}});
  // The first phrase of ScoresQuestion gives way to kCorrectPrompt and the rest is kept. Starting
  // at begin() + 1 needs that list to hold at least one phrase.
  text.insert(text.end(), saved.begin() + 1, saved.end());
  // The absent button carries the same PupilRef as the stage, which is how AbsentPupil knows that
  // this question is still the one awaited.
  return Reply{
      std::move(text),
      InlineRows{{Button{{Text::kAbsentButton}, vocab::PupilData(vocab::kAbsentPupil, pupil)}},
                 {Button{{Text::kReturnBack}, vocab::WithID(vocab::kAssessment, assessment.ID)}}}};
}

std::vector<Phrase> ClassChoiceText(const std::vector<models::Class>& classes) {
  std::vector<Phrase> text = {{Text::kChooseClassHeader}};
  if (classes.empty()) text.push_back({Text::kNoClassesToUse});
  // For show only, counted from 1: the answer expected is the class's ID, not its place in the
  // list.
  std::int64_t position = 0;
  for (const auto& cls : classes) {
    text.push_back(
        {Text::kClassLine,
         {{"number", ++position}, {"name", cls.Name}, {"grade", cls.Grade}, {"id", cls.ID}}});
  }
  return text;
}

// There may be fewer buttons than classes, but the text still lists every class with its ID,
// because ClassChoiceText is given the whole list.
Reply ClassChoiceQuestion(const std::vector<models::Class>& classes,
                          std::string_view template_id_text) {
  InlineRows rows;
  for (const auto& cls : classes) {
    std::string data = vocab::ClassButtonData(template_id_text, cls.ID);
    // Data beyond Telegram's limit would lose the whole list; the ID can still be typed.
    if (data.size() > vocab::kMaxCallbackData) continue;
    rows.push_back({Button{{Text::kClassButton, {{"name", cls.Name}, {"grade", cls.Grade}}},
                           std::move(data)}});
  }
  // Appended even when no class got a button, so the teacher can still go back.
  auto back = UseTemplateReturnKeyboard(template_id_text);
  rows.insert(rows.end(), back.begin(), back.end());
  return Reply{ClassChoiceText(classes), std::move(rows)};
}

Outcome DecideUseTemplate(const Request& request,
                          const common::Result<std::vector<models::Class>>& classes) {
  // Kept as text and not parsed here: it goes unchanged into the stage, the class buttons and the
  // return keyboard.
  std::string template_id_text = vocab::LastFieldText(request.text);
  // One reply for three failures: the classes cannot be read, the question cannot be sent, or the
  // write fails.
  Send try_again{Say(Text::kTryAgainLater), kMessageSendFailed};
  if (!classes) {
    return {
        .stage = std::string(vocab::kStageMain),
        .actions = {DeletePressed{kCardDeleteFailed}, LogFailedRead(classes.error()), try_again},
        .write_failure_log = WriteFailed::Silent()};
  }
  // Both ways of failing name the main stage, so the teacher is not left choosing a class from a
  // list that never arrived.
  Outcome outcome{
      .actions = {DeletePressed{kCardDeleteFailed},
                  Send{.reply = ClassChoiceQuestion(*classes, template_id_text),
                       .if_failed = {try_again},
                       .stage_if_failed = std::string(vocab::kStageMain)}},
      .if_write_failed = std::vector<Action>{DeletePressed{kCardDeleteFailed}, try_again},
      .stage_if_write_failed = std::string(vocab::kStageMain)};
  // Without a class there is nothing to choose: the teacher stays where they are.
  if (!classes->empty()) outcome.stage = vocab::ChooseClassStage(template_id_text);
  return outcome;
}

Outcome UseTemplate(const Request& request, db::Reader db) {
  return DecideUseTemplate(request, db::GetClassesByUserID(db, request.user));
}

// The checks follow the order of the reads in ReadClassChoice and stop at the first fault, since
// whatever was not read still holds a default that looks like success. The template's ID comes
// from the stage, the class's from the text.
Outcome DecideClassChoice(const Request& request, const ClassRead& read) {
  std::string template_id_text = vocab::LastFieldText(request.stage);
  // Tested before read is consulted: for text that is no number the handler passes a ClassRead of
  // defaults, whose zero class would be answered as a missing one.
  if (!common::ParseInt64(request.text)) {
    return {.actions = {Ask({{Text::kBadClassID}}, template_id_text)}};
  }
  if (auto unusable = ClassUnusable(read, request.text, template_id_text)) return *unusable;
  // A template without a row cannot be had by asking again, so the dialogue returns to the main
  // stage. Other errors leave the stage alone, and the teacher may send the class's ID once more.
  if (!read.tmpl && read.tmpl.error().kind == common::ErrorKind::kNoRow) {
    return {.stage = std::string(vocab::kStageMain),
            .actions = {Send{Say(Text::kTemplateGone, ReturnToTemplatesKeyboard())}},
            .write_failure_log = WriteFailed::Silent()};
  }
  auto failed = [&](const common::Error& error) {
    return Outcome{
        .actions = {Ask({{Text::kSomethingWentWrong}}, template_id_text, SendFailed::Silent()),
                    LogFailedRead(error)}};
  };
  if (!read.tmpl) return failed(read.tmpl.error());
  // Only meaningful once the template was read: before that it holds the default 0 and no error.
  if (!read.assessment_id) return failed(read.assessment_id.error());
  // The assessment begins with the class's students as its pupils.
  models::Assessment assessment{
      .ID = *read.assessment_id,
      .UserID = request.user,
      .ClassID = read.cls->ID,
      .TemplateID = read.tmpl->ID,
      .Criteria = read.tmpl->Criteria.value_or(std::vector<models::Criterion>())};
  // Serves the opening question only, as AddPupils is given the class's ID and not these records.
  // size() is taken before the record is added, so three students get the positions 0, 1 and 2.
  std::vector<models::Pupil> pupils;
  for (const auto& student : *read.students) {
    pupils.push_back({.Position = static_cast<std::int64_t>(pupils.size()), .Name = student.Name});
  }
  // The assessment is written before the pupils that belong to it. The stage and the opening
  // question both name position 0; for assessment 12 the stage ends in "12_0".
  return Outcome{.writes = {db::CreateAssessment(request.user, assessment.ID, assessment.ClassID,
                                                 read.tmpl->ID),
                            db::AddPupils(request.user, assessment.ID, assessment.ClassID)},
                 .stage = vocab::AssessmentStage(vocab::kStageAssessmentScores, {assessment.ID, 0}),
                 .actions = {Send{OpeningQuestion(assessment, pupils, 0)}},
                 .if_write_failed = std::vector<Action>{
                     Ask({{Text::kSomethingWentWrong}}, template_id_text, SendFailed::Silent())}};
}

// Each read depends on the one before: no students for a missing class, no template for an empty
// class, no new ID without a template. Fields that were skipped keep the defaults of ClassRead.
ClassRead ReadClassChoice(db::Reader db, const Request& request, std::int64_t class_id) {
  ClassRead read{.cls = db::GetClassByUserID(db, request.user, class_id)};
  if (read.cls && *read.cls != models::Class{}) {
    read.students = db::GetStudentsByClassID(db, read.cls->ID, request.user);
    if (read.students && !read.students->empty()) {
      read.tmpl = db::GetTemplateByUserID(db, request.user, vocab::LastFieldID(request.stage));
      if (read.tmpl) read.assessment_id = db::NextAssessmentID(db);
    }
  }
  return read;
}

Outcome UseTemplateClassIDHandler(const Request& request, db::Reader db) {
  auto class_id = common::ParseInt64(request.text);
  if (!class_id) return DecideClassChoice(request, {});
  return DecideClassChoice(request, ReadClassChoice(db, request, *class_id));
}

Outcome ClassButtonPressed(const Request& request, db::Reader db) {
  auto pressed = vocab::ParseClassButtonData(request.text);
  // The whole stage is rebuilt from the button and compared, so a button for template 7 does
  // nothing while the stage names template 8 or another step.
  if (!pressed || request.stage != vocab::ChooseClassStage(pressed->template_id_text)) return {};
  ClassRead read = ReadClassChoice(db, request, pressed->class_id);
  // A class since deleted, or another teacher's, gets nothing; any other
  // press answers as the class's ID typed would.
  if (read.cls && *read.cls == models::Class{}) return {};
  // DecideClassChoice expects the text to be the class's ID and nothing else, both for its number
  // test and for its replies. The stage goes on unchanged, since the template's ID is taken from
  // there.
  Request typed = request;
  typed.text = std::to_string(pressed->class_id);
  return DecideClassChoice(typed, read);
}

// Tries the readings of a message in a fixed order: more of a waiting table, the awaited pupil's
// scores, then DecideOneLine for a single line or a batch for several. The first that fits
// decides, and text that fits none gets BadScoresReply.
Outcome DecideScores(const Request& typed, const AssessmentRead& read,
                     const std::optional<models::WaitingPoints>& waiting) {
  const Request request = AsReadable(typed);
  auto pupil = vocab::ParseAssessmentStage(vocab::kStageAssessmentScores, request.stage);
  // A stage that cannot be parsed becomes position -1, so that pupil can be used below. The
  // handler passes a failed assessment in that case, and AssessmentUnusable gives the answer.
  if (!pupil) pupil = vocab::PupilRef{0, -1};
  if (auto unusable = AssessmentUnusable(read, pupil->position)) return *unusable;
  const models::Assessment& assessment = *read.assessment;
  const std::vector<models::Pupil>& pupils = *read.pupils;
  std::size_t criteria = assessment.Criteria.size();
  // Text with a NUL could only be stored cut short: it is no answer.
  if (request.text.find('\0') != std::string::npos) {
    return {.actions = {BadScoresReply(assessment, *pupil)}};
  }
  // The class folded once, for whatever reads the message's lines against it.
  std::optional<ClassNames> names;
  // Built at the first call and kept in names for the later ones. Plain scores with no table
  // waiting return before anything calls it.
  auto class_names = [&]() -> ClassNames& { return names ? *names : names.emplace(pupils); };
  // Comes before ReadScoreAnswer: a continuation that also reads as scores would otherwise be
  // stored for the awaited pupil.
  if (waiting && ExtendsBatch(request.text, *waiting, assessment.ID, criteria, class_names())) {
    return DecideBatch(request, assessment, pupils, class_names(), *pupil, &*waiting);
  }
  ScoreAnswer answer = ReadScoreAnswer(request.text, criteria);
  if (answer.kind != ScoreAnswer::Kind::kRefused) {
    return StorePupilAnswer(request, assessment, pupils, *pupil, pupil->position, answer,
                            /*named=*/false);
  }
  // A single line is never tried as a batch; when DecideOneLine declines it, the refusal at the
  // end answers.
  if (request.text.find('\n') == std::string::npos) {
    if (auto decided = DecideOneLine(request, assessment, pupils, *pupil)) return *decided;
  } else if (IsBatch(request.text, criteria, class_names())) {
    return DecideBatch(request, assessment, pupils, class_names(), *pupil);
  }
  return {.actions = {BadScoresReply(assessment, *pupil)}};
}

Outcome AddScoresToStudentTemplateHandler(const Request& request, db::Reader db) {
  auto pupil = vocab::ParseAssessmentStage(vocab::kStageAssessmentScores, request.stage);
  if (!pupil) {
    return DecideScores(request, {.assessment = common::Fail(db::NotFound("no assessment"))});
  }
  AssessmentRead read = ReadAssessment(db, request.user, pupil->assessment_id);
  // The flag on the request spares a second read when nothing waits.
  if (!request.points_waiting) return DecideScores(request, read);
  // A table that waits may be continued by this message (a long paste that
  // Telegram split); when it cannot be read, the message drops it as any other.
  auto waiting = db::GetWaitingPoints(db, request.user);
  // Two levels: the outer result tells whether the read succeeded, the inner optional whether a
  // table was found. A failed read is passed on as no table.
  Outcome outcome = DecideScores(request, read, waiting ? *waiting : std::nullopt);
  if (!waiting) outcome.actions.push_back(LogFailedRead(waiting.error()));
  return outcome;
}

Outcome DecidePreviousPupil(const Request& request, const AssessmentRead& read) {
  auto pressed = vocab::ParsePupilData(vocab::kPreviousPupil, request.text);
  // Only the question awaited now goes back; an older one's button does nothing.
  if (!pressed || pressed->position < 1 ||
      request.stage != vocab::AssessmentStage(vocab::kStageAssessmentScores, *pressed)) {
    return {};
  }
  // The button carries the position of its own question, not the one to go to: pressed under
  // position 3, it leads to 2. Position 0 was turned away above, so this is never negative.
  std::int64_t previous = pressed->position - 1;
  if (auto unusable = AssessmentUnusable(read, previous)) return *unusable;
  // No writes: going back changes only the stage, and an answer already stored stays until a new
  // one is given.
  return {.stage = vocab::AssessmentStage(vocab::kStageAssessmentScores,
                                          {pressed->assessment_id, previous}),
          .actions = {Send{PupilQuestion(*read.assessment, *read.pupils, previous)}}};
}

Outcome PreviousPupil(const Request& request, db::Reader db) {
  auto pressed = vocab::ParsePupilData(vocab::kPreviousPupil, request.text);
  // Compared before the read, so an outdated press costs no query. The lower bound on the position
  // is left to DecidePreviousPupil.
  if (!pressed ||
      request.stage != vocab::AssessmentStage(vocab::kStageAssessmentScores, *pressed)) {
    return {};
  }
  return DecidePreviousPupil(request, ReadAssessment(db, request.user, pressed->assessment_id));
}

Outcome AbsentPupil(const Request& request, db::Reader db) {
  auto pressed = vocab::ParsePupilData(vocab::kAbsentPupil, request.text);
  if (!pressed) return {};
  // The press answers the question awaited, as the typed word would.
  Request answer = request;
  answer.text = "-";
  // The data does not tell score entry from correction, the stage does. No waiting points are
  // passed here, so a press marks this pupil and cannot continue a table.
  if (request.stage == vocab::AssessmentStage(vocab::kStageAssessmentScores, *pressed)) {
    return DecideScores(answer, ReadAssessment(db, request.user, pressed->assessment_id));
  }
  if (request.stage == vocab::AssessmentStage(vocab::kStageCorrectPoints, *pressed)) {
    return DecideCorrection(answer, ReadAssessment(db, request.user, pressed->assessment_id));
  }
  return {};
}

// Sets neither writes nor a stage, so the question awaited stays awaited.
Outcome EditedDuringEntry(const Request&, db::Reader) {
  return {.actions = {Send{Say(Text::kEditNotApplied)}}};
}

Outcome DecideCorrection(const Request& typed, const AssessmentRead& read) {
  const Request request = AsReadable(typed);
  auto pupil = vocab::ParseAssessmentStage(vocab::kStageCorrectPoints, request.stage);
  if (!pupil) pupil = vocab::PupilRef{0, -1};
  if (auto unusable = AssessmentUnusable(read, pupil->position)) return *unusable;
  const models::Assessment& assessment = *read.assessment;
  // The cast would make a huge index of -1, so this line depends on AssessmentUnusable having
  // turned away every position outside the list.
  const models::Pupil& current = (*read.pupils)[static_cast<std::size_t>(pupil->position)];
  const auto& criteria = assessment.Criteria;
  // Used where the teacher stays at the question: after an unreadable answer and after a failed
  // write.
  auto keyboard =
      InlineRows{{Button{{Text::kAbsentButton}, vocab::PupilData(vocab::kAbsentPupil, *pupil)}},
                 {Button{{Text::kReturnBack}, vocab::WithID(vocab::kAssessment, assessment.ID)}}};
  ScoreAnswer answer = ReadScoreAnswer(request.text, criteria.size());
  if (answer.kind == ScoreAnswer::Kind::kRefused) {
    std::vector<Phrase> text = {{Text::kBadScores}};
    auto listing = CriteriaListing(criteria, true);
    text.insert(text.end(), listing.begin(), listing.end());
    return {.actions = {Send{Reply{std::move(text), keyboard}}}};
  }
  // Points can be readable and still lie outside what a criterion allows. They are tested before
  // any write is formed, so a refused answer leaves the saved scores untouched.
  if (auto fault = PointOutOfRange(criteria, answer.points)) {
    return {.actions = {
                Send{CorrectionQuestion(assessment, current, *pupil, {{Text::kRefused}, *fault})}}};
  }
  Text done = answer.kind == ScoreAnswer::Kind::kAbsent ? Text::kCorrectedAbsent : Text::kCorrected;
  // read was taken before this write and still holds the old scores, so the reply quotes only the
  // pupil's name from it.
  return {.writes = {StoreAnswer(request.user, pupil->assessment_id, pupil->position, answer)},
          .stage = std::string(vocab::kStageMain),
          .actions = {Send{Say(done, {{"name", current.Name}})},
                      SheetOf(assessment, /*templates_after=*/false)},
          .if_write_failed = std::vector<Action>{
              Send{Reply{{{Text::kNothingSaved, {{"name", current.Name}}}}, keyboard}}}};
}

Outcome CorrectPointsStep(const Request& request, db::Reader db) {
  auto pupil = vocab::ParseAssessmentStage(vocab::kStageCorrectPoints, request.stage);
  // The decision is still asked, with an assessment that was not found, so that a stage beyond
  // parsing is answered like any other unusable assessment.
  if (!pupil) {
    return DecideCorrection(request, {.assessment = common::Fail(db::NotFound("no assessment"))});
  }
  return DecideCorrection(request, ReadAssessment(db, request.user, pupil->assessment_id));
}

}  // namespace handlers
