#include "handlers/pupil_names.h"

#include <algorithm>
#include <utility>

#include "common/text.h"
#include "handlers/points.h"

namespace handlers {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNumberWord(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), IsDigit);
}

// The line without a list number in front of a name.
std::string_view WithoutListNumber(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsDigit(line[i])) ++i;
  if (i == 0) return line;
  bool marked = i < line.size() && (line[i] == '.' || line[i] == ')');
  if (marked) ++i;
  std::size_t digits_end = i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  // Digits need a mark or a blank after them to be a list number: "1) ахм" and "1.ахм" lose
  // theirs, "1ахм" is returned whole.
  if (!marked && i == digits_end) return line;
  return line.substr(i);
}

// The typed words as they are matched; a word that folds to nothing
// (invisible characters only) names nothing.
std::vector<std::string> FoldWords(const std::vector<std::string>& words) {
  std::vector<std::string> folded;
  for (const auto& word : words) {
    std::string fold = FoldName(word);
    if (!fold.empty()) folded.push_back(std::move(fold));
  }
  return folded;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

}  // namespace

std::string FoldName(std::string_view text) {
  // Each pair: a letter as case folding leaves it, and the letter it is
  // matched as.
  static constexpr std::pair<std::string_view, std::string_view> kFolds[] = {
      {"ё", "е"}, {"ә", "а"}, {"ғ", "г"}, {"қ", "к"}, {"ң", "н"},
      {"ө", "о"}, {"ұ", "у"}, {"ү", "у"}, {"һ", "х"}, {"і", "и"},
      {"i", "и"}, {"’", "'"}, {"‘", "'"}, {"ʼ", "'"}, {"`", "'"}};
  std::string folded = common::FoldCase(text);
  std::string out;
  out.reserve(folded.size());
  std::string_view rest = folded;
  while (!rest.empty()) {
    auto c = static_cast<unsigned char>(rest[0]);
    auto fold = c < 0x80 && c != 'i' && c != '`'
                    ? std::end(kFolds)
                    : std::find_if(
                          std::begin(kFolds), std::end(kFolds),
                          [&](auto pair) { return rest.starts_with(pair.first); });
    if (fold == std::end(kFolds)) {
      out.push_back(rest[0]);
      rest.remove_prefix(1);
    } else {
      out.append(fold->second);
      rest.remove_prefix(fold->first.size());
    }
  }
  return out;
}

std::optional<NamedLine> ReadNamedLine(std::string_view line) {
  line = common::TrimSpace(line);
  if (common::CodePoints(line) > kMaxNamedLine) return std::nullopt;
  line = WithoutListNumber(line);
  if (!common::StartsWithLetter(line)) return std::nullopt;
  NamedLine named;
  auto words = common::Fields(line);
  std::size_t points_at = words.size();
  for (std::size_t i = 0; i < words.size(); ++i) {
    char first = words[i][0];
    if (IsDigit(first) || first == '+' || first == '-') {
      points_at = i;
      break;
    }
  }
  named.name.assign(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(points_at));
  for (std::size_t i = points_at; i < words.size(); ++i) {
    named.points += (i == points_at ? "" : " ") + words[i];
  }
  if (named.points.empty() && named.name.size() > 1 && IsAbsentWord(named.name.back())) {
    named.name.pop_back();
    named.absent = true;
  }
  return named;
}

ClassNames::ClassNames(const std::vector<models::Pupil>& pupils) : counts_(pupils.size(), 0) {
  positions_.reserve(pupils.size());
  for (std::size_t i = 0; i < pupils.size(); ++i) {
    positions_.push_back(pupils[i].Position);
    std::vector<std::string> words = common::Fields(FoldName(pupils[i].Name));
    whole_[Joined(words)].push_back(i);
    for (auto& word : words) {
      if (!IsNumberWord(word)) words_.emplace_back(std::move(word), i);
    }
  }
  std::sort(words_.begin(), words_.end());
}

