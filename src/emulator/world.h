#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "emulator/api_error.h"
#include "emulator/bot_api.h"
#include "emulator/request.h"
#include "emulator/types.h"

namespace emulator {

struct Chat {
  User user;
  std::vector<Message> messages;
  std::int64_t next_message_id = 1;
  std::optional<ReplyKeyboard> reply_keyboard;
};

struct PendingQuery {
  std::int64_t chat_id = 0;
  std::chrono::steady_clock::time_point created;
  bool answered = false;
};

struct QueuedUpdate {
  std::int64_t id = 0;
  std::string type;  // "message", "callback_query", ...
  nlohmann::json json;
};

// What the server knows: the chats, the update queue, the open button
// presses and the stored files. Guarded by the emulator's one mutex; every
// function below expects it held.
// What the bot set of its own profile for one language_code ("" the default).
struct BotProfile {
  nlohmann::json commands = nlohmann::json::array();  // BotCommand objects
  std::string description;
  std::string short_description;
};

struct World {
  explicit World(Options opts)
      : options(std::move(opts)), next_update_id(options.first_update_id) {}

  Options options;
  std::map<std::int64_t, Chat> chats;
  std::deque<QueuedUpdate> updates;
  std::int64_t next_update_id;
  // Every getUpdates takes a new generation; a held poll whose generation is
  // no longer the latest has been superseded.
  std::uint64_t poll_generation = 0;
  // Long polls waiting now for an update to deliver.
  int held_polls = 0;
  std::set<std::string> allowed_updates;  // empty: every kind
  std::map<std::string, PendingQuery> queries;
  std::uint64_t next_query = 1;
  std::vector<CallbackAnswer> answers;
  std::map<std::string, Document> files;
  std::map<std::string, std::string> file_paths;  // file_path -> file_id, once getFile named it
  std::uint64_t next_file = 1;
  bool stopping = false;
  std::map<std::string, BotProfile> profiles;  // by language_code

  Chat& ChatOf(const User& user);
  Message& AddUserMessage(const User& from);
  std::int64_t QueueUpdate(nlohmann::json update);
  Message* FindMessage(std::int64_t chat_id, std::int64_t message_id);
};

// Telegram's getFile serves files up to 20 MB; a larger one is refused.
inline constexpr std::size_t kMaxDownloadBytes = 20 << 20;

// The type Telegram gives a file of this name.
std::string MimeTypeOf(const std::string& file_name);

// A file's file_unique_id: the same file has the same one, whoever sends it.
std::string UniqueFileId(const std::string& file_id);

using MethodResult = std::expected<nlohmann::json, ApiError>;

MethodResult GetMe(World& world, const RequestData& request);
MethodResult SendMessage(World& world, const RequestData& request);
MethodResult SendDocument(World& world, const RequestData& request);
MethodResult GetFile(World& world, const RequestData& request);
MethodResult DeleteMessage(World& world, const RequestData& request);
MethodResult SendChatAction(World& world, const RequestData& request);
MethodResult AnswerCallbackQuery(World& world, const RequestData& request);
MethodResult DeleteWebhook(World& world, const RequestData& request);
MethodResult GetWebhookInfo(World& world, const RequestData& request);
MethodResult SetMyCommands(World& world, const RequestData& request);
MethodResult GetMyCommands(World& world, const RequestData& request);
MethodResult SetMyDescription(World& world, const RequestData& request);
MethodResult GetMyDescription(World& world, const RequestData& request);
MethodResult SetMyShortDescription(World& world, const RequestData& request);
MethodResult GetMyShortDescription(World& world, const RequestData& request);
// Holds the request (releasing lock while it waits on wakeup) until an update
// can be delivered, the time-out passes, a newer getUpdates supersedes it
// (409) or the emulator stops. Observers learn through changed that a poll is
// held.
MethodResult GetUpdates(World& world, const RequestData& request,
                        std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                        std::condition_variable& changed);

}  // namespace emulator
