#include "handlers/pupil_list.h"

#include <unordered_set>

#include "common/text.h"

namespace handlers {
namespace {

// The spaces a copied list brings: taken as one blank between words and
// trimmed at the ends.
constexpr std::string_view kBlanks[] = {" ",      "\t",     "\r",     "\u00A0", "\u2007", "\u202F",
                                        "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
                                        "\u2006", "\u2008", "\u2009", "\u200A", "\u3000"};
// Invisible characters that come with copied text: trimmed at the ends of a
// name, and kept inside it (a joiner holds an emoji or a word together).
constexpr std::string_view kInvisible[] = {"\u200B", "\u200C", "\u200D", "\u2060", "\uFEFF"};

// The length of the blank or invisible character text begins with; 0 when
// it begins with neither.
std::size_t BlankAt(std::string_view text, bool& invisible) {
  for (auto blank : kBlanks) {
    if (text.starts_with(blank)) {
      invisible = false;
      return blank.size();
    }
  }
  for (auto mark : kInvisible) {
    if (text.starts_with(mark)) {
      invisible = true;
      return mark.size();
    }
  }
  return 0;
}

// text without the blanks and invisible characters at its beginning.
std::string_view TrimmedFront(std::string_view text) {
  bool invisible = false;
  while (std::size_t size = BlankAt(text, invisible)) text.remove_prefix(size);
  return text;
}

// The words of text joined by one blank, with no blank or invisible
// character at either end.
std::string Squeezed(std::string_view text) {
  std::string out;
  bool pending = false;
  std::size_t kept = 0;  // the length of out up to its last visible character
  for (text = TrimmedFront(text); !text.empty();) {
    bool invisible = false;
    if (std::size_t size = BlankAt(text, invisible)) {
      if (invisible) {
        if (pending) out.push_back(' ');
        pending = false;
        out.append(text.substr(0, size));
      } else {
        pending = true;
      }
      text.remove_prefix(size);
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.push_back(text[0]);
    kept = out.size();
    text.remove_prefix(1);
  }
  out.resize(kept);
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// text without the list number it begins with, if it begins with one.
std::string_view WithoutListNumber(std::string_view text) {
  constexpr std::string_view kNumero = "№";
  bool numero = text.starts_with(kNumero);
  std::string_view rest = numero ? text.substr(kNumero.size()) : text;
  if (numero) {
    while (rest.starts_with(" ")) rest.remove_prefix(1);
  }
  std::size_t digits = 0;
  while (digits < rest.size() && IsDigit(rest[digits])) ++digits;
  if (digits == 0) return text;
  rest.remove_prefix(digits);
  if (rest.starts_with(".") || rest.starts_with(")") || rest.starts_with("\t")) {
    return rest.substr(1);
  }
  std::string_view dash = rest;
  while (dash.starts_with(" ")) dash.remove_prefix(1);
  for (std::string_view mark : {"-", "–", "—"}) {
    if (dash.starts_with(mark)) return dash.substr(mark.size());
  }
  // "№1 Name": the sign alone makes it a number.
  if (numero && (rest.empty() || rest.starts_with(" "))) return rest;
  return text;
}

}  // namespace

std::string CleanPupilLine(std::string_view line) {
  // The number is found before the blanks are squeezed: a tab after it is
  // what marks it.
  return Squeezed(WithoutListNumber(TrimmedFront(line)));
}

std::string PupilNameKey(std::string_view name) {
  std::string folded = common::FoldCase(Squeezed(name));
  constexpr std::string_view kYo = "ё";
  constexpr std::string_view kYe = "е";
  std::string key;
  key.reserve(folded.size());
  for (std::string_view rest = folded; !rest.empty();) {
    if (rest.starts_with(kYo)) {
      key.append(kYe);
      rest.remove_prefix(kYo.size());
    } else {
      key.push_back(rest[0]);
      rest.remove_prefix(1);
    }
  }
  return key;
}

CleanedPupils CleanPupilNames(const std::vector<std::string>& lines,
                              const std::vector<std::string>& kept) {
  std::unordered_set<std::string> seen;
  for (const auto& name : kept) seen.insert(PupilNameKey(name));
  CleanedPupils cleaned;
  for (const auto& line : lines) {
    std::string name = CleanPupilLine(line);
    if (name.empty()) continue;
    if (seen.insert(PupilNameKey(name)).second) {
      cleaned.names.push_back(std::move(name));
    } else {
      cleaned.left_out.push_back(std::move(name));
    }
  }
  return cleaned;
}

}  // namespace handlers
