/*
 * Runs the bot as a real process against an emulated Telegram Bot API and a test database, so that
 * tests can act as a teacher and see what the bot answers. Start brings up the surroundings first
 * and the bot last, since it learns their addresses from its environment. Tests send texts or
 * presses through the emulator and then call Sync, which waits for the bot and returns its calls
 * since the previous Sync, a position kept in synced_seq_. The fixtures build on each other:
 * DatabaseTest supplies the URL, BotTest the harness, TeacherTest registered users.
 */
#include "support/bot_harness.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/database_required.h"
#include "support/sheet_service.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// Matches on the query ID, so answers to other presses, such as one the test made just before, do
// not end the wait.
bool IsBarrier(const emulator::Call& call, const std::string& query_id) {
  return call.method == "answerCallbackQuery" && call.param("callback_query_id") == query_id;
}

}  // namespace

BotHarness::BotHarness(Key) {}

// The order is needed: the database is reset before the bot can read it, and the emulator and
// sheet service run first because their addresses go into the bot's environment. If a step fails,
// the half-built harness is destroyed and its destructor stops what had already started.
common::Result<std::unique_ptr<BotHarness>> BotHarness::Start(const std::string& database_url,
                                                              const Options& options) {
  auto harness = std::make_unique<BotHarness>(Key());
  auto db = TestDatabase::Connect(database_url);
  if (!db) return common::Fail(db.error());
  harness->db_ = std::move(*db);
  if (auto reset = harness->db_->Reset(); !reset) return common::Fail(reset.error());

  emulator::Options api_options;
  api_options.token = kToken;
  auto api = emulator::BotApiEmulator::Start(api_options);
  if (!api) return common::Fail(api.error());
  harness->api_ = std::move(*api);

  harness->sheet_service_url_ = options.sheet_service_url;
  if (options.start_sheet_service) {
    ASSIGN_OR_RETURN(auto service, StartSheetService({}));
    harness->sheet_service_ = std::move(service.process);
    harness->sheet_service_url_ = service.address;
  }
  if (harness->sheet_service_url_.empty()) {
    // Nothing listens on the discard port of loopback.
    harness->sheet_service_url_ = "http://127.0.0.1:9/v1/xlsx";
  }

  ProcessOptions& bot_options = harness->bot_options_;
  std::string bot_database_url =
      options.bot_database_url.empty() ? database_url : options.bot_database_url;
  bot_options.env = {"DATABASE_URL=" + bot_database_url, std::string("TELEGRAM_BOT_API=") + kToken,
                     "TELEGRAM_API_URL=" + harness->api_->base_url(),
                     "SHEET_SERVICE_URL=" + harness->sheet_service_url_};
  bot_options.env.insert(bot_options.env.end(), options.env.begin(), options.env.end());
  if (auto started = harness->RestartBot(options.start_timeout); !started) {
    return common::Fail(started.error());
  }
  // Start-up calls (getMe) are not part of any conversation.
  harness->synced_seq_ = harness->api_->LastSeq();
  return harness;
}

// Serves the first start and later ones: an ended bot is replaced by a new process with the same
// bot_options_, emulator and database. The database is not reset here, so what the old process
// stored is still there.
common::Status BotHarness::RestartBot(std::chrono::milliseconds timeout) {
  if (bot_ && bot_->Running()) {
    return common::Fail(common::ErrorKind::kInvalid, "the bot is still running");
  }
  bot_.reset();
  auto bot = ChildProcess::Start(BuildPath("bot"), {}, bot_options_);
  if (!bot) return common::Fail(bot.error());
  bot_ = std::move(*bot);
  if (!bot_->WaitForOutput("BOT has started...", timeout)) {
    return common::Fail(common::ErrorKind::kInvalid, "the bot did not start:\n" + bot_->Output());
  }
  return {};
}

// The bot goes first because it calls the other two. SIGTERM gives it 10 seconds to end by itself
// before Kill.
BotHarness::~BotHarness() {
  if (bot_ && bot_->Running()) {
    bot_->Signal(SIGTERM);
    if (!bot_->Wait(10s)) bot_->Kill();
  }
  bot_.reset();
  // A clean stop lets the service remove its folder of workbooks.
  if (sheet_service_ && sheet_service_->Running()) {
    sheet_service_->Signal(SIGTERM);
    if (!sheet_service_->Wait(10s)) sheet_service_->Kill();
  }
  sheet_service_.reset();
  api_.reset();
}

