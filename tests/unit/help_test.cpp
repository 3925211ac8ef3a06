// The instructions behind "❓ Help" must match what the dialogues accept.

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "db/assessments.h"
#include "handlers/class_dialogues.h"
#include "handlers/class_edits.h"
#include "handlers/screen.h"
#include "handlers/template_dialogues.h"
#include "handlers/template_use.h"
#include "handlers/texts.h"
#include "handlers/vocabulary.h"

namespace {

using handlers::Text;

const std::string_view kHelpText = handlers::English(Text::kHelp);

// Looks for the exact characters, line breaks and punctuation included, so rewording the help can
// fail a test below even when the meaning stays the same.
bool Shows(std::string_view piece) { return kHelpText.find(piece) != std::string_view::npos; }

constexpr char kClassExample[] = "7A\n7";
constexpr char kHeaderExample[] = "Final test\n7\n2\nCHSB";
constexpr char kCriteriaExample[] = "Writing 10\nSpeaking 10\nGrammar 5";
// One number for each line of kCriteriaExample, in the same order and not above that line's own
// number: 8 of 10, 10 of 10 and 4 of 5.
constexpr char kPointsExample[] = "8\n10\n4";
constexpr char kOneLineExample[] = "8 10 4";
// The word before the points is the first word of the only pupil's name in OnePupilAssessment, and
// the points are those of the other two examples.
constexpr char kNamedExample[] = "Ahmetova 8 10 4";

// An assessment of a template made with the criteria example, with one pupil.
handlers::AssessmentRead OnePupilAssessment() {
  // The criteria are read from the very text the help shows, so the points are judged as they
  // would be for a teacher who followed it. The IDs of 1 and the pupil's 0 must agree with the
  // stage in Stored and with the statements the tests expect.
  models::Assessment assessment;
  assessment.ID = 1;
  assessment.UserID = 1;
  assessment.ClassID = 1;
  assessment.TemplateID = 1;
  assessment.Criteria = models::ReadCriteria(handlers::AnswerLines(kCriteriaExample));
  assessment.Pupils = 1;
  return {.assessment = assessment,
          .pupils = std::vector<models::Pupil>{{0, "Ahmetova Aigerim", {}, false}}};
}

// What answering the only pupil with text stores; nothing when it is refused.
std::vector<db::Statement> Stored(std::string_view text) {
  // The stage carries the pair {1, 0}, matching the assessment and pupil that OnePupilAssessment
  // holds. DecideScores returns its statements in the outcome, so they can be compared without
  // being run.
  handlers::Request request;
  request.user = 1;
  request.text = std::string(text);
  request.stage = handlers::vocab::AssessmentStage(handlers::vocab::kStageAssessmentScores, {1, 0});
  return handlers::DecideScores(request, OnePupilAssessment()).writes;
}

// Compares the whole list, so a refused answer (no statement) and an extra write both count as not
// accepted. Each way of typing the points must lead to this same statement.
bool PointsAccepted(std::string_view text = kPointsExample) {
  return Stored(text) == std::vector<db::Statement>{db::SetPupilPoints(1, 1, 0, {8, 10, 4})};
}

// Each example is checked twice: that the help shows it, and that the dialogue's own reader takes
// it. The line break after the example in the searched text keeps "7A\n7" from matching a longer
// line such as "7A\n70".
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
      {"points after a pupil's name", kNamedExample, PointsAccepted(kNamedExample)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Shows("for example:\n" + c.example + "\n"))
        << "the help does not show this example";
    EXPECT_TRUE(c.accepted);
  }
}

// Joined by one break, the examples make seven lines: four of header, then three of criteria.
TEST(Help, TheHeaderAndCriteriaExamplesInOneMessageMakeAWholeTemplate) {
  ASSERT_TRUE(Shows("The four lines and the criteria may also come in one message."));
  EXPECT_TRUE(handlers::ReadWholeTemplate(std::string(kHeaderExample) + "\n" + kCriteriaExample));
}

TEST(Help, ThePointsOnOneLineItShowsAreAccepted) {
  ASSERT_TRUE(Shows("or all on one line separated by blanks: " + std::string(kOneLineExample)));
  EXPECT_TRUE(PointsAccepted(kOneLineExample));
}

// The phrases searched for and the answers tried are typed out separately, so an example changed
// in the help must be changed in the call beside it too.
TEST(Help, TheClassOnOneLineAndThePupilsNumbersItShowsAreAccepted) {
  ASSERT_TRUE(Shows("its name and then its grade: 7A 7."));
  auto answer = handlers::ReadClassAnswer("7A 7");
  EXPECT_EQ(answer.reprompt, std::nullopt);
  EXPECT_EQ(answer.grade, 7);
  ASSERT_TRUE(Shows("several (3 5 7) or a range (3-7)"));
  EXPECT_TRUE(handlers::ReadPupilNumbers("3 5 7"));
  EXPECT_TRUE(handlers::ReadPupilNumbers("3-7"));
  ASSERT_TRUE(Shows("7A becoming 8A"));
  EXPECT_EQ(handlers::NextSchoolYear("7A", 7)->name, "8A");
}

// The button's label is taken from kAbsentButton, so renaming the button without changing the help
// fails here. The dash must store an absence for the pupil, not points.
TEST(Help, TheAbsentWordItGivesMarksThePupilAbsent) {
  ASSERT_TRUE(Shows("For a pupil who was absent, send - or press \"" +
                    std::string(handlers::English(Text::kAbsentButton)) + "\""));
  EXPECT_EQ(Stored("-"), std::vector<db::Statement>{db::SetPupilAbsent(1, 1, 0)});
}

// Most words are taken from the button texts themselves, so a renamed button fails this test until
// the help follows. "Manage" and "ID:" are spelled out here and have to be kept in step by hand.
TEST(Help, NamesTheButtonsAndWordsTheTeacherMeets) {
  for (std::string_view word :
       {handlers::English(Text::kMenuClasses), handlers::English(Text::kAddClassButton),
        handlers::English(Text::kAddStudentsButton), handlers::English(Text::kMenuTemplates),
        handlers::English(Text::kAddTemplateButton), handlers::English(Text::kUseTemplateButton),
        std::string_view("Manage"), std::string_view("ID:"),
        handlers::English(Text::kResendSheetButton), handlers::English(Text::kMenuMain),
        handlers::English(Text::kAbsentButton), handlers::English(Text::kPreviousPupilButton),
        handlers::English(Text::kAssessmentsButton), handlers::English(Text::kSaveButton),
        handlers::English(Text::kPupilsLeftButton), handlers::English(Text::kSheetNowButton),
        handlers::English(Text::kEditTemplateButton),
        handlers::English(Text::kCopyTemplateButton)}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(Shows(word));
  }
}

TEST(Help, FitsInOneMessageInEveryLanguage) {
  for (handlers::Language language : handlers::kLanguages) {
    SCOPED_TRACE(handlers::LanguageCode(language));
    std::string_view help = handlers::Words(language, Text::kHelp);
    // The length is counted in UTF-16 units, so an emoji such as "📚" takes two of them.
    EXPECT_LE(common::Utf16Length(help), handlers::kMaxMessageUnits);
    // A text that comes back unchanged had no broken UTF-8 to mend.
    EXPECT_EQ(common::ToValidUtf8(help), help);
  }
}

}  // namespace
