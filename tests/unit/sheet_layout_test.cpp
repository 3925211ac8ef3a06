#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "sheet/layout.h"
#include "sheet/render.h"
#include "support/mark_sheets.h"

namespace sheet {
namespace {

using namespace std::chrono;
using testsupport::ClassSheet;

constexpr year_month_day kDay{year{2024}, month{5}, day{17}};

// Row and column of a cell named as a spreadsheet does ("C9").
struct At {
  std::uint32_t row;
  std::uint16_t col;
};

At Named(std::string_view a1) {
  return {static_cast<std::uint32_t>(std::stoi(std::string(a1.substr(1))) - 1),
          static_cast<std::uint16_t>(a1[0] - 'A')};
}

const LayoutCell* Find(const SheetLayout& layout, std::string_view a1) {
  At at = Named(a1);
  for (const LayoutCell& cell : layout.cells) {
    if (cell.row == at.row && cell.col == at.col) return &cell;
  }
  return nullptr;
}

TEST(SheetLayout, PlacesTheTitleBlockTheHeadingAndTheStudentsInOrder) {
  SheetLayout layout = LayOut(ClassSheet(), kDay);
  struct Case {
    const char* cell;
    CellKind kind;
    CellStyle style;
    std::string text;
  } cases[] = {
      {"A1", CellKind::kText, CellStyle::kTitle, kTitle},
      {"B2", CellKind::kText, CellStyle::kLabel, kGradeLabel},
      {"C2", CellKind::kText, CellStyle::kPlain, "7"},
      {"B3", CellKind::kText, CellStyle::kLabel, kQuarterLabel},
      {"C3", CellKind::kText, CellStyle::kPlain, "2"},
      {"B4", CellKind::kText, CellStyle::kLabel, kExamLabel},
      {"C4", CellKind::kText, CellStyle::kPlain, "CHSB"},
      {"C5", CellKind::kText, CellStyle::kPlain, "Spring term"},
      {"B6", CellKind::kText, CellStyle::kLabel, kDateLabel},
      {"C6", CellKind::kDate, CellStyle::kDate, ""},
      {"A8", CellKind::kText, CellStyle::kHead, kNumberHeading},
      {"B8", CellKind::kText, CellStyle::kHead, kNameHeading},
      {"C8", CellKind::kText, CellStyle::kHead, "Writing (10)"},
      {"E8", CellKind::kText, CellStyle::kHead, "Essay"},
      {"F8", CellKind::kText, CellStyle::kHead, kTotalHeading},
      {"G8", CellKind::kText, CellStyle::kHead, kMaxHeading},
      {"H8", CellKind::kText, CellStyle::kHead, kPercentHeading},
      {"A9", CellKind::kNumber, CellStyle::kCell, ""},
      {"B9", CellKind::kText, CellStyle::kCell, "Ann"},
      {"B10", CellKind::kText, CellStyle::kCell, "=1+1"},
      {"B11", CellKind::kText, CellStyle::kCell, "Ben"},
      {"A12", CellKind::kBlank, CellStyle::kAverageLabel, ""},
      {"B12", CellKind::kText, CellStyle::kAverageLabel, kAverageLabel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const LayoutCell* cell = Find(layout, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, c.kind);
    EXPECT_EQ(cell->style, c.style);
    EXPECT_EQ(cell->text, c.text);
  }
  EXPECT_EQ(Find(layout, "C6")->date, kDay);
  EXPECT_EQ(Find(layout, "A11")->value, 3) << "students are numbered from one";
  EXPECT_EQ(Find(layout, "B5"), nullptr) << "only the first three header entries are labelled";
  EXPECT_EQ(Find(layout, "A13"), nullptr) << "nothing below the average row";

  std::set<std::pair<std::uint32_t, std::uint16_t>> seen;
  for (const LayoutCell& cell : layout.cells) {
    EXPECT_TRUE(seen.emplace(cell.row, cell.col).second)
        << "two cells at row " << cell.row << " column " << cell.col;
  }
}

TEST(SheetLayout, TheHeadingRowFollowsTheHeaderAndIsFrozenWithNumberAndName) {
  struct Case {
    const char* name;
    std::vector<std::string> header;
    std::uint32_t heading_row;
  } cases[] = {
      {"no header entries", {}, 3},
      {"grade, quarter and exam", {"7", "2", "CHSB"}, 6},
      {"a further entry", {"7", "2", "CHSB", "Spring term"}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet = ClassSheet();
    sheet.header = c.header;
    SheetLayout layout = LayOut(sheet, kDay);
    EXPECT_EQ(layout.heading_row, c.heading_row);
    EXPECT_EQ(layout.frozen_cols, 2);
    const LayoutCell* name_heading = Find(layout, "B" + std::to_string(c.heading_row + 1));
    ASSERT_NE(name_heading, nullptr);
    EXPECT_EQ(name_heading->text, kNameHeading);
    const LayoutCell* date = Find(layout, "C" + std::to_string(c.heading_row - 1));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->kind, CellKind::kDate) << "the date closes the title block";
  }
}

TEST(SheetLayout, TotalsPercentsAndAveragesAreFormulasWithTheirValuesCached) {
  SheetLayout layout = LayOut(ClassSheet(), kDay);
  struct Case {
    const char* cell;
    std::string formula;
    double value;
    CellStyle style;
  } cases[] = {
      {"F9", "=SUM(C9:E9)", 22, CellStyle::kCell},
      {"H9", "=F9/G9", 22.0 / 20, CellStyle::kPercent},
      {"F10", "=SUM(C10:E10)", 21, CellStyle::kCell},
      {"H10", "=F10/G10", 21.0 / 20, CellStyle::kPercent},
      {"F11", "=SUM(C11:E11)", 12, CellStyle::kCell},
      // AVERAGE skips the blank Essay of the second student; so does the value.
      {"C12", "=AVERAGE(C9:C11)", 17.0 / 3, CellStyle::kAverage},
      {"E12", "=AVERAGE(E9:E11)", 4, CellStyle::kAverage},
      {"F12", "=AVERAGE(F9:F11)", 55.0 / 3, CellStyle::kAverage},
      {"H12", "=AVERAGE(H9:H11)", (1.1 + 1.05 + 0.6) / 3, CellStyle::kAveragePercent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const LayoutCell* cell = Find(layout, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, CellKind::kFormula);
    EXPECT_EQ(cell->formula, c.formula);
    EXPECT_NEAR(cell->value, c.value, 1e-12);
    EXPECT_EQ(cell->style, c.style);
  }
  // The maximum counts only criteria that have one.
  for (const char* max : {"G9", "G12"}) {
    SCOPED_TRACE(max);
    EXPECT_EQ(Find(layout, max)->kind, CellKind::kNumber);
    EXPECT_EQ(Find(layout, max)->value, 20);
  }
  EXPECT_EQ(Find(layout, "E10")->kind, CellKind::kBlank) << "a missing point stays blank";
}

TEST(SheetLayout, FlagsPointsBelowZeroOrAboveTheirMaximum) {
  struct Case {
    const char* name;
    const char* criterion;
    double point;
    bool flagged;
  } cases[] = {
      {"within the range", "Writing 10", 7, false},
      {"at the maximum", "Writing 10", 10, false},
      {"zero", "Writing 10", 0, false},
      {"above the maximum", "Writing 10", 10.5, true},
      {"below zero", "Writing 10", -1, true},
      {"large without a maximum", "Essay", 250, false},
      {"below zero without a maximum", "Essay", -0.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet;
    sheet.criteria = {ParseCriterion(c.criterion)};
    sheet.students = {{"Ann", {c.point}}};
    SheetLayout layout = LayOut(sheet, kDay);
    const LayoutCell* cell = Find(layout, "C" + std::to_string(layout.heading_row + 2));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->value, c.point);
    EXPECT_EQ(cell->style, c.flagged ? CellStyle::kOutOfRange : CellStyle::kCell);
  }
}

TEST(SheetLayout, ColumnWidthsCountCharactersAndStayWithinBounds) {
  struct Case {
    const char* name;
    std::string student;
    double name_width;
  } cases[] = {
      // The widest of the name column's other texts is "Class average".
      {"a short name", "Ann", 15},
      {"a Cyrillic name, 19 characters in 37 bytes", "Александра Петровна", 21},
      {"a name longer than the widest column", std::string(60, 'x'), kMaxColumnWidth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet = ClassSheet();
    sheet.students = {{c.student, {8, 9, 5}}};
    SheetLayout layout = LayOut(sheet, kDay);
    ASSERT_EQ(layout.widths.size(), 8u) << "number, name, three criteria, total, max, %";
    EXPECT_EQ(layout.widths[kNameCol], c.name_width);
    for (double width : layout.widths) {
      EXPECT_GE(width, kMinColumnWidth);
      EXPECT_LE(width, kMaxColumnWidth);
    }
  }
}

TEST(SheetLayout, WithoutCriteriaTheTotalIsZeroAndThePercentBlank) {
  MarkSheet sheet;
  sheet.header = {"7", "2", "CHSB"};
  sheet.students = {{"Ann", {}}, {"Ben", {}}};
  SheetLayout layout = LayOut(sheet, kDay);
  // Heading on row 7: number, name, then Total, Max and % in C, D and E.
  struct Case {
    const char* cell;
    CellKind kind;
    double value;
  } cases[] = {
      {"C8", CellKind::kNumber, 0},   {"D8", CellKind::kNumber, 0},  {"E8", CellKind::kBlank, 0},
      {"C10", CellKind::kFormula, 0}, {"D10", CellKind::kNumber, 0}, {"E10", CellKind::kBlank, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const LayoutCell* cell = Find(layout, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->kind, c.kind);
    EXPECT_EQ(cell->value, c.value);
  }
  EXPECT_EQ(Find(layout, "C7")->text, kTotalHeading);
  EXPECT_EQ(Find(layout, "C10")->formula, "=AVERAGE(C8:C9)");
  EXPECT_EQ(layout.widths.size(), 5u);
}

TEST(SheetLayout, WithoutStudentsOnlyTheTitleBlockAndTheHeadingRemain) {
  MarkSheet sheet = ClassSheet();
  sheet.students.clear();
  SheetLayout layout = LayOut(sheet, kDay);
  for (const LayoutCell& cell : layout.cells) {
    EXPECT_LE(cell.row, layout.heading_row) << "a cell below the heading at column " << cell.col;
  }
  EXPECT_EQ(Find(layout, "H8")->text, kPercentHeading);
  EXPECT_EQ(Find(layout, "B9"), nullptr) << "no average row without students";
}

}  // namespace
}  // namespace sheet
