/*
 * Starts a BotApiEmulator inside the test process and checks over HTTP that it answers a bot as
 * Telegram's Bot API would. A test usually plays both sides: it acts as the user by calling the
 * emulator directly (SendText, Press, SendDocument), acts as the bot through BotClient, and then
 * compares the HTTP replies with the emulator's own records of messages, documents, answers and
 * calls. The state between the sides is the update queue, where an update stays until a later
 * getUpdates offset confirms it, so tests that count updates depend on the order of their calls. A
 * bot can send only to a chat that exists, which is why many tests begin with Greet. Tests that
 * need special options or control the emulator's lifetime start their own instance instead of
 * using the fixture.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "emulator/bot_api.h"

namespace emulator {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// SetUp gives this token to the emulator and BotClient uses it by default, so the two agree unless
// a test passes another token on purpose.
constexpr char kToken[] = "42:unit-test-token";

// What the bot's side sees of one call. A failed transport leaves status 0 and a null body, while
// a body that isn't JSON keeps its HTTP status and is marked discarded, so tests can tell the two
// apart.
struct Reply {
  int status = 0;  // 0: transport failure
  json body;
};

// Talks to the emulator the way a bot's HTTP client does.
class BotClient {
 public:
  // Reads base_url() once and keeps no reference to the emulator, so the emulator must already be
  // started, and the client may outlive it, as the test that stops the emulator during a poll
  // requires.
  explicit BotClient(const BotApiEmulator& emulator, std::string token = kToken)
      : client_(emulator.base_url()), token_(std::move(token)) {
    // Generous: a held poll that is never woken fails the test instead of
    // hanging it, yet no test depends on speed.
    client_.set_read_timeout(20s);
  }

  // Sends the parameters as a URL-encoded form, so numbers and nested JSON such as reply_markup
  // have to be given as strings.
  Reply Form(const std::string& method, const httplib::Params& params) {
    return Decode(client_.Post(Path(method), params));
  }
  // Takes the method and its query string as one piece that goes into the URL as written, so the
  // caller must percent-encode the values.
  Reply Get(const std::string& method_and_query) {
    return Decode(client_.Get(Path(method_and_query)));
  }
  // Sends the parameters as one JSON object, which lets chat_id be a number and reply_markup a
  // nested object rather than a string of JSON.
  Reply Json(const std::string& method, const json& body) {
    return Decode(client_.Post(Path(method), body.dump(), "application/json"));
  }
  // Sends the parameters as multipart parts, the one transport here that can upload a file's
  // bytes. An item lists the part's name, content, file name and content type, in that order.
  Reply Multipart(const std::string& method, const httplib::MultipartFormDataItems& items) {
    return Decode(client_.Post(Path(method), items));
  }

 private:
  // Builds the Bot API path, for example /bot42:unit-test-token/getMe. A query string in the
  // argument simply stays at the end.
  std::string Path(const std::string& method) const { return "/bot" + token_ + "/" + method; }
  // Parses with exceptions turned off: malformed JSON gives a discarded value instead of throwing,
  // so a test can assert on a cut-off or HTML body.
  static Reply Decode(const httplib::Result& result) {
    if (!result) return {};
    return {result->status, json::parse(result->body, nullptr, false)};
  }

  httplib::Client client_;
  std::string token_;
};

// GoogleTest builds a new fixture for each test, so update ids, message ids, the call log and
// injected faults never carry over from one test to another.
class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options options;
    options.token = kToken;
    auto started = BotApiEmulator::Start(options);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use emulator_
    // and api_ without checking them for null.
    ASSERT_TRUE(started.has_value()) << started.error().text;
    emulator_ = std::move(*started);
    api_ = std::make_unique<BotClient>(*emulator_);
  }

  // Registers the user by a first message and confirms it, so the chat exists
  // and the queue is empty.
  void Greet() {
    // In a fresh emulator this becomes message 1 of Alice's chat. Tests that expect the bot's
    // first message to have id 2, or that count messages, rely on it.
    emulator_->SendText(alice_, "hello");
    auto first = api_->Form("getUpdates", {{"timeout", "0"}});
    // An ASSERT here returns from Greet alone, not from the test that called it; the test goes on,
    // but is already marked as failed.
    ASSERT_EQ(first.body["result"].size(), 1u);
    // An offset confirms the updates below it, so the id of the last one received plus one empties
    // the queue.
    auto next = first.body["result"][0]["update_id"].get<std::int64_t>() + 1;
    api_->Form("getUpdates", {{"offset", std::to_string(next)}, {"timeout", "0"}});
    ASSERT_EQ(emulator_->PendingUpdates(), 0u);
  }

  // Sends a message that is expected to succeed and returns the Message object from the reply. It
  // checks with EXPECT because ASSERT can't be used in a function that returns a value.
  json SendMessage(const httplib::Params& params) {
    auto reply = api_->Form("sendMessage", params);
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body["result"];
  }

  // A private chat has the id of its user, so the literal "1001" in the request parameters below
  // means this user's chat and must change together with this id.
  User alice_{1001, "Alice", "Smith", "alice"};
  std::unique_ptr<BotApiEmulator> emulator_;
  std::unique_ptr<BotClient> api_;
};

TEST_F(EmulatorTest, GetMeAnswersWithTheBotUserWhateverTheCaseAndTransport) {
  // The braced list is built in full before the loop starts, so all four requests are made first
  // and the replies checked afterwards. They cover an empty form, two spellings of the name, a
  // JSON body and an unknown query parameter.
  for (auto reply : {api_->Form("getMe", {}), api_->Get("GETME"), api_->Json("getme", json{}),
                     api_->Get("getMe?unused=1")}) {
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body["ok"], true);
    EXPECT_EQ(reply.body["result"]["id"], emulator_->options().bot_id);
    EXPECT_EQ(reply.body["result"]["is_bot"], true);
    EXPECT_EQ(reply.body["result"]["username"], emulator_->options().bot_username);
  }
  auto calls = emulator_->Calls();
  // The fixture makes no calls of its own and this test doesn't call Greet, so the log holds
  // exactly the four requests above. They are logged as "getMe" however the request spelled it.
  ASSERT_EQ(calls.size(), 4u);
  for (const auto& call : calls) EXPECT_EQ(call.method, "getMe");
}

TEST_F(EmulatorTest, HeldLongPollReturnsTheUpdateInjectedWhileItWaits) {
  // The poll asks for 30 s, longer than the client's 20 s read timeout, so a poll that the new
  // message fails to wake ends with status 0 and fails the status check. Until poll.get() the main
  // thread works on the emulator only.
  auto poll =
      std::async(std::launch::async, [&] { return api_->Form("getUpdates", {{"timeout", "30"}}); });
  // The poll is held, not answered with an empty list.
  ASSERT_TRUE(emulator_->WaitForHeldPoll(5s));
  // WaitForHeldPoll shows that the poll has arrived; these 200 ms show that it stays open as well.
  ASSERT_EQ(poll.wait_for(200ms), std::future_status::timeout);
  auto sent = emulator_->SendText(alice_, "/start now");
  ASSERT_TRUE(sent.has_value()) << sent.error().text;

  auto reply = poll.get();
  // Once answered, the poll must no longer count as held. A wait of 0 ms only looks at the current
  // state.
  EXPECT_FALSE(emulator_->WaitForHeldPoll(0ms));
  ASSERT_EQ(reply.status, 200);
  ASSERT_EQ(reply.body["result"].size(), 1u);
  const auto& message = reply.body["result"][0]["message"];
  EXPECT_EQ(message["message_id"], sent->message_id);
  EXPECT_EQ(message["text"], "/start now");
  EXPECT_EQ(message["chat"]["id"], alice_.id);
  EXPECT_EQ(message["chat"]["type"], "private");
  EXPECT_EQ(message["from"]["id"], alice_.id);
  EXPECT_EQ(message["from"]["is_bot"], false);
  EXPECT_EQ(message["from"]["first_name"], "Alice");
  EXPECT_EQ(message["entities"][0]["type"], "bot_command");
  // The entity covers the command and not its argument: "/start" is 6 characters of "/start now".
  EXPECT_EQ(message["entities"][0]["length"], 6);
  EXPECT_TRUE(message["date"].is_number_integer());
}

TEST_F(EmulatorTest, AnEmptyPollWithoutTimeoutAnswersAtOnceWithAnEmptyList) {
  // Leaving out timeout means a short poll, so the call returns although nothing is queued.
  auto reply = api_->Form("getUpdates", {});
  ASSERT_EQ(reply.status, 200);
  EXPECT_FALSE(emulator_->WaitForHeldPoll(0ms));
  EXPECT_EQ(reply.body["result"], json::array());
}

TEST_F(EmulatorTest, OffsetsConfirmUpdatesAndLimitCapsTheBatch) {
  // Four updates with consecutive ids, called f to f+3 in the steps below.
  for (auto text : {"one", "two", "three", "four"}) emulator_->SendText(alice_, text);

  // A poll without an offset confirms nothing, so the same four updates are still queued for the
  // next poll.
  auto all = api_->Form("getUpdates", {{"timeout", "0"}});
  ASSERT_EQ(all.body["result"].size(), 4u);
  auto first_id = all.body["result"][0]["update_id"].get<std::int64_t>();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all.body["result"][i]["update_id"], first_id + i);

  // Unconfirmed updates come again.
  auto again = api_->Form("getUpdates", {{"limit", "2"}});
  ASSERT_EQ(again.body["result"].size(), 2u);
  EXPECT_EQ(again.body["result"][0]["message"]["text"], "one");

  // Offset f+2 confirms "one" and "two" and returns "three" and "four", which stay pending because
  // this poll only delivers them.
  auto rest = api_->Form("getUpdates", {{"offset", std::to_string(first_id + 2)}});
  ASSERT_EQ(rest.body["result"].size(), 2u);
  EXPECT_EQ(rest.body["result"][0]["message"]["text"], "three");
  EXPECT_EQ(emulator_->PendingUpdates(), 2u);

  // A negative offset keeps only the newest; a later offset confirms it.
  auto last = api_->Form("getUpdates", {{"offset", "-1"}});
  ASSERT_EQ(last.body["result"].size(), 1u);
  EXPECT_EQ(last.body["result"][0]["message"]["text"], "four");
  // Offset f+4 lies just past "four", the last update, so it confirms that one too and leaves the
  // queue empty.
  api_->Form("getUpdates", {{"offset", std::to_string(first_id + 4)}});
  EXPECT_EQ(emulator_->PendingUpdates(), 0u);
  // Succeeds even with a wait of 0 ms because nothing is pending any more.
  EXPECT_TRUE(emulator_->WaitForUpdatesConfirmed(0ms));
}

TEST_F(EmulatorTest, ASecondPollEndsTheHeldOneWithConflict) {
  auto held =
      std::async(std::launch::async, [&] { return api_->Form("getUpdates", {{"timeout", "30"}}); });
  // Gives the first poll time to reach the server before the second is sent, and shows that it is
  // being held rather than answered.
  ASSERT_EQ(held.wait_for(200ms), std::future_status::timeout);
  // The second poll needs a client of its own: an httplib::Client handles one request at a time,
  // and api_ is busy with the held poll.
  BotClient other(*emulator_);
  // The newer poll wins. It gets a normal 200 answer, and the older one is the one ended with 409.
  auto second = other.Form("getUpdates", {{"timeout", "0"}});
  EXPECT_EQ(second.status, 200);
  auto first = held.get();
  EXPECT_EQ(first.status, 409);
  EXPECT_EQ(first.body["description"],
            "Conflict: terminated by other getUpdates request; make sure that only one bot "
            "instance is running");
}

TEST_F(EmulatorTest, RefusesBadRequestsWithTelegramsErrors) {
  Greet();
  // This message is deleted right away, so that a second delete can be tried in the table. A
  // deleted message stays in the emulator's records, so the final count is 2: the greeting and
  // this one.
  auto sent = SendMessage({{"chat_id", "1001"}, {"text", "to delete"}});
  auto sent_id = std::to_string(sent["message_id"].get<std::int64_t>());
  ASSERT_EQ(api_->Form("deleteMessage", {{"chat_id", "1001"}, {"message_id", sent_id}}).status,
            200);
  // One byte over the 64 bytes allowed for callback_data.
  std::string long_data(65, 'd');
  // 101 rows of one button each: the row width and the total size stay within their limits, so
  // only the number of buttons can be the reason for refusal.
  json many_buttons = json::array();
  for (int i = 0; i < 101; ++i) {
    many_buttons.push_back(json::array({{{"text", "b"}, {"callback_data", std::to_string(i)}}}));
  }
  std::string emoji_text;
  // 2,049 emoji make 4,098 UTF-16 units, over the limit of 4,096. A check that counted characters
  // would see only 2,049 and let the text through.
  for (int i = 0; i < 2049; ++i) emoji_text += "\xF0\x9F\x93\x9A";  // 2 UTF-16 units each
  json wide_row = json::array();
  // Nine buttons in one row break only the limit of eight per row, as the total is far below 100.
  for (int i = 0; i < 9; ++i)
    wide_row.push_back({{"text", "b"}, {"callback_data", std::to_string(i)}});
  // 50 buttons whose Cyrillic labels make the markup pass 10,000 bytes.
  json heavy_rows = json::array();
  std::string cyrillic_label;
  // Each "ж" takes 2 bytes in UTF-8, so a label has 200 bytes and the 50 labels alone reach 10,000
  // before any JSON around them. Counted in characters the markup would be well under the limit,
  // so this case shows that bytes are counted.
  for (int i = 0; i < 100; ++i) cyrillic_label += "ж";
  for (int i = 0; i < 50; ++i) {
    heavy_rows.push_back(
        json::array({{{"text", cyrillic_label}, {"callback_data", std::to_string(i)}}}));
  }

  // One refused request and the exact error expected for it. The code is checked twice, as the
  // HTTP status and as error_code in the body. The token is part of the case so that a wrong one
  // can be tried. Where a limit is tested, the value lies just past it, such as 4,097 letters
  // against 4,096, and the next test sends the values that just fit.
  struct Case {
    const char* name;
    std::string token;
    std::string method;
    httplib::Params params;
    int code;
    std::string description;
  } cases[] = {
      {"wrong token", "42:other", "getMe", {}, 401, "Unauthorized"},
      {"unknown method", kToken, "sendTelepathy", {}, 404, "Not Found"},
      {"missing chat_id",
       kToken,
       "sendMessage",
       {{"text", "x"}},
       400,
       "Bad Request: chat_id is empty"},
      {"unknown chat",
       kToken,
       "sendMessage",
       {{"chat_id", "999"}, {"text", "x"}},
       400,
       "Bad Request: chat not found"},
      {"chat_id not a number",
       kToken,
       "sendMessage",
       {{"chat_id", "@alice"}, {"text", "x"}},
       400,
       "Bad Request: chat not found"},
      {"missing text",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"}},
       400,
       "Bad Request: message text is empty"},
      {"blank text",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"}, {"text", " \n\t"}},
       400,
       "Bad Request: message text is empty"},
      {"text over 4096 UTF-16 units",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"}, {"text", std::string(4097, 'a')}},
       400,
       "Bad Request: message is too long"},
      {"emoji text over 4096 UTF-16 units",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"}, {"text", emoji_text}},
       400,
       "Bad Request: message is too long"},
      {"text not UTF-8",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"}, {"text", "a\xff"}},
       400,
       "Bad Request: text must be encoded in UTF-8"},
      {"markup not JSON",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"}, {"text", "x"}, {"reply_markup", "{inline_keyboard"}},
       400,
       "Bad Request: can't parse reply keyboard markup JSON object"},
      {"markup without a keyboard",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"}, {"text", "x"}, {"reply_markup", R"({"buttons":[]})"}},
       400,
       "Bad Request: can't parse reply keyboard markup JSON object"},
      {"inline keyboard not rows",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"},
        {"text", "x"},
        {"reply_markup", R"({"inline_keyboard":[{"text":"a","callback_data":"b"}]})"}},
       400,
       "Bad Request: can't parse reply keyboard markup JSON object"},
      {"inline button without action",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"},
        {"text", "x"},
        {"reply_markup", R"({"inline_keyboard":[[{"text":"a"}]]})"}},
       400,
       "Bad Request: can't parse inline keyboard button: Text buttons are unallowed in the inline "
       "keyboard"},
      {"callback data over 64 bytes",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"},
        {"text", "x"},
        {"reply_markup",
         json{{"inline_keyboard", {{{{"text", "a"}, {"callback_data", long_data}}}}}}.dump()}},
       400,
       "Bad Request: BUTTON_DATA_INVALID"},
      {"more than 100 inline buttons",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"},
        {"text", "x"},
        {"reply_markup", json{{"inline_keyboard", many_buttons}}.dump()}},
       400,
       "Bad Request: reply markup is too long"},
      {"more than 8 buttons in a row",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"},
        {"text", "x"},
        {"reply_markup", json{{"inline_keyboard", json::array({wide_row})}}.dump()}},
       400,
       "Bad Request: reply markup is too long"},
      {"markup over 10,000 bytes",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"},
        {"text", "x"},
        {"reply_markup", json{{"inline_keyboard", heavy_rows}}.dump()}},
       400,
       "Bad Request: reply markup is too long"},
      {"empty callback data",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"},
        {"text", "x"},
        {"reply_markup", R"({"inline_keyboard":[[{"text":"a","callback_data":""}]]})"}},
       400,
       "Bad Request: BUTTON_DATA_INVALID"},
      {"unsupported parse mode",
       kToken,
       "sendMessage",
       {{"chat_id", "1001"}, {"text", "x"}, {"parse_mode", "Textile"}},
       400,
       "Bad Request: unsupported parse_mode"},
      {"delete without message_id",
       kToken,
       "deleteMessage",
       {{"chat_id", "1001"}},
       400,
       "Bad Request: message identifier is not specified"},
      {"delete unknown message",
       kToken,
       "deleteMessage",
       {{"chat_id", "1001"}, {"message_id", "9999"}},
       400,
       "Bad Request: message to delete not found"},
      {"delete already deleted message",
       kToken,
       "deleteMessage",
       {{"chat_id", "1001"}, {"message_id", sent_id}},
       400,
       "Bad Request: message to delete not found"},
      {"answer unknown query",
       kToken,
       "answerCallbackQuery",
       {{"callback_query_id", "12345"}, {"text", "x"}},
       400,
       "Bad Request: query is too old and response timeout expired or query ID is invalid"},
      {"document missing",
       kToken,
       "sendDocument",
       {{"chat_id", "1001"}, {"caption", "c"}},
       400,
       "Bad Request: there is no document in the request"},
      {"document by unknown file id",
       kToken,
       "sendDocument",
       {{"chat_id", "1001"}, {"document", "nonsense"}},
       400,
       "Bad Request: wrong remote file identifier specified: Wrong string length"},
  };
  // Each case gets its own client because the token is fixed when a BotClient is built. The trace
  // adds the name of the case to a failure message, which would otherwise look the same for the
  // whole table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BotClient client(*emulator_, c.token);
    auto reply = client.Form(c.method, c.params);
    EXPECT_EQ(reply.status, c.code);
    EXPECT_EQ(reply.body["ok"], false);
    EXPECT_EQ(reply.body["error_code"], c.code);
    EXPECT_EQ(reply.body["description"], c.description);
  }
  // None of the refused sends reached the chat.
  EXPECT_EQ(emulator_->Messages(alice_.id).size(), 2u);
}

// The other half of the limits in the refusal test: the largest values that must still pass. If a
// limit changes, both tests have to change together.
TEST_F(EmulatorTest, TextsAtTheLimitsAreAccepted) {
  Greet();
  std::string emoji_text;
  // 2,048 emoji of 2 UTF-16 units each make exactly 4,096 units, though they take 8,192 bytes.
  for (int i = 0; i < 2048; ++i) emoji_text += "\xF0\x9F\x93\x9A";
  json buttons = json::array();
  // Two limits are met at once: 100 buttons, each with 64 bytes of callback data. One button per
  // row keeps the serialized markup at 9,821 bytes, still under 10,000; longer labels could push
  // it over.
  for (int i = 0; i < 100; ++i) {
    buttons.push_back(json::array({{{"text", "b"}, {"callback_data", std::string(64, 'd')}}}));
  }
  EXPECT_EQ(
      api_->Form("sendMessage", {{"chat_id", "1001"}, {"text", std::string(4096, 'a')}}).status,
      200);
  EXPECT_EQ(api_->Form("sendMessage", {{"chat_id", "1001"}, {"text", emoji_text}}).status, 200);
  EXPECT_EQ(api_->Form("sendMessage", {{"chat_id", "1001"},
                                       {"text", "x"},
                                       {"reply_markup", json{{"inline_keyboard", buttons}}.dump()}})
                .status,
            200);

  // Eight buttons in a row, and markup of exactly 10,000 bytes.
  json row = json::array();
  for (int i = 0; i < 8; ++i) row.push_back({{"text", "b"}, {"callback_data", std::to_string(i)}});
  EXPECT_EQ(api_->Form("sendMessage", {{"chat_id", "1001"},
                                       {"text", "x"},
                                       {"reply_markup", json{{"inline_keyboard", {row}}}.dump()}})
                .status,
            200);
  json one = {{"inline_keyboard", {{{{"text", ""}, {"callback_data", "d"}}}}}};
  // The label takes up whatever the surrounding JSON leaves of the 10,000 bytes. It is plain ASCII
  // that needs no escaping, so each letter adds exactly one byte to the dump.
  std::string label(10000 - one.dump().size(), 'l');
  one["inline_keyboard"][0][0]["text"] = label;
  // Guards the test's own arithmetic: if the markup missed 10,000 bytes, the request below would
  // no longer test the limit.
  ASSERT_EQ(one.dump().size(), 10000u);
  EXPECT_EQ(
      api_->Form("sendMessage", {{"chat_id", "1001"}, {"text", "x"}, {"reply_markup", one.dump()}})
          .status,
      200);
}

TEST_F(EmulatorTest, SendMessageAnswersWithTheMessageAndKeepsItsKeyboard) {
  Greet();
  // The lone asterisk, the newlines and the tabs must come back unchanged; no parse_mode is sent,
  // so the asterisk is ordinary text.
  std::string text = "*Main Menu \n\n- Choose\n\t\t1) Classes";
  auto inline_markup = R"({"inline_keyboard":[[{"text":"Add","callback_data":"Add Class Callback"}],
                          [{"text":"Back","callback_data":"Return to the main menu."}]]})";
  auto result = SendMessage({{"chat_id", "1001"}, {"text", text}, {"reply_markup", inline_markup}});
  EXPECT_EQ(result["text"], text);
  EXPECT_EQ(result["from"]["id"], emulator_->options().bot_id);
  EXPECT_EQ(result["from"]["is_bot"], true);
  EXPECT_EQ(result["chat"]["id"], alice_.id);
  // Index 1 is the second row and 0 its first button, so this also checks that the keyboard's
  // layout is kept.
  EXPECT_EQ(result["reply_markup"]["inline_keyboard"][1][0]["callback_data"],
            "Return to the main menu.");
  // Message ids of a chat grow across both sides: the user's greeting was 1.
  EXPECT_EQ(result["message_id"], 2);

  auto reply_markup =
      R"({"keyboard":[[{"text":"Send Phone Number","request_contact":true}]],"resize_keyboard":true})";
  auto with_keyboard =
      SendMessage({{"chat_id", "1001"}, {"text", "share"}, {"reply_markup", reply_markup}});
  // Telegram's Message carries inline keyboards only.
  EXPECT_FALSE(with_keyboard.contains("reply_markup"));

  // The records of the emulator are checked next, since the reply alone doesn't show what the user
  // would see. The greeting is message 1, the menu 2 and "share" 3.
  auto last = emulator_->LastBotMessage(alice_.id);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->text, "share");
  // The reply keyboard belongs to the chat and not to one message: it stays until a later message
  // replaces or removes it, as "bye" does below.
  auto keyboard = emulator_->CurrentReplyKeyboard(alice_.id);
  ASSERT_TRUE(keyboard.has_value());
  ASSERT_EQ(keyboard->size(), 1u);
  EXPECT_EQ((*keyboard)[0][0].text, "Send Phone Number");
  EXPECT_TRUE((*keyboard)[0][0].request_contact);

  // Looks the menu up by id, since "share" has become the last message. Its inline keyboard must
  // have survived the later message.
  auto menu = emulator_->GetMessage(alice_.id, 2);
  ASSERT_TRUE(menu.has_value());
  ASSERT_EQ(menu->inline_keyboard.size(), 2u);
  EXPECT_EQ(menu->FindButton("Back")->callback_data, "Return to the main menu.");

  // Deleting marks the record instead of erasing it: GetMessage still finds message 2, now with
  // deleted set.
  ASSERT_EQ(api_->Form("deleteMessage", {{"chat_id", "1001"}, {"message_id", "2"}}).status, 200);
  EXPECT_TRUE(emulator_->GetMessage(alice_.id, 2)->deleted);
  EXPECT_EQ(emulator_->LastBotMessage(alice_.id, /*skip_deleted=*/true)->text, "share");

  // remove_keyboard takes away the keyboard that came with "share", so the chat has no current one
  // afterwards.
  SendMessage(
      {{"chat_id", "1001"}, {"text", "bye"}, {"reply_markup", R"({"remove_keyboard":true})"}});
  EXPECT_FALSE(emulator_->CurrentReplyKeyboard(alice_.id).has_value());
}

