// Pupils named in score entry: how a line is read, and which pupils its
// words name.

#include "handlers/pupil_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"

namespace {

using handlers::NamedLine;

TEST(FoldName, MatchesCaseYoAndTheRussianKeyboardsStandInsForKazakhLetters) {
  EXPECT_EQ(handlers::FoldName("ӘҒҚҢӨҰҮҺІ"), handlers::FoldName("агкноуухи"));
  EXPECT_EQ(handlers::FoldName("Сәрсенова Айгерім"), "сарсенова айгерим");
  EXPECT_EQ(handlers::FoldName("Алёна"), "алена");
  EXPECT_EQ(handlers::FoldName("Iван"), "иван");  // a Latin i stands for і
  // Both sides fold alike, so a Latin name still matches itself.
  EXPECT_EQ(handlers::FoldName("ANN-Marie"), handlers::FoldName("ann-marie"));
  EXPECT_EQ(handlers::FoldName("\xD0"), "\xD0");  // a cut character stays as it is
}

TEST(FoldName, MatchesTheSpellingsOfOneNameThatKeyboardsAndCopiesGive) {
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"Zoe\u0308", "Zo\u00EB"},  // a decomposed ë, as some keyboards send it
      {"ZOË", "zoë"},
      {"O’Brien", "O'Brien"},
      {"O‘Brien", "O'Brien"},
      {"Oʼbrien", "O'Brien"},
      {"O`Brien", "O'Brien"},
      {"Ахме\u200Bтова", "Ахметова"},  // a zero-width space from a copied list
      {"Е\u0308лкин", "Ёлкин"},        // a decomposed Ё folds as Ё does
      {"ΆΝΝΑ", "Άννα"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(handlers::FoldName(c.typed), handlers::FoldName(c.stored));
  }
  EXPECT_NE(handlers::FoldName("ΆΝΝΑ"), handlers::FoldName("Anna"));
}

