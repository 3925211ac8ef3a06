/*
 * Checks how a log line is put together: its prefix, its closing line feed, and the masking of
 * tokens and personal data. Most tests that write a line go through a fixture which puts a
 * collecting sink in place of the output and then inspect what arrived. The sink, the journal
 * switch and the time zone belong to the whole process, so a test that changes one affects those
 * that run after it unless it is set back. Masking and the date prefix are also tested directly as
 * functions from text to text.
 */
#include "common/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace {

class CapturedLog : public ::testing::Test {
 protected:
  // The sink copies each view into a string of its own, because the lines are inspected after Log
  // has returned. It also holds a pointer to this fixture.
  void SetUp() override {
    common::SetLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  // The sink must go before the fixture does, or a later Log would write into a destroyed vector.
  void TearDown() override { common::SetLogSink(nullptr); }
  std::vector<std::string> lines;
};

TEST_F(CapturedLog, EveryLineHasTheDateTimePrefixAndOneLineFeed) {
  common::Log("BOT has started...");
  // This message brings its own line feed, so a second one must not be added.
  common::Log("already ends\n");
  // An assertion rather than an expectation, since the lines below index into the vector.
  ASSERT_EQ(lines.size(), 2u);
  std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} BOT has started\.\.\.\n$)");
  EXPECT_TRUE(std::regex_match(lines[0], prefix)) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" already ends\n")) << lines[1];
  // The first line feed is also the last character, which proves that there is exactly one.
  EXPECT_EQ(lines[1].find('\n'), lines[1].size() - 1);
}

// In the journal the <3> or <4> takes the place of the date, while an informational line keeps the
// date there too. Outside the journal the priority leaves no trace in the line.
TEST_F(CapturedLog, InTheJournalWarningsAndErrorsStartWithTheirPriorityAndOtherLinesWithTheDate) {
  struct {
    bool journal;
    common::Priority priority;
    const char* line;  // as a regular expression
  } cases[] = {
      {true, common::Priority::kError, R"(<3>x\n)"},
      {true, common::Priority::kWarning, R"(<4>x\n)"},
      {true, common::Priority::kInfo, R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} x\n)"},
      {false, common::Priority::kError, R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} x\n)"},
      {false, common::Priority::kWarning, R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} x\n)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "journal " << c.journal << ", priority " << static_cast<int>(c.priority));
    common::SetJournalOutput(c.journal);
    // Without this the size check would count the lines of earlier cases as well.
    lines.clear();
    common::Log("x", c.priority);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.line))) << lines[0];
  }
  // Later tests in this process expect the dated form, so the switch goes back.
  common::SetJournalOutput(false);
}

