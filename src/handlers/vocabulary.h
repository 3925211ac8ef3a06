#pragma once

// The whole vocabulary of the conversation: every stage value a user can be
// in and every callback datum a button can carry, with the builders that
// write them and the readers that take identifiers back out. The routing
// tables of the update loop (bot/routes.cpp) match on these same constants,
// so a value is spelled in exactly one place.
//
// Neither may ever change. A stage is stored with the teacher and read back
// by the next version; a button's data sits in teachers' chats for as long
// as the chats do, and is sent back verbatim when pressed. A new version may
// add values; it reads every value below as it was meant when written.
//
// Stages (users.stage), and the step each one awaits:
//
//   stage = "main"                                        nothing awaited
//         | "add_class" | "remove_class" | "add_template"  the dialogue's answer
//         | "delete template"                             "Yes" of a template's deletion
//         | "add students to class " class               the students' names
//         | "remove students from class " class          a student's number
//         | "rename pupil in class " class               a number and a new name
//         | "move pupil from class " class               the number of a pupil to move
//         | "moving pupil " class " " student            the press of the class to go to
//         | "delete class " class                        "Yes" of the class's deletion
//         | "next grade " class                          "Yes" of the class's next grade
//         | "addTemplateCriteria_" template              the criteria
//         | "Template_Usage_Enter_Class_ID " template    the class's ID
//         | "AssessmentScores_" assessment "_" position  a pupil's points
//         | "CorrectPoints_" assessment "_" position     a pupil's corrected points
//         | "AssessmentWaiting_" assessment "_" position points wait for a press;
//                                                       a message drops them
//         | "AnalysisNotes_" assessment "_" note        a note for the analysis;
//                                                       note = 0 difficulties,
//                                                       1 causes, 2 correction work
//         | "EditTemplate_" template "_" part           a template's new name (part 0),
//                                                       grade, quarter and exam type (1)
//                                                       or criteria (2)
//         | "CopyTemplate_" template                    a copy's four header lines
//
// Callback data (at most 64 bytes, Telegram's limit), and what a press does:
//
//   data = "Add Class Callback" | "Remove Class Callback"
//        | "Return to the main menu." | "Return to classes." | "Return to templates."
//        | "Add Template Callback"
//        | "Manage class with ID " class | "Add Students to class " class
//        | "Remove Students from class " class | "Delete Class " class
//        | "Class list file " class
//        | "Add listed pupils " list | "Cancel listed pupils " list
//        | "Rename pupil in class " class | "Move pupil from class " class
//        | "Pupil to class " student " " class        only in that pupil's "moving pupil"
//        | "Confirm deleting class " class            only in that class's "delete class"
//        | "Next grade for class " class
//        | "Confirm next grade for class " class      only in that class's "next grade"
//        | "Keep class " class                        "No" of the two questions
//        | "Manage template with ID " template | "Delete Template " template
//        | "Delete template with ID " template          only in stage "delete template"
//        | "Use template " template
//        | "Edit template " template | "Copy template " template
//        | "Change template " template " " part        part as in "EditTemplate_"
//        | "Class for template " template " " class   only in that template's class choice
//        | "Return to templates by deleteing ID: " template
//        | "Resend mark sheet " template " " class      sent by an older version only
//        | "Assessments" | "Assessments of class " class
//        | "Assessments of template " template
//        | "Assessment " assessment | "Sheet of assessment " assessment
//        | "Correct assessment " assessment | "Continue assessment " assessment
//        | "Delete assessment " assessment | "Confirm deleting assessment " assessment
//        | "Notes for assessment " assessment
//        | "Clear note " assessment " " note            only in that note's stage
//        | "Correct pupil " assessment " " position
//        | "Previous pupil " assessment " " position
//        | "Absent pupil " assessment " " position
//        | "Pupils left " assessment " " position
//        | "Sheet now " assessment " " position
//        | "Points for pupil " waiting " " position     waiting = the update that made them
//        | "Save waiting points " waiting | "Cancel waiting points " waiting
//        | "Language " ("kk" | "ru" | "en")
//        | "School summary " group [" " grade]          a head teacher's only
//
//   class, template, assessment = a decimal 64-bit identifier, "-" allowed;
//   list = the update that carried a class-list file (its names wait for a press);
//   position = a pupil's place in the assessment, from 0;
//   group = a school year, a quarter and an exam type, "2026 2 SAU" (GroupKey);
//   grade = a grade's key (GradeKey): its number, a code, or "-".
//
// How they are read:
// - A value is routed by its whole text (the words in quotes alone) or by
//   the words in quotes at its beginning; the text after them is the
//   identifiers. No such beginning begins another value (the route tables
//   check it when compiled), so a value has one route whatever their order.
// - A single identifier is the last blank-separated field (LastFieldID): a
//   piece that is not a number reads as 0. Where a stage copies an identifier
//   from a button ("add students to class ", "Template_Usage_Enter_Class_ID "),
//   it copies the text as the button wrote it.
// - "addTemplateCriteria_" is read as its first field after "_".
// - The two identifiers of an assessment's stage, and of a pupil's button,
//   must both be numbers, else the value names no pupil (ParseAssessmentStage,
//   ParsePupilData); so must the resend button's (ParseResendSheetData). A
//   note's stage and its button are read the same way, the note's number in
//   the pupil's place.
// - An older version's score stage, "AddScoresToStudentTemplate_" template
//   "_" class "_" typed "_" count, is moved to "AssessmentScores_" by the
//   store's schema; one left over routes nowhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace handlers::vocab {

