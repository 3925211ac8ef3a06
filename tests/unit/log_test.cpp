#include "common/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

class CapturedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    common::SetLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override { common::SetLogSink(nullptr); }
  std::vector<std::string> lines;
};

TEST_F(CapturedLog, EveryLineHasTheDateTimePrefixAndOneLineFeed) {
  common::Log("BOT has started...");
  common::Log("already ends\n");
  ASSERT_EQ(lines.size(), 2u);
  std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} BOT has started\.\.\.\n$)");
  EXPECT_TRUE(std::regex_match(lines[0], prefix)) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" already ends\n")) << lines[1];
  EXPECT_EQ(lines[1].find('\n'), lines[1].size() - 1);
}

TEST(LogPrefix, UsesLocalTimeInYearMonthDayOrder) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(common::LogPrefix(0), "1970/01/01 00:00:00 ");
  EXPECT_EQ(common::LogPrefix(1700000000), "2023/11/14 22:13:20 ");
}

TEST_F(CapturedLog, MasksTheTokenRawAndPercentEncodedWhoeverWroteIt) {
  common::AddLogSecret("123456:SECRET-token_x");
  common::Logf("Post \"https://api.telegram.org/bot{}/getMe\": refused", "123456:SECRET-token_x");
  common::Log("url-encoded 123456%3ASECRET-token_x here");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_NE(line.find("<token>"), std::string::npos) << line;
  }
  EXPECT_EQ(common::MaskSecrets("x 123456:SECRET-token_x y"), "x <token> y");
}

}  // namespace
