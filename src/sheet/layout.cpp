#include "sheet/layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "sheet/layout_builder.h"

namespace sheet {

namespace {

constexpr std::size_t kMaxSheetNameChars = 31;
// Compared with the finished footer's size in bytes, so non-ASCII wording reaches the limit with
// fewer characters.
constexpr std::size_t kMaxFooterBytes = 255;

using grid::Builder;
using grid::Cell;
using grid::DisplayWidth;
using grid::FitHeadingRow;
using grid::Heading;
using grid::IsContinuationByte;
using grid::Range;

// The values must not be empty, or this divides zero by zero; callers write a blank cell in that
// case.
double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// What the table's rows add up to, for the average row and the analysis.
struct Tally {
  // Holds only points that were given, so the lists may differ in length.
  std::vector<std::vector<double>> criterion_values;  // per criterion
  // Totals get one entry per assessed pupil. The maximum is the same for everyone, so percents and
  // marks are either as long as totals or empty.
  std::vector<double> totals, percents, marks;
  // Indexed by the mark itself; the entries below the lowest mark stay zero.
  std::array<int, kHighestMark + 1> with_mark{};  // by mark
};

// The table's columns of totals, percentages and marks ("F11:F15"), and of
// each criterion.
struct TableRanges {
  std::string totals, percents, marks;
  std::vector<std::string> criteria;
};

constexpr std::uint16_t kFigureCol = kNameCol + 1;
constexpr std::uint16_t kShareCol = kNameCol + 2;

// A word as a formula can give it: without control characters, which the
// file format has no way to hold there.
std::string FormulaWord(std::string_view text) {
  std::string word;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) word += c;
  }
  return word;
}

// A word inside a formula's text: quotes doubled.
std::string Quoted(std::string_view word) {
  std::string quoted = "\"";
  for (char c : word) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The word of the first mark band with its percentage in place of "{band}".
std::string WithBand(const std::string& word, std::int64_t band) {
  std::string out = word;
  const std::string number = std::to_string(band);
  for (std::size_t at = out.find("{band}"); at != std::string::npos;
       at = out.find("{band}", at + number.size())) {
    out.replace(at, 6, number);
  }
  return out;
}

// A text that wraps in its column: room for its longest word, and for a few
// more, so that a sentence takes a few lines rather than widening the table.
void FitWrapped(Builder& b, std::uint16_t col, std::string_view text) {
  constexpr double kWrappedChars = 16;
  b.Fit(col, std::min(DisplayWidth(text), kWrappedChars));
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = std::min(text.find(' ', start), text.size());
    b.FitText(col, text.substr(start, end - start));
    start = end + 1;
  }
}

