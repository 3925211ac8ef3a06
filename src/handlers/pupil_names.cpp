#include "handlers/pupil_names.h"

#include <algorithm>
#include <limits>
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

std::vector<std::int64_t> ExactlyFolded(const std::vector<std::string>& typed,
                                        const std::vector<FoldedName>& names) {
  std::vector<std::int64_t> exact;
  if (typed.empty()) return exact;
  for (const auto& name : names) {
    if (name.words == typed) exact.push_back(name.position);
  }
  return exact;
}

// Typed words matched to the words of a name they begin, grown one typed word
// at a time along augmenting paths (Kuhn's algorithm). One serves all the
// names of a class, so that its tables are allocated once.
class WordMatching {
 public:
  // Longest first. Two typed words begin the same name words only when one
  // begins the other, and then the longer's are among the shorter's; so a free
  // name word, when there is one, is always a right choice, and the search
  // along paths runs only when none is left, to confirm that the name is not
  // named. A name costs at most typed x name words steps.
  explicit WordMatching(std::vector<std::string> typed) : typed_(std::move(typed)) {
    std::sort(typed_.begin(), typed_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  }

  // Whether each typed word can begin a different word of the name, leaving
  // out the words that are numbers.
  bool EachBeginsADifferentWord(const std::vector<std::string>& name) {
    if (typed_.empty() || typed_.size() > name.size()) return false;
    name_ = &name;
    owner_.assign(name.size(), kFree);
    for (std::size_t i = 0; i < typed_.size(); ++i) {
      if (TakeFree(i)) continue;
      // Before any word is taken, no free word to begin is no word at all.
      if (i == 0) return false;
      seen_.assign(name.size(), false);
      if (!Augment(i)) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kFree = std::numeric_limits<std::size_t>::max();

  bool Begins(std::size_t typed, std::size_t word) const {
    const std::string& name_word = (*name_)[word];
    return name_word.starts_with(typed_[typed]) && !IsNumberWord(name_word);
  }

  bool TakeFree(std::size_t typed) {
    for (std::size_t j = 0; j < owner_.size(); ++j) {
      if (owner_[j] == kFree && Begins(typed, j)) {
        owner_[j] = typed;
        return true;
      }
    }
    return false;
  }

  bool Augment(std::size_t typed) {
    for (std::size_t j = 0; j < owner_.size(); ++j) {
      if (seen_[j] || !Begins(typed, j)) continue;
      seen_[j] = true;
      if (owner_[j] == kFree || Augment(owner_[j])) {
        owner_[j] = typed;
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> typed_;
  const std::vector<std::string>* name_ = nullptr;
  std::vector<std::size_t> owner_;  // for each name word, the typed word it went to
  std::vector<bool> seen_;          // the name words one search has been through
};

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

std::vector<FoldedName> FoldNames(const std::vector<models::Pupil>& pupils) {
  std::vector<FoldedName> names;
  names.reserve(pupils.size());
  for (const auto& pupil : pupils) {
    names.push_back({pupil.Position, common::Fields(FoldName(pupil.Name))});
  }
  return names;
}

std::vector<std::int64_t> MatchPupils(const std::vector<std::string>& words,
                                      const std::vector<models::Pupil>& pupils) {
  return MatchPupils(words, FoldNames(pupils));
}

std::vector<std::int64_t> MatchPupils(const std::vector<std::string>& words,
                                      const std::vector<FoldedName>& names) {
  std::vector<std::string> typed = FoldWords(words);
  if (auto exact = ExactlyFolded(typed, names); !exact.empty()) return exact;
  WordMatching matching(std::move(typed));
  std::vector<std::int64_t> matched;
  for (const auto& pupil : names) {
    if (matching.EachBeginsADifferentWord(pupil.words)) matched.push_back(pupil.position);
  }
  return matched;
}

std::vector<std::int64_t> ExactlyNamed(const std::vector<std::string>& words,
                                       const std::vector<models::Pupil>& pupils) {
  return ExactlyNamed(words, FoldNames(pupils));
}

std::vector<std::int64_t> ExactlyNamed(const std::vector<std::string>& words,
                                       const std::vector<FoldedName>& names) {
  return ExactlyFolded(FoldWords(words), names);
}

}  // namespace handlers
