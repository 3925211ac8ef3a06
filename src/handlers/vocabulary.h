#pragma once

// The whole vocabulary of the conversation: every stage value a user can be
// in and every callback datum a button can carry, with the builders that
// write them and the readers that take identifiers back out. The routing
// tables of the update loop match on these same constants, so a value is
// spelled in exactly one place.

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
inline constexpr std::string_view kAddTemplate = "Add Template Callback";
inline constexpr std::string_view kReturnToTemplates = "Return to templates.";
inline constexpr std::string_view kManageTemplate = "Manage template with ID ";
inline constexpr std::string_view kDeleteTemplate = "Delete Template ";
inline constexpr std::string_view kConfirmDeleteTemplate = "Delete template with ID ";
inline constexpr std::string_view kUseTemplate = "Use template ";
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
// Under a question of score entry: followed by the assessment's ID and the
// position the question asks about.
inline constexpr std::string_view kPreviousPupil = "Previous pupil ";
inline constexpr std::string_view kAbsentPupil = "Absent pupil ";
// Followed by the chosen language's code: "Language kk".
inline constexpr std::string_view kChooseLanguage = "Language ";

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

}  // namespace handlers::vocab
