/*
 * Writes a SheetLayout out as an .xlsx file through libxlsxwriter, and tunes the process's memory
 * and scratch directory for that work. RenderWorkbook lays a MarkSheet out and hands it to
 * RenderLayout, which creates the workbook, adds one worksheet, registers the formats, and lets
 * WriteLayout put in the cells, sizes and print settings. The library keeps all of this in memory
 * and produces the file at the close, so the result of the close counts as much as that of any
 * cell. The workbook owns the worksheet and the formats, and their pointers are dead once it is
 * closed.
 */
#include "sheet/render.h"

#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "sheet/layout.h"

namespace sheet {

namespace {

// workbook_close() both writes the file and frees the workbook. The owner
// closes it on early exits; the success path releases it into an explicit
// close so that the write's result is seen.
struct WorkbookCloser {
  // The result is dropped because an early exit already returns an error of its own. The close
  // still tries to write the file, so a failed render can leave one at the path.
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookCloser>;

constexpr lxw_color_t kHeadFill = 0xD9E1F2;
constexpr lxw_color_t kWarningFill = 0xFFC7CE;
constexpr lxw_color_t kWarningText = 0x9C0006;
constexpr lxw_color_t kMutedText = 0x595959;
// A percent format multiplies by 100 for display, so the cell must hold a fraction: 0.856 shows as
// 85.6%.
constexpr char kPercentFormat[] = "0.0%";
constexpr char kAverageFormat[] = "0.0";
constexpr char kDateFormat[] = "dd.mm.yyyy";
constexpr std::uint8_t kPaperA4 = 9;

// One workbook format per CellStyle, added in a fixed order so that the
// workbook's style table stays the same from one render to the next.
class Formats {
 public:
  // Properties are set after a format is registered, through the pointer the workbook keeps; the
  // library reads them when it writes the file. A style not added here stays null and so gets the
  // default look.
  explicit Formats(lxw_workbook* workbook) : workbook_(workbook) {
    lxw_format* title = Add(CellStyle::kTitle);
    format_set_bold(title);
    format_set_font_size(title, 14);

    format_set_bold(Add(CellStyle::kLabel));

    lxw_format* date = Add(CellStyle::kDate);
    format_set_num_format(date, kDateFormat);
    // A date is stored as a number, which spreadsheet programs align right unless told otherwise.
    format_set_align(date, LXW_ALIGN_LEFT);

    lxw_format* head = AddBordered(CellStyle::kHead);
    format_set_bold(head);
    format_set_text_wrap(head);
    // Horizontal and vertical alignment are held separately, so the second call adds to the first
    // instead of replacing it.
    format_set_align(head, LXW_ALIGN_CENTER);
    format_set_align(head, LXW_ALIGN_VERTICAL_CENTER);
    format_set_bg_color(head, kHeadFill);

    AddBordered(CellStyle::kCell);

    lxw_format* out_of_range = AddBordered(CellStyle::kOutOfRange);
    format_set_bg_color(out_of_range, kWarningFill);
    format_set_font_color(out_of_range, kWarningText);

    lxw_format* absent = AddBordered(CellStyle::kAbsent);
    format_set_italic(absent);
    format_set_font_color(absent, kMutedText);
    format_set_align(absent, LXW_ALIGN_CENTER);

    format_set_num_format(AddBordered(CellStyle::kPercent), kPercentFormat);

    lxw_format* mark = AddBordered(CellStyle::kMark);
    format_set_bold(mark);
    format_set_align(mark, LXW_ALIGN_CENTER);

    format_set_bold(AddBordered(CellStyle::kAverageLabel));

    lxw_format* average = AddBordered(CellStyle::kAverage);
    format_set_bold(average);
    format_set_num_format(average, kAverageFormat);

    lxw_format* average_percent = AddBordered(CellStyle::kAveragePercent);
    format_set_bold(average_percent);
    format_set_num_format(average_percent, kPercentFormat);

    format_set_num_format(AddBordered(CellStyle::kFigure), kAverageFormat);

    format_set_text_wrap(AddBordered(CellStyle::kWrappedCell));

    lxw_format* date_cell = AddBordered(CellStyle::kDateCell);
    format_set_num_format(date_cell, kDateFormat);
    format_set_align(date_cell, LXW_ALIGN_LEFT);

    format_set_bold(AddBordered(CellStyle::kTotalCell));

    lxw_format* rotated = AddBordered(CellStyle::kRotatedHead);
    format_set_bold(rotated);
    format_set_text_wrap(rotated);
    // At 90 degrees the text reads from bottom to top, which keeps columns with long headings
    // narrow.
    format_set_rotation(rotated, 90);
    format_set_align(rotated, LXW_ALIGN_CENTER);
    format_set_align(rotated, LXW_ALIGN_VERTICAL_CENTER);
    format_set_bg_color(rotated, kHeadFill);
  }

