#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "bot/loop.h"
#include "bot/profile.h"
#include "bot/settings.h"
#include "common/log.h"
#include "common/stop.h"
#include "db/lock.h"
#include "db/pool.h"
#include "db/schema.h"
#include "generated/version.h"
#include "http/client.h"
#include "telegram/client.h"
#include "telegram/poller.h"

namespace {

constexpr const char* kUsage =
    "Usage: bot [--apply-schema | --version | --help]\n"
    "The teachers' mark-sheet bot: long-polls the Telegram Bot API and answers each update.\n\n"
    "  --apply-schema      create or upgrade the tables on DATABASE_URL and exit\n"
    "                      (0 done, 1 the database failed, 2 a setting is missing or malformed)\n"
    "  --version           print the version and exit\n\n"
    "Environment:\n"
    "  DATABASE_URL        PostgreSQL connection string (URI or key=value); its own\n"
    "                      connect_timeout, keepalives*, tcp_user_timeout and options\n"
    "                      override the bot's defaults below\n"
    "  TELEGRAM_BOT_API    the bot token\n"
    "  TELEGRAM_API_URL    Bot API base address (default https://api.telegram.org)\n"
    "  SHEET_SERVICE_URL   where mark sheets are posted (default http://127.0.0.1:8089/v1/xlsx)\n"
    "  BOT_DEBUG_LOG       log every Bot API request and reply: on or off (default)\n"
    "                      (also true/false, yes/no, 1/0)\n"
    "  BOT_DEFAULT_LANGUAGE  en (default), ru or kk: the language of a new teacher whose\n"
    "                      Telegram app speaks neither Russian nor Kazakh\n\n"
    "Time limits, in whole seconds:\n"
    "  TELEGRAM_POLL_TIMEOUT          how long a long poll waits for an update (default 30)\n"
    "  TELEGRAM_CONNECT_TIMEOUT       connecting to the Bot API (default 10)\n"
    "  TELEGRAM_STALL_TIMEOUT         a try in which no byte moves for this long is given up\n"
    "                                 (default 30)\n"
    "  TELEGRAM_CALL_TIMEOUT          a call with all its tries (default 60)\n"
    "  TELEGRAM_DOCUMENT_TIMEOUT      sending a mark sheet with all its tries (default 120)\n"
    "  TELEGRAM_ANSWER_TIMEOUT        answering a button press, one try (default 5)\n"
    "  SHEET_SERVICE_CONNECT_TIMEOUT  connecting to the sheet service (default 5)\n"
    "  SHEET_SERVICE_STALL_TIMEOUT    no byte moving from the sheet service (default 15)\n"
    "  SHEET_SERVICE_TIMEOUT          ordering and fetching one workbook in all (default 60)\n"
    "  DATABASE_CONNECT_TIMEOUT       connecting to PostgreSQL (default 10)\n"
    "  DATABASE_KEEPALIVE_TIMEOUT     a silent PostgreSQL connection is found dead (default 30)\n"
    "  DATABASE_STATEMENT_TIMEOUT     the server cancels a longer statement (default 30)\n"
    "  DATABASE_REPLY_TIMEOUT         the bot gives up on an unanswered statement (default 35)\n"
    "  BOT_STOP_TIMEOUT               after SIGTERM, how long updates already fetched are\n"
    "                                 still handled (default 5)\n\n"
    "SIGTERM or SIGINT: stop polling, finish the update in hand, handle the updates\n"
    "already fetched while BOT_STOP_TIMEOUT lasts, confirm the handled ones to the\n"
    "Bot API and exit 0; the rest come again at the next start.\n";

constexpr int kBadSetting = 2;

// The road that creates and upgrades the tables: the unit runs it before
// every start, and the development scripts use it too.
int ApplySchema(const bot::Settings& settings) {
  if (auto applied = db::ApplySchema(settings.database_url, settings.database); !applied) {
    common::Log("couldn't apply the schema: " + applied.error().text);
    return 1;
  }
  common::Log("the schema is applied");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool apply_schema = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("bot (markbot) %s\n", markbot::kVersion);
      return 0;
    }
    if (arg != "--apply-schema") {
      std::fprintf(stderr, "bot: unknown argument \"%s\"; see --help\n", argv[i]);
      return kBadSetting;
    }
    apply_schema = true;
  }
  auto settings = bot::LoadSettings([](const char* name) { return std::getenv(name); });
  if (!settings) {
    std::fprintf(stderr, "bot: %s\n", settings.error().text.c_str());
    return kBadSetting;
  }
  if (apply_schema) return ApplySchema(*settings);

  // Signals are taken by one waiting thread, never by a thread in the middle of work.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto pool = db::Pool::Create(settings->database_url, settings->database);
  if (!pool) common::Fatal("couldn't connect to db: " + pool.error().text);

  auto bot = telegram::Client::Create(settings->api_url, settings->token, settings->telegram);
  if (!bot) common::Fatal(bot.error().text);
  (*bot)->SetDebug(settings->debug_log);
  common::StopSignal stop;
  (*bot)->SetStopSignal(&stop);
  std::int64_t bot_id = (*bot)->bot_id();

  // A second process of the same bot would take the same updates and apply
  // them twice; it ends here, before it polls. Without its database the bot
  // still starts (presses are answered meanwhile); the loop takes the lock
  // before the first update it handles.
  db::BotLock lock(settings->database_url, settings->database, bot_id);
  if (auto held = lock.Hold(); !held) {
    common::Log(held.error().text);
  } else if (!*held) {
    common::Fatal(fmt::format(
        "another process of this bot (id {}) is running on this database; this one ends", bot_id));
  }

  auto sheet_client = http::Client::Create(settings->sheet_service);
  if (!sheet_client) common::Fatal(sheet_client.error().text);

  telegram::Poller poller((*bot)->Clone(), static_cast<int>(settings->poll_timeout.count()));
  poller.Start();
  std::thread([&poller, &stop, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    stop.Raise();
    poller.Stop();
  }).detach();

  // The profile in the Telegram app is registered beside the polling, on a
  // client of its own, so it never holds up the first update.
  std::unique_ptr<telegram::Client> profile_client = (*bot)->Clone();
  std::thread profile([client = profile_client.get()] { bot::RegisterProfile(*client); });

  common::Log("BOT has started...");
  bot::Context context{**pool,         **bot,
                       **sheet_client, settings->sheet_service_url,
                       bot_id,         settings->default_language};
  bot::Run(poller, context, {lock, stop, settings->stop_budget});
  profile_client->Interrupt();
  profile.join();

  // Confirm what was handled, so a restart neither loses nor repeats a message.
  if (std::int64_t offset = poller.offset(); offset != 0) (void)(*bot)->GetUpdates(offset, 0);
  (*pool)->Close();
  return 0;
}
