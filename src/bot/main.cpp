#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app.h"
#include "bot/loop.h"
#include "common/log.h"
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
    "  SHEET_SERVICE_URL   where mark sheets are posted (default http://127.0.0.1:8089/v1/xlsx)\n\n"
    "SIGTERM or SIGINT: stop polling, handle every update already fetched, confirm\n"
    "them to the Bot API and exit 0.\n";

constexpr int kPollTimeoutSeconds = 30;

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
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

  app::AppInit();

  auto bot = telegram::Client::Create(Env("TELEGRAM_API_URL", "https://api.telegram.org"),
                                      Env("TELEGRAM_BOT_API"));
  if (!bot) common::Fatal(bot.error().text);
  (*bot)->SetDebug(true);

  telegram::Poller poller((*bot)->Clone(), kPollTimeoutSeconds);
  poller.Start();
  std::thread([&poller, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    poller.Stop();
  }).detach();

  common::Log("BOT has started...");
  while (auto update = poller.Next()) bot::HandleUpdate(*update, **bot);

  // Confirm what was handled, so a restart neither loses nor repeats a message.
  if (std::int64_t offset = poller.offset(); offset != 0) (void)(*bot)->GetUpdates(offset, 0);
  app::DB->Close();
  return 0;
}