// The levels from row on, counted over the marks column like the marks
// themselves: low is a 2, medium a 3 or a 4, high a 5. Returns the next free row.
std::uint32_t LayOutLevels(Builder& b, std::uint32_t row, const MarkSheet& sheet,
                           const MarkBands& bands, const Tally& tally, const std::string& marks,
                           const std::string& assessed_cell) {
  const Labels& labels = sheet.labels;
  struct Level {
    const std::string& label;
    int lowest, highest;
  } const levels[] = {{labels.low, kLowestMark, kLowestMark},
                      {labels.medium, kLowestMark + 1, kHighestMark - 1},
                      {labels.high, kHighestMark, kHighestMark}};
  const auto assessed = static_cast<double>(tally.totals.size());
  const std::uint32_t first_row = row;
  Heading(b, row, kNameCol, labels.levels);
  Heading(b, row, kFigureCol, labels.count);
  Heading(b, row, kShareCol, labels.share);
  FitHeadingRow(b, row);
  ++row;
  for (const Level& level : levels) {
    b.Text(row, kNameCol, level.label, CellStyle::kCell);
    b.FitText(kNameCol, level.label);
    std::string sum;
    int count = 0;
    for (int mark = level.lowest; mark <= level.highest; ++mark) {
      sum += fmt::format("{}COUNTIF({},{})", sum.empty() ? "=" : "+", marks, mark);
      count += tally.with_mark[mark];
    }
    b.Formula(row, kFigureCol, sum, count, CellStyle::kCell);
    if (tally.marks.empty()) {
      b.Blank(row, kShareCol, CellStyle::kPercent);
    } else {
      b.Formula(row, kShareCol, fmt::format("={}/{}", Cell(row, kFigureCol), assessed_cell),
                count / assessed, CellStyle::kPercent);
    }
    ++row;
  }
  // The pupils at each level by name, in class order, then the absent and
  // those not assessed yet, who are in none: a line each, wrapped to the
  // width of the table as it is so far.
  Wide max_total = 0;
  for (const Criterion& criterion : sheet.criteria) max_total += criterion.max.value_or(0);
  std::vector<std::string> lists[std::size(levels) + 2];
  for (const StudentRow& student : sheet.students) {
    if (student.attendance != Attendance::kAssessed) {
      lists[std::size(levels) + (student.attendance == Attendance::kAbsent ? 0 : 1)].push_back(
          student.name);
      continue;
    }
    Wide total = 0;
    for (std::size_t c = 0; c < sheet.criteria.size() && c < student.points.size(); ++c) {
      total += student.points[c];
    }
    const std::optional<int> mark = MarkFor(total, max_total, bands);
    if (!mark) continue;
    for (std::size_t l = 0; l < std::size(levels); ++l) {
      if (*mark >= levels[l].lowest && *mark <= levels[l].highest) lists[l].push_back(student.name);
    }
  }
  double width = 0;
  for (std::size_t col = kNameCol; col < b.layout().widths.size(); ++col) {
    width += std::min(b.layout().widths[col], kMaxColumnWidth);
  }
  const auto chars = static_cast<std::size_t>(std::max(width - 2, 10.0));
  const std::string* list_labels[] = {&labels.low, &labels.medium, &labels.high,
                                      &labels.absent_pupils, &labels.not_assessed};
  for (std::size_t l = 0; l < std::size(lists); ++l) {
    std::string line = *list_labels[l] + ":";
    for (std::size_t n = 0; n < lists[l].size(); ++n) {
      line += (n == 0 ? " " : ", ") + lists[l][n];
    }
    if (lists[l].empty()) line += " —";
    for (std::string& piece : WrapNote(line, chars)) {
      b.Text(row++, kNameCol, std::move(piece), CellStyle::kPlain);
    }
  }
  b.layout().blocks.emplace_back(first_row, row - 1);
  return row;
}

