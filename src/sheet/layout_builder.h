#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "sheet/layout.h"

// What every sheet's layout is made with: the cells as they are placed, the
// widest content of each column, and wrapped headings fitted to their rows.
// Widths are in characters, as a spreadsheet program counts them.
namespace sheet::grid {

// Bold letters are about a tenth wider than regular ones.
inline constexpr double kBoldWidth = 1.12;
// Room for two lines of a heading that reads upwards.
inline constexpr double kRotatedHeadingWidth = 6;

bool IsContinuationByte(char c);

// Characters, not bytes: a Cyrillic name is as wide as a Latin one.
double DisplayWidth(std::string_view text);

// "C9:E9" and "C9" from zero-based rows and columns.
std::string Range(std::uint32_t first_row, std::uint16_t first_col, std::uint32_t last_row,
                  std::uint16_t last_col);
std::string Cell(std::uint32_t row, std::uint16_t col);

// Collects the cells and the widest content of each column.
class Builder {
 public:
  explicit Builder(std::size_t columns) { layout_.widths.assign(columns, kMinColumnWidth); }

  void Text(std::uint32_t row, std::uint16_t col, std::string text, CellStyle style) {
    layout_.cells.push_back(
        {.row = row, .col = col, .kind = CellKind::kText, .style = style, .text = std::move(text)});
  }
  void Number(std::uint32_t row, std::uint16_t col, double value, CellStyle style) {
    layout_.cells.push_back(
        {.row = row, .col = col, .kind = CellKind::kNumber, .style = style, .value = value});
  }
  void Formula(std::uint32_t row, std::uint16_t col, std::string formula, double value,
               CellStyle style) {
    layout_.cells.push_back({.row = row,
                             .col = col,
                             .kind = CellKind::kFormula,
                             .style = style,
                             .formula = std::move(formula),
                             .value = value});
  }
  void TextFormula(std::uint32_t row, std::uint16_t col, std::string formula, std::string text,
                   CellStyle style) {
    layout_.cells.push_back({.row = row,
                             .col = col,
                             .kind = CellKind::kTextFormula,
                             .style = style,
                             .text = std::move(text),
                             .formula = std::move(formula)});
  }
  void Blank(std::uint32_t row, std::uint16_t col, CellStyle style) {
    layout_.cells.push_back({.row = row, .col = col, .kind = CellKind::kBlank, .style = style});
  }
  void Date(std::uint32_t row, std::uint16_t col, std::chrono::year_month_day date,
            CellStyle style) {
    layout_.cells.push_back(
        {.row = row, .col = col, .kind = CellKind::kDate, .style = style, .date = date});
  }
  // Room for the text plus a character's margin on each side.
  void Fit(std::uint16_t col, double width) {
    layout_.widths[col] = std::max(layout_.widths[col], width + 2);
  }
  void FitText(std::uint16_t col, std::string_view text) { Fit(col, DisplayWidth(text)); }
  // For a bold text that fills its cell edge to edge (the headings are
  // centred with room).
  void FitBoldText(std::uint16_t col, std::string_view text) {
    Fit(col, DisplayWidth(text) * kBoldWidth);
  }

  SheetLayout& layout() { return layout_; }

 private:
  SheetLayout layout_;
};

// A heading that wraps: room for its longest word, and for half of it, so
// that it takes about two lines.
void FitHeading(Builder& b, std::uint16_t col, std::string_view heading);

// A heading cell, its column fitted with FitHeading.
void Heading(Builder& b, std::uint32_t row, std::uint16_t col, const std::string& text);

// A heading that reads upwards, over a narrow column of figures: the column
// keeps room for two of its lines, and FitHeadingRow makes the row as tall
// as it needs.
void RotatedHeading(Builder& b, std::uint32_t row, std::uint16_t col, const std::string& text);

// How many lines a text wraps into in a column of width characters, one word
// after another as a spreadsheet program breaks them; a word longer than a
// line is broken within it. letter_width is 1 for regular letters and
// kBoldWidth for bold ones.
int WrappedLines(std::string_view text, double width, double letter_width = kBoldWidth);

// A heading row as tall as its most wrapped heading, and as its longest
// heading that reads upwards, against the widths so far.
void FitHeadingRow(Builder& b, std::uint32_t row);

}  // namespace sheet::grid
