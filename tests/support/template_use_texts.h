#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "handlers/texts.h"
#include "support/bot_harness.h"
#include "support/texts.h"

// What the bot says during a score entry, and the buttons it shows, as the
// end-to-end suites expect them: every word from the catalogue.
namespace testsupport {

// The line that accepts a pupil's points: whose they were and where the
// teacher stands.
inline std::string Accepted(const std::string& name, int number, int count) {
  return InEnglish(handlers::Text::kAccepted,
                   {{"name", name}, {"number", number}, {"count", count}});
}

// Whether a reply accepts a pupil's points, whoever's they were: it begins
// with the acceptance's words and holds the rest of them, in order, around the
// name, the number and the count.
inline bool IsAcceptance(const std::string& text) {
  std::string words = InEnglish(handlers::Text::kAccepted,
                                {{"name", "\x01"}, {"number", "\x01"}, {"count", "\x01"}});
  std::size_t at = 0;
  std::size_t from = 0;
  for (;;) {
    std::size_t gap = words.find('\x01', from);
    std::string piece = words.substr(from, gap == std::string::npos ? gap : gap - from);
    std::size_t found = text.find(piece, at);
    if (found == std::string::npos || (from == 0 && found != 0)) return false;
    at = found + piece.size();
    if (gap == std::string::npos) return true;
    from = gap + 1;
  }
}

// The question for the student name.
inline std::string ScoresQuestion(const std::string& name) {
  return InEnglish(handlers::Text::kScoresQuestion, {{"name", name}});
}

// An inline button as the Bot API gets it, its label from the catalogue.
inline std::string ButtonJson(handlers::Text label, const std::string& data) {
  return nlohmann::ordered_json{{"text", InEnglish(label)}, {"callback_data", data}}.dump();
}

// The buttons under a question: back to the pupil before (from the second),
// absent, and back to the template's card.
inline std::string QuestionKeyboard(std::int64_t assessment_id, int position,
                                    std::int64_t template_id) {
  std::string ids = std::to_string(assessment_id) + " " + std::to_string(position);
  std::string row;
  if (position > 0) {
    row += ButtonJson(handlers::Text::kPreviousPupilButton, "Previous pupil " + ids) + ",";
  }
  row += ButtonJson(handlers::Text::kAbsentButton, "Absent pupil " + ids);
  row += "],[" + ButtonJson(handlers::Text::kPupilsLeftButton, "Pupils left " + ids) + "," +
         ButtonJson(handlers::Text::kSheetNowButton, "Sheet now " + ids);
  return R"({"inline_keyboard":[[)" + row + "],[" +
         ButtonJson(handlers::Text::kReturnBackDot,
                    "Manage template with ID " + std::to_string(template_id)) +
         "]]}";
}

// The button back to the template's card.
inline std::string ReturnToTemplateKeyboard(std::int64_t template_id) {
  return R"({"inline_keyboard":[[)" +
         ButtonJson(handlers::Text::kReturnBackDot,
                    "Manage template with ID " + std::to_string(template_id)) +
         "]]}";
}

// What the teacher is told when the mark sheet could not be sent.
inline const std::string kSheetNotSent = InEnglish(handlers::Text::kSheetNotSent);
inline const std::string kResendSheetLabel = InEnglish(handlers::Text::kResendSheetButton);

// The one button under kSheetNotSent.
inline std::string ResendSheetKeyboard(std::int64_t assessment_id) {
  return R"({"inline_keyboard":[[)" +
         ButtonJson(handlers::Text::kResendSheetButton,
                    "Sheet of assessment " + std::to_string(assessment_id)) +
         "]]}";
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
