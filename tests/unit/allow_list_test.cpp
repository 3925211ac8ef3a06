/*
 * Checks how phone numbers are normalised and matched against the allow list. ListedPhone handles
 * a number as written on the list, NormalisePhone one as Telegram sends it, and the tables pin
 * where the two differ. The AllowList tests then go through Parse and Allows, and check that parse
 * errors keep the entries' text to themselves.
 */
#include "handlers/allow_list.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The two functions part only for 11 digits that start with 8 and have no plus: 8701... is listed
// as 7701... but stays 8701... when sent. Text with a letter in it, or with no digits, gives an
// empty string from both.
TEST(ListedPhone, KeepsTheDigitsAndWritesANationalEightOnTheListAsTheInternationalSeven) {
  struct {
    const char* text;
    const char* listed;  // as written on the list
    const char* sent;    // as Telegram sends it: never rewritten
  } cases[] = {
      {"+7 701 234 56 78", "77012345678", "77012345678"},
      {"8 (701) 234-56-78", "77012345678", "87012345678"},
      {"87012345678", "77012345678", "87012345678"},
      {"+87012345678", "87012345678", "87012345678"},  // written as international
      {"77012345678", "77012345678", "77012345678"},
      {"+44 20 7946 0958", "442079460958", "442079460958"},
      {"15550001234", "15550001234", "15550001234"},
      // Only an 11-digit number has the trunk prefix 8.
      {"8701234567", "8701234567", "8701234567"},
      {"880123456789", "880123456789", "880123456789"},
      {"+1.555.000.1234", "15550001234", "15550001234"},
      {"", "", ""},
      {"+", "", ""},
      {"7701x2345678", "", ""},
      {"phone", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(handlers::ListedPhone(c.text), c.listed);
    EXPECT_EQ(handlers::NormalisePhone(c.text), c.sent);
  }
}

// The setting mixes a comma with a blank and a tab as separators, and still yields three entries.
// Its first entry is stored with a leading 7, which is why the same digits with a leading 8 are
// refused below.
TEST(AllowList, AllowsTheSameNumberInEitherFormAndNothingElse) {
  auto list = handlers::AllowList::Parse("87012345678, +447946000000\t+1-555-000-1234");
  ASSERT_TRUE(list.has_value()) << list.error().text;
  EXPECT_EQ(list->size(), 3u);
  struct {
    const char* phone;
    bool allowed;
  } cases[] = {
      {"77012345678", true},
      {"+7 701 234 56 78", true},
      {"87012345678", false},  // Telegram's number 8...: another country's, not the list's
      {"447946000000", true},
      {"15550001234", true},
      {"77012345679", false},
      {"7012345678", false},
      {"", false},
      {"not a number", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    EXPECT_EQ(list->Allows(c.phone), c.allowed);
  }
}

// Entries count from 1, so the bad one after a good number is entry 2. A setting of separators
// alone is an error, not an empty list.
TEST(AllowList, RefusesAnEntryThatIsNoNumberWithoutQuotingIt) {
  struct {
    const char* setting;
    const char* error;
  } cases[] = {
      {"77012345678, 7701secret", "entry 2 is not one"},
      {"+-", "entry 1 is not one"},
      {" , ,", "BOT_ALLOWED_PHONES holds no phone number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    auto list = handlers::AllowList::Parse(c.setting);
    ASSERT_FALSE(list.has_value());
    EXPECT_NE(list.error().text.find(c.error), std::string::npos) << list.error().text;
    // These two checks cover the bad entry and the good one beside it: neither may appear in the
    // message.
    EXPECT_EQ(list.error().text.find("secret"), std::string::npos) << list.error().text;
    EXPECT_EQ(list.error().text.find("77012345678"), std::string::npos) << list.error().text;
  }
}

}  // namespace
