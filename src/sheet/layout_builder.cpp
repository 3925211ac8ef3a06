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

void FitHeadingRow(Builder& b, std::uint32_t row) {
  int lines = 1;
  for (const LayoutCell& cell : b.layout().cells) {
    if (cell.row != row || cell.style != CellStyle::kHead) continue;
    lines = std::max(lines, WrappedLines(cell.text, b.layout().widths[cell.col]));
  }
  if (lines > 1) b.layout().row_heights.emplace_back(row, lines * kLinePoints);
}

}  // namespace sheet::grid
