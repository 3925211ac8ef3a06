#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "emulator/bot_api.h"
#include "emulator/types.h"

// The Bot API's object shapes for what the emulator serves.
namespace emulator::shapes {

nlohmann::json UserObject(const User& user);
nlohmann::json PrivateChat(const User& user);
nlohmann::json BotUser(const Options& options);
// The common head of a Message: message_id, from, chat, date.
nlohmann::json MessageHead(std::int64_t message_id, const nlohmann::json& from,
                           const User& chat_user, std::int64_t date);
// Telegram marks a leading /command as a bot_command entity even without a
// parse mode.
void AddCommandEntity(nlohmann::json& message, const std::string& text);
nlohmann::json PhotoSizes(std::int64_t seed);

}  // namespace emulator::shapes