// The analysis by criterion from row on: one row per criterion with its
// maximum, the average points of the pupils assessed on it, that average as
// a percentage of the maximum, how many scored below half of it (2 x points <
// maximum) and the rule or rules it met in the last column when it is one of the class's
// difficulties: its average below the first mark band, or at least a third of
// those assessed on it below half of the maximum. A criterion without a maximum
// above zero shows its average only. Returns the next free row.
std::uint32_t LayOutCriteria(Builder& b, std::uint32_t row, const MarkSheet& sheet,
                             const std::vector<std::string>& columns, const MarkBands& bands) {
  const Labels& labels = sheet.labels;
  constexpr std::uint16_t kMaxCol = kNameCol + 1;
  constexpr std::uint16_t kAverageCol = kNameCol + 2;
  constexpr std::uint16_t kPercentCol = kNameCol + 3;
  constexpr std::uint16_t kBelowHalfCol = kNameCol + 4;
  constexpr std::uint16_t kDifficultyCol = kNameCol + 5;
  const std::uint32_t first_row = row;
  b.Text(row, kNameCol, labels.criteria_analysis, CellStyle::kLabel);
  b.FitText(kNameCol, labels.criteria_analysis);
  ++row;
  Heading(b, row, kNameCol, labels.criterion);
  Heading(b, row, kMaxCol, labels.max);
  Heading(b, row, kAverageCol, labels.average_points);
  Heading(b, row, kPercentCol, labels.percent);
  Heading(b, row, kBelowHalfCol, labels.below_half);
  Heading(b, row, kDifficultyCol, labels.difficulty);
  const std::uint32_t head_row = row++;
  const std::int64_t first_band = bands.from[0];
  std::vector<std::pair<std::uint32_t, std::string>> difficulty_rows;
  for (std::size_t c = 0; c < sheet.criteria.size(); ++c, ++row) {
    const Criterion& criterion = sheet.criteria[c];
    const std::optional<std::int64_t> max =
        criterion.max && *criterion.max > 0 ? criterion.max : std::nullopt;
    Wide sum = 0;
    std::size_t scored = 0, below_half = 0;
    for (const StudentRow& student : sheet.students) {
      if (student.attendance != Attendance::kAssessed || c >= student.points.size()) continue;
      const std::int64_t point = student.points[c];
      sum += point;
      ++scored;
      if (max && 2 * static_cast<Wide>(point) < *max) ++below_half;
    }
    // Numbered as the table's columns go, which tells it from a pupil of the same name.
    const std::string name =
        fmt::format("{}. {}", c + 1, criterion.max ? criterion.name : criterion.line);
    b.Text(row, kNameCol, name, CellStyle::kCell);
    b.FitText(kNameCol, name);
    const double mean = scored > 0 ? static_cast<double>(sum) / static_cast<double>(scored) : 0;
    if (scored > 0) {
      b.Formula(row, kAverageCol, "=AVERAGE(" + columns[c] + ")", mean, CellStyle::kFigure);
      b.Fit(kAverageCol, static_cast<double>(fmt::formatted_size("{:.1f}", mean)));
    } else {
      b.Blank(row, kAverageCol, CellStyle::kFigure);
    }
    if (!max) {
      for (std::uint16_t col : {kMaxCol, kPercentCol, kBelowHalfCol, kDifficultyCol}) {
        b.Blank(row, col, CellStyle::kCell);
      }
      continue;
    }
    const std::string max_cell = Cell(row, kMaxCol), average_cell = Cell(row, kAverageCol);
    b.Number(row, kMaxCol, static_cast<double>(*max), CellStyle::kCell);
    b.Fit(kMaxCol, static_cast<double>(fmt::formatted_size("{}", *max)));
    // Points are whole numbers: 2 x points < maximum is points < half of it, rounded up.
    b.Formula(row, kBelowHalfCol,
              fmt::format("=COUNTIF({},\"<{}\")", columns[c], *max / 2 + *max % 2),
              static_cast<double>(below_half), CellStyle::kCell);
    if (scored == 0) {
      b.Blank(row, kPercentCol, CellStyle::kPercent);
      b.Blank(row, kDifficultyCol, CellStyle::kMark);
      continue;
    }
    b.Formula(row, kPercentCol, fmt::format("={}/{}", average_cell, max_cell),
              mean / static_cast<double>(*max), CellStyle::kPercent);
    // As exact as the mark: the average's sum x 100 against the band x the
    // maximum x the pupils; and a third is 3 x below half against the pupils.
    const bool low_average =
        sum * 100 < static_cast<Wide>(first_band) * *max * static_cast<Wide>(scored);
    const bool many_below_half = 3 * below_half >= scored;
    const std::string average_word = FormulaWord(WithBand(labels.difficulty_average, first_band));
    const std::string below_half_word = FormulaWord(labels.difficulty_below_half);
    const std::string average_rule =
        fmt::format("{}*100<{}*{}", average_cell, first_band, max_cell);
    const std::string below_half_rule =
        fmt::format("{}*3>=COUNT({})", Cell(row, kBelowHalfCol), columns[c]);
    std::string text = low_average ? average_word : std::string();
    if (low_average && many_below_half) text += "; ";
    if (many_below_half) text += below_half_word;
    b.TextFormula(
        row, kDifficultyCol,
        fmt::format("=IF({0},{2},\"\")&IF(AND({0},{1}),\"; \",\"\")&IF({1},{3},\"\")", average_rule,
                    below_half_rule, Quoted(average_word), Quoted(below_half_word)),
        text, CellStyle::kWrappedCell);
    FitWrapped(b, kDifficultyCol, text);
    difficulty_rows.emplace_back(row, std::move(text));
    b.FitBoldText(kDifficultyCol, labels.difficulty);
  }
  FitHeadingRow(b, head_row);
  b.layout().blocks.emplace_back(first_row, row - 1);
  // The rules a difficulty met wrap in their column, their row as tall as they need.
  for (const auto& [at, text] : difficulty_rows) {
    const int lines = grid::WrappedLines(text, b.layout().widths[kDifficultyCol], 1.0);
    if (lines > 1)
      b.layout().row_heights.emplace_back(at, std::min(lines * kLinePoints, kMaxRowPoints));
  }
  return row;
}