  // kPlain has no format of its own: null is the workbook's default.
  lxw_format* operator[](CellStyle style) const {
    return formats_[static_cast<std::size_t>(style)];
  }

 private:
  lxw_format* Add(CellStyle style) {
    return formats_[static_cast<std::size_t>(style)] = workbook_add_format(workbook_);
  }
  lxw_format* AddBordered(CellStyle style) {
    lxw_format* format = Add(style);
    format_set_border(format, LXW_BORDER_THIN);
    return format;
  }

  lxw_workbook* workbook_;
  // Indexed by the enumerator's value without a bounds check, so kLast must stay the highest
  // CellStyle. The braces set each slot to null until Add fills it.
  std::array<lxw_format*, static_cast<std::size_t>(CellStyle::kLast) + 1> formats_{};
};

// Spreadsheet programs read "_xHHHH_" in a text as the character U+HHHH (the
// file format's escape, which libxlsxwriter uses for control characters but
// does not apply to a sequence typed literally). Such a sequence keeps its
// look when its underscore is itself escaped, as "_x005F_".
std::string EscapeCharacterCodes(const std::string& text) {
  // Matches seven bytes: "_x", four hex digits of either case, "_". The length test comes first,
  // so text[i + 6] is never read past the end.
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
    // The text's own underscore closes the inserted code: "_x0041_" becomes "_x005F_x0041_", which
    // is read back as "_" followed by "x0041_". The loop moves on one byte at a time, so an
    // underscore shared by two sequences, as in "_x0041_x0042_", is tested for the second as well.
    if (is_code_at(i)) out += "_x005F";
    out += text[i];
  }
  return out;
}

lxw_error WriteCell(lxw_worksheet* ws, const Formats& formats, const LayoutCell& cell) {
  lxw_format* format = formats[cell.style];
  switch (cell.kind) {
    case CellKind::kText:
      // Always a string cell: a name such as "=1+1" must never become a formula.
      return worksheet_write_string(ws, cell.row, cell.col, EscapeCharacterCodes(cell.text).c_str(),
                                    format);
    case CellKind::kNumber:
      return worksheet_write_number(ws, cell.row, cell.col, cell.value, format);
    case CellKind::kFormula:
      // The computed value is stored beside the formula, so a program that does not recalculate
      // still has a result to show.
      return worksheet_write_formula_num(ws, cell.row, cell.col, cell.formula.c_str(), format,
                                         cell.value);
    case CellKind::kTextFormula:
      return worksheet_write_formula_str(ws, cell.row, cell.col, cell.formula.c_str(), format,
                                         cell.text.c_str());
    case CellKind::kBlank:
      // The library ignores a blank without a format, so this matters for styled cells, such as an
      // empty one that needs its border.
      return worksheet_write_blank(ws, cell.row, cell.col, format);
    case CellKind::kDate: {
      // With the time left at zero the stored day number is whole: 2026-12-14 becomes 46370.
      lxw_datetime when{static_cast<int>(cell.date.year()),
                        static_cast<int>(unsigned(cell.date.month())),
                        static_cast<int>(unsigned(cell.date.day())),
                        0,
                        0,
                        0};
      return worksheet_write_datetime(ws, cell.row, cell.col, &when, format);
    }
  }
  // Reached only if kind holds a value outside the cases above, since each of them returns.
  return LXW_ERROR_PARAMETER_VALIDATION;
}

lxw_error WriteLayout(lxw_worksheet* ws, const Formats& formats, const SheetLayout& layout) {
  for (const LayoutCell& cell : layout.cells) {
    if (lxw_error error = WriteCell(ws, formats, cell); error != LXW_NO_ERROR) return error;
  }
  // One call per column, from c to c. The null format leaves the look to the cells' own formats.
  for (lxw_col_t c = 0; c < layout.widths.size(); ++c) {
    if (lxw_error error = worksheet_set_column(ws, c, c, layout.widths[c], nullptr);
        error != LXW_NO_ERROR) {
      return error;
    }
  }
  for (const auto& [row, height] : layout.row_heights) {
    if (lxw_error error = worksheet_set_row(ws, row, height, nullptr); error != LXW_NO_ERROR) {
      return error;
    }
  }
  // Printing: A4, one page wide, the table heading on every page of the table
  // (the summary's printed again by the program, the mark sheet's copied).
  worksheet_freeze_panes(ws, layout.heading_row + 1, layout.frozen_cols);
  if (layout.landscape) {
    worksheet_set_landscape(ws);
  } else {
    worksheet_set_portrait(ws);
  }
  worksheet_set_paper(ws, kPaperA4);
  if (layout.print_scale > 0) {
    // A scale of its own, since fitting to the width would override the breaks.
    worksheet_set_print_scale(ws, static_cast<std::uint16_t>(layout.print_scale));
    if (!layout.page_breaks.empty()) {
      // The library reads the breaks up to a terminating 0, so {40, 80} is passed as {40, 80, 0}.
      // The copy is capped at LXW_BREAKS_MAX, and later breaks are dropped. A 0 among the layout's
      // breaks would end the list early.
      std::vector<lxw_row_t> breaks(
          layout.page_breaks.begin(),
          layout.page_breaks.begin() +
              std::min<std::size_t>(layout.page_breaks.size(), LXW_BREAKS_MAX));
      breaks.push_back(0);
      if (lxw_error error = worksheet_set_h_pagebreaks(ws, breaks.data()); error != LXW_NO_ERROR) {
        return error;
      }
    }
  } else {
    // A height of 0 lets the table run over as many pages as it needs while the width is held to
    // one.
    worksheet_fit_to_pages(ws, 1, 0);
  }
  if (layout.repeat_heading) {
    if (lxw_error error = worksheet_repeat_rows(ws, layout.heading_row, layout.heading_row);
        error != LXW_NO_ERROR) {
      return error;
    }
  }
  // The library refuses a footer over its length limit, and that fails the whole layout.
  return worksheet_set_footer(ws, layout.footer.c_str());
}

}  // namespace

void KeepFreedMemoryForReuse() {
  constexpr int kTrimThreshold = 8 << 20;
  constexpr int kMmapThreshold = 512 << 10;
  constexpr int kArenas = 4;
  // Setting these thresholds also stops glibc from adjusting them itself; otherwise freeing a
  // large mapped block could raise the mapping threshold.
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  mallopt(M_ARENA_MAX, kArenas);
}

// The argument is the free space to keep at the top of the heap; 0 keeps none beyond what the
// allocator needs.
void ReturnFreedMemory() { malloc_trim(0); }

std::filesystem::path PreferredScratchDir(const std::filesystem::path& fallback) {
  constexpr char kMemoryDir[] = "/dev/shm";
  std::error_code error;
  // The error_code overload gives false for a missing directory instead of throwing. Creating
  // files in a directory takes both write and search permission, hence the two flags.
  if (std::filesystem::is_directory(kMemoryDir, error) && access(kMemoryDir, W_OK | X_OK) == 0) {
    return kMemoryDir;
  }
  return fallback;
}

common::Status RenderWorkbook(const MarkSheet& sheet, const std::filesystem::path& file,
                              const RenderOptions& options) {
  // The sheet's own date wins; options.date stands in only when the request gave none.
  return RenderLayout(LayOut(sheet, sheet.date.value_or(options.date), options.bands), file,
                      options.scratch_dir);
}

common::Status RenderLayout(const SheetLayout& layout, const std::filesystem::path& file,
                            const std::filesystem::path& scratch_dir) {
  // The library keeps the tmpdir pointer and uses it at the close. Declared before the workbook,
  // this string is destroyed after it, so it is still there when WorkbookCloser runs on an early
  // exit.
  std::string scratch = scratch_dir.string();
  lxw_workbook_options workbook_options{};
  // With rows kept in memory, cells may come in any order and row heights may be set after the
  // cells, as WriteLayout does.
  workbook_options.constant_memory = LXW_FALSE;
  workbook_options.use_zip64 = LXW_FALSE;
  workbook_options.tmpdir = scratch.empty() ? nullptr : scratch.data();
  WorkbookPtr workbook(workbook_new_opt(file.c_str(), &workbook_options));
  if (!workbook) {
    return common::Fail(common::ErrorKind::kInvalid, "cannot create the workbook " + file.string());
  }
  // Null comes back for a name Excel does not allow, such as one over 31 characters.
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook.get(), layout.sheet_name.c_str());
  if (worksheet == nullptr) {
    return common::Fail(common::ErrorKind::kInvalid, "cannot add a worksheet");
  }
  Formats formats(workbook.get());
  if (lxw_error error = WriteLayout(worksheet, formats, layout); error != LXW_NO_ERROR) {
    return common::Fail(common::ErrorKind::kInvalid,
                        std::string("cannot fill the worksheet: ") + lxw_strerror(error));
  }
  // release() gives up ownership first, so WorkbookCloser does not close and free the workbook a
  // second time. The workbook is freed even when the write fails, so nothing may use worksheet or
  // formats from here on.
  lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR) {
    return common::Fail(common::ErrorKind::kInvalid,
                        fmt::format("cannot write {}: {}", file.string(), lxw_strerror(closed)));
  }
  return {};
}

}  // namespace sheet
