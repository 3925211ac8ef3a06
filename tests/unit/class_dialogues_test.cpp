// Reading the answer to the class prompt, and the student prompts' keyboard.

#include "handlers/class_dialogues.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReadClassAnswerTest, AcceptsANameLineAndAStrictGradeAfterTrimmingTheWholeAnswer) {
  struct Case {
    const char* what;
    std::string text;
    std::string name;
    std::int64_t grade;
  } cases[] = {
      {"two lines", "11.01-E1\n11", "11.01-E1", 11},
      {"a trailing line break", "11.01-E1\n11\n", "11.01-E1", 11},
      {"white space around the whole answer", " \t 9A\n-3 \n\n", "9A", -3},
      {"blanks at the end of the name stay", "9A  \n+11", "9A  ", 11},
      {"blanks inside the name stay", "9 A\n9", "9 A", 9},
      {"a carriage return ends the name as typed", "A\r\n11", "A\r", 11},
      {"the largest grade", "X\n9223372036854775807", "X", 9223372036854775807},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = handlers::ReadClassAnswer(c.text);
    EXPECT_EQ(answer.reprompt, "");
    EXPECT_EQ(answer.name, c.name);
    EXPECT_EQ(answer.grade, c.grade);
  }
}

TEST(ReadClassAnswerTest, AsksAgainForTheOrderOrForANumericGrade) {
  struct Case {
    const char* what;
    std::string text;
    std::string_view reprompt;
  } cases[] = {
      {"one line", "11.01-E1", handlers::kClassOrderPrompt},
      {"an empty middle line makes three", "11.01-E1\n\n11", handlers::kClassOrderPrompt},
      {"three lines", "A\n11\nB", handlers::kClassOrderPrompt},
      {"nothing but white space", " \n ", handlers::kClassOrderPrompt},
      {"a blank before the grade", "11.01-E1\n 11", handlers::kClassGradePrompt},
      {"letters", "A\neleven", handlers::kClassGradePrompt},
      {"a carriage return before the grade", "A\n\r11", handlers::kClassGradePrompt},
      {"out of range", "A\n9223372036854775808", handlers::kClassGradePrompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = handlers::ReadClassAnswer(c.text);
    EXPECT_EQ(answer.reprompt, c.reprompt);
  }
}

TEST(StudentPromptKeyboardTest, LeadsBackToTheCardOfTheClassAsWritten) {
  EXPECT_EQ(handlers::StudentPromptKeyboard("0012"),
            (telegram::InlineKeyboard{{{"Return back.", "Manage class with ID 0012"}}}));
}

}  // namespace
