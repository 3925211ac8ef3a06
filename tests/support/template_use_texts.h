#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/bot_harness.h"

// What the bot says during a score entry, as the end-to-end suites expect it.
namespace testsupport {

inline constexpr char kScoresQuestion[] =
    "\n\nWhat scores do you want to add to the student {}? (Note that the scores should be entered "
    "in the same way as the criteria)";
// The line that accepts a pupil's points: whose they were and where the
// teacher stands.
inline std::string Accepted(const std::string& name, int number, int count) {
  return "\n\t✅ " + name + ": saved (" + std::to_string(number) + " of " + std::to_string(count) +
         "). Next. \n\n";
}

// Whether a reply accepts a pupil's points, whoever's they were.
inline bool IsAcceptance(const std::string& text) {
  return text.starts_with("\n\t✅ ") && text.find(": saved (") != std::string::npos;
}

// The question for the student name.
inline std::string ScoresQuestion(const std::string& name) {
  std::string text = kScoresQuestion;
  return text.replace(text.find("{}"), 2, name);
}

// The buttons under a question: back to the pupil before (from the second),
// absent, and back to the template's card.
inline std::string QuestionKeyboard(std::int64_t assessment_id, int position,
                                    std::int64_t template_id) {
  std::string ids = std::to_string(assessment_id) + " " + std::to_string(position);
  std::string row;
  if (position > 0) {
    row += R"({"text":"⬅️ Previous pupil","callback_data":"Previous pupil )" + ids + R"("},)";
  }
  row += R"({"text":"🚫 Absent","callback_data":"Absent pupil )" + ids + R"("})";
  return R"({"inline_keyboard":[[)" + row +
         R"(],[{"text":"Return back.","callback_data":"Manage template with ID )" +
         std::to_string(template_id) + R"("}]]})";
}

// The button back to the template's card.
inline std::string ReturnToTemplateKeyboard(std::int64_t template_id) {
  return R"({"inline_keyboard":[[{"text":"Return back.","callback_data":"Manage template with ID )" +
         std::to_string(template_id) + R"("}]]})";
}

// What the teacher is told when the mark sheet could not be sent.
inline constexpr char kSheetNotSent[] =
    "❌ The mark sheet was not sent. The points you typed are saved: press \"🔁 Send the mark "
    "sheet again\" to get "
    "it without typing them again.";
inline constexpr char kResendSheetLabel[] = "🔁 Send the mark sheet again";

// The one button under kSheetNotSent.
inline std::string ResendSheetKeyboard(std::int64_t assessment_id) {
  return R"({"inline_keyboard":[[{"text":"🔁 Send the mark sheet again","callback_data":"Sheet of assessment )" +
         std::to_string(assessment_id) + R"("}]]})";
}

// Presses kResendSheetLabel and checks the replies: the press answered, the
// message under which it was pressed deleted, the document sent and taken.
// The sendDocument call, or nothing (a test failure) when the replies differ.
inline std::optional<emulator::Call> PressResendSheet(BotHarness& h, const emulator::User& user) {
  auto pressed = h.Press(user, kResendSheetLabel);
  EXPECT_TRUE(pressed.has_value()) << (pressed ? "" : pressed.error().text);
  if (!pressed) return std::nullopt;
  auto calls = h.Sync();
  EXPECT_EQ(calls.size(), 3u);
  if (calls.size() != 3u) return std::nullopt;
  EXPECT_EQ(calls[0].method, "answerCallbackQuery");
  EXPECT_EQ(calls[1].method, "deleteMessage");
  EXPECT_EQ(calls[2].method, "sendDocument");
  EXPECT_TRUE(calls[2].ok()) << calls[2].reply;
  if (calls[2].method != "sendDocument") return std::nullopt;
  return calls[2];
}

}  // namespace testsupport