// The results analysis from row on: labels in the name column, figures
// beside them. The counts follow the marks column; every share is of the
// pupils assessed, and none is given while nobody has a mark. The levels and
// the analysis by criterion follow when the request gave their words.
// Returns the next free row.
std::uint32_t LayOutAnalysis(Builder& b, std::uint32_t row, const MarkSheet& sheet,
                             const Tally& tally, const TableRanges& ranges,
                             const MarkBands& bands) {
  const Labels& labels = sheet.labels;
  const auto assessed = static_cast<double>(tally.totals.size());
  const bool marked = !tally.marks.empty();
  const std::uint32_t first_row = row;
  b.Text(row, kNameCol, labels.analysis, CellStyle::kLabel);
  b.FitText(kNameCol, labels.analysis);
  ++row;
  auto line = [&](const std::string& label) {
    b.Text(row, kNameCol, label, CellStyle::kCell);
    b.FitText(kNameCol, label);
  };
  line(labels.pupils);
  b.Number(row++, kFigureCol, static_cast<double>(sheet.students.size()), CellStyle::kCell);
  const std::string assessed_cell = Cell(row, kFigureCol);
  line(labels.assessed);
  b.Formula(row++, kFigureCol, "=COUNT(" + ranges.totals + ")", assessed, CellStyle::kCell);
  b.Text(row, kNameCol, labels.mark, CellStyle::kHead);
  b.Text(row, kFigureCol, labels.count, CellStyle::kHead);
  b.FitText(kFigureCol, labels.count);
  b.Text(row, kShareCol, labels.share, CellStyle::kHead);
  b.FitText(kShareCol, labels.share);
  ++row;
  std::array<std::string, kHighestMark + 1> count_cell;
  for (int mark = kHighestMark; mark >= kLowestMark; --mark, ++row) {
    count_cell[mark] = Cell(row, kFigureCol);
    const int count = tally.with_mark[mark];
    b.Number(row, kNameCol, mark, CellStyle::kMark);
    b.Formula(row, kFigureCol, fmt::format("=COUNTIF({},{})", ranges.marks, mark), count,
              CellStyle::kCell);
    if (marked) {
      b.Formula(row, kShareCol, fmt::format("={}/{}", count_cell[mark], assessed_cell),
                count / assessed, CellStyle::kPercent);
    } else {
      b.Blank(row, kShareCol, CellStyle::kPercent);
    }
  }
  auto rate = [&](const std::string& label, int lowest_mark) {
    line(label);
    std::string sum;
    int count = 0;
    for (int mark = kHighestMark; mark >= lowest_mark; --mark) {
      sum += (sum.empty() ? "" : "+") + count_cell[mark];
      count += tally.with_mark[mark];
    }
    if (marked) {
      b.Formula(row, kFigureCol, fmt::format("=({})/{}", sum, assessed_cell), count / assessed,
                CellStyle::kPercent);
    } else {
      b.Blank(row, kFigureCol, CellStyle::kPercent);
    }
    ++row;
  };
  rate(labels.quality, /*lowest_mark=*/4);
  rate(labels.success, /*lowest_mark=*/3);
  line(labels.average_percent);
  if (tally.percents.empty()) {
    b.Blank(row, kFigureCol, CellStyle::kPercent);
  } else {
    b.Formula(row, kFigureCol, "=AVERAGE(" + ranges.percents + ")", Mean(tally.percents),
              CellStyle::kPercent);
  }
  b.layout().blocks.emplace_back(first_row, row);
  ++row;
  if (labels.levels.given()) {
    row = LayOutLevels(b, row + 1, sheet, bands, tally, ranges.marks, assessed_cell);
  }
  if (labels.criteria_analysis.given() && !sheet.criteria.empty()) {
    row = LayOutCriteria(b, row + 1, sheet, ranges.criteria, bands);
  }
  return row;
}

