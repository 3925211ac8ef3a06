/*
 * Turns button presses and typed messages into the dialogue that fills an assessment's three
 * analysis notes. Each step returns an Outcome that describes the next stage, the database write
 * and the messages to send. Nothing about the dialogue is held in memory: the stage string carries
 * the assessment's ID and the number of the awaited note, and each step parses it again. The entry
 * points at the end read the assessment and pass the result to the Decide functions, which take no
 * database reader. Typed answers, skips and cleared notes all meet in DecideNoteAnswer, which
 * picks the next question or ends the dialogue.
 */
#include "handlers/analysis_notes.h"

#include "common/text.h"
#include "db/assessments.h"
#include "handlers/assessments.h"
#include "handlers/failures.h"
#include "handlers/limits.h"
#include "handlers/template_use.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

using models::AnalysisNote;

// Subscripted by Index(note), so the order here must follow the values of AnalysisNote.
constexpr Text kQuestions[] = {Text::kNoteDifficultiesQuestion, Text::kNoteCausesQuestion,
                               Text::kNoteCorrectionQuestion};
// Catches a note added without its question, but compares only the counts: two swapped questions
// would still compile.
static_assert(std::size(kQuestions) == std::size(models::kAnalysisNotes));

std::size_t Index(AnalysisNote note) { return static_cast<std::size_t>(note); }

// A note's stage and its "Clear" button carry the assessment and the note's
// number, read as an assessment's pupil is.
struct NoteRef {
  std::int64_t assessment_id = 0;
  AnalysisNote note = AnalysisNote::kDifficulties;
};

// The position comes from parsed text, so its range is checked before the cast. Index can then
// subscript kQuestions and Notes without a further check: with three notes, 0 to 2 pass and 3
// gives nothing.
std::optional<NoteRef> ToNote(const std::optional<vocab::PupilRef>& ref) {
  if (!ref || ref->position < 0 ||
      ref->position >= static_cast<std::int64_t>(std::size(models::kAnalysisNotes))) {
    return std::nullopt;
  }
  return NoteRef{ref->assessment_id, static_cast<AnalysisNote>(ref->position)};
}

vocab::PupilRef FromNote(std::int64_t assessment_id, AnalysisNote note) {
  return {assessment_id, static_cast<std::int64_t>(note)};
}

// ClearNote compares its result with the request's stage as whole strings, so every stage of this
// dialogue has to be built here.
std::string NoteStage(std::int64_t assessment_id, AnalysisNote note) {
  return vocab::AssessmentStage(vocab::kStageAnalysisNotes, FromNote(assessment_id, note));
}

Arg TemplateName(const models::Assessment& assessment) {
  if (!assessment.TemplateID) return {"template", Text::kEarlierPoints};
  return {"template", assessment.TemplateName};
}

}  // namespace

Reply NoteQuestion(const models::Assessment& assessment, AnalysisNote note,
                   std::vector<Phrase> before) {
  Reply reply{std::move(before)};
  if (note == AnalysisNote::kDifficulties) {
    reply.text.push_back({Text::kNotesIntro,
                          {{"class", assessment.ClassName},
                           TemplateName(assessment),
                           {"date", Day{assessment.Date}},
                           {"limit", static_cast<std::int64_t>(kMaxNoteLength)}}});
  }
  reply.text.push_back({kQuestions[Index(note)]});
  // An empty string stands for a note not written, so neither the old text nor the clear button is
  // shown for it.
  const std::string& written = assessment.Notes[Index(note)];
  InlineRows keyboard;
  if (!written.empty()) {
    reply.text.push_back({Text::kNoteWritten, {{"text", written}}});
    keyboard.push_back(
        {Button{{Text::kClearNoteButton},
                vocab::PupilData(vocab::kClearNote, FromNote(assessment.ID, note))}});
  }
  keyboard.push_back(
      {Button{{Text::kReturnBack}, vocab::WithID(vocab::kAssessment, assessment.ID)}});
  reply.keyboard = std::move(keyboard);
  return reply;
}

Outcome DecideNotesForAnalysis(const Request&, const models::Assessment& assessment,
                               const std::vector<models::Pupil>&) {
  return {.stage = NoteStage(assessment.ID, AnalysisNote::kDifficulties),
          .actions = {DeletePressed{kDeleteFailed},
                      Send{NoteQuestion(assessment, AnalysisNote::kDifficulties)}},
          .if_write_failed = std::vector<Action>{Send{Say(Text::kTryAgainLater)}}};
}