emulator::User BotHarness::MakeUser(std::int64_t id, const std::string& first_name) {
  emulator::User user;
  user.id = id;
  user.first_name = first_name;
  return user;
}

// Registers through the conversation itself: "/start" must bring a contact request, and sharing
// the contact must bring the main menu. Both steps are checked, so a changed greeting fails here
// with a reason. Each Sync moves synced_seq_, so these calls are not returned to the test later.
common::Status BotHarness::Register(const emulator::User& user) {
  SendText(user, "/start");
  Sync();
  auto keyboard = api_->CurrentReplyKeyboard(user.id);
  bool asks_contact = keyboard && !keyboard->empty() && !(*keyboard)[0].empty() &&
                      (*keyboard)[0][0].request_contact;
  if (!asks_contact) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "\"/start\" from a new user brought no contact request");
  }
  ShareOwnContact(user);
  Sync();
  auto menu = LastBotMessage(user);
  if (!menu || menu->text.rfind("*Main Menu", 0) != 0) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "sharing the own contact brought no main menu, but: " +
                            (menu ? menu->text : std::string("nothing")));
  }
  return {};
}

emulator::Message BotHarness::SendText(const emulator::User& user, const std::string& text) {
  last_user_ = user;
  auto sent = api_->SendText(user, text);
  if (!sent) {
    ADD_FAILURE() << "the emulator refused the text: " << sent.error().text
                  << "; the Telegram app sends a longer one in parts (SendLongText)";
    return {};
  }
  return *sent;
}

std::vector<emulator::Message> BotHarness::SendLongText(const emulator::User& user,
                                                        const std::string& text) {
  std::vector<emulator::Message> sent;
  for (const auto& part : emulator::SplitLongText(text)) sent.push_back(SendText(user, part));
  return sent;
}

emulator::Message BotHarness::ShareOwnContact(const emulator::User& user) {
  last_user_ = user;
  return api_->SendOwnContact(user);
}

common::Result<std::string> BotHarness::Press(const emulator::User& user,
                                              const std::string& label) {
  last_user_ = user;
  auto messages = api_->Messages(user.id);
  // Newest first, so a label shown on several messages means the latest one. Deleted messages are
  // passed over, as a user could no longer press their buttons.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (!it->from_bot || it->deleted) continue;
    if (const auto* button = it->FindButton(label)) {
      return api_->Press(user, it->message_id, button->callback_data);
    }
  }
  return common::Fail(common::ErrorKind::kInvalid,
                      "no shown bot message has a button \"" + label + "\"");
}

// Unlike Press, this sends data that need not belong to a shown button, so a test can send a stale
// or made-up press.
common::Result<std::string> BotHarness::PressData(const emulator::User& user,
                                                  const std::string& data) {
  last_user_ = user;
  auto message = api_->LastBotMessage(user.id);
  if (!message) {
    return common::Fail(common::ErrorKind::kInvalid, "the bot has sent this user nothing");
  }
  return api_->Press(user, message->message_id, data);
}

