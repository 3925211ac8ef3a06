/*
 * Checks how LoadConfig turns environment variables into a Config, with a map standing in for the
 * environment. Load wraps that map in the lookup function LoadConfig asks for names, so a test
 * sets just the variables it cares about and the rest count as unset. Accepted input is compared
 * field by field; refused input must give a one-line error that starts with the variable and
 * quotes its value.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "sheet/config.h"

namespace sheet {
namespace {

common::Result<Config> Load(std::map<std::string, std::string> env) {
  // The pointers handed out point into env, which ends with this call, so LoadConfig may use them
  // only while it runs. A name not in the map gives nullptr, as getenv does.
  return LoadConfig([&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(LoadConfig, DefaultsToLoopbackPort8089AndTenMinutes) {
  auto config = Load({});
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(ListenAddress(config->host, config->port), "127.0.0.1:8089");
  EXPECT_EQ(config->public_url, "");
  EXPECT_EQ(config->dir, "");
  EXPECT_EQ(config->ttl, std::chrono::seconds(600));
  EXPECT_EQ(config->bands.from, (std::array<std::int64_t, 3>{40, 65, 85}));
  EXPECT_EQ(config->deadline, std::chrono::seconds(10));
  EXPECT_EQ(config->max_connections, 16);
  // The setting counts in units of 2^20 bytes: 64 shifted left by 20 is 67,108,864, and the 48 in
  // the next test is scaled alike.
  EXPECT_EQ(config->body_budget_bytes, std::size_t{64} << 20);
  EXPECT_TRUE(
      Load({{kTtlVariable, ""}, {kListenVariable, ""}, {kMarkBandsVariable, ""}}).has_value())
      << "empty counts as unset";
}

TEST(LoadConfig, ReadsEverySetting) {
  auto config = Load({{kListenVariable, "[::1]:0"},
                      {kPublicUrlVariable, "https://sheets.test/base//"},
                      {kDirVariable, "/var/lib/sheets"},
                      {kTtlVariable, "30"},
                      {kDeadlineVariable, "3"},
                      {kMaxConnectionsVariable, "4"},
                      {kBodyBudgetVariable, "48"}});
  ASSERT_TRUE(config.has_value()) << config.error().text;
  EXPECT_EQ(config->host, "::1");
  EXPECT_EQ(config->port, 0);
  // The port is passed in, not taken from the config, whose port here is 0. The brackets are
  // dropped from the stored host and put back for an IPv6 address.
  EXPECT_EQ(ListenAddress(config->host, 8089), "[::1]:8089");
  EXPECT_EQ(config->public_url, "https://sheets.test/base");
  EXPECT_EQ(config->dir, "/var/lib/sheets");
  EXPECT_EQ(config->ttl, std::chrono::seconds(30));
  EXPECT_EQ(config->deadline, std::chrono::seconds(3));
  EXPECT_EQ(config->max_connections, 4);
  EXPECT_EQ(config->body_budget_bytes, std::size_t{48} << 20);
}

// Blanks after a comma are accepted, and 0 and 100 are both valid borders.
TEST(LoadConfig, ReadsTheMarkBandsAsThreeAscendingPercentages) {
  struct Case {
    const char* value;
    std::array<std::int64_t, 3> from;
  } cases[] = {
      {"40,65,85", {40, 65, 85}},
      {"50, 70, 90", {50, 70, 90}},
      {"0,1,100", {0, 1, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto config = Load({{kMarkBandsVariable, c.value}});
    ASSERT_TRUE(config.has_value()) << config.error().text;
    EXPECT_EQ(config->bands.from, c.from);
  }
}

// Each row sets one variable and leaves the others unset, so the error can come from that value
// alone. Several values sit just past a border: 65536 is one more than a 16-bit port can hold, and
// "40,40,85" shows that equal bands do not count as ascending.
TEST(LoadConfig, RefusesMalformedSettingsNamingTheVariable) {
  struct Case {
    const char* variable;
    const char* value;
  } cases[] = {
      {kListenVariable, "8089"},
      {kListenVariable, "127.0.0.1"},
      {kListenVariable, ":8089"},
      {kListenVariable, "127.0.0.1:"},
      {kListenVariable, "127.0.0.1:x"},
      {kListenVariable, "127.0.0.1:65536"},
      {kListenVariable, "127.0.0.1:+80"},
      {kListenVariable, "::1:80"},
      {kListenVariable, "[::1]80"},
      {kPublicUrlVariable, "sheets.test"},
      {kPublicUrlVariable, "ftp://x"},
      {kPublicUrlVariable, "http://"},
      {kPublicUrlVariable, "http://a b"},
      {kPublicUrlVariable, "http://h/?q=1"},
      {kTtlVariable, "ten"},
      {kTtlVariable, "0"},
      {kTtlVariable, "-5"},
      {kTtlVariable, "99999999999"},
      {kMarkBandsVariable, "40,65"},
      {kMarkBandsVariable, "40,65,85,95"},
      {kMarkBandsVariable, "40;65;85"},
      {kMarkBandsVariable, "40,65,"},
      {kMarkBandsVariable, "65,40,85"},
      {kMarkBandsVariable, "40,40,85"},
      {kMarkBandsVariable, "40,65,101"},
      {kMarkBandsVariable, "-1,65,85"},
      {kMarkBandsVariable, "+40,65,85"},
      {kMarkBandsVariable, "39.5,65,85"},
      {kMarkBandsVariable, "forty,65,85"},
      {kDeadlineVariable, "soon"},
      {kDeadlineVariable, "0"},
      {kDeadlineVariable, "2.5"},
      {kDeadlineVariable, "3601"},
      {kMaxConnectionsVariable, "0"},
      {kMaxConnectionsVariable, "-3"},
      {kMaxConnectionsVariable, "1025"},
      {kMaxConnectionsVariable, "many"},
      {kBodyBudgetVariable, "0"},
      {kBodyBudgetVariable, "64MiB"},
      {kBodyBudgetVariable, "16385"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    auto config = Load({{c.variable, c.value}});
    ASSERT_FALSE(config.has_value());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(config.error().text.rfind(c.variable, 0), 0u) << config.error().text;
    EXPECT_NE(config.error().text.find(c.value), std::string::npos) << config.error().text;
    EXPECT_EQ(config.error().text.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace sheet
