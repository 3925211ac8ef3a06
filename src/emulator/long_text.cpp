#include "emulator/long_text.h"

#include "common/text.h"

namespace emulator {

std::vector<std::string> SplitLongText(std::string_view text) {
  std::vector<std::string> parts;
  while (common::Utf16Length(text) > kMaxTextUnits) {
    std::size_t fits = common::Utf16Prefix(text, kMaxTextUnits);
    // A break just past what fits ends the part as well as one inside it.
    std::size_t cut = text.rfind('\n', fits);
    std::string_view part = text.substr(0, cut == std::string_view::npos ? fits : cut);
    if (!part.empty()) parts.emplace_back(part);
    text.remove_prefix(cut == std::string_view::npos ? fits : cut + 1);
  }
  if (!text.empty()) parts.emplace_back(text);
  return parts;
}

}  // namespace emulator
