#include "handlers/language_steps.h"

#include "common/text.h"
#include "db/classes.h"
#include "db/users.h"
#include "handlers/class_dialogues.h"
#include "handlers/menu.h"
#include "handlers/template_dialogues.h"
#include "handlers/template_use.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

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
  if (!read.assessment || !read.pupils) {
    const auto& error = !read.assessment ? read.assessment.error() : read.pupils.error();
    return {LogFailedRead(error)};
  }
  if (pupil->position < 0 || static_cast<std::size_t>(pupil->position) >= read.pupils->size()) {
    return {};
  }
  const models::Pupil& awaited = (*read.pupils)[static_cast<std::size_t>(pupil->position)];
  if (stage_prefix == vocab::kStageCorrectPoints) {
    return {Send{CorrectionQuestion(*read.assessment, awaited, *pupil)}};
  }
  auto text = CriteriaListing(Criteria(*read.assessment), false);
  auto question = ScoresQuestion(awaited);
  text.insert(text.end(), question.begin(), question.end());
  return {Send{Reply{std::move(text), QuestionKeyboard(*pupil, *read.assessment)}}};
}

// The list of classes to use a template with, as it was asked.
std::vector<Action> ClassChoiceAgain(const Request& request, db::Reader db) {
  auto classes = db::GetClassesByUserID(db, request.user);
  if (!classes) return {LogFailedRead(classes.error())};
  std::string template_id_text = vocab::LastFieldText(request.stage);
  return {Send{Reply{ClassChoiceText(*classes), UseTemplateReturnKeyboard(template_id_text)}}};
}

// The prompt a dialogue's stage awaits, asked again; none for a stage without
// a prompt of its own.
std::vector<Action> PromptAgain(const Request& request, db::Reader db) {
  std::string_view stage = request.stage;
  auto ask = [](Text prompt, InlineRows keyboard) -> std::vector<Action> {
    return {Send{Say(prompt, std::move(keyboard))}};
  };
  if (stage == vocab::kStageAddClass) {
    return ask(Text::kClassDetailsPrompt, ReturnToClassesKeyboard());
  }
  if (stage == vocab::kStageRemoveClass) {
    return ask(Text::kRemoveClassPrompt, ReturnToClassesKeyboard());
  }
  if (stage.starts_with(vocab::kStageAddStudents)) {
    return ask(Text::kStudentNamesPrompt, StudentPromptKeyboard(vocab::LastFieldText(stage)));
  }
  if (stage.starts_with(vocab::kStageRemoveStudents)) {
    return ask(Text::kStudentNumberPrompt, StudentPromptKeyboard(vocab::LastFieldText(stage)));
  }
  if (stage == vocab::kStageAddTemplate) {
    return ask(Text::kHeaderPrompt, ReturnToTemplatesKeyboard());
  }
  if (stage.starts_with(vocab::kStageTemplateCriteria)) {
    return ask(Text::kCriteriaPrompt, AbandonTemplateKeyboard(common::FieldAfterPrefix(stage, 1)));
  }
  if (stage.starts_with(vocab::kStageChooseClass)) return ClassChoiceAgain(request, db);
  if (stage.starts_with(vocab::kStageAssessmentScores)) {
    return ScoresQuestionAgain(request, db, vocab::kStageAssessmentScores);
  }
  if (stage.starts_with(vocab::kStageCorrectPoints)) {
    return ScoresQuestionAgain(request, db, vocab::kStageCorrectPoints);
  }
  return {};
}

}  // namespace

Outcome ShowLanguageChoice(const Request&, db::Reader) {
  return {.actions = {Send{Say(Text::kChooseLanguage, LanguageKeyboard())}}};
}

Outcome ChooseLanguage(const Request& request, db::Reader db) {
  std::string_view code = std::string_view(request.text).substr(vocab::kChooseLanguage.size());
  auto language = ParseLanguage(code);
  // Someone without a row has no language to store: they register first.
  if (!language || !request.registered) return {};
  Outcome outcome{.writes = {db::SetLanguageByUserID(request.user, code)},
                  .actions = {DeletePressed{kDeleteFailed},
                              Send{Say(Text::kLanguageChosen, MainMenuKeyboard())}},
                  .if_write_failed = std::vector<Action>{Send{Say(Text::kSomethingWentWrong)}},
                  .language = *language};
  auto again = PromptAgain(request, db);
  outcome.actions.insert(outcome.actions.end(), again.begin(), again.end());
  return outcome;
}

}  // namespace handlers