const ClassNames::Reach& ClassNames::Reached(const std::string& typed) {
  if (auto known = reached_.find(typed); known != reached_.end()) return known->second;
  // The words that begin with typed lie together in the sorted words.
  std::vector<std::size_t> touched;
  for (auto it = std::lower_bound(words_.begin(), words_.end(), std::pair(typed, std::size_t{0}));
       it != words_.end() && it->first.starts_with(typed); ++it) {
    if (counts_[it->second]++ == 0) touched.push_back(it->second);
  }
  std::sort(touched.begin(), touched.end());
  Reach reach;
  reach.reserve(touched.size());
  for (std::size_t pupil : touched) {
    reach.emplace_back(pupil, counts_[pupil]);
    counts_[pupil] = 0;
  }
  return reached_.emplace(typed, std::move(reach)).first->second;
}

std::vector<std::int64_t> ClassNames::ExactlyFolded(const std::vector<std::string>& typed) const {
  std::vector<std::int64_t> exact;
  if (typed.empty()) return exact;
  if (auto found = whole_.find(Joined(typed)); found != whole_.end()) {
    for (std::size_t pupil : found->second) exact.push_back(positions_[pupil]);
  }
  return exact;
}

std::vector<std::int64_t> ClassNames::Exactly(const std::vector<std::string>& words) const {
  return ExactlyFolded(FoldWords(words));
}

std::vector<std::int64_t> ClassNames::Match(const std::vector<std::string>& words) {
  std::vector<std::string> typed = FoldWords(words);
  if (auto exact = ExactlyFolded(typed); !exact.empty() || typed.empty()) return exact;
  // Two typed words begin nested or disjoint sets of a name's words (nested
  // when one begins the other), so by Hall's theorem each typed word can have
  // a word of its own exactly when every typed word begins at least as many
  // of the name's words as there are typed words it begins, itself included.
  std::vector<std::size_t> need(typed.size(), 0);
  std::vector<const Reach*> reach(typed.size());
  std::size_t narrowest = 0;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    for (const auto& other : typed) need[i] += other.starts_with(typed[i]) ? 1 : 0;
    reach[i] = &Reached(typed[i]);
    if (reach[i]->size() < reach[narrowest]->size()) narrowest = i;
  }
  auto begins_enough = [&](std::size_t i, std::size_t pupil) {
    auto found =
        std::lower_bound(reach[i]->begin(), reach[i]->end(), std::pair(pupil, std::size_t{0}));
    return found != reach[i]->end() && found->first == pupil && found->second >= need[i];
  };
  std::vector<std::size_t> named;
  for (const auto& entry : *reach[narrowest]) {
    bool all = true;
    for (std::size_t i = 0; i < typed.size() && all; ++i) all = begins_enough(i, entry.first);
    if (all) named.push_back(entry.first);
  }
  // Pupils whose name holds every typed word whole win over those the words
  // only begin: "Ахметов" is Ахметов Арман, not Ахметова Айгерим.
  if (named.size() > 1) {
    std::vector<std::size_t> whole;
    for (std::size_t pupil : named) {
      bool all = std::all_of(typed.begin(), typed.end(), [&](const std::string& word) {
        return std::binary_search(words_.begin(), words_.end(), std::pair(word, pupil));
      });
      if (all) whole.push_back(pupil);
    }
    if (!whole.empty()) named = std::move(whole);
  }
  std::vector<std::int64_t> matched;
  matched.reserve(named.size());
  for (std::size_t pupil : named) matched.push_back(positions_[pupil]);
  return matched;
}

std::vector<std::int64_t> MatchPupils(const std::vector<std::string>& words,
                                      const std::vector<models::Pupil>& pupils) {
  return ClassNames(pupils).Match(words);
}

std::vector<std::int64_t> ExactlyNamed(const std::vector<std::string>& words,
                                       const std::vector<models::Pupil>& pupils) {
  return ClassNames(pupils).Exactly(words);
}

}  // namespace handlers
