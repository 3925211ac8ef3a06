#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "common/error.h"
#include "db/pool.h"
#include "handlers/allow_list.h"
#include "handlers/language.h"
#include "http/client.h"
#include "sheet_client/client.h"
#include "telegram/poller.h"
#include "telegram/retry.h"

namespace bot {

// Everything the bot reads from its environment, read in one place. Every
// wait of the bot is bounded by one of these limits.
struct Settings {
  std::string database_url;  // DATABASE_URL, required
  std::string token;         // TELEGRAM_BOT_API; checked by the Bot API itself (getMe)
  std::string api_url = "https://api.telegram.org";
  // SHEET_SERVICE_URL: the service's socket, or a web address an operator
  // chose on purpose.
  sheet_client::ServiceAddress sheet_service =
      *sheet_client::ParseServiceAddress(sheet_client::kDefaultServiceAddress);
  // The request/reply lines hold what teachers type and what the bot
  // answers (pupils' names and marks), so they stay out of a school's
  // journal unless an operator asks for them.
  bool debug_log = false;
  // BOT_DEFAULT_LANGUAGE: en, ru or kk, for a teacher whose Telegram app
  // speaks none of the bot's languages.
  handlers::Language default_language = handlers::Language::kEnglish;
  std::chrono::seconds poll_timeout{30};
  // TELEGRAM_POLL_RETRY, TELEGRAM_CONFLICT_MAX_WAIT: the pause after a failed
  // poll, and the longest one while another copy's polls are refused (409).
  telegram::PollPauses poll_pauses;
  telegram::Limits telegram;
  http::Limits sheet_service_limits;
  db::Limits database;
  // BOT_METRICS_LISTEN: the loopback host:port of the Prometheus endpoint;
  // empty: none.
  std::string metrics_listen;
  // BOT_ALLOWED_PHONES: who may register; nothing: anyone.
  std::optional<handlers::AllowList> allowed_phones;
  // BOT_HEAD_TEACHERS: the Telegram user IDs of the head teachers, who get
  // the school's summary too; none by default.
  std::set<std::int64_t> head_teachers;
  // BOT_OPEN_REGISTRATION=yes: anyone may register on purpose. It changes
  // nothing the bot does; without it and without a list, --check warns.
  bool open_registration = false;
  // After SIGTERM: how long the bot goes on with updates it fetched already,
  // and its workers with the documents in hand.
  std::chrono::seconds stop_budget{5};
  // BOT_STANDBY=yes: a second process of the bot on the same database waits
  // to take over from the one that runs, instead of ending.
  bool standby = false;
  // BOT_SHEET_WORKERS: how many documents are made and sent at once, each
  // by a worker with clients of its own.
  int sheet_workers = 2;
};

inline constexpr int kMaxSheetWorkers = 32;

// Reads the settings through getenv (injectable for tests); an unset or empty
// variable keeps its default. A missing DATABASE_URL or a malformed value is
// an error of one line that names the variable (and the value).
using Getenv = std::function<const char*(const char* name)>;
common::Result<Settings> LoadSettings(const Getenv& getenv);

}  // namespace bot
