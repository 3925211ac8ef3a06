#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"

// Pupils named by the words a teacher types in score entry: "Ахметова 3 4",
// "1) ахм н", "Aigerim\t3\t4" pasted from a spreadsheet.
namespace handlers {

// A name as it is matched: lower case, ё as е, each Kazakh letter as the
// letter of a Russian keyboard that stands in for it (ә а, ғ г, қ к, ң н,
// ө о, ұ у, ү у, һ х, і и), and a Latin i as і.
std::string FoldName(std::string_view text);

// A line that names a pupil: it starts with a letter, after a list number
// ("1. ", "1) ", "1" and a tab) that is dropped. The name ends at the first
// word that starts with a digit or a sign; that word and those after it are
// the points, as typed. A line of no number whose last word is an absent word
// (after at least one word of the name) marks the pupil absent.
struct NamedLine {
  std::vector<std::string> name;
  std::string points;  // empty when absent or when no points were typed
  bool absent = false;
};
std::optional<NamedLine> ReadNamedLine(std::string_view line);

// The positions of the pupils the words name, in class order: each word
// begins a different word of the pupil's name, leaving out the words of the
// name that are numbers ("Асель 2"). Pupils whose full name the words are
// exactly win over the others.
std::vector<std::int64_t> MatchPupils(const std::vector<std::string>& words,
                                      const std::vector<models::Pupil>& pupils);

}  // namespace handlers