TEST_F(EmulatorTest, AcceptsParametersAsJsonAndMultipartFields) {
  Greet();
  // JSON carries chat_id as a number and reply_markup as a nested object, where a form sends
  // strings for both. The emulator has to accept either.
  auto by_json = api_->Json(
      "sendMessage",
      {{"chat_id", alice_.id},
       {"text", "json"},
       {"reply_markup", {{"inline_keyboard", {{{{"text", "a"}, {"callback_data", "b"}}}}}}}});
  ASSERT_EQ(by_json.status, 200) << by_json.body.dump();
  EXPECT_EQ(by_json.body["result"]["reply_markup"]["inline_keyboard"][0][0]["callback_data"], "b");

  // These parts are plain fields and not uploads. The newline inside the text must arrive intact.
  auto by_multipart = api_->Multipart(
      "sendMessage", {{"chat_id", "1001", "", ""}, {"text", "multi\npart", "", ""}});
  ASSERT_EQ(by_multipart.status, 200) << by_multipart.body.dump();
  EXPECT_EQ(by_multipart.body["result"]["text"], "multi\npart");

  // The %20 must be decoded to a space, both in the message sent and in the logged parameter
  // checked below.
  auto by_query = api_->Get("sendMessage?chat_id=1001&text=via%20query");
  ASSERT_EQ(by_query.status, 200);
  EXPECT_EQ(by_query.body["result"]["text"], "via query");

  auto calls = emulator_->Calls();
  EXPECT_EQ(calls.back().method, "sendMessage");
  EXPECT_EQ(calls.back().param("text"), "via query");
  EXPECT_EQ(calls.back().status, 200);
}

