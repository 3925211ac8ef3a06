#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "handlers/texts.h"

// The texts the tests expect come from the catalogue, as the bot renders them;
// only the catalogue's own test spells the established ones out.
namespace testsupport {

// The catalogue's text in English, its placeholders filled from args.
inline std::string InEnglish(handlers::Text key, std::vector<handlers::Arg> args = {}) {
  return handlers::Render(handlers::Language::kEnglish, handlers::Phrase{key, std::move(args)});
}

// The catalogue's English words of the text up to where the named argument
// goes, for a reply whose argument comes from outside (an error's text).
inline std::string InEnglishUpTo(handlers::Text key, std::string_view arg) {
  std::string words = InEnglish(key, {{arg, "\x01"}});
  return words.substr(0, words.find('\x01'));
}

}  // namespace testsupport
