/*
 * Checks typed text and counts against a limit passed by the caller, and builds the refusal as a
 * phrase.
 */
#include "handlers/limits.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/text.h"

namespace handlers {

std::string Quoted(std::string_view text) {
  constexpr std::size_t kQuoted = 40;
  return common::Shorten(text, kQuoted);
}

std::optional<Phrase> TooLong(const std::vector<std::string_view>& texts, std::size_t limit) {
  for (std::string_view text : texts) {
    if (common::CodePoints(text) <= limit) continue;
    return Phrase{Text::kTooLong,
                  {{"text", Quoted(text)}, {"limit", static_cast<std::int64_t>(limit)}}};
  }
  return std::nullopt;
}

// With a limit of 200, 199 kept and 1 more fit, while 2 more make 201 and are refused. Adding 0
// passes even when the limit is already exceeded.
std::optional<Phrase> TooMany(Text refusal, std::size_t kept, std::size_t adding,
                              std::size_t limit) {
  if (adding == 0 || kept + adding <= limit) return std::nullopt;
  return Phrase{refusal, {{"limit", static_cast<std::int64_t>(limit)}}};
}

std::string WithoutNul(std::string_view text) {
  std::string kept(text);
  std::erase(kept, '\0');
  return kept;
}

}  // namespace handlers
