// The instructions behind "❓ Help" must match what the dialogues accept.
#include "handlers/help.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "handlers/class_dialogues.h"
#include "handlers/screen.h"
#include "handlers/template_dialogues.h"
#include "handlers/template_use.h"

namespace {

using handlers::kHelpText;

bool Shows(std::string_view piece) { return kHelpText.find(piece) != std::string_view::npos; }

TEST(Help, EveryExampleItGivesIsAcceptedAsTyped) {
  struct {
    const char* what;
    std::string example;
    bool accepted;
  } cases[] = {
      {"class", "7A\n7", handlers::ReadClassAnswer("7A\n7").reprompt.empty()},
      {"template header", "Final test\n7\n2\nCHSB",
       handlers::ReadHeaderAnswer("Final test\n7\n2\nCHSB").tmpl.has_value()},
      {"criteria", "Writing 10\nSpeaking 10\nGrammar 5",
       handlers::AreCriteriaLines(handlers::AnswerLines("Writing 10\nSpeaking 10\nGrammar 5"))},
      {"points, one line per criterion", "8\n10\n4",
       [] {
         auto lines = common::Split("8\n10\n4", "\n");
         for (const auto& line : lines) {
           if (!common::ParseInt64(line)) return false;
         }
         return lines.size() == 3;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Shows("for example:\n" + c.example + "\n"))
        << "the help does not show this example";
    EXPECT_TRUE(c.accepted);
  }
}

TEST(Help, NamesTheButtonsAndWordsTheTeacherMeets) {
  for (std::string_view word : {std::string_view("📚 Classes"), std::string_view("Add Class"),
                                std::string_view("Add Students"), std::string_view("📐 Templates"),
                                std::string_view("Add Template"), std::string_view("Use Template"),
                                std::string_view("Manage"), std::string_view("ID:"),
                                handlers::kResendSheetLabel, std::string_view("🏡 Main Menu")}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(Shows(word));
  }
}

TEST(Help, FitsInOneMessage) {
  EXPECT_LE(common::Utf16Length(kHelpText), handlers::kMaxMessageUnits);
  EXPECT_EQ(common::ToValidUtf8(kHelpText), kHelpText);
}

}  // namespace
