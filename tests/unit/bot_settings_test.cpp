#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "bot/settings.h"

namespace {

TEST(DebugLogSetting, ReadsEveryAcceptedSpellingAndIsOnWhenUnset) {
  struct {
    const char* value;
    bool on;
  } cases[] = {
      {nullptr, true}, {"", true},   {"on", true},   {"ON", true},   {"true", true},
      {"Yes", true},   {"1", true},  {"off", false}, {"Off", false}, {"false", false},
      {"no", false},   {"0", false}, {"NO", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    auto parsed = bot::ParseDebugLog(c.value);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    EXPECT_EQ(*parsed, c.on);
  }
}

TEST(DebugLogSetting, RefusesAnythingElseNamingTheVariableAndTheValue) {
  for (const char* value : {"maybe", " on", "off ", "2", "enabled", "o"}) {
    SCOPED_TRACE(value);
    auto parsed = bot::ParseDebugLog(value);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, common::ErrorKind::kInvalid);
    EXPECT_NE(parsed.error().text.find("BOT_DEBUG_LOG"), std::string::npos);
    EXPECT_NE(parsed.error().text.find(std::string("\"") + value + "\""), std::string::npos)
        << parsed.error().text;
  }
}

TEST(TimeLimitSetting, ReadsWholeSecondsFromOneToADayAndRefusesTheRest) {
  using std::chrono::seconds;
  struct {
    const char* value;
    std::optional<seconds> parsed;  // nothing: refused
  } cases[] = {
      {nullptr, seconds(30)}, {"", seconds(30)},    {"1", seconds(1)},    {"86400", seconds(86400)},
      {"+5", seconds(5)},     {"0", std::nullopt},  {"-3", std::nullopt}, {"86401", std::nullopt},
      {"1.5", std::nullopt},  {" 5", std::nullopt}, {"5s", std::nullopt}, {"ten", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    auto parsed = bot::ParseSeconds("TELEGRAM_STALL_TIMEOUT", c.value, seconds(30));
    if (!c.parsed) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().text, std::string("TELEGRAM_STALL_TIMEOUT must be a whole number of "
                                                 "seconds from 1 to 86400, not \"") +
                                         c.value + "\"");
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    EXPECT_EQ(*parsed, *c.parsed);
  }
}

}  // namespace