TEST_F(EmulatorTest, SendDocumentStoresTheUploadedFile) {
  Greet();
  // The length is given because the bytes contain a zero, where a plain C string would end after 4
  // bytes: 6 bytes of header and 6 of "binary" make 12. The literal is split because the "b" would
  // otherwise be read as a further hex digit of \x01.
  std::string bytes(
      "PK\x03\x04\x00\x01"
      "binary",
      12);
  // The part is declared as application/octet-stream, yet the reply is expected to give the
  // spreadsheet type that goes with the .xlsx name.
  auto reply =
      api_->Multipart("sendDocument", {{"chat_id", "1001", "", ""},
                                       {"caption", "7B: 3 students", "", ""},
                                       {"document", bytes, "7B.xlsx", "application/octet-stream"}});
  ASSERT_EQ(reply.status, 200) << reply.body.dump();
  // A reference into reply.body, so reply has to stay alive until the file_id is read for the
  // second send.
  const auto& result = reply.body["result"];
  EXPECT_EQ(result["caption"], "7B: 3 students");
  EXPECT_EQ(result["document"]["file_name"], "7B.xlsx");
  EXPECT_EQ(result["document"]["mime_type"],
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(result["document"]["file_size"], bytes.size());

  auto documents = emulator_->Documents(alice_.id);
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0].file_name, "7B.xlsx");
  // Compares the whole content, including the zero byte and what follows it.
  EXPECT_EQ(documents[0].content, bytes);
  auto call = emulator_->Calls().back();
  // The call log lists the upload under files with its field name, while the caption of the same
  // request stays an ordinary parameter.
  ASSERT_EQ(call.files.size(), 1u);
  EXPECT_EQ(call.files[0].field, "document");
  EXPECT_EQ(call.param("caption"), "7B: 3 students");

  // The same file again by its file_id, as Telegram allows.
  auto again = api_->Form(
      "sendDocument",
      {{"chat_id", "1001"}, {"document", result["document"]["file_id"].get<std::string>()}});
  EXPECT_EQ(again.status, 200);
  // Sending a file again by its id makes another message, so the chat now counts two documents
  // although the bytes were uploaded once.
  EXPECT_EQ(emulator_->Documents(alice_.id).size(), 2u);

  struct Case {
    const char* name;
    httplib::MultipartFormDataItems items;
    std::string description;
  } cases[] = {
      {"empty file",
       {{"chat_id", "1001", "", ""}, {"document", "", "a.xlsx", ""}},
       "Bad Request: file must be non-empty"},
      {"caption over 1024 UTF-16 units",
       {{"chat_id", "1001", "", ""},
        {"caption", std::string(1025, 'c'), "", ""},
        {"document", "x", "a.xlsx", ""}},
       "Bad Request: message caption is too long"},
      {"attach:// naming no part",
       {{"chat_id", "1001", "", ""}, {"document", "attach://sheet", "", ""}},
       "Bad Request: there is no document in the request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = api_->Multipart("sendDocument", c.items);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["description"], c.description);
  }
  auto attached = api_->Multipart("sendDocument", {{"chat_id", "1001", "", ""},
                                                   {"document", "attach://sheet", "", ""},
                                                   {"sheet", "data", "b.csv", "text/csv"}});
  EXPECT_EQ(attached.status, 200);
  EXPECT_EQ(emulator_->Documents(alice_.id).back().file_name, "b.csv");
}

