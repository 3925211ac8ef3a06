#include "sheet/summary_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/layout_builder.h"

namespace sheet {

namespace {

using grid::Builder;
using grid::Cell;
using grid::Range;

// The columns whose texts wrap, and how wide each grows before they do: the
// table has to fit the width of a page on its side and stay readable there.
constexpr std::pair<std::uint16_t, double> kWrappedColumns[] = {
    {kSummaryTeacherCol, 20}, {kSummaryTemplateCol, 24}, {kSummaryGradeCol, 10},
    {kSummaryClassCol, 10},   {kSummaryStatusCol, 18},
};

// The columns of counts, each added up by the subtotal and total rows.
constexpr std::uint16_t kCountCols[] = {
    kSummaryPupilsCol,    kSummaryAssessedCol,  kSummaryAbsentCol, kSummaryMark5Col,
    kSummaryMark5Col + 1, kSummaryMark5Col + 2, kSummaryMark2Col,  kSummaryLowCol,
    kSummaryMediumCol,    kSummaryHighCol,
};

// What a row shows, for one assessment or pooled over several.
struct Figures {
  Wide pupils = 0;
  Wide assessed = 0;
  Wide absent = 0;
  std::array<Wide, kHighestMark + 1> with_mark{};
  // The stored average percentage of the marked pupils; none while nobody
  // has a mark.
  std::optional<double> average{};

  Wide Marked() const {
    Wide marked = 0;
    for (int mark = kLowestMark; mark <= kHighestMark; ++mark) marked += with_mark[mark];
    return marked;
  }
  Wide Count(std::uint16_t col) const {
    switch (col) {
      case kSummaryPupilsCol:
        return pupils;
      case kSummaryAssessedCol:
        return assessed;
      case kSummaryAbsentCol:
        return absent;
      case kSummaryLowCol:
        return with_mark[kLowestMark];
      case kSummaryMediumCol:
        return with_mark[kLowestMark + 1] + with_mark[kHighestMark - 1];
      case kSummaryHighCol:
        return with_mark[kHighestMark];
      default:
        return with_mark[kHighestMark - (col - kSummaryMark5Col)];
    }
  }
  void Add(const Figures& row) {
    pupils += row.pupils;
    assessed += row.assessed;
    absent += row.absent;
    for (int mark = kLowestMark; mark <= kHighestMark; ++mark)
      with_mark[mark] += row.with_mark[mark];
  }
};

// The class sheet's figures for the same assessment: a mark for each total
// when there is a maximum, the average of the marked pupils' percentages.
Figures FiguresOf(const AssessmentResult& assessment, const MarkBands& bands) {
  Figures figures;
  figures.pupils = assessment.pupils;
  figures.absent = assessment.absent;
  figures.assessed = static_cast<Wide>(assessment.totals.size());
  double percents = 0;
  for (std::int64_t total : assessment.totals) {
    std::optional<int> mark = MarkFor(total, assessment.max, bands);
    if (!mark) continue;
    ++figures.with_mark[*mark];
    percents += static_cast<double>(total) / static_cast<double>(assessment.max);
  }
  if (Wide marked = figures.Marked(); marked > 0) {
    figures.average = percents / static_cast<double>(marked);
  }
  return figures;
}

// Each "{name}" of text replaced by value; what value brings in is not
// looked at again. A label around the longest text a request may hold is cut
// (at a character's start) to what a cell holds.
std::string Fill(std::string_view text, std::string_view name, std::string_view value) {
  const std::string key = fmt::format("{{{}}}", name);
  std::string filled;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, key.size(), key) == 0) {
      filled += value;
      at += key.size();
    } else {
      filled += text[at++];
    }
  }
  if (filled.size() > kMaxTextBytes) {
    std::size_t cut = kMaxTextBytes;
    while (cut > 0 && grid::IsContinuationByte(filled[cut])) --cut;
    filled.resize(cut);
  }
  return filled;
}

