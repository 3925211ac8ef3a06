/*
 * Renders mark sheets to real workbook files, reads them back as JSON and checks cells, formulas,
 * formats and page setup. The fixture's Render joins the two steps, and ExpectCells compares a
 * list of cells by stored value and formula. Most tests use ClassSheet, whose table heading lands
 * on row 10 with five pupils on rows 11 to 15, so the cell addresses and formulas in the tests
 * depend on that layout. A change in the number of lines above the table moves those addresses.
 */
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

// The day given to the renderer, used when a sheet has no date of its own; fixed so that C8 does
// not change from one run to the next.
constexpr year_month_day kDay{year{2024}, month{5}, day{17}};
// Default labels are the English words, so tests that set no labels compare against these.
const Labels kEnglish{};

// GoogleTest builds a new fixture for each test, so each gets its own directory. Several renders
// inside one test reuse the same file name there, one after another.
class RenderWorkbookTest : public ::testing::Test {
 protected:
  json Render(const MarkSheet& sheet, const MarkBands& bands = {}) {
    auto file = dir_.path() / "marks.xlsx";
    auto rendered = RenderWorkbook(sheet, file, {kDay, bands, dir_.path()});
    // EXPECT, not ASSERT, because ASSERT can only be used in a function returning void. A failed
    // read therefore gives back an empty object, and the caller's checks go on from there.
    EXPECT_TRUE(rendered.has_value()) << rendered.error().text;
    auto workbook = testsupport::ReadWorkbook(file);
    EXPECT_TRUE(workbook.has_value()) << workbook.error().text;
    return workbook.value_or(json::object());
  }

  testsupport::SheetTempDir dir_;
};

// A row that leaves formula out still checks it: the cell must then hold no formula. A null value
// means the cell must be blank.
struct CellCase {
  const char* cell;
  json value;
  json formula = nullptr;
};

// Each cell's stored value (what a phone's preview shows) and formula.
void ExpectCells(const json& cells, std::initializer_list<CellCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const json& cell = cells[c.cell];
    // Numbers are compared as doubles with a small tolerance, since averages and shares such as
    // 17/3 have no exact form. The type is asserted first, because converting a blank or a text to
    // double would throw.
    if (c.value.is_number()) {
      ASSERT_TRUE(cell["value"].is_number()) << cell;
      EXPECT_DOUBLE_EQ(cell["value"].get<double>(), c.value.get<double>());
    } else {
      EXPECT_EQ(cell["value"], c.value);
    }
    EXPECT_EQ(cell["formula"], c.formula);
  }
}

TEST_F(RenderWorkbookTest, WritesTheTitleBlockAndTheTableHeading) {
  json book = Render(ClassSheet());
  const json& cells = book["cells"];
  // Comparing with a one-element array also checks that the workbook has no second sheet.
  EXPECT_EQ(book["sheets"], json::array({kEnglish.sheet}));
  // Six lines stand between the title and the date: template, class and four header entries. The
  // fourth entry has no label of its own, so only C7 is checked on its row. The date follows on
  // row 8, row 9 stays free, and the heading comes on row 10.
  ExpectCells(cells, {
                         {"A1", kEnglish.title},
                         {"B2", kEnglish.template_name},
                         {"C2", "Final test"},
                         {"B3", kEnglish.class_name},
                         {"C3", "7A"},
                         {"B4", kEnglish.grade},
                         {"C4", "7"},
                         {"B5", kEnglish.quarter},
                         {"C5", "2"},
                         {"B6", kEnglish.exam},
                         {"C6", "CHSB"},
                         {"C7", "Spring term"},
                         {"B8", kEnglish.date},
                         {"C8", "2024-05-17T00:00:00"},
                         {"A10", kEnglish.number},
                         {"B10", kEnglish.name},
                         {"C10", "Writing (10)"},
                         {"D10", "Speaking (10)"},
                         {"E10", "Essay"},
                         {"F10", kEnglish.total},
                         {"G10", kEnglish.max},
                         {"H10", kEnglish.percent},
                         {"I10", kEnglish.mark},
                     });
  EXPECT_TRUE(cells["C8"]["is_date"]);
  // A grade of "7" must stay text even though it looks like a number.
  EXPECT_TRUE(cells["C4"]["type"] == "s") << "header entries are kept as typed";
}

