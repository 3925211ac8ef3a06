// Pupils named in score entry: how a line is read, and which pupils its
// words name.

#include "handlers/pupil_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(MatchPupils, EachWordBeginsADifferentWordOfTheNameAndAnExactNameWins) {
  std::vector<models::Pupil> pupils = {{0, "Ахметова Айгерим", "", false},
                                       {1, "Ахметов Арман", "", false},
                                       {2, "Сәрсенова Әлия", "", false},
                                       {3, "Асель 2", "", false},
                                       {4, "Асель", "", false},
                                       {5, "Ann Lee", "", false},
                                       {6, "Ann Lee", "", false},
                                       {7, "Ann Leeson", "", false}};
  struct {
    std::vector<std::string> words;
    std::vector<std::int64_t> want;
  } cases[] = {
      {{"Ахметова"}, {0}},
      {{"ахмет"}, {0, 1}},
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
  for (const auto& c : cases) {
    std::string words;
    for (const auto& word : c.words) words += word + " ";
    SCOPED_TRACE(words);
    EXPECT_EQ(handlers::MatchPupils(c.words, pupils), c.want);
  }
}

}  // namespace
