/*
 * Parses the phone numbers allowed to register and checks a shared number against them. Both sides
 * are reduced to digits, so punctuation does not affect the comparison; list entries also get a
 * national prefix rewritten before they are stored. Parse is all or nothing: one bad entry fails
 * the whole list.
 */
#include "handlers/allow_list.h"

#include <fmt/format.h>

namespace handlers {

std::string NormalisePhone(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if (std::string_view(" +-().").find(c) == std::string_view::npos) {
      // One foreign character voids the whole text, so "+7701x" gives nothing rather than a
      // shorter number.
      return {};
    }
  }
  return digits;
}

std::string ListedPhone(std::string_view text) {
  std::string digits = NormalisePhone(text);
  bool national = text.find('+') == std::string_view::npos;
  // 87012345678 becomes 77012345678, while +87012345678 keeps its 8.
  if (national && digits.size() == 11 && digits[0] == '8') digits[0] = '7';
  return digits;
}

common::Result<AllowList> AllowList::Parse(std::string_view setting) {
  AllowList list;
  int position = 0;
  std::size_t start = 0;
  while (start < setting.size()) {
    auto end = setting.find_first_of(", \t\n", start);
    if (end == std::string_view::npos) end = setting.size();
    // A comma followed by a blank leaves an empty piece between them, which is skipped and does
    // not count as a position.
    if (std::string_view entry = setting.substr(start, end - start); !entry.empty()) {
      ++position;
      std::string number = ListedPhone(entry);
      if (number.empty()) {
        return common::Fail(
            common::ErrorKind::kInvalid,
            fmt::format("BOT_ALLOWED_PHONES must be phone numbers separated by commas or "
                        "blanks; entry {} is not one",
                        position));
      }
      list.numbers_.insert(std::move(number));
    }
    start = end + 1;
  }
  if (list.numbers_.empty()) {
    return common::Fail(common::ErrorKind::kInvalid, "BOT_ALLOWED_PHONES holds no phone number");
  }
  return list;
}

bool AllowList::Allows(std::string_view phone) const {
  std::string number = NormalisePhone(phone);
  return !number.empty() && numbers_.contains(number);
}

}  // namespace handlers
