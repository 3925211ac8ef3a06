// What keeps the bot usable under the real Bot API's rules: long lists split
// within Telegram's limits with every button kept, nothing for group chats,
// "❓ Help" in any stage, and a mark sheet that can be had again from the
// stored points. The real bot against the strict Bot API emulator,
// PostgreSQL and the real sheet-service.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "handlers/texts.h"
#include "support/bot_harness.h"
#include "support/process.h"
#include "support/sheet_workbook.h"
#include "support/template_use_texts.h"
#include "support/texts.h"

namespace {

using handlers::Text;
using nlohmann::json;
using testsupport::BotHarness;
using namespace std::chrono_literals;

// Compared with the bot's reply_markup as text, so the order of the keys and the lack of spaces
// count as well as the content.
constexpr char kMainMenuKeyboard[] =
    R"({"keyboard":[[{"text":"📚 Classes"}],[{"text":"📐 Templates"}],[{"text":"❓ Help"}],)"
    R"([{"text":"🏡 Main Menu"}]],"resize_keyboard":true})";
// Three criteria, so a student's points are typed as three lines in this order.
constexpr char kCriteria[] = R"(["Writing 10","Speaking 10","Grammar 5"])";

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class RealTelegram : public testsupport::TeacherTest {
 protected:
  RealTelegram() : TeacherTest(BotHarness::MakeUser(9'400'000'001)) {}

  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService();
  }

  std::string Stage() { return harness().Stage(teacher.id).value_or("<none>"); }
  // Gives the first cell of the result as text, whatever the query selects, so it serves for
  // string_agg as well as for count. NULL and an empty result both read as "".
  std::string Count(const std::string& sql) {
    auto rows = harness().Query(sql);
    EXPECT_TRUE(rows.has_value());
    return rows && !rows->empty() ? rows->front().front().value_or("") : "";
  }
};

TEST_F(RealTelegram, ATeacherWithManyLongNamedClassesAndTemplatesSeesEveryOneWithItsButton) {
  auto& h = harness();
  // A Cyrillic letter takes two bytes in UTF-8 and the emoji four, so the names also test that the
  // bot measures and splits its texts without cutting a character.
  std::string tail = Repeat("Ж", 45) + " 📚";
  std::string owner = std::to_string(teacher.id);
  // The 45 repeated letters alone make 150 x 45 = 6750 characters, and 120 x 45 = 5400 for the
  // templates. Both are above Telegram's 4096 for one message, so neither list can be sent whole.
  ASSERT_TRUE(
      h.Query("INSERT INTO classes (name, grade, user_id) "
              "SELECT 'Класс ' || g || ' ' || $1, 7, $2 FROM generate_series(1, 150) g",
              {tail, owner}));
  ASSERT_TRUE(h.Query(
      "INSERT INTO templates (name, user_id, header, criteria) "
      "SELECT 'Шаблон ' || g || ' ' || $1, $2, '{7,2,CHSB}', $3 FROM generate_series(1, 120) g",
      {tail, owner, kCriteria}));
  struct {
    const char* menu;
    const char* table;
    std::string line;  // "{name}" and "{id}" stand for the record's
    std::string data;  // the button's callback data before the ID
  } cases[] = {
      {"📚 Classes", "classes", "\t\t{n}) Name: {name} - Grade: 7 - ID: {id}\n",
       "Manage class with ID "},
      {"📐 Templates", "templates", "\t\t{n}) Name: {name} - ID: {id}\n",
       "Manage template with ID "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    // The order by ID is the one in which the list must number its lines, since the expected {n}
    // is counted along these rows.
    auto records = h.Query(std::string("SELECT id, name FROM ") + c.table + " ORDER BY id");
    ASSERT_TRUE(records.has_value());
    h.SendText(teacher, c.menu);
    auto calls = h.Sync();
    ASSERT_GT(calls.size(), 1u) << "so long a list needs several messages";
    std::string text;
    std::map<std::string, std::string> labels;  // callback data -> label
    for (const auto& call : calls) {
      ASSERT_EQ(call.method, "sendMessage");
      ASSERT_TRUE(call.ok()) << call.reply;
      // The pieces are joined again before the search, so it does not matter in which message a
      // line ended up, only that none was lost or cut at a border.
      text += call.param("text");
      if (call.param("reply_markup").empty()) continue;
      json markup = json::parse(call.param("reply_markup"));
      for (const auto& row : markup["inline_keyboard"]) {
        for (const auto& button : row) {
          labels[button["callback_data"].get<std::string>()] = button["text"].get<std::string>();
        }
      }
    }
    int n = 0;
    for (const auto& record : *records) {
      std::string id = *record[0];
      std::string name = *record[1];
      std::string line = c.line;
      // The name goes in before {id} is looked for, which works because the stored names hold no
      // braces. Each pattern must contain all three marks: replacing at a position that was not
      // found throws.
      line.replace(line.find("{n}"), 3, std::to_string(++n));
      line.replace(line.find("{name}"), 6, name);
      line.replace(line.find("{id}"), 4, id);
      EXPECT_NE(text.find(line), std::string::npos) << line;
      // A button that is missing gives an empty label here and fails the comparison, so this line
      // checks that it exists as well as what it says.
      EXPECT_EQ(labels[c.data + id], "Manage " + name + " - ID: " + id);
    }
  }
}

TEST_F(RealTelegram, MessagesFromGroupsAndChannelsGetNoReplyAndStoreNothing) {
  auto& h = harness();
  emulator::User parent = BotHarness::MakeUser(9'400'000'002, "Parent");
  // The teacher is put in the middle of adding a class. Were group messages handled, "7A\n7" would
  // then be stored as a class, and the menu texts would change the stage.
  ASSERT_TRUE(h.Query("UPDATE users SET stage = 'add_class'"));
  struct {
    const char* type;
    std::int64_t chat_id;
    emulator::User from;
    std::string text;
    bool own_contact;
  } cases[] = {
      {"group", -4'001'234, parent, "/start", false},
      {"group", -4'001'234, parent, "", true},
      {"supergroup", -1'001'234'567'890, teacher, "📚 Classes", false},
      {"supergroup", -1'001'234'567'890, teacher, "7A\n7", false},
      {"channel", -1'009'876'543'210, teacher, "❓ Help", false},
  };
  int message_id = 100;
  for (const auto& c : cases) {
    json from = {{"id", c.from.id}, {"is_bot", false}, {"first_name", c.from.first_name}};
    json message = {{"message_id", ++message_id},
                    {"from", from},
                    {"chat", {{"id", c.chat_id}, {"title", "7A parents"}, {"type", c.type}}},
                    {"date", 1765700000}};
    // The case without text carries a contact with the sender's own user_id, which in a private
    // chat is how a newcomer registers.
    if (!c.text.empty()) message["text"] = c.text;
    if (c.own_contact) {
      message["contact"] = {{"phone_number", "15550001234"},
                            {"first_name", c.from.first_name},
                            {"user_id", c.from.id}};
    }
    h.api().InjectUpdate({{"message", message}});
  }
  auto calls = h.Sync();
  EXPECT_TRUE(calls.empty()) << calls.size() << " calls, the first " << calls.front().method;
  // The parent sent /start and an own contact but must not have become a user, so the teacher's ID
  // is the only one in the table.
  EXPECT_EQ(Count("SELECT string_agg(user_id::text, ',') FROM users"), std::to_string(teacher.id));
  EXPECT_EQ(Count("SELECT count(*) FROM classes"), "0");
  EXPECT_EQ(Stage(), "add_class");
}

TEST_F(RealTelegram, HelpExplainsTheBotInAnyStageAndIsNeverTakenAsInput) {
  auto& h = harness();
  std::string cid = std::to_string(h.InsertClass(teacher.id, "7A", 7, {"Ann"}));
  std::string tid = std::to_string(h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria));
  // The stages include some that carry record IDs and expect typed input. In those, a bot that did
  // not look for the Help button first would take its label for a class, a student or points.
  for (const std::string& stage :
       {std::string("main"), std::string("add_class"), std::string("remove_class"),
        "add students to class " + cid, "remove students from class " + cid,
        std::string("add_template"), "addTemplateCriteria_" + tid,
        "Template_Usage_Enter_Class_ID " + tid, std::string("AssessmentScores_1_0"),
        std::string("delete template")}) {
    SCOPED_TRACE(stage);
    ASSERT_TRUE(h.Query("UPDATE users SET stage = $1", {stage}));
    h.SendText(teacher, "❓ Help");
    auto calls = h.Sync();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "sendMessage");
    EXPECT_TRUE(calls[0].ok()) << calls[0].reply;
    EXPECT_EQ(calls[0].param("text"),
              std::string(handlers::English(handlers::Text::kHelp)) +
                  testsupport::InEnglish(handlers::Text::kHelpClassFile) +
                  testsupport::InEnglish(handlers::Text::kYourTelegramId, {{"id", teacher.id}}));
    // Without a parse mode Telegram shows the text as it is, so an underscore or an asterisk in
    // the help cannot get the message refused as broken markup.
    EXPECT_EQ(calls[0].param("parse_mode"), "");
    EXPECT_EQ(calls[0].param("reply_markup"), kMainMenuKeyboard);
    EXPECT_EQ(Stage(), "main");
  }
  // Nothing was taken as a class, a student, a template or points.
  EXPECT_EQ(Count("SELECT string_agg(name, ',') FROM classes"), "7A");
  // Joining text with NULL gives NULL, which string_agg leaves out. The coalesce keeps a student
  // without points visible as "Ann:-".
  EXPECT_EQ(
      Count("SELECT string_agg(name || ':' || coalesce(points::text, '-'), ',') FROM students"),
      "Ann:-");
  EXPECT_EQ(
      Count("SELECT string_agg(name || ':' || coalesce(criteria::text, '-'), ',') FROM templates"),
      "Final:[\"Writing 10\", \"Speaking 10\", \"Grammar 5\"]");
}

// The spreadsheet service is away when the entry ends and comes back later.
class MarkSheetAgain : public RealTelegram {
 protected:
  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetServiceAt("http://127.0.0.1:" + std::to_string(port_) +
                                                   "/v1/xlsx");
  }

  // Starts the real sheet-service where the bot expects it.
  void StartService() {
    testsupport::ProcessOptions options;
    // The public URL is given by name alone, which unsets it, so a value from the surrounding
    // environment cannot change how the service behaves.
    options.env = {"SHEET_SERVICE_LISTEN=127.0.0.1:" + std::to_string(port_),
                   "SHEET_SERVICE_PUBLIC_URL"};
    auto started =
        testsupport::ChildProcess::Start(testsupport::BuildPath("sheet-service"), {}, options);
    // A failed ASSERT leaves only this helper and not the test that called it; the test goes on
    // with the failure recorded.
    ASSERT_TRUE(started.has_value()) << started.error().text;
    service_ = std::move(*started);
    ASSERT_TRUE(testsupport::WaitForPort(port_, 30s)) << service_->Output();
  }

  // The service runs only in a test that called StartService. It is asked to end with SIGTERM and
  // given up to 10 s before the fixture's own cleanup.
  void TearDown() override {
    if (service_ && service_->Running()) {
      service_->Signal(SIGTERM);
      service_->Wait(10s);
    }
    RealTelegram::TearDown();
  }

  // The port is chosen while the fixture is constructed, because HarnessOptions needs it for the
  // bot's settings long before a service listens there. Until StartService runs, requests to it
  // fail, which is the outage the test needs.
  int port_ = testsupport::FreePort();
  std::optional<testsupport::ChildProcess> service_;
};

TEST_F(MarkSheetAgain,
       AfterTheServiceFailedOnlyTheOwnerGetsTheSameSheetWithoutTypingThePointsAgain) {
  auto& h = harness();
  // A name with what a multipart file name cannot carry as typed, and what it can.
  std::string class_name = "7\"А\\Б/В 📚";
  std::int64_t class_id = h.InsertClass(teacher.id, class_name, 7, {"Ann", "Ben"});
  std::string cid = std::to_string(class_id);
  std::int64_t template_id = h.InsertTemplate(teacher.id, "Final", "{7,2,CHSB}", kCriteria);
  std::string tid = std::to_string(template_id);

  // The press and the first two answers lead up to Ben: the template, the class ID, then Ann's
  // three points. Each is synced before the next, because the stage set by one answer decides how
  // the next is read.
  ASSERT_TRUE(h.PressData(teacher, "Use template " + tid));
  h.Sync();
  for (const char* answer : {cid.c_str(), "8\n10\n4"}) {
    h.SendText(teacher, answer);
    h.Sync();
  }
  // Ben is the last student, so these points end the entry and make the bot ask for the sheet.
  // Only one message may follow, with the failure and the button to try again.
  h.SendText(teacher, "1\n2\n3");
  auto calls = h.Sync();
  ASSERT_EQ(calls.size(), 1u);
  std::string text = calls[0].param("text");
  EXPECT_TRUE(text.starts_with(testsupport::InEnglishUpTo(Text::kSheetServiceFailed, "error") +
                               "The sheet service did not answer.\n\n"))
      << text;
  EXPECT_TRUE(text.ends_with(std::string("\n\n") + testsupport::kSheetNotSent)) << text;
  EXPECT_EQ(calls[0].param("reply_markup"), testsupport::ResendSheetKeyboard(1));
  EXPECT_EQ(Stage(), "main");

  // Anyone else pressing the same data, registered or not, gets nothing but the answer.
  emulator::User colleague = BotHarness::MakeUser(9'400'000'003, "Colleague");
  emulator::User stranger = BotHarness::MakeUser(9'400'000'004, "Stranger");
  ASSERT_TRUE(h.Register(colleague));
  h.SendText(stranger, "hi");
  h.Sync();
  // The service is up before the others press. Otherwise a missing document could be due to the
  // outage and would not show that they were refused.
  StartService();
  // The button's data of today and of the versions before kept assessments.
  for (const auto& other : {colleague, stranger}) {
    for (const std::string& data :
         {std::string("Sheet of assessment 1"), "Resend mark sheet " + tid + " " + cid}) {
      SCOPED_TRACE(other.first_name + ": " + data);
      ASSERT_TRUE(h.PressData(other, data));
      calls = h.Sync();
      // The lone answerCallbackQuery ends the waiting sign on the button; a message besides it
      // would tell the presser that the assessment exists.
      ASSERT_EQ(calls.size(), 1u) << calls.back().method;
      EXPECT_EQ(calls[0].method, "answerCallbackQuery");
    }
  }
  EXPECT_TRUE(h.api().Documents(colleague.id).empty());
  EXPECT_TRUE(h.api().Documents(stranger.id).empty());

  auto document = testsupport::PressResendSheet(h, teacher);
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->param("caption"),
            testsupport::InEnglish(Text::kCaption, {{"class_name", class_name},
                                                    {"class_id", cid},
                                                    {"count", 2},
                                                    {"template_name", "Final"},
                                                    {"template_id", tid}}));
  ASSERT_EQ(document->files.size(), 1u);
  // The quote, the backslash and the slash each become an underscore, while the Cyrillic letters,
  // the space and the emoji stay.
  EXPECT_EQ(document->files[0].file_name, "7_А_Б_В 📚.xlsx");
  EXPECT_EQ(document->files[0].content_type,
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(Stage(), "main");

  // The sheet holds the points typed before the failure.
  auto book = testsupport::ReadWorkbookBytes(document->files[0].content);
  ASSERT_TRUE(book.has_value()) << book.error().text;
  std::map<std::string, std::vector<double>> want = {{"Ann", {8, 10, 4}}, {"Ben", {1, 2, 3}}};
  // The loop checks only cells it recognises by a student's name, so a sheet without the names
  // would pass unchecked. The final count of two prevents that.
  int found = 0;
  for (auto& [cell, content] : (*book)["cells"].items()) {
    if (!content["value"].is_string() || !want.contains(content["value"].get<std::string>()))
      continue;
    ++found;
    const auto& points = want[content["value"].get<std::string>()];
    // The column is taken as a single letter. For a name in B5 the row is "5", and the points are
    // expected to its right in C5, D5 and E5.
    std::string row = cell.substr(1);
    for (std::size_t i = 0; i < points.size(); ++i) {
      std::string point_cell = std::string(1, static_cast<char>(cell[0] + 1 + i)) + row;
      EXPECT_EQ((*book)["cells"][point_cell]["value"], points[i]) << point_cell;
    }
  }
  EXPECT_EQ(found, 2);
  EXPECT_TRUE(h.LinesWithToken().empty());
}

}  // namespace