TEST_F(RenderWorkbookTest, WritesOneRowPerStudentWithTotalPercentAndMark) {
  // A copy, not a reference, because the workbook returned by Render is gone at the end of this
  // statement.
  const json cells = Render(ClassSheet())["cells"];
  // Ann's total of 22 counts the essay's 5 points, but her maximum is 10 + 10, so she reaches 110
  // %. The mark formula multiplies instead of dividing: 22 * 100 = 2200 against 85 * 20 = 1700
  // gives 5. In row 13, 1200 is below 65 * 20 = 1300 but above 40 * 20 = 800, which gives 3.
  // Comparing products avoids rounding at a band's edge.
  ExpectCells(
      cells, {
                 // Ann: all points, the essay has no maximum so Max is 20.
                 {"A11", 1},
                 {"B11", "Ann"},
                 {"C11", 8},
                 {"E11", 5},
                 {"F11", 22, "=SUM(C11:E11)"},
                 {"G11", 20},
                 {"H11", 1.1, "=F11/G11"},
                 {"I11", 5, "=IF(F11*100>=85*G11,5,IF(F11*100>=65*G11,4,IF(F11*100>=40*G11,3,2)))"},
                 // A name that looks like a formula stays text; missing points stay blank.
                 {"B12", "=1+1"},
                 {"D12", 11},
                 {"E12", nullptr},
                 {"F12", 21, "=SUM(C12:E12)"},
                 {"H12", 1.05, "=F12/G12"},
                 {"C13", -1},
                 {"F13", 12, "=SUM(C13:E13)"},
                 {"I13", 3, "=IF(F13*100>=85*G13,5,IF(F13*100>=65*G13,4,IF(F13*100>=40*G13,3,2)))"},
                 // Dana is absent, Eve not assessed yet.
                 {"B14", "Dana"},
                 {"C14", kEnglish.absent},
                 {"E14", kEnglish.absent},
                 {"F14", nullptr},
                 {"I14", nullptr},
                 {"B15", "Eve"},
                 {"C15", nullptr},
                 {"F15", nullptr},
                 {"I15", nullptr},
                 // Averages skip blanks and the absent, like AVERAGE does.
                 {"B16", kEnglish.average},
                 {"C16", 17.0 / 3, "=AVERAGE(C11:C15)"},
                 {"E16", 4, "=AVERAGE(E11:E15)"},
                 {"F16", 55.0 / 3, "=AVERAGE(F11:F15)"},
                 {"H16", (1.1 + 1.05 + 0.6) / 3, "=AVERAGE(H11:H15)"},
                 {"I16", 13.0 / 3, "=AVERAGE(I11:I15)"},
             });
  // The type shows that "=1+1" was stored as text, so opening the file does not calculate it.
  EXPECT_EQ(cells["B12"]["type"], "s");
  EXPECT_EQ(cells["H11"]["format"], "0.0%");
  EXPECT_EQ(cells["H16"]["format"], "0.0%");
  EXPECT_TRUE(cells["B16"]["bold"]);
  EXPECT_TRUE(cells["I11"]["bold"]);
}

TEST_F(RenderWorkbookTest, WritesTheResultsAnalysisWithItsValuesStored) {
  const json cells = Render(ClassSheet())["cells"];
  // The marks are 5, 5 and 3, and the shares divide by the 3 pupils assessed, not the 5 listed.
  // Quality counts marks 5 and 4, (2 + 0) / 3, and success adds mark 3, (2 + 0 + 1) / 3 = 1.
  ExpectCells(cells, {
                         {"B18", kEnglish.analysis},
                         {"B19", kEnglish.pupils},
                         {"C19", 5},
                         {"B20", kEnglish.assessed},
                         {"C20", 3, "=COUNT(F11:F15)"},
                         {"B21", kEnglish.mark},
                         {"C21", kEnglish.count},
                         {"D21", kEnglish.share},
                         {"B22", 5},
                         {"C22", 2, "=COUNTIF(I11:I15,5)"},
                         {"D22", 2.0 / 3, "=C22/C20"},
                         {"B23", 4},
                         {"C23", 0, "=COUNTIF(I11:I15,4)"},
                         {"B24", 3},
                         {"C24", 1, "=COUNTIF(I11:I15,3)"},
                         {"D24", 1.0 / 3, "=C24/C20"},
                         {"B25", 2},
                         {"C25", 0, "=COUNTIF(I11:I15,2)"},
                         {"B26", kEnglish.quality},
                         {"C26", 2.0 / 3, "=(C22+C23)/C20"},
                         {"B27", kEnglish.success},
                         {"C27", 1, "=(C22+C23+C24)/C20"},
                         {"B28", kEnglish.average_percent},
                         {"C28", (1.1 + 1.05 + 0.6) / 3, "=AVERAGE(H11:H15)"},
                     });
  for (const char* percent : {"D22", "C26", "C27", "C28"}) {
    EXPECT_EQ(cells[percent]["format"], "0.0%") << percent;
  }
}