// The argument written has three meanings: nothing keeps the stored note, an empty string empties
// it, and other text replaces it. Only the last two add a write. From position 0 the dialogue goes
// on to 1, then to 2, the correction note, which ends it.
Outcome DecideNoteAnswer(const Request& request, const std::optional<std::string>& written,
                         const common::Result<models::Assessment>& read) {
  auto ref = ToNote(vocab::ParseAssessmentStage(vocab::kStageAnalysisNotes, request.stage));
  if (!ref) return {};
  if (!read) {
    // The assessment went (deleted meanwhile): the dialogue ends at the list.
    if (read.error().kind == common::ErrorKind::kNoRow) {
      return {.stage = std::string(vocab::kStageMain),
              .actions = {
                  Show{.screen = {Screen::Kind::kAssessments}, .on_failure = kAssessmentsFailed}}};
    }
    return {.actions = {LogFailedRead(read.error()), Send{Say(Text::kTryAgainLater)}}};
  }
  models::Assessment assessment = *read;
  Outcome outcome;
  if (written) {
    // The write is only listed in the outcome, so the copy is changed too; otherwise the closing
    // mark sheet would be made from the old note.
    assessment.Notes[Index(ref->note)] = *written;
    outcome.writes.push_back(db::SetAnalysisNote(request.user, assessment.ID, ref->note, *written));
  }
  // A press deletes the question it was under; a message leaves it be.
  if (request.message_id) outcome.actions.push_back(DeletePressed{kDeleteFailed});
  // The correction note has to stay last, since the step to Index + 1 relies on a further note
  // existing.
  if (ref->note != AnalysisNote::kCorrection) {
    auto next = static_cast<AnalysisNote>(Index(ref->note) + 1);
    outcome.stage = NoteStage(assessment.ID, next);
    outcome.actions.push_back(Send{NoteQuestion(assessment, next)});
  } else {
    outcome.stage = std::string(vocab::kStageMain);
    outcome.actions.push_back(Send{Say(Text::kNotesSaved)});
    outcome.actions.push_back(SheetOf(assessment, /*templates_after=*/false));
  }
  // Nothing was stored and the stage stays: the answer can be sent again.
  outcome.if_write_failed = std::vector<Action>{Send{Say(Text::kTryAgainLater)}};
  return outcome;
}

Outcome DecideNoteMessage(const Request& request, const common::Result<models::Assessment>& read) {
  auto ref = ToNote(vocab::ParseAssessmentStage(vocab::kStageAnalysisNotes, request.stage));
  if (!ref) return {};
  if (!read) return DecideNoteAnswer(request, std::nullopt, read);
  std::string_view text = common::TrimSpace(request.text);
  // A message without text (a sticker, a photo), or holding a NUL, answers nothing.
  if (text.empty() || HoldsNul(text)) return {.actions = {Send{NoteQuestion(*read, ref->note)}}};
  if (text == "-") return DecideNoteAnswer(request, std::nullopt, read);
  // Counted in code points, not bytes, and a text of exactly the limit is accepted.
  if (common::CodePoints(text) > kMaxNoteLength) {
    Phrase refusal{Text::kNoteTooLong, {{"limit", static_cast<std::int64_t>(kMaxNoteLength)}}};
    return {.actions = {Send{NoteQuestion(*read, ref->note, {std::move(refusal)})}}};
  }
  return DecideNoteAnswer(request, std::string(text), read);
}

Outcome NotesForAnalysis(const Request& request, db::Reader db) {
  std::int64_t id = vocab::LastFieldID(request.text);
  return DecideOnAssessment(request, ReadAssessment(db, request.user, id), DecideNotesForAnalysis);
}

Outcome AnalysisNoteStep(const Request& request, db::Reader db) {
  auto ref = ToNote(vocab::ParseAssessmentStage(vocab::kStageAnalysisNotes, request.stage));
  if (!ref) return {};
  return DecideNoteMessage(request, db::GetAssessment(db, request.user, ref->assessment_id));
}

Outcome ClearNote(const Request& request, db::Reader db) {
  // Only under the question awaited now; an older question's button does nothing.
  auto pressed = ToNote(vocab::ParsePupilData(vocab::kClearNote, request.text));
  if (!pressed || request.stage != NoteStage(pressed->assessment_id, pressed->note)) return {};
  // An empty string, not nothing, which would keep the note. Clearing counts as an answer, so the
  // dialogue moves on to the next question.
  return DecideNoteAnswer(request, std::string(),
                          db::GetAssessment(db, request.user, pressed->assessment_id));
}

}  // namespace handlers
