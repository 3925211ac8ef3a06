// The groups of the school's summary, told from what each assessment kept.

#include "handlers/school_groups.h"

#include <gtest/gtest.h>

namespace handlers {
namespace {

// September to December keep the date's own year and January to August take the year before, so
// 2027-05-25 counts as 2026. A date that cannot be read gives nullopt, not some default year.
TEST(SchoolGroups, TheSchoolYearRunsFromTheFirstOfSeptember) {
  struct {
    const char* date;
    std::optional<int> year;
  } cases[] = {
      {"2026-09-01", 2026},        {"2026-08-31", 2025}, {"2027-05-25", 2026},
      {"2026-12-31", 2026},        {"", std::nullopt},   {"2026-13-01", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(SchoolYearOf(c.date), c.year);
  }
}

// Zero stands for an unknown quarter. The number is read whole before its range is checked, so
// "12" is 0 and not quarter 1, and a numeral counts only as a word by itself, which keeps "Ivan"
// from being 4.
TEST(SchoolGroups, TheQuarterIsTheFirstWholeNumberOrARomanNumeral) {
  struct {
    const char* field;
    int quarter;
  } cases[] = {
      {"2", 2},    {"2 четверть", 2}, {"четверть 3", 3}, {"II", 2}, {"IV четверть", 4},
      {"iii.", 3}, {"ІІ тоқсан", 2},  {"(I)", 1},        {"5", 0},  {"12", 0},
      {"", 0},     {"first", 0},      {"Ivan", 0},       {"0", 0},  {"3-4", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(QuarterOf(c.field), c.quarter);
  }
}

// Digits, punctuation and case fall away first, so "1-СОР" and "сор2" meet. A kind outside the
// known abbreviations stays as its lowercase letters, and a field with no letters gives an empty
// kind.
TEST(SchoolGroups, TheExamTypeIsItsLettersAndTheSameKindInEitherLanguageIsOne) {
  struct {
    const char* field;
    std::string kind;
  } cases[] = {
      {"СОР", kSectionExam},
      {"1-СОР", kSectionExam},
      {"СОР 1", kSectionExam},
      {"сор2", kSectionExam},
      {"БЖБ 3", kSectionExam},
      {"SAU", kSectionExam},
      {"СОЧ", kQuarterExam},
      {"тжб", kQuarterExam},
      {"SAT 2", kQuarterExam},
      {"CHSB", "chsb"},
      {"Test 1", "test"},
      {"", ""},
      {"1.2", ""},
      {"Тест", "тест"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(ExamKindOf(c.field), c.kind);
  }
}

TEST(SchoolGroups, AGroupsKeyIsShortStableAndNeverTheTypedText) {
  EXPECT_EQ(GroupKey(GroupOf("2026-10-20", {"7", "1", "СОР 2"})), "2026 1 SAU");
  EXPECT_EQ(GroupKey(GroupOf("2027-03-01", {"9", "III", "ТЖБ"})), "2026 3 SAT");
  EXPECT_EQ(GroupKey(GroupOf("2026-10-20", {"7"})), "2026 0 -");
  // Grade, case, the doubled blank and the trailing number differ between these two, yet they must
  // share a key.
  std::string other = GroupKey(GroupOf("2026-10-20", {"7", "1", "Проверочная работа"}));
  EXPECT_EQ(other, GroupKey(GroupOf("2026-11-02", {"8", "1", "проверочная  работа 2"})));
  // Searched without its first letter, so the text would be found in either case.
  EXPECT_EQ(other.find("роверочн"), std::string::npos) << other;
  EXPECT_LE(other.size(), 20u) << other;
  EXPECT_NE(other, GroupKey(GroupOf("2026-10-20", {"7", "1", "Диктант"})));
}

TEST(SchoolGroups, AGradeIsItsFirstWholeNumberElseItsTextAndItsKeyIsShort) {
  struct {
    models::Header header;
    std::string grade;
    std::string key;  // empty: a code of the text
  } cases[] = {
      {{"7", "2", "СОР"}, "7", "7"},
      {{" 7 класс"}, "7", "7"},
      {{"7А"}, "7", "7"},
      {{"11.01"}, "11", "11"},
      {{"07"}, "7", "7"},
      {{"0"}, "0", "0"},
      {{"Подготовительный"}, "Подготовительный", ""},
      {{"123456789"}, "123456789", ""},
      {{"  "}, "", "-"},
      {{}, "", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grade);
    EXPECT_EQ(GradeOf(c.header), c.grade);
    std::string key = GradeKey(GradeOf(c.header));
    // A grade kept as text is keyed by "x" and eight more characters, whatever its length.
    if (c.key.empty()) {
      EXPECT_TRUE(key.starts_with("x") && key.size() == 9) << key;
    } else {
      EXPECT_EQ(key, c.key);
    }
  }
}

}  // namespace
}  // namespace handlers