// Stages.
inline constexpr std::string_view kStageMain = "main";
inline constexpr std::string_view kStageAddClass = "add_class";
inline constexpr std::string_view kStageRemoveClass = "remove_class";
inline constexpr std::string_view kStageAddStudents = "add students to class ";
inline constexpr std::string_view kStageRemoveStudents = "remove students from class ";
// Editing a class: each followed by the class's ID; the moving pupil's stage
// also by the pupil's (the student's) ID, a blank between.
inline constexpr std::string_view kStageRenamePupil = "rename pupil in class ";
inline constexpr std::string_view kStageMovePupil = "move pupil from class ";
inline constexpr std::string_view kStageMovingPupil = "moving pupil ";
inline constexpr std::string_view kStageDeleteClass = "delete class ";
inline constexpr std::string_view kStageNextGrade = "next grade ";
inline constexpr std::string_view kStageAddTemplate = "add_template";
inline constexpr std::string_view kStageTemplateCriteria = "addTemplateCriteria_";
inline constexpr std::string_view kStageDeleteTemplate = "delete template";
// Matched without the blank that the builder writes after it.
inline constexpr std::string_view kStageChooseClass = "Template_Usage_Enter_Class_ID";
// Score entry of a kept assessment: followed by the assessment's ID and the
// position of the awaited pupil, "_" between.
inline constexpr std::string_view kStageAssessmentScores = "AssessmentScores_";
// One pupil's corrected points: the same two fields.
inline constexpr std::string_view kStageCorrectPoints = "CorrectPoints_";
// Score entry whose typed points wait for a press (a pupil among several of
// a name, or a class's table to save): the same two fields, of the question
// awaited before.
inline constexpr std::string_view kStageAssessmentWaiting = "AssessmentWaiting_";

// A note for an assessment's analysis: followed by the assessment's ID and
// the note's number, "_" between.
inline constexpr std::string_view kStageAnalysisNotes = "AnalysisNotes_";

// A template changed: followed by the template's ID and the part changed
// (TemplatePart), "_" between. A copy of one: followed by its ID.
inline constexpr std::string_view kStageEditTemplate = "EditTemplate_";
inline constexpr std::string_view kStageCopyTemplate = "CopyTemplate_";

// The command that shows the main menu (and starts registration).
inline constexpr std::string_view kStart = "/start";
inline constexpr std::string_view kHelpCommand = "/help";
inline constexpr std::string_view kLanguageCommand = "/language";