// The teacher's notes, each a heading and its text in rows of its own, from
// two rows below the last one used. Excel does not fit the height of a
// wrapped cell that is merged, so each line is a cell of its own, as wide
// as the table, its text running over the empty cells beside it.
void LayOutNotes(Builder& b, const AnalysisNotes& notes, const Labels& labels) {
  SheetLayout& layout = b.layout();
  std::uint32_t row = 0;
  for (const LayoutCell& cell : layout.cells) row = std::max(row, cell.row + 2);
  double width = 0;
  for (double column : layout.widths) width += std::min(column, kMaxColumnWidth);
  // A little room for the margins of the cells the text runs over.
  const auto chars = static_cast<std::size_t>(std::max(width - 2, 10.0));
  const std::uint32_t first_row = row;
  std::uint32_t last_row = row;
  for (const auto& [heading, text] : {std::pair{&labels.difficulties, &notes.difficulties},
                                      {&labels.causes, &notes.causes},
                                      {&labels.correction, &notes.correction}}) {
    if (text->empty()) continue;
    b.Text(row++, kNumberCol, *heading, CellStyle::kLabel);
    for (std::string& line : WrapNote(*text, chars)) {
      if (!line.empty()) b.Text(row, kNumberCol, std::move(line), CellStyle::kPlain);
      ++row;
    }
    last_row = row - 1;
    ++row;
  }
  if (row > first_row) layout.blocks.emplace_back(first_row, last_row);
}

// The page breaks below the table: each block that does not fit on the rest
// of its page begins the next one, and every page holds no more than
// page_points, so that the spreadsheet program never breaks a page of its own.
void Paginate(SheetLayout& layout, double page_points) {
  std::map<std::uint32_t, double> heights;
  for (const auto& [row, points] : layout.row_heights) heights[row] = points;
  auto height = [&](std::uint32_t row) {
    auto it = heights.find(row);
    return it == heights.end() ? kLinePoints : it->second;
  };
  std::uint32_t last = 0;
  for (const LayoutCell& cell : layout.cells) last = std::max(last, cell.row);
  const std::set<std::uint32_t> table_breaks(layout.page_breaks.begin(), layout.page_breaks.end());
  std::vector<std::uint32_t> breaks;
  double used = 0;
  std::size_t next = 0;
  for (std::uint32_t row = 0; row <= last; ++row) {
    if (table_breaks.contains(row)) {
      breaks.push_back(row);
      used = 0;
    } else if (next < layout.blocks.size() && layout.blocks[next].first == row) {
      double block = 0;
      for (std::uint32_t r = row; r <= layout.blocks[next].second; ++r) block += height(r);
      if (used > 0 && used + block > page_points) {
        breaks.push_back(row);
        used = 0;
      }
    }
    const double points = height(row);
    if (used > 0 && used + points > page_points) {
      breaks.push_back(row);
      used = 0;
    }
    used += points;
    if (next < layout.blocks.size() && layout.blocks[next].second == row) ++next;
  }
  layout.page_breaks = std::move(breaks);
}

}  // namespace

std::vector<std::string> WrapNote(std::string_view text, std::size_t width) {
  width = std::max<std::size_t>(width, 1);
  std::vector<std::string> lines;
  auto chars = [](std::string_view piece) { return static_cast<std::size_t>(DisplayWidth(piece)); };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view paragraph = text.substr(start, end - start);
    start = end + 1;
    std::string line;
    std::size_t line_chars = 0;
    bool any = false;
    std::size_t at = 0;
    while (at < paragraph.size()) {
      // The next word: a run of anything but blanks, tabs and carriage returns.
      auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
      while (at < paragraph.size() && blank(paragraph[at])) ++at;
      std::size_t word_end = at;
      while (word_end < paragraph.size() && !blank(paragraph[word_end])) ++word_end;
      std::string_view word = paragraph.substr(at, word_end - at);
      at = word_end;
      if (word.empty()) continue;
      any = true;
      std::size_t word_chars = chars(word);
      if (line_chars > 0 && line_chars + 1 + word_chars <= width) {
        line += ' ';
        line += word;
        line_chars += 1 + word_chars;
        continue;
      }
      if (line_chars > 0) lines.push_back(std::move(line));
      line.clear();
      line_chars = 0;
      // A word wider than a line is cut at character boundaries.
      while (word_chars > width) {
        std::size_t cut = 0;
        for (std::size_t taken = 0; cut < word.size(); ++cut) {
          if (IsContinuationByte(word[cut])) continue;
          if (taken++ == width) break;
        }
        lines.emplace_back(word.substr(0, cut));
        word.remove_prefix(cut);
        word_chars -= width;
      }
      line = std::string(word);
      line_chars = word_chars;
    }
    if (line_chars > 0 || !any) lines.push_back(std::move(line));
  }
  // No empty rows after the text's last line.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string SheetName(const std::string& label) { return SheetName(label, Labels{}.sheet); }

