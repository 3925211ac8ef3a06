// The buttons that share a row of a keyboard: each label short enough to be
// read whole beside the other on a phone, in every language.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/text.h"
#include "handlers/assessments.h"
#include "handlers/class_screens.h"
#include "handlers/score_entry.h"
#include "handlers/template_dialogues.h"
#include "handlers/template_screens.h"
#include "handlers/template_use.h"
#include "handlers/texts.h"

namespace {

using handlers::InlineRows;
using handlers::Language;
using handlers::Text;

// The most characters a label of a shared row may have.
constexpr std::size_t kMaxSharedLabel = 18;

using common::CodePoints;

// Throws std::bad_variant_access, failing the test, when the reply carries another kind of
// keyboard. The rows are returned by value because callers pass temporary replies.
InlineRows Keys(const handlers::Reply& reply) { return std::get<InlineRows>(reply.keyboard); }

// Bytes would overcount: "Да" is four bytes in UTF-8 but two code points. The arrow counts as two,
// itself and its variation selector, so with a space and the 14 characters of "Previous pupil" it
// makes 17.
TEST(ButtonRows, CountCharactersAsCodePoints) {
  EXPECT_EQ(CodePoints("Yes"), 3u);
  EXPECT_EQ(CodePoints("Да"), 2u);
  EXPECT_EQ(CodePoints("⬅️ Previous pupil"), 17u);
  EXPECT_EQ(CodePoints("🗂 Оценивания"), 12u);
}

// Builds the screens from small sample data, then renders every label of each row with two or more
// buttons in every language.
TEST(ButtonRows, EveryLabelOfASharedRowHasAtMost18CharactersInEveryLanguage) {
  models::Assessment assessment;
  assessment.ID = 1;
  assessment.TemplateID = 2;
  assessment.Pupils = 2;
  assessment.Criteria = models::ReadCriteria({"Writing 10", "Speaking 10"});
  std::vector<models::Pupil> pupils = {{0, "Ann", {}, false}, {1, "Ben", {}, false}};
  handlers::Outcome deleting =
      handlers::DecideConfirmAssessmentDeletion(handlers::Request{}, assessment, pupils);
  // Both checks guard the use of back() and std::get in the table below: the confirmation's
  // keyboard is taken from the last action, which has to be a Send.
  ASSERT_FALSE(deleting.actions.empty());
  ASSERT_TRUE(std::holds_alternative<handlers::Send>(deleting.actions.back()));
  handlers::Request batch_message;
  // Two lines of two numbers, matching the two pupils and two criteria set up above.
  batch_message.text = "8 9\n7 7";
  handlers::ClassNames names(pupils);
  handlers::Outcome batch = handlers::DecideBatch(batch_message, assessment, pupils, names, {1, 0});
  ASSERT_EQ(batch.actions.size(), 1u);
  // The question is asked at position 1 because the first pupil's has no button back to a previous
  // one.
  const struct {
    const char* what;
    InlineRows rows;
  } keyboards[] = {
      {"the class list", Keys(handlers::ClassListScreen({}))},
      {"a class's card", Keys(handlers::ClassCardScreen(1, {}, {}))},
      {"the template list", Keys(handlers::TemplatesScreen({}))},
      {"a template's card", handlers::TemplateCardKeyboard(1)},
      {"deleting a template", handlers::DeleteConfirmationKeyboard("1")},
      {"a pupil's question after the first", handlers::QuestionKeyboard({1, 1}, assessment)},
      {"an assessment's card", Keys(handlers::AssessmentCard(assessment, pupils))},
      {"deleting an assessment", Keys(std::get<handlers::Send>(deleting.actions.back()).reply)},
      {"a class's points to save", Keys(std::get<handlers::Send>(batch.actions.back()).reply)},
  };
  // Collects the label of every button seen in a shared row. The comparison at the end is exact,
  // so a row that disappears fails the test, and so does a new label until it is added there.
  std::set<Text> shared;
  for (const auto& keyboard : keyboards) {
    SCOPED_TRACE(keyboard.what);
    for (const auto& row : keyboard.rows) {
      // A button alone in its row has the full width, so its label is not limited.
      if (row.size() < 2) continue;
      for (const auto& button : row) {
        shared.insert(button.label.key);
        for (Language language : handlers::kLanguages) {
          std::string label = handlers::Render(language, button.label);
          EXPECT_LE(CodePoints(label), kMaxSharedLabel)
              << handlers::LanguageCode(language) << " \"" << label << "\"";
        }
      }
    }
  }
  // Every row of two buttons the bot shows was looked at.
  EXPECT_EQ(shared,
            (std::set<Text>{
                Text::kAddClassButton, Text::kRemoveClassButton, Text::kAddStudentsButton,
                Text::kRemoveStudentsButton, Text::kAddTemplateButton, Text::kAssessmentsButton,
                Text::kYes, Text::kNo, Text::kPreviousPupilButton, Text::kAbsentButton,
                Text::kPupilsLeftButton, Text::kSheetNowButton, Text::kSaveButton,
                Text::kCancelButton, Text::kEditTemplateButton, Text::kCopyTemplateButton}));
}

}  // namespace
