#pragma once

#include <cstdint>
#include <string>

// What the bot says during a score entry, as the end-to-end suites expect it.
namespace testsupport {

inline constexpr char kScoresQuestion[] =
    "\n\nWhat scores do you want to add to the student {}? (Note that the scores should be entered "
    "in the same way as the criteria)";
inline constexpr char kScoresAccepted[] = "\n\t✅ Accepted. Next. \n\n";

// The question for the student name.
inline std::string ScoresQuestion(const std::string& name) {
  std::string text = kScoresQuestion;
  return text.replace(text.find("{}"), 2, name);
}

// The button back to the template's card.
inline std::string ReturnToTemplateKeyboard(std::int64_t template_id) {
  return R"({"inline_keyboard":[[{"text":"Return back.","callback_data":"Manage template with ID )" +
         std::to_string(template_id) + R"("}]]})";
}

}  // namespace testsupport