// Presses a made-up button after everything the test did and waits for the bot's answer to it.
// This relies on the bot handling updates in order: once the barrier is answered, the earlier ones
// are done. It then waits until sheet_jobs is empty and returns the calls since the last Sync,
// without the barrier's own answer.
std::vector<emulator::Call> BotHarness::Sync(std::chrono::milliseconds timeout) {
  auto since = synced_seq_;
  // Polls, the bot's profile (its command menu and descriptions, which it
  // registers beside its first polls) and the status a document's coming
  // shows answer no teacher.
  auto keep = [](const std::vector<emulator::Call>& calls, std::uint64_t before) {
    std::vector<emulator::Call> out;
    for (const auto& call : calls) {
      bool profile = call.method.starts_with("getMy") || call.method.starts_with("setMy");
      // The bound is exclusive and callers pass LastSeq() + 1: with 57 as the last number they
      // pass 58, and call 57 is kept. A call 58 arriving in between is left for the next Sync, so
      // it is not returned twice.
      if (call.seq < before && call.method != "getUpdates" && call.method != "sendChatAction" &&
          !profile) {
        out.push_back(call);
      }
    }
    return out;
  };

  std::optional<std::int64_t> message_id;
  if (last_user_) {
    auto messages = api_->Messages(last_user_->id);
    if (!messages.empty()) message_id = messages.back().message_id;
  }
  // Without a user or a message there is nothing to press, so this returns at once with the calls
  // made so far and does not wait for the bot.
  if (!message_id) {
    synced_seq_ = api_->LastSeq();
    return keep(api_->CallsSince(since), synced_seq_ + 1);
  }

  auto data = "sync-" + std::to_string(++barrier_count_);
  auto query_id = api_->Press(*last_user_, *message_id, data);
  if (!query_id) {
    ADD_FAILURE() << "cannot press the barrier button: " << query_id.error().text;
    return {};
  }
  // Searched from the old position, because the bot may have answered before this wait begins.
  auto barrier = api_->WaitForCall(
      [&](const emulator::Call& call) { return IsBarrier(call, *query_id); }, since, timeout);
  if (!barrier) {
    ADD_FAILURE() << "the bot did not answer the barrier press \"" << data << "\" in time; log:\n"
                  << BotLog();
    synced_seq_ = api_->LastSeq();
    return keep(api_->CallsSince(since), synced_seq_ + 1);
  }
  // The documents asked for before the barrier are delivered by the bot's
  // workers, beside the loop: their calls count once every job is done.
  auto began = std::chrono::steady_clock::now();
  for (;;) {
    // A store that cannot be asked (a test stopped it) holds no news either.
    auto rows = Query("SELECT count(*) FROM sheet_jobs");
    auto waiting = rows && !rows->empty() ? rows->front().front() : std::nullopt;
    if (waiting.value_or("0") == "0") break;
    if (std::chrono::steady_clock::now() - began > timeout) {
      ADD_FAILURE() << "the bot did not deliver the documents asked for in time ("
                    << waiting.value_or("?") << " waiting); log:\n"
                    << BotLog();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Read after the jobs are done, so the calls the workers made to deliver them fall inside this
  // Sync.
  synced_seq_ = api_->LastSeq();
  std::vector<emulator::Call> calls;
  for (auto& call : keep(api_->CallsSince(since), synced_seq_ + 1)) {
    if (!IsBarrier(call, *query_id)) calls.push_back(std::move(call));
  }
  return calls;
}

// Looks for the message in the replies to getUpdates, so true means that the bot was handed it,
// not that it has dealt with it; Sync is the one that waits for that.
bool BotHarness::WaitUntilFetched(const emulator::Message& message, std::uint64_t after,
                                  std::chrono::milliseconds timeout) {
  auto fetched = api_->WaitForCall(
      [&](const emulator::Call& call) {
        if (call.method != "getUpdates") return false;
        auto reply = nlohmann::json::parse(call.reply, nullptr, /*allow_exceptions=*/false);
        if (!reply.is_object() || !reply["result"].is_array()) return false;
        for (const auto& update : reply["result"]) {
          if (update.contains("message") &&
              update["message"].value("message_id", 0) == message.message_id) {
            return true;
          }
        }
        return false;
      },
      after, timeout);
  return fetched.has_value();
}

std::optional<emulator::Message> BotHarness::LastBotMessage(const emulator::User& user) const {
  return api_->LastBotMessage(user.id, /*skip_deleted=*/true);
}

std::vector<std::string> BotHarness::SentTexts(const std::vector<emulator::Call>& calls) {
  std::vector<std::string> texts;
  for (const auto& call : calls) {
    if (call.method == "sendMessage") texts.push_back(call.param("text"));
  }
  return texts;
}

common::Result<std::string> BotHarness::Stage(std::int64_t user_id) {
  auto rows = Query("SELECT stage FROM users WHERE user_id = $1", {std::to_string(user_id)});
  if (!rows) return common::Fail(rows.error());
  if (rows->empty()) {
    return common::Fail(common::ErrorKind::kNoRow, "no user " + std::to_string(user_id));
  }
  return rows->front().front().value_or("");
}

// A row with a NULL and no row at all both give nullopt. A failed query does too, but it also
// fails the test.
std::optional<std::string> BotHarness::Value(const std::string& sql,
                                             const std::vector<std::string>& params) {
  auto rows = Query(sql, params);
  EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().text);
  if (!rows || rows->empty() || rows->front().empty()) return std::nullopt;
  return rows->front().front();
}

// Adds RETURNING id itself, so the statement must be an INSERT without one and without a closing
// semicolon. A result of 0 stands for a failure; a failed query is also recorded in the test.
std::int64_t BotHarness::Insert(const std::string& sql, const std::vector<std::string>& params) {
  auto rows = Query(sql + " RETURNING id", params);
  EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().text);
  return rows && !rows->empty() && rows->front().front() ? std::stoll(*rows->front().front()) : 0;
}

