/*
 * Offers the languages as buttons, stores the one pressed and repeats the question the teacher was
 * being asked. The stored stage is the only memory of that question: its prefix picks the dialogue
 * and its remaining fields carry the IDs or the position needed to build the prompt anew. Most
 * prompts come from the stage alone, while class choice and score entry read the database first.
 * The choice itself sets no stage, so the dialogue continues where it stood.
 */
#include "handlers/language_steps.h"

#include "common/text.h"
#include "db/classes.h"
#include "db/users.h"
#include "handlers/class_dialogues.h"
#include "handlers/class_edits.h"
#include "handlers/menu.h"
#include "handlers/template_dialogues.h"
#include "handlers/template_edits.h"
#include "handlers/template_use.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

// The button data ends in a code that ChooseLanguage cuts out and gives to ParseLanguage, so a
// code unknown there would make the button do nothing.
InlineRows LanguageKeyboard() {
  return {{Button{{Text::kLanguageKazakh}, vocab::WithID(vocab::kChooseLanguage, "kk")}},
          {Button{{Text::kLanguageRussian}, vocab::WithID(vocab::kChooseLanguage, "ru")}},
          {Button{{Text::kLanguageEnglish}, vocab::WithID(vocab::kChooseLanguage, "en")}}};
}

// The question of score entry, or of a correction, for the awaited pupil,
// as it was asked.
std::vector<Action> ScoresQuestionAgain(const Request& request, db::Reader db,
                                        std::string_view stage_prefix) {
  auto pupil = vocab::ParseAssessmentStage(stage_prefix, request.stage);
  if (!pupil) return {};
  AssessmentRead read = ReadAssessment(db, request.user, pupil->assessment_id);
  // Either half of the read can fail on its own; the assessment's error is the one logged when
  // both do.
  if (!read.assessment || !read.pupils) {
    const auto& error = !read.assessment ? read.assessment.error() : read.pupils.error();
    return {LogFailedRead(error)};
  }
  // The position counts from 0: with 3 pupils, 0 to 2 are asked again, while 3 yields no prompt
  // instead of an index past the end.
  if (pupil->position < 0 || static_cast<std::size_t>(pupil->position) >= read.pupils->size()) {
    return {};
  }
  const models::Pupil& awaited = (*read.pupils)[static_cast<std::size_t>(pupil->position)];
  if (stage_prefix == vocab::kStageCorrectPoints) {
    return {Send{CorrectionQuestion(*read.assessment, awaited, *pupil)}};
  }
  return {Send{OpeningQuestion(*read.assessment, *read.pupils, pupil->position)}};
}

// The list of classes to use a template with, as it was asked.
std::vector<Action> ClassChoiceAgain(const Request& request, db::Reader db) {
  auto classes = db::GetClassesByUserID(db, request.user);
  if (!classes) return {LogFailedRead(classes.error())};
  return {Send{ClassChoiceQuestion(*classes, vocab::LastFieldText(request.stage))}};
}

}  // namespace

// Stages that carry no fields are compared whole, the others by prefix. A stage that no test
// matches falls through to the template questions, whose empty answer means there is nothing to
// repeat.
std::vector<Action> PromptAgain(const Request& request, db::Reader db) {
  std::string_view stage = request.stage;
  auto ask = [](Reply prompt) -> std::vector<Action> { return {Send{std::move(prompt)}}; };
  if (stage == vocab::kStageAddClass) return ask(ClassDetailsQuestion());
  if (stage == vocab::kStageRemoveClass) return ask(RemoveClassQuestion());
  if (stage.starts_with(vocab::kStageAddStudents)) {
    return ask(StudentNamesQuestion(vocab::LastFieldText(stage)));
  }
  if (stage.starts_with(vocab::kStageRemoveStudents)) {
    return ask(StudentNumberQuestion(vocab::LastFieldText(stage)));
  }
  if (stage.starts_with(vocab::kStageRenamePupil)) {
    return ask(RenamePupilQuestion(vocab::LastFieldText(stage)));
  }
  if (stage.starts_with(vocab::kStageMovePupil)) {
    return ask(MovePupilQuestion(vocab::LastFieldText(stage)));
  }
  if (stage == vocab::kStageAddTemplate) return ask(HeaderQuestion());
  if (stage.starts_with(vocab::kStageTemplateCriteria)) {
    return ask(CriteriaQuestion(common::FieldAfterPrefix(stage, 1)));
  }
  if (stage.starts_with(vocab::kStageChooseClass)) return ClassChoiceAgain(request, db);
  if (stage.starts_with(vocab::kStageAssessmentScores)) {
    return ScoresQuestionAgain(request, db, vocab::kStageAssessmentScores);
  }
  if (stage.starts_with(vocab::kStageCorrectPoints)) {
    return ScoresQuestionAgain(request, db, vocab::kStageCorrectPoints);
  }
  if (auto again = TemplateQuestionAgain(request, db); !again.empty()) return again;
  return {};
}

Outcome ShowLanguageChoice(const Request&, db::Reader) {
  return {.actions = {Send{Say(Text::kChooseLanguage, LanguageKeyboard())}}};
}

// The text must begin with the button's prefix, because substr throws when the text is shorter
// than that. What follows the prefix, such as "ru", is the code.
Outcome ChooseLanguage(const Request& request, db::Reader db) {
  std::string_view code = std::string_view(request.text).substr(vocab::kChooseLanguage.size());
  auto language = ParseLanguage(code);
  // Someone without a row has no language to store: they register first.
  if (!language || !request.registered) return {};
  // If the write fails, the apology replaces all the actions, including the repeated prompt
  // appended below.
  Outcome outcome{.writes = {db::SetLanguageByUserID(request.user, code)},
                  .actions = {DeletePressed{kDeleteFailed},
                              Send{Say(Text::kLanguageChosen, MainMenuKeyboard(request))}},
                  .if_write_failed = std::vector<Action>{Send{Say(Text::kSomethingWentWrong)}},
                  .language = *language};
  // A failed read in here only adds a log line to the actions, so the choice is still stored and
  // confirmed.
  auto again = PromptAgain(request, db);
  outcome.actions.insert(outcome.actions.end(), again.begin(), again.end());
  return outcome;
}

}  // namespace handlers