TEST_F(EmulatorTest, AButtonPressCarriesThePressedMessageAndCanBeAnsweredOnce) {
  Greet();
  auto sent = SendMessage(
      {{"chat_id", "1001"},
       {"text", "Your classes"},
       {"reply_markup",
        R"({"inline_keyboard":[[{"text":"7B","callback_data":"Manage class with ID 5"}]]})"}});
  auto message_id = sent["message_id"].get<std::int64_t>();

  // PressLabel looks for the button by its visible label and sends that button's callback data, so
  // it fails when no button has the label, as "8C" shows below.
  auto query_id = emulator_->PressLabel(alice_, message_id, "7B");
  ASSERT_TRUE(query_id.has_value()) << query_id.error().text;
  // Press sends the given data as it is, even though no button of the message carries it, so tests
  // can see how a bot treats data it never offered. The message itself must exist, as the failing
  // press on 777 shows.
  auto forged = emulator_->Press(alice_, message_id, "Delete Class 99");
  ASSERT_TRUE(forged.has_value());
  EXPECT_FALSE(emulator_->PressLabel(alice_, message_id, "8C").has_value());
  EXPECT_FALSE(emulator_->Press(alice_, 777, "x").has_value());

  auto updates = api_->Form("getUpdates", {{"timeout", "0"}});
  // Only the two successful presses are queued; the two failed ones must leave no update behind.
  ASSERT_EQ(updates.body["result"].size(), 2u);
  const auto& query = updates.body["result"][0]["callback_query"];
  EXPECT_EQ(query["id"], *query_id);
  EXPECT_TRUE(query["id"].is_string());
  EXPECT_EQ(query["from"]["id"], alice_.id);
  EXPECT_EQ(query["data"], "Manage class with ID 5");
  EXPECT_TRUE(query["chat_instance"].is_string());
  // The query carries the pressed message with its text and keyboard, so a bot can work out what
  // was pressed without keeping its own copy.
  EXPECT_EQ(query["message"]["message_id"], message_id);
  EXPECT_EQ(query["message"]["text"], "Your classes");
  EXPECT_EQ(query["message"]["reply_markup"]["inline_keyboard"][0][0]["text"], "7B");
  EXPECT_EQ(updates.body["result"][1]["callback_query"]["data"], "Delete Class 99");

  auto answer = api_->Form("answerCallbackQuery",
                           {{"callback_query_id", *query_id}, {"text", "Manage class with ID 5"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body["result"], true);
  // The first answer uses the query up. The second is refused and must not be recorded either, so
  // the list below still has one entry.
  auto twice = api_->Form("answerCallbackQuery", {{"callback_query_id", *query_id}});
  EXPECT_EQ(twice.status, 400);
  auto answers = emulator_->CallbackAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].text, "Manage class with ID 5");
  EXPECT_FALSE(answers[0].show_alert);
}

