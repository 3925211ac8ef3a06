#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "handlers/texts.h"

// What one teacher may keep, checked when they type it: the reply names the
// limit, and nothing of the answer is stored. What is already over a limit
// keeps working; only adding more is refused. Lengths count characters (code
// points), not bytes.
namespace handlers {

inline constexpr std::size_t kMaxPupils = 200;       // in a class
inline constexpr std::size_t kMaxCriteria = 50;      // in a template
inline constexpr std::size_t kMaxClasses = 300;      // of one teacher
inline constexpr std::size_t kMaxTemplates = 300;    // of one teacher
inline constexpr std::size_t kMaxNameLength = 150;   // a pupil, class, template or criterion
inline constexpr std::size_t kMaxHeaderLength = 50;  // a template's quarter or exam type
inline constexpr std::size_t kMaxNoteLength = 1000;  // each note for an assessment's analysis

// A text the teacher typed as a reply quotes it: enough of it to find it,
// and never a whole paste echoed back (at most 40 characters, "…" ending a cut).
std::string Quoted(std::string_view text);

// The refusal of the first text longer than limit characters; nothing when
// every one fits.
std::optional<Phrase> TooLong(const std::vector<std::string_view>& texts, std::size_t limit);

// The refusal of one more than limit of a kind (kTooManyPupils, ...) when
// there are kept already and adding more; nothing when they fit.
std::optional<Phrase> TooMany(Text refusal, std::size_t kept, std::size_t adding,
                              std::size_t limit);

// The store takes each text as a C string, which ends at a NUL (U+0000): a
// typed text holding one is refused as malformed, and a name from the
// Telegram profile is kept without its NULs.
inline bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }
std::string WithoutNul(std::string_view text);

// How many a read found, for the checks above.
template <class T>
common::Result<std::size_t> CountOf(const common::Result<std::vector<T>>& read) {
  if (!read) return common::Fail(read.error());
  return read->size();
}

}  // namespace handlers