TEST(ReadNamedLine, TakesTheNameUpToTheFirstNumberAndDropsAListNumber) {
  struct {
    const char* line;
    std::optional<NamedLine> want;
  } cases[] = {
      {"Ахметова 3 4", NamedLine{{"Ахметова"}, "3 4", false}},
      {"Ахметова Айгерим\t3\t4", NamedLine{{"Ахметова", "Айгерим"}, "3 4", false}},
      {"1. Ахметова 3, 4", NamedLine{{"Ахметова"}, "3, 4", false}},
      {"12) ахм 3 -4", NamedLine{{"ахм"}, "3 -4", false}},
      {"7\tAnn\t3\t4", NamedLine{{"Ann"}, "3 4", false}},
      {"Айгерим abs", NamedLine{{"Айгерим"}, "", true}},
      {"ахм н", NamedLine{{"ахм"}, "", true}},
      {"Ann +3 4", NamedLine{{"Ann"}, "+3 4", false}},
      {"Ann", NamedLine{{"Ann"}, "", false}},
      {"Ann Lee 3 word", NamedLine{{"Ann", "Lee"}, "3 word", false}},
      {"н", NamedLine{{"н"}, "", false}},  // an absent word alone names nobody
      {"3 4", std::nullopt},
      {"1.5 Ann", std::nullopt},
      {"12 3", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"«Ann» 3", std::nullopt},
      {"张伟 3 4", NamedLine{{"张伟"}, "3 4", false}},  // a name in any script is a name
      {"2. محمد علي 5", NamedLine{{"محمد", "علي"}, "5", false}},
      {"דוד 7", NamedLine{{"דוד"}, "7", false}},
      {"🚀 3 4", std::nullopt},  // an emoji is no letter
      {"1. 🚀", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto named = handlers::ReadNamedLine(c.line);
    ASSERT_EQ(named.has_value(), c.want.has_value());
    if (!named) continue;
    EXPECT_EQ(named->name, c.want->name);
    EXPECT_EQ(named->points, c.want->points);
    EXPECT_EQ(named->absent, c.want->absent);
  }
}

TEST(ReadNamedLine, RefusesALineLongerThanANameWithItsPoints) {
  std::string name = "Ann";
  while (common::CodePoints(name) < 150) name += " Ли";
  std::string points = " 1";
  while (common::CodePoints(name + points) < handlers::kMaxNamedLine) points += " 1";
  std::string longest = name + points;
  ASSERT_EQ(common::CodePoints(longest), handlers::kMaxNamedLine);
  EXPECT_TRUE(handlers::ReadNamedLine(longest).has_value());
  // Blanks around the line are no part of it.
  EXPECT_TRUE(handlers::ReadNamedLine("  " + longest + "\n").has_value());
  EXPECT_FALSE(handlers::ReadNamedLine(longest + "1").has_value());
}

TEST(MatchPupils, EachWordBeginsADifferentWordOfTheNameAndAnExactNameWins) {
  std::vector<models::Pupil> pupils = {{0, "Ахметова Айгерим", {}, false},
                                       {1, "Ахметов Арман", {}, false},
                                       {2, "Сәрсенова Әлия", {}, false},
                                       {3, "Асель 2", {}, false},
                                       {4, "Асель", {}, false},
                                       {5, "Ann Lee", {}, false},
                                       {6, "Ann Lee", {}, false},
                                       {7, "Ann Leeson", {}, false}};
  struct {
    std::vector<std::string> words;
    std::vector<std::int64_t> want;
  } cases[] = {
      {{"Ахметова"}, {0}},
      {{"ахмет"}, {0, 1}},
      {{"Ахметов"}, {1}},  // a whole word of one name, only the beginning of the other
      {{"ахм", "ар"}, {1}},
      {{"Айгерим", "Ахметова"}, {0}},  // any order
      {{"ахм", "ахм"}, {}},            // two words cannot begin one
      {{"сарсенова", "алия"}, {2}},    // Kazakh letters typed on a Russian keyboard
      {{"САРС"}, {2}},
      {{"Асель"}, {4}},   // the exact name wins over "Асель 2"
      {{"Асе"}, {3, 4}},  // a number in a name is left out of matching
      {{"2"}, {}},
      {{"Ann", "Lee"}, {5, 6}},  // two exact names: both
      {{"Ann", "Le"}, {5, 6, 7}},
      {{"Lee", "Ann", "x"}, {}},  // more words than the name has
      {{"Bob"}, {}},
      {{}, {}},
  };
  // One index serves every line of a message, its look-ups kept between them.
  handlers::ClassNames shared(pupils);
  for (const auto& c : cases) {
    std::string words;
    for (const auto& word : c.words) words += word + " ";
    SCOPED_TRACE(words);
    EXPECT_EQ(handlers::MatchPupils(c.words, pupils), c.want);
    EXPECT_EQ(shared.Match(c.words), c.want);
  }
}

std::vector<std::string> Words(std::string_view text) { return common::Fields(text); }

// Names of many alike words, where trying every pairing of typed words to
// name words takes exponential time; and names where the first word a typed
// word can begin is the wrong one to give it.
TEST(MatchPupils, FindsAPairingWhereverOneExistsHoweverManyWordsAlike) {
  std::string twelve = "aa aa aa aa aa aa aa aa aa aa aa aa";
  std::string thirty_nine = twelve + " " + twelve + " " + twelve + " aa aa aa";
  std::vector<models::Pupil> pupils = {{0, twelve + " b", {}, false},
                                       {1, thirty_nine + " b", {}, false},
                                       {2, "ab a", {}, false},
                                       {3, "abc ab", {}, false}};
  struct {
    std::string typed;
    std::vector<std::int64_t> want;
  } cases[] = {
      {twelve + " aa", {1}},  // the thirteenth "aa" begins no word of the first
      {twelve + " a", {1}},
      {"a a a a a a a a a a a a b", {0, 1}},
      {twelve + " b", {0}},  // exactly the name
      {thirty_nine + " a", {}},
      {thirty_nine + " b", {1}},
      {"a abc", {3}},  // "a" must leave "abc" to "abc"
      {"a ab", {2}},   // both words whole in "ab a", only begun in "abc ab"
      {"ab a", {2}},   // exactly the name
      {"ab abc", {3}},
      {"ab ab", {3}},
      {"abc abc", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(handlers::MatchPupils(Words(c.typed), pupils), c.want);
  }
}

// Every pairing tried in turn: slow, and plainly right.
bool EveryPairing(const std::vector<std::string>& typed, std::vector<std::string> name) {
  if (typed.size() > name.size()) return false;
  std::sort(name.begin(), name.end());
  do {
    bool all = true;
    for (std::size_t i = 0; i < typed.size() && all; ++i) all = name[i].starts_with(typed[i]);
    if (all) return true;
  } while (std::next_permutation(name.begin(), name.end()));
  return false;
}

TEST(MatchPupils, AgreesWithTryingEveryPairingOnAllShortNamesOfAFewWords) {
  const std::vector<std::string> alphabet = {"a", "ab", "abc", "abd", "b"};
  // Every list of up to three words of the alphabet, as typed and as named.
  std::vector<std::vector<std::string>> lists = {{}};
  for (std::size_t begin = 0, length = 0; length < 3; ++length) {
    std::size_t end = lists.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const auto& word : alphabet) {
        auto longer = lists[i];
        longer.push_back(word);
        lists.push_back(std::move(longer));
      }
    }
    begin = end;
  }
  // Each name ends in a number, which matching leaves out, so that no typed
  // list is exactly a name.
  std::vector<models::Pupil> pupils;
  for (const auto& list : lists) {
    if (list.empty()) continue;
    std::string name;
    for (const auto& word : list) name += word + " ";
    pupils.push_back({static_cast<std::int64_t>(pupils.size()), name + "7", {}, false});
  }
  for (const auto& typed : lists) {
    if (typed.empty()) continue;
    std::vector<std::int64_t> want;
    std::vector<std::int64_t> whole;  // of those, the names that hold every typed word whole
    for (const auto& pupil : pupils) {
      auto name = Words(pupil.Name);
      name.pop_back();
      if (!EveryPairing(typed, name)) continue;
      want.push_back(pupil.Position);
      if (std::all_of(typed.begin(), typed.end(), [&](const std::string& word) {
            return std::find(name.begin(), name.end(), word) != name.end();
          })) {
        whole.push_back(pupil.Position);
      }
    }
    if (want.size() > 1 && !whole.empty()) want = whole;
    std::string line;
    for (const auto& word : typed) line += word + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(handlers::MatchPupils(typed, pupils), want);
  }
}

TEST(ExactlyNamed, GivesThePupilsWhoseWholeNameTheWordsAre) {
  std::vector<models::Pupil> pupils = {
      {0, "Ким", {}, false},     {1, "Ким Н", {}, false},    {2, "Асель 2", {}, false},
      {3, "Ann Lee", {}, false}, {4, "Ann  Lee", {}, false}, {5, "Сәрсенова Әлия", {}, false}};
  struct {
    std::vector<std::string> words;
    std::vector<std::int64_t> want;
  } cases[] = {
      {{"Ким", "Н"}, {1}},  // not "Ким" absent
      {{"ким", "н"}, {1}},
      {{"Ким"}, {0}},
      {{"Ки"}, {}},  // a beginning is not the whole name
      {{"Н", "Ким"}, {}},
      {{"Асель", "2"}, {2}},
      {{"ann", "LEE"}, {3, 4}},
      {{"сарсенова", "алия"}, {5}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const auto& word : c.words) words += word + " ";
    SCOPED_TRACE(words);
    EXPECT_EQ(handlers::ExactlyNamed(c.words, pupils), c.want);
  }
}

}  // namespace
