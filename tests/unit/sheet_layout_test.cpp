/*
 * Checks the sheet LayOut makes of a class's marks: cells with kind, style, text, formula and
 * stored value, and the widths, scale, page breaks and blocks around them. The layout tests take
 * the ClassSheet fixture or build a MarkSheet by hand, lay it out for a set day and bands, and
 * find cells by spreadsheet name or by label text. Formulas are compared as strings and their
 * stored values separately; no formula is evaluated here. Rows are zero-based in the layout but
 * count from one in names and formulas, and the helpers convert between the two. The last tests
 * call WrapNote, SheetName and Footer directly.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "sheet/layout.h"
#include "support/mark_sheets.h"

namespace sheet {
namespace {

using namespace std::chrono;
using testsupport::ClassSheet;

// The day is an argument of LayOut, so the date cell can be compared with this constant whenever
// the tests run.
constexpr year_month_day kDay{year{2024}, month{5}, day{17}};
// The default bands begin at 40, 65 and 85 percent, as the mark formulas expected below show.
const MarkBands kBands{};
// Default-constructed labels hold the English words, which is what a sheet shows when its own
// labels are left untouched.
const Labels kEnglish{};

// Row and column of a cell named as a spreadsheet does ("C9").
struct At {
  std::uint32_t row;
  std::uint16_t col;
};

// "C9" becomes row 8 and column 2: the number less one and the letter's distance from 'A'. Only
// one column letter is read, so a column past Z cannot be named, and std::stoi throws if no digits
// follow the letter.
At Named(std::string_view a1) {
  return {static_cast<std::uint32_t>(std::stoi(std::string(a1.substr(1))) - 1),
          static_cast<std::uint16_t>(a1[0] - 'A')};
}

// A null result means that the layout has no cell at that place, which is not the same as a cell
// of kind kBlank; the tests rely on the difference. The pointer goes into layout.cells, so the
// layout must outlive it.
const LayoutCell* Find(const SheetLayout& layout, std::string_view a1) {
  At at = Named(a1);
  for (const LayoutCell& cell : layout.cells) {
    if (cell.row == at.row && cell.col == at.col) return &cell;
  }
  return nullptr;
}

// "C12" for the column letter and a zero-based row.
std::string Name(char col, std::uint32_t row) { return col + std::to_string(row + 1); }

// The value is the result expected to be stored beside the formula. It is worked out by hand in
// the tests, so a wrong formula and a wrong value show up as separate failures.
struct FormulaCase {
  std::string cell;
  std::string formula;
  double value;
  CellStyle style;
};

void ExpectFormulas(const SheetLayout& layout, const std::vector<FormulaCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const LayoutCell* cell = Find(layout, c.cell);
    // A fatal failure leaves this helper only: the remaining cases are skipped, but the calling
    // test goes on.
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, CellKind::kFormula);
    EXPECT_EQ(cell->formula, c.formula);
    // Values such as 17/3 have no exact binary form and may differ in the last bits with the order
    // of the arithmetic, hence the small tolerance.
    EXPECT_NEAR(cell->value, c.value, 1e-12);
    EXPECT_EQ(cell->style, c.style);
  }
}

// The rows follow from what the fixture fills in: the title on row 1, template and class on 2 and
// 3, four header entries on 4 to 7, the date on 8, and after a gap the heading on 10. Five pupils
// take rows 11 to 15 and the averages row 16. The pupil named "=1+1" must come out as text, or a
// spreadsheet would calculate the name.
TEST(SheetLayout, PlacesTheTitleBlockTheHeadingAndTheStudentsInOrder) {
  SheetLayout layout = LayOut(ClassSheet(), kDay, kBands);
  struct Case {
    const char* cell;
    CellKind kind;
    CellStyle style;
    std::string text;
  } cases[] = {
      {"A1", CellKind::kText, CellStyle::kTitle, kEnglish.title},
      {"B2", CellKind::kText, CellStyle::kLabel, kEnglish.template_name},
      {"C2", CellKind::kText, CellStyle::kPlain, "Final test"},
      {"B3", CellKind::kText, CellStyle::kLabel, kEnglish.class_name},
      {"C3", CellKind::kText, CellStyle::kPlain, "7A"},
      {"B4", CellKind::kText, CellStyle::kLabel, kEnglish.grade},
      {"C4", CellKind::kText, CellStyle::kPlain, "7"},
      {"B5", CellKind::kText, CellStyle::kLabel, kEnglish.quarter},
      {"C5", CellKind::kText, CellStyle::kPlain, "2"},
      {"B6", CellKind::kText, CellStyle::kLabel, kEnglish.exam},
      {"C6", CellKind::kText, CellStyle::kPlain, "CHSB"},
      {"C7", CellKind::kText, CellStyle::kPlain, "Spring term"},
      {"B8", CellKind::kText, CellStyle::kLabel, kEnglish.date},
      {"C8", CellKind::kDate, CellStyle::kDate, ""},
      {"A10", CellKind::kText, CellStyle::kHead, kEnglish.number},
      {"B10", CellKind::kText, CellStyle::kHead, kEnglish.name},
      {"C10", CellKind::kText, CellStyle::kHead, "Writing (10)"},
      {"E10", CellKind::kText, CellStyle::kHead, "Essay"},
      {"F10", CellKind::kText, CellStyle::kHead, kEnglish.total},
      {"G10", CellKind::kText, CellStyle::kHead, kEnglish.max},
      {"H10", CellKind::kText, CellStyle::kHead, kEnglish.percent},
      {"I10", CellKind::kText, CellStyle::kHead, kEnglish.mark},
      {"A11", CellKind::kNumber, CellStyle::kCell, ""},
      {"B11", CellKind::kText, CellStyle::kCell, "Ann"},
      {"B12", CellKind::kText, CellStyle::kCell, "=1+1"},
      {"B13", CellKind::kText, CellStyle::kCell, "Ben"},
      {"B14", CellKind::kText, CellStyle::kCell, "Dana"},
      {"B15", CellKind::kText, CellStyle::kCell, "Eve"},
      {"A16", CellKind::kBlank, CellStyle::kAverageLabel, ""},
      {"B16", CellKind::kText, CellStyle::kAverageLabel, kEnglish.average},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const LayoutCell* cell = Find(layout, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, c.kind);
    EXPECT_EQ(cell->style, c.style);
    EXPECT_EQ(cell->text, c.text);
  }
  // The date has a field of its own, so the table above expects an empty text for C8 and the day
  // is compared here.
  EXPECT_EQ(Find(layout, "C8")->date, kDay);
  EXPECT_EQ(Find(layout, "A15")->value, 5) << "students are numbered from one";
  EXPECT_EQ(Find(layout, "B7"), nullptr) << "only the first three header entries are labelled";
  EXPECT_EQ(Find(layout, "B17"), nullptr) << "a blank row between the table and the analysis";

  // Find stops at the first match, so a second cell at the same place would go unnoticed by the
  // checks above. The set's emplace reports it by returning false.
  std::set<std::pair<std::uint32_t, std::uint16_t>> seen;
  for (const LayoutCell& cell : layout.cells) {
    EXPECT_TRUE(seen.emplace(cell.row, cell.col).second)
        << "two cells at row " << cell.row << " column " << cell.col;
  }
}

// The zero-based heading row is 3 plus the number of entries given: with none, the title is on row
// 0, the date on 1, a gap on 2 and the heading on 3. Template, class and three header entries make
// five, which moves the heading to 8.
TEST(SheetLayout, TheTitleBlockNamesWhatTheRequestGivesAndTheHeadingFollowsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> header;
    std::string class_name, template_name;
    std::uint32_t heading_row;
    std::vector<std::string> labels;  // down the name column, from row 2
  } cases[] = {
      {"nothing", {}, "", "", 3, {kEnglish.date}},
      {"an older bot's header",
       {"7", "2", "CHSB"},
       "",
       "",
       6,
       {kEnglish.grade, kEnglish.quarter, kEnglish.exam, kEnglish.date}},
      {"a further entry", {"7", "2", "CHSB", "Spring term"}, "", "", 7, {}},
      {"class only", {"7"}, "7A", "", 5, {kEnglish.class_name, kEnglish.grade, kEnglish.date}},
      {"template and class",
       {"7", "2", "CHSB"},
       "7A",
       "Final",
       8,
       {kEnglish.template_name, kEnglish.class_name, kEnglish.grade, kEnglish.quarter,
        kEnglish.exam, kEnglish.date}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet = ClassSheet();
    sheet.header = c.header;
    sheet.class_name = c.class_name;
    sheet.template_name = c.template_name;
    SheetLayout layout = LayOut(sheet, kDay, kBands);
    EXPECT_EQ(layout.heading_row, c.heading_row);
    // The two frozen columns are the number and the name, which stay in view however many criteria
    // follow.
    EXPECT_EQ(layout.frozen_cols, 2);
    // Row i + 1 is zero-based and starts just below the title. The case with a fourth header entry
    // lists no labels, so for it this loop checks nothing and only the position of the heading
    // counts.
    for (std::size_t i = 0; i < c.labels.size(); ++i) {
      const LayoutCell* label = Find(layout, Name('B', static_cast<std::uint32_t>(i + 1)));
      ASSERT_NE(label, nullptr) << i;
      EXPECT_EQ(label->text, c.labels[i]);
    }
    const LayoutCell* name_heading = Find(layout, Name('B', c.heading_row));
    ASSERT_NE(name_heading, nullptr);
    EXPECT_EQ(name_heading->text, kEnglish.name);
    // Two rows above the heading, because one empty row separates the date from the table.
    const LayoutCell* date = Find(layout, Name('C', c.heading_row - 2));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->kind, CellKind::kDate) << "the date closes the title block";
  }
}

// Three of the five pupils have figures. Totals of 22, 21 and 12 against a maximum of 20 give 110,
// 105 and 60 percent, hence marks 5, 5 and 3. The class averages divide by three, not five: 55/3
// for the total and 13/3 for the mark.
TEST(SheetLayout, TotalsPercentsMarksAndAveragesAreFormulasWithTheirValuesStored) {
  SheetLayout layout = LayOut(ClassSheet(), kDay, kBands);
  // The formula compares products instead of a rounded quotient. For Ann 22*100 = 2200 is at least
  // 85*20 = 1700, so the first test already gives 5. For row 13, 1200 misses 1700 and 1300 but
  // reaches 800, so the mark is 3.
  const std::string mark11 = "=IF(F11*100>=85*G11,5,IF(F11*100>=65*G11,4,IF(F11*100>=40*G11,3,2)))";
  ExpectFormulas(
      layout, {
                  {"F11", "=SUM(C11:E11)", 22, CellStyle::kCell},
                  {"H11", "=F11/G11", 22.0 / 20, CellStyle::kPercent},
                  {"I11", mark11, 5, CellStyle::kMark},
                  {"F12", "=SUM(C12:E12)", 21, CellStyle::kCell},
                  {"H12", "=F12/G12", 21.0 / 20, CellStyle::kPercent},
                  {"F13", "=SUM(C13:E13)", 12, CellStyle::kCell},
                  {"H13", "=F13/G13", 12.0 / 20, CellStyle::kPercent},
                  {"I13", "=IF(F13*100>=85*G13,5,IF(F13*100>=65*G13,4,IF(F13*100>=40*G13,3,2)))", 3,
                   CellStyle::kMark},
                  // AVERAGE skips blanks and the absent's texts; so does the value.
                  {"C16", "=AVERAGE(C11:C15)", 17.0 / 3, CellStyle::kAverage},
                  {"E16", "=AVERAGE(E11:E15)", 4, CellStyle::kAverage},
                  {"F16", "=AVERAGE(F11:F15)", 55.0 / 3, CellStyle::kAverage},
                  {"H16", "=AVERAGE(H11:H15)", (1.1 + 1.05 + 0.6) / 3, CellStyle::kAveragePercent},
                  {"I16", "=AVERAGE(I11:I15)", 13.0 / 3, CellStyle::kAverage},
              });
  // The maximum counts only criteria that have one.
  for (const char* max : {"G11", "G16"}) {
    SCOPED_TRACE(max);
    // Essay has no maximum, yet SUM(C11:E11) includes its points, so a total can pass the maximum,
    // as 22 over 20 does. The class row repeats the 20 as a plain number because it is the same
    // for every pupil with figures.
    EXPECT_EQ(Find(layout, max)->kind, CellKind::kNumber);
    EXPECT_EQ(Find(layout, max)->value, 20);
  }
  // Were it a zero, AVERAGE(E11:E15) would count it and the class average for the essay would drop
  // below 4.
  EXPECT_EQ(Find(layout, "E12")->kind, CellKind::kBlank) << "a missing point stays blank";
}

// These cells exist and carry a style, but hold no number. The class formulas run over whole
// columns, and AVERAGE and COUNT skip blanks and text in a range, so an absent pupil lowers no
// average. A zero in F14 would be counted as a fourth pupil assessed.
TEST(SheetLayout, AbsentAndNotAssessedPupilsHaveNoFigures) {
  SheetLayout layout = LayOut(ClassSheet(), kDay, kBands);
  struct Case {
    const char* cell;
    CellKind kind;
    CellStyle style;
    std::string text;
  } cases[] = {
      // Dana is absent: said so under every criterion, nothing else.
      {"C14", CellKind::kText, CellStyle::kAbsent, kEnglish.absent},
      {"D14", CellKind::kText, CellStyle::kAbsent, kEnglish.absent},
      {"E14", CellKind::kText, CellStyle::kAbsent, kEnglish.absent},
      {"F14", CellKind::kBlank, CellStyle::kCell, ""},
      {"G14", CellKind::kBlank, CellStyle::kCell, ""},
      {"H14", CellKind::kBlank, CellStyle::kCell, ""},
      {"I14", CellKind::kBlank, CellStyle::kCell, ""},
      // Eve is not assessed yet: a blank row.
      {"C15", CellKind::kBlank, CellStyle::kCell, ""},
      {"E15", CellKind::kBlank, CellStyle::kCell, ""},
      {"F15", CellKind::kBlank, CellStyle::kCell, ""},
      {"I15", CellKind::kBlank, CellStyle::kCell, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const LayoutCell* cell = Find(layout, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, c.kind);
    EXPECT_EQ(cell->style, c.style);
    EXPECT_EQ(cell->text, c.text);
  }
}

// With 200 points to reach, one point is half a percent, so each border can be tested from just
// below and exactly on it: 79*100 = 7900 is less than 40*200 = 8000 and gives 2, while 80 points
// reach 8000 and give 3. A percentage on the border belongs to the higher band.
TEST(SheetLayout, TheMarkFollowsThePercentageExactlyAtEveryBandBorder) {
  // Forty percent of this is 2*10^18. One less than that rounds to the same double, and a hundred
  // times it does not fit in 64 bits, so neither doubles nor 64-bit products could tell the two
  // large cases apart. The cases divide by 100 before multiplying by 40 to keep their own
  // arithmetic within range.
  constexpr std::int64_t kBig = 5'000'000'000'000'000'000;  // within 64 bits
  struct Case {
    const char* name;
    std::vector<const char*> criteria;
    // Two criteria with INT64_MAX points each add up to more than 64 bits hold. A sum that wrapped
    // round to -2 could not earn the 5 expected for full points, so the totals behind the mark
    // need a wider type.
    std::vector<std::int64_t> points;
    MarkBands bands;
    std::optional<int> mark;  // none: blank, no percentage either
  } cases[] = {
      {"39.5 %", {"Task 200"}, {79}, kBands, 2},
      {"exactly 40 %", {"Task 200"}, {80}, kBands, 3},
      {"64.5 %", {"Task 200"}, {129}, kBands, 3},
      {"exactly 65 %", {"Task 200"}, {130}, kBands, 4},
      {"84.5 %", {"Task 200"}, {169}, kBands, 4},
      {"exactly 85 %", {"Task 200"}, {170}, kBands, 5},
      {"all points", {"Task 200"}, {200}, kBands, 5},
      {"nothing", {"Task 200"}, {0}, kBands, 2},
      {"negative points", {"Task 200"}, {-5}, kBands, 2},
      {"above the maximum", {"Task 200"}, {250}, kBands, 5},
      {"over two criteria", {"A 7", "B 3"}, {3, 1}, kBands, 3},
      {"a criterion without a maximum adds points only", {"A 10", "Essay"}, {3, 1}, kBands, 3},
      {"a maximum of zero", {"Task 0"}, {0}, kBands, std::nullopt},
      {"a maximum of zero with points", {"Task 0"}, {5}, kBands, std::nullopt},
      {"no maximum at all", {"Essay"}, {5}, kBands, std::nullopt},
      {"a hair below 40 % of a maximum beyond a double's precision",
       {"Task 5000000000000000000"},
       {kBig / 100 * 40 - 1},
       kBands,
       2},
      {"exactly 40 % of that maximum", {"Task 5000000000000000000"}, {kBig / 100 * 40}, kBands, 3},
      {"the largest points there are",
       {"A 9223372036854775807", "B 9223372036854775807"},
       {INT64_MAX, INT64_MAX},
       kBands,
       5},
      {"the smallest points there are",
       {"A 9223372036854775807", "B 9223372036854775807"},
       {INT64_MIN, INT64_MIN},
       kBands,
       2},
      {"a school's own bands, just below", {"Task 100"}, {49}, MarkBands{{50, 70, 90}}, 2},
      {"a school's own bands, at the border", {"Task 100"}, {50}, MarkBands{{50, 70, 90}}, 3},
      {"a school's own bands, at the top", {"Task 100"}, {90}, MarkBands{{50, 70, 90}}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet;
    for (const char* line : c.criteria) sheet.criteria.push_back(ParseCriterion(line));
    sheet.students = {{"Ann", c.points}};
    SheetLayout layout = LayOut(sheet, kDay, c.bands);
    const std::uint32_t row = layout.heading_row + 1;
    // The criteria start in column C, and total, maximum, percentage and mark follow the last one.
    // One criterion puts them in D, E, F and G; two move each by one column.
    const char total = static_cast<char>('C' + c.criteria.size());
    const char max = total + 1, percent = total + 2, mark = total + 3;
    const LayoutCell* mark_cell = Find(layout, Name(mark, row));
    const LayoutCell* percent_cell = Find(layout, Name(percent, row));
    ASSERT_NE(mark_cell, nullptr);
    ASSERT_NE(percent_cell, nullptr);
    // Without a maximum above zero there is no percentage to judge, whatever the points: 5 out of
    // 0 leaves both cells blank, where a formula would divide by zero.
    if (!c.mark) {
      EXPECT_EQ(mark_cell->kind, CellKind::kBlank);
      EXPECT_EQ(percent_cell->kind, CellKind::kBlank);
      continue;
    }
    EXPECT_EQ(mark_cell->kind, CellKind::kFormula);
    EXPECT_EQ(mark_cell->value, *c.mark);
    // The expected text is built by the same function that the next test pins down literally, so
    // this checks which cells and which bands were passed to it.
    EXPECT_EQ(mark_cell->formula, MarkFormula(Name(total, row), Name(max, row), c.bands));
    EXPECT_EQ(percent_cell->kind, CellKind::kFormula);
  }
}

// The nested IFs stop at the first condition that holds. Asked in the opposite order, 90 percent
// would already satisfy the lowest band and get a 3. A total below the first border falls through
// to 2; with a first border of 0 that leaves only negative totals.
TEST(SheetLayout, TheMarkFormulaTestsTheHighestBandFirst) {
  EXPECT_EQ(MarkFormula("F9", "G9", MarkBands{}),
            "=IF(F9*100>=85*G9,5,IF(F9*100>=65*G9,4,IF(F9*100>=40*G9,3,2)))");
  EXPECT_EQ(MarkFormula("X100", "Y100", MarkBands{{0, 50, 100}}),
            "=IF(X100*100>=100*Y100,5,IF(X100*100>=50*Y100,4,IF(X100*100>=0*Y100,3,2)))");
}

TEST(SheetLayout, TheResultsAnalysisCountsMarksAndRatesAmongThoseAssessed) {
  SheetLayout layout = LayOut(ClassSheet(), kDay, kBands);
  struct Case {
    const char* cell;
    std::string text;
    CellStyle style;
  } labels[] = {
      {"B18", kEnglish.analysis, CellStyle::kLabel},
      {"B19", kEnglish.pupils, CellStyle::kCell},
      {"B20", kEnglish.assessed, CellStyle::kCell},
      {"B21", kEnglish.mark, CellStyle::kHead},
      {"C21", kEnglish.count, CellStyle::kHead},
      {"D21", kEnglish.share, CellStyle::kHead},
      {"B26", kEnglish.quality, CellStyle::kCell},
      {"B27", kEnglish.success, CellStyle::kCell},
      {"B28", kEnglish.average_percent, CellStyle::kCell},
  };
  for (const auto& c : labels) {
    SCOPED_TRACE(c.cell);
    const LayoutCell* cell = Find(layout, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, c.text);
    EXPECT_EQ(cell->style, c.style);
  }
  // Five in the class, three assessed (one absent, one not yet): 5, 5 and 3.
  EXPECT_EQ(Find(layout, "C19")->kind, CellKind::kNumber);
  EXPECT_EQ(Find(layout, "C19")->value, 5);
  // 26 - mark is a zero-based row: mark 5 gives 21, which is cell B22, and mark 2 gives 24, which
  // is B25. The counts in column C use the same rows.
  for (int mark = 5; mark >= 2; --mark) {
    const LayoutCell* cell = Find(layout, Name('B', static_cast<std::uint32_t>(26 - mark)));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, CellKind::kNumber);
    EXPECT_EQ(cell->value, mark);
    EXPECT_EQ(cell->style, CellStyle::kMark);
  }
  // The rates divide by C20, the three pupils assessed, and not by the five in C19. Quality takes
  // the marks 5 and 4, 2 of 3; success adds the 3 and reaches 3 of 3. COUNT over the totals finds
  // the assessed, because the absent and unassessed have blank totals. A mark nobody got still has
  // a formula for its share, with the value 0.
  ExpectFormulas(layout,
                 {
                     {"C20", "=COUNT(F11:F15)", 3, CellStyle::kCell},
                     {"C22", "=COUNTIF(I11:I15,5)", 2, CellStyle::kCell},
                     {"D22", "=C22/C20", 2.0 / 3, CellStyle::kPercent},
                     {"C23", "=COUNTIF(I11:I15,4)", 0, CellStyle::kCell},
                     {"D23", "=C23/C20", 0, CellStyle::kPercent},
                     {"C24", "=COUNTIF(I11:I15,3)", 1, CellStyle::kCell},
                     {"D24", "=C24/C20", 1.0 / 3, CellStyle::kPercent},
                     {"C25", "=COUNTIF(I11:I15,2)", 0, CellStyle::kCell},
                     {"D25", "=C25/C20", 0, CellStyle::kPercent},
                     {"C26", "=(C22+C23)/C20", 2.0 / 3, CellStyle::kPercent},
                     {"C27", "=(C22+C23+C24)/C20", 1, CellStyle::kPercent},
                     {"C28", "=AVERAGE(H11:H15)", (1.1 + 1.05 + 0.6) / 3, CellStyle::kPercent},
                 });
  std::uint32_t last_row = 0;
  for (const LayoutCell& cell : layout.cells) last_row = std::max(last_row, cell.row);
  EXPECT_EQ(last_row, Named("C28").row) << "the average percentage closes the sheet";
}

// Counts can be given for an empty class, but a share needs a divisor. The last case shows that
// the number assessed is not enough: two pupils have points, yet a maximum of zero yields no
// marks, so their shares and rates are blank as well.
TEST(SheetLayout, WithoutMarksTheAnalysisCountsButGivesNoShares) {
  struct Case {
    const char* name;
    std::vector<const char*> criteria;
    std::vector<StudentRow> students;
    double assessed;
  } cases[] = {
      {"everybody absent",
       {"Task 10"},
       {{"Ann", {}, Attendance::kAbsent}, {"Ben", {}, Attendance::kAbsent}},
       0},
      {"nobody assessed yet", {"Task 10"}, {{"Ann", {}, Attendance::kNotAssessed}}, 0},
      {"a maximum of zero", {"Task 0"}, {{"Ann", {0}}, {"Ben", {3}}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet;
    for (const char* line : c.criteria) sheet.criteria.push_back(ParseCriterion(line));
    sheet.students = c.students;
    SheetLayout layout = LayOut(sheet, kDay, kBands);
    // Heading on row 4, the students, the average row, a blank, the analysis.
    const std::uint32_t analysis = 4 + static_cast<std::uint32_t>(c.students.size()) + 2;
    const LayoutCell* assessed = Find(layout, Name('C', analysis + 2));
    ASSERT_NE(assessed, nullptr);
    EXPECT_EQ(assessed->kind, CellKind::kFormula);
    EXPECT_EQ(assessed->value, c.assessed);
    for (std::uint32_t mark_row = analysis + 4; mark_row < analysis + 8; ++mark_row) {
      // The counts keep their cells with a value of 0; only the shares beside them are blank.
      EXPECT_EQ(Find(layout, Name('C', mark_row))->value, 0) << mark_row;
      EXPECT_EQ(Find(layout, Name('D', mark_row))->kind, CellKind::kBlank) << mark_row;
    }
    for (std::uint32_t rate_row = analysis + 8; rate_row < analysis + 11; ++rate_row) {
      EXPECT_EQ(Find(layout, Name('C', rate_row))->kind, CellKind::kBlank) << rate_row;
    }
  }
}

// Both ends of the range are allowed: 0 and 10 out of 10 keep the normal style, -1 and 11 do not.
// Without a maximum only the lower end is tested, so 250 passes. The flag changes the style alone;
// the points are stored as given.
TEST(SheetLayout, FlagsPointsBelowZeroOrAboveTheirMaximum) {
  struct Case {
    const char* name;
    const char* criterion;
    std::int64_t point;
    bool flagged;
  } cases[] = {
      {"within the range", "Writing 10", 7, false},
      {"at the maximum", "Writing 10", 10, false},
      {"zero", "Writing 10", 0, false},
      {"above the maximum", "Writing 10", 11, true},
      {"below zero", "Writing 10", -1, true},
      {"large without a maximum", "Essay", 250, false},
      {"below zero without a maximum", "Essay", -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet;
    sheet.criteria = {ParseCriterion(c.criterion)};
    sheet.students = {{"Ann", {c.point}}};
    SheetLayout layout = LayOut(sheet, kDay, kBands);
    const LayoutCell* cell = Find(layout, Name('C', layout.heading_row + 1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->value, c.point);
    EXPECT_EQ(cell->style, c.flagged ? CellStyle::kOutOfRange : CellStyle::kCell);
  }
}

TEST(SheetLayout, ColumnWidthsCountCharactersAndStayWithinBounds) {
  // The expected widths are the longest text of the column plus 2. "Pupils in the class" has 19
  // characters, so a short name leaves the width at 21. The Cyrillic name has 25 characters and
  // gives 27; counting its 47 bytes would give 49. Sixty characters run into the upper bound.
  struct Case {
    const char* name;
    std::string student;
    double name_width;
  } cases[] = {
      // The widest of the name column's other texts is "Pupils in the class".
      {"a short name", "Ann", 21},
      {"a Cyrillic name, 25 characters in 47 bytes", "Александра Петровна Ким-А", 27},
      {"a name longer than the widest column", std::string(60, 'x'), kMaxColumnWidth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet = ClassSheet();
    // One pupil replaces the class, so the widths of the name column depend only on this name and
    // on the labels.
    sheet.students = {{c.student, {8, 9, 5}}};
    SheetLayout layout = LayOut(sheet, kDay, kBands);
    ASSERT_EQ(layout.widths.size(), 9u) << "number, name, three criteria, total, max, %, mark";
    EXPECT_EQ(layout.widths[kNameCol], c.name_width);
    for (double width : layout.widths) {
      EXPECT_GE(width, kMinColumnWidth);
      EXPECT_LE(width, kMaxColumnWidth);
    }
  }
}

// The widths come from the texts, so long criterion names can turn the page as well as many
// columns can: two criteria are enough in one case, ten short ones in the other.
TEST(SheetLayout, PrintsUprightUnlessTheTableIsTooWideForIt) {
  struct Case {
    const char* name;
    std::vector<const char*> criteria;
    bool landscape;
  } cases[] = {
      {"no criteria", {}, false},
      {"two short criteria", {"A 10", "B 10"}, false},
      {"two long criteria", {"Reading and listening 25", "Speaking and writing 25"}, true},
      {"ten criteria",
       {"K1 5", "K2 5", "K3 5", "K4 5", "K5 5", "K6 5", "K7 5", "K8 5", "K9 5", "K10 5"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet;
    for (const char* line : c.criteria) sheet.criteria.push_back(ParseCriterion(line));
    sheet.students = {{"Ann Smith", {}}};
    SheetLayout layout = LayOut(sheet, kDay, kBands);
    // This sum only helps to read a failure. Seven pixels a character and five of padding per
    // column is the usual conversion for a spreadsheet's default font.
    double pixels = 0;
    for (double width : layout.widths) pixels += 7 * width + 5;
    EXPECT_EQ(layout.landscape, c.landscape) << pixels << " pixels";
  }
}

// A page's capacity is measured first and the class is then sized to it. If a page held 50 rows,
// 46 pupils would fill rows 4 to 49 below the heading. One more would start the next page, where
// the copied heading takes row 50 and the pupil moves to 51. With 46 pupils the class averages go
// over alone, and no heading is copied for them.
TEST(SheetLayout, TheHeadingIsPrintedAgainOnlyWhenTheTableRunsOntoAnotherPage) {
  struct Case {
    const char* name;
    std::vector<const char*> criteria;
    int beyond_page;  // pupils beyond those that fill the first page
    bool landscape, repeat;
  } cases[] = {
      {"a class upright on one page", {"A 10", "B 10"}, -10, false, false},
      {"the most pupils upright on one page", {"A 10", "B 10"}, 0, false, false},
      {"one pupil more", {"A 10", "B 10"}, 1, false, true},
      {"the most pupils of a wide class on its side",
       {"Reading and listening 25", "Speaking and writing 25"},
       0,
       true,
       false},
      {"one pupil more on its side",
       {"Reading and listening 25", "Speaking and writing 25"},
       1,
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet;
    for (const char* line : c.criteria) sheet.criteria.push_back(ParseCriterion(line));
    sheet.students.push_back({"Pupil", {{5, 5}}});
    // The scale follows the widths alone, and the page's rows the scale.
    const SheetLayout one = LayOut(sheet, kDay, kBands);
    ASSERT_EQ(one.landscape, c.landscape);
    // The cast rounds down, because a row that fits only in part has to go to the next page.
    const auto rows = static_cast<int>(PagePoints(one.print_scale, one.landscape) / kLinePoints);
    // The heading is on row 4 here: the rows above it and the heading take four.
    const int pupils = rows - 4 + c.beyond_page;
    sheet.students.assign(static_cast<std::size_t>(pupils), {"Pupil", {{5, 5}}});
    SheetLayout layout = LayOut(sheet, kDay, kBands);
    ASSERT_EQ(layout.heading_row, 3u);
    // The number of pupils was computed from the scale of the small layout, so it is right only if
    // the full class is printed at the same one.
    EXPECT_EQ(layout.print_scale, one.print_scale);
    // Not by the program on every page, which would head the analysis too,
    // but as a row of its own at the top of the table's next page.
    EXPECT_FALSE(layout.repeat_heading);
    std::uint32_t copies = 0;
    for (const LayoutCell& cell : layout.cells) {
      // Row 3 holds the first heading; any further name heading in the name column is a copy.
      if (cell.col != kNameCol || cell.text != kEnglish.name || cell.row == 3) continue;
      ++copies;
      EXPECT_EQ(cell.style, CellStyle::kHead);
      // Rows count from zero, so with 50 rows a page row 50 opens the second page. A page break is
      // listed as the row that starts the new page, which must be the copied heading itself and
      // not the pupil after it.
      EXPECT_EQ(cell.row, static_cast<std::uint32_t>(rows)) << "the first row of the next page";
      EXPECT_NE(std::ranges::find(layout.page_breaks, cell.row), layout.page_breaks.end());
    }
    EXPECT_EQ(copies, c.repeat ? 1u : 0u) << rows << " rows a page";
  }
}

// With no criterion columns there is no range to sum, so the total is a plain 0 instead of a SUM.
// The maximum is 0 too, which leaves percentage and mark blank for each pupil and for the class.
// The class total is still an average over C8:C9. Total moves up to column C, directly after the
// name.
TEST(SheetLayout, WithoutCriteriaTheTotalIsZeroAndThePercentBlank) {
  MarkSheet sheet;
  sheet.header = {"7", "2", "CHSB"};
  sheet.students = {{"Ann", {}}, {"Ben", {}}};
  SheetLayout layout = LayOut(sheet, kDay, kBands);
  // Heading on row 7: number, name, then Total, Max, % and Mark in C to F.
  struct Case {
    const char* cell;
    CellKind kind;
    double value;
  } cases[] = {
      {"C8", CellKind::kNumber, 0}, {"D8", CellKind::kNumber, 0},   {"E8", CellKind::kBlank, 0},
      {"F8", CellKind::kBlank, 0},  {"C10", CellKind::kFormula, 0}, {"D10", CellKind::kNumber, 0},
      {"E10", CellKind::kBlank, 0}, {"F10", CellKind::kBlank, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const LayoutCell* cell = Find(layout, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, c.kind);
    EXPECT_EQ(cell->value, c.value);
  }
  EXPECT_EQ(Find(layout, "C7")->text, kEnglish.total);
  EXPECT_EQ(Find(layout, "F7")->text, kEnglish.mark);
  EXPECT_EQ(Find(layout, "C10")->formula, "=AVERAGE(C8:C9)");
  EXPECT_EQ(layout.widths.size(), 6u);
}

// With no pupils there is nothing to average, count or divide by, so both the class row and the
// analysis are left out. The heading keeps all its columns, as I10 shows.
TEST(SheetLayout, WithoutStudentsOnlyTheTitleBlockAndTheHeadingRemain) {
  MarkSheet sheet = ClassSheet();
  sheet.students.clear();
  SheetLayout layout = LayOut(sheet, kDay, kBands);
  for (const LayoutCell& cell : layout.cells) {
    EXPECT_LE(cell.row, layout.heading_row) << "a cell below the heading at column " << cell.col;
  }
  EXPECT_EQ(Find(layout, "I10")->text, kEnglish.mark);
}

// Each label is replaced by its own key in guillemets, so a word that the layout does not take
// from the labels stands out as English. Both loops run over kLabelKeys, so a label added to that
// table is covered here as well. The notes are filled in because their headings appear only above
// a written note.
TEST(SheetLayout, EveryWordOnTheSheetComesFromItsLabel) {
  MarkSheet sheet = ClassSheet();
  sheet.notes = {"Fractions", "Little practice", "Revise fractions"};
  // Two pupils more bring the average in writing below the first band.
  sheet.students.insert(sheet.students.end(), 2, {"Zed", {0, 0, 0}});
  for (const LabelKey& label : kLabelKeys) {
    // A member pointer ties each key to its field, which lets one loop fill them all. Assigning a
    // word also marks it as given, and that is what opens the levels and the analysis by
    // criterion.
    sheet.labels.*label.member = "«" + std::string(label.key) + "»";
  }
  SheetLayout layout = LayOut(sheet, kDay, kBands);
  std::set<std::string> texts;
  for (const LayoutCell& cell : layout.cells) texts.insert(cell.text);
  for (const LabelKey& label : kLabelKeys) {
    SCOPED_TRACE(label.key);
    std::string shown = "«" + std::string(label.key) + "»";
    // The sheet's name and the page footer are not cells, so they are looked up in fields of their
    // own. Other labels must be the whole text of some cell, except the few that share a cell with
    // other words.
    if (label.key == "sheet") {
      EXPECT_EQ(layout.sheet_name, shown);
    } else if (label.key == "page") {
      EXPECT_EQ(layout.footer, "&C" + shown);
    } else if (label.key.starts_with("difficulty_") || label.key == "absent_pupils" ||
               label.key == "not_assessed") {
      // The rules a difficulty met share their cell, the lists of names begin theirs.
      EXPECT_TRUE(std::ranges::any_of(
          texts, [&](const std::string& text) { return text.find(shown) != std::string::npos; }));
    } else {
      EXPECT_TRUE(texts.contains(shown));
    }
    EXPECT_FALSE(texts.contains(kEnglish.*label.member)) << "the English word is still there";
  }
  EXPECT_EQ(Find(layout, "C14")->text, "«absent»");
}

// The English words, given as the bot gives them: only the given ones open
// the blocks an older bot knows nothing of.
Labels GivenInEnglish(const std::set<std::string_view>& keys) {
  Labels labels;
  for (const LabelKey& label : kLabelKeys) {
    // The text stays the same; what counts is the assignment. It makes the label count as given,
    // whereas a default label with the same word does not open the optional blocks.
    if (keys.contains(label.key)) labels.*label.member = std::string(labels.*label.member);
  }
  return labels;
}

std::set<std::string_view> EveryKey() {
  std::set<std::string_view> keys;
  for (const LabelKey& label : kLabelKeys) keys.insert(label.key);
  return keys;
}

// The row of the first name-column cell showing text.
std::optional<std::uint32_t> RowOf(const SheetLayout& layout, const std::string& text) {
  // Asking for kText passes over cells whose text is the stored result of a formula. The row found
  // is zero-based, ready for Name.
  for (const LayoutCell& cell : layout.cells) {
    if (cell.col == kNameCol && cell.kind == CellKind::kText && cell.text == text) return cell.row;
  }
  return std::nullopt;
}

// Low is mark 2, medium joins marks 3 and 4, and high is mark 5, so the border at 65 percent
// changes the mark but not the level. In the mixed case 79, 80, 169 and 200 of 200 give marks 2,
// 3, 4 and 5, hence 1, 2 and 1 out of four assessed. The absent and unassessed pupils between them
// are inside the range but add nothing.
TEST(SheetLayout, TheLevelsCountTheMarksOfThoseAssessedAtEveryBandBorder) {
  const StudentRow absent{"Dana", {}, Attendance::kAbsent};
  const StudentRow not_assessed{"Eve", {}, Attendance::kNotAssessed};
  struct Case {
    const char* name;
    std::vector<StudentRow> students;
    int low, medium, high;
  } cases[] = {
      {"just below 40 %", {{"Ann", {79}}}, 1, 0, 0},
      {"exactly 40 %", {{"Ann", {80}}}, 0, 1, 0},
      {"exactly 65 %", {{"Ann", {130}}}, 0, 1, 0},
      {"just below 85 %", {{"Ann", {169}}}, 0, 1, 0},
      {"exactly 85 %", {{"Ann", {170}}}, 0, 0, 1},
      {"the absent and those without points count nowhere",
       {{"Ann", {79}}, absent, {"Ben", {80}}, not_assessed, {"Cid", {169}}, {"Dan", {200}}},
       1,
       2,
       1},
      {"everybody absent", {absent, absent}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet;
    sheet.criteria = {ParseCriterion("Task 200")};
    sheet.students = c.students;
    sheet.labels = GivenInEnglish(EveryKey());
    SheetLayout layout = LayOut(sheet, kDay, kBands);
    // The marks are in G, from the row below the heading.
    const std::string first = Name('G', layout.heading_row + 1);
    // A range of one row is written as a single cell: one pupil gives "G5", two give "G5:G6".
    const std::string marks =
        c.students.size() == 1
            ? first
            : first + ":" +
                  Name('G', layout.heading_row + static_cast<std::uint32_t>(c.students.size()));
    const auto assessed_row = RowOf(layout, kEnglish.assessed);
    const auto heading = RowOf(layout, kEnglish.levels);
    ASSERT_TRUE(assessed_row && heading);
    const std::string assessed = Name('C', *assessed_row);
    // The three levels together cover all marks, so their sum must equal the number assessed that
    // the shares divide by.
    const double assessed_count = c.low + c.medium + c.high;
    EXPECT_EQ(Find(layout, Name('C', *heading))->text, kEnglish.count);
    EXPECT_EQ(Find(layout, Name('D', *heading))->text, kEnglish.share);
    struct Level {
      std::string label, formula;
      int count;
    } levels[] = {
        {kEnglish.low, "=COUNTIF(" + marks + ",2)", c.low},
        {kEnglish.medium, "=COUNTIF(" + marks + ",3)+COUNTIF(" + marks + ",4)", c.medium},
        {kEnglish.high, "=COUNTIF(" + marks + ",5)", c.high},
    };
    for (std::uint32_t i = 0; i < std::size(levels); ++i) {
      const std::uint32_t row = *heading + 1 + i;
      SCOPED_TRACE(levels[i].label);
      EXPECT_EQ(Find(layout, Name('B', row))->text, levels[i].label);
      // With everybody absent the counts remain formulas with the value 0, but a share would
      // divide by zero and its cell is blank.
      if (assessed_count == 0) {
        ExpectFormulas(layout, {{Name('C', row), levels[i].formula, 0, CellStyle::kCell}});
        EXPECT_EQ(Find(layout, Name('D', row))->kind, CellKind::kBlank) << "no share of nobody";
        continue;
      }
      ExpectFormulas(layout, {{Name('C', row), levels[i].formula,
                               static_cast<double>(levels[i].count), CellStyle::kCell},
                              {Name('D', row), "=" + Name('C', row) + "/" + assessed,
                               levels[i].count / assessed_count, CellStyle::kPercent}});
    }
  }
}

// The lists repeat the levels by name. Within a line the pupils keep the order of the class and
// are not sorted: Zara comes before Abe under "high". An empty list still has its line, with a
// dash, so the number of lines does not depend on who is in the class. Absent pupils come before
// those not assessed yet, whatever their order in the class.
TEST(SheetLayout, UnderTheLevelsTheirPupilsAreNamedInClassOrderAndTheRestOnLinesOfTheirOwn) {
  const StudentRow absent{"Dana", {}, Attendance::kAbsent};
  const StudentRow not_assessed{"Eve", {}, Attendance::kNotAssessed};
  struct Case {
    const char* name;
    std::vector<StudentRow> students;
    std::vector<std::string> lines;
  } cases[] = {
      {"a pupil at each border, in class order",
       {{"Zara", {170}}, {"Ann", {79}}, {"Ben", {80}}, {"Cid", {169}}, {"Abe", {200}}},
       {"low: Ann", "medium: Ben, Cid", "high: Zara, Abe", "absent: —", "not assessed yet: —"}},
      {"the absent and those without points in no level",
       {absent, {"Ann", {0}}, not_assessed, {"Ben", {130}}, {"Gul", {}, Attendance::kAbsent}},
       {"low: Ann", "medium: Ben", "high: —", "absent: Dana, Gul", "not assessed yet: Eve"}},
      {"nobody assessed",
       {not_assessed, absent},
       {"low: —", "medium: —", "high: —", "absent: Dana", "not assessed yet: Eve"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet;
    sheet.criteria = {ParseCriterion("Task 200")};
    sheet.students = c.students;
    sheet.labels = GivenInEnglish(EveryKey());
    SheetLayout layout = LayOut(sheet, kDay, kBands);
    const auto heading = RowOf(layout, kEnglish.levels);
    ASSERT_TRUE(heading);
    for (std::uint32_t i = 0; i < c.lines.size(); ++i) {
      // The heading and the three counts take rows 0 to 3 of the block, so the first line of names
      // is 4 rows below the heading.
      const LayoutCell* cell = Find(layout, Name('B', *heading + 4 + i));
      ASSERT_NE(cell, nullptr) << i;
      EXPECT_EQ(cell->kind, CellKind::kText);
      EXPECT_EQ(cell->text, c.lines[i]);
    }
  }
  // A long list wraps to lines as wide as the table, no name lost.
  MarkSheet sheet;
  sheet.criteria = {ParseCriterion("Task 10")};
  std::string all;
  for (int i = 0; i < 40; ++i) {
    // Five points out of 10 are 50 percent, mark 3, so all forty names belong to the medium line.
    // The loop builds the text that the line would have if it were never wrapped.
    sheet.students.push_back({fmt::format("Pupil{:02}", i), {5}});
    all += fmt::format("{}Pupil{:02}", i == 0 ? "medium: " : ", ", i);
  }
  sheet.labels = GivenInEnglish(EveryKey());
  SheetLayout layout = LayOut(sheet, kDay, kBands);
  const auto heading = RowOf(layout, kEnglish.levels);
  ASSERT_TRUE(heading);
  double width = 0;
  // The sum starts at column 1: the lines begin in the name column, so the width of the number
  // column is not available to them.
  for (std::size_t col = 1; col < layout.widths.size(); ++col) width += layout.widths[col];
  std::string joined;
  // The line for "low" holds only a dash and takes the row before, so the medium list begins 5
  // rows below the heading.
  std::uint32_t row = *heading + 5;
  for (const LayoutCell* cell = Find(layout, Name('B', row));
       cell && !cell->text.starts_with("high:"); cell = Find(layout, Name('B', ++row))) {
    EXPECT_LE(static_cast<double>(cell->text.size()), width);
    // Wrapping drops the blank at each break, so putting one back between the pieces must restore
    // the full list exactly. The loop ends at the line for "high" or at a missing cell.
    joined += (joined.empty() ? "" : " ") + cell->text;
  }
  // After the loop the row is that of the "high" line. A list on a single line would leave it at
  // exactly 6 below the heading.
  EXPECT_GT(row, *heading + 6) << "more than one line";
  EXPECT_EQ(joined, all);
}

// The five criteria each test a different situation: a good result, a poor one, a maximum of zero,
// no maximum, and an odd maximum. Three pupils are assessed, but Eve has no points after the
// second criterion. Her blanks are skipped, so Essay averages 5 and 7 to 6, and Odd averages 2 and
// 3 to 2.5.
TEST(SheetLayout, TheAnalysisByCriterionAveragesThoseAssessedAndNamesTheDifficulties) {
  MarkSheet sheet;
  for (const char* line : {"Writing 10", "Speaking 10", "Task 0", "Essay", "Odd 5"}) {
    sheet.criteria.push_back(ParseCriterion(line));
  }
  // Eve's points stop after the second criterion.
  sheet.students = {{"Ann", {8, 2, 0, 5, 2}},
                    {"Ben", {6, 4, 0, 7, 3}},
                    {"Cid", {}, Attendance::kAbsent},
                    {"Dan", {}, Attendance::kNotAssessed},
                    {"Eve", {9, 1}}};
  sheet.labels = GivenInEnglish(EveryKey());
  SheetLayout layout = LayOut(sheet, kDay, kBands);
  ASSERT_EQ(layout.heading_row, 3u) << "the students on rows 5 to 9";
  const auto title = RowOf(layout, kEnglish.criteria_analysis);
  ASSERT_TRUE(title);
  const std::uint32_t head = *title + 1;
  EXPECT_EQ(Find(layout, Name('B', *title))->style, CellStyle::kLabel);
  const std::string headings[] = {kEnglish.criterion, kEnglish.max,        kEnglish.average_points,
                                  kEnglish.percent,   kEnglish.below_half, kEnglish.difficulty};
  // The heading row starts in the name column, so 'B' is index 0 of the headings and 'G' the last
  // one.
  for (char col = 'B'; col <= 'G'; ++col) {
    const LayoutCell* cell = Find(layout, Name(col, head));
    ASSERT_NE(cell, nullptr) << col;
    EXPECT_EQ(cell->style, CellStyle::kHead) << col;
    EXPECT_EQ(cell->text, headings[col - 'B']) << col;
  }
  auto row = [&](std::uint32_t i) { return head + 1 + i; };
  auto at = [&](char col, std::uint32_t i) { return Name(col, row(i)); };
  // This rebuilds the whole formula from three joined parts: the words of the first rule, a
  // separator only when both rules hold, and the words of the second. D, C and F are columns of
  // this analysis, for average, maximum and the count below half. The col argument is the
  // criterion's own column in the pupils' table, which COUNT uses on rows 5 to 9 to find how many
  // have points.
  auto difficulty = [&](std::uint32_t i, char col) {
    const std::string average = at('D', i) + "*100<40*" + at('C', i);
    const std::string third = at('F', i) + "*3>=COUNT(" + Name(col, 4) + ":" + Name(col, 8) + ")";
    return "=IF(" + average + ",\"average below 40 %\",\"\")&IF(AND(" + average + "," + third +
           "),\"; \",\"\")&IF(" + third + ",\"a third or more below half\",\"\")";
  };
  for (std::uint32_t i = 0;
       const char* name : {"1. Writing", "2. Speaking", "3. Task", "4. Essay", "5. Odd"}) {
    // The analysis numbers the criteria and drops their maximum from the name, since the next
    // column shows it. The counter is advanced inside the call, so each name is looked up one row
    // further down.
    EXPECT_EQ(Find(layout, at('B', i++))->text, name);
  }
  // The count uses a whole-number threshold, the smallest point that is not below half. A maximum
  // of 10 gives "<5". A maximum of 5 has its half at 2.5, so "<3" counts a 2 and leaves out a 3. A
  // criterion without a usable maximum keeps its average but gets no percentage and no count.
  ExpectFormulas(
      layout, {
                  {at('D', 0), "=AVERAGE(C5:C9)", 23.0 / 3, CellStyle::kFigure},
                  {at('E', 0), "=" + at('D', 0) + "/" + at('C', 0), 23.0 / 30, CellStyle::kPercent},
                  {at('F', 0), "=COUNTIF(C5:C9,\"<5\")", 0, CellStyle::kCell},
                  // Every pupil assessed scored below half: a difficulty.
                  {at('D', 1), "=AVERAGE(D5:D9)", 7.0 / 3, CellStyle::kFigure},
                  {at('E', 1), "=" + at('D', 1) + "/" + at('C', 1), 7.0 / 30, CellStyle::kPercent},
                  {at('F', 1), "=COUNTIF(D5:D9,\"<5\")", 3, CellStyle::kCell},
                  // No maximum above zero: the average only.
                  {at('D', 2), "=AVERAGE(E5:E9)", 0, CellStyle::kFigure},
                  {at('D', 3), "=AVERAGE(F5:F9)", 6, CellStyle::kFigure},
                  // An odd maximum: 2 x 2 < 5 but 2 x 3 > 5.
                  {at('D', 4), "=AVERAGE(G5:G9)", 2.5, CellStyle::kFigure},
                  {at('E', 4), "=" + at('D', 4) + "/" + at('C', 4), 0.5, CellStyle::kPercent},
                  {at('F', 4), "=COUNTIF(G5:G9,\"<3\")", 1, CellStyle::kCell},
              });
  struct Case {
    std::uint32_t criterion;
    double max;  // 0: none shown
    // An empty string expects a formula that finds no difficulty. A null pointer expects no
    // formula at all: the cells for maximum, percentage, count and difficulty are blank.
    const char* word;
  } cases[] = {{0, 10, ""},
               {1, 10, "average below 40 %; a third or more below half"},
               {2, 0, nullptr},
               {3, 0, nullptr},
               // Half of those assessed below half, the average at half.
               {4, 5, "a third or more below half"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.criterion);
    const LayoutCell* max = Find(layout, at('C', c.criterion));
    const LayoutCell* word = Find(layout, at('G', c.criterion));
    ASSERT_TRUE(max && word);
    if (!c.word) {
      for (char col : {'C', 'E', 'F', 'G'}) {
        EXPECT_EQ(Find(layout, at(col, c.criterion))->kind, CellKind::kBlank) << col;
      }
      continue;
    }
    EXPECT_EQ(max->kind, CellKind::kNumber);
    EXPECT_EQ(max->value, c.max);
    EXPECT_EQ(word->kind, CellKind::kTextFormula);
    // The criteria occupy C, D, E and so on in the pupils' table, so criterion 4 is read from
    // column G.
    EXPECT_EQ(word->formula, difficulty(c.criterion, static_cast<char>('C' + c.criterion)));
    // The text beside the formula is its stored result, which must agree with what the formula
    // would show. For Speaking, 7/3*100 is about 233, under 40*10, and 3*3 is at least 3, so both
    // rules speak. For Odd, 250 is not under 200, but 1*3 is at least 2, so only the second does.
    EXPECT_EQ(word->text, c.word);
    EXPECT_EQ(word->style, CellStyle::kWrappedCell);
  }
}

// Both borders are tested without rounding. Points of 50, 50, 50 and 6 average 39 and miss the
// band, while a 10 in place of the 6 brings exactly 40 and does not. One pupil in four below half
// gives 1*3 < 4, one in three gives 3 >= 3 and counts. The four-pupil cases thus test the average
// rule alone.
TEST(SheetLayout, ADifficultyIsAnAverageBelowTheFirstBandOrAThirdBelowHalfExactly) {
  const std::string average = "average below 40 %", third = "a third or more below half";
  const StudentRow absent{"Abe", {}, Attendance::kAbsent};
  const StudentRow not_assessed{"Ned", {}, Attendance::kNotAssessed};
  // Each number becomes one pupil with that many points in the single criterion, which has a
  // maximum of 100, so points and percent are the same.
  auto pupils = [](std::vector<std::int64_t> points) {
    std::vector<StudentRow> rows;
    for (std::int64_t p : points) rows.push_back({"Pupil", {p}});
    return rows;
  };
  // The extra pupils have no points. Added to three assessed ones they make six in the class;
  // dividing by all six would turn 1*3 >= 3 into 3 >= 6 and lose the difficulty.
  auto with = [](std::vector<StudentRow> rows, std::vector<StudentRow> more) {
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
  };
  struct Case {
    const char* name;
    std::vector<StudentRow> students;
    MarkBands bands;
    std::optional<std::string> rules;  // none: no average, nothing but the count
  } cases[] = {
      {"an average of 39 %, a quarter below half", pupils({50, 50, 50, 6}), kBands, average},
      {"an average of exactly 40 %, a quarter below half", pupils({50, 50, 50, 10}), kBands, ""},
      {"39 % alone: both", pupils({39}), kBands, average + "; " + third},
      {"exactly a third below half", pupils({49, 80, 80}), kBands, third},
      {"a quarter below half", pupils({49, 80, 80, 80}), kBands, ""},
      {"two of six below half", pupils({49, 49, 80, 80, 80, 80}), kBands, third},
      {"exactly half the maximum is not below it", pupils({50, 50, 50}), kBands, ""},
      {"the absent and those without points are not among those assessed",
       with(pupils({49, 80, 80}), {absent, not_assessed, absent}), kBands, third},
      {"a school's own bands, just below", pupils({60, 60, 60, 16}), MarkBands{{50, 70, 90}},
       "average below 50 %"},
      {"a school's own bands, at the border", pupils({60, 60, 60, 20}), MarkBands{{50, 70, 90}},
       ""},
      {"everybody absent", {absent, absent}, kBands, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet;
    sheet.criteria = {ParseCriterion("Task 100")};
    sheet.students = c.students;
    sheet.labels = GivenInEnglish(EveryKey());
    SheetLayout layout = LayOut(sheet, kDay, c.bands);
    const auto title = RowOf(layout, kEnglish.criteria_analysis);
    ASSERT_TRUE(title);
    // The block's title and its heading come first, so the only criterion is two rows below the
    // title.
    const std::uint32_t row = *title + 2;
    const LayoutCell* average_cell = Find(layout, Name('D', row));
    const LayoutCell* percent = Find(layout, Name('E', row));
    const LayoutCell* below_half = Find(layout, Name('F', row));
    const LayoutCell* word = Find(layout, Name('G', row));
    ASSERT_TRUE(average_cell && percent && below_half && word);
    EXPECT_EQ(below_half->kind, CellKind::kFormula);
    // With nobody assessed, the count of those below half is still a formula with the value 0.
    // Average, percentage and the difficulty are blank, since AVERAGE over no numbers is an error
    // in a spreadsheet.
    if (!c.rules) {
      EXPECT_EQ(below_half->value, 0);
      for (const LayoutCell* cell : {average_cell, percent, word}) {
        EXPECT_EQ(cell->kind, CellKind::kBlank) << cell->col;
      }
      continue;
    }
    EXPECT_EQ(word->kind, CellKind::kTextFormula);
    // The threshold in the formula must be the first band passed to LayOut, 40 or the school's own
    // 50. With the latter, 60, 60, 60 and 16 average 49 and are a difficulty that the default
    // bands would not report.
    EXPECT_NE(word->formula.find(fmt::format("*100<{}*", c.bands.from[0])), std::string::npos)
        << word->formula;
    EXPECT_NE(word->formula.find(Name('F', row) + "*3>=COUNT(C5"), std::string::npos)
        << word->formula;
    EXPECT_EQ(word->text, *c.rules);
  }
}

// Words inside a formula are string literals, where a quote has to be doubled or it would end the
// literal early. The stored result is plain text and keeps single quotes. The control character
// and the line break are dropped from both.
TEST(SheetLayout, TheDifficultyWordKeepsItsQuotesAndLosesControlCharactersInItsFormula) {
  MarkSheet sheet;
  sheet.criteria = {ParseCriterion("Task 10")};
  sheet.students = {{"Ann", {1}}};
  sheet.labels = GivenInEnglish(EveryKey());
  sheet.labels.difficulty_average = "a \"hard\"\x01\n one";
  SheetLayout layout = LayOut(sheet, kDay, kBands);
  const auto title = RowOf(layout, kEnglish.criteria_analysis);
  ASSERT_TRUE(title);
  const LayoutCell* word = Find(layout, Name('G', *title + 2));
  ASSERT_NE(word, nullptr);
  const std::string row = std::to_string(*title + 3);
  // Only the part up to the first & is compared: it holds the label under test, and the rest of
  // the formula has its own test above. The row here is one-based, thus one more than the offset
  // used to find the cell.
  EXPECT_EQ(word->formula.substr(0, word->formula.find('&')),
            "=IF(D" + row + "*100<40*C" + row + ",\"a \"\"hard\"\" one\",\"\")");
  EXPECT_EQ(word->text, "a \"hard\" one; a third or more below half");
}

// A request that does not give the new words must get the sheet it always got, cell for cell, even
// if it gives every other label. Each new block opens on its own word, without the other.
TEST(SheetLayout, TheNewBlocksFollowTheAnalysisOnlyWhenTheRequestGivesTheirWords) {
  std::set<std::string_view> older = EveryKey();
  older.erase("levels");
  older.erase("criteria_analysis");
  struct Case {
    const char* name;
    std::set<std::string_view> given;
    bool levels, criteria;
  } cases[] = {
      {"an older bot's words", older, false, false},
      {"the levels alone", {"levels"}, true, false},
      {"the analysis by criterion alone", {"criteria_analysis"}, false, true},
      {"every word", EveryKey(), true, true},
  };
  const SheetLayout before = LayOut(ClassSheet(), kDay, kBands);
  // Row 27 counted from zero. The levels then start at 29, their counts take 30 to 32 and the five
  // lines of names 33 to 37; after a gap at 38 the criteria start at 39, which is 29 + 3 + 5 + 2.
  // Without the levels the criteria start at 29 themselves.
  const std::uint32_t average_percent = Named("C28").row;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet = ClassSheet();
    sheet.labels = GivenInEnglish(c.given);
    SheetLayout layout = LayOut(sheet, kDay, kBands);
    const auto levels = RowOf(layout, kEnglish.levels);
    const auto criteria = RowOf(layout, kEnglish.criteria_analysis);
    EXPECT_EQ(levels.has_value(), c.levels);
    EXPECT_EQ(criteria.has_value(), c.criteria);
    // Each block after a blank row: the levels first.
    if (levels) EXPECT_EQ(*levels, average_percent + 2);
    // The levels' three rows, then a line of names for each and for the
    // absent and the pupils not assessed yet.
    if (criteria) EXPECT_EQ(*criteria, (levels ? *levels + 3 + 5 : average_percent) + 2);
    if (criteria) {
      // Title, heading and two criteria come before it, so the third criterion is 4 rows below the
      // title.
      EXPECT_EQ(Find(layout, Name('B', *criteria + 4))->text, "3. Essay");
      // "Below half of the maximum" wraps in its column, and its row grows for it.
      // So do the rules a difficulty met, in the rows below it.
      ASSERT_GE(layout.row_heights.size(), 1u);
      // Taller rows are listed as pairs of row and height in points, and the heading of this block
      // must be the first of them.
      EXPECT_EQ(layout.row_heights[0].first, *criteria + 1);
      EXPECT_GT(layout.row_heights[0].second, kLinePoints);
    }
    std::set<std::pair<std::uint32_t, std::uint16_t>> seen;
    for (const LayoutCell& cell : layout.cells) {
      EXPECT_TRUE(seen.emplace(cell.row, cell.col).second)
          << "two cells at row " << cell.row << " column " << cell.col;
    }
    // The comparison with the older sheet makes sense only where neither block was opened.
    if (c.levels || c.criteria) continue;
    // Cell for cell the sheet it was.
    EXPECT_TRUE(layout.row_heights.empty());
    ASSERT_EQ(layout.cells.size(), before.cells.size());
    for (std::size_t i = 0; i < before.cells.size(); ++i) {
      const LayoutCell &was = before.cells[i], &is = layout.cells[i];
      SCOPED_TRACE(i);
      // Tying the members compares position, content and style in one step, so a cell that merely
      // moved counts as a difference too. This depends on the order of the cells, which must also
      // be the same.
      EXPECT_EQ(std::tie(is.row, is.col, is.kind, is.style, is.text, is.formula, is.value),
                std::tie(was.row, was.col, was.kind, was.style, was.text, was.formula, was.value));
    }
    EXPECT_EQ(layout.widths, before.widths);
    EXPECT_EQ(layout.landscape, before.landscape);
  }
}

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A note that begins with "=" must stay text, or a spreadsheet would calculate what a teacher
// wrote. The line break inside the first note starts a new row, and the empty second note leaves
// neither a heading nor a gap, so the third follows after a single blank row.
TEST(SheetLayout, TheNotesFollowTheAnalysisEachAHeadingAndItsLinesAsText) {
  MarkSheet sheet = ClassSheet();
  sheet.notes = {"=SUM(A1)\nsecond line", "", "Revise fractions"};
  SheetLayout layout = LayOut(sheet, kDay, kBands);
  // The analysis ends in row 28; a blank row, then each written note and a
  // blank row after it. An empty note is left out with its heading.
  struct Case {
    const char* cell;
    std::string text;
    CellStyle style;
  } cells[] = {
      {"A30", kEnglish.difficulties, CellStyle::kLabel},
      {"A31", "=SUM(A1)", CellStyle::kPlain},
      {"A32", "second line", CellStyle::kPlain},
      {"A34", kEnglish.correction, CellStyle::kLabel},
      {"A35", "Revise fractions", CellStyle::kPlain},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(c.cell);
    const LayoutCell* cell = Find(layout, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, CellKind::kText);
    EXPECT_EQ(cell->text, c.text);
    EXPECT_EQ(cell->style, c.style);
  }
  std::uint32_t last_row = 0;
  for (const LayoutCell& cell : layout.cells) {
    last_row = std::max(last_row, cell.row);
    EXPECT_NE(cell.text, kEnglish.causes);
  }
  EXPECT_EQ(last_row, Named("A35").row);
  // Each line fits the table's width, so no row needs a taller height.
  double width = 0;
  // The notes start in column A and may run across the whole table, so here the number column
  // counts as well, unlike for the lists of names.
  for (double column : layout.widths) width += column;
  // A thousand characters without a line break force the wrapping. They are plain ASCII, so size()
  // gives the number of characters.
  sheet.notes = {Repeat("word ", 200), "", ""};
  for (const LayoutCell& cell : LayOut(sheet, kDay, kBands).cells) {
    // Row 30 has the heading; everything below it is a line of the note, as the other two notes
    // are empty.
    if (cell.row > Named("A30").row) EXPECT_LE(static_cast<double>(cell.text.size()), width);
  }
}

// Sixteen combinations of class size, number of criteria and notes go through the same rules
// instead of expected cells. They range from a class of 5 to one of 200 over several pages,
// upright or on its side. All optional words are given, so the longest form of the sheet is
// tested.
TEST(SheetLayout, NoPageCutsABlockAndTheTableIsHeadedOnEachOfItsPages) {
  // Three notes of a thousand characters each, the most the bot takes.
  const std::string note = Repeat("Fractions and percents. ", 125).substr(0, 1000);
  for (std::size_t pupils : {5, 25, 40, 200}) {
    for (int criteria : {1, 12}) {
      for (const std::string& notes : {std::string(), note}) {
        SCOPED_TRACE(fmt::format("{} pupils, {} criteria, notes of {} characters", pupils, criteria,
                                 3 * notes.size()));
        MarkSheet sheet;
        sheet.header = {"7", "2", "СОР"};
        for (int c = 1; c <= criteria; ++c) {
          sheet.criteria.push_back(ParseCriterion(fmt::format("Criterion {} 10", c)));
        }
        for (std::size_t i = 0; i < pupils; ++i) {
          StudentRow student{fmt::format("Pupil {}", i + 1)};
          // Pupils 5, 14, 23 and so on are absent, and 7, 20, 33 and so on are not assessed, so
          // even the smallest class has a row without figures. The others get points that cycle
          // through 0 to 10, all within the maximum.
          if (i % 9 == 4) {
            student.attendance = Attendance::kAbsent;
          } else if (i % 13 == 6) {
            student.attendance = Attendance::kNotAssessed;
          } else {
            for (int c = 0; c < criteria; ++c) {
              student.points.push_back(static_cast<std::int64_t>((i * 3 + c) % 11));
            }
          }
          sheet.students.push_back(student);
        }
        sheet.notes = {notes, notes, notes};
        sheet.labels = GivenInEnglish(EveryKey());
        SheetLayout layout = LayOut(sheet, kDay, kBands);
        ASSERT_GT(layout.print_scale, 0);
        ASSERT_LE(layout.print_scale, 100);
        // The height a page holds at the chosen scale, in the same points as the row heights, so
        // the two can be compared directly.
        const double page = PagePoints(layout.print_scale, layout.landscape);
        std::map<std::uint32_t, double> heights;
        for (const auto& [row, points] : layout.row_heights) heights[row] = points;
        // Only rows that differ from a single line are listed, so any other row has the normal
        // height.
        auto height = [&](std::uint32_t row) {
          return heights.contains(row) ? heights[row] : kLinePoints;
        };
        std::uint32_t last = 0;
        for (const LayoutCell& cell : layout.cells) last = std::max(last, cell.row);
        const std::set<std::uint32_t> breaks(layout.page_breaks.begin(), layout.page_breaks.end());
        // Equal sizes mean that the set dropped nothing, so no break is listed twice.
        ASSERT_EQ(breaks.size(), layout.page_breaks.size());
        ASSERT_TRUE(std::ranges::is_sorted(layout.page_breaks));
        // Every page within the page, so the program breaks none of its own.
        double used = 0;
        for (std::uint32_t row = 0; row <= last; ++row) {
          // A break stands before the row it names, so the sum starts again before that row's
          // height is added.
          if (breaks.contains(row)) used = 0;
          used += height(row);
          EXPECT_LE(used, page) << "row " << row;
        }
        // The class average, the analysis, the levels, the analysis by
        // criterion and the notes.
        ASSERT_EQ(layout.blocks.size(), notes.empty() ? 4u : 5u);
        for (const auto& [first, block_last] : layout.blocks) {
          double points = 0;
          for (std::uint32_t row = first; row <= block_last; ++row) points += height(row);
          // A break at the block's first row only moves the block to a new page and does not
          // count. One at any later row, up to and including the last, splits it.
          const bool cut = std::ranges::any_of(
              breaks, [&](std::uint32_t at) { return at > first && at <= block_last; });
          // A block that fits on a page has to stay whole. One that is higher than a page cannot,
          // so it must at least start at the top of one.
          if (points <= page) {
            EXPECT_FALSE(cut) << "the block of rows " << first << " to " << block_last;
          } else {
            EXPECT_TRUE(breaks.contains(first)) << "a long block begins a page of its own";
          }
        }
        // The heading on the first page and at the top of each further page
        // of the table, and nowhere else.
        const std::uint32_t average_row = layout.blocks.front().first;
        std::vector<std::uint32_t> headings;
        for (const LayoutCell& cell : layout.cells) {
          if (cell.col == kNameCol && cell.style == CellStyle::kHead &&
              cell.text == kEnglish.name) {
            headings.push_back(cell.row);
          }
        }
        // The expected heading rows are computed from the breaks: the first heading, then each
        // break above the averages. Comparing complete lists also rules out a heading on a page
        // that holds only the analysis.
        std::vector<std::uint32_t> table_pages = {layout.heading_row};
        for (std::uint32_t at : layout.page_breaks) {
          if (at < average_row) table_pages.push_back(at);
        }
        EXPECT_EQ(headings, table_pages);
        // Title block, heading and pupils together take heading_row + 1 + pupils lines. With the
        // heading on row 6, 40 pupils need 47 lines, so a second heading is due exactly when a
        // page holds fewer than 47.
        EXPECT_EQ(table_pages.size() > 1,
                  layout.heading_row + 1 + pupils > static_cast<std::uint32_t>(page / kLinePoints))
            << layout.landscape;
        // The pupils in order, numbered on; the averages over all their rows.
        std::uint32_t number = 0;
        for (std::uint32_t row = layout.heading_row + 1; row < average_row; ++row) {
          const LayoutCell* cell = Find(layout, Name('A', row));
          ASSERT_NE(cell, nullptr);
          // Inside the table a row is either a pupil with a number in the first column or a copied
          // heading, and a copy is allowed only as the first row of a page. The count goes on over
          // such rows, so no pupil is lost or numbered twice.
          if (cell->kind == CellKind::kNumber) {
            EXPECT_EQ(cell->value, ++number);
            EXPECT_EQ(Find(layout, Name('B', row))->text, fmt::format("Pupil {}", number));
          } else {
            EXPECT_TRUE(breaks.contains(row));
          }
        }
        EXPECT_EQ(number, pupils);
        // The first pupil's row counted from one is heading_row + 2. The zero-based average_row
        // equals the one-based number of the row above it, the last pupil. Copied headings lie
        // inside this range, but their texts do not affect AVERAGE.
        EXPECT_EQ(Find(layout, Name('C', average_row))->formula,
                  fmt::format("=AVERAGE(C{}:C{})", layout.heading_row + 2, average_row));
      }
    }
  }
}

// A line ends at the last blank that still fits: with a width of 9, "one two" takes 7 and "three"
// would make 13. A word with no such blank is cut at the width, and its rest goes on with the next
// word: twelve letters at width 5 leave two, which "да" joins. An empty line between two others is
// kept as a line, those at the end are dropped, and an empty note gives no lines at all.
TEST(WrapNote, BreaksAtBlanksCountsCharactersAndKeepsTheTeachersLines) {
  const struct {
    const char* name;
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"fits on one line", "Fractions and decimals", 40, {"Fractions and decimals"}},
      {"breaks at the last blank that fits", "one two three four", 9, {"one two", "three", "four"}},
      {"a line exactly as wide", "abc def", 7, {"abc def"}},
      // Cyrillic letters are two bytes each, and as wide as Latin ones.
      {"Cyrillic counts characters", "Дроби и проценты", 8, {"Дроби и", "проценты"}},
      {"a word longer than a line is cut",
       "Ж" + Repeat("ж", 11) + " да",
       5,
       {"Жжжжж", "жжжжж", "жж да"}},
      {"the teacher's line breaks stay",
       "first\nsecond\n\nafter a blank",
       40,
       {"first", "second", "", "after a blank"}},
      {"Windows line ends and tabs", "a\tb\r\nc", 40, {"a b", "c"}},
      {"blanks collapse at a break", "aaa     bbb", 4, {"aaa", "bbb"}},
      {"trailing line breaks add nothing", "a\n\n", 40, {"a"}},
      {"empty", "", 40, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrapNote(c.text, c.width), c.lines);
  }
}

TEST(SheetName, KeepsWhatAWorkbookAcceptsAndFallsBackOtherwise) {
  struct Case {
    std::string label;
    std::string name;
  } cases[] = {
      {"Marks", "Marks"},
      {"Оценки 7 «А»", "Оценки 7 «А»"},
      {"Q1/Q2: [marks]*?\\", "Q1Q2 marks"},
      {"'quoted'", "quoted"},
      {"  padded  ", "padded"},
      {"tab\there", "tabhere"},
      {std::string(40, 'x'), std::string(31, 'x')},
      // 31 characters of two bytes each: cut between characters, never inside one.
      {Repeat("ә", 40), Repeat("ә", 31)},
      {"", kEnglish.sheet},
      {"[]:*?/\\", kEnglish.sheet},
      {"''", kEnglish.sheet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SheetName(c.label), c.name);
  }
}

// In a footer &C centres, &P is the page number and &N the number of pages, so a plain & must be
// doubled to be printed. Braces that do not form exactly {page} or {pages} are left as text. Two
// hundred ampersands would double to 400 characters, more than the 255 a footer may have, and the
// English words are used instead. An empty label gives an empty footer and no such fallback.
TEST(Footer, TurnsThePageWordsIntoFooterCodes) {
  struct Case {
    std::string label;
    std::string footer;
  } cases[] = {
      {kEnglish.page, "&CPage &P of &N"},
      {"Стр. {page} из {pages}", "&CСтр. &P из &N"},
      {"{page}/{pages}", "&C&P/&N"},
      {"Tom & Jerry {page}", "&CTom && Jerry &P"},
      {"{pag} {pages", "&C{pag} {pages"},
      {"", "&C"},
      {std::string(200, '&'), "&CPage &P of &N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Footer(c.label), c.footer);
  }
}

}  // namespace
}  // namespace sheet
