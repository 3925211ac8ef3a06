#include "handlers/template_use.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace {

TEST(ClassChoice, NumbersClassesByPositionAndShowsTheirIDs) {
  std::vector<models::Class> classes = {{3, "7B", 7, 1}, {15, "7A", 7, 1}, {40, "11.01-E1", 11, 1}};
  EXPECT_EQ(handlers::ClassChoiceText(classes),
            "-- Enter the class ID you want to use the template with -- \n\n"
            "\t\t1) Name: 7B - Grade: 7 - ID: 3\n"
            "\t\t2) Name: 7A - Grade: 7 - ID: 15\n"
            "\t\t3) Name: 11.01-E1 - Grade: 11 - ID: 40\n");
  EXPECT_EQ(handlers::ClassChoiceText({}),
            "-- Enter the class ID you want to use the template with -- \n\n"
            "\t\tYou don't have classes. Go to Classes to add a new class.");
}

TEST(CriteriaListing, HasAPromptFormAndAnErrorForm) {
  std::vector<std::string> criteria = {"Writing 10", " Speaking 10"};
  EXPECT_EQ(handlers::CriteriaListing(criteria, false),
            "\n\tCriteria:\n\t\tWriting 10\n\t\t Speaking 10\n");
  EXPECT_EQ(handlers::CriteriaListing(criteria, true), "\n\t\tWriting 10\n\t\t Speaking 10\n");
  EXPECT_EQ(handlers::CriteriaListing({}, false), "\n\tCriteria:\n");
}

TEST(ReturnKeyboard, LeadsBackToTheTemplateCardWithTheIDAsTyped) {
  auto keyboard = handlers::UseTemplateReturnKeyboard("12");
  ASSERT_EQ(keyboard.size(), 1u);
  ASSERT_EQ(keyboard[0].size(), 1u);
  EXPECT_EQ(keyboard[0][0].text, "Return back.");
  EXPECT_EQ(keyboard[0][0].callback_data, "Manage template with ID 12");
}

TEST(MarkSheetCaption, IsTheSummaryWhenItFits) {
  EXPECT_EQ(
      handlers::MarkSheetCaption("7A", 15, 3, "Final", 12),
      "✅ The file was successfully created.\n\n\tClass name: 7A\n\tClass ID: 15\n\t"
      "Number of students in the class: 3\n\tUsed template name: Final\n\tUsed template ID: 12");
}

TEST(MarkSheetCaption, ShortensLongNamesToFitTelegramsLimit) {
  struct {
    const char* name;
    std::string class_name;
    std::string template_name;
  } cases[] = {
      {"long class name", std::string(3000, 'c'), "Final"},
      {"long template name", "7A", std::string(3000, 't')},
      {"both long", std::string(900, 'c'), std::string(900, 't')},
      {"emoji count twice", std::string(), std::string()},
      {"cyrillic", std::string(), std::string()},
  };
  for (int i = 0; i < 600; ++i) cases[3].class_name += "📚";
  for (int i = 0; i < 1500; ++i) cases[4].template_name += "Ж";
  cases[3].template_name = "Final";
  cases[4].class_name = "7A";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string caption = handlers::MarkSheetCaption(c.class_name, 15, 30, c.template_name, 12);
    EXPECT_LE(common::Utf16Length(caption), 1024u);
    EXPECT_GE(common::Utf16Length(caption), 1000u);    // the room is used, not thrown away
    EXPECT_EQ(common::ToValidUtf8(caption), caption);  // never cut inside a character
    EXPECT_NE(caption.find("…"), std::string::npos);
    EXPECT_NE(caption.find("\n\tClass ID: 15\n"), std::string::npos);
    EXPECT_TRUE(caption.ends_with("\n\tUsed template ID: 12"));
  }
  // A short name stays whole beside a long one.
  EXPECT_NE(
      handlers::MarkSheetCaption("7A", 1, 1, std::string(3000, 't'), 2).find("Class name: 7A\n"),
      std::string::npos);
}

}  // namespace

