#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/mark.h"
#include "sheet/request.h"

// Where everything on the mark sheet goes, decided without touching a
// workbook: the render step only copies this into libxlsxwriter, so what the
// teacher sees is tested here as plain data.
namespace sheet {

enum class CellKind {
  kText,
  kNumber,
  kFormula,
  kBlank,
  kDate,
  kTextFormula,  // a formula whose result is a text
};

// How a cell looks; the render step turns each into one workbook format.
enum class CellStyle {
  kPlain,  // no format of its own
  kTitle,
  kLabel,
  kDate,
  kHead,
  kCell,
  kOutOfRange,  // a point below zero or above its criterion's maximum
  kAbsent,
  kPercent,
  kMark,
  kAverageLabel,
  kAverage,
  kAveragePercent,
  kFigure,               // a number with one decimal, such as an average of points
  kWrappedCell,          // a table's text that wraps within its column
  kDateCell,             // a table's date
  kTotalCell,            // a bold count in a row that adds others up
  kRotatedHead,          // a heading that reads upwards, over a narrow column of figures
  kLast = kRotatedHead,  // the render step sizes its table of formats by it
};

struct LayoutCell {
  std::uint32_t row = 0;  // zero-based, as libxlsxwriter counts
  std::uint16_t col = 0;
  CellKind kind = CellKind::kBlank;
  CellStyle style = CellStyle::kPlain;
  std::string text{};                  // kText: shown as typed, never read as a formula; the
                                       // stored result of a kTextFormula
  std::string formula{};               // kFormula, kTextFormula: "=SUM(C9:E9)"
  double value = 0;                    // kNumber, and the stored result of a kFormula
  std::chrono::year_month_day date{};  // kDate
};

struct SheetLayout {
  std::vector<LayoutCell> cells;  // in the order they are written
  std::vector<double> widths;     // per column from A, in characters, capped
  // The table heading: frozen above the scrolling rows. With repeat_heading
  // the program prints it again on every page (the school's summary, which
  // has nothing below its table); the mark sheet copies it as a row at the
  // top of each page of its table instead, so that the analysis and the
  // notes below are not headed by the table's columns.
  std::uint32_t heading_row = 0;
  bool repeat_heading = true;
  // Number and name stay in view when scrolling sideways.
  std::uint16_t frozen_cols = 0;
  std::string sheet_name;  // a name a workbook accepts
  std::string footer;      // in the header-and-footer codes of the file format
  bool landscape = false;  // the table is too wide for a portrait page
  // Rows whose wrapped headings need more than one line: the row and its
  // height in points.
  std::vector<std::pair<std::uint32_t, double>> row_heights{};
  // The print scale in percent that brings the columns within the page's
  // width; 0: fitted to the page's width by the spreadsheet program (which
  // then ignores page_breaks).
  int print_scale = 0;
  // The rows that begin a new page, ascending.
  std::vector<std::uint32_t> page_breaks{};
  // The blocks no page may cut, first and last row: one that does not fit
  // on the rest of a page begins the next; one longer than a page begins a
  // page of its own and runs over as few as it needs.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks{};
};

inline constexpr std::uint16_t kNumberCol = 0;
inline constexpr std::uint16_t kNameCol = 1;
inline constexpr std::uint16_t kFirstCriterionCol = 2;
inline constexpr double kMinColumnWidth = 4;
inline constexpr double kMaxColumnWidth = 40;
// A column of w characters prints about 7w + 5 pixels wide (at 96 to the
// inch, in the default font); an A4 page upright holds about 660 of them
// between the default margins.
inline constexpr double kPortraitPixels = 660;
// What an A4 page holds between the default margins, upright and on its
// side, in pixels across and points down (210 x 297 mm, margins of 0.7 inch
// at the sides and 0.75 inch above and below).
inline constexpr double kLandscapePixels = 988;
inline constexpr double kPortraitPoints = 734;
inline constexpr double kLandscapePoints = 487;
// What of that the layout fills: room for the spreadsheet programs' own
// measures of columns and rows, which differ a little from these.
inline constexpr double kPageWidthUsed = 0.95;
inline constexpr double kPageHeightUsed = 0.9;
// The height of a row of one line of the default font, in points.
inline constexpr double kLinePoints = 15;
// The tallest row a spreadsheet program takes, in points.
inline constexpr double kMaxRowPoints = 409;

// The title block (title; template, class, the header entries with labels for
// the first three; the date), a blank row, then the table: heading, one row
// per student in request order with Total, Max, % and Mark, and a
// class-average row; a blank row and the results analysis, followed by the
// levels and the analysis by criterion when the request gives their words,
// then the teacher's notes for it, each a heading and its text in rows of
// their own, close the sheet. The table and the analysis are left out when there are no
// students. Printed at the scale that fits the columns to the page's width,
// the table runs over as many pages as it needs, its heading copied as a row
// at the top of each further page; the class average, the analysis, the
// levels, the analysis by criterion and the notes are blocks no page cuts.
SheetLayout LayOut(const MarkSheet& sheet, std::chrono::year_month_day date,
                   const MarkBands& bands);

// The scale in percent at which columns of these widths (in characters)
// fill no more than the used part of the page's width, at most 100.
int PrintScale(const std::vector<double>& widths, bool landscape);

// The points of a page that the layout fills at this scale.
double PagePoints(int scale, bool landscape);
// A note's text as the rows it is printed in: lines of at most width
// characters (code points), broken at blanks; a word longer than a line is
// cut. The teacher's own line breaks stay, a blank line as an empty row.
std::vector<std::string> WrapNote(std::string_view text, std::size_t width);

// The worksheet's name from its label: without the characters a workbook
// forbids there, at most 31 characters, and the default (the mark sheet's, or
// the one given) when nothing is left.
std::string SheetName(const std::string& label);
std::string SheetName(const std::string& label, const std::string& fallback);

// The footer from its label: "Page {page} of {pages}" becomes
// "&CPage &P of &N". The default wording replaces one too long for a footer.
std::string Footer(const std::string& label);

}  // namespace sheet
