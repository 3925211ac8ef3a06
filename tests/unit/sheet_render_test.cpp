#include <gtest/gtest.h>

#include <string>

#include "sheet/render.h"
#include "support/mark_sheets.h"
#include "support/sheet_workbook.h"

namespace sheet {
namespace {

using nlohmann::json;
using namespace std::chrono;
using testsupport::ClassSheet;

constexpr year_month_day kDay{year{2024}, month{5}, day{17}};

class RenderWorkbookTest : public ::testing::Test {
 protected:
  json Render(const MarkSheet& sheet) {
    auto file = dir_.path() / "marks.xlsx";
    auto rendered = RenderWorkbook(sheet, file, {kDay, dir_.path()});
    EXPECT_TRUE(rendered.has_value()) << rendered.error().text;
    auto workbook = testsupport::ReadWorkbook(file);
    EXPECT_TRUE(workbook.has_value()) << workbook.error().text;
    return workbook.value_or(json::object());
  }

  testsupport::SheetTempDir dir_;
};

TEST_F(RenderWorkbookTest, WritesTheTitleBlockAndTheTableHeading) {
  json book = Render(ClassSheet());
  const json& cells = book["cells"];
  EXPECT_EQ(book["sheets"], json::array({kSheetName}));
  struct Case {
    const char* cell;
    json value;
  } cases[] = {
      {"A1", kTitle},
      {"B2", kGradeLabel},
      {"C2", "7"},
      {"B3", kQuarterLabel},
      {"C3", "2"},
      {"B4", kExamLabel},
      {"C4", "CHSB"},
      {"C5", "Spring term"},
      {"B6", kDateLabel},
      {"C6", "2024-05-17T00:00:00"},
      {"A8", kNumberHeading},
      {"B8", kNameHeading},
      {"C8", "Writing (10)"},
      {"D8", "Speaking (10)"},
      {"E8", "Essay"},
      {"F8", kTotalHeading},
      {"G8", kMaxHeading},
      {"H8", kPercentHeading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(cells[c.cell]["value"], c.value);
  }
  EXPECT_TRUE(cells["C6"]["is_date"]);
  EXPECT_TRUE(cells["C2"]["type"] == "s") << "header entries are kept as typed";
}

TEST_F(RenderWorkbookTest, WritesOneRowPerStudentWithTotalsAndPercent) {
  const json cells = Render(ClassSheet())["cells"];
  struct Case {
    const char* cell;
    json value;
    json formula;
  } cases[] = {
      // Ann: all points, the essay has no maximum so Max is 20.
      {"A9", 1, nullptr},
      {"B9", "Ann", nullptr},
      {"C9", 8, nullptr},
      {"E9", 5, nullptr},
      {"F9", 22, "=SUM(C9:E9)"},
      {"G9", 20, nullptr},
      {"H9", 1.1, "=F9/G9"},
      // A name that looks like a formula stays text; missing points stay blank.
      {"B10", "=1+1", nullptr},
      {"D10", 11, nullptr},
      {"E10", nullptr, nullptr},
      {"F10", 21, "=SUM(C10:E10)"},
      {"H10", 1.05, "=F10/G10"},
      {"C11", -1, nullptr},
      {"F11", 12, "=SUM(C11:E11)"},
      // Averages skip the blank, like AVERAGE does.
      {"B12", kAverageLabel, nullptr},
      {"C12", 17.0 / 3, "=AVERAGE(C9:C11)"},
      {"E12", 4, "=AVERAGE(E9:E11)"},
      {"F12", 55.0 / 3, "=AVERAGE(F9:F11)"},
      {"H12", (1.1 + 1.05 + 0.6) / 3, "=AVERAGE(H9:H11)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const json& cell = cells[c.cell];
    if (c.value.is_number()) {
      ASSERT_TRUE(cell["value"].is_number()) << cell;
      EXPECT_DOUBLE_EQ(cell["value"].get<double>(), c.value.get<double>());
    } else {
      EXPECT_EQ(cell["value"], c.value);
    }
    EXPECT_EQ(cell["formula"], c.formula);
  }
  EXPECT_EQ(cells["B10"]["type"], "s");
  EXPECT_EQ(cells["H9"]["format"], "0.0%");
  EXPECT_EQ(cells["H12"]["format"], "0.0%");
  EXPECT_TRUE(cells["B12"]["bold"]);
}

TEST_F(RenderWorkbookTest, HighlightsPointsAboveTheMaximumOrBelowZero) {
  const json cells = Render(ClassSheet())["cells"];
  for (const char* cell : {"D10", "C11"}) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(cells[cell]["fill"].is_null());
  }
  // In range, or a criterion without a maximum.
  for (const char* cell : {"C9", "D9", "C10", "D11", "E11"}) {
    SCOPED_TRACE(cell);
    EXPECT_TRUE(cells[cell]["fill"].is_null()) << cells[cell];
  }
}

TEST_F(RenderWorkbookTest, PreparesThePageForPrinting) {
  json book = Render(ClassSheet());
  EXPECT_EQ(book["freeze"], "C9");
  EXPECT_EQ(book["orientation"], "landscape");
  EXPECT_TRUE(book["fit_to_page"]);
  // fitToWidth is 1 unless written otherwise.
  EXPECT_TRUE(book["fit_width"].is_null() || book["fit_width"] == 1) << book["fit_width"];
  EXPECT_EQ(book["fit_height"], 0);
  EXPECT_EQ(book["print_title_rows"], "$8:$8");
  EXPECT_GE(book["widths"]["B"].get<double>(), std::string(kAverageLabel).size());
  EXPECT_GE(book["widths"]["D"].get<double>(), std::string("Speaking (10)").size());
}

TEST_F(RenderWorkbookTest, RendersEdgeShapesWithoutInventingValues) {
  struct Case {
    const char* name;
    MarkSheet sheet;
    const char* cell;
    json value;
  } cases[] = {
      {"nothing at all", MarkSheet{}, "A4", kNumberHeading},
      {"no students: no average row", MarkSheet{{"7"}, {ParseCriterion("Writing 10")}, {}}, "B6",
       nullptr},
      {"no criteria: total is zero", MarkSheet{{}, {}, {{"Ann", {}}}}, "C5", 0},
      {"no maximum: no percent", MarkSheet{{}, {ParseCriterion("Essay")}, {{"Ann", {3}}}}, "F5",
       nullptr},
      {"no points at all stay blank", MarkSheet{{}, {ParseCriterion("W 5")}, {{"Ann", {}}}}, "C5",
       nullptr},
      {"cyrillic name", MarkSheet{{}, {}, {{"Айгерим Сәрсенова", {}}}}, "B5", "Айгерим Сәрсенова"},
      {"the file format's character escape, typed", MarkSheet{{}, {}, {{"_x0041_ _x005F_", {}}}},
       "B5", "_x0041_ _x005F_"},
      {"control characters", MarkSheet{{}, {}, {{"bell\x07 esc\x1b", {}}}}, "B5",
       "bell\x07 esc\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json cells = Render(c.sheet)["cells"];
    EXPECT_EQ(cells[c.cell]["value"], c.value) << cells[c.cell];
  }
}

}  // namespace
}  // namespace sheet
