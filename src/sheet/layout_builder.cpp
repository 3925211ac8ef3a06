#include "sheet/layout_builder.h"

#include <xlsxwriter/utility.h>

#include <algorithm>
#include <cmath>

namespace sheet::grid {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

double DisplayWidth(std::string_view text) {
  return static_cast<double>(
      std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

std::string Range(std::uint32_t first_row, std::uint16_t first_col, std::uint32_t last_row,
                  std::uint16_t last_col) {
  char range[64];
  lxw_rowcol_to_range(range, first_row, first_col, last_row, last_col);
  return range;
}

std::string Cell(std::uint32_t row, std::uint16_t col) {
  char cell[32];
  lxw_rowcol_to_cell(cell, row, col);
  return cell;
}

void FitHeading(Builder& b, std::uint16_t col, std::string_view heading) {
  b.FitBoldText(col, heading.substr(0, heading.size() / 2));
  std::size_t start = 0;
  while (start <= heading.size()) {
    std::size_t end = std::min(heading.find(' ', start), heading.size());
    b.FitBoldText(col, heading.substr(start, end - start));
    start = end + 1;
  }
}

void Heading(Builder& b, std::uint32_t row, std::uint16_t col, const std::string& text) {
  b.Text(row, col, text, CellStyle::kHead);
  FitHeading(b, col, text);
}

int WrappedLines(std::string_view text, double width, double letter_width) {
  const double room = std::max(std::min(width, kMaxColumnWidth) - 2, 1.0);
  int lines = 1;
  double line = 0;  // the width of the words on the last line, blanks between
  bool empty = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = std::min(text.find(' ', start), text.size());
    double word = DisplayWidth(text.substr(start, end - start)) * letter_width;
    start = end + 1;
    if (!empty && line + 1 + word <= room) {
      line += 1 + word;
      continue;
    }
    if (!empty) ++lines;
    // A word wider than the line fills lines of its own, its rest starting the next.
    while (word > room) {
      ++lines;
      word -= room;
    }
    line = word;
    empty = false;
  }
  return lines;
}

void RotatedHeading(Builder& b, std::uint32_t row, std::uint16_t col, const std::string& text) {
  b.Text(row, col, text, CellStyle::kRotatedHead);
  b.Fit(col, kRotatedHeadingWidth - 2);
}

namespace {

// A column of width characters is about 7 * width + 5 pixels wide; a pixel
// is three quarters of a point.
double ColumnPoints(double width) { return (7 * width + 5) * 0.75; }

// How tall a heading that reads upwards has to be in a column of width
// characters: the shortest length that holds its longest word whole and at
// which it wraps into no more lines than the column has room for, plus a
// character's margin at each end.
double RotatedHeadingPoints(std::string_view heading, double width) {
  const int room = std::max(1, static_cast<int>(ColumnPoints(width) / kLinePoints));
  double length = 0;
  for (std::size_t start = 0; start <= heading.size();) {
    std::size_t end = std::min(heading.find(' ', start), heading.size());
    length = std::max(length, DisplayWidth(heading.substr(start, end - start)) * kBoldWidth + 2);
    start = end + 1;
  }
  length = std::ceil(length);
  while (length < kMaxColumnWidth && WrappedLines(heading, length) > room) ++length;
  // Upright, a column's characters are the default font's; along the row the
  // letters take their own room, in points, and the fonts that stand in for
  // the default one where it is missing are wider.
  constexpr double kPointsPerCharacter = 6.7;
  return std::min(length, kMaxColumnWidth) * kPointsPerCharacter;
}

}  // namespace

void FitHeadingRow(Builder& b, std::uint32_t row) {
  double points = kLinePoints;
  for (const LayoutCell& cell : b.layout().cells) {
    if (cell.row != row) continue;
    const double width = b.layout().widths[cell.col];
    if (cell.style == CellStyle::kHead) {
      points = std::max(points, WrappedLines(cell.text, width) * kLinePoints);
    } else if (cell.style == CellStyle::kRotatedHead) {
      points = std::max(points, RotatedHeadingPoints(cell.text, width));
    }
  }
  if (points > kLinePoints)
    b.layout().row_heights.emplace_back(row, std::min(points, kMaxRowPoints));
}

}  // namespace sheet::grid
