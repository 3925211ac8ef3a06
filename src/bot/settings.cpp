#include "bot/settings.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "common/text.h"

namespace bot {

common::Result<bool> ParseDebugLog(const char* value) {
  if (!value || !*value) return true;
  std::string lower(value);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* on : {"on", "true", "yes", "1"}) {
    if (lower == on) return true;
  }
  for (const char* off : {"off", "false", "no", "0"}) {
    if (lower == off) return false;
  }
  return common::Fail(common::ErrorKind::kInvalid,
                      fmt::format("{} must be on or off (also true/false, yes/no, 1/0); got \"{}\"",
                                  kDebugLogVariable, common::ToValidUtf8(value)));
}

common::Result<std::chrono::seconds> ParseSeconds(std::string_view name, const char* value,
                                                  std::chrono::seconds fallback) {
  if (!value || !*value) return fallback;
  constexpr std::int64_t kDay = 86400;
  auto seconds = common::ParseInt64(value);
  if (!seconds || *seconds < 1 || *seconds > kDay) {
    return common::Fail(common::ErrorKind::kInvalid,
                        fmt::format("{} must be a whole number of seconds from 1 to {}, not \"{}\"",
                                    name, kDay, common::ToValidUtf8(value)));
  }
  return std::chrono::seconds(*seconds);
}

}  // namespace bot