// Runs without the fixture because the answer window is an option that has to be set before Start.
TEST(EmulatorCallbackWindow, APressAnsweredAfterItsWindowIsRefusedAsTooOld) {
  Options options;
  options.token = kToken;
  // Shortened so that the test can outlast the window with a brief sleep; the last check below
  // makes sure the default is still 15 s.
  options.callback_answer_window = 1ms;
  auto started = BotApiEmulator::Start(options);
  ASSERT_TRUE(started.has_value()) << started.error().text;
  // A reference to the emulator that started owns, so started must stay in scope until the test
  // ends.
  auto& emulator = **started;
  User bob{1002, "Bob", "", ""};
  // Bob's first message creates chat 1002; without it the bot's message would be refused because
  // the chat isn't found.
  emulator.SendText(bob, "hello");
  BotClient api(emulator);
  auto sent =
      api.Form("sendMessage",
               {{"chat_id", "1002"},
                {"text", "Classes"},
                {"reply_markup", R"({"inline_keyboard":[[{"text":"7B","callback_data":"x"}]]})"}});
  ASSERT_EQ(sent.status, 200);
  auto query_id = emulator.Press(bob, sent.body["result"]["message_id"].get<std::int64_t>(), "x");
  ASSERT_TRUE(query_id.has_value());
  std::this_thread::sleep_for(20ms);  // well past the window
  auto late = api.Form("answerCallbackQuery", {{"callback_query_id", *query_id}, {"text", "x"}});
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.body["error_code"], 400);
  EXPECT_EQ(late.body["description"],
            "Bad Request: query is too old and response timeout expired or query ID is invalid");
  // A late answer must leave no trace, or a test of a slow bot would count it as delivered.
  EXPECT_TRUE(emulator.CallbackAnswers().empty());
  EXPECT_EQ(Options{}.callback_answer_window, 15s);
}

