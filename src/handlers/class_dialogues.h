#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "handlers/menu.h"
#include "handlers/request.h"
#include "telegram/client.h"
#include "telegram/types.h"

namespace handlers {

inline constexpr std::string_view kClassDetailsPrompt =
    "- Enter the information about the class in this order -\nClass Name\nClass Grade (in numbers)";
inline constexpr std::string_view kClassOrderPrompt =
    "Please enter the class information in the correct order: \n\t\tClass Name (e.g "
    "11.01-E1)\n\t\tGrade in numbers (e.g. 11)";
inline constexpr std::string_view kClassGradePrompt =
    "Grade should be a number: \n\t\tClass Name (e.g 11.01-E1)\n\t\tGrade (e.g. 11)\nTry again";
inline constexpr std::string_view kClassAdded = "Class added successfully.";
inline constexpr std::string_view kClassNotAdded = "An error has occured.";
inline constexpr std::string_view kRemoveClassPrompt =
    "Enter the ID of the class you want to remove:";
inline constexpr std::string_view kClassIDNotInteger = "ID must be an integer. Please try again.";
inline constexpr std::string_view kNoSuchClass =
    "Class with this ID doesn't exist. Please try to enter a valid ID.";
inline constexpr std::string_view kClassRemoved = "The class was successfully removed.";
inline constexpr std::string_view kSystemError = "An error occured in the system.";
inline constexpr std::string_view kStudentNamesPrompt = "Enter each student’s name on a new line:";
inline constexpr std::string_view kStudentNumberPrompt =
    "Enter the student’s number you want to delete:";
inline constexpr std::string_view kStudentsAdded = "Student(s) added successfully!";
inline constexpr std::string_view kStudentNumberNotInteger =
    "The student's number should be an integer. Please try again.";
inline constexpr std::string_view kNoSuchStudent = "Student on this number doesn't exist.";
inline constexpr std::string_view kStudentNotRemoved =
    "An error occured: Student removal wasn't successful. ";
inline constexpr std::string_view kStudentRemoved = "Student removed successfully!";

// The answer to the class prompt: two lines after trimming the whole text, a
// name kept as typed and a strictly parsed grade; otherwise the prompt to ask
// again with.
struct ClassAnswer {
  std::string name;
  std::int64_t grade = 0;
  std::string_view reprompt;  // empty when the answer was accepted
};
ClassAnswer ReadClassAnswer(std::string_view text);

// "Return back." under the two student prompts, back to the card of the class.
telegram::InlineKeyboard StudentPromptKeyboard(std::string_view class_id_text);

// Text steps, chosen by the stage.
void AddClassStep(const Request& request, const Context& ctx);
void RemoveClassStep(const Request& request, const Context& ctx);
void AddStudentsStep(const Request& request, const Context& ctx);
void RemoveStudentStep(const Request& request, const Context& ctx);

// Button steps, chosen by the callback data.
void AddClassPrompt(const Request& request, const Context& ctx);
void RemoveClassPrompt(const Request& request, const Context& ctx);
void ReturnToClasses(const Request& request, const Context& ctx);
void ManageClass(const Request& request, const Context& ctx);
void AddStudentsPrompt(const Request& request, const Context& ctx);
void RemoveStudentsPrompt(const Request& request, const Context& ctx);
void DeleteClass(const Request& request, const Context& ctx);

}  // namespace handlers
