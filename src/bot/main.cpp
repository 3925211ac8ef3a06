#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "bot/loop.h"
#include "bot/settings.h"
#include "common/log.h"
#include "db/pool.h"
#include "db/schema.h"
#include "generated/version.h"
#include "telegram/client.h"
#include "telegram/poller.h"

namespace {

constexpr const char* kUsage =
    "Usage: bot [--apply-schema | --version | --help]\n"
    "The teachers' mark-sheet bot: long-polls the Telegram Bot API and answers each update.\n\n"
    "  --apply-schema      create or upgrade the tables on DATABASE_URL and exit\n"
    "                      (0 done, 1 the database failed, 2 DATABASE_URL unset)\n"
    "  --version           print the version and exit\n\n"
    "Environment:\n"
    "  DATABASE_URL        PostgreSQL connection string (URI or key=value)\n"
    "  TELEGRAM_BOT_API    the bot token\n"
    "  TELEGRAM_API_URL    Bot API base address (default https://api.telegram.org)\n"
    "  SHEET_SERVICE_URL   where mark sheets are posted (default http://127.0.0.1:8089/v1/xlsx)\n"
    "  BOT_DEBUG_LOG       log every Bot API request and reply: on (default) or off\n"
    "                      (also true/false, yes/no, 1/0)\n\n"
    "Time limits of Bot API calls, in seconds:\n"
    "  TELEGRAM_POLL_TIMEOUT      how long a long poll waits for an update (default 30)\n"
    "  TELEGRAM_CONNECT_TIMEOUT   connecting (default 10)\n"
    "  TELEGRAM_STALL_TIMEOUT     a call where no byte moves for this long is given up (default "
    "30)\n"
    "  TELEGRAM_CALL_TIMEOUT      a call in all (default 60)\n"
    "  TELEGRAM_DOCUMENT_TIMEOUT  sending a mark sheet in all (default 120)\n\n"
    "SIGTERM or SIGINT: stop polling, handle every update already fetched, confirm\n"
    "them to the Bot API and exit 0.\n";

constexpr int kBadSetting = 2;

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// The road that creates and upgrades the tables: the unit runs it before
// every start, and the development scripts use it too.
int ApplySchema() {
  std::string url = Env("DATABASE_URL");
  if (url.empty()) {
    std::fputs("bot: DATABASE_URL is not set\n", stderr);
    return kBadSetting;
  }
  if (auto applied = db::ApplySchema(url); !applied) {
    common::Log("couldn't apply the schema: " + applied.error().text);
    return 1;
  }
  common::Log("the schema is applied");
  return 0;
}

// A time limit from the environment; a malformed one ends the process with
// one line and status 2.
std::chrono::seconds Seconds(const char* name, std::chrono::seconds fallback) {
  auto seconds = bot::ParseSeconds(name, std::getenv(name), fallback);
  if (!seconds) {
    std::fprintf(stderr, "bot: %s\n", seconds.error().text.c_str());
    std::exit(kBadSetting);
  }
  return *seconds;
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
  if (apply_schema) return ApplySchema();
  auto debug_log = bot::ParseDebugLog(std::getenv(bot::kDebugLogVariable));
  if (!debug_log) {
    std::fprintf(stderr, "bot: %s\n", debug_log.error().text.c_str());
    return kBadSetting;
  }
  // Signals are taken by one waiting thread, never by a thread in the middle of work.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto poll_timeout = Seconds("TELEGRAM_POLL_TIMEOUT", std::chrono::seconds(30));
  telegram::Limits limits;
  limits.connect = Seconds("TELEGRAM_CONNECT_TIMEOUT", limits.connect);
  limits.stall = Seconds("TELEGRAM_STALL_TIMEOUT", limits.stall);
  limits.call = Seconds("TELEGRAM_CALL_TIMEOUT", limits.call);
  limits.document = Seconds("TELEGRAM_DOCUMENT_TIMEOUT", limits.document);

  app::AppInit();

  auto bot = telegram::Client::Create(Env("TELEGRAM_API_URL", "https://api.telegram.org"),
                                      Env("TELEGRAM_BOT_API"), limits);
  if (!bot) common::Fatal(bot.error().text);
  (*bot)->SetDebug(*debug_log);

  telegram::Poller poller((*bot)->Clone(), static_cast<int>(poll_timeout.count()));
  poller.Start();
  std::thread([&poller, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    poller.Stop();
  }).detach();

  common::Log("BOT has started...");
  bot::Context context{*app::DB, **bot, app::URL};
  bot::Run(poller, context);

  // Confirm what was handled, so a restart neither loses nor repeats a message.
  if (std::int64_t offset = poller.offset(); offset != 0) (void)(*bot)->GetUpdates(offset, 0);
  app::DB->Close();
  return 0;
}
