// What the names a class-list file gave turn into before anything is stored:
// checked as a pasted list is, shown numbered, and kept to wait for "Add".

#include "handlers/class_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "handlers/limits.h"
#include "handlers/screen.h"
#include "support/texts.h"
#include "telegram/types.h"

namespace {

using handlers::Text;
using testsupport::InEnglish;
using Names = std::vector<std::string>;

// Names are cleaned and held to the length and class-size limits, and one name too long or one too
// many refuses the whole list. In the list-number case four lines become two: "1. " is stripped,
// "Пупил 7" is in the class already, and "2) ахметова  айгерим" repeats the first name once its
// number, case and double blank are set aside.
TEST(ClassFile, NamesFoundAreCheckedAsAPastedListBeforeAnyWait) {
  const handlers::ReadClassList asked{
      .class_id = 7, .list_id = 700000009, .file_id = "BQ1", .file_name = "7А.csv"};
  const models::Class record{7, "7А", 7, 1};
  std::string longest;
  // "ж" takes two bytes in UTF-8, so this name is twice kMaxNameLength in bytes and is still
  // accepted: the limit counts letters.
  for (std::size_t i = 0; i < handlers::kMaxNameLength; ++i) longest += "ж";
  const std::string too_long = longest + "ж";
  Names almost_full;
  // Starting at 1 leaves the class one short of kMaxPupils, so one new name fits and two do not.
  for (std::size_t i = 1; i < handlers::kMaxPupils; ++i)
    almost_full.push_back("Пупил " + std::to_string(i));
  struct Case {
    const char* what;
    Names found;
    Names kept;                    // the class's pupils
    std::optional<Names> waiting;  // nothing: refused, with reply
    // Left empty for a list that waits, and then not compared; the next test checks the text of
    // such a reply.
    std::string reply;
  } cases[] = {
      {"blank names are dropped and the rest kept trimmed",
       {" Ахметова Айгерим ", "", "  ", "Бекова Дана"},
       {},
       Names{"Ахметова Айгерим", "Бекова Дана"},
       ""},
      {"a name at the length limit waits", {longest}, {}, Names{longest}, ""},
      {"a name over it refuses the whole file",
       {"Ахметова Айгерим", too_long},
       {},
       std::nullopt,
       InEnglish(Text::kTooLong, {{"text", common::Shorten(too_long, 40)},
                                  {"limit", static_cast<std::int64_t>(handlers::kMaxNameLength)}})},
      {"names that fill the class exactly wait",
       {"Ким Виктор"},
       almost_full,
       Names{"Ким Виктор"},
       ""},
      {"one more than the class takes refuses the whole file",
       {"Ким Виктор", "Бекова Дана"},
       almost_full,
       std::nullopt,
       InEnglish(Text::kTooManyPupils,
                 {{"limit", static_cast<std::int64_t>(handlers::kMaxPupils)}})},
      {"a list number, a class's pupil and a repeated name are cleaned away",
       {"1. Ахметова Айгерим", "Пупил 7", "2) ахметова  айгерим", "Ким Виктор"},
       {"Пупил 7"},
       Names{"Ахметова Айгерим", "Ким Виктор"},
       ""},
      {"names the class has all already add nothing",
       {"Пупил 7"},
       {"Пупил 7"},
       std::nullopt,
       InEnglish(Text::kNoNewPupils) + InEnglish(Text::kPupilsLeftOut, {{"names", "Пупил 7"}})},
      {"nothing but blanks is an empty list",
       {" ", ""},
       {},
       std::nullopt,
       InEnglish(Text::kClassFileEmpty)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decided = handlers::DecideListedNames(asked, record, c.kept, c.found);
    auto shown = handlers::RenderReply(handlers::Language::kEnglish, decided.reply);
    if (!c.waiting) {
      EXPECT_FALSE(decided.listed);
      EXPECT_EQ(shown.text, c.reply);
      continue;
    }
    // Stops the test on failure, because the next check reads through the optional.
    ASSERT_TRUE(decided.listed);
    // What waits has the list's ID, its class's ID and only the new names: for the almost full
    // class that is "Ким Виктор" alone.
    EXPECT_EQ(*decided.listed,
              (db::ListedPupils{.ID = 700000009, .ClassID = 7, .Names = *c.waiting}));
    // The buttons carry the list's ID, so that a press of an older list finds nothing.
    EXPECT_EQ(shown.markup, telegram::ReplyMarkup(telegram::InlineKeyboard{
                                {{"✅ Add", "Add listed pupils 700000009"},
                                 {"✖ Cancel", "Cancel listed pupils 700000009"}}}));
  }
}

TEST(ClassFile, ANameThatLostLettersToAnEncodingIsFlagged) {
  // Two marks of a lost letter: a question mark in the name, and the UTF-8 bytes of U+FFFD, the
  // replacement character.
  for (const char* name : {"?лиев Н?рлан", "\xEF\xBF\xBDлиев"})
    EXPECT_TRUE(handlers::Doubtful(name));
  EXPECT_FALSE(handlers::Doubtful("Әлиев Нұрлан"));
  // A doubtful name is flagged, not dropped: it keeps its place as number 2 and counts in the
  // header's total of 2, and the closing note follows once after the lines.
  auto decided = handlers::DecideListedNames({.class_id = 7, .list_id = 1}, {7, "7А", 7, 1}, {},
                                             {"Бекова Дана", "?лиев Н?рлан"});
  EXPECT_EQ(handlers::RenderReply(handlers::Language::kEnglish, decided.reply).text,
            InEnglish(Text::kListedPupilsHeader, {{"count", 2}, {"name", "7А"}}) +
                InEnglish(Text::kListedPupilLine, {{"number", 1}, {"name", "Бекова Дана"}}) +
                InEnglish(Text::kListedPupilDoubtful, {{"number", 2}, {"name", "?лиев Н?рлан"}}) +
                InEnglish(Text::kListedPupilsDoubtful));
}

}  // namespace
