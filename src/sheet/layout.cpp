#include "sheet/layout.h"

#include <fmt/format.h>
#include <xlsxwriter/utility.h>

#include <algorithm>
#include <iterator>

#include "sheet/render.h"

namespace sheet {

namespace {

// Characters, not bytes: a Cyrillic name is as wide as a Latin one.
double DisplayWidth(std::string_view text) {
  return static_cast<double>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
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

  SheetLayout& layout() { return layout_; }

 private:
  SheetLayout layout_;
};

}  // namespace

SheetLayout LayOut(const MarkSheet& sheet, std::chrono::year_month_day date) {
  const auto criteria = static_cast<std::uint16_t>(sheet.criteria.size());
  const std::uint16_t total_col = kFirstCriterionCol + criteria;
  const std::uint16_t max_col = total_col + 1;
  const std::uint16_t percent_col = total_col + 2;
  Builder b(percent_col + 1);
  b.layout().cells.reserve(sheet.header.size() * 2 + 8 +
                           (criteria + 6) * (sheet.students.size() + 2));

  // Title block: labels in the name column, values beside them.
  std::uint32_t row = 0;
  b.Text(row++, kNumberCol, kTitle, CellStyle::kTitle);
  static constexpr const char* kLabels[] = {kGradeLabel, kQuarterLabel, kExamLabel};
  for (std::size_t i = 0; i < sheet.header.size(); ++i, ++row) {
    if (i < std::size(kLabels)) {
      b.Text(row, kNameCol, kLabels[i], CellStyle::kLabel);
      b.Fit(kNameCol, DisplayWidth(kLabels[i]));
    }
    b.Text(row, kNameCol + 1, sheet.header[i], CellStyle::kPlain);
  }
  b.Text(row, kNameCol, kDateLabel, CellStyle::kLabel);
  b.Date(row, kNameCol + 1, date, CellStyle::kDate);
  row += 2;

  // Table heading.
  const std::uint32_t head_row = row++;
  auto heading = [&](std::uint16_t col, std::string text) {
    b.Fit(col, DisplayWidth(text));
    b.Text(head_row, col, std::move(text), CellStyle::kHead);
  };
  heading(kNumberCol, kNumberHeading);
  heading(kNameCol, kNameHeading);
  double max_total = 0;
  for (std::uint16_t c = 0; c < criteria; ++c) {
    const Criterion& criterion = sheet.criteria[c];
    heading(kFirstCriterionCol + c, CriterionHeading(criterion));
    if (criterion.max) max_total += static_cast<double>(*criterion.max);
  }
  heading(total_col, kTotalHeading);
  heading(max_col, kMaxHeading);
  heading(percent_col, kPercentHeading);

  // One row per student, in request order.
  const std::uint32_t first_student = row;
  std::vector<std::vector<double>> column_values(criteria);
  std::vector<double> totals, percents;
  for (std::size_t s = 0; s < sheet.students.size(); ++s, ++row) {
    const StudentRow& student = sheet.students[s];
    b.Number(row, kNumberCol, static_cast<double>(s + 1), CellStyle::kCell);
    b.Text(row, kNameCol, student.name, CellStyle::kCell);
    b.Fit(kNameCol, DisplayWidth(student.name));
    double total = 0;
    for (std::uint16_t c = 0; c < criteria; ++c) {
      if (c >= student.points.size()) {
        b.Blank(row, kFirstCriterionCol + c, CellStyle::kCell);
        continue;
      }
      double point = student.points[c];
      const auto& max = sheet.criteria[c].max;
      bool bad = point < 0 || (max && point > static_cast<double>(*max));
      b.Number(row, kFirstCriterionCol + c, point, bad ? CellStyle::kOutOfRange : CellStyle::kCell);
      b.Fit(kFirstCriterionCol + c, static_cast<double>(fmt::formatted_size("{}", point)));
      column_values[c].push_back(point);
      total += point;
    }
    totals.push_back(total);
    if (criteria > 0) {
      b.Formula(row, total_col, "=SUM(" + Range(row, kFirstCriterionCol, row, total_col - 1) + ")",
                total, CellStyle::kCell);
    } else {
      b.Number(row, total_col, 0, CellStyle::kCell);
    }
    b.Number(row, max_col, max_total, CellStyle::kCell);
    if (max_total > 0) {
      double percent = total / max_total;
      percents.push_back(percent);
      b.Formula(row, percent_col, "=" + Cell(row, total_col) + "/" + Cell(row, max_col), percent,
                CellStyle::kPercent);
    } else {
      b.Blank(row, percent_col, CellStyle::kPercent);
    }
  }
  const std::uint32_t last_student = row - 1;

  // Class average; AVERAGE skips blank cells, and so does the stored value.
  if (!sheet.students.empty()) {
    b.Text(row, kNameCol, kAverageLabel, CellStyle::kAverageLabel);
    b.Fit(kNameCol, DisplayWidth(kAverageLabel));
    b.Blank(row, kNumberCol, CellStyle::kAverageLabel);
    auto average = [&](std::uint16_t col, const std::vector<double>& values, CellStyle style) {
      if (values.empty()) {
        b.Blank(row, col, style);
        return;
      }
      b.Formula(row, col, "=AVERAGE(" + Range(first_student, col, last_student, col) + ")",
                Mean(values), style);
    };
    for (std::uint16_t c = 0; c < criteria; ++c) {
      average(kFirstCriterionCol + c, column_values[c], CellStyle::kAverage);
    }
    average(total_col, totals, CellStyle::kAverage);
    b.Number(row, max_col, max_total, CellStyle::kAverage);
    average(percent_col, percents, CellStyle::kAveragePercent);
  }

  b.Fit(total_col, static_cast<double>(fmt::formatted_size("{:.1f}", max_total)));
  b.Fit(max_col, static_cast<double>(fmt::formatted_size("{}", max_total)));
  b.Fit(percent_col, DisplayWidth("100.0%"));

  SheetLayout& layout = b.layout();
  for (double& width : layout.widths) width = std::min(width, kMaxColumnWidth);
  layout.heading_row = head_row;
  layout.frozen_cols = kFirstCriterionCol;
  return std::move(layout);
}

}  // namespace sheet
