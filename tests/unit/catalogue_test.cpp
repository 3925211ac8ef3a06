// The text catalogue: every entry fills its named arguments, and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "handlers/texts.h"

namespace {

using handlers::Arg;
using handlers::Language;
using handlers::Phrase;

// The declared names, as views into the catalogue itself.
std::vector<std::string_view> ArgNames(std::string_view args) {
  std::vector<std::string_view> names;
  while (!args.empty()) {
    std::size_t end = args.find(' ');
    names.push_back(args.substr(0, end));
    if (end == std::string_view::npos) break;
    args.remove_prefix(end + 1);
  }
  return names;
}

TEST(Catalogue, EveryEntryFillsEachOfItsArgumentsAndLeavesNoPlaceholder) {
  for (const auto& entry : handlers::Catalogue()) {
    SCOPED_TRACE(std::string(entry.name));
    Phrase phrase{entry.key};
    std::vector<std::string> samples;
    for (const auto& name : ArgNames(entry.args)) {
      samples.push_back("<" + std::string(name) + " sample>");
      phrase.args.emplace_back(name, samples.back());
    }
    // The argument names are unique, as the fields of a record are.
    EXPECT_EQ(std::set<std::string>(samples.begin(), samples.end()).size(), samples.size());
    std::string text = handlers::Render(Language::kEnglish, phrase);
    for (const auto& sample : samples) {
      EXPECT_NE(text.find(sample), std::string::npos) << sample << " is not shown";
    }
    EXPECT_FALSE(text.empty());
    // A text is shown as it is: valid UTF-8, no placeholder left.
    EXPECT_EQ(common::ToValidUtf8(text), text);
    for (const auto& name : ArgNames(entry.args)) {
      EXPECT_EQ(text.find("{" + std::string(name) + "}"), std::string::npos);
    }
  }
}

TEST(Catalogue, DoubledBracesStandForBracesAndAMissingArgumentShowsItsPlaceholder) {
  EXPECT_EQ(handlers::Render(Language::kEnglish,
                             Phrase{handlers::Text::kManageButton, {{"name", "{x}"}, {"id", 7}}}),
            "Manage {x} - ID: 7");
  EXPECT_EQ(
      handlers::Render(Language::kEnglish, Phrase{handlers::Text::kManageButton, {{"name", "7A"}}}),
      "Manage 7A - ID: {id}");
}

TEST(Catalogue, EntriesFollowTheOrderOfTheirKeys) {
  std::size_t index = 0;
  for (const auto& entry : handlers::Catalogue()) {
    EXPECT_EQ(static_cast<std::size_t>(entry.key), index++) << entry.name;
  }
}

}  // namespace
