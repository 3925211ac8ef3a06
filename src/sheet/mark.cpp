/*
 * Turns a total and a maximum into a mark, as a number and as a spreadsheet formula; both use the
 * same comparison, and the bands must ascend for the two to agree.
 */
#include "sheet/mark.h"

#include <fmt/format.h>

namespace sheet {

std::optional<int> MarkFor(Wide total, Wide max, const MarkBands& bands) {
  if (max <= 0) return std::nullopt;
  int mark = kLowestMark;
  for (std::int64_t band : bands.from) {
    // Counts the bands reached: 13 of 20 passes 40 and just meets 65, giving a 4.
    if (total * 100 >= static_cast<Wide>(band) * max) ++mark;
  }
  return mark;
}

std::string MarkFormula(const std::string& total_cell, const std::string& max_cell,
                        const MarkBands& bands) {
  std::string formula = std::to_string(kLowestMark);
  int mark = kLowestMark;
  for (std::int64_t band : bands.from) {
    ++mark;
    formula = fmt::format("IF({}*100>={}*{},{},{})", total_cell, band, max_cell, mark, formula);
  }
  // Built from the lowest band outwards, the highest band is tested first.
  return "=" + formula;
}

}  // namespace sheet
