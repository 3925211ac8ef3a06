#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

// The most UTF-16 code units one text message holds, whichever side sends it.
inline constexpr std::size_t kMaxTextUnits = 4096;

// A text as Telegram's apps send it when it is too long for one message: in
// parts of at most kMaxTextUnits, in order. Each part ends at the last line
// break in its reach, the break itself going into neither part; a part with
// no break in reach is cut at the limit, between two characters (a surrogate
// pair's halves stay together). A text within the limit is its one part; an
// empty text, or a part that would be empty, is no message at all.
std::vector<std::string> SplitLongText(std::string_view text);

}  // namespace emulator
