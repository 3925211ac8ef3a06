#include "sheet/render.h"

#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace sheet {

namespace {

// workbook_close() both writes the file and frees the workbook. The owner
// closes it on early exits; the success path releases it into an explicit
// close so that the write's result is seen.
struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookCloser>;

struct Formats {
  lxw_format* title;
  lxw_format* label;
  lxw_format* date;
  lxw_format* head;
  lxw_format* cell;
  lxw_format* out_of_range;
  lxw_format* percent;
  lxw_format* average_label;
  lxw_format* average;
  lxw_format* average_percent;
};

constexpr lxw_color_t kHeadFill = 0xD9E1F2;
constexpr lxw_color_t kWarningFill = 0xFFC7CE;
constexpr lxw_color_t kWarningText = 0x9C0006;
constexpr char kPercentFormat[] = "0.0%";
constexpr char kAverageFormat[] = "0.0";
constexpr char kDateFormat[] = "dd.mm.yyyy";
constexpr std::uint8_t kPaperA4 = 9;
constexpr double kMinColumnWidth = 4;
constexpr double kMaxColumnWidth = 40;

lxw_format* Bordered(lxw_workbook* workbook) {
  lxw_format* format = workbook_add_format(workbook);
  format_set_border(format, LXW_BORDER_THIN);
  return format;
}

Formats AddFormats(lxw_workbook* workbook) {
  Formats f{};
  f.title = workbook_add_format(workbook);
  format_set_bold(f.title);
  format_set_font_size(f.title, 14);

  f.label = workbook_add_format(workbook);
  format_set_bold(f.label);

  f.date = workbook_add_format(workbook);
  format_set_num_format(f.date, kDateFormat);
  format_set_align(f.date, LXW_ALIGN_LEFT);

  f.head = Bordered(workbook);
  format_set_bold(f.head);
  format_set_text_wrap(f.head);
  format_set_align(f.head, LXW_ALIGN_CENTER);
  format_set_align(f.head, LXW_ALIGN_VERTICAL_CENTER);
  format_set_bg_color(f.head, kHeadFill);

  f.cell = Bordered(workbook);

  f.out_of_range = Bordered(workbook);
  format_set_bg_color(f.out_of_range, kWarningFill);
  format_set_font_color(f.out_of_range, kWarningText);

  f.percent = Bordered(workbook);
  format_set_num_format(f.percent, kPercentFormat);

  f.average_label = Bordered(workbook);
  format_set_bold(f.average_label);

  f.average = Bordered(workbook);
  format_set_bold(f.average);
  format_set_num_format(f.average, kAverageFormat);

  f.average_percent = Bordered(workbook);
  format_set_bold(f.average_percent);
  format_set_num_format(f.average_percent, kPercentFormat);
  return f;
}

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

std::string Range(lxw_row_t first_row, lxw_col_t first_col, lxw_row_t last_row,
                  lxw_col_t last_col) {
  char range[64];
  lxw_rowcol_to_range(range, first_row, first_col, last_row, last_col);
  return range;
}

std::string Cell(lxw_row_t row, lxw_col_t col) {
  char cell[32];
  lxw_rowcol_to_cell(cell, row, col);
  return cell;
}

// Spreadsheet programs read "_xHHHH_" in a text as the character U+HHHH (the
// file format's escape, which libxlsxwriter uses for control characters but
// does not apply to a sequence typed literally). Such a sequence keeps its
// look when its underscore is itself escaped, as "_x005F_".
std::string EscapeCharacterCodes(const std::string& text) {
  auto is_code_at = [&](std::size_t i) {
    if (i + 7 > text.size() || text.compare(i, 2, "_x") != 0 || text[i + 6] != '_') return false;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return false;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_code_at(i)) out += "_x005F";
    out += text[i];
  }
  return out;
}

// Remembers the first failure of the many worksheet calls, so that the layout
// code reads straight and one check at the end decides.
class Writer {
 public:
  explicit Writer(lxw_worksheet* worksheet) : ws_(worksheet) {}