TEST_F(EmulatorTest, ContactsPhotosAndEditsHaveTelegramsUpdateShapes) {
  // Each successful action below queues one update, and the checks read them by position: own
  // contact 0, Bob 1, Carol 2, photo 3, text 4, edit 5, injected post 6. A new action in between
  // shifts the numbers after it.
  emulator_->SendOwnContact(alice_, "15550001234");
  emulator_->SendContact(alice_, "+15559990000", 2002, "Bob");
  // Carol has no user id, as for a contact who isn't on Telegram. The field must then be absent,
  // not null or zero.
  emulator_->SendContact(alice_, "+15558880000", std::nullopt, "Carol");
  emulator_->SendPhoto(alice_);
  auto text = emulator_->SendText(alice_, "typo");
  ASSERT_TRUE(text.has_value()) << text.error().text;
  EXPECT_TRUE(emulator_->EditText(alice_, text->message_id, "/start"));
  // Chat 1001 has no message 999, so the edit fails and queues nothing; the total stays at 7.
  EXPECT_FALSE(emulator_->EditText(alice_, 999, "x"));
  // Queues an update of a kind for which no helper is used here. It is given without an update_id,
  // and the emulator must assign the next one, as the last id check confirms.
  emulator_->InjectUpdate({{"channel_post", {{"message_id", 1}}}});

  auto reply = api_->Form("getUpdates", {});
  const auto& updates = reply.body["result"];
  ASSERT_EQ(updates.size(), 7u);
  EXPECT_EQ(updates[0]["message"]["contact"]["user_id"], alice_.id);
  EXPECT_EQ(updates[0]["message"]["contact"]["phone_number"], "15550001234");
  EXPECT_FALSE(updates[0]["message"].contains("text"));
  EXPECT_EQ(updates[1]["message"]["contact"]["user_id"], 2002);
  EXPECT_FALSE(updates[2]["message"]["contact"].contains("user_id"));
  EXPECT_TRUE(updates[3]["message"]["photo"].is_array());
  EXPECT_FALSE(updates[3]["message"].contains("text"));
  EXPECT_EQ(updates[4]["message"]["text"], "typo");
  // An edit comes as an update of its own under edited_message with the id of the original, and
  // the earlier update keeps the old text "typo".
  EXPECT_EQ(updates[5]["edited_message"]["text"], "/start");
  EXPECT_EQ(updates[5]["edited_message"]["message_id"], text->message_id);
  EXPECT_TRUE(updates[5]["edited_message"].contains("edit_date"));
  EXPECT_TRUE(updates[6].contains("channel_post"));
  EXPECT_EQ(updates[6]["update_id"], updates[5]["update_id"].get<std::int64_t>() + 1);

  // allowed_updates drops the other kinds, as Telegram does.
  emulator_->SendText(alice_, "after");
  // Offset -2 keeps the newest two of the eight queued updates, the channel post and "after".
  // Neither is a callback query, so the list comes back empty.
  auto filtered =
      api_->Form("getUpdates", {{"offset", "-2"}, {"allowed_updates", R"(["callback_query"])"}});
  EXPECT_EQ(filtered.body["result"], json::array());
}

