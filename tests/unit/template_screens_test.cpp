/*
 * Checks the exact text and buttons of the template list and of a single template's card. Make
 * builds a template in memory, a screen function turns it into a reply, and Rendered gives the
 * English text and keyboard that are compared with literals. The list takes finished and half-made
 * templates alike, while the card returns a result that can be an error and must be checked before
 * it is rendered. Button data is compared letter by letter, since the literals spell out the whole
 * string, ID included.
 */
#include "handlers/template_screens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "handlers/screen.h"

namespace {

using telegram::InlineButton;
using telegram::InlineKeyboard;

handlers::RenderedReply Rendered(const handlers::Reply& reply) {
  return handlers::RenderReply(handlers::Language::kEnglish, reply);
}

// Tells two cases apart through the last argument: nullopt leaves the criteria unset, as in a
// half-made template, while an empty vector gives criteria that were read and hold no lines.
models::Template Make(std::int64_t id, std::string name, models::Header header,
                      std::optional<std::vector<std::string>> criteria) {
  models::Template tmpl;
  tmpl.ID = id;
  tmpl.Name = std::move(name);
  tmpl.UserID = 77;
  tmpl.Header = std::move(header);
  if (criteria) tmpl.Criteria = models::ReadCriteria(*criteria);
  return tmpl;
}

TEST(TemplateListScreen, WithoutTemplatesSaysSoUnderTheHeaderWithTheAddAndAssessmentsButtons) {
  auto screen = Rendered(handlers::TemplatesScreen({}));
  EXPECT_EQ(screen.text, "-- Your templates -- \n\n\t\tYou don't have templates.");
  EXPECT_EQ(
      screen.markup,
      telegram::ReplyMarkup(InlineKeyboard{{InlineButton{"Add Template", "Add Template Callback"},
                                            InlineButton{"🗂 Assessments", "Assessments"}}}));
}

// A half-made template is listed and gets its Manage button like a finished one. The largest
// 64-bit ID shows that neither the text nor the button data cuts it short.
TEST(TemplateListScreen, NumbersTemplatesFromOneInTheGivenOrderWithAManageButtonEach) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  auto screen = Rendered(handlers::TemplatesScreen({
      Make(3, "Essay", {"7", "1", "BSB"}, std::vector<std::string>{"Writing 10"}),
      Make(kLargest, "Half made", {"7", "1", "BSB"}, std::nullopt),
  }));
  EXPECT_EQ(screen.text,
            "-- Your templates -- \n\n"
            "\t\t1) Name: Essay - ID: 3\n"
            "\t\t2) Name: Half made - ID: 9223372036854775807\n");
  EXPECT_EQ(screen.markup, telegram::ReplyMarkup(InlineKeyboard{
                               {InlineButton{"Add Template", "Add Template Callback"},
                                InlineButton{"🗂 Assessments", "Assessments"}},
                               {InlineButton{"Manage Essay - ID: 3", "Manage template with ID 3"}},
                               {InlineButton{"Manage Half made - ID: 9223372036854775807",
                                             "Manage template with ID 9223372036854775807"}},
                           }));
}

// Criteria lines are shown as given after two tabs: the outer spaces of "  Speaking 10 " stay, and
// the angle brackets and ampersand are not escaped.
TEST(TemplateCardScreen, ShowsNameHeaderIDAndEachCriterionUnchangedWithItsButtons) {
  auto card = handlers::TemplateCardScreen(
      Make(12, "Essay", {"11", "3", "1-BSB"},
           std::vector<std::string>{"Writing 10", "  Speaking 10 ", "<Tags>&co 5"}),
      12);
  // Ends the test with the error's text if there is no card, because the next line dereferences
  // it.
  ASSERT_TRUE(card) << card.error().text;
  auto screen = Rendered(*card);
  EXPECT_EQ(screen.text,
            "-- Your template -- \n\n"
            "\tName: Essay\n"
            "\tGrade: 11\n"
            "\tQuarter: 3\n"
            "\tExam Type: 1-BSB\n"
            "\tID: 12\n"
            "\tCriteria:\n"
            "\t\tWriting 10\n"
            "\t\t  Speaking 10 \n"
            "\t\t<Tags>&co 5\n");
  // Each button that acts on this template carries its ID, 12. Edit and Copy share a row; the way
  // back goes to the list and needs no ID.
  EXPECT_EQ(
      screen.markup,
      telegram::ReplyMarkup(InlineKeyboard{
          {InlineButton{"Use Template", "Use template 12"}},
          {InlineButton{"Delete Template", "Delete Template 12"}},
          {InlineButton{"🗂 Assessments", "Assessments of template 12"}},
          {InlineButton{"✏️ Edit", "Edit template 12"}, InlineButton{"📄 Copy", "Copy template 12"}},
          {InlineButton{"Return back", "Return to templates."}},
      }));
}

// An empty list is still a list, so the card is made and stops after the title. Only criteria that
// are unset deny the card.
TEST(TemplateCardScreen, EmptyCriteriaListEndsTheCardWithTheCriteriaTitle) {
  auto card = handlers::TemplateCardScreen(
      Make(5, "Quiz", {"6", "4", "CHSB"}, std::vector<std::string>{}), 5);
  ASSERT_TRUE(card) << card.error().text;
  std::string text = Rendered(*card).text;
  EXPECT_TRUE(text.ends_with("\n\tID: 5\n\tCriteria:\n")) << text;
}

// The three header lines always appear, with nothing after the colon and space for a missing
// entry, so the layout of the card does not shift.
TEST(TemplateCardScreen, HeaderEntriesNotGivenShowEmpty) {
  const struct {
    // Filled from the front: {"7", "2"} sets grade and quarter and leaves the exam type empty.
    models::Header header;
    const char* shown;
  } cases[] = {
      {{}, "\tGrade: \n\tQuarter: \n\tExam Type: \n"},
      {{"7"}, "\tGrade: 7\n\tQuarter: \n\tExam Type: \n"},
      {{"7", "2"}, "\tGrade: 7\n\tQuarter: 2\n\tExam Type: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    auto card = handlers::TemplateCardScreen(
        Make(8, "Short", c.header, std::vector<std::string>{"A 1"}), 8);
    ASSERT_TRUE(card) << card.error().text;
    std::string text = Rendered(*card).text;
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
  }
}

// Criteria that cannot be read fail the store's read, with the column named;
// a template whose criteria were never stored has no card.
TEST(TemplateCardScreen, ATemplateWithoutCriteriaHasNoCard) {
  auto screen =
      handlers::TemplateCardScreen(Make(4, "Half made", {"7", "1", "BSB"}, std::nullopt), 4);
  ASSERT_FALSE(screen);
  // Unset criteria come back under the kJson kind, so a caller can tell this apart from a card
  // with no criteria lines.
  EXPECT_EQ(screen.error().kind, common::ErrorKind::kJson);
}

}  // namespace
