// The instructions behind "❓ Help" must match what the dialogues accept.

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "handlers/class_dialogues.h"
#include "handlers/screen.h"
#include "handlers/template_dialogues.h"
#include "handlers/template_use.h"
#include "handlers/texts.h"

namespace {

using handlers::Text;

const std::string_view kHelpText = handlers::English(Text::kHelp);

bool Shows(std::string_view piece) { return kHelpText.find(piece) != std::string_view::npos; }

constexpr char kClassExample[] = "7A\n7";
constexpr char kHeaderExample[] = "Final test\n7\n2\nCHSB";
constexpr char kCriteriaExample[] = "Writing 10\nSpeaking 10\nGrammar 5";
constexpr char kPointsExample[] = "8\n10\n4";

// The points example, answered for the only student of a template made with
// the criteria example.
bool PointsAccepted() {
  models::Student student;
  student.Name = "Ann";
  auto entry = handlers::DecideScoreEntry(
      handlers::vocab::ParseScoresStage(handlers::vocab::ScoresStage("1", "1", 0, 1)),
      kPointsExample, {student}, handlers::AnswerLines(kCriteriaExample));
  return entry.outcome == handlers::ScoreEntry::Outcome::kLast;
}

TEST(Help, EveryExampleItGivesIsAcceptedAsTyped) {
  struct {
    const char* what;
    std::string example;
    bool accepted;
  } cases[] = {
      {"class", kClassExample, !handlers::ReadClassAnswer(kClassExample).reprompt},
      {"template header", kHeaderExample,
       handlers::ReadHeaderAnswer(kHeaderExample).tmpl.has_value()},
      {"criteria", kCriteriaExample,
       handlers::AreCriteriaLines(handlers::AnswerLines(kCriteriaExample))},
      {"points, one line per criterion", kPointsExample, PointsAccepted()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Shows("for example:\n" + c.example + "\n"))
        << "the help does not show this example";
    EXPECT_TRUE(c.accepted);
  }
}

TEST(Help, NamesTheButtonsAndWordsTheTeacherMeets) {
  for (std::string_view word :
       {handlers::English(Text::kMenuClasses), handlers::English(Text::kAddClassButton),
        handlers::English(Text::kAddStudentsButton), handlers::English(Text::kMenuTemplates),
        handlers::English(Text::kAddTemplateButton), handlers::English(Text::kUseTemplateButton),
        std::string_view("Manage"), std::string_view("ID:"),
        handlers::English(Text::kResendSheetButton), handlers::English(Text::kMenuMain)}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(Shows(word));
  }
}

TEST(Help, FitsInOneMessage) {
  EXPECT_LE(common::Utf16Length(kHelpText), handlers::kMaxMessageUnits);
  EXPECT_EQ(common::ToValidUtf8(kHelpText), kHelpText);
}

}  // namespace
