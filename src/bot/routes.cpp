#include "bot/routes.h"

#include <optional>

#include "handlers/assessments.h"
#include "handlers/class_dialogues.h"
#include "handlers/language_steps.h"
#include "handlers/menu.h"
#include "handlers/template_dialogues.h"
#include "handlers/template_use.h"
#include "handlers/texts.h"
#include "handlers/vocabulary.h"

namespace bot {
namespace {

namespace vocab = handlers::vocab;
using handlers::Text;

bool Matches(Match match, std::string_view value, std::string_view pattern) {
  return match == Match::kEquals ? value == pattern : value.find(pattern) != std::string_view::npos;
}

// A main-menu label routes by the same catalogue entry it is shown from, in
// every language: a keyboard sent before a change of language still works.
void Labels(std::vector<MessageRoute>& routes, Text key, handlers::Step step) {
  for (handlers::Language language : handlers::kLanguages) {
    routes.push_back({MessageRoute::kText, Match::kEquals, handlers::Words(language, key), step});
  }
}

}  // namespace

const std::vector<MessageRoute>& MessageRoutes() {
  using R = MessageRoute;
  static const std::vector<MessageRoute> routes = [] {
    std::vector<MessageRoute> labels;
    Labels(labels, Text::kMenuMain, handlers::ShowMainMenu);
    labels.push_back({R::kText, Match::kEquals, vocab::kStart, handlers::ShowMainMenu});
    Labels(labels, Text::kMenuClasses, handlers::ShowClasses);
    Labels(labels, Text::kMenuTemplates, handlers::ShowTemplates);
    Labels(labels, Text::kMenuHelp, handlers::ShowHelp);
    labels.push_back({R::kText, Match::kEquals, vocab::kHelpCommand, handlers::ShowHelp});
    labels.push_back(
        {R::kText, Match::kEquals, vocab::kLanguageCommand, handlers::ShowLanguageChoice});
    std::vector<MessageRoute> stages = {
        {R::kStage, Match::kEquals, vocab::kStageAddClass, handlers::AddClassStep},
        {R::kStage, Match::kEquals, vocab::kStageRemoveClass, handlers::RemoveClassStep},
        {R::kStage, Match::kContains, vocab::kStageAddStudents, handlers::AddStudentsStep},
        {R::kStage, Match::kContains, vocab::kStageRemoveStudents, handlers::RemoveStudentStep},
        {R::kStage, Match::kEquals, vocab::kStageAddTemplate, handlers::AddTemplateHeaderStep},
        {R::kStage, Match::kContains, vocab::kStageTemplateCriteria,
         handlers::AddTemplateCriteriaStep},
        {R::kStage, Match::kContains, vocab::kStageChooseClass,
         handlers::UseTemplateClassIDHandler},
        {R::kStage, Match::kContains, vocab::kStageAssessmentScores,
         handlers::AddScoresToStudentTemplateHandler},
        {R::kStage, Match::kContains, vocab::kStageCorrectPoints, handlers::CorrectPointsStep},
    };
    labels.insert(labels.end(), stages.begin(), stages.end());
    return labels;
  }();
  return routes;
}

const std::vector<CallbackRoute>& CallbackRoutes() {
  static const std::vector<CallbackRoute> routes = {
      {Match::kEquals, vocab::kAddClass, handlers::AddClassPrompt},
      {Match::kEquals, vocab::kRemoveClass, handlers::RemoveClassPrompt},
      {Match::kEquals, vocab::kReturnToMainMenu, handlers::ReturnToMainMenu},
      {Match::kEquals, vocab::kReturnToClasses, handlers::ReturnToClasses},
      {Match::kContains, vocab::kManageClass, handlers::ManageClass},
      {Match::kContains, vocab::kAddStudents, handlers::AddStudentsPrompt},
      {Match::kContains, vocab::kRemoveStudents, handlers::RemoveStudentsPrompt},
      {Match::kContains, vocab::kDeleteClass, handlers::DeleteClass},
      {Match::kEquals, vocab::kAddTemplate, handlers::AddTemplatePrompt},
      {Match::kEquals, vocab::kReturnToTemplates, handlers::ReturnToTemplates},
      {Match::kContains, vocab::kManageTemplate, handlers::ManageTemplate},
      {Match::kContains, vocab::kDeleteTemplate, handlers::ConfirmTemplateDeletion},
      {Match::kContains, vocab::kConfirmDeleteTemplate, handlers::DeleteConfirmedTemplate,
       vocab::kStageDeleteTemplate},
      {Match::kContains, vocab::kUseTemplate, handlers::UseTemplate},
      // Not one of the numbered tests: kept after all of them.
      {Match::kContains, vocab::kAbandonTemplate, handlers::AbandonTemplate},
      {Match::kContains, vocab::kResendSheet, handlers::OldResendMarkSheet},
      {Match::kEquals, vocab::kAssessments, handlers::ShowAssessments},
      {Match::kContains, vocab::kClassAssessments, handlers::ShowAssessments},
      {Match::kContains, vocab::kTemplateAssessments, handlers::ShowAssessments},
      {Match::kContains, vocab::kAssessmentSheet, handlers::AssessmentSheet},
      {Match::kContains, vocab::kCorrectAssessment, handlers::ChoosePupilToCorrect},
      {Match::kContains, vocab::kCorrectPupil, handlers::CorrectPupil},
      {Match::kContains, vocab::kContinueAssessment, handlers::ContinueAssessment},
      {Match::kContains, vocab::kConfirmDeleteAssessment, handlers::DeleteConfirmedAssessment},
      {Match::kContains, vocab::kDeleteAssessment, handlers::ConfirmAssessmentDeletion},
      {Match::kContains, vocab::kAssessment, handlers::OpenAssessment},
      {Match::kContains, vocab::kPreviousPupil, handlers::PreviousPupil},
      {Match::kContains, vocab::kAbsentPupil, handlers::AbsentPupil},
      {Match::kContains, vocab::kChooseLanguage, handlers::ChooseLanguage},
  };
  return routes;
}

const MessageRoute* FindMessageRoute(std::string_view text, std::string_view stage) {
  for (const auto& route : MessageRoutes()) {
    std::string_view subject = route.subject == MessageRoute::kText ? text : stage;
    if (Matches(route.match, subject, route.value)) return &route;
  }
  return nullptr;
}

const MessageRoute* FindEditRoute(std::string_view stage) {
  static const std::vector<MessageRoute> routes = {
      {MessageRoute::kStage, Match::kContains, vocab::kStageAssessmentScores,
       handlers::EditedDuringEntry},
      {MessageRoute::kStage, Match::kContains, vocab::kStageCorrectPoints,
       handlers::EditedDuringEntry},
  };
  for (const auto& route : routes) {
    if (Matches(route.match, stage, route.value)) return &route;
  }
  return nullptr;
}

const MessageRoute* RouteMessage(const handlers::Request& request) {
  // Every message of someone without a row goes to the registration.
  static const MessageRoute registration = {MessageRoute::kText, Match::kContains, "",
                                            handlers::Unregistered};
  if (request.edited) return request.registered ? FindEditRoute(request.stage) : nullptr;
  if (!request.registered) return &registration;
  return FindMessageRoute(request.text, request.stage);
}

const CallbackRoute* FindCallbackRoute(std::string_view data,
                                       const std::function<std::string()>& read_stage) {
  std::optional<std::string> stage;
  for (const auto& route : CallbackRoutes()) {
    if (!route.required_stage.empty()) {
      if (!stage) stage = read_stage();
      if (*stage != route.required_stage) continue;
    }
    if (Matches(route.match, data, route.value)) return &route;
  }
  return nullptr;
}

}  // namespace bot