namespace {

TEST(SheetNotSent, SaysPlainlyTheSheetWasNotSentAndOffersOneButtonToSendItAgain) {
  common::Error service(common::ErrorKind::kHttp,
                        "Post \"http://127.0.0.1:9/v1/xlsx\": Couldn't connect to server");
  struct {
    const char* what;
    const common::Error* error;
    std::string text;
  } cases[] = {
      {"the spreadsheet service failed", &service,
       "Something went wrong. Please try again later.\n\nPost \"http://127.0.0.1:9/v1/xlsx\": "
       "Couldn't connect to "
       "server\n\n❌ The mark sheet was not sent. The points you typed are saved: press \"🔁 Send "
       "the mark sheet "
       "again\" to get it without typing them again."},
      {"the document was refused", nullptr,
       "❌ The mark sheet was not sent. The points you typed are saved: press \"🔁 Send the mark "
       "sheet again\" to "
       "get it without typing them again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(handlers::SheetNotSentText(c.error), c.text);
  }
  auto keyboard = handlers::ResendSheetKeyboard(INT64_MIN, INT64_MAX);
  ASSERT_EQ(keyboard.size(), 1u);
  ASSERT_EQ(keyboard[0].size(), 1u);
  EXPECT_EQ(keyboard[0][0].text, handlers::kResendSheetLabel);
  EXPECT_EQ(keyboard[0][0].callback_data,
            "Resend mark sheet -9223372036854775808 9223372036854775807");
  EXPECT_NE(handlers::kSheetNotSent.find(handlers::kResendSheetLabel), std::string_view::npos);
}

}  // namespace

namespace {

using handlers::ScoreEntry;
using Outcome = handlers::ScoreEntry::Outcome;

std::vector<models::Student> Pupils() {
  std::vector<models::Student> pupils(3);
  const char* names[] = {"Ann", "Ben", "Cid"};
  for (int i = 0; i < 3; ++i) {
    pupils[i].ID = 10 + i;
    pupils[i].Name = names[i];
    pupils[i].ClassID = 7;
    pupils[i].UserID = 1001;
  }
  return pupils;
}

handlers::vocab::ScoresPosition At(std::int64_t index) {
  return handlers::vocab::ParseScoresStage(handlers::vocab::ScoresStage("5", "7", index, 3));
}

TEST(DecideScoreEntry, StoresOneIntegerPerCriterionAndMovesToTheNextPupil) {
  const std::vector<std::string> criteria = {"Writing 10", "Speaking 10"};
  struct {
    const char* name;
    std::int64_t index;
    std::string text;
    Outcome outcome;
    std::string points;  // stored, for kNext and kLast
    std::int64_t student_id;
    std::string stage;
  } cases[] = {
      {"the first pupil", 0, "8\n9", Outcome::kNext, "[8,9]", 10,
       handlers::vocab::ScoresStage("5", "7", 1, 3)},
      {"signs and big numbers", 1, "+7\n-9223372036854775808", Outcome::kNext,
       "[7,-9223372036854775808]", 11, handlers::vocab::ScoresStage("5", "7", 2, 3)},
      {"the last pupil", 2, "10\n0", Outcome::kLast, "[10,0]", 12, "main"},
      {"too few lines", 0, "8", Outcome::kBadPoints, "", 0, ""},
      {"too many lines", 0, "8\n9\n10", Outcome::kBadPoints, "", 0, ""},
      {"a word", 0, "8\nnine", Outcome::kBadPoints, "", 0, ""},
      {"a blank line", 0, "8\n\n9", Outcome::kBadPoints, "", 0, ""},
      {"a padded number", 0, " 8\n9", Outcome::kBadPoints, "", 0, ""},
      {"a pupil past the list", 3, "8\n9", Outcome::kEntryLost, "", 0, "main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreEntry entry = handlers::DecideScoreEntry(At(c.index), c.text, Pupils(), criteria);
    EXPECT_EQ(entry.outcome, c.outcome);
    EXPECT_EQ(entry.stage, c.stage);
    if (c.outcome == Outcome::kNext || c.outcome == Outcome::kLast) {
      EXPECT_EQ(entry.student.ID, c.student_id);
      EXPECT_EQ(entry.student.Points, c.points);
    }
  }
}

TEST(DecideScoreEntry, RepliesWithTheNextQuestionOrTheCriteriaToFollow) {
  const std::vector<std::string> criteria = {"Writing 10"};
  auto next = handlers::DecideScoreEntry(At(0), "8", Pupils(), criteria);
  EXPECT_EQ(next.reply, "\n\t✅ Accepted. Next. \n\n" + handlers::ScoresQuestion("Ben"));
  EXPECT_EQ(handlers::ScoresQuestion("Ben"),
            "\n\nWhat scores do you want to add to the student Ben? (Note that the scores should "
            "be entered in the same way as the criteria)");

  auto bad = handlers::DecideScoreEntry(At(0), "eight", Pupils(), criteria);
  EXPECT_EQ(bad.reply,
            "❌ Criteria were not added in a correct way. Enter only integer numbers each from a "
            "new line. \nHere is the correct form:\n\t\tWriting 10\n");

  // A template whose criteria could not be read accepts no answer.
  EXPECT_EQ(handlers::DecideScoreEntry(At(0), "8", Pupils(), {}).outcome, Outcome::kBadPoints);
  EXPECT_TRUE(handlers::DecideScoreEntry(At(2), "8", Pupils(), criteria).reply.empty());
}

}  // namespace
