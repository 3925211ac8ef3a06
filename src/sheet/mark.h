#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The mark on the 5-point scale, from a pupil's total against the maximum.
// Schools set the bands; everything is decided in integers, so a pupil at
// 39.5 % gets a 2 and one at exactly 40 % a 3, whatever the size of the points.
namespace sheet {

// Wide enough for a hundred criteria of any 64-bit points, times a hundred.
__extension__ typedef __int128 Wide;

struct MarkBands {
  // The percentage from which a 3, a 4 and a 5 are given; below the first, a 2.
  std::array<std::int64_t, 3> from{40, 65, 85};

  friend bool operator==(const MarkBands&, const MarkBands&) = default;
};

inline constexpr int kLowestMark = 2;
inline constexpr int kHighestMark = 5;

// The mark for total out of max: the highest band with total * 100 >= band *
// max. Points below zero or above the maximum are shown as typed, so the mark
// simply follows the percentage and stays within 2 to 5. No mark without a
// maximum above zero, since there is no percentage then.
std::optional<int> MarkFor(Wide total, Wide max, const MarkBands& bands);

// The same decision as a formula over the cells holding the total and the
// maximum: "=IF(F9*100>=85*G9,5,IF(F9*100>=65*G9,4,IF(F9*100>=40*G9,3,2)))".
std::string MarkFormula(const std::string& total_cell, const std::string& max_cell,
                        const MarkBands& bands);

}  // namespace sheet
