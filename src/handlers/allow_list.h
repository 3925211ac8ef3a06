#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/error.h"

namespace handlers {

// A phone number as the allow-list compares it: its digits only. Empty when
// the text holds anything but digits, blanks and + - ( ) . or no digit.
std::string NormalisePhone(std::string_view text);
// A number as written on the list: the same, and a Kazakh national number
// (11 digits, the trunk prefix 8, no "+") in the international form with 7,
// so that 8 701 234 56 78 on the list lets +7 701 234 56 78 in. The number
// Telegram sends is always international and is never rewritten.
std::string ListedPhone(std::string_view text);

// Who may register: the teachers' phone numbers the school gave, compared on
// the contact a newcomer shares. The numbers are personal data: no text this
// makes (an error included) quotes one.
class AllowList {
 public:
  // From the setting's value: numbers separated by commas or blanks (each
  // written without blanks: digits and + - ( ) .). An error names the
  // position of an entry that is not a number, never its text.
  static common::Result<AllowList> Parse(std::string_view setting);

  bool Allows(std::string_view phone) const;
  std::size_t size() const { return numbers_.size(); }

 private:
  std::set<std::string> numbers_;
};

}  // namespace handlers
