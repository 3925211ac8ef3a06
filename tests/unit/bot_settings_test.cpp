#include <gtest/gtest.h>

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

}  // namespace
