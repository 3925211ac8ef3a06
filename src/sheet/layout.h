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
  // The table heading: frozen above the scrolling rows, and printed again on
  // every page when the table itself runs onto a second one. A table that
  // fits the first page has it once, so the analysis and the notes below
  // that spill over are not headed by the marks table's columns.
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
// Rows of the default height that surely fit on the first A4 page between
// the default margins, upright and on its side (fewer than really fit:
// fitting the width may shrink the page and make room for more).
inline constexpr std::uint32_t kPortraitRows = 45;
inline constexpr std::uint32_t kLandscapeRows = 30;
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
// students.
SheetLayout LayOut(const MarkSheet& sheet, std::chrono::year_month_day date,
                   const MarkBands& bands);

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