  void Text(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format) {
    // Always a string cell: a name such as "=1+1" must never become a formula.
    Check(worksheet_write_string(ws_, row, col, EscapeCharacterCodes(text).c_str(), format));
  }
  void Number(lxw_row_t row, lxw_col_t col, double value, lxw_format* format) {
    Check(worksheet_write_number(ws_, row, col, value, format));
  }
  void Formula(lxw_row_t row, lxw_col_t col, const std::string& formula, double value,
               lxw_format* format) {
    Check(worksheet_write_formula_num(ws_, row, col, formula.c_str(), format, value));
  }
  void Blank(lxw_row_t row, lxw_col_t col, lxw_format* format) {
    Check(worksheet_write_blank(ws_, row, col, format));
  }
  void Date(lxw_row_t row, lxw_col_t col, std::chrono::year_month_day date, lxw_format* format) {
    lxw_datetime when{static_cast<int>(date.year()),
                      static_cast<int>(unsigned(date.month())),
                      static_cast<int>(unsigned(date.day())),
                      0,
                      0,
                      0};
    Check(worksheet_write_datetime(ws_, row, col, &when, format));
  }
  void Check(lxw_error error) {
    if (error != LXW_NO_ERROR && error_ == LXW_NO_ERROR) error_ = error;
  }
  lxw_error error() const { return error_; }

 private:
  lxw_worksheet* ws_;
  lxw_error error_ = LXW_NO_ERROR;
};

void WriteSheet(lxw_worksheet* ws, const Formats& f, const MarkSheet& sheet,
                const RenderOptions& options, Writer& w) {
  const lxw_col_t kNumberCol = 0;
  const lxw_col_t kNameCol = 1;
  const lxw_col_t kFirstCriterionCol = 2;
  const lxw_col_t criteria = static_cast<lxw_col_t>(sheet.criteria.size());
  const lxw_col_t total_col = kFirstCriterionCol + criteria;
  const lxw_col_t max_col = total_col + 1;
  const lxw_col_t percent_col = total_col + 2;
  std::vector<double> widths(percent_col + 1, kMinColumnWidth);
  auto fit = [&](lxw_col_t col, double width) { widths[col] = std::max(widths[col], width + 2); };

  // Title block: labels in the name column, values beside them.
  lxw_row_t row = 0;
  w.Text(row++, kNumberCol, kTitle, f.title);
  static constexpr const char* kLabels[] = {kGradeLabel, kQuarterLabel, kExamLabel};
  for (std::size_t i = 0; i < sheet.header.size(); ++i, ++row) {
    if (i < std::size(kLabels)) {
      w.Text(row, kNameCol, kLabels[i], f.label);
      fit(kNameCol, DisplayWidth(kLabels[i]));
    }
    w.Text(row, kNameCol + 1, sheet.header[i], nullptr);
  }
  w.Text(row, kNameCol, kDateLabel, f.label);
  w.Date(row, kNameCol + 1, options.date, f.date);
  row += 2;

  // Table heading.
  const lxw_row_t head_row = row++;
  auto heading = [&](lxw_col_t col, const std::string& text) {
    w.Text(head_row, col, text, f.head);
    fit(col, DisplayWidth(text));
  };
  heading(kNumberCol, kNumberHeading);
  heading(kNameCol, kNameHeading);
  double max_total = 0;
  for (lxw_col_t c = 0; c < criteria; ++c) {
    const Criterion& criterion = sheet.criteria[c];
    heading(kFirstCriterionCol + c, CriterionHeading(criterion));
    if (criterion.max) max_total += static_cast<double>(*criterion.max);
  }
  heading(total_col, kTotalHeading);
  heading(max_col, kMaxHeading);
  heading(percent_col, kPercentHeading);

  // One row per student, in request order.
  const lxw_row_t first_student = row;
  std::vector<std::vector<double>> column_values(criteria);
  std::vector<double> totals, percents;
  for (std::size_t s = 0; s < sheet.students.size(); ++s, ++row) {
    const StudentRow& student = sheet.students[s];
    w.Number(row, kNumberCol, static_cast<double>(s + 1), f.cell);
    w.Text(row, kNameCol, student.name, f.cell);
    fit(kNameCol, DisplayWidth(student.name));
    double total = 0;
    for (lxw_col_t c = 0; c < criteria; ++c) {
      if (c >= student.points.size()) {
        w.Blank(row, kFirstCriterionCol + c, f.cell);
        continue;
      }
      double point = student.points[c];
      const auto& max = sheet.criteria[c].max;
      bool bad = point < 0 || (max && point > static_cast<double>(*max));
      w.Number(row, kFirstCriterionCol + c, point, bad ? f.out_of_range : f.cell);
      fit(kFirstCriterionCol + c, static_cast<double>(fmt::formatted_size("{}", point)));
      column_values[c].push_back(point);
      total += point;
    }
    totals.push_back(total);
    if (criteria > 0) {
      w.Formula(row, total_col, "=SUM(" + Range(row, kFirstCriterionCol, row, total_col - 1) + ")",
                total, f.cell);
    } else {
      w.Number(row, total_col, 0, f.cell);
    }
    w.Number(row, max_col, max_total, f.cell);
    if (max_total > 0) {
      double percent = total / max_total;
      percents.push_back(percent);
      w.Formula(row, percent_col, "=" + Cell(row, total_col) + "/" + Cell(row, max_col), percent,
                f.percent);
    } else {
      w.Blank(row, percent_col, f.percent);
    }
  }
  const lxw_row_t last_student = row - 1;

  // Class average; AVERAGE skips blank cells, and so does the stored value.
  if (!sheet.students.empty()) {
    w.Text(row, kNameCol, kAverageLabel, f.average_label);
    fit(kNameCol, DisplayWidth(kAverageLabel));
    w.Blank(row, kNumberCol, f.average_label);
    auto average = [&](lxw_col_t col, const std::vector<double>& values, lxw_format* format) {
      if (values.empty()) {
        w.Blank(row, col, format);
        return;
      }
      w.Formula(row, col, "=AVERAGE(" + Range(first_student, col, last_student, col) + ")",
                Mean(values), format);
    };
    for (lxw_col_t c = 0; c < criteria; ++c) {
      average(kFirstCriterionCol + c, column_values[c], f.average);
    }
    average(total_col, totals, f.average);
    w.Number(row, max_col, max_total, f.average);
    average(percent_col, percents, f.average_percent);
  }

  fit(total_col, static_cast<double>(fmt::formatted_size("{:.1f}", max_total)));
  fit(max_col, static_cast<double>(fmt::formatted_size("{}", max_total)));
  fit(percent_col, DisplayWidth("100.0%"));
  for (lxw_col_t c = 0; c < widths.size(); ++c) {
    w.Check(worksheet_set_column(ws, c, c, std::min(widths[c], kMaxColumnWidth), nullptr));
  }

  // Printing: landscape A4, one page wide, the table heading on every page.
  worksheet_freeze_panes(ws, head_row + 1, kFirstCriterionCol);
  worksheet_set_landscape(ws);
  worksheet_set_paper(ws, kPaperA4);
  worksheet_fit_to_pages(ws, 1, 0);
  w.Check(worksheet_repeat_rows(ws, head_row, head_row));
  w.Check(worksheet_set_footer(ws, "&C&P / &N"));
}

}  // namespace

