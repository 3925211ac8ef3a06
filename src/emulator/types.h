#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

// A person writing to the bot. In a private chat the chat's identifier is the
// user's identifier.
struct User {
  std::int64_t id = 0;
  std::string first_name = "Test";
  std::string last_name;
  std::string username;
  // The IETF tag of the user's app language; Telegram leaves the field out
  // when it is empty.
  std::string language_code = "en";
};

struct InlineButton {
  std::string text;
  std::string callback_data;  // empty for url and other kinds of button
  std::string url;
};

struct ReplyButton {
  std::string text;
  bool request_contact = false;
  bool request_location = false;
};

using InlineKeyboard = std::vector<std::vector<InlineButton>>;
using ReplyKeyboard = std::vector<std::vector<ReplyButton>>;

// A file the bot uploaded, or a user sent.
struct Document {
  std::string file_id;
  std::string file_name;
  std::string mime_type;
  std::string content;
  // Where getFile says it lies (<base>/file/bot<token>/<file_path>); empty
  // until getFile is asked for it.
  std::string file_path{};
};

// One message of a chat, the user's or the bot's, as the emulator keeps it.
struct Message {
  std::int64_t message_id = 0;
  std::int64_t chat_id = 0;
  bool from_bot = false;
  std::int64_t date = 0;
  std::string text;
  std::string caption;
  std::optional<Document> document;
  bool has_contact = false;
  bool has_photo = false;
  InlineKeyboard inline_keyboard;
  // The reply keyboard that came with this message, if any.
  std::optional<ReplyKeyboard> reply_keyboard;
  bool remove_keyboard = false;
  bool deleted = false;
  bool edited = false;
  // The Message object in the Bot API's shape, as it is served in updates
  // and replies.
  nlohmann::json json;

  // The first inline button with this label, or nothing.
  const InlineButton* FindButton(const std::string& label) const;
};

// A file part of a request.
struct UploadedFile {
  std::string field;
  std::string file_name;
  std::string content_type;
  std::string content;
};

// One request the bot made, with what it was answered. Numbered in the order
// the answers were sent.
struct Call {
  std::uint64_t seq = 0;
  std::string method;  // canonical spelling ("sendMessage"), or as requested when unknown
  std::map<std::string, std::string> params;
  std::vector<UploadedFile> files;
  int status = 0;     // HTTP status of the answer; 0 when the connection was cut
  std::string reply;  // the body sent

  bool ok() const { return status == 200; }
  // The parameter, or empty text.
  std::string param(const std::string& name) const;
};

struct CallbackAnswer {
  std::string callback_query_id;
  std::string text;
  bool show_alert = false;
};

// A way to make the next calls of a method fail, for robustness tests.
struct Fault {
  enum class Kind {
    kReply,     // answer with status and body instead of handling the call
    kDelay,     // wait, then handle the call as usual
    kDrop,      // send the status line and headers, then close the connection
    kTruncate,  // handle the call, then send only the first half of the body
    kHang,      // hold the call for delay without carrying it out, then close the connection
  };
  Kind kind = Kind::kReply;
  int status = 500;
  std::string body = R"({"ok":false,"error_code":500,"description":"Internal Server Error"})";
  std::chrono::milliseconds delay{0};
  // How many calls it affects; a negative count: every call until cleared.
  int times = 1;

  static Fault Reply(int status, std::string body, int times = 1);
  // A Bot API error reply with Telegram's shape.
  static Fault ApiError(int code, const std::string& description, int times = 1);
  // Telegram's flood limit: HTTP 429 naming the pause in parameters.retry_after.
  static Fault TooManyRequests(int retry_after_seconds, int times = 1);
  // What Telegram's front proxy sends when the Bot API behind it is down: an
  // HTML page, not JSON.
  static Fault BadGateway(int times = 1);
  // No answer at all until the client gives up (or delay passes).
  static Fault Hang(std::chrono::milliseconds delay, int times = 1);
  static Fault Delay(std::chrono::milliseconds delay, int times = 1);
  static Fault Drop(int times = 1);
  static Fault Truncate(int times = 1);
};

}  // namespace emulator