TEST_F(RenderWorkbookTest, TheSchoolsBandsDecideTheMark) {
  MarkSheet sheet;
  sheet.criteria = {ParseCriterion("Task 100")};
  sheet.students = {{"Ann", {64}}, {"Ben", {65}}};
  // The bands are the lowest percents for marks 3, 4 and 5, in that order, and each bound belongs
  // to the higher mark. Ann's 6400 is under 65 * 100 and gets 3; Ben's 6500 meets it and gets 4.
  // Without header lines the heading is on row 4 and the pupils start on row 5.
  const json cells = Render(sheet, MarkBands{{50, 65, 80}})["cells"];
  ExpectCells(cells,
              {
                  {"G5", 3, "=IF(D5*100>=80*E5,5,IF(D5*100>=65*E5,4,IF(D5*100>=50*E5,3,2)))"},
                  {"G6", 4, "=IF(D6*100>=80*E6,5,IF(D6*100>=65*E6,4,IF(D6*100>=50*E6,3,2)))"},
              });
}

TEST_F(RenderWorkbookTest, HighlightsPointsAboveTheMaximumOrBelowZero) {
  const json cells = Render(ClassSheet())["cells"];
  // D12 holds 11 points of 10, and C13 holds -1.
  for (const char* cell : {"D12", "C13"}) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(cells[cell]["fill"].is_null());
  }
  // In range, or a criterion without a maximum.
  for (const char* cell : {"C11", "D11", "C12", "D13", "E13"}) {
    SCOPED_TRACE(cell);
    EXPECT_TRUE(cells[cell]["fill"].is_null()) << cells[cell];
  }
}

