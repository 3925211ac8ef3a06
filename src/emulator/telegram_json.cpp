/*
 * Builds the JSON objects the emulator serves: users, chats, the head of a message, command
 * entities and photo sizes. The builders share no state and work from their arguments alone.
 * MessageHead nests PrivateChat beside a sender its caller has already built, while
 * AddCommandEntity changes a message in place.
 */
#include "emulator/telegram_json.h"

#include <string>

namespace emulator::shapes {

using nlohmann::json;

// Empty optional fields are left out rather than sent as empty strings.
json UserObject(const User& user) {
  json out = {{"id", user.id}, {"is_bot", false}, {"first_name", user.first_name}};
  if (!user.last_name.empty()) out["last_name"] = user.last_name;
  if (!user.username.empty()) out["username"] = user.username;
  if (!user.language_code.empty()) out["language_code"] = user.language_code;
  return out;
}

json PrivateChat(const User& user) {
  json out = {{"id", user.id}, {"first_name", user.first_name}};
  if (!user.last_name.empty()) out["last_name"] = user.last_name;
  if (!user.username.empty()) out["username"] = user.username;
  out["type"] = "private";
  return out;
}

json BotUser(const Options& options) {
  return {{"id", options.bot_id},
          {"is_bot", true},
          {"first_name", options.bot_first_name},
          {"username", options.bot_username}};
}

json MessageHead(std::int64_t message_id, const json& from, const User& chat_user,
                 std::int64_t date) {
  return {
      {"message_id", message_id}, {"from", from}, {"chat", PrivateChat(chat_user)}, {"date", date}};
}

// For "/start 42" the search stops at the blank, index 6, so the entity has offset 0 and length 6.
// Text without a leading slash, or a lone slash, leaves the message untouched; otherwise any
// entities already there are replaced.
void AddCommandEntity(json& message, const std::string& text) {
  if (text.size() < 2 || text[0] != '/') return;
  auto end = text.find_first_of(" \t\n", 1);
  if (end == std::string::npos) end = text.size();
  // Offsets count UTF-16 units; a command is ASCII up to its end.
  message["entities"] = json::array(
      {{{"offset", 0}, {"length", static_cast<std::int64_t>(end)}, {"type", "bot_command"}}});
}

json PhotoSizes(std::int64_t seed) {
  json sizes = json::array();
  int index = 0;
  for (auto [width, height, size] :
       {std::tuple{90, 67, 1403}, std::tuple{320, 240, 18004}, std::tuple{800, 600, 61077}}) {
    // The index grows between the two identifiers: for seed 5 the first size gets a file_id ending
    // in 5_0 and a file_unique_id ending in 51.
    auto id = "AgACAgIAAxkBAAI" + std::to_string(seed) + "_" + std::to_string(index++);
    sizes.push_back({{"file_id", id},
                     {"file_unique_id", "AQAD" + std::to_string(seed) + std::to_string(index)},
                     {"file_size", size},
                     {"width", width},
                     {"height", height}});
  }
  return sizes;
}

}  // namespace emulator::shapes
