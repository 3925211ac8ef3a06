#include "handlers/texts.h"

#include <algorithm>
#include <array>

namespace handlers {
namespace {

constexpr CatalogueEntry kEntries[] = {
#define MARKBOT_TEXT(key, args, english) {Text::key, #key, args, english},
#include "handlers/texts.inc"
#undef MARKBOT_TEXT
};

// Whether the argument names (blank-separated) contain name.
constexpr bool Declares(std::string_view args, std::string_view name) {
  while (!args.empty()) {
    std::size_t end = args.find(' ');
    std::string_view word = args.substr(0, end);
    if (word == name) return true;
    if (end == std::string_view::npos) break;
    args.remove_prefix(end + 1);
  }
  return false;
}

// Calls visit(name) for each placeholder of text; false when a brace stands
// alone or a placeholder is empty.
template <class Visit>
constexpr bool ForEachPlaceholder(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;
        continue;
      }
      return false;
    }
    if (text[i] != '{') continue;
    if (i + 1 < text.size() && text[i + 1] == '{') {
      ++i;
      continue;
    }
    std::size_t end = text.find('}', i);
    if (end == std::string_view::npos || end == i + 1) return false;
    std::string_view name = text.substr(i + 1, end - i - 1);
    if (name.find('{') != std::string_view::npos) return false;
    visit(name);
    i = end;
  }
  return true;
}

// Every placeholder is a declared argument, and every declared argument is
// used.
constexpr bool Consistent(std::string_view args, std::string_view text) {
  bool ok = true;
  if (!ForEachPlaceholder(text, [&](std::string_view name) { ok = ok && Declares(args, name); })) {
    return false;
  }
  while (ok && !args.empty()) {
    std::size_t end = args.find(' ');
    std::string_view word = args.substr(0, end);
    bool used = false;
    ForEachPlaceholder(text, [&](std::string_view name) { used = used || name == word; });
    ok = used;
    if (end == std::string_view::npos) break;
    args.remove_prefix(end + 1);
  }
  return ok;
}

constexpr bool CatalogueIsSound() {
  for (std::size_t i = 0; i < std::size(kEntries); ++i) {
    if (static_cast<std::size_t>(kEntries[i].key) != i) return false;
    if (!Consistent(kEntries[i].args, kEntries[i].english)) return false;
  }
  return true;
}
static_assert(CatalogueIsSound(),
              "a catalogue entry uses an argument it does not declare, declares one it does not "
              "use, or has a stray brace");

void Fill(std::string& out, std::string_view text, const std::vector<Arg>& args) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t end = c == '{' ? text.find('}', i) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out.push_back(c);
      continue;
    }
    std::string_view name = text.substr(i + 1, end - i - 1);
    auto arg = std::find_if(args.begin(), args.end(), [&](const Arg& a) { return a.name == name; });
    if (arg == args.end()) {
      out.append(text.substr(i, end - i + 1));
    } else if (arg->text) {
      Fill(out, kEntries[static_cast<std::size_t>(*arg->text)].english, {});
    } else {
      out.append(arg->value);
    }
    i = end;
  }
}

}  // namespace

std::span<const CatalogueEntry> Catalogue() { return kEntries; }

std::string_view English(Text key) { return kEntries[static_cast<std::size_t>(key)].english; }

std::string Render(Language, const Phrase& phrase) {
  std::string out;
  Fill(out, English(phrase.key), phrase.args);
  return out;
}

std::string Render(Language, const std::vector<Phrase>& phrases) {
  std::string out;
  for (const auto& phrase : phrases) Fill(out, English(phrase.key), phrase.args);
  return out;
}

}  // namespace handlers
