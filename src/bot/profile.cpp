/*
 * Compares what Telegram shows about the bot with the texts in the catalogue and sends only the
 * differences. For each language RegisterProfile makes three passes through Align, which reads,
 * compares and then perhaps writes; when nothing has changed, a run costs three reads per
 * language. The passes are independent, so a failed one doesn't stop the next.
 */
#include "bot/profile.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/log.h"
#include "handlers/texts.h"

namespace bot {
namespace {

using handlers::Language;
using handlers::Text;
using nlohmann::json;

std::string Said(Language language, Text key) {
  return handlers::Render(language, handlers::Phrase{key});
}

json Commands(Language language) {
  json commands = json::array();
  const std::pair<const char*, Text> kCommands[] = {{"start", Text::kCommandStart},
                                                    {"help", Text::kCommandHelp},
                                                    {"language", Text::kCommandLanguage}};
  for (const auto& [command, description] : kCommands) {
    commands.push_back(json{{"command", command}, {"description", Said(language, description)}});
  }
  return commands;
}

// Reads with get_method and, where field (or the whole result, when field is
// empty) differs from wanted, sets it with set_method.
void Align(telegram::Client& client, const std::string& code, const char* get_method,
           const char* set_method, const char* field, const json& wanted) {
  std::map<std::string, std::string> where;
  if (!code.empty()) where["language_code"] = code;
  auto current = client.CallOnce(get_method, where);
  // After a failed read the difference is unknown, so nothing is written.
  if (!current) {
    common::Logf(common::Priority::kWarning, "{} ({}) failed: {}", get_method,
                 code.empty() ? "default" : code, current.error().Logged());
    return;
  }
  // With a field the reply is an object and that member alone is compared; a missing one reads as
  // null and so counts as different. Without a field the whole array is compared, order included,
  // so reordering the commands also leads to a write.
  bool same =
      *field ? current->is_object() && current->value(field, json()) == wanted : *current == wanted;
  if (same) return;
  auto params = where;
  // A plain text is sent as it is, since dump() would wrap it in quotes; the command array is sent
  // as JSON text under "commands".
  params[*field ? field : "commands"] =
      wanted.is_string() ? wanted.get<std::string>() : wanted.dump();
  if (auto set = client.CallOnce(set_method, params); !set) {
    common::Logf(common::Priority::kWarning, "{} ({}) failed: {}", set_method,
                 code.empty() ? "default" : code, set.error().Logged());
  }
}

}  // namespace

void RegisterProfile(telegram::Client& client) {
  for (Language language : handlers::kLanguages) {
    std::string code = language == Language::kEnglish
                           ? std::string()
                           : std::string(handlers::LanguageCode(language));
    Align(client, code, "getMyCommands", "setMyCommands", "", Commands(language));
    Align(client, code, "getMyDescription", "setMyDescription", "description",
          Said(language, Text::kBotDescription));
    Align(client, code, "getMyShortDescription", "setMyShortDescription", "short_description",
          Said(language, Text::kBotShortDescription));
  }
}

}  // namespace bot