std::string SheetName(const std::string& label, const std::string& fallback) {
  std::string name;
  for (char c : label) {
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("[]:*?/\\").find(c) != std::string_view::npos) {
      continue;
    }
    name.push_back(c);
  }
  // Neither an apostrophe nor a blank at either end.
  auto edge = [](char c) { return c == '\'' || c == ' '; };
  while (!name.empty() && edge(name.back())) name.pop_back();
  std::size_t start = 0;
  while (start < name.size() && edge(name[start])) ++start;
  name.erase(0, start);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsContinuationByte(name[i])) continue;
    if (++chars > kMaxSheetNameChars) {
      name.resize(i);
      break;
    }
  }
  while (!name.empty() && edge(name.back())) name.pop_back();
  return name.empty() ? fallback : name;
}

std::string Footer(const std::string& label) {
  std::string footer = "&C";
  for (std::size_t i = 0; i < label.size();) {
    // Near the end of the label compare looks only at what is left, so a truncated placeholder is
    // copied as ordinary text.
    if (label.compare(i, 7, "{pages}") == 0) {
      footer += "&N";
      i += 7;
    } else if (label.compare(i, 6, "{page}") == 0) {
      footer += "&P";
      i += 6;
    } else {
      // A lone "&" would start a code of its own.
      footer += label[i] == '&' ? "&&" : std::string(1, label[i]);
      ++i;
    }
  }
  // Measured after the replacements, because doubling can lengthen a label: 127 ampersands alone
  // give 256 bytes. The default wording is far below the limit, so the recursion ends after one
  // step.
  if (footer.size() > kMaxFooterBytes) return Footer(Labels{}.page);
  return footer;
}

int PrintScale(const std::vector<double>& widths, bool landscape) {
  // A column prints about 7 pixels a character in the default font, but the
  // fonts that stand in for it where it is missing take up to 9 (DejaVu Sans
  // in LibreOffice), and the print must fit either way.
  constexpr double kWidestPixelsPerCharacter = 9;
  double pixels = 0;
  for (double width : widths) {
    pixels += kWidestPixelsPerCharacter * std::min(width, kMaxColumnWidth) + 5;
  }
  const double room = kPageWidthUsed * (landscape ? kLandscapePixels : kPortraitPixels);
  if (pixels <= room) return 100;
  // The spreadsheet programs take no scale below 10 %.
  return std::max(10, static_cast<int>(std::floor(100 * room / pixels)));
}

double PagePoints(int scale, bool landscape) {
  return kPageHeightUsed * (landscape ? kLandscapePoints : kPortraitPoints) * 100 / scale;
}