bool IsWholeNumber(std::string_view grade) {
  return !grade.empty() &&
         std::all_of(grade.begin(), grade.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Grades that are whole numbers by value (of any length), then other grades
// in byte order, then the empty grade; "07" and "7" stay apart, in byte order.
struct GradeBefore {
  bool operator()(std::string_view a, std::string_view b) const {
    auto rank = [](std::string_view grade) {
      return grade.empty() ? 2 : IsWholeNumber(grade) ? 0 : 1;
    };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (rank(a) == 0) {
      auto value = [](std::string_view grade) {
        return grade.substr(std::min(grade.find_first_not_of('0'), grade.size()));
      };
      std::string_view x = value(a), y = value(b);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
    }
    return a < b;
  }
};

class SummaryLayout {
 public:
  SummaryLayout(const SchoolSummary& summary, const MarkBands& bands)
      : summary_(summary), labels_(summary.labels), bands_(bands), b_(kSummaryColumns) {}

  SheetLayout Build(std::chrono::year_month_day date) {
    std::uint32_t row = TitleBlock(date);
    head_row_ = row;
    Heading(row++);
    first_row_ = row;

    std::map<std::string_view, std::vector<std::size_t>, GradeBefore> groups;
    for (std::size_t i = 0; i < summary_.assessments.size(); ++i) {
      groups[summary_.assessments[i].grade].push_back(i);
    }
    b_.layout().cells.reserve(20 * (summary_.assessments.size() + groups.size() + 12));
    std::size_t number = 0;
    std::vector<std::pair<std::uint32_t, Figures>> subtotals;
    // The marked pupils' percentages of every row, added in the order of the
    // rows, as the total's long form adds them.
    double all_weighted = 0;
    for (const auto& [grade, members] : groups) {
      const std::uint32_t first = row;
      Figures pooled;
      double weighted = 0;  // the marked pupils' percentages, as SUMPRODUCT adds them
      for (std::size_t i : members) {
        const AssessmentResult& assessment = summary_.assessments[i];
        Figures figures = FiguresOf(assessment, bands_);
        AssessmentRow(row++, ++number, assessment, figures);
        const double percents = figures.average.value_or(0) * static_cast<double>(figures.Marked());
        weighted += percents;
        all_weighted += percents;
        pooled.Add(figures);
      }
      if (pooled.Marked() > 0) pooled.average = weighted / static_cast<double>(pooled.Marked());
      SubtotalRow(row, first, row - 1, grade, pooled);
      subtotals.emplace_back(row++, pooled);
    }
    TotalRow(row, subtotals, all_weighted);
    return Finish(row);
  }

 private:
  // Returns the row after the block and the blank row below it.
  std::uint32_t TitleBlock(std::chrono::year_month_day date) {
    std::uint32_t row = 0;
    b_.Text(row++, kSummaryNumberCol, labels_.title, CellStyle::kTitle);
    auto label = [&](const std::string& text) {
      b_.Text(row, kSummaryTeacherCol, text, CellStyle::kLabel);
      b_.FitBoldText(kSummaryTeacherCol, text);
    };
    for (const auto& [word, value] : {std::pair{&labels_.year, &summary_.year},
                                      {&labels_.quarter, &summary_.quarter},
                                      {&labels_.exam, &summary_.exam},
                                      {&labels_.grade, &summary_.grade}}) {
      if (value->empty()) continue;
      label(*word);
      b_.Text(row++, kSummaryTeacherCol + 1, *value, CellStyle::kPlain);
    }
    label(labels_.made);
    b_.Date(row++, kSummaryTeacherCol + 1, date, CellStyle::kDate);
    return row + 1;
  }

  void Heading(std::uint32_t row) {
    const std::string* words[] = {
        &labels_.number,
        &labels_.teacher,
        &labels_.template_name,
        &labels_.grade,
        &labels_.class_name,
        &labels_.date,
        &labels_.pupils,
        &labels_.assessed,
        &labels_.absent,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        &labels_.quality,
        &labels_.success,
        &labels_.average_percent,
        &labels_.low,
        &labels_.medium,
        &labels_.high,
        &labels_.status,
    };
    static_assert(std::size(words) == kSummaryColumns);
    for (std::uint16_t col = 0; col < kSummaryColumns; ++col) {
      std::string word =
          words[col] != nullptr
              ? std::string(*words[col])
              : Fill(labels_.mark, "mark", std::to_string(kHighestMark - (col - kSummaryMark5Col)));
      // Upright headings would make the many columns of figures as wide as
      // their words, and the table too small to read on one page's width.
      if (col >= kSummaryPupilsCol && col < kSummaryStatusCol) {
        grid::RotatedHeading(b_, row, col, word);
      } else {
        grid::Heading(b_, row, col, word);
      }
    }
  }

  // A text that wraps within its column, which grows to fit it up to its cap.
  void Wrapped(std::uint32_t row, std::uint16_t col, std::string text) {
    for (const auto& [wrapped, cap] : kWrappedColumns) {
      if (wrapped == col) b_.Fit(col, std::min(grid::DisplayWidth(text), cap - 2));
    }
    b_.Text(row, col, std::move(text), CellStyle::kWrappedCell);
  }

  void Count(std::uint32_t row, std::uint16_t col, Wide value, CellStyle style) {
    b_.Number(row, col, static_cast<double>(value), style);
    b_.Fit(col, static_cast<double>(fmt::formatted_size("{}", static_cast<double>(value))));
  }

  void SumFormula(std::uint32_t row, std::uint16_t col, std::string formula, Wide value) {
    b_.Formula(row, col, std::move(formula), static_cast<double>(value), CellStyle::kTotalCell);
    b_.FitBoldText(col, fmt::format("{}", static_cast<double>(value)));
  }

  // Quality and success from the row's own counts over denominator (the
  // assessed, or for pooled rows those with a mark); blank while nobody has
  // a mark.
  void Rates(std::uint32_t row, const Figures& figures, const std::string& denominator,
             Wide divisor, CellStyle style) {
    auto count = [&](int mark) { return Cell(row, kSummaryMark5Col + (kHighestMark - mark)); };
    for (auto [col, lowest] : {std::pair{kSummaryQualityCol, 4}, {kSummarySuccessCol, 3}}) {
      if (figures.Marked() == 0) {
        b_.Blank(row, col, style);
        continue;
      }
      std::string sum;
      Wide passed = 0;
      for (int mark = kHighestMark; mark >= lowest; --mark) {
        sum += (sum.empty() ? "" : "+") + count(mark);
        passed += figures.with_mark[mark];
      }
      b_.Formula(row, col, fmt::format("=({})/{}", sum, denominator),
                 static_cast<double>(passed) / static_cast<double>(divisor), style);
    }
  }

  void AssessmentRow(std::uint32_t row, std::size_t number, const AssessmentResult& assessment,
                     const Figures& figures) {
    Count(row, kSummaryNumberCol, static_cast<Wide>(number), CellStyle::kCell);
    Wrapped(row, kSummaryTeacherCol, assessment.teacher);
    Wrapped(row, kSummaryTemplateCol, assessment.template_name);
    Wrapped(row, kSummaryGradeCol,
            assessment.grade.empty() ? std::string(labels_.grade_unknown) : assessment.grade);
    Wrapped(row, kSummaryClassCol, assessment.class_name);
    if (assessment.date) {
      b_.Date(row, kSummaryDateCol, *assessment.date, CellStyle::kDateCell);
    } else {
      b_.Blank(row, kSummaryDateCol, CellStyle::kDateCell);
    }
    for (std::uint16_t col : kCountCols) Count(row, col, figures.Count(col), CellStyle::kCell);
    Rates(row, figures, Cell(row, kSummaryAssessedCol), figures.assessed, CellStyle::kPercent);
    if (figures.average) {
      b_.Number(row, kSummaryAverageCol, *figures.average, CellStyle::kPercent);
    } else {
      b_.Blank(row, kSummaryAverageCol, CellStyle::kPercent);
    }
    const bool complete = figures.assessed + figures.absent == figures.pupils;
    Wrapped(row, kSummaryStatusCol,
            complete ? std::string(labels_.complete)
                     : Fill(Fill(labels_.unfinished, "assessed",
                                 fmt::format("{}", assessment.totals.size())),
                            "pupils", fmt::format("{}", assessment.pupils)));
  }

  // The label of a subtotal or total row, and blank bold cells around it, so
  // that it runs on over the texts' columns and the number column stays
  // empty (the total's long form tells the assessments' rows by their number).
  void TotalLabel(std::uint32_t row, std::string label) {
    b_.Blank(row, kSummaryNumberCol, CellStyle::kAverageLabel);
    b_.Text(row, kSummaryTeacherCol, std::move(label), CellStyle::kAverageLabel);
    for (std::uint16_t col = kSummaryTemplateCol; col <= kSummaryDateCol; ++col) {
      b_.Blank(row, col, CellStyle::kAverageLabel);
    }
    b_.Blank(row, kSummaryStatusCol, CellStyle::kAverageLabel);
  }

  void PooledRates(std::uint32_t row, const Figures& figures) {
    Rates(row, figures, fmt::format("SUM({})", Range(row, kSummaryMark5Col, row, kSummaryMark2Col)),
          figures.Marked(), CellStyle::kAveragePercent);
  }

  void SubtotalRow(std::uint32_t row, std::uint32_t first, std::uint32_t last,
                   std::string_view grade, const Figures& pooled) {
    TotalLabel(row, grade.empty() ? std::string(labels_.subtotal_unknown)
                                  : Fill(labels_.subtotal, "grade", grade));
    for (std::uint16_t col : kCountCols) {
      SumFormula(row, col, fmt::format("=SUM({})", Range(first, col, last, col)),
                 pooled.Count(col));
    }
    PooledRates(row, pooled);
    if (!pooled.average) {
      b_.Blank(row, kSummaryAverageCol, CellStyle::kAveragePercent);
      return;
    }
    std::string counts;
    for (std::uint16_t col = kSummaryMark5Col; col <= kSummaryMark2Col; ++col) {
      counts += (counts.empty() ? "" : "+") + Range(first, col, last, col);
    }
    b_.Formula(row, kSummaryAverageCol,
               fmt::format("=SUMPRODUCT({},{})/SUM({})",
                           Range(first, kSummaryAverageCol, last, kSummaryAverageCol), counts,
                           Range(first, kSummaryMark5Col, last, kSummaryMark2Col)),
               *pooled.average, CellStyle::kAveragePercent);
  }

  // The school's total adds up the subtotal rows; with so many grades that
  // such a formula would be too long for a spreadsheet program, it adds up
  // every assessment's row instead, told from the subtotals by its number.
  void TotalRow(std::uint32_t row, const std::vector<std::pair<std::uint32_t, Figures>>& subtotals,
                double all_weighted) {
    TotalLabel(row, labels_.total);
    Figures school;
    for (const auto& [at, figures] : subtotals) school.Add(figures);
    const std::string marked =
        fmt::format("SUM({})", Range(row, kSummaryMark5Col, row, kSummaryMark2Col));
    if (subtotals.empty()) {
      for (std::uint16_t col : kCountCols) Count(row, col, 0, CellStyle::kTotalCell);
      PooledRates(row, school);
      b_.Blank(row, kSummaryAverageCol, CellStyle::kAveragePercent);
      return;
    }

    // The short forms, over the subtotal rows.
    double weighted = 0;
    std::string average;
    for (const auto& [at, figures] : subtotals) {
      weighted += figures.average.value_or(0) * static_cast<double>(figures.Marked());
      average +=
          fmt::format("{}{}*SUM({})", average.empty() ? "" : "+", Cell(at, kSummaryAverageCol),
                      Range(at, kSummaryMark5Col, at, kSummaryMark2Col));
    }
    average = fmt::format("=({})/{}", average, marked);
    auto sum_of_subtotals = [&](std::uint16_t col) {
      std::string sum;
      for (const auto& [at, figures] : subtotals) sum += (sum.empty() ? "=" : "+") + Cell(at, col);
      return sum;
    };
    bool short_forms = average.size() <= kMaxFormulaChars;
    for (std::uint16_t col : kCountCols) {
      short_forms = short_forms && sum_of_subtotals(col).size() <= kMaxFormulaChars;
    }
    const std::uint32_t last = row - 1;
    auto all_rows = [&](std::uint16_t col) { return Range(first_row_, col, last, col); };
    if (!short_forms) {
      // The rows with a number in the number column are the assessments'.
      const std::string numbered = all_rows(kSummaryNumberCol);
      weighted = all_weighted;
      std::string counts;
      for (std::uint16_t col = kSummaryMark5Col; col <= kSummaryMark2Col; ++col) {
        counts += (counts.empty() ? "" : "+") + all_rows(col);
      }
      average = fmt::format("=SUMPRODUCT(ISNUMBER({})*{}*({}))/{}", numbered,
                            all_rows(kSummaryAverageCol), counts, marked);
    }
    for (std::uint16_t col : kCountCols) {
      std::string formula = short_forms ? sum_of_subtotals(col)
                                        : fmt::format("=SUMIF({},\">0\",{})",
                                                      all_rows(kSummaryNumberCol), all_rows(col));
      SumFormula(row, col, std::move(formula), school.Count(col));
    }
    PooledRates(row, school);
    if (school.Marked() == 0) {
      b_.Blank(row, kSummaryAverageCol, CellStyle::kAveragePercent);
    } else {
      b_.Formula(row, kSummaryAverageCol, std::move(average),
                 weighted / static_cast<double>(school.Marked()), CellStyle::kAveragePercent);
    }
  }

  SheetLayout Finish(std::uint32_t last_row) {
    b_.FitText(kSummaryDateCol, "00.00.0000");
    for (std::uint16_t col : {kSummaryQualityCol, kSummarySuccessCol, kSummaryAverageCol}) {
      b_.FitText(col, "100.0%");
    }
    SheetLayout& layout = b_.layout();
    double pixels = 0;
    for (double& width : layout.widths) {
      width = std::min(width, kMaxColumnWidth);
      pixels += 7 * width + 5;
    }
    grid::FitHeadingRow(b_, head_row_);
    // Rows whose texts wrap are as tall as their longest.
    std::vector<int> lines(last_row + 1, 1);
    for (const LayoutCell& cell : layout.cells) {
      if (cell.style != CellStyle::kWrappedCell) continue;
      lines[cell.row] =
          std::max(lines[cell.row],
                   grid::WrappedLines(cell.text, layout.widths[cell.col], /*letter_width=*/1));
    }
    for (std::uint32_t row = first_row_; row <= last_row; ++row) {
      if (lines[row] > 1) {
        layout.row_heights.emplace_back(row, std::min(lines[row] * kLinePoints, kMaxRowPoints));
      }
    }
    layout.heading_row = head_row_;
    // Nothing follows the table, so the heading repeats on every page it runs onto.
    layout.repeat_heading = true;
    layout.frozen_cols = kSummaryTemplateCol;
    layout.sheet_name = SheetName(labels_.sheet, SummaryLabels{}.sheet);
    layout.footer = Footer(labels_.page);
    layout.landscape = pixels > kPortraitPixels;
    return std::move(layout);
  }

  const SchoolSummary& summary_;
  const SummaryLabels& labels_;
  const MarkBands& bands_;
  Builder b_;
  std::uint32_t head_row_ = 0;
  std::uint32_t first_row_ = 0;
};

}  // namespace

SheetLayout LayOutSummary(const SchoolSummary& summary, std::chrono::year_month_day date,
                          const MarkBands& bands) {
  return SummaryLayout(summary, bands).Build(date);
}

}  // namespace sheet
