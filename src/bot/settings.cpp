#include "bot/settings.h"

#include <fmt/format.h>

#include <cctype>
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

}  // namespace bot
