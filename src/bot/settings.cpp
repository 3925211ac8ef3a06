/*
 * Turns environment variables into one Settings value, or into the first error met. LoadSettings
 * reads them through the getenv it is given, parses those that must have a certain form and writes
 * the results over the defaults Settings starts with. The time limits share a table and one loop
 * instead of a block each. On a failure the partly filled value is dropped, so a caller gets
 * either complete settings or an error.
 */
#include "bot/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "bot/metrics_server.h"
#include "common/text.h"

namespace bot {
namespace {

using std::chrono::seconds;

// The value goes through ToValidUtf8 because an environment variable may hold any bytes, while the
// error is text to be shown.
common::Error Bad(std::string_view name, std::string_view value, std::string_view expected) {
  return common::Error(
      common::ErrorKind::kInvalid,
      fmt::format("{} must be {}; got \"{}\"", name, expected, common::ToValidUtf8(value)));
}

// Telegram user IDs separated by commas or blanks: whole numbers from 1 up to
// 2^53 - 1, the largest Telegram gives.
common::Result<std::set<std::int64_t>> ParseUserIds(std::string_view name, std::string_view value) {
  constexpr std::int64_t kLargestId = (std::int64_t{1} << 53) - 1;
  std::string blanks(value);
  std::replace(blanks.begin(), blanks.end(), ',', ' ');
  std::set<std::int64_t> ids;
  // Counts from 1 so that the error can point at an entry without quoting it: in "12,34,x5" the
  // entry x5 is reported as entry 3.
  int position = 0;
  for (const auto& entry : common::Fields(blanks)) {
    ++position;
    auto id = common::ParseInt64(entry);
    // The order matters: *id may be read only once id is known to hold a number. The digits test
    // also refuses a signed entry such as +5, whatever ParseInt64 makes of it.
    if (!id || entry.find_first_not_of("0123456789") != std::string::npos || *id < 1 ||
        *id > kLargestId) {
      return common::Fail(common::ErrorKind::kInvalid,
                          fmt::format("{} must be Telegram user IDs separated by commas or "
                                      "blanks; entry {} is not one",
                                      name, position));
    }
    // The set keeps an ID given twice only once, so a repeat is no error.
    ids.insert(*id);
  }
  return ids;
}

// Case is ignored but blanks are not trimmed: "YES" is on, while "yes " matches neither list and
// is an error.
common::Result<bool> ParseSwitch(std::string_view name, std::string_view value) {
  std::string lower(value);
  // std::tolower is undefined for a negative value other than EOF, which a plain char may be;
  // hence the cast to unsigned char first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* on : {"on", "true", "yes", "1"}) {
    if (lower == on) return true;
  }
  for (const char* off : {"off", "false", "no", "0"}) {
    if (lower == off) return false;
  }
  return common::Fail(Bad(name, value, "on or off (also true/false, yes/no, 1/0)"));
}

// Takes a bare number from 1 to a day: 90 gives 90 seconds, while 0 and 86401 are refused. Zero
// therefore cannot be used to switch a limit off.
common::Result<seconds> ParseSeconds(std::string_view name, std::string_view value) {
  constexpr std::int64_t kDay = 86400;
  auto number = common::ParseInt64(value);
  if (!number || *number < 1 || *number > kDay) {
    return common::Fail(
        Bad(name, value, fmt::format("a whole number of seconds from 1 to {}", kDay)));
  }
  return seconds(*number);
}

// Every time limit: its variable and where it goes.
struct TimeLimit {
  const char* name;
  // Gives a reference into the Settings passed in, so a constant table can still reach members of
  // nested structs. The lambdas below capture nothing, which lets them convert to this plain
  // function pointer.
  seconds& (*field)(Settings&);
};

// A new limit needs only a row here and its field in Settings; the loop in LoadSettings does the
// rest.
constexpr TimeLimit kTimeLimits[] = {
    {"TELEGRAM_POLL_TIMEOUT", [](Settings& s) -> seconds& { return s.poll_timeout; }},
    {"TELEGRAM_POLL_RETRY", [](Settings& s) -> seconds& { return s.poll_pauses.retry; }},
    {"TELEGRAM_CONFLICT_MAX_WAIT",
     [](Settings& s) -> seconds& { return s.poll_pauses.conflict_max; }},
    {"TELEGRAM_CONNECT_TIMEOUT", [](Settings& s) -> seconds& { return s.telegram.connect; }},
    {"TELEGRAM_STALL_TIMEOUT", [](Settings& s) -> seconds& { return s.telegram.stall; }},
    {"TELEGRAM_CALL_TIMEOUT", [](Settings& s) -> seconds& { return s.telegram.call; }},
    {"TELEGRAM_DOCUMENT_TIMEOUT", [](Settings& s) -> seconds& { return s.telegram.document; }},
    {"TELEGRAM_ANSWER_TIMEOUT", [](Settings& s) -> seconds& { return s.telegram.answer; }},
    {"SHEET_SERVICE_CONNECT_TIMEOUT",
     [](Settings& s) -> seconds& { return s.sheet_service_limits.connect; }},
    {"SHEET_SERVICE_STALL_TIMEOUT",
     [](Settings& s) -> seconds& { return s.sheet_service_limits.stall; }},
    {"SHEET_SERVICE_TIMEOUT", [](Settings& s) -> seconds& { return s.sheet_service_limits.total; }},
    {"DATABASE_CONNECT_TIMEOUT", [](Settings& s) -> seconds& { return s.database.connect; }},
    {"DATABASE_KEEPALIVE_TIMEOUT", [](Settings& s) -> seconds& { return s.database.keepalive; }},
    {"DATABASE_STATEMENT_TIMEOUT", [](Settings& s) -> seconds& { return s.database.statement; }},
    {"DATABASE_REPLY_TIMEOUT", [](Settings& s) -> seconds& { return s.database.reply; }},
    {"BOT_STOP_TIMEOUT", [](Settings& s) -> seconds& { return s.stop_budget; }},
};

}  // namespace