TEST_F(RenderWorkbookTest, PreparesThePageForPrinting) {
  // A break is given as the first row of the new page: with the heading on row 10 and 35 pupils
  // below it, the first page ends at row 45, so the break is 46.
  struct Case {
    const char* name;
    std::vector<std::string> criteria;
    const char* orientation;
    std::size_t more_pupils;  // beyond the class's three
    json scale;               // in percent; none written is 100
    json row_breaks;          // the rows that begin a page, from 1
  } cases[] = {
      {"a narrow table prints upright", {"A 10", "B 10"}, "portrait", 0, 97, json::array()},
      {"a wide table lies on its side",
       {"Listening 10", "Reading 10", "Writing 10", "Speaking 10", "Grammar 10", "Vocabulary 10"},
       "landscape",
       0,
       70,
       json::array()},
      // At 97 %, the heading on row 10 and 35 pupils below it on the first
      // page, the heading again and 28 more, the class average and the
      // analysis on the second.
      {"a long table runs over pages", {"A 10", "B 10"}, "portrait", 60, 97, {46}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkSheet sheet = ClassSheet();
    sheet.criteria.clear();
    for (const auto& line : c.criteria) sheet.criteria.push_back(ParseCriterion(line));
    for (std::size_t i = 0; i < c.more_pupils; ++i) sheet.students.push_back({"Pupil", {5, 5}});
    json book = Render(sheet);
    EXPECT_EQ(book["orientation"], c.orientation);
    EXPECT_EQ(book["paper_size"], 9) << "A4";
    // Freezing at C11 keeps the rows down to the heading and the number and name columns in view
    // while scrolling.
    EXPECT_EQ(book["freeze"], "C11");
    // A scale of its own: fitting to the page's width would drop the page breaks.
    EXPECT_FALSE(book["fit_to_page"]);
    EXPECT_EQ(book["scale"], c.scale);
    EXPECT_TRUE(book["print_title_rows"].is_null());
    EXPECT_EQ(book["row_breaks"], c.row_breaks);
    // In a spreadsheet footer &C centres the text, &P is the page number and &N the number of
    // pages.
    EXPECT_EQ(book["footer"], "&CPage &P of &N");
    // Column B also holds the labels of the analysis, so it must be wide enough for them even when
    // the pupils' names are short.
    EXPECT_GE(book["widths"]["B"].get<double>(), kEnglish.pupils.size());
  }
}

TEST_F(RenderWorkbookTest, ShowsTheRequestsOwnWordsDateAndSheetName) {
  MarkSheet sheet = ClassSheet();
  // The sheet's own date has to win over kDay, which Render still passes.
  sheet.date = year_month_day{year{2026}, month{12}, day{14}};
  // A sheet name may not contain a colon or a slash, so both are dropped and "Оценки: 7/А" becomes
  // "Оценки 7А".
  sheet.labels.sheet = "Оценки: 7/А";
  sheet.labels.title = "Жиынтық бағалау";
  sheet.labels.absent = "жоқ";
  sheet.labels.quality = "Білім сапасы";
  // The placeholders in braces become the footer codes &P and &N, and the words around them stay
  // as given.
  sheet.labels.page = "Бет {page} / {pages}";
  json book = Render(sheet);
  EXPECT_EQ(book["sheets"], json::array({"Оценки 7А"}));
  EXPECT_EQ(book["footer"], "&CБет &P / &N");
  ExpectCells(book["cells"], {
                                 {"A1", "Жиынтық бағалау"},
                                 {"C8", "2026-12-14T00:00:00"},
                                 {"C14", "жоқ"},
                                 {"B26", "Білім сапасы"},
                             });
}

TEST_F(RenderWorkbookTest, RendersEdgeShapesWithoutInventingValues) {
  // The sheets are filled in the order header, criteria, pupils. With no header the heading is on
  // row 4 and the first pupil on row 5; one header entry moves both down by one, so B6 is where an
  // average label would stand if there were no pupils. With one criterion the columns after it are
  // total D, maximum E, percent F and mark G.
  struct Case {
    const char* name;
    MarkSheet sheet;
    const char* cell;
    json value;
  } cases[] = {
      {"nothing at all", MarkSheet{}, "A4", kEnglish.number},
      {"no students: no average row", MarkSheet{{"7"}, {ParseCriterion("Writing 10")}, {}}, "B6",
       nullptr},
      {"no criteria: total is zero", MarkSheet{{}, {}, {{"Ann", {}}}}, "C5", 0},
      {"no maximum: no percent", MarkSheet{{}, {ParseCriterion("Essay")}, {{"Ann", {3}}}}, "F5",
       nullptr},
      {"no maximum: no mark", MarkSheet{{}, {ParseCriterion("Essay")}, {{"Ann", {3}}}}, "G5",
       nullptr},
      {"no points at all stay blank", MarkSheet{{}, {ParseCriterion("W 5")}, {{"Ann", {}}}}, "C5",
       nullptr},
      {"the largest points there are",
       MarkSheet{{}, {ParseCriterion("W 5")}, {{"Ann", {INT64_MAX}}}}, "C5", 9223372036854775807.0},
      {"cyrillic name", MarkSheet{{}, {}, {{"Айгерим Сәрсенова", {}}}}, "B5", "Айгерим Сәрсенова"},
      {"the file format's character escape, typed", MarkSheet{{}, {}, {{"_x0041_ _x005F_", {}}}},
       "B5", "_x0041_ _x005F_"},
      {"control characters", MarkSheet{{}, {}, {{"bell\x07 esc\x1b", {}}}}, "B5",
       "bell\x07 esc\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Not const, so looking up a cell the workbook does not have yields null, which is what the
    // rows for blank cells expect.
    json cells = Render(c.sheet)["cells"];
    EXPECT_EQ(cells[c.cell]["value"], c.value) << cells[c.cell];
  }
}

}  // namespace
}  // namespace sheet