// The value has the form device:inode, as systemd writes it in JOURNAL_STREAM, and must match the
// numbers fstat gives for the descriptor. A fresh pipe supplies a real descriptor whose numbers
// the test can read.
TEST(JournalStream, IsTheOutputOnlyWhenTheVariableNamesThatVeryStream) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct stat status{};
  ASSERT_EQ(fstat(fds[1], &status), 0);
  std::string own = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  // Same device, next inode: the device alone must not be enough for a match.
  std::string other = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino + 1);
  // The right numbers followed by one more character: the value has to match to its end.
  std::string trailing = own + "x";
  struct {
    const char* value;
    bool journal;
  } cases[] = {{nullptr, false},       {"", false},        {own.c_str(), true},
               {other.c_str(), false}, {"journal", false}, {trailing.c_str(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(common::IsJournalStream(c.value, fds[1]), c.journal);
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(LogPrefix, UsesLocalTimeInYearMonthDayOrder) {
  // A fixed zone makes the expected texts the same on every machine; tzset makes the C library
  // read the variable again.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(common::LogPrefix(0), "1970/01/01 00:00:00 ");
  EXPECT_EQ(common::LogPrefix(1700000000), "2023/11/14 22:13:20 ");
}

TEST_F(CapturedLog, MasksTheTokenRawAndPercentEncodedWhoeverWroteIt) {
  // The secret is registered once in its raw form, yet both spellings must be masked. In the
  // second line the colon arrives as %3A, so a plain search for the raw token would miss it.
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

TEST(MaskPersonalData, ReplacesEveryPhoneNumberAndContactCardAndLeavesTheRestAsItWas) {
  // Two rules meet in this table. A phone_number or vcard field is masked whatever its value looks
  // like, while a text field is masked only when the whole of it reads as a phone number. The
  // typed numbers with 10 or 11 digits are replaced; "8 9 10" with 4 digits and the one with 16
  // stay, and so does a number among words. The surrounding blanks, quotes and escapes must come
  // through unchanged.
  struct {
    const char* name;
    std::string text;
    std::string masked;
  } cases[] = {
      {"a contact in a getUpdates reply",
       R"({"ok":true,"result":[{"update_id":7,"message":{"contact":{"phone_number":"15550001234","first_name":"Ann","user_id":42}}}]})",
       R"({"ok":true,"result":[{"update_id":7,"message":{"contact":{"phone_number":"<phone>","first_name":"Ann","user_id":42}}}]})"},
      {"blanks around the colon and a plus sign",
       R"({"phone_number" :  "+44 20 7946 0958", "x":1})",
       R"({"phone_number" :  "<phone>", "x":1})"},
      {"an escaped quote inside the value", R"({"phone_number":"12\"34","a":"b"})",
       R"({"phone_number":"<phone>","a":"b"})"},
      {"a number instead of a string", R"({"phone_number":15550001234,"a":1})",
       R"({"phone_number":"<phone>","a":1})"},
      {"two contacts in one line", R"([{"phone_number":"111"},{"phone_number":"222"}])",
       R"([{"phone_number":"<phone>"},{"phone_number":"<phone>"}])"},
      {"JSON quoted inside a JSON string", R"({"text":"{\"phone_number\":\"15550001234\"}"})",
       R"({"text":"{\"phone_number\":\"<phone>\"}"})"},
      {"a request parameter in the key:value form",
       "Endpoint: sendContact, params: map[chat_id:5 phone_number:+15550001234]",
       "Endpoint: sendContact, params: map[chat_id:5 phone_number:<phone>]"},
      {"the first parameter in the key:value form", "map[phone_number:15550001234 x:1]",
       "map[phone_number:<phone> x:1]"},
      {"a value cut short at the end of the line", R"({"phone_number":"1555000)",
       R"({"phone_number":"<phone>")"},
      {"the word alone in a text is not a field", R"({"text":"your phone_number, please"})",
       R"({"text":"your phone_number, please"})"},
      {"a longer key that ends in the word", R"({"my_phone_number_hint":"keep"})",
       R"({"my_phone_number_hint":"keep"})"},
      {"a line without any", "BOT has started...", "BOT has started..."},
      {"a contact's card",
       R"({"contact":{"phone_number":"15550001234","vcard":"BEGIN:VCARD\nTEL:+15550001234\nEND:VCARD","user_id":4}})",
       R"({"contact":{"phone_number":"<phone>","vcard":"<vcard>","user_id":4}})"},
      {"a number typed as text", R"({"message_id":3,"text":"+7 (912) 345-67-89","date":1})",
       R"({"message_id":3,"text":"<phone>","date":1})"},
      {"digits alone typed as text", R"({"text":"89123456789"})", R"({"text":"<phone>"})"},
      {"a typed number in a reply quoted inside a string", R"({"b":"{\"text\":\"555 000 1234\"}"})",
       R"({"b":"{\"text\":\"<phone>\"}"})"},
      {"points typed as text are too few digits", R"({"text":"8 9 10"})", R"({"text":"8 9 10"})"},
      {"a text with words is no phone number", R"({"text":"call 555 000 1234"})",
       R"({"text":"call 555 000 1234"})"},
      {"a long number is no phone number", R"({"text":"1234567890123456"})",
       R"({"text":"1234567890123456"})"},
      {"a chat id is no typed text", R"({"chat":{"id":9300000001},"text":"/start"})",
       R"({"chat":{"id":9300000001},"text":"/start"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common::MaskPersonalData(c.text), c.masked);
  }
}

TEST_F(CapturedLog, APhoneNumberInALoggedReplyNeverReachesTheLine) {
  // The number appears three times: in its field, inside the card and as typed text with blanks.
  // The two literals join into one reply, split only for length.
  common::Logf("Endpoint: {}, response: {}\n", "getUpdates",
               R"({"ok":true,"result":[{"message":{"contact":{"phone_number":"15550001234",)"
               R"("vcard":"TEL:15550001234"}}},{"message":{"text":"+1 555 000 1234"}}]})");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("15550001234"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("555 000 1234"), std::string::npos) << lines[0];
  // The key stays in the line, so a reader can still see that a contact was sent.
  EXPECT_NE(lines[0].find(R"("phone_number":"<phone>")"), std::string::npos) << lines[0];
}

}  // namespace