common::Result<Settings> LoadSettings(const Getenv& getenv) {
  // An unset variable comes back as null and is turned into an empty view, so unset and empty are
  // treated alike. The view does not own its text, so whatever Settings keeps is copied out of it.
  auto value = [&](const char* name) -> std::string_view {
    const char* text = getenv(name);
    return text ? text : "";
  };
  Settings settings;
  settings.database_url = std::string(value("DATABASE_URL"));
  // Tested before anything else is parsed, so while it is missing no other variable's error is
  // reported.
  if (settings.database_url.empty()) {
    return common::Fail(common::ErrorKind::kInvalid, "DATABASE_URL is not set");
  }
  settings.token = std::string(value("TELEGRAM_BOT_API"));
  if (auto v = value("TELEGRAM_API_URL"); !v.empty()) settings.api_url = std::string(v);
  if (auto v = value("SHEET_SERVICE_URL"); !v.empty()) {
    auto address = sheet_client::ParseServiceAddress(v);
    // The parser's error text fills the place of the expected form, so it has to read well after
    // "must be".
    if (!address) return common::Fail(Bad("SHEET_SERVICE_URL", v, address.error().text));
    settings.sheet_service = std::move(*address);
  }
  if (auto v = value("BOT_DEBUG_LOG"); !v.empty()) {
    auto on = ParseSwitch("BOT_DEBUG_LOG", v);
    // Here on is a Result holding a bool: !on means the value could not be read, not that the
    // switch is off. The switch itself is *on.
    if (!on) return common::Fail(on.error());
    settings.debug_log = *on;
  }
  if (auto v = value("BOT_STANDBY"); !v.empty()) {
    auto on = ParseSwitch("BOT_STANDBY", v);
    if (!on) return common::Fail(on.error());
    settings.standby = *on;
  }
  if (auto v = value("BOT_OPEN_REGISTRATION"); !v.empty()) {
    auto on = ParseSwitch("BOT_OPEN_REGISTRATION", v);
    if (!on) return common::Fail(on.error());
    settings.open_registration = *on;
  }
  if (auto v = value("BOT_DEFAULT_LANGUAGE"); !v.empty()) {
    auto language = handlers::ParseLanguage(v);
    if (!language) return common::Fail(Bad("BOT_DEFAULT_LANGUAGE", v, "en, ru or kk"));
    settings.default_language = *language;
  }
  if (auto v = value("BOT_METRICS_LISTEN"); !v.empty()) {
    // Refused while the settings load, before the address is stored for use.
    if (!IsLoopbackListen(std::string(v))) {
      return common::Fail(
          Bad("BOT_METRICS_LISTEN", v, "a loopback address and port, such as 127.0.0.1:9464"));
    }
    settings.metrics_listen = std::string(v);
  }
  if (auto v = value("BOT_SHEET_WORKERS"); !v.empty()) {
    auto count = common::ParseInt64(v);
    if (!count || *count < 1 || *count > kMaxSheetWorkers) {
      return common::Fail(Bad("BOT_SHEET_WORKERS", v,
                              fmt::format("a whole number from 1 to {}", kMaxSheetWorkers)));
    }
    // The cast loses nothing, as the check above keeps the count between 1 and kMaxSheetWorkers.
    settings.sheet_workers = static_cast<int>(*count);
  }
  // Trimmed before the test, so a value of blanks alone counts as unset here and in the phone list
  // below.
  if (auto v = value("BOT_HEAD_TEACHERS"); !common::TrimSpace(v).empty()) {
    auto ids = ParseUserIds("BOT_HEAD_TEACHERS", v);
    if (!ids) return common::Fail(ids.error());
    settings.head_teachers = std::move(*ids);
  }
  // A blank value must not build a list: allowed_phones without a value means anyone may register,
  // which differs from a list with no entries.
  if (auto v = value("BOT_ALLOWED_PHONES"); !common::TrimSpace(v).empty()) {
    auto list = handlers::AllowList::Parse(v);
    if (!list) return common::Fail(list.error());
    settings.allowed_phones = std::move(*list);
  }
  for (const auto& limit : kTimeLimits) {
    auto v = value(limit.name);
    // Skipped before parsing, since ParseSeconds would refuse an empty value; the field keeps its
    // default.
    if (v.empty()) continue;
    auto parsed = ParseSeconds(limit.name, v);
    if (!parsed) return common::Fail(parsed.error());
    // field returns a reference, so this assignment changes the member inside settings.
    limit.field(settings) = *parsed;
  }
  return settings;
}

}  // namespace bot