std::int64_t BotHarness::InsertClass(std::int64_t owner, const std::string& name, int grade,
                                     const std::vector<std::string>& students) {
  auto id = Insert("INSERT INTO classes (name, grade, user_id) VALUES ($1, $2, $3)",
                   {name, std::to_string(grade), std::to_string(owner)});
  InsertStudents(owner, id, students);
  return id;
}

void BotHarness::InsertStudents(std::int64_t owner, std::int64_t class_id,
                                const std::vector<std::string>& students) {
  for (const auto& student : students) {
    Insert("INSERT INTO students (name, class_id, user_id) VALUES ($1, $2, $3)",
           {student, std::to_string(class_id), std::to_string(owner)});
  }
}

std::int64_t BotHarness::InsertTemplate(std::int64_t owner, const std::string& name,
                                        const std::string& header,
                                        const std::optional<std::string>& criteria) {
  if (!criteria) {
    return Insert("INSERT INTO templates (name, user_id, header) VALUES ($1, $2, $3)",
                  {name, std::to_string(owner), header});
  }
  return Insert("INSERT INTO templates (name, user_id, header, criteria) VALUES ($1, $2, $3, $4)",
                {name, std::to_string(owner), header, *criteria});
}

// Needs a bot that was started. An empty result means it had not ended when the time ran out, and
// unlike the destructor this does not go on to kill it.
std::optional<int> BotHarness::StopBot(int sig, std::chrono::milliseconds timeout) {
  bot_->Signal(sig);
  return bot_->Wait(timeout);
}

common::Result<ChildProcess> BotHarness::StartAnotherBot(
    const std::vector<std::string>& env, const std::vector<std::string>& args) const {
  // Works on a copy, so the extra environment does not reach a later RestartBot. The caller owns
  // the process and has to wait for its start itself.
  ProcessOptions options = bot_options_;
  options.env.insert(options.env.end(), env.begin(), env.end());
  return ChildProcess::Start(BuildPath("bot"), args, options);
}

std::vector<std::string> BotHarness::LinesWithToken() const {
  // The secret half of the token, which every raw or encoded form contains.
  static constexpr char kSecret[] = "TEST-SENTINEL-token";
  std::vector<std::string> lines;
  auto log = BotLog();
  std::size_t start = 0;
  while (start < log.size()) {
    auto end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    auto line = log.substr(start, end - start);
    if (line.find(kSecret) != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void DatabaseTest::SetUp() {
  const char* url = std::getenv("TEST_DATABASE_URL");
  if (!url || !*url) MARKBOT_SKIP_OR_FAIL_WITHOUT_DATABASE("TEST_DATABASE_URL is not set");
  database_url_ = url;
}

void BotTest::SetUp() {
  DatabaseTest::SetUp();
  // A skip or a fatal failure in the base SetUp returns from that function alone, so it has to be
  // asked for here before a bot is started.
  if (IsSkipped() || HasFatalFailure()) return;
  auto started = BotHarness::Start(database_url(), HarnessOptions());
  ASSERT_TRUE(started.has_value()) << started.error().text;
  harness_ = std::move(*started);
}

void BotTest::TearDown() {
  if (harness_) {
    // A bot that ended unasked fails the test even if its own checks passed; bot_ends_ exempts the
    // tests in which it is meant to end.
    if (!bot_ends_) {
      EXPECT_TRUE(harness_->bot().Running()) << "the bot ended";
    }
    EXPECT_TRUE(harness_->LinesWithToken().empty());
  }
  // Comes after the checks above, so their failures bring out the log too. Of a long log the last
  // 16000 bytes are kept: from 20000, the first 4000 give way to dots.
  if (harness_ && HasFailure()) {
    auto log = harness_->BotLog();
    constexpr std::size_t kTail = 16000;
    if (log.size() > kTail) log = "...\n" + log.substr(log.size() - kTail);
    std::printf("--- bot log ---\n%s--- end of bot log ---\n", log.c_str());
  }
  harness_.reset();
}

void TeacherTest::SetUp() {
  BotTest::SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  for (const auto& user : Registered()) {
    auto registered = harness().Register(user);
    ASSERT_TRUE(registered) << registered.error().text;
  }
  // Leaves the test to begin behind the registrations, so its first Sync returns just what its own
  // actions brought about.
  harness().Sync();
}

}  // namespace testsupport
