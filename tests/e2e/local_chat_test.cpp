/*
 * Runs the local-chat program as a child process and checks its transcript, its exit status and
 * what ends up in the database. The fixture resets the database and starts a sheet service for
 * each test; RunScript then starts local-chat, waits until its port answers, points a real bot at
 * it and stops the bot once the chat has ended. A test writes a script of user input, compares the
 * transcript with expected pieces in order, then queries the same database for stored rows. Two
 * plain tests at the end start local-chat alone, without a database or a bot.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bot_harness.h"
#include "support/database_required.h"
#include "support/process.h"
#include "support/sheet_service.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// Given to local-chat as --token and to the bot through its environment, so both sides hold the
// same value. It must not contain a slash, since local-chat refuses such a token.
constexpr char kToken[] = "555:local-chat-e2e";

// Checks that every piece occurs in text, each after the one before.
::testing::AssertionResult ContainsInOrder(const std::string& text,
                                           const std::vector<std::string>& pieces) {
  // Position just past the last match. Matches therefore never overlap, and a piece listed twice
  // needs two occurrences: {"a", "a"} fails on "a" and passes on "aba". Other text may stand
  // between two pieces, so lines that must be adjacent have to be written as one piece. An empty
  // list of pieces succeeds.
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    auto found = text.find(piece, at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure()
             << "missing (in this order): \"" << piece << "\"\n--- transcript ---\n"
             << text;
    }
    at = found + piece.size();
  }
  return ::testing::AssertionSuccess();
}

// Replaces a file of the same name, which lets RunScript reuse script.txt. The stream is a
// temporary, closed at the end of its statement, so the text is written out before the path goes
// to a child process.
std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text) {
  auto path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// local-chat with the real bot, sheet-service and PostgreSQL behind it, as
// scripts/run puts them together.
class LocalChatTest : public testsupport::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it has to be
    // tested here; otherwise the set-up would go on without a usable database.
    if (IsSkipped() || HasFatalFailure()) return;
    database_url_ = database_url();
    auto db = TestDatabase::Connect(database_url_);
    ASSERT_TRUE(db.has_value()) << db.error().text;
    db_ = std::move(*db);
    // The tests expect exact IDs ("ID: 1") and exact row counts, so each one starts from a reset
    // database. The reset happens once per test and not per RunScript call, so two runs within a
    // test share their data.
    auto reset = db_->Reset();
    ASSERT_TRUE(reset.has_value()) << reset.error().text;

    dir_ = MakeTempDir("local-chat-e2e");
    auto sheet = testsupport::StartSheetService({});
    ASSERT_TRUE(sheet.has_value()) << sheet.error().text;
    // Only the process is moved out of the result; the address is a separate member and can still
    // be read on the next line.
    sheet_.emplace(std::move(sheet->process));
    sheet_url_ = sheet->address;
  }

  void TearDown() override {
    // Has to come before the reset, because the log is read through the bot's process object. It
    // is printed only for a failed test that got as far as starting a bot.
    if (bot_ && HasFailure()) std::printf("--- bot log ---\n%s\n", bot_->Output().c_str());
    bot_.reset();
    sheet_.reset();
  }

  // Runs the script through local-chat with the bot talking to it; the
  // transcript (standard output and error) and the exit status.
  std::pair<std::string, std::optional<int>> RunScript(const std::string& script,
                                                       std::vector<std::string> more_args = {}) {
    // An ASSERT macro cannot be used here, as it returns nothing from a function that has a
    // result. Failures to start are recorded with ADD_FAILURE and an empty pair is returned; its
    // status holds no value, so the caller's comparison with 0 fails as well.
    auto script_path = WriteFile(dir_, "script.txt", script);
    int port = FreePort();
    ProcessOptions chat_options;
    chat_options.log_path = dir_ + "/transcript.txt";
    std::vector<std::string> args = {
        "--port",    std::to_string(port), "--token",      kToken,      "--script",
        script_path, "--received",         received_dir(), "--timeout", "60"};
    args.insert(args.end(), more_args.begin(), more_args.end());
    auto chat = ChildProcess::Start(BuildPath("local-chat"), args, chat_options);
    if (!chat) {
      ADD_FAILURE() << chat.error().text;
      return {};
    }
    // The bot is started only once local-chat listens, so its first request finds a server on the
    // port.
    if (!WaitForPort(port, 30s)) {
      ADD_FAILURE() << "local-chat did not listen:\n" << chat->Output();
      return {};
    }
    ProcessOptions bot_options;
    bot_options.env = {"DATABASE_URL=" + database_url_, std::string("TELEGRAM_BOT_API=") + kToken,
                       "TELEGRAM_API_URL=http://127.0.0.1:" + std::to_string(port),
                       "SHEET_SERVICE_URL=" + sheet_url_};
    bot_options.log_path = dir_ + "/bot.log";
    auto bot = ChildProcess::Start(BuildPath("bot"), {}, bot_options);
    if (!bot) {
      ADD_FAILURE() << bot.error().text;
      return {};
    }
    // Kept in the fixture and not in a local variable, so that TearDown can print its log after a
    // failure. In a second run this replaces the bot of the first, which was already told to stop
    // and waited for.
    bot_.emplace(std::move(*bot));
    // local-chat ends by itself when the script is finished, by "quit" or by its last line, while
    // the bot has to be told to stop. The bot is waited for before returning, so that callers
    // query the database after it has shut down.
    auto status = chat->Wait(300s);
    bot_->Signal(SIGTERM);
    bot_->Wait(40s);
    return {chat->Output(), status};
  }

  // Passed to local-chat as --received; documents that the bot sends are expected here under their
  // own file names.
  std::string received_dir() const { return dir_ + "/received"; }

  std::string database_url_;
  std::unique_ptr<TestDatabase> db_;
  std::string dir_;
  std::string sheet_url_;
  // Empty until the process has been started. Members are destroyed in reverse order, so the bot
  // declared below goes before the service it uses, as in TearDown.
  std::optional<ChildProcess> sheet_;
  std::optional<ChildProcess> bot_;
};

TEST_F(LocalChatTest, AScriptedTeacherRegistersAndGetsTheMainMenu) {
  auto [transcript, status] = RunScript(
      "# a new user is asked for the phone number first\n"
      "/start\n"
      ":k 1\n"
      "❓ Help\n"
      ":photo\n");
  EXPECT_EQ(status, 0) << transcript;
  // The numbers count the messages of both sides: "/start" is #1 and its answer #2, the shared
  // contact #3 and the menu #4, the help request #5 and its answer #6.
  EXPECT_TRUE(ContainsInOrder(
      transcript,
      {
          "> /start\n[bot #2]\nPlease share your phone number to register to the bot.\n",
          "  keyboard:  (1) Send Phone Number [shares your phone number]\n",
          "> :k 1\n(you pressed keyboard (1) Send Phone Number)\n",
          "[bot #4]\n*Main Menu \n\n- Choose one of the options -\n\t\t1) Classes - to see your "
          "classes\n\t\t2) Templates - to see Excel templates\n\t\t3) Help - to see "
          "instructions.\n",
          "  keyboard:  (1) 📚 Classes  (2) 📐 Templates  (3) ❓ Help  (4) 🏡 Main Menu\n",
          "> ❓ Help\n[bot #6]\n❓ Help\n\nThis bot keeps your classes",
          // A photo in the main menu gets no answer: the next line follows directly.
          "> :photo\n(you sent a photo)\n",
      }));
  // The comment line is not sent, and the waiting presses never show.
  EXPECT_EQ(transcript.find("a new user"), std::string::npos);
  EXPECT_EQ(transcript.find("local-chat-sync"), std::string::npos);

  // The transcript shows only what the bot said; the row proves that the registration was stored
  // and that the user was left at the main menu.
  auto users = db_->Query("SELECT user_id, stage FROM users");
  ASSERT_TRUE(users.has_value()) << users.error().text;
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0][0], "1000001");
  EXPECT_EQ((*users)[0][1], "main");
}

// The data of the local product is kept between runs; so is the bot's record
// of the updates it took. A second chat must still be heard. The person's app
// speaks Kazakh here, and so does the bot to a newcomer.
TEST_F(LocalChatTest, ASecondRunOfTheChatIsAnsweredByTheBotThatHeardTheFirst) {
  auto [first, first_status] = RunScript("/start\n:k 1\n", {"--language", "kk-KZ"});
  EXPECT_EQ(first_status, 0) << first;
  EXPECT_NE(first.find("> /start\n[bot #2]\nБотқа тіркелу үшін"), std::string::npos) << first;
  // Message numbers start again with each local-chat process, so the answer is #2 here too. The
  // script neither sends "/start" nor passes --language: the Kazakh class list shows that the
  // registration and the language of the first run were kept.
  auto [second, second_status] = RunScript("📚 Сыныптар\n");
  EXPECT_EQ(second_status, 0) << second;
  EXPECT_NE(second.find("> 📚 Сыныптар\n[bot #2]\n-- Сыныптарыңыз --"), std::string::npos)
      << second;
}

TEST_F(LocalChatTest, AScriptedTeacherMakesAClassAndATemplateAndReceivesTheMarkSheet) {
  // In a script ":N" presses button N under a message, ":k N" presses key N of the keyboard, and a
  // line ending in a backslash continues the same message. "7B\" followed by "7" is thus a single
  // message with the class name and grade, shown in the transcript as "> 7B" and "> 7".
  auto [transcript, status] = RunScript(
      "/start\n"
      ":contact\n"
      ":k 1\n"
      ":1\n"
      "7B\\\n"
      "7\n"
      ":3\n"
      ":1\n"
      "Ann Lee\\\n"
      "Bob Stone\n"
      ":k 2\n"
      ":1\n"
      "Unit test\\\n"
      "7\\\n"
      "2\\\n"
      "CHSB\n"
      "Writing 10\\\n"
      "Speaking 5\n"
      ":3\n"
      ":1\n"
      "1\n"
      "8\\\n"
      "4\n"
      "9\\\n"
      "5\n"
      "quit\n");
  EXPECT_EQ(status, 0) << transcript;
  // The workbook is named after the class, 7B.
  auto saved = received_dir() + "/7B.xlsx";
  EXPECT_TRUE(ContainsInOrder(
      transcript,
      {
          "> :k 1\n(you pressed keyboard (1) 📚 Classes)\n",
          "-- Your classes -- \n\n\t\tYou don't have classes.\n   [1] Add Class  [2] Remove "
          "Class\n",
          "(you pressed [1] Add Class on #6)\n  (notice: Add Class Callback)\n[bot #6 deleted]\n",
          "- Enter the information about the class in this order -\nClass Name\nClass Grade (in "
          "numbers)\n   [1] Return back\n",
          "> 7B\n> 7\n",
          "Class added successfully.\n",
          "\t\t1) Name: 7B - Grade: 7 - ID: 1\n   [1] Add Class  [2] Remove Class\n   [3] Manage "
          "7B - ID: 1\n",
          "Enter each student’s name on a new line:\n",
          "Student(s) added successfully!\n",
          "\t\tNumber of students in the class: 2\n\n-- Students --\n\t\t(1) Ann Lee\n\t\t(2) Bob "
          "Stone\n",
          "(you pressed keyboard (2) 📐 Templates)\n",
          "\t\tYou don't have templates.\n   [1] Add Template  [2] 🗂 Assessments\n",
          "Enter the criteria in the following format, one per line:\n",
          "Template Added Successfuly!\n",
          "(you pressed [3] Manage Unit test - ID: 1",
          "\tCriteria:\n\t\tWriting 10\n\t\tSpeaking 5\n   [1] Use Template\n",
          "-- Enter the class ID you want to use the template with -- \n\n\t\t1) Name: 7B - Grade: "
          "7 - ID: 1\n",
          "What scores do you want to add to the student Ann Lee?",
          "✅ Ann Lee: saved (1 of 2). Next.",
          "What scores do you want to add to the student Bob Stone?",
          "] document 7B.xlsx (",
          "), saved to " + saved +
              "\n✅ The file was successfully created.\n\n\tClass name: "
              "7B\n\tClass ID: 1\n\tNumber of students in the class: 2\n\tUsed template name: Unit "
              "test\n\tUsed template ID: 1\n",
          "-- Your templates -- \n\n\t\t1) Name: Unit test - ID: 1\n",
          "> quit\n",
      }));

  // Each pupil's marks were sent as one message with a line per criterion. For Ann Lee, "8\" and
  // "4" mean 8 for Writing (of 10) and 4 for Speaking (of 5), stored in that order as [8, 4].
  auto points = db_->Query("SELECT name, points::text FROM assessment_pupils ORDER BY position");
  ASSERT_TRUE(points.has_value()) << points.error().text;
  ASSERT_EQ(points->size(), 2u);
  EXPECT_EQ((*points)[0][1], "[8, 4]");
  EXPECT_EQ((*points)[1][1], "[9, 5]");

  // The saved file is the workbook itself, as an independent reader sees it.
  ASSERT_TRUE(std::filesystem::exists(saved));
  auto reader = ChildProcess::Start("xlsx2csv", {saved});
  ASSERT_TRUE(reader.has_value()) << reader.error().text;
  EXPECT_EQ(reader->Wait(60s), 0) << reader->Output();
  auto csv = reader->Output();
  EXPECT_TRUE(ContainsInOrder(csv, {"Ann Lee,8,4", "Bob Stone,9,5"})) << csv;
}

// ":file PATH" sends a file as a document: on the names prompt, a class list
// whose names come back numbered, added with "✅ Add".
TEST_F(LocalChatTest, AScriptedTeacherSendsAClassListFromAFile) {
  // The first line is a column heading, so the three lines must yield two names.
  auto list = WriteFile(dir_, "7C.csv", "ФИО\nАхметова Айгерим\nБекова Дана\n");
  // The missing file is reported by local-chat itself and nothing is sent for it. The list found
  // before stays open, so the ":1" that follows still presses its "✅ Add" button.
  auto [transcript, status] = RunScript(
      "/start\n"
      ":contact\n"
      ":k 1\n"
      ":1\n"
      "7C\\\n"
      "7\n"
      ":3\n"
      ":3\n"
      ":file " +
      list +
      "\n"
      ":file " +
      dir_ +
      "/missing.csv\n"
      ":1\n"
      "quit\n");
  EXPECT_EQ(status, 0) << transcript;
  EXPECT_TRUE(ContainsInOrder(
      transcript,
      {
          "(you pressed [3] 📄 From a file",
          "📄 Send the class list as a file",
          "(you sent the file " + list + ", ",
          "📄 Names found in the file: 2. Check them before they are added to the class 7C:\n",
          "\t\t1) Ахметова Айгерим\n\t\t2) Бекова Дана\n",
          "[1] ✅ Add  [2] ✖ Cancel\n",
          "(cannot read " + dir_ + "/missing.csv: no such file)\n",
          "Student(s) added successfully!\n",
          "\t\t(1) Ахметова Айгерим\n\t\t(2) Бекова Дана\n",
      }));
  auto help = ChildProcess::Start(BuildPath("local-chat"), {"--help"});
  ASSERT_TRUE(help.has_value()) << help.error().text;
  EXPECT_EQ(help->Wait(30s), 0);
  EXPECT_NE(help->Output().find(":file PATH"), std::string::npos) << help->Output();
}

// Telegram takes at most 4,096 UTF-16 code units in a message, and its app
// sends a longer paste as several messages, each cut at a line break; so does
// local-chat. 200 names of 29 letters are 5,999 units: the first message holds
// the 136 whole names that fit, and the rest follows in a second.
TEST_F(LocalChatTest, APasteTooLongForOneMessageGoesAsSeveralEachCutAtALineBreak) {
  std::vector<std::string> names;
  // The number is padded to three digits so that every name has the same 29 units; Cyrillic
  // letters take one UTF-16 unit each. With line breaks between them, 136 names take 136 * 29 +
  // 135 = 4,079 units, and one more would make 4,109, over the limit of 4,096.
  for (int i = 1; i <= 200; ++i) names.push_back(fmt::format("Нурланова Айгерим Ученица {:03}", i));
  std::string paste;
  // The backslash and line break go between names only, so the whole paste is one entry in the
  // script and ends without a continuation.
  for (const auto& name : names) paste += (paste.empty() ? "" : "\\\n") + name;
  // Every line of the paste is echoed with "> ", so the note about the split directly follows the
  // last name.
  const std::string split =
      "> " + names.back() +
      "\n(too long for one message: sent as 2 messages, as the Telegram app does)\n";
  const std::string phone_request = "Please share your phone number to register to the bot.\n";

  // Pasted before registering, each message is answered with the request for
  // the phone number.
  auto [transcript, status] = RunScript(paste +
                                        "\n"
                                        ":contact\n"
                                        ":k 1\n"
                                        ":1\n"
                                        "7B\\\n"
                                        "7\n"
                                        ":3\n"
                                        ":1\n" +
                                        paste + "\n");
  EXPECT_EQ(status, 0) << transcript;
  // The repeated pieces count the answers: two requests for the phone number and two
  // confirmations, one for each of the two messages a paste becomes.
  EXPECT_TRUE(ContainsInOrder(
      transcript, {split, phone_request, phone_request, "> :contact\n",
                   "Enter each student’s name on a new line:\n", split,
                   "Student(s) added successfully!\n", "Student(s) added successfully!\n"}));

  // Every name arrives whole and in order: none is cut, and none is lost at
  // the cut, since a list that fills a message keeps the dialogue open.
  auto stored = db_->Query("SELECT name FROM students ORDER BY id");
  ASSERT_TRUE(stored.has_value()) << stored.error().text;
  // Has to stop the test on a mismatch, because the loop indexes names by the position of the
  // stored row.
  ASSERT_EQ(stored->size(), names.size());
  for (std::size_t i = 0; i < stored->size(); ++i) {
    ASSERT_EQ((*stored)[i][0], names[i]) << "pupil " << i + 1;
  }
}

// Needs no fixture, as neither a bot nor a database takes part. The unanswered "/start" runs into
// the 1 s timeout and gives exit status 1, distinct from the 2 for bad arguments; the 60 s only
// bound the wait for the process.
TEST(LocalChat, ScriptModeFailsWhenNoBotAnswers) {
  auto dir = MakeTempDir("local-chat-e2e");
  auto script = WriteFile(dir, "script.txt", "/start\n");
  auto chat = ChildProcess::Start(BuildPath("local-chat"),
                                  {"--script", script, "--timeout", "1", "--received", dir});
  ASSERT_TRUE(chat.has_value()) << chat.error().text;
  EXPECT_EQ(chat->Wait(60s), 1);
  EXPECT_NE(chat->Output().find("local-chat: the bot did not answer within 1 s"), std::string::npos)
      << chat->Output();
}

TEST(LocalChat, HelpExplainsTheCommandsAndBadArgumentsAreRefused) {
  auto help = ChildProcess::Start(BuildPath("local-chat"), {"--help"});
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(help->Wait(30s), 0);
  EXPECT_TRUE(ContainsInOrder(help->Output(), {"--port N", "--token T", "--script FILE", ":N",
                                               ":k N", ":contact", ":quit"}));

  // Each case must end with status 2 and a message naming the argument at fault. The name serves
  // only to label a failure through SCOPED_TRACE.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"unknown argument", {"--colour"}, "unknown argument \"--colour\""},
      {"port not a number", {"--port", "http"}, "--port takes a number 0-65535"},
      {"missing value", {"--script"}, "--script needs a value"},
      {"token with a slash", {"--token", "1/2"}, "--token takes a token without \"/\""},
      {"not a language code", {"--language", "ru;en"}, "--language takes a language code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chat = ChildProcess::Start(BuildPath("local-chat"), c.args);
    ASSERT_TRUE(chat.has_value());
    EXPECT_EQ(chat->Wait(30s), 2);
    EXPECT_NE(chat->Output().find(c.message), std::string::npos) << chat->Output();
  }
}

}  // namespace
}  // namespace testsupport