// Callback data.
inline constexpr std::string_view kAddClass = "Add Class Callback";
inline constexpr std::string_view kRemoveClass = "Remove Class Callback";
inline constexpr std::string_view kReturnToMainMenu = "Return to the main menu.";
inline constexpr std::string_view kReturnToClasses = "Return to classes.";
inline constexpr std::string_view kManageClass = "Manage class with ID ";
inline constexpr std::string_view kAddStudents = "Add Students to class ";
inline constexpr std::string_view kRemoveStudents = "Remove Students from class ";
inline constexpr std::string_view kDeleteClass = "Delete Class ";
// A class's names from a file: the prompt, then the two answers to the names
// found, followed by the list's ID (the update that carried the file).
inline constexpr std::string_view kClassListFile = "Class list file ";
inline constexpr std::string_view kAddListedPupils = "Add listed pupils ";
inline constexpr std::string_view kCancelListedPupils = "Cancel listed pupils ";
// Editing a class, from its card: each followed by the class's ID. The
// "Yes" of a deletion begins otherwise than "Delete Class ": that route stays
// the card's button (older cards' too), which now asks first.
inline constexpr std::string_view kRenamePupil = "Rename pupil in class ";
inline constexpr std::string_view kMovePupil = "Move pupil from class ";
// Followed by the student's ID and the class to go to, a blank between.
inline constexpr std::string_view kPupilToClass = "Pupil to class ";
inline constexpr std::string_view kConfirmDeleteClass = "Confirm deleting class ";
inline constexpr std::string_view kNextGrade = "Next grade for class ";
inline constexpr std::string_view kConfirmNextGrade = "Confirm next grade for class ";
inline constexpr std::string_view kKeepClass = "Keep class ";
inline constexpr std::string_view kAddTemplate = "Add Template Callback";
inline constexpr std::string_view kReturnToTemplates = "Return to templates.";
inline constexpr std::string_view kManageTemplate = "Manage template with ID ";
inline constexpr std::string_view kDeleteTemplate = "Delete Template ";
inline constexpr std::string_view kConfirmDeleteTemplate = "Delete template with ID ";
inline constexpr std::string_view kUseTemplate = "Use template ";
// On a template's card: the choice of what to change, and a copy. A choice's
// button is followed by the template's ID and the part, a blank between.
inline constexpr std::string_view kEditTemplate = "Edit template ";
inline constexpr std::string_view kChangeTemplate = "Change template ";
inline constexpr std::string_view kCopyTemplate = "Copy template ";
// A class's button under the class choice: followed by the template's ID as
// the stage copied it, a blank, and the class's ID.
inline constexpr std::string_view kClassForTemplate = "Class for template ";
inline constexpr std::string_view kAbandonTemplate = "Return to templates by deleteing ID: ";
// Followed by the template's and the class's identifiers, a blank between: the
// button of an older version, which kept no assessments.
inline constexpr std::string_view kResendSheet = "Resend mark sheet ";

// Kept assessments: the lists, a card and its actions. Each is followed by
// identifiers in decimal, a blank between.
inline constexpr std::string_view kAssessments = "Assessments";
inline constexpr std::string_view kClassAssessments = "Assessments of class ";
inline constexpr std::string_view kTemplateAssessments = "Assessments of template ";
inline constexpr std::string_view kAssessment = "Assessment ";
inline constexpr std::string_view kAssessmentSheet = "Sheet of assessment ";
inline constexpr std::string_view kCorrectAssessment = "Correct assessment ";
inline constexpr std::string_view kCorrectPupil = "Correct pupil ";
inline constexpr std::string_view kContinueAssessment = "Continue assessment ";
inline constexpr std::string_view kDeleteAssessment = "Delete assessment ";
inline constexpr std::string_view kConfirmDeleteAssessment = "Confirm deleting assessment ";
inline constexpr std::string_view kAnalysisNotes = "Notes for assessment ";
// Followed by the assessment's ID and the note's number.
inline constexpr std::string_view kClearNote = "Clear note ";
// Under a question of score entry: followed by the assessment's ID and the
// position the question asks about.
inline constexpr std::string_view kPreviousPupil = "Previous pupil ";
inline constexpr std::string_view kAbsentPupil = "Absent pupil ";
inline constexpr std::string_view kPupilsLeft = "Pupils left ";
inline constexpr std::string_view kSheetNow = "Sheet now ";
// Under points that wait: followed by the waiting points' ID (and, for a
// pupil, their position).
inline constexpr std::string_view kPointsForPupil = "Points for pupil ";
inline constexpr std::string_view kSaveWaiting = "Save waiting points ";
inline constexpr std::string_view kCancelWaiting = "Cancel waiting points ";
// Followed by the chosen language's code: "Language kk".
inline constexpr std::string_view kChooseLanguage = "Language ";
// The school's summary of a group of assessments, or of one grade of it.
inline constexpr std::string_view kSchoolSummary = "School summary ";