namespace {

// The sheet as LayOut describes it; with table_rows above zero, a page of
// the table holds that many rows of the default height, and each further
// page of it begins with a copy of its heading.
SheetLayout LayOutRows(const MarkSheet& sheet, std::chrono::year_month_day date,
                       const MarkBands& bands, std::uint32_t table_rows) {
  const Labels& labels = sheet.labels;
  const auto criteria = static_cast<std::uint16_t>(sheet.criteria.size());
  const std::uint16_t total_col = kFirstCriterionCol + criteria;
  const std::uint16_t max_col = total_col + 1;
  const std::uint16_t percent_col = total_col + 2;
  const std::uint16_t mark_col = total_col + 3;
  Builder b(mark_col + 1);
  b.layout().cells.reserve(sheet.header.size() * 2 + 40 +
                           (criteria + 7) * (sheet.students.size() + 2));

  // Title block: labels in the name column, values beside them.
  std::uint32_t row = 0;
  b.Text(row++, kNumberCol, labels.title, CellStyle::kTitle);
  auto labelled = [&](const std::string& label) {
    b.Text(row, kNameCol, label, CellStyle::kLabel);
    b.FitText(kNameCol, label);
  };
  for (const auto& [label, value] : {std::pair{&labels.template_name, &sheet.template_name},
                                     {&labels.class_name, &sheet.class_name}}) {
    if (value->empty()) continue;
    labelled(*label);
    b.Text(row++, kNameCol + 1, *value, CellStyle::kPlain);
  }
  const std::string* header_labels[] = {&labels.grade, &labels.quarter, &labels.exam};
  for (std::size_t i = 0; i < sheet.header.size(); ++i, ++row) {
    if (i < std::size(header_labels)) labelled(*header_labels[i]);
    b.Text(row, kNameCol + 1, sheet.header[i], CellStyle::kPlain);
  }
  labelled(labels.date);
  b.Date(row, kNameCol + 1, date, CellStyle::kDate);
  row += 2;

  // Table heading.
  const std::uint32_t head_row = row++;
  auto heading = [&](std::uint16_t col, std::string text) {
    b.FitText(col, text);
    b.Text(head_row, col, std::move(text), CellStyle::kHead);
  };
  heading(kNumberCol, labels.number);
  heading(kNameCol, labels.name);
  Wide max_total = 0;
  for (std::uint16_t c = 0; c < criteria; ++c) {
    const Criterion& criterion = sheet.criteria[c];
    heading(kFirstCriterionCol + c, CriterionHeading(criterion));
    if (criterion.max) max_total += *criterion.max;
  }
  heading(total_col, labels.total);
  heading(max_col, labels.max);
  heading(percent_col, labels.percent);
  heading(mark_col, labels.mark);
  const auto max_value = static_cast<double>(max_total);

  // One row per student, in request order.
  const std::uint32_t first_student = row;
  Tally tally;
  tally.criterion_values.resize(criteria);
  // Every row so far is of the default height.
  std::uint32_t on_page = row;
  std::vector<LayoutCell> heading_cells;
  for (const LayoutCell& cell : b.layout().cells) {
    if (cell.row == head_row) heading_cells.push_back(cell);
  }
  for (std::size_t s = 0; s < sheet.students.size(); ++s, ++row, ++on_page) {
    if (table_rows > 0 && on_page >= table_rows) {
      // The heading again at the top of the page: its words are text, which
      // the formulas over the columns pass over.
      b.layout().page_breaks.push_back(row);
      for (LayoutCell cell : heading_cells) {
        cell.row = row;
        b.layout().cells.push_back(std::move(cell));
      }
      ++row;
      on_page = 1;
    }
    const StudentRow& student = sheet.students[s];
    b.Number(row, kNumberCol, static_cast<double>(s + 1), CellStyle::kCell);
    b.Text(row, kNameCol, student.name, CellStyle::kCell);
    b.FitText(kNameCol, student.name);
    if (student.attendance != Attendance::kAssessed) {
      // Nothing to add up: the absent are marked so in every criterion.
      for (std::uint16_t c = 0; c < criteria; ++c) {
        if (student.attendance == Attendance::kAbsent) {
          b.Text(row, kFirstCriterionCol + c, labels.absent, CellStyle::kAbsent);
          b.FitText(kFirstCriterionCol + c, labels.absent);
        } else {
          b.Blank(row, kFirstCriterionCol + c, CellStyle::kCell);
        }
      }
      for (std::uint16_t col : {total_col, max_col, percent_col, mark_col}) {
        b.Blank(row, col, CellStyle::kCell);
      }
      continue;
    }
    Wide total = 0;
    for (std::uint16_t c = 0; c < criteria; ++c) {
      if (c >= student.points.size()) {
        b.Blank(row, kFirstCriterionCol + c, CellStyle::kCell);
        continue;
      }
      std::int64_t point = student.points[c];
      const auto& max = sheet.criteria[c].max;
      bool bad = point < 0 || (max && point > *max);
      b.Number(row, kFirstCriterionCol + c, static_cast<double>(point),
               bad ? CellStyle::kOutOfRange : CellStyle::kCell);
      b.Fit(kFirstCriterionCol + c, static_cast<double>(fmt::formatted_size("{}", point)));
      tally.criterion_values[c].push_back(static_cast<double>(point));
      total += point;
    }
    const auto total_value = static_cast<double>(total);
    tally.totals.push_back(total_value);
    if (criteria > 0) {
      b.Formula(row, total_col, "=SUM(" + Range(row, kFirstCriterionCol, row, total_col - 1) + ")",
                total_value, CellStyle::kCell);
    } else {
      b.Number(row, total_col, 0, CellStyle::kCell);
    }
    b.Fit(total_col, static_cast<double>(fmt::formatted_size("{}", total_value)));
    b.Number(row, max_col, max_value, CellStyle::kCell);
    std::optional<int> mark = MarkFor(total, max_total, bands);
    if (!mark) {
      b.Blank(row, percent_col, CellStyle::kPercent);
      b.Blank(row, mark_col, CellStyle::kMark);
      continue;
    }
    double percent = total_value / max_value;
    tally.percents.push_back(percent);
    tally.marks.push_back(*mark);
    ++tally.with_mark[*mark];
    b.Formula(row, percent_col, "=" + Cell(row, total_col) + "/" + Cell(row, max_col), percent,
              CellStyle::kPercent);
    b.Formula(row, mark_col, MarkFormula(Cell(row, total_col), Cell(row, max_col), bands), *mark,
              CellStyle::kMark);
  }
  const std::uint32_t last_student = row - 1;
  auto column = [&](std::uint16_t col) { return Range(first_student, col, last_student, col); };

  // Class average; AVERAGE skips blank and text cells, and so does the stored value.
  if (!sheet.students.empty()) {
    b.Text(row, kNameCol, labels.average, CellStyle::kAverageLabel);
    b.FitBoldText(kNameCol, labels.average);
    b.Blank(row, kNumberCol, CellStyle::kAverageLabel);
    auto average = [&](std::uint16_t col, const std::vector<double>& values, CellStyle style) {
      if (values.empty()) {
        b.Blank(row, col, style);
        return;
      }
      b.Formula(row, col, "=AVERAGE(" + column(col) + ")", Mean(values), style);
    };
    for (std::uint16_t c = 0; c < criteria; ++c) {
      average(kFirstCriterionCol + c, tally.criterion_values[c], CellStyle::kAverage);
    }
    average(total_col, tally.totals, CellStyle::kAverage);
    b.Number(row, max_col, max_value, CellStyle::kAverage);
    average(percent_col, tally.percents, CellStyle::kAveragePercent);
    average(mark_col, tally.marks, CellStyle::kAverage);
    b.layout().blocks.emplace_back(row, row);
    // A blank row, then the analysis.
    TableRanges ranges{column(total_col), column(percent_col), column(mark_col), {}};
    for (std::uint16_t c = 0; c < criteria; ++c) {
      ranges.criteria.push_back(column(kFirstCriterionCol + c));
    }
    LayOutAnalysis(b, row + 2, sheet, tally, ranges, bands);
  }
  LayOutNotes(b, sheet.notes, labels);

  b.Fit(max_col, static_cast<double>(fmt::formatted_size("{}", max_value)));
  b.Fit(total_col, static_cast<double>(fmt::formatted_size("{:.1f}", max_value)));
  b.FitText(percent_col, "100.0%");

  SheetLayout& layout = b.layout();
  double pixels = 0;
  for (double& width : layout.widths) {
    width = std::min(width, kMaxColumnWidth);
    pixels += 7 * width + 5;
  }
  layout.heading_row = head_row;
  layout.frozen_cols = kFirstCriterionCol;
  layout.sheet_name = SheetName(labels.sheet);
  layout.footer = Footer(labels.page);
  layout.landscape = pixels > kPortraitPixels;
  // The heading is copied onto each page of the table instead, so that no
  // block below it is headed by the table's columns.
  layout.repeat_heading = false;
  return std::move(layout);
}

}  // namespace

SheetLayout LayOut(const MarkSheet& sheet, std::chrono::year_month_day date,
                   const MarkBands& bands) {
  SheetLayout layout = LayOutRows(sheet, date, bands, 0);
  const int scale = PrintScale(layout.widths, layout.landscape);
  const double page_points = PagePoints(scale, layout.landscape);
  const auto table_rows = static_cast<std::uint32_t>(page_points / kLinePoints);
  // The widths are known now; a table longer than its first page is laid out
  // again with the heading copied onto the pages it runs over.
  if (layout.heading_row + 1 + sheet.students.size() > table_rows) {
    layout = LayOutRows(sheet, date, bands, table_rows);
  }
  layout.print_scale = scale;
  Paginate(layout, page_points);
  return layout;
}

}  // namespace sheet
