#include "bot/routes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "handlers/vocabulary.h"

namespace {

namespace vocab = handlers::vocab;

// Which route (named by the value it tests) a registered user's message takes.
TEST(MessageRouting, MenuTextsOutrankStagesAndStagesPickTheirStep) {
  struct {
    const char* name;
    std::string text;
    std::string stage;
    std::string want;  // the matched route's value; empty for no route
  } cases[] = {
      {"main menu in a dialogue", "🏡 Main Menu", "add_class", "🏡 Main Menu"},
      {"/start anywhere", "/start", "AddScoresToStudentTemplate_1_2_0_3", "/start"},
      {"classes in a names stage", "📚 Classes", "add students to class 5", "📚 Classes"},
      {"templates", "📐 Templates", "main", "📐 Templates"},
      {"menu text with a trailing blank", "/start ", "main", ""},
      {"menu text in capitals", "/START", "main", ""},
      {"start with the bot's name", "/start@markbot", "add_class", "add_class"},
      {"help in main", "❓ Help", "main", "❓ Help"},
      {"help inside a dialogue is not input", "❓ Help", "remove_class", "❓ Help"},
      {"help while typing points", "❓ Help", "AddScoresToStudentTemplate_7_5_0_3", "❓ Help"},
      {"help while naming students", "❓ Help", "add students to class 12", "❓ Help"},
      {"help with more text is input", "❓ Help me", "add_class", "add_class"},
      {"help without its emoji is input", "Help", "add_template", "add_template"},
      {"add class", "x", "add_class", "add_class"},
      {"remove class", "x", "remove_class", "remove_class"},
      {"student names", "x", "add students to class 12", "add students to class "},
      {"student number", "x", "remove students from class 12", "remove students from class "},
      {"template header", "x", "add_template", "add_template"},
      {"template criteria", "x", "addTemplateCriteria_7", "addTemplateCriteria_"},
      {"class choice", "x", "Template_Usage_Enter_Class_ID 7", "Template_Usage_Enter_Class_ID"},
      {"scores", "x", "AddScoresToStudentTemplate_7_5_0_3", "AddScoresToStudentTemplate_"},
      {"idle", "x", "main", ""},
      {"after a deletion", "x", "delete template", ""},
      {"failed stage read", "x", "", ""},
      {"unknown stage", "x", "something else", ""},
      {"stage equal tests are exact", "x", "add_class ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bot::MessageRoute* route = bot::FindMessageRoute(c.text, c.stage);
    EXPECT_EQ(route ? std::string(route->value) : std::string(), c.want);
  }
}

TEST(CallbackRouting, DataPicksTheFirstRouteThatHolds) {
  struct {
    const char* name;
    std::string data;
    std::string stage;
    std::string want;
  } cases[] = {
      {"add class", "Add Class Callback", "main", "Add Class Callback"},
      {"remove class", "Remove Class Callback", "main", "Remove Class Callback"},
      {"main menu", "Return to the main menu.", "main", "Return to the main menu."},
      {"classes", "Return to classes.", "main", "Return to classes."},
      {"class card", "Manage class with ID 9", "main", "Manage class with ID "},
      {"add students", "Add Students to class 9", "main", "Add Students to class "},
      {"remove students", "Remove Students from class 9", "main", "Remove Students from class "},
      {"delete class", "Delete Class 9", "main", "Delete Class "},
      {"add template", "Add Template Callback", "main", "Add Template Callback"},
      {"templates", "Return to templates.", "main", "Return to templates."},
      {"template card", "Manage template with ID 9", "main", "Manage template with ID "},
      {"delete template", "Delete Template 9", "main", "Delete Template "},
      {"confirm in stage", "Delete template with ID 9", "delete template",
       "Delete template with ID "},
      {"confirm out of stage", "Delete template with ID 9", "main", ""},
      {"use template", "Use template 9", "main", "Use template "},
      {"abandon header-only template", "Return to templates by deleteing ID: 9", "main",
       "Return to templates by deleteing ID: "},
      {"send the mark sheet again", "Resend mark sheet 9 5", "main", "Resend mark sheet "},
      {"unknown data", "sync-1", "main", ""},
      {"equal tests are exact", "Add Class Callback ", "main", ""},
      {"forged data takes the first test it holds", "Delete Class Manage class with ID 3", "main",
       "Manage class with ID "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int reads = 0;
    const bot::CallbackRoute* route = bot::FindCallbackRoute(c.data, [&] {
      ++reads;
      return c.stage;
    });
    EXPECT_EQ(route ? std::string(route->value) : std::string(), c.want);
    EXPECT_LE(reads, 1);
  }
}

TEST(CallbackRouting, ReadsTheStageOnlyWhenTheConfirmationTestIsReached) {
  int reads = 0;
  auto stage = [&] {
    ++reads;
    return std::string("main");
  };
  bot::FindCallbackRoute("Add Class Callback", stage);
  bot::FindCallbackRoute("Delete Template 4", stage);
  EXPECT_EQ(reads, 0);
  bot::FindCallbackRoute("Use template 4", stage);
  EXPECT_EQ(reads, 1);
}

TEST(Vocabulary, IdentifiersSurviveTheRoundTrip) {
  for (std::int64_t id : {std::int64_t{1}, std::int64_t{42}, INT64_MAX}) {
    SCOPED_TRACE(id);
    for (auto prefix :
         {vocab::kManageClass, vocab::kAddStudents, vocab::kRemoveStudents, vocab::kDeleteClass,
          vocab::kManageTemplate, vocab::kDeleteTemplate, vocab::kConfirmDeleteTemplate,
          vocab::kUseTemplate, vocab::kStageAddStudents, vocab::kStageRemoveStudents}) {
      EXPECT_EQ(vocab::LastFieldID(vocab::WithID(prefix, id)), id);
    }
    EXPECT_EQ(vocab::LastFieldID(vocab::ChooseClassStage(std::to_string(id))), id);
  }
  EXPECT_EQ(vocab::LastFieldID("Delete Class abc"), 0);
}

TEST(Vocabulary, TheResendButtonCarriesAnyTwoIdentifiersWithinSixtyFourBytes) {
  constexpr std::int64_t kMin = INT64_MIN;
  struct {
    std::int64_t template_id;
    std::int64_t class_id;
  } cases[] = {{1, 1}, {12, 345}, {INT64_MAX, INT64_MAX}, {kMin, kMin}, {kMin, INT64_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.template_id) + " " + std::to_string(c.class_id));
    std::string data = vocab::ResendSheetData(c.template_id, c.class_id);
    EXPECT_LE(data.size(), 64u);
    auto ids = vocab::ParseResendSheetData(data);
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->template_id, c.template_id);
    EXPECT_EQ(ids->class_id, c.class_id);
    const bot::CallbackRoute* route =
        bot::FindCallbackRoute(data, [] { return std::string("main"); });
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->value, vocab::kResendSheet);
  }
  for (const char* bad :
       {"Resend mark sheet 5", "Resend mark sheet x 5", "Resend mark sheet 5 y", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(vocab::ParseResendSheetData(bad).has_value());
  }
}

TEST(Vocabulary, ScoreEntryStageKeepsTheClassAsTyped) {
  std::string stage = vocab::ScoresStage("12", "+5", 2, 24);
  EXPECT_EQ(stage, "AddScoresToStudentTemplate_12_+5_2_24");
  auto position = vocab::ParseScoresStage(stage);
  EXPECT_TRUE(position.complete);
  EXPECT_EQ(position.template_id_text, "12");
  EXPECT_EQ(position.class_id_text, "+5");
  EXPECT_EQ(position.template_id, 12);
  EXPECT_EQ(position.class_id, 5);
  EXPECT_EQ(position.index, 2);
  EXPECT_EQ(vocab::ParseScoresStage("AddScoresToStudentTemplate_05_x_1").class_id, 0);
  EXPECT_FALSE(vocab::ParseScoresStage("AddScoresToStudentTemplate_12_5").complete);
  EXPECT_EQ(vocab::ChooseClassStage("12"), "Template_Usage_Enter_Class_ID 12");
}

}  // namespace