// A document a user sends arrives as Telegram's message.document; the bot
// asks getFile where it lies and downloads it from /file/bot<token>/<path>.
TEST_F(EmulatorTest, AUsersDocumentIsServedByGetFileAndItsDownload) {
  // The content is 15 bytes, 4 of header and 11 of " a workbook", which is the file_size expected
  // below and again from getFile.
  emulator_->SendDocument(alice_, "7А.xlsx", "PK\x03\x04 a workbook");
  // With size_known false the update leaves file_size out, so a bot can be tested on a document
  // whose size it isn't told.
  emulator_->SendDocument(alice_, "list.csv", "Ахметова\n", {}, /*size_known=*/false);
  // 20 << 20 is 20,971,520 bytes, and one more puts the file over the limit of getFile. The update
  // still arrives, since only fetching the file is refused.
  emulator_->SendDocument(alice_, "huge.txt", std::string((20 << 20) + 1, 'a'));
  // Copies the list out of the temporary reply, so the references taken from it below stay valid.
  auto updates = api_->Form("getUpdates", {}).body["result"];
  ASSERT_EQ(updates.size(), 3u);
  const json& sent = updates[0]["message"]["document"];
  EXPECT_EQ(sent["file_name"], "7А.xlsx");
  EXPECT_EQ(sent["mime_type"], "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(sent["file_size"], 15);
  EXPECT_TRUE(sent["file_unique_id"].is_string());
  EXPECT_FALSE(updates[0]["message"].contains("text"));
  EXPECT_EQ(updates[1]["message"]["document"]["mime_type"], "text/csv");
  EXPECT_FALSE(updates[1]["message"]["document"].contains("file_size"));

  auto file = api_->Form("getFile", {{"file_id", sent["file_id"].get<std::string>()}});
  ASSERT_EQ(file.status, 200) << file.body.dump();
  EXPECT_EQ(file.body["result"]["file_id"], sent["file_id"]);
  EXPECT_EQ(file.body["result"]["file_unique_id"], sent["file_unique_id"]);
  EXPECT_EQ(file.body["result"]["file_size"], 15);
  // The path is the emulator's choice, so the test checks only its folder and extension and then
  // downloads from the path it was given.
  std::string path = file.body["result"]["file_path"];
  EXPECT_TRUE(path.starts_with("documents/") && path.ends_with(".xlsx")) << path;

  // Downloads lie under /file/bot<token>/ and return raw bytes, while BotClient puts /bot<token>/
  // before its paths and parses replies as JSON, so a plain client is used.
  httplib::Client raw(emulator_->base_url());
  auto download = raw.Get("/file/bot" + std::string(kToken) + "/" + path);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  EXPECT_EQ(download->body, "PK\x03\x04 a workbook");

  // Refusals of getFile: an id that no file has, and the file that is one byte too large, whose id
  // comes from its own update.
  struct Case {
    const char* what;
    std::string file_id;
    int status;
    std::string description;
  } refusals[] = {
      {"an identifier of no file", "BQACAgIAAxkBAAIC999", 400, "Bad Request: invalid file_id"},
      {"a file over 20 MB", updates[2]["message"]["document"]["file_id"], 400,
       "Bad Request: file is too big"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    auto refused = api_->Form("getFile", {{"file_id", c.file_id}});
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(refused.body["ok"], false);
    EXPECT_EQ(refused.body["description"], c.description);
  }
  // The first path has the right token but names no file; the second names the real file under
  // another token. Both must give the same 404, so a wrong token reveals nothing about which files
  // exist.
  for (const std::string& wrong :
       {"/file/bot" + std::string(kToken) + "/documents/none.xlsx", "/file/bot1:other/" + path}) {
    SCOPED_TRACE(wrong);
    auto missing = raw.Get(wrong);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(json::parse(missing->body)["description"], "Not Found");
  }
}

// The Telegram app sends no text over 4,096 UTF-16 code units, neither new
// nor as an edit: the emulator refuses it, and the bot never sees it.
TEST_F(EmulatorTest, AUsersTextOverTheLimitIsRefusedAndNeverReachesTheBot) {
  Greet();
  // This message is the target of the edits in the loop. Its own update is read here and then
  // confirmed by the loop's first poll, whose offset is next.
  auto typo = emulator_->SendText(alice_, "typo");
  ASSERT_TRUE(typo.has_value()) << typo.error().text;
  auto confirmed = api_->Form("getUpdates", {{"timeout", "0"}});
  ASSERT_EQ(confirmed.body["result"].size(), 1u);
  auto next = confirmed.body["result"][0]["update_id"].get<std::int64_t>() + 1;

  const std::string book = "\xF0\x9F\x93\x9A";  // 2 UTF-16 units
  std::string cyrillic;
  // 4,096 letters are 4,096 UTF-16 units, so this text must pass although it is twice as long in
  // bytes.
  for (int i = 0; i < 4096; ++i) cyrillic += "ж";  // 8,192 bytes
  // Texts at both sides of the limit. An emoji after 4,094 letters ends at unit 4,096 and passes;
  // after 4,095 letters it would end at 4,097 and is refused, though it starts within the limit.
  struct {
    const char* what;
    std::string text;
    bool delivered;
  } cases[] = {
      {"4,096 units", std::string(4096, 'a'), true},
      {"4,097 units", std::string(4097, 'a'), false},
      {"4,096 Cyrillic letters", cyrillic, true},
      {"an emoji that ends at unit 4,096", std::string(4094, 'a') + book, true},
      {"an emoji that straddles the limit", std::string(4095, 'a') + book, false},
  };
  // The text that the edited message should hold now. It changes only when an edit is accepted, so
  // a refused edit must leave the text of the last accepted one.
  std::string typo_text = "typo";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = emulator_->Messages(alice_.id).size();
    // Each text is tried both as a new message and as an edit, because the same limit must hold
    // for the two.
    auto sent = emulator_->SendText(alice_, c.text);
    auto edited = emulator_->EditText(alice_, typo->message_id, c.text);
    EXPECT_EQ(sent.has_value(), c.delivered);
    EXPECT_EQ(edited.has_value(), c.delivered);
    if (!c.delivered) {
      // Testing !sent first keeps error() from being read when the call unexpectedly succeeded.
      EXPECT_TRUE(!sent && sent.error().text.starts_with("message is too long"));
      EXPECT_TRUE(!edited && edited.error().text.starts_with("message is too long"));
    } else {
      typo_text = c.text;
    }

    // The offset confirms what the previous round delivered, so the reply holds only this round's
    // updates. With timeout 0 a refused round gets its empty list at once.
    auto updates = api_->Form("getUpdates", {{"offset", std::to_string(next)}, {"timeout", "0"}})
                       .body["result"];
    // An accepted text gives two updates, the new message and then the edit; a refused one gives
    // none.
    ASSERT_EQ(updates.size(), c.delivered ? 2u : 0u);
    if (c.delivered) {
      EXPECT_EQ(updates[0]["message"]["text"], c.text);
      EXPECT_EQ(updates[1]["edited_message"]["text"], c.text);
      // Moves past both updates of this round. A refused round leaves the offset alone, as nothing
      // new was queued.
      next = updates[1]["update_id"].get<std::int64_t>() + 1;
    }
    // Only the new message adds to the chat, by one; the edit changes a message that is already
    // there.
    EXPECT_EQ(emulator_->Messages(alice_.id).size(), before + (c.delivered ? 1 : 0));
    EXPECT_EQ(emulator_->GetMessage(alice_.id, typo->message_id)->text, typo_text);
  }
}

TEST_F(EmulatorTest, InjectedFaultsHitTheNamedMethodForTheGivenNumberOfCalls) {
  Greet();
  // The name is written in lower case on purpose: it must match sendMessage all the same. The 2 is
  // the number of calls the fault lasts for.
  emulator_->InjectFault("sendmessage",
                         Fault::ApiError(403, "Forbidden: bot was blocked by the user", 2));
  for (int i = 0; i < 2; ++i) {
    auto refused = api_->Form("sendMessage", {{"chat_id", "1001"}, {"text", "x"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["description"], "Forbidden: bot was blocked by the user");
  }
  // Another method isn't touched by the fault, and the third sendMessage goes through because the
  // two refusals have used it up.
  EXPECT_EQ(api_->Form("getMe", {}).status, 200);
  EXPECT_EQ(api_->Form("sendMessage", {{"chat_id", "1001"}, {"text", "x"}}).status, 200);

  emulator_->InjectFault("getMe", Fault::Drop());
  // No HTTP reply arrives, so the client sees a transport failure, which Decode turns into status
  // 0. The emulator logs the call with 0 as well.
  EXPECT_EQ(api_->Form("getMe", {}).status, 0);
  EXPECT_EQ(emulator_->Calls().back().status, 0);
  emulator_->InjectFault("getMe", Fault::Truncate());
  EXPECT_EQ(api_->Form("getMe", {}).status, 0);
  // A complete HTTP reply whose JSON is cut off: the status arrives as 200 and only parsing fails,
  // unlike the two faults before it, where the client gets no usable reply at all.
  emulator_->InjectFault("getMe", Fault::Reply(200, R"({"ok":tr)"));
  auto cut = api_->Form("getMe", {});
  EXPECT_EQ(cut.status, 200);
  EXPECT_TRUE(cut.body.is_discarded());
  // A delay only postpones the answer; the call is still carried out and succeeds.
  emulator_->InjectFault("getMe", Fault::Delay(10ms));
  EXPECT_EQ(api_->Form("getMe", {}).status, 200);

  // Telegram's own failures: a flood refusal naming its pause, the front
  // proxy's HTML page, and a call that is never answered nor carried out.
  emulator_->InjectFault("sendMessage", Fault::TooManyRequests(7));
  auto flood = api_->Form("sendMessage", {{"chat_id", "1001"}, {"text", "x"}});
  EXPECT_EQ(flood.status, 429);
  EXPECT_EQ(flood.body["description"], "Too Many Requests: retry after 7");
  EXPECT_EQ(flood.body["parameters"]["retry_after"], 7);
  emulator_->InjectFault("sendMessage", Fault::BadGateway());
  auto proxy = api_->Form("sendMessage", {{"chat_id", "1001"}, {"text", "x"}});
  EXPECT_EQ(proxy.status, 502);
  EXPECT_TRUE(proxy.body.is_discarded());
  // Counted before the hang, so that the check below can show that "lost" never became a message.
  auto shown = emulator_->Messages(1001).size();
  // The connection ends without an answer after 50 ms, far below the client's read timeout of 20
  // s, so the test doesn't have to wait for that.
  emulator_->InjectFault("sendMessage", Fault::Hang(50ms));
  EXPECT_EQ(api_->Form("sendMessage", {{"chat_id", "1001"}, {"text", "lost"}}).status, 0);
  EXPECT_EQ(emulator_->Calls().back().status, 0);
  EXPECT_EQ(emulator_->Messages(1001).size(), shown);

  // This one fault hits getMe and deleteMessage alike, and with a count of -1 it isn't used up by
  // calls but stays until ClearFaults.
  emulator_->InjectFault("", Fault::ApiError(502, "Bad Gateway", -1));
  EXPECT_EQ(api_->Form("getMe", {}).status, 502);
  EXPECT_EQ(api_->Form("deleteMessage", {}).status, 502);
  emulator_->ClearFaults();
  EXPECT_EQ(api_->Form("getMe", {}).status, 200);
}

TEST_F(EmulatorTest, WaitForCallFindsACallMadeLaterAndSkipsEarlierOnes) {
  Greet();
  // Marks the current end of the call log. WaitForCall then considers only calls with a higher
  // sequence number, so earlier traffic can't satisfy it.
  auto start = emulator_->LastSeq();
  auto is_send = [](const Call& call) { return call.method == "sendMessage"; };
  // No sendMessage has been made after start, so the wait runs out after 10 ms and returns
  // nothing.
  EXPECT_FALSE(emulator_->WaitForCall(is_send, start, 10ms).has_value());
  // The call is made from another thread because WaitForCall blocks this one until the call shows
  // up.
  auto later = std::async(std::launch::async, [&] {
    return api_->Form("sendMessage", {{"chat_id", "1001"}, {"text", "later"}});
  });
  auto call = emulator_->WaitForCall(is_send, start, 20s);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->param("text"), "later");
  EXPECT_GT(call->seq, start);
  // The log keeps the reply as the text that was sent, so it has to be parsed before a field can
  // be read.
  EXPECT_EQ(json::parse(call->reply)["result"]["text"], "later");
  // Waits until the client has its reply too, so the request is finished before the fixture is
  // torn down.
  later.get();
}

TEST(EmulatorLifetime, StoppingReleasesAHeldPoll) {
  auto started = BotApiEmulator::Start();
  ASSERT_TRUE(started.has_value());
  auto emulator = std::move(*started);
  // This emulator was started with default options, so the client takes the token from there
  // instead of using kToken.
  BotClient client(*emulator, emulator->options().token);
  auto held = std::async(std::launch::async,
                         [&] { return client.Form("getUpdates", {{"timeout", "50"}}); });
  // The poll has to be held before the emulator is stopped; otherwise the test wouldn't show that
  // stopping releases it.
  ASSERT_EQ(held.wait_for(100ms), std::future_status::timeout);
  // Destroys the emulator while the request is open. The client has its own copy of the address,
  // so it stays usable.
  emulator.reset();
  auto reply = held.get();
  // Either a reply or a broken connection is acceptable here. Only 409 is ruled out, as it would
  // tell the bot that another instance had taken over.
  EXPECT_NE(reply.status, 409);
}

TEST(EmulatorLifetime, ListensOnTheRequestedPortOrRefusesABusyOne) {
  Options options;
  auto first = BotApiEmulator::Start(options);
  ASSERT_TRUE(first.has_value());
  // The first emulator keeps running in first, so its port is still taken when the second asks for
  // the same one.
  options.port = (*first)->port();
  EXPECT_EQ((*first)->base_url(), "http://127.0.0.1:" + std::to_string(options.port));
  auto second = BotApiEmulator::Start(options);
  EXPECT_FALSE(second.has_value());
}

// A server stopped before its loop runs ignores the stop, and the join waits
// forever: Start must hand out only a running emulator.
TEST(EmulatorLifetime, AnEmulatorStoppedAsSoonAsItStartedStillStops) {
  // Each round destroys its emulator at the closing brace, right after Start. A stop that comes
  // too early depends on timing, so one round might pass by luck; twenty make a hang more likely
  // to show.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    auto started = BotApiEmulator::Start();
    ASSERT_TRUE(started.has_value()) << started.error().text;
  }
}

TEST_F(EmulatorTest, TheBotsProfileIsKeptPerLanguageAndWhatTelegramRefusesIsRefused) {
  // Builds one entry of the commands array, so that the cases below show only the name or
  // description that matters.
  auto command = [](std::string name, std::string description) {
    return json{{"command", std::move(name)}, {"description", std::move(description)}};
  };
  json too_many = json::array();
  // The names c0 to c100 are all valid and different, so only their number, 101, can be the reason
  // for refusal.
  for (int i = 0; i < 101; ++i) too_many.push_back(command("c" + std::to_string(i), "d"));
  // Requests that must be refused with 400 and the given description. Values over a limit exceed
  // it by one, for example 33 characters where 32 are allowed. None of the set calls names a
  // language, so one that was stored by mistake would end up in the defaults read at the end.
  const struct {
    const char* what;
    std::string method;
    httplib::Params params;
    std::string error;
  } refused[] = {
      {"a command over 32 characters",
       "setMyCommands",
       {{"commands", json::array({command(std::string(33, 'a'), "d")}).dump()}},
       "Bad Request: BOT_COMMAND_INVALID"},
      {"a command in capitals",
       "setMyCommands",
       {{"commands", json::array({command("Start", "d")}).dump()}},
       "Bad Request: BOT_COMMAND_INVALID"},
      {"a command with a slash",
       "setMyCommands",
       {{"commands", json::array({command("/start", "d")}).dump()}},
       "Bad Request: BOT_COMMAND_INVALID"},
      {"an empty command description",
       "setMyCommands",
       {{"commands", json::array({command("start", "")}).dump()}},
       "Bad Request: BOT_COMMAND_DESCRIPTION_INVALID"},
      {"a command description over 256 characters",
       "setMyCommands",
       {{"commands", json::array({command("start", std::string(257, 'd'))}).dump()}},
       "Bad Request: BOT_COMMAND_DESCRIPTION_INVALID"},
      {"more than 100 commands",
       "setMyCommands",
       {{"commands", too_many.dump()}},
       "Bad Request: BOT_COMMANDS_TOO_MUCH"},
      {"commands that are no JSON array",
       "setMyCommands",
       {{"commands", "start"}},
       "Bad Request: can't parse commands JSON object"},
      {"a description over 512 characters",
       "setMyDescription",
       {{"description", std::string(513, 'd')}},
       "Bad Request: description is too long"},
      {"a short description over 120 characters",
       "setMyShortDescription",
       {{"short_description", std::string(121, 'd')}},
       "Bad Request: short_description is too long"},
      {"a language code that is no ISO 639-1 code",
       "getMyCommands",
       {{"language_code", "ru-RU"}},
       "Bad Request: invalid language code specified"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    auto reply = api_->Form(c.method, c.params);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body["ok"], false);
    EXPECT_EQ(reply.body["description"], c.error);
  }

  // At the limits, and per language: what is set for "ru" is not the default's.
  std::string cyrillic_short;
  // 120 letters take 240 bytes, so this text passes only if the limit is counted in characters.
  for (int i = 0; i < 120; ++i) cyrillic_short += "ж";
  // The first command has the longest name and description allowed, 32 and 256 characters; the
  // second shows that digits and underscores are valid in a name.
  json commands = json::array({command(std::string(32, 'a'), std::string(256, 'd')),
                               command("language_2", "Сменить язык")});
  ASSERT_EQ(
      api_->Form("setMyCommands", {{"commands", commands.dump()}, {"language_code", "ru"}}).status,
      200);
  ASSERT_EQ(api_->Form("setMyDescription", {{"description", std::string(512, 'd')}}).status, 200);
  ASSERT_EQ(api_->Form("setMyShortDescription",
                       {{"short_description", cyrillic_short}, {"language_code", "kk"}})
                .status,
            200);
  // The list must come back as it was set, with its order and the Cyrillic text unchanged.
  EXPECT_EQ(api_->Form("getMyCommands", {{"language_code", "ru"}}).body["result"], commands);
  // The default list is still empty: neither the list set for "ru" nor any of the refused ones may
  // show up here.
  EXPECT_EQ(api_->Form("getMyCommands", {}).body["result"], json::array());
  EXPECT_EQ(api_->Form("getMyDescription", {}).body["result"],
            json({{"description", std::string(512, 'd')}}));
  // Only the default description was set, and the emulator doesn't fall back to it for "kk": it
  // reports what is stored for that language, which is nothing.
  EXPECT_EQ(api_->Form("getMyDescription", {{"language_code", "kk"}}).body["result"],
            json({{"description", ""}}));
  EXPECT_EQ(api_->Form("getMyShortDescription", {{"language_code", "kk"}}).body["result"],
            json({{"short_description", cyrillic_short}}));
}

}  // namespace
}  // namespace emulator