void KeepFreedMemoryForReuse() {
  constexpr int kTrimThreshold = 64 << 20;
  constexpr int kMmapThreshold = 16 << 20;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

std::filesystem::path PreferredScratchDir(const std::filesystem::path& fallback) {
  constexpr char kMemoryDir[] = "/dev/shm";
  std::error_code error;
  if (std::filesystem::is_directory(kMemoryDir, error) && access(kMemoryDir, W_OK | X_OK) == 0) {
    return kMemoryDir;
  }
  return fallback;
}

common::Status RenderWorkbook(const MarkSheet& sheet, const std::filesystem::path& file,
                              const RenderOptions& options) {
  std::string scratch = options.scratch_dir.string();
  lxw_workbook_options workbook_options{};
  workbook_options.constant_memory = LXW_FALSE;
  workbook_options.use_zip64 = LXW_FALSE;
  workbook_options.tmpdir = scratch.empty() ? nullptr : scratch.data();
  WorkbookPtr workbook(workbook_new_opt(file.c_str(), &workbook_options));
  if (!workbook) {
    return common::Fail(common::ErrorKind::kInvalid, "cannot create the workbook " + file.string());
  }
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook.get(), kSheetName);
  if (worksheet == nullptr) {
    return common::Fail(common::ErrorKind::kInvalid, "cannot add a worksheet");
  }
  Formats formats = AddFormats(workbook.get());
  Writer writer(worksheet);
  WriteSheet(worksheet, formats, sheet, options, writer);
  if (writer.error() != LXW_NO_ERROR) {
    return common::Fail(common::ErrorKind::kInvalid,
                        std::string("cannot fill the worksheet: ") + lxw_strerror(writer.error()));
  }
  lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR) {
    return common::Fail(common::ErrorKind::kInvalid,
                        fmt::format("cannot write {}: {}", file.string(), lxw_strerror(closed)));
  }
  return {};
}

}  // namespace sheet
