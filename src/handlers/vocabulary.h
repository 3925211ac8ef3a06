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
inline constexpr std::string_view kStageScores = "AddScoresToStudentTemplate_";

// The command that shows the main menu (and starts registration).
inline constexpr std::string_view kStart = "/start";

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
// Followed by the template's and the class's identifiers, a blank between;
// with both at their longest (20 characters each) the data is 56 bytes.
inline constexpr std::string_view kResendSheet = "Resend mark sheet ";

// Joins a prefix and an identifier written in decimal.
std::string WithID(std::string_view prefix, std::int64_t id);
// Joins a prefix and an identifier copied as the text it was read as.
std::string WithID(std::string_view prefix, std::string_view id_text);

std::string ChooseClassStage(std::string_view template_id_text);
std::string ScoresStage(std::string_view template_id_text, std::string_view class_id_text,
                        std::int64_t index, std::int64_t count);

// The identifier carried as the last white-space-separated field, as text.
std::string LastFieldText(std::string_view value);
// The same, parsed; a piece that is not a number reads as 0.
std::int64_t LastFieldID(std::string_view value);

// The button that builds and sends a mark sheet again from the stored points.
std::string ResendSheetData(std::int64_t template_id, std::int64_t class_id);
struct SheetIDs {
  std::int64_t template_id = 0;
  std::int64_t class_id = 0;
};
// The two identifiers of ResendSheetData; nothing unless both are numbers.
std::optional<SheetIDs> ParseResendSheetData(std::string_view data);

// The score-entry stage taken apart: fields 1 to 3 after the prefix.
struct ScoresPosition {
  std::string template_id_text;
  std::string class_id_text;
  std::int64_t template_id = 0;
  std::int64_t class_id = 0;
  std::int64_t index = 0;
  bool complete = false;  // the value had the prefix and the three fields read
};
ScoresPosition ParseScoresStage(std::string_view stage);

}  // namespace handlers::vocab
