#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "emulator/long_text.h"
#include "emulator/types.h"

namespace emulator {

struct Options {
  std::string token = "123456:LOCAL-emulator-token";
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::int64_t bot_id = 123456;
  std::string bot_first_name = "Mark Sheets";
  std::string bot_username = "mark_sheets_bot";
  // Telegram numbers updates from an arbitrary point; starting far from 0
  // catches a client that assumes otherwise.
  std::int64_t first_update_id = 700000001;
  // How long a button press can still be answered; Telegram's window is
  // reported from about 10 s to tens of seconds.
  std::chrono::milliseconds callback_answer_window{15000};
};

// A Telegram Bot API server on loopback for one bot: it serves
// /bot<token>/<method> for getMe, getUpdates, sendMessage, deleteMessage,
// answerCallbackQuery, sendDocument, getFile (and deleteWebhook,
// getWebhookInfo), and /file/bot<token>/<file_path> for a file's bytes, with
// Telegram's reply shapes and refusals, and keeps the chats as Telegram would.
// The methods below drive it from the users' side and inspect what the bot
// did; all are safe to call from any thread while the server runs.
//
// Owns its server thread: the destructor wakes every held long poll, stops
// the server and joins the thread.
class BotApiEmulator {
  class Key {
    friend class BotApiEmulator;
    Key() = default;
  };

 public:
  static common::Result<std::unique_ptr<BotApiEmulator>> Start(Options options = {});
  ~BotApiEmulator();
  BotApiEmulator(const BotApiEmulator&) = delete;
  BotApiEmulator& operator=(const BotApiEmulator&) = delete;

  // "http://127.0.0.1:PORT", the value for the bot's Bot API base address.
  std::string base_url() const;
  int port() const;
  const Options& options() const;

  // --- What users do. Each queues one update and wakes a held long poll.

  // Makes the chat known without a message, as after the user blocked and
  // unblocked the bot; sending to an unknown chat is refused.
  void AddChat(const User& user);
  // Telegram takes no text over kMaxTextUnits UTF-16 code units: such a text
  // is refused and never reaches the bot (the app sends a long paste in
  // parts, SplitLongText).
  common::Result<Message> SendText(const User& from, const std::string& text);
  // A shared contact; contact_user_id is the contact's account, or nothing
  // for a phone-book entry without one. The message has no text.
  Message SendContact(const User& from, const std::string& phone_number,
                      std::optional<std::int64_t> contact_user_id, const std::string& first_name);
  // What the "share my phone number" button sends.
  Message SendOwnContact(const User& from, const std::string& phone_number = "15550001234");
  Message SendPhoto(const User& from, const std::string& caption = {});
  // A file sent as a document (a class list from a spreadsheet, say), as
  // Telegram delivers it: message.document with file_id, file_unique_id,
  // file_name, mime_type (from the name, unless given) and file_size, which
  // Telegram may leave out (size_known false). The bot fetches it with
  // getFile, then from <base>/file/bot<token>/<file_path>.
  Message SendDocument(const User& from, const std::string& file_name, std::string content,
                       std::string mime_type = {}, bool size_known = true);
  // An edited_message update for a text message of the user; refused when
  // there is no such message or the new text is too long for one.
  common::Status EditText(const User& from, std::int64_t message_id, const std::string& text);
  // A press on an inline button of a message in the user's chat, carrying
  // data (forged or not). Gives the callback query's identifier; fails when
  // the message does not exist.
  common::Result<std::string> Press(const User& from, std::int64_t message_id,
                                    const std::string& data);
  // A press on the first inline button labelled label.
  common::Result<std::string> PressLabel(const User& from, std::int64_t message_id,
                                         const std::string& label);
  // Queues an update as given; update_id is set unless present. Gives the id.
  std::int64_t InjectUpdate(nlohmann::json update);

  // --- What the bot did.

  std::vector<Call> Calls() const;
  std::vector<Call> CallsSince(std::uint64_t after_seq) const;
  // The number of the last answered call (0 before the first).
  std::uint64_t LastSeq() const;
  // Waits for an answered call after after_seq that matches; nothing when the
  // time runs out or the emulator stops.
  std::optional<Call> WaitForCall(const std::function<bool(const Call&)>& match,
                                  std::uint64_t after_seq, std::chrono::milliseconds timeout) const;
  // Waits until there are calls after after_seq; gives them (empty on time-out).
  std::vector<Call> WaitForCalls(std::uint64_t after_seq, std::chrono::milliseconds timeout) const;

  std::vector<Message> Messages(std::int64_t chat_id) const;
  std::optional<Message> GetMessage(std::int64_t chat_id, std::int64_t message_id) const;
  // The latest message the bot sent to the chat; deleted ones count unless
  // skipped.
  std::optional<Message> LastBotMessage(std::int64_t chat_id, bool skip_deleted = false) const;
  // The reply keyboard the chat shows now (the last one sent and not removed).
  std::optional<ReplyKeyboard> CurrentReplyKeyboard(std::int64_t chat_id) const;
  std::vector<Document> Documents(std::int64_t chat_id) const;
  std::vector<CallbackAnswer> CallbackAnswers() const;
  // Updates queued and not yet confirmed by an offset past them.
  std::size_t PendingUpdates() const;
  // Waits until every queued update is confirmed.
  bool WaitForUpdatesConfirmed(std::chrono::milliseconds timeout) const;
  // Waits until a long poll is held, waiting for an update; a fault injected
  // then meets the bot's next call, not the poll already on its way.
  bool WaitForHeldPoll(std::chrono::milliseconds timeout) const;

  // --- Faults. A fault for method "" applies to every method. The first
  // fault registered for a method is used up first.
  void InjectFault(const std::string& method, Fault fault);
  void ClearFaults();

  // Only Start() can make one (Key is private to the class).
  BotApiEmulator(Options options, Key);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace emulator