// Telegram's limit on a button's data, in bytes.
inline constexpr std::size_t kMaxCallbackData = 64;

// Joins a prefix and an identifier written in decimal.
std::string WithID(std::string_view prefix, std::int64_t id);
// Joins a prefix and an identifier copied as the text it was read as.
std::string WithID(std::string_view prefix, std::string_view id_text);

std::string ChooseClassStage(std::string_view template_id_text);

// The identifier carried as the last white-space-separated field, as text.
std::string LastFieldText(std::string_view value);
// The same, parsed; a piece that is not a number reads as 0.
std::int64_t LastFieldID(std::string_view value);

// The older button that built a mark sheet again from a class's stored points.
std::string ResendSheetData(std::int64_t template_id, std::int64_t class_id);
struct SheetIDs {
  std::int64_t template_id = 0;
  std::int64_t class_id = 0;
};
// The two identifiers of ResendSheetData; nothing unless both are numbers.
std::optional<SheetIDs> ParseResendSheetData(std::string_view data);

// A pupil on the way to another class: the stage that awaits the press, and
// the press. Nothing unless both fields are numbers.
struct MovingPupil {
  std::int64_t first = 0;   // the stage's class, the button's student
  std::int64_t second = 0;  // the stage's student, the button's class
  bool operator==(const MovingPupil&) const = default;
};
std::string TwoIDs(std::string_view prefix, std::int64_t first, std::int64_t second);
std::optional<MovingPupil> ParseTwoIDs(std::string_view prefix, std::string_view value);

std::string ClassButtonData(std::string_view template_id_text, std::int64_t class_id);
struct ClassButton {
  std::string template_id_text;
  std::int64_t class_id = 0;
};
// Nothing unless the data has the prefix, a template field and a class number.
std::optional<ClassButton> ParseClassButtonData(std::string_view data);

// An assessment and the position of one of its pupils, in a stage or in the
// data of a button.
struct PupilRef {
  std::int64_t assessment_id = 0;
  std::int64_t position = 0;
  bool operator==(const PupilRef&) const = default;
};
std::string AssessmentStage(std::string_view prefix, PupilRef pupil);
// Nothing unless the stage has the prefix and both fields are numbers.
std::optional<PupilRef> ParseAssessmentStage(std::string_view prefix, std::string_view stage);
std::string PupilData(std::string_view prefix, PupilRef pupil);
std::optional<PupilRef> ParsePupilData(std::string_view prefix, std::string_view data);

// The part of a template that a change replaces.
enum class TemplatePart : std::int64_t { kName = 0, kHeader = 1, kCriteria = 2 };
struct TemplatePartRef {
  std::int64_t template_id = 0;
  TemplatePart part = TemplatePart::kName;
  bool operator==(const TemplatePartRef&) const = default;
};
std::string EditTemplateStage(TemplatePartRef ref);
// Nothing unless the stage has the prefix, a template number and a known part.
std::optional<TemplatePartRef> ParseEditTemplateStage(std::string_view stage);
std::string ChangeTemplateData(TemplatePartRef ref);
std::optional<TemplatePartRef> ParseChangeTemplateData(std::string_view data);

// A group of the school's summary, and one grade of it or all of them.
struct SummaryRef {
  std::string group;                 // GroupKey
  std::optional<std::string> grade;  // GradeKey; nothing: every grade
  // The school year: the group's first field.
  int Year() const;
  bool operator==(const SummaryRef&) const = default;
};
std::string SchoolSummaryData(const SummaryRef& summary);
// Nothing unless the data is the prefix, a key of a group's shape and maybe
// a grade's: no other text ever reaches a store read.
std::optional<SummaryRef> ParseSchoolSummaryData(std::string_view data);

}  // namespace handlers::vocab
