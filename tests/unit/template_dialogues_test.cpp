#include "handlers/template_dialogues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"

namespace {

using telegram::InlineButton;
using telegram::InlineKeyboard;

TEST(TemplateHeaderAnswer, ReadsNameAndTheThreeHeaderLinesAsTyped) {
  auto answer = handlers::ReadHeaderAnswer("  \n Essay \n+07\nfirst quarter \n 1-BSB  \n\n");
  ASSERT_TRUE(answer.tmpl);
  EXPECT_EQ(answer.tmpl->Name, "Essay ");  // only the whole answer is trimmed
  EXPECT_EQ(answer.tmpl->Header, (std::vector<std::string>{"+07", "first quarter ", " 1-BSB"}));
}

TEST(TemplateHeaderAnswer, WrongLineCountAsksWithPromptBAndABadGradeWithPromptA) {
  const struct {
    const char* name;
    const char* text;
    std::string_view prompt;
  } cases[] = {
      {"three lines", "Essay\n7\n1", handlers::kHeaderPromptB},
      {"five lines", "Essay\n7\n1\nBSB\nextra", handlers::kHeaderPromptB},
      {"an empty line inside makes five", "Essay\n7\n\n1\nBSB", handlers::kHeaderPromptB},
      {"only blanks", "  \n ", handlers::kHeaderPromptB},
      {"a word for the grade", "Essay\nseven\n1\nBSB", handlers::kHeaderPromptA},
      {"a grade with a blank", "Essay\n7 \n1\nBSB", handlers::kHeaderPromptA},
      {"a fractional grade", "Essay\n7.5\n1\nBSB", handlers::kHeaderPromptA},
      {"an empty grade", "Essay\n\n1\nBSB", handlers::kHeaderPromptA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = handlers::ReadHeaderAnswer(c.text);
    EXPECT_FALSE(answer.tmpl);
    EXPECT_EQ(answer.reprompt, c.prompt);
  }
}

TEST(TemplateHeaderPrompts, DifferOnlyInTheQuarterExample) {
  std::string b(handlers::kHeaderPromptB);
  b.replace(b.find("Quarter (e.g. 1, 4)"), 19, "Quarter (e.g. 1, 3)");
  EXPECT_EQ(b, handlers::kHeaderPromptA);
  EXPECT_TRUE(handlers::kHeaderPromptA.starts_with("*Please enter"));
}

TEST(CriterionLine, IsANameWithoutBlanksOneBlankAndAWholeNumber) {
  const struct {
    const char* line;
    bool valid;
  } cases[] = {
      {"Writing 10", true},
      {"Grammar -5", true},
      {"Grammar +5", true},
      {"  Speaking 10  ", true},
      {"Tab 10\t", true},
      {"Reading\t10", false},
      {"Essay writing 10", false},
      {"Writing  10", false},
      {"Writing ten", false},
      {"Writing 10.5", false},
      {"Writing", false},
      {"10", false},
      {"", false},
      {"   ", false},
      {"Writing 99999999999999999999", false},
      {" 10", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(handlers::IsCriterionLine(c.line), c.valid);
  }
}

TEST(CriteriaAnswer, IsRefusedWholeByItsFirstBadLineAndKeepsMiddleBlanks) {
  auto lines = handlers::AnswerLines("  Writing 10\n  Speaking 10 \nGrammar 5  \n");
  EXPECT_EQ(lines, (std::vector<std::string>{"Writing 10", "  Speaking 10 ", "Grammar 5"}));
  EXPECT_TRUE(handlers::AreCriteriaLines(lines));
  EXPECT_FALSE(handlers::AreCriteriaLines(handlers::AnswerLines("Writing 10\nEssay writing 5")));
  EXPECT_FALSE(handlers::AreCriteriaLines(handlers::AnswerLines("Writing 10\n\nGrammar 5")));
  EXPECT_FALSE(handlers::AreCriteriaLines(handlers::AnswerLines(" \n ")));
}

TEST(CriteriaEncoding, IsCompactWithTagAndAmpersandEscapesAndNeverThrowsOnBadUtf8) {
  EXPECT_EQ(common::json::EncodeStringArray({"Writing 10", " <b>&co 5 "}),
            R"(["Writing 10"," \u003cb\u003e\u0026co 5 "])");
  EXPECT_EQ(common::json::EncodeStringArray({"Bad\xff 1"}), "[\"Bad\xEF\xBF\xBD 1\"]");
}

TEST(TemplateDialogueKeyboards, CarryTheTemplateIDAsText) {
  EXPECT_EQ(
      handlers::AbandonTemplateKeyboard("12"),
      (InlineKeyboard{{InlineButton{"Return back", "Return to templates by deleteing ID: 12"}}}));
  EXPECT_EQ(handlers::DeleteConfirmationKeyboard("007"),
            (InlineKeyboard{{InlineButton{"Yes", "Delete template with ID 007"},
                             InlineButton{"No", "Manage template with ID 007"}}}));
  EXPECT_EQ(handlers::BackToTemplateKeyboard("9"),
            (InlineKeyboard{{InlineButton{"Return back", "Manage template with ID 9"}}}));
  EXPECT_EQ(handlers::DeleteConfirmationText("007"),
            "Do you want to delete the template with ID 007?");
}

}  // namespace
