#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "sheet/exchange.h"

// Every word a workbook shows, as sheet/exchange.h lists them, with its
// English default. A request may replace any of them through its "labels"
// object (the bot sends them in the teacher's language); a key it leaves out
// keeps the default.
namespace sheet {

// One word of the workbook: its English default until a request gives its
// own. Whether it was given matters for the blocks an older bot knows nothing
// of: they are shown only when the request sent their words.
class Word : public std::string {
 public:
  explicit Word(const char* english) : std::string(english) {}
  Word& operator=(std::string text) {
    std::string::operator=(std::move(text));
    given_ = true;
    return *this;
  }
  bool given() const { return given_; }

 private:
  bool given_ = false;
};

#define MARKBOT_WORD_MEMBER(member, key, english, entry) Word member{english};

// The mark sheet's words (MARKBOT_MARK_SHEET_WORDS in sheet/exchange.h).
struct Labels {
  MARKBOT_MARK_SHEET_WORDS(MARKBOT_WORD_MEMBER)
};

// The school summary's words for the deputy director (MARKBOT_SUMMARY_WORDS),
// replaced by a request's "labels" as for the mark sheet.
struct SummaryLabels {
  MARKBOT_SUMMARY_WORDS(MARKBOT_WORD_MEMBER)
};

#undef MARKBOT_WORD_MEMBER

// The request's name of each label of a workbook whose words are L.
template <class L>
struct LabelKeyOf {
  std::string_view key;
  Word L::* member;
};
using LabelKey = LabelKeyOf<Labels>;

#define MARKBOT_MARK_SHEET_KEY(member, key, english, entry) {key, &Labels::member},
#define MARKBOT_SUMMARY_KEY(member, key, english, entry) {key, &SummaryLabels::member},
inline constexpr LabelKey kLabelKeys[] = {MARKBOT_MARK_SHEET_WORDS(MARKBOT_MARK_SHEET_KEY)};
inline constexpr LabelKeyOf<SummaryLabels> kSummaryLabelKeys[] = {
    MARKBOT_SUMMARY_WORDS(MARKBOT_SUMMARY_KEY)};
#undef MARKBOT_MARK_SHEET_KEY
#undef MARKBOT_SUMMARY_KEY

// A label is a word or a few; longer ones are refused like any oversized text.
inline constexpr std::size_t kMaxLabelBytes = 200;

}  // namespace sheet
