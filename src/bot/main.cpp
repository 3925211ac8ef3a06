#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app.h"
#include "bot/loop.h"
#include "common/log.h"
#include "common/text.h"
#include "db/pool.h"
#include "telegram/client.h"
#include "telegram/poller.h"

namespace {

constexpr const char* kUsage =
    "Usage: bot\n"
    "The teachers' mark-sheet bot: long-polls the Telegram Bot API and answers each update.\n\n"
    "Environment:\n"
    "  DATABASE_URL        PostgreSQL connection string (URI or key=value)\n"
    "  TELEGRAM_BOT_API    the bot token\n"
    "  TELEGRAM_API_URL    Bot API base address (default https://api.telegram.org)\n"
    "  SHEET_SERVICE_URL   where mark sheets are posted (default http://127.0.0.1:8089/v1/xlsx)\n"
    "Time limits of Bot API calls, in seconds:\n"
    "  TELEGRAM_POLL_TIMEOUT      how long a long poll waits for an update (default 30)\n"
    "  TELEGRAM_CONNECT_TIMEOUT   connecting (default 10)\n"
    "  TELEGRAM_STALL_TIMEOUT     a call where no byte moves for this long is given up (default 30)\n"
    "  TELEGRAM_CALL_TIMEOUT      a call in all (default 60)\n"
    "  TELEGRAM_DOCUMENT_TIMEOUT  sending a mark sheet in all (default 120)\n\n"
    "SIGTERM or SIGINT: stop polling, handle every update already fetched, confirm\n"
    "them to the Bot API and exit 0.\n";

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// A number of seconds from the environment, 1 to a day; a malformed one ends
// the process with one line and status 2.
std::chrono::seconds Seconds(const char* name, std::chrono::seconds fallback) {
  std::string text = Env(name);
  if (text.empty()) return fallback;
  auto value = common::ParseInt64(text);
  if (!value || *value < 1 || *value > 86400) {
    std::fprintf(stderr, "bot: %s must be a whole number of seconds from 1 to 86400, not \"%s\"\n",
                 name, text.c_str());
    std::exit(2);
  }
  return std::chrono::seconds(*value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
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
  (*bot)->SetDebug(true);

  telegram::Poller poller((*bot)->Clone(), static_cast<int>(poll_timeout.count()));
  poller.Start();
  std::thread([&poller, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    poller.Stop();
  }).detach();

  common::Log("BOT has started...");
  bot::Run(poller, **bot);

  // Confirm what was handled, so a restart neither loses nor repeats a message.
  if (std::int64_t offset = poller.offset(); offset != 0) (void)(*bot)->GetUpdates(offset, 0);
  app::DB->Close();
  return 0;
}
