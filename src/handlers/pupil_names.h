#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "models/records.h"

// Pupils named by the words a teacher types in score entry: "Ахметова 3 4",
// "1) ахм н", "Aigerim\t3\t4" pasted from a spreadsheet.
namespace handlers {

// The longest line that can name a pupil, in characters: the longest name
// (150) with its points (100). A longer line is refused before any matching,
// so that no line costs more than a name and its points can.
inline constexpr std::size_t kMaxNamedLine = 250;

// A name as it is matched: NFC and case-folded (common::FoldCase), ё as е,
// each Kazakh letter as the letter of a Russian keyboard that stands in for
// it (ә а, ғ г, қ к, ң н, ө о, ұ у, ү у, һ х, і и), a Latin i as і, and the
// apostrophes ’ ‘ ʼ ` as '.
std::string FoldName(std::string_view text);

// A line that names a pupil: it starts with a letter of any script, after a
// list number ("1. ", "1) ", "1" and a tab) that is dropped. The name ends at
// the first word that starts with a digit or a sign; that word and those after
// it are the points, as typed. A line of no number whose last word is an
// absent word (after at least one word of the name) marks the pupil absent.
// A line longer than kMaxNamedLine characters names nobody.
struct NamedLine {
  std::vector<std::string> name;
  std::string points;  // empty when absent or when no points were typed
  bool absent = false;
};
std::optional<NamedLine> ReadNamedLine(std::string_view line);

// The positions of the pupils the words name, in class order: each word
// begins a different word of the pupil's name, leaving out the words of the
// name that are numbers ("Асель 2"). Pupils whose full name the words are
// exactly win over the others, and then pupils whose name holds every typed
// word whole over those the words only begin ("Ахметов" names Ахметов
// Арман, not Ахметова Айгерим too; "Ахмет" both).
std::vector<std::int64_t> MatchPupils(const std::vector<std::string>& words,
                                      const std::vector<models::Pupil>& pupils);

// The positions of the pupils, in class order, whose whole name is exactly
// the words, folded alike: "Ким Н" names the pupil "Ким Н" rather than
// marking "Ким" absent. None for no words.
std::vector<std::int64_t> ExactlyNamed(const std::vector<std::string>& words,
                                       const std::vector<models::Pupil>& pupils);

// A class's names folded once and indexed by their words, for the many lines
// of one message: a line then costs about its words times the pupils they
// reach, however many words the names have, and each typed word is looked up
// once a message. Match and Exactly answer as MatchPupils and ExactlyNamed.
class ClassNames {
 public:
  explicit ClassNames(const std::vector<models::Pupil>& pupils);
  std::vector<std::int64_t> Match(const std::vector<std::string>& words);
  std::vector<std::int64_t> Exactly(const std::vector<std::string>& words) const;

 private:
  // The pupils (by their index) a typed word reaches, in class order, each
  // with how many words of its name the typed word begins.
  using Reach = std::vector<std::pair<std::size_t, std::size_t>>;
  const Reach& Reached(const std::string& typed);
  std::vector<std::int64_t> ExactlyFolded(const std::vector<std::string>& typed) const;

  std::vector<std::int64_t> positions_;
  // Every word of every name, numbers left out, folded and sorted, with its pupil.
  std::vector<std::pair<std::string, std::size_t>> words_;
  // Each whole name, its folded words joined by a blank: the pupils who have it.
  std::unordered_map<std::string, std::vector<std::size_t>> whole_;
  std::unordered_map<std::string, Reach> reached_;
  std::vector<std::size_t> counts_;  // one per pupil, zero between look-ups
};

}  // namespace handlers
