/*
 * Tests the database, the token, the bot's lock and the sheet service, and turns each outcome into
 * a line for the operator. Every check starts from a failed line and sets ok only once it has its
 * answer, so an early return reports a failure with the reason in its detail. CheckAll runs them
 * in order and carries the bot's id from the token check to the lock check. Format makes a line
 * printable and masks secrets in it. Warnings stands apart: it looks only at the settings and
 * contacts nothing.
 */
#include "bot/check.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/text.h"
#include "db/lock.h"
#include "db/schema.h"
#include "http/client.h"
#include "telegram/client.h"

namespace bot {
namespace {

// Only an exact match is ok. With a latest version of 7, a schema at 5 asks for --apply-schema and
// one at 8 asks for a newer bot.
CheckLine CheckDatabase(const Settings& settings) {
  CheckLine line{"database", false, {}};
  auto version = db::SchemaVersion(settings.database_url, settings.database);
  int latest = db::LatestSchemaVersion();
  if (!version) {
    line.detail = version.error().text;
  } else if (*version < latest) {
    line.detail = fmt::format("schema {} of {}; markbot --apply-schema brings it up to date",
                              *version, latest);
  } else if (*version > latest) {
    line.detail =
        fmt::format("schema {} is newer than this bot's {}; upgrade the bot", *version, latest);
  } else {
    line.ok = true;
    line.detail = fmt::format("schema {} of {}", *version, latest);
  }
  return line;
}

// Writes bot_id only on success; otherwise the caller's 0 stays, which CheckAll takes to mean that
// no token worked.
CheckLine CheckToken(const Settings& settings, std::int64_t& bot_id) {
  CheckLine line{"token", false, {}};
  if (settings.token.empty()) {
    line.detail = "TELEGRAM_BOT_API is not set";
    return line;
  }
  auto client = telegram::Client::Create(settings.api_url, settings.token, settings.telegram);
  if (!client) {
    line.detail = client.error().text;
    if (client.error().http_status == 401) line.detail += " (Telegram refuses this token)";
    return line;
  }
  line.ok = true;
  line.detail = "@" + (*client)->username();
  bot_id = (*client)->bot_id();
  return line;
}

// Which process serves: for telling the active server from its standby.
// Either answer is well; only a database that cannot tell is not.
CheckLine CheckServing(const Settings& settings, std::int64_t bot_id) {
  CheckLine line{"serving", false, {}};
  auto holder = db::FindLockHolder(settings.database_url, settings.database, bot_id);
  if (!holder) {
    line.detail = holder.error().text;
    return line;
  }
  line.ok = true;
  // The generation is printed only while the lock is held.
  line.detail = holder->held ? fmt::format("a process of this bot holds its lock (generation {})",
                                           holder->generation)
                             : "no process of this bot holds its lock; the next to start takes it";
  return line;
}

CheckLine CheckSheetService(const Settings& settings) {
  CheckLine line{"sheet service", false, {}};
  auto client =
      http::Client::Create(settings.sheet_service_limits, settings.sheet_service.unix_socket);
  if (!client) {
    line.detail = client.error().text;
    return line;
  }
  std::string address = sheet_client::HealthAddress(settings.sheet_service.url);
  auto reply = (*client)->Get(address, (*client)->Deadline());
  if (!reply) {
    line.detail = reply.error().text;
  } else if (reply->status != 200) {
    // Any status but 200 fails the check, other 2xx answers included.
    line.detail = fmt::format("GET {} answered HTTP {}", address, reply->status);

  } else {
    // The detail stays empty, so Format prints just "sheet service: ok".
    line.ok = true;
  }
  return line;
}

}  // namespace

// The detail is made one line before it is masked, so the masking works on the text as it will be
// printed.
std::string Format(const CheckLine& line) {
  // A reply that quotes the request's address would quote the token.
  std::string detail = common::MaskSecrets(common::OneLine(line.detail));
  if (line.ok) {
    return detail.empty() ? line.what + ": ok" : fmt::format("{}: ok ({})", line.what, detail);
  }
  return fmt::format("{}: {}", line.what, detail);
}

std::vector<CheckLine> CheckAll(const Settings& settings) {
  // The database's line must stay first, because the lock check below is decided by lines[0].
  std::vector<CheckLine> lines{CheckDatabase(settings)};
  std::int64_t bot_id = 0;
  lines.push_back(CheckToken(settings, bot_id));
  // The lock is the bot's id's: without a token that works there is none to ask of.
  if (lines[0].ok && bot_id != 0) lines.push_back(CheckServing(settings, bot_id));
  // Runs whatever the earlier checks gave, so one run shows the operator every fault it can find.
  lines.push_back(CheckSheetService(settings));
  return lines;
}

std::vector<std::string> Warnings(const Settings& settings) {
  std::vector<std::string> warnings;
  // Either setting alone silences this warning.
  if (!settings.allowed_phones && !settings.open_registration) {
    // The operator's guide quotes this line.
    warnings.push_back(
        "anyone who finds the bot may register: set BOT_ALLOWED_PHONES to the teachers' phone "
        "numbers, or BOT_OPEN_REGISTRATION=yes to keep registration open on purpose");
  }
  if (settings.sheet_service.unix_socket.empty()) {
    // The operator's guide quotes this line.
    warnings.push_back(
        "SHEET_SERVICE_URL names a network address: any program on this server that takes its "
        "port while the sheet service restarts receives pupils' names and marks; the sheet "
        "service's socket (SHEET_SERVICE_URL and SHEET_SERVICE_LISTEN unset) is the safe default");
  }
  return warnings;
}

}  // namespace bot
