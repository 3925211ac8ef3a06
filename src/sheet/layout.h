#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sheet/request.h"

// Where everything on the mark sheet goes, decided without touching a
// workbook: the render step only copies this into libxlsxwriter, so what the
// teacher sees is tested here as plain data.
namespace sheet {

enum class CellKind { kText, kNumber, kFormula, kBlank, kDate };

// How a cell looks; the render step turns each into one workbook format.
enum class CellStyle {
  kPlain,  // no format of its own
  kTitle,
  kLabel,
  kDate,
  kHead,
  kCell,
  kOutOfRange,  // a point below zero or above its criterion's maximum
  kPercent,
  kAverageLabel,
  kAverage,
  kAveragePercent,  // the last: the render step sizes its table of formats by it
};

struct LayoutCell {
  std::uint32_t row = 0;  // zero-based, as libxlsxwriter counts
  std::uint16_t col = 0;
  CellKind kind = CellKind::kBlank;
  CellStyle style = CellStyle::kPlain;
  std::string text{};                  // kText: shown as typed, never read as a formula
  std::string formula{};               // kFormula: "=SUM(C9:E9)"
  double value = 0;                    // kNumber, and the cached result of a kFormula
  std::chrono::year_month_day date{};  // kDate
};

struct SheetLayout {
  std::vector<LayoutCell> cells;  // in the order they are written
  std::vector<double> widths;     // per column from A, in characters, capped
  // The table heading: frozen above the scrolling rows and printed on every page.
  std::uint32_t heading_row = 0;
  // Number and name stay in view when scrolling sideways.
  std::uint16_t frozen_cols = 0;
};

inline constexpr std::uint16_t kNumberCol = 0;
inline constexpr std::uint16_t kNameCol = 1;
inline constexpr std::uint16_t kFirstCriterionCol = 2;
inline constexpr double kMinColumnWidth = 4;
inline constexpr double kMaxColumnWidth = 40;

// A title block (title, the header entries with labels for the first three,
// the date), a blank row, then the table: heading, one row per student in
// request order with Total, Max and %, and a class-average row when there are
// students.
SheetLayout LayOut(const MarkSheet& sheet, std::chrono::year_month_day date);

}  // namespace sheet
