/*
 * Decides which step handles an incoming message, an edited message or a button press, using fixed
 * tables searched from the top, where the first matching row wins. Messages are matched first by
 * their text (menu labels and commands) and then by the sender's stage, edits by the stage alone,
 * and presses by their data. Checks at compile time keep the stage and callback tables independent
 * of their row order and keep the edit table in step with the stage table. TakeMessage also runs
 * the step it finds, while the Find functions hand back a pointer to a row, or null when nothing
 * matches.
 */
#include "bot/routes.h"

#include <iterator>
#include <optional>

#include "handlers/analysis_notes.h"
#include "handlers/assessments.h"
#include "handlers/class_dialogues.h"
#include "handlers/class_edits.h"
#include "handlers/class_file.h"
#include "handlers/language_steps.h"
#include "handlers/menu.h"
#include "handlers/school.h"
#include "handlers/score_entry.h"
#include "handlers/template_dialogues.h"
#include "handlers/template_edits.h"
#include "handlers/template_use.h"
#include "handlers/texts.h"
#include "handlers/vocabulary.h"

namespace bot {
namespace {

namespace vocab = handlers::vocab;
using handlers::Text;

// With the pattern "x:" the value "x:12" matches as a prefix but not as an equal. A prefix row
// therefore suits stages and buttons that carry more data after their name, and an equality row
// those that carry none.
bool Matches(Match match, std::string_view value, std::string_view pattern) {
  return match == Match::kEquals ? value == pattern : value.starts_with(pattern);
}

using R = MessageRoute;

// The dialogues' answers, by the stage that awaits them.
constexpr MessageRoute kStageRoutes[] = {
    {R::kStage, Match::kEquals, vocab::kStageAddClass, handlers::AddClassStep},
    {R::kStage, Match::kEquals, vocab::kStageRemoveClass, handlers::RemoveClassStep},
    {R::kStage, Match::kPrefix, vocab::kStageAddStudents, handlers::AddStudentsStep},
    {R::kStage, Match::kPrefix, vocab::kStageRemoveStudents, handlers::RemoveStudentStep},
    {R::kStage, Match::kPrefix, vocab::kStageRenamePupil, handlers::RenamePupilStep},
    {R::kStage, Match::kPrefix, vocab::kStageMovePupil, handlers::MovePupilStep},
    {R::kStage, Match::kEquals, vocab::kStageAddTemplate, handlers::AddTemplateHeaderStep},
    {R::kStage, Match::kPrefix, vocab::kStageTemplateCriteria, handlers::AddTemplateCriteriaStep},
    {R::kStage, Match::kPrefix, vocab::kStageChooseClass, handlers::UseTemplateClassIDHandler},
    {R::kStage, Match::kPrefix, vocab::kStageAssessmentScores,
     handlers::AddScoresToStudentTemplateHandler},
    {R::kStage, Match::kPrefix, vocab::kStageCorrectPoints, handlers::CorrectPointsStep},
    {R::kStage, Match::kPrefix, vocab::kStageAnalysisNotes, handlers::AnalysisNoteStep},
    {R::kStage, Match::kPrefix, vocab::kStageEditTemplate, handlers::ChangeTemplateStep},
    {R::kStage, Match::kPrefix, vocab::kStageCopyTemplate, handlers::CopyTemplateStep},
};
// The search stops at the first match, so two overlapping prefixes would send some stages to
// whichever row stands higher. With this check a new row can be added at any place in the table.
static_assert(PrefixesStandApart<MessageRoute>(kStageRoutes),
              "a stage prefix begins another stage: the order of the routes would decide");

// An edit is never read as an answer: every stage that awaits typed text
// says so, score entry with how to mend a pupil's points.
constexpr MessageRoute kEditRoutes[] = {
    {R::kStage, Match::kEquals, vocab::kStageAddClass, handlers::EditedInDialogue},
    {R::kStage, Match::kEquals, vocab::kStageRemoveClass, handlers::EditedInDialogue},
    {R::kStage, Match::kPrefix, vocab::kStageAddStudents, handlers::EditedInDialogue},
    {R::kStage, Match::kPrefix, vocab::kStageRemoveStudents, handlers::EditedInDialogue},
    {R::kStage, Match::kPrefix, vocab::kStageRenamePupil, handlers::EditedInDialogue},
    {R::kStage, Match::kPrefix, vocab::kStageMovePupil, handlers::EditedInDialogue},
    {R::kStage, Match::kEquals, vocab::kStageAddTemplate, handlers::EditedInDialogue},
    {R::kStage, Match::kPrefix, vocab::kStageTemplateCriteria, handlers::EditedInDialogue},
    {R::kStage, Match::kPrefix, vocab::kStageChooseClass, handlers::EditedInDialogue},
    {R::kStage, Match::kPrefix, vocab::kStageAssessmentScores, handlers::EditedDuringEntry},
    {R::kStage, Match::kPrefix, vocab::kStageCorrectPoints, handlers::EditedDuringEntry},
    {R::kStage, Match::kPrefix, vocab::kStageAssessmentWaiting, handlers::EditedDuringEntry},
    {R::kStage, Match::kPrefix, vocab::kStageAnalysisNotes, handlers::EditedInDialogue},
    {R::kStage, Match::kPrefix, vocab::kStageEditTemplate, handlers::EditedInDialogue},
    {R::kStage, Match::kPrefix, vocab::kStageCopyTemplate, handlers::EditedInDialogue},
};
// This table may hold stages that the typed-answer table lacks: kStageAssessmentWaiting has a row
// here and none there, so an edit at that stage is answered although typed text has no stage step
// of its own.
static_assert(PrefixesStandApart<MessageRoute>(kEditRoutes),
              "a stage prefix begins another stage: the order of the routes would decide");

// Whether every stage of stages has a route among edits, matched the same way.
constexpr bool EveryStageAnswersEdits(std::span<const MessageRoute> stages,
                                      std::span<const MessageRoute> edits) {
  // The comparison runs one way: each stage needs a partner among the edits, but extra edit rows
  // are allowed. Both the value and the kind of match must agree, so a stage matched by prefix and
  // listed among the edits as an equality fails, since stages with data after the prefix would
  // find no edit row.
  for (const MessageRoute& stage : stages) {
    bool answered = false;
    for (const MessageRoute& edit : edits) {
      answered = answered || (edit.match == stage.match && edit.value == stage.value);
    }
    if (!answered) return false;
  }
  return true;
}
// A stage added to kStageRoutes stops the build until kEditRoutes has its row too.
static_assert(
    EveryStageAnswersEdits(kStageRoutes, kEditRoutes),
    "a stage that awaits typed text has no edit route: an edit there would go unanswered");

// The buttons' data, matched whole or by prefix. A fourth value names the stage the sender must be
// in for the row to count: the confirmation of a template's deletion has one, so that button
// pressed at another stage finds no route and deletes nothing. Rows may share a step, as the three
// that lead to ShowAssessments do.
constexpr CallbackRoute kCallbackRoutes[] = {
    {Match::kEquals, vocab::kAddClass, handlers::AddClassPrompt},
    {Match::kEquals, vocab::kRemoveClass, handlers::RemoveClassPrompt},
    {Match::kEquals, vocab::kReturnToMainMenu, handlers::ReturnToMainMenu},
    {Match::kEquals, vocab::kReturnToClasses, handlers::ReturnToClasses},
    {Match::kPrefix, vocab::kManageClass, handlers::ManageClass},
    {Match::kPrefix, vocab::kAddStudents, handlers::AddStudentsPrompt},
    {Match::kPrefix, vocab::kRemoveStudents, handlers::RemoveStudentsPrompt},
    {Match::kPrefix, vocab::kDeleteClass, handlers::DeleteClass},
    {Match::kPrefix, vocab::kClassListFile, handlers::ClassFilePrompt},
    {Match::kPrefix, vocab::kAddListedPupils, handlers::AddListedPupils},
    {Match::kPrefix, vocab::kCancelListedPupils, handlers::CancelListedPupils},
    {Match::kPrefix, vocab::kRenamePupil, handlers::RenamePupilPrompt},
    {Match::kPrefix, vocab::kMovePupil, handlers::MovePupilPrompt},
    {Match::kPrefix, vocab::kPupilToClass, handlers::PupilToClass},
    {Match::kPrefix, vocab::kConfirmDeleteClass, handlers::DeleteClassConfirmed},
    {Match::kPrefix, vocab::kNextGrade, handlers::NextGradePressed},
    {Match::kPrefix, vocab::kConfirmNextGrade, handlers::NextGradeConfirmed},
    {Match::kPrefix, vocab::kKeepClass, handlers::KeepClass},
    {Match::kEquals, vocab::kAddTemplate, handlers::AddTemplatePrompt},
    {Match::kEquals, vocab::kReturnToTemplates, handlers::ReturnToTemplates},
    {Match::kPrefix, vocab::kManageTemplate, handlers::ManageTemplate},
    {Match::kPrefix, vocab::kDeleteTemplate, handlers::ConfirmTemplateDeletion},
    {Match::kPrefix, vocab::kConfirmDeleteTemplate, handlers::DeleteConfirmedTemplate,
     vocab::kStageDeleteTemplate},
    {Match::kPrefix, vocab::kUseTemplate, handlers::UseTemplate},
    {Match::kPrefix, vocab::kEditTemplate, handlers::EditTemplateChoice},
    {Match::kPrefix, vocab::kChangeTemplate, handlers::ChangeTemplatePrompt},
    {Match::kPrefix, vocab::kCopyTemplate, handlers::CopyTemplatePrompt},
    {Match::kPrefix, vocab::kClassForTemplate, handlers::ClassButtonPressed},
    {Match::kPrefix, vocab::kAbandonTemplate, handlers::AbandonTemplate},
    {Match::kPrefix, vocab::kResendSheet, handlers::OldResendMarkSheet},
    {Match::kEquals, vocab::kAssessments, handlers::ShowAssessments},
    {Match::kPrefix, vocab::kClassAssessments, handlers::ShowAssessments},
    {Match::kPrefix, vocab::kTemplateAssessments, handlers::ShowAssessments},
    {Match::kPrefix, vocab::kAssessment, handlers::OpenAssessment},
    {Match::kPrefix, vocab::kAssessmentSheet, handlers::AssessmentSheet},
    {Match::kPrefix, vocab::kCorrectAssessment, handlers::ChoosePupilToCorrect},
    {Match::kPrefix, vocab::kCorrectPupil, handlers::CorrectPupil},
    {Match::kPrefix, vocab::kContinueAssessment, handlers::ContinueAssessment},
    {Match::kPrefix, vocab::kDeleteAssessment, handlers::ConfirmAssessmentDeletion},
    {Match::kPrefix, vocab::kConfirmDeleteAssessment, handlers::DeleteConfirmedAssessment},
    {Match::kPrefix, vocab::kAnalysisNotes, handlers::NotesForAnalysis},
    {Match::kPrefix, vocab::kClearNote, handlers::ClearNote},
    {Match::kPrefix, vocab::kPreviousPupil, handlers::PreviousPupil},
    {Match::kPrefix, vocab::kAbsentPupil, handlers::AbsentPupil},
    {Match::kPrefix, vocab::kPupilsLeft, handlers::PupilsLeft},
    {Match::kPrefix, vocab::kSheetNow, handlers::SheetNow},
    {Match::kPrefix, vocab::kPointsForPupil, handlers::PupilPicked},
    {Match::kPrefix, vocab::kSaveWaiting, handlers::SaveWaitingPoints},
    {Match::kPrefix, vocab::kCancelWaiting, handlers::CancelWaitingPoints},
    {Match::kPrefix, vocab::kChooseLanguage, handlers::ChooseLanguage},
    {Match::kPrefix, vocab::kSchoolSummary, handlers::SchoolSummaryPressed},
};
// Rows that require a stage are skipped at other stages, so an overlap could also change the route
// of a press with the sender's stage.
static_assert(PrefixesStandApart<CallbackRoute>(kCallbackRoutes),
              "a callback prefix begins another route's data: the order of the routes would "
              "decide");

// A main-menu label routes by the same catalogue entry it is shown from, in
// every language: a keyboard sent before a change of language still works.
void Labels(std::vector<MessageRoute>& routes, Text key, handlers::Step step,
            bool head_teachers_only = false) {
  // Adds one row per language, all with the same step. The head teachers' flag is copied to each
  // of them, so a restricted label is restricted in every language.
  for (handlers::Language language : handlers::kLanguages) {
    routes.push_back({MessageRoute::kText, Match::kEquals, handlers::Words(language, key), step,
                      head_teachers_only});
  }
}

}  // namespace

// The table is built on the first call and never changed afterwards, so pointers to its rows stay
// valid for the rest of the process. Initialization of a local static also makes a first call from
// several threads build it once.
const std::vector<MessageRoute>& MessageRoutes() {
  static const std::vector<MessageRoute> routes = [] {
    std::vector<MessageRoute> labels;
    Labels(labels, Text::kMenuMain, handlers::ShowMainMenu);
    labels.push_back({R::kText, Match::kEquals, vocab::kStart, handlers::ShowMainMenu});
    Labels(labels, Text::kMenuClasses, handlers::ShowClasses);
    Labels(labels, Text::kMenuTemplates, handlers::ShowTemplates);
    Labels(labels, Text::kMenuHelp, handlers::ShowHelp);
    Labels(labels, Text::kMenuSchool, handlers::ShowSchool, /*head_teachers_only=*/true);
    labels.push_back({R::kText, Match::kEquals, vocab::kHelpCommand, handlers::ShowHelp});
    labels.push_back(
        {R::kText, Match::kEquals, vocab::kLanguageCommand, handlers::ShowLanguageChoice});
    // The stages come last so that labels and commands win over a dialogue. For a sender at
    // kStageAddClass who sends the label of the classes menu, ShowClasses is found first and
    // AddClassStep never sees the label as the name of a class.
    labels.insert(labels.end(), std::begin(kStageRoutes), std::end(kStageRoutes));
    return labels;
  }();
  return routes;
}

std::span<const CallbackRoute> CallbackRoutes() { return kCallbackRoutes; }

// Returns the first row that fits, or null when neither the text nor the stage has one.
const MessageRoute* FindMessageRoute(std::string_view text, std::string_view stage,
                                     bool head_teacher) {
  for (const auto& route : MessageRoutes()) {
    // For anyone but a head teacher the restricted rows are passed over, not refused: the same
    // words go on to the later rows and may be taken as an answer at the current stage.
    if (route.head_teachers_only && !head_teacher) continue;
    std::string_view subject = route.subject == MessageRoute::kText ? text : stage;
    if (Matches(route.match, subject, route.value)) return &route;
  }
  return nullptr;
}

// The edited text is not looked at, so changing an old message into a menu label or a command does
// not run it. Outside the listed stages the result is null.
const MessageRoute* FindEditRoute(std::string_view stage) {
  for (const auto& route : kEditRoutes) {
    if (Matches(route.match, stage, route.value)) return &route;
  }
  return nullptr;
}

const MessageRoute* RouteMessage(const handlers::Request& request) {
  // Every message of someone without a row goes to the registration.
  static const MessageRoute registration = {MessageRoute::kText, Match::kPrefix, "",
                                            handlers::Unregistered};
  // Edits are settled before registration is considered: an edit from someone without a row gives
  // null instead of starting the registration.
  if (request.edited) return request.registered ? FindEditRoute(request.stage) : nullptr;
  // The row is returned without matching anything, so even a menu label or a command from an
  // unregistered sender leads to the registration step.
  if (!request.registered) return &registration;
  return FindMessageRoute(request.text, request.stage, request.head_teacher);
}

// Routing and the step both work on the request that DroppingWaitingPoints returns, whose stage
// may differ from the one that came in. The original is kept for comparison with it afterwards.
handlers::Outcome TakeMessage(const handlers::Request& request, db::Reader db) {
  handlers::Request routed = handlers::DroppingWaitingPoints(request);
  handlers::Outcome outcome;
  if (const MessageRoute* route = RouteMessage(routed)) outcome = route->step(routed, db);
  // A changed stage means waiting points were dropped, and the outcome is then completed
  // accordingly. This follows the step because it works on the step's outcome, and it runs even
  // when no route was found and the outcome is still empty.
  if (routed.stage != request.stage) handlers::WaitingPointsDropped(routed, outcome);
  return outcome;
}

// The stage comes through a function so that it is read when needed: at most once per call, and
// not at all when the data matches a row above the first one that requires a stage.
const CallbackRoute* FindCallbackRoute(std::string_view data,
                                       const std::function<std::string()>& read_stage) {
  std::optional<std::string> stage;
  for (const auto& route : CallbackRoutes()) {
    if (!route.required_stage.empty()) {
      if (!stage) stage = read_stage();
      // A row at the wrong stage counts as no match and the search goes on. As no other row's
      // prefix covers the same data, such a press ends with null.
      if (*stage != route.required_stage) continue;
    }
    if (Matches(route.match, data, route.value)) return &route;
  }
  return nullptr;
}

}  // namespace bot
