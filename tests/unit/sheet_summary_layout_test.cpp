/*
 * Lays out a summary of many assessments as spreadsheet cells and checks them directly, without
 * writing a workbook. Each test fills a SchoolSummary, passes it to LayOutSummary with a fixed day
 * and the default mark bands, and looks cells up by row and column, both counted from 0, while the
 * expected formulas use the spreadsheet's own names counted from 1. Figures are checked twice
 * where there is a formula: by its text and by the value stored beside it. The tests go from the
 * title block and the heading through single rows, subtotals and the grand total to formula
 * length, printing and oversized texts. Most of them send no group, which is what keeps the first
 * table row at kFirstRow.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "sheet/summary_layout.h"

namespace sheet {
namespace {

using namespace std::chrono;

// Differs from the date the test assessments carry, so a cell showing the wrong one of the two
// would be noticed.
constexpr year_month_day kDay{year{2027}, month{1}, day{3}};
const MarkBands kBands{};  // 40, 65, 85
const SummaryLabels kEnglish{};

// The row after the heading when the request names no group: title, the day
// it is made, a blank row, the heading.
constexpr std::uint32_t kFirstRow = 4;

// Turns indexes counted from 0 into a cell's name, as (6, 4) into "G5". One letter is enough for
// the twenty columns of the summary; past column 25 the result would be wrong.
std::string Name(std::uint16_t col, std::uint32_t row) {
  return std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1);
}

// Null means the layout has no cell there at all, which differs from a cell of kind kBlank. The
// pointer goes into the layout's own cells, so it must not outlive the layout.
const LayoutCell* Find(const SheetLayout& layout, std::uint32_t row, std::uint16_t col) {
  for (const LayoutCell& cell : layout.cells) {
    if (cell.row == row && cell.col == col) return &cell;
  }
  return nullptr;
}

// The rows that add up, in order: their row and their label.
std::vector<std::pair<std::uint32_t, std::string>> TotalRows(const SheetLayout& layout) {
  std::vector<std::pair<std::uint32_t, std::string>> rows;
  for (const LayoutCell& cell : layout.cells) {
    // A row that adds up is known by the style of its label in the teacher column; rows of
    // assessments have another style there. The result keeps the order of the layout's cells, and
    // the tests rely on that being from top to bottom.
    if (cell.col == kSummaryTeacherCol && cell.style == CellStyle::kAverageLabel) {
      rows.emplace_back(cell.row, cell.text);
    }
  }
  return rows;
}

// pupils counts the whole class with the absent ones, and totals has one entry for each pupil with
// points. Nothing here makes the numbers agree: 25 pupils, 2 absent and 12 totals is how a test
// describes an unfinished assessment.
AssessmentResult Assessment(std::string grade, std::int64_t pupils, std::int64_t absent,
                            std::int64_t max, std::vector<std::int64_t> totals,
                            std::string teacher = "Aigul Sarsenova") {
  return {.teacher = std::move(teacher),
          .template_name = "СОР 1",
          .grade = std::move(grade),
          .class_name = "7A",
          .date = year_month_day{year{2026}, month{10}, day{20}},
          .pupils = pupils,
          .absent = absent,
          .max = max,
          .totals = std::move(totals)};
}

// Leaves the year, quarter, exam and grade empty, so the title block has only the title and the
// day, and the first assessment lands in kFirstRow.
SchoolSummary Of(std::vector<AssessmentResult> assessments) {
  SchoolSummary summary;
  summary.assessments = std::move(assessments);
  return summary;
}

// What a figure cell holds: a number, a formula with its stored value, or
// nothing.
struct Figure {
  std::uint16_t col;
  std::optional<double> value;  // none: blank
  // Null for a plain number. When value is empty the formula is not looked at.
  const char* formula = nullptr;
};

// The assertion on a missing cell leaves only this helper: the remaining figures of the row go
// unchecked, but the calling test continues.
void ExpectFigures(const SheetLayout& layout, std::uint32_t row,
                   std::initializer_list<Figure> figures) {
  for (const Figure& f : figures) {
    SCOPED_TRACE(Name(f.col, row));
    const LayoutCell* cell = Find(layout, row, f.col);
    ASSERT_NE(cell, nullptr);
    if (!f.value) {
      EXPECT_EQ(cell->kind, CellKind::kBlank);
      continue;
    }
    EXPECT_EQ(cell->kind, f.formula ? CellKind::kFormula : CellKind::kNumber);
    // The stored value may come from adding and dividing in another order than the expected one,
    // so the last bits may differ.
    EXPECT_NEAR(cell->value, *f.value, 1e-12);
    if (f.formula) EXPECT_EQ(cell->formula, f.formula);
  }
}

TEST(SummaryLayout, TheTitleBlockNamesTheGroupAsFarAsTheRequestDoes) {
  struct Case {
    const char* name;
    std::string year, quarter, exam, grade;
    std::vector<std::pair<std::string, std::string>> rows;  // label and value, from row 2
  } cases[] = {
      {"the whole group of one grade",
       "2026/2027",
       "2",
       "СОР",
       "7",
       {{kEnglish.year, "2026/2027"},
        {kEnglish.quarter, "2"},
        {kEnglish.exam, "СОР"},
        {kEnglish.grade, "7"},
        {kEnglish.made, ""}}},
      {"only the exam", "", "", "СОЧ", "", {{kEnglish.exam, "СОЧ"}, {kEnglish.made, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchoolSummary summary;
    summary.year = c.year;
    summary.quarter = c.quarter;
    summary.exam = c.exam;
    summary.grade = c.grade;
    // The labels are left at their defaults, so the words expected in the table are those of
    // kEnglish.
    SheetLayout layout = LayOutSummary(summary, kDay, kBands);
    const LayoutCell* title = Find(layout, 0, kSummaryNumberCol);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, kEnglish.title);
    EXPECT_EQ(title->style, CellStyle::kTitle);
    std::uint32_t row = 1;
    for (const auto& [label, value] : c.rows) {
      SCOPED_TRACE(label);
      const LayoutCell* word = Find(layout, row, kSummaryTeacherCol);
      const LayoutCell* shown = Find(layout, row, kSummaryTemplateCol);
      ASSERT_NE(word, nullptr);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(word->text, label);
      EXPECT_EQ(word->style, CellStyle::kLabel);
      // The row for the day is there in both cases and holds a date, not a text, so the empty
      // value in the table is only a filler.
      if (label == kEnglish.made) {
        EXPECT_EQ(shown->kind, CellKind::kDate);
        EXPECT_EQ(shown->date, kDay);
      } else {
        EXPECT_EQ(shown->text, value);
      }
      ++row;
    }
    // The row counter now stands just after the title block. With the exam alone, rows 1 and 2 are
    // filled, 3 is blank and the heading is in 4; the full group moves the heading to 7.
    EXPECT_EQ(Find(layout, row, kSummaryTeacherCol), nullptr) << "a blank row before the table";
    EXPECT_EQ(layout.heading_row, row + 1);
  }
}

TEST(SummaryLayout, TheHeadingNamesEveryColumnInTheRequestsWords) {
  SchoolSummary summary;
  // One label serves four columns: {mark} is replaced by 5, 4, 3 and 2 in turn.
  summary.labels.mark = "Оценка «{mark}»";
  summary.labels.teacher = "Учитель";
  SheetLayout layout = LayOutSummary(summary, kDay, kBands);
  const std::string expected[] = {
      kEnglish.number,     "Учитель",        kEnglish.template_name, kEnglish.grade,
      kEnglish.class_name, kEnglish.date,    kEnglish.pupils,        kEnglish.assessed,
      kEnglish.absent,     "Оценка «5»",     "Оценка «4»",           "Оценка «3»",
      "Оценка «2»",        kEnglish.quality, kEnglish.success,       kEnglish.average_percent,
      kEnglish.low,        kEnglish.medium,  kEnglish.high,          kEnglish.status,
  };
  // Has to hold before the loop, which indexes the array by column: a column added without a
  // heading here would be read past its end.
  ASSERT_EQ(std::size(expected), kSummaryColumns);
  for (std::uint16_t col = 0; col < kSummaryColumns; ++col) {
    SCOPED_TRACE(Name(col, layout.heading_row));
    const LayoutCell* cell = Find(layout, layout.heading_row, col);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, expected[col]);
    // The columns of figures are narrow, their headings read upwards.
    bool figures = col >= kSummaryPupilsCol && col <= kSummaryHighCol;
    EXPECT_EQ(cell->style, figures ? CellStyle::kRotatedHead : CellStyle::kHead);
  }
}

// One pupil's total against the maximum, at and just below the first and the
// last band: exact integers, however large the points.
TEST(SummaryLayout, MarksAndLevelsFollowTheBandsExactlyAtTheirBorders) {
  // With 80 of 200 the share is exactly 40 %, which already belongs to the upper band. The huge
  // cases rule out two shortcuts: 399999999999999999 as a double rounds to 4e17 and would earn a
  // 3, and multiplying it by 100 gives about 4e19, beyond 64 signed bits.
  struct Case {
    const char* name;
    std::int64_t total, max;
    int mark;
    std::uint16_t level_col;
  } cases[] = {
      {"exactly 40 % is a 3, medium", 80, 200, 3, kSummaryMediumCol},
      {"just below 40 % is a 2, low", 79, 200, 2, kSummaryLowCol},
      {"exactly 85 % is a 5, high", 170, 200, 5, kSummaryHighCol},
      {"just below 85 % is a 4, medium", 169, 200, 4, kSummaryMediumCol},
      {"exactly 40 % of a huge maximum is a 3", 400'000'000'000'000'000, 1'000'000'000'000'000'000,
       3, kSummaryMediumCol},
      {"a point below 40 % of a huge maximum is a 2", 399'999'999'999'999'999,
       1'000'000'000'000'000'000, 2, kSummaryLowCol},
      {"exactly 85 % of a huge maximum is a 5", 850'000'000'000'000'000, 1'000'000'000'000'000'000,
       5, kSummaryHighCol},
      {"a point below 85 % of a huge maximum is a 4", 849'999'999'999'999'999,
       1'000'000'000'000'000'000, 4, kSummaryMediumCol},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SheetLayout layout = LayOutSummary(Of({Assessment("7", 1, 0, c.max, {c.total})}), kDay, kBands);
    const std::uint32_t row = kFirstRow;
    for (int mark = kHighestMark; mark >= kLowestMark; --mark) {
      SCOPED_TRACE(mark);
      // The columns run from the 5 down to the 2, so a 3 is found two columns to the right of the
      // first. The loop also checks that the other marks count 0.
      const LayoutCell* count = Find(layout, row, kSummaryMark5Col + (kHighestMark - mark));
      ASSERT_NE(count, nullptr);
      EXPECT_EQ(count->value, mark == c.mark ? 1 : 0);
    }
    for (std::uint16_t col : {kSummaryLowCol, kSummaryMediumCol, kSummaryHighCol}) {
      EXPECT_EQ(Find(layout, row, col)->value, col == c.level_col ? 1 : 0) << Name(col, row);
    }
    // With a single pupil the rates can only be 1 or 0. The formulas name row 5 because kFirstRow
    // is index 4: J to L count the marks from 5 to 3 and H counts those assessed. The average is a
    // plain number, since the pupils' totals it comes from are not in the sheet.
    ExpectFigures(
        layout, row,
        {{kSummaryQualityCol, c.mark >= 4 ? 1.0 : 0.0, "=(J5+K5)/H5"},
         {kSummarySuccessCol, c.mark >= 3 ? 1.0 : 0.0, "=(J5+K5+L5)/H5"},
         {kSummaryAverageCol, static_cast<double>(c.total) / static_cast<double>(c.max)}});
  }
}

// Figures of one assessment, the class sheet's: the rates over those
// assessed, the average over those with a mark; nothing to divide by, nothing
// shown.
TEST(SummaryLayout, ARowShowsTheClassSheetsFiguresAndLeavesBlankWhatCannotBeComputed) {
  // In the first case the totals 20, 17, 13, 8 and 2 of 20 are 100, 85, 65, 40 and 10 %, which
  // give the marks 5, 5, 4, 3 and 2: three of five have a 5 or a 4, four of five at least a 3. In
  // the last case -3 and 14 of 10 are held to a 2 and a 5, but the average still uses -30 % and
  // 140 % and comes to 55 %.
  struct Case {
    const char* name;
    AssessmentResult assessment;
    double pupils, assessed, absent, fives, fours, threes, twos;
    std::optional<double> quality, success, average;
  } cases[] = {
      {"marks of every kind", Assessment("7", 6, 1, 20, {20, 17, 13, 8, 2}), 6, 5, 1, 2, 1, 1, 1,
       3.0 / 5, 4.0 / 5, (1 + 0.85 + 0.65 + 0.4 + 0.1) / 5},
      {"every pupil absent", Assessment("7", 25, 25, 20, {}), 25, 0, 25, 0, 0, 0, 0, std::nullopt,
       std::nullopt, std::nullopt},
      {"a maximum of 0 gives no marks", Assessment("7", 3, 0, 0, {0, 0, 0}), 3, 3, 0, 0, 0, 0, 0,
       std::nullopt, std::nullopt, std::nullopt},
      {"a maximum below 0 gives none either", Assessment("7", 2, 0, -5, {1, 2}), 2, 2, 0, 0, 0, 0,
       0, std::nullopt, std::nullopt, std::nullopt},
      {"points out of range keep the mark within 2 to 5", Assessment("7", 2, 0, 10, {-3, 14}), 2, 2,
       0, 1, 0, 0, 1, 0.5, 0.5, (-0.3 + 1.4) / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SheetLayout layout = LayOutSummary(Of({c.assessment}), kDay, kBands);
    // The levels follow from the marks here: low is the 2s, medium the 3s and 4s together, high
    // the 5s. Blank rates must also lose their formula, which would otherwise divide by zero or
    // show 0 % for pupils without marks.
    ExpectFigures(layout, kFirstRow,
                  {{kSummaryNumberCol, 1},
                   {kSummaryPupilsCol, c.pupils},
                   {kSummaryAssessedCol, c.assessed},
                   {kSummaryAbsentCol, c.absent},
                   {kSummaryMark5Col, c.fives},
                   {kSummaryMark5Col + 1, c.fours},
                   {kSummaryMark5Col + 2, c.threes},
                   {kSummaryMark2Col, c.twos},
                   {kSummaryLowCol, c.twos},
                   {kSummaryMediumCol, c.threes + c.fours},
                   {kSummaryHighCol, c.fives},
                   {kSummaryQualityCol, c.quality, c.quality ? "=(J5+K5)/H5" : nullptr},
                   {kSummarySuccessCol, c.success, c.success ? "=(J5+K5+L5)/H5" : nullptr},
                   {kSummaryAverageCol, c.average}});
  }
}

TEST(SummaryLayout, TheStatusTellsAnUnfinishedAssessmentInTheRequestsWords) {
  // An assessment is complete once the absent pupils and those with points make up the class: 2 +
  // 23 = 25. With 12 totals it is not, and the text gives 12 of 25, counting the absent two in the
  // 25.
  struct Case {
    const char* name;
    std::int64_t pupils, absent, assessed;
    const char* unfinished;  // the label, or the default
    std::string status;
  } cases[] = {
      {"everyone assessed or absent", 25, 2, 23, nullptr, kEnglish.complete},
      {"everyone absent", 25, 25, 0, nullptr, kEnglish.complete},
      {"some without points yet", 25, 2, 12, nullptr, "unfinished: 12 of 25 have points"},
      {"nobody with points yet", 25, 0, 0, nullptr, "unfinished: 0 of 25 have points"},
      {"in another language", 25, 2, 12, "не завершено: баллы у {assessed} из {pupils}",
       "не завершено: баллы у 12 из 25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Everyone gets the same 10 points, as only the number of totals matters to the status.
    SchoolSummary summary =
        Of({Assessment("7", c.pupils, c.absent, 20,
                       std::vector<std::int64_t>(static_cast<std::size_t>(c.assessed), 10))});
    // Null leaves the default words in place.
    if (c.unfinished) summary.labels.unfinished = c.unfinished;
    SheetLayout layout = LayOutSummary(summary, kDay, kBands);
    const LayoutCell* status = Find(layout, kFirstRow, kSummaryStatusCol);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->kind, CellKind::kText);
    EXPECT_EQ(status->text, c.status);
  }
}

TEST(SummaryLayout, GradesComeInOrderOfTheirNumbersThenTextsThenTheUnknownLast) {
  // The request's order, which stays within a grade.
  SchoolSummary summary =
      Of({Assessment("10", 1, 0, 0, {}, "ten"), Assessment("", 1, 0, 0, {}, "no grade"),
          Assessment("Б", 1, 0, 0, {}, "cyrillic"), Assessment("7", 1, 0, 0, {}, "seven first"),
          Assessment("A", 1, 0, 0, {}, "latin"), Assessment("100", 1, 0, 0, {}, "hundred"),
          Assessment("9", 1, 0, 0, {}, "nine"), Assessment("07", 1, 0, 0, {}, "seven written 07"),
          Assessment("7", 1, 0, 0, {}, "seven second"),
          Assessment("99999999999999999999", 1, 0, 0, {}, "beyond 64 bits")});
  SheetLayout layout = LayOutSummary(summary, kDay, kBands);
  std::vector<std::string> rows;
  // The loop has no upper bound of its own. It ends because the grand total is the last row with a
  // cell in the teacher column.
  for (std::uint32_t row = kFirstRow;; ++row) {
    const LayoutCell* cell = Find(layout, row, kSummaryTeacherCol);
    if (cell == nullptr) break;
    rows.push_back(cell->text);
  }
  // "07" and "7" are the same number but not the same grade: they stand next to each other,
  // ordered by their text, each with its own subtotal. A grade of twenty digits is still ordered
  // as a number although it does not fit 64 bits. Subtotals take no number, so the fourth table
  // row, "seven second", is assessment 3.
  const std::vector<std::string> expected = {
      "seven written 07",
      "Grade 07 total",
      "seven first",
      "seven second",
      "Grade 7 total",
      "nine",
      "Grade 9 total",
      "ten",
      "Grade 10 total",
      "hundred",
      "Grade 100 total",
      "beyond 64 bits",
      "Grade 99999999999999999999 total",
      "latin",
      "Grade A total",
      "cyrillic",
      "Grade Б total",
      "no grade",
      "Grade unknown: total",
      kEnglish.total,
  };
  EXPECT_EQ(rows, expected);
  // Numbered through the school, in the order shown.
  EXPECT_EQ(Find(layout, kFirstRow + 3, kSummaryNumberCol)->value, 3);
  // The assessment that kept no grade says so in its row.
  const LayoutCell* unknown = Find(layout, kFirstRow + 17, kSummaryGradeCol);
  // The counting behind the row used here: nine assessments and eight subtotals come before the
  // one without a grade.
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->text, kEnglish.grade_unknown);
}

// Grade 7: one pupil with a 5 at 100 %, and three with a 2 at 10, 20 and 30 %.
// The rows' rates average to 50 % and their averages to 60 %; the pupils
// pooled give 25 % and 40 %. Grade 8: one pupil with a 4 at 70 %.
TEST(SummaryLayout, SubtotalsAndTheTotalPoolThePupilsOfTheirRows) {
  // The request puts grade 8 between the two assessments of grade 7, so the layout has to bring
  // those together before it can sum them as one range.
  SchoolSummary summary = Of({Assessment("7", 1, 0, 10, {10}), Assessment("8", 2, 1, 10, {7}),
                              Assessment("7", 4, 1, 10, {1, 2, 3})});
  SheetLayout layout = LayOutSummary(summary, kDay, kBands);
  const auto totals = TotalRows(layout);
  ASSERT_EQ(totals.size(), 3u);
  // Rows 5 and 6 are grade 7's, 7 its subtotal; 8 is grade 8's, 9 its
  // subtotal; 10 the school's.
  ASSERT_EQ(totals[0].first, kFirstRow + 2);
  ASSERT_EQ(totals[1].first, kFirstRow + 4);
  ASSERT_EQ(totals[2].first, kFirstRow + 5);
  EXPECT_EQ(totals[0].second, "Grade 7 total");
  // The school's formulas name the subtotal rows 7 and 9 one by one. A sum over the range from 5
  // to 9 would count the pupils twice, as it holds both the assessments and their subtotals.
  EXPECT_EQ(totals[2].second, kEnglish.total);
  // The average weighs each row's average by its number of marks: 100 % once and 20 % three times
  // is 1.6, and over 4 marks that gives 40 %. SUMPRODUCT does it in one cell, with the four mark
  // columns added up as the weight. The quality is 1 of 4, not the mean of the rows' 100 % and 0
  // %.
  ExpectFigures(
      layout, kFirstRow + 2,
      {{kSummaryPupilsCol, 5, "=SUM(G5:G6)"},
       {kSummaryAssessedCol, 4, "=SUM(H5:H6)"},
       {kSummaryAbsentCol, 1, "=SUM(I5:I6)"},
       {kSummaryMark5Col, 1, "=SUM(J5:J6)"},
       {kSummaryMark2Col, 3, "=SUM(M5:M6)"},
       {kSummaryLowCol, 3, "=SUM(Q5:Q6)"},
       {kSummaryMediumCol, 0, "=SUM(R5:R6)"},
       {kSummaryHighCol, 1, "=SUM(S5:S6)"},
       {kSummaryQualityCol, 0.25, "=(J7+K7)/SUM(J7:M7)"},
       {kSummarySuccessCol, 0.25, "=(J7+K7+L7)/SUM(J7:M7)"},
       {kSummaryAverageCol, 0.4, "=SUMPRODUCT(P5:P6,J5:J6+K5:K6+L5:L6+M5:M6)/SUM(J5:M6)"}});
  // The school: five pupils with a mark, two with a 5 or a 4, average
  // (1 + 0.1 + 0.2 + 0.3 + 0.7) / 5.
  ExpectFigures(layout, kFirstRow + 5,
                {{kSummaryPupilsCol, 7, "=G7+G9"},
                 {kSummaryAssessedCol, 5, "=H7+H9"},
                 {kSummaryMark5Col + 1, 1, "=K7+K9"},
                 {kSummaryHighCol, 1, "=S7+S9"},
                 {kSummaryQualityCol, 0.4, "=(J10+K10)/SUM(J10:M10)"},
                 {kSummarySuccessCol, 0.4, "=(J10+K10+L10)/SUM(J10:M10)"},
                 {kSummaryAverageCol, 2.3 / 5, "=(P7*SUM(J7:M7)+P9*SUM(J9:M9))/SUM(J10:M10)"}});
  for (const auto& [row, label] : totals) {
    SCOPED_TRACE(label);
    EXPECT_EQ(Find(layout, row, kSummaryNumberCol)->kind, CellKind::kBlank)
        << "the number column tells the assessments from the rows that add them up";
    EXPECT_EQ(Find(layout, row, kSummaryPupilsCol)->style, CellStyle::kTotalCell) << "bold";
    EXPECT_EQ(Find(layout, row, kSummaryAverageCol)->style, CellStyle::kAveragePercent);
  }
}

// Pupils without a mark (a maximum of 0) are not counted against the rates
// of the others, whom they are pooled with.
TEST(SummaryLayout, PooledRatesCountOnlyThePupilsWithAMark) {
  // 9 and 3 of 10 give a 5 and a 2, so the quality is 1 of 2 and the average (0.9 + 0.3) / 2.
  // Dividing by the five assessed pupils would give 20 % and 24 %, which is why the formulas
  // divide by the sum of the mark columns and not by column H.
  SchoolSummary summary =
      Of({Assessment("7", 2, 0, 10, {9, 3}), Assessment("7", 3, 0, 0, {1, 2, 3})});
  SheetLayout layout = LayOutSummary(summary, kDay, kBands);
  ExpectFigures(
      layout, kFirstRow + 2,
      {{kSummaryAssessedCol, 5, "=SUM(H5:H6)"},
       {kSummaryQualityCol, 0.5, "=(J7+K7)/SUM(J7:M7)"},
       {kSummaryAverageCol, 0.6, "=SUMPRODUCT(P5:P6,J5:J6+K5:K6+L5:L6+M5:M6)/SUM(J5:M6)"}});
}

TEST(SummaryLayout, WithoutMarksTheTotalsCountButShowNoRates) {
  // Without assessments there is no subtotal either, and the total takes the first table row. One
  // assessment adds its own row and its grade's subtotal, so the total moves down by two.
  struct Case {
    const char* name;
    SchoolSummary summary;
    std::uint32_t total_row;
  } cases[] = {
      {"no assessments at all", Of({}), kFirstRow},
      {"only absent pupils", Of({Assessment("7", 3, 3, 10, {})}), kFirstRow + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SheetLayout layout = LayOutSummary(c.summary, kDay, kBands);
    auto totals = TotalRows(layout);
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(totals.back().first, c.total_row);
    EXPECT_EQ(totals.back().second, kEnglish.total);
    // With no marks the divisor is 0, so a formula here would show a division error in the
    // spreadsheet.
    for (std::uint16_t col : {kSummaryQualityCol, kSummarySuccessCol, kSummaryAverageCol}) {
      EXPECT_EQ(Find(layout, c.total_row, col)->kind, CellKind::kBlank) << Name(col, c.total_row);
    }
    // Counts stay visible as 0; only what needs a division is left blank.
    EXPECT_EQ(Find(layout, c.total_row, kSummaryAssessedCol)->value, 0);
  }
}

// Every assessment of its own grade: the total's sums of the subtotal rows
// would outgrow what a spreadsheet program reads, so it adds up the
// assessments' rows, told by their number, to the same figures.
TEST(SummaryLayout, NoFormulaOutgrowsASpreadsheetProgramWithManyGrades) {
  // Each grade takes two rows, its assessment and its subtotal. Naming 3000 subtotals one by one
  // would make a formula of some 17000 characters, so the layout has to change to a form whose
  // length hardly depends on the number of grades.
  struct Case {
    const char* name;
    std::size_t grades;
    bool short_form;
  } cases[] = {
      {"a few grades add up their subtotals", 3, true},
      {"thousands of grades add up the assessments", 3000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AssessmentResult> assessments;
    for (std::size_t g = 0; g < c.grades; ++g) {
      // One of three pupils is absent and the other two have points, so each grade adds 3 pupils,
      // 1 absent and 2 marks. The changing first total keeps the averages from being equal
      // throughout.
      assessments.push_back(
          Assessment(fmt::format("grade {}", g), 3, 1, 10, {static_cast<std::int64_t>(g % 11), 9}));
    }
    SheetLayout layout = LayOutSummary(Of(assessments), kDay, kBands);
    for (const LayoutCell& cell : layout.cells) {
      // Stops at the first cell that is too long, instead of reporting thousands of them.
      ASSERT_LE(cell.formula.size(), kMaxFormulaChars) << Name(cell.col, cell.row);
    }
    const std::uint32_t total = TotalRows(layout).back().first;
    // The index of the row just above the total, which is the last subtotal. With 1 added it is
    // the spreadsheet's row where the ranges end, so the total does not include itself.
    const std::uint32_t last = total - 1;
    const LayoutCell* pupils = Find(layout, total, kSummaryPupilsCol);
    EXPECT_EQ(pupils->value, 3.0 * static_cast<double>(c.grades));
    EXPECT_EQ(Find(layout, total, kSummaryAbsentCol)->value, static_cast<double>(c.grades));
    if (c.short_form) {
      // The three subtotals stand in rows 6, 8 and 10. The checks after this are for the long form
      // alone.
      EXPECT_EQ(pupils->formula, "=G6+G8+G10");
      continue;
    }
    // Column A holds a number in the rows of assessments and is blank in subtotals, so the
    // condition ">0" keeps the subtotals out of a range that spans both.
    EXPECT_EQ(pupils->formula, fmt::format("=SUMIF(A5:A{0},\">0\",G5:G{0})", last + 1));
    double percents = 0;
    double marked = 0;
    for (std::size_t g = 0; g < c.grades; ++g) {
      percents += static_cast<double>(g % 11) / 10 + 0.9;
      marked += 2;
    }
    const LayoutCell* average = Find(layout, total, kSummaryAverageCol);
    // ISNUMBER on column A gives 0 for a subtotal, which drops it from the products. The divisor
    // can be the total's own marks, in the row below the range, because those already leave the
    // subtotals out.
    EXPECT_EQ(average->formula,
              fmt::format("=SUMPRODUCT(ISNUMBER(A5:A{0})*P5:P{0}*(J5:J{0}+K5:K{0}+L5:L{0}+M5:M{0}))"
                          "/SUM(J{1}:M{1})",
                          last + 1, total + 1));
    EXPECT_NEAR(average->value, percents / marked, 1e-12);
  }
}

// The footer is written in the spreadsheet's codes: &C centres it, &P is the page and &N the
// number of pages, so the words {page} and {pages} of a label have to become &P and &N. Square
// brackets are not allowed in a tab's name, and with nothing left of "[]" the default name is
// used.
TEST(SummaryLayout, PrintsOnItsSideWithTheHeadingOnEveryPageAndTheWordsOfTheRequest) {
  struct Case {
    const char* name;
    const char* sheet;  // the label, or the default
    const char* page;
    std::string sheet_name, footer;
  } cases[] = {
      {"in English", nullptr, nullptr, "Summary", "&CPage &P of &N"},
      {"in Russian", "Сводная", "Страница {page} из {pages}", "Сводная", "&CСтраница &P из &N"},
      {"a tab name of nothing a workbook takes", "[]", nullptr, "Summary", "&CPage &P of &N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchoolSummary summary = Of({Assessment("7", 25, 2, 25, {18, 20, 7})});
    if (c.sheet) summary.labels.sheet = c.sheet;
    if (c.page) summary.labels.page = c.page;
    SheetLayout layout = LayOutSummary(summary, kDay, kBands);
    EXPECT_TRUE(layout.landscape);
    EXPECT_TRUE(layout.repeat_heading) << "nothing below the table would be headed by it";
    EXPECT_EQ(layout.heading_row, kFirstRow - 1);
    // The index of the template column, counted from 0, is also the number of columns to its left,
    // which is what has to be frozen.
    EXPECT_EQ(layout.frozen_cols, kSummaryTemplateCol) << "the number and the teacher stay";
    EXPECT_EQ(layout.sheet_name, c.sheet_name);
    EXPECT_EQ(layout.footer, c.footer);
  }
}

TEST(SummaryLayout, LongTextsWrapInColumnsOfBoundedWidthAndTheirRowsGrow) {
  AssessmentResult wordy = Assessment("7", 1, 0, 10, {5}, "Сарсенова Айгуль Болатовна");
  wordy.template_name = "Суммативное оценивание за раздел «Путешествия и транспорт»";
  SheetLayout layout =
      LayOutSummary(Of({wordy, Assessment("7", 1, 0, 10, {5}, "Ann")}), kDay, kBands);
  // row_heights lists only the rows that differ from the usual height, so nothing found means the
  // row was left as it is.
  auto height = [&](std::uint32_t row) -> std::optional<double> {
    for (const auto& [at, points] : layout.row_heights) {
      if (at == row) return points;
    }
    return std::nullopt;
  };
  // Has to hold before the next line reads the value.
  ASSERT_TRUE(height(kFirstRow).has_value()) << "the wordy row grows";
  EXPECT_GE(*height(kFirstRow), 3 * kLinePoints) << "its template takes three lines";
  EXPECT_FALSE(height(kFirstRow + 1).has_value()) << "a row of short texts keeps its height";
  ASSERT_TRUE(height(layout.heading_row).has_value()) << "headings reading upwards need room";
  // The width is bounded although the template's name has 58 characters, which is what forces it
  // onto several lines.
  EXPECT_LT(layout.widths[kSummaryTemplateCol], 30);
  EXPECT_LT(layout.widths[kSummaryTeacherCol], 30);
  for (std::uint16_t col = kSummaryPupilsCol; col <= kSummaryHighCol; ++col) {
    EXPECT_LE(layout.widths[col], 10) << "a column of figures stays narrow: " << Name(col, 0);
  }
  EXPECT_EQ(Find(layout, kFirstRow, kSummaryTemplateCol)->style, CellStyle::kWrappedCell);
}

// Texts as long as a request may send: what the layout makes of them still
// fits a cell and a row a spreadsheet program takes.
TEST(SummaryLayout, TheLongestTextsStillFitACellAndARow) {
  const std::string longest = [] {
    // Each letter takes two bytes, so for an odd limit the loop stops one byte short and the "x"
    // fills it. The assertion below catches a change of the limit to an even number, where the
    // text would come out one byte too long.
    std::string text;
    while (text.size() + 2 <= kMaxTextBytes) text += "ж";
    return text + "x";
  }();
  ASSERT_EQ(longest.size(), kMaxTextBytes);
  AssessmentResult assessment = Assessment(longest, 1, 0, 10, {5}, longest);
  // Two unbroken words of about half the limit each: breaking at spaces alone offers a single
  // place to do so, and the row's height has to be bounded for such a text too.
  assessment.template_name =
      std::string(kMaxTextBytes / 2, 'x') + " " + std::string(kMaxTextBytes / 2 - 1, 'y');
  SchoolSummary summary = Of({assessment});
  // The grade alone already fills a cell, so the words around it push the finished label over the
  // limit and force it to be cut.
  summary.labels.subtotal = "«{grade}» — " + std::string(150, '=');
  SheetLayout layout = LayOutSummary(summary, kDay, kBands);
  for (const LayoutCell& cell : layout.cells) {
    EXPECT_LE(cell.text.size(), kMaxTextBytes) << Name(cell.col, cell.row);
  }
  const auto totals = TotalRows(layout);
  // One subtotal for the only grade and the grand total.
  ASSERT_EQ(totals.size(), 2u);
  const std::string& label = totals[0].second;
  // The cut takes away the end of the label, so the beginning of the grade has to survive it.
  EXPECT_TRUE(label.starts_with("«жж")) << "the subtotal names its grade";
  // A cut after an odd byte would leave half a letter, which ToValidUtf8 would change; an
  // unchanged label shows that this did not happen.
  EXPECT_EQ(common::ToValidUtf8(label), label) << "cut between letters, never within one";
  for (const auto& [row, points] : layout.row_heights) EXPECT_LE(points, kMaxRowPoints) << row;
}

}  // namespace
}  // namespace sheet
