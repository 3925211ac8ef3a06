/*
 * Implements the bot's side of the emulated Bot API: functions that take the shared World and one
 * request, check its string parameters in a fixed order, and give either a JSON result or an
 * ApiError. The sending methods append to a chat in World, and the World members here add users'
 * messages and queue updates. GetUpdates hands that queue to the bot and may block on a condition
 * variable, so it works with the caller's lock. An uploaded file goes into world.files under its
 * file_id and gets a download path when GetFile first asks for one.
 */
#include <algorithm>
#include <cctype>
#include <ctime>

#include "common/text.h"
#include "emulator/long_text.h"
#include "emulator/markup.h"
#include "emulator/telegram_json.h"
#include "emulator/world.h"

namespace emulator {
namespace {

using nlohmann::json;

// Counted in UTF-16 code units, so a character outside the Basic Multilingual Plane, such as most
// emoji, takes two.
constexpr std::size_t kMaxCaptionUnits = 1024;
constexpr std::size_t kMaxAnswerUnits = 200;
// A longer timeout is cut to this rather than refused: a request for 100 seconds waits at most 50.
constexpr std::int64_t kMaxPollSeconds = 50;

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// A missing parameter and an empty one look the same here; Has tells them apart where that
// matters, as for allowed_updates.
std::string Param(const RequestData& request, const std::string& name) {
  auto it = request.params.find(name);
  return it == request.params.end() ? std::string() : it->second;
}

bool Has(const RequestData& request, const std::string& name) {
  return request.params.contains(name);
}

// Integer arguments are read as the Bot API reads them: unreadable text
// counts as 0, and the value is clamped into its range.
std::int64_t IntegerArg(const RequestData& request, const std::string& name, std::int64_t fallback,
                        std::int64_t low, std::int64_t high) {
  // The fallback is for a missing or empty parameter, not an unreadable one: a limit of "abc"
  // becomes 0 and is then clamped to 1, while no limit at all gives 100.
  auto text = Param(request, name);
  if (text.empty()) return fallback;
  auto value = common::ParseInt64(common::TrimSpace(text)).value_or(0);
  return std::clamp(value, low, high);
}

// Just these three spellings mean true; a missing parameter, "TRUE" or "yes" is false.
bool BoolArg(const RequestData& request, const std::string& name) {
  auto text = Param(request, name);
  return text == "true" || text == "True" || text == "1";
}

// Text that the conversion would change is refused, not stored in a repaired form. Callers check
// before putting text into a message's json, because nlohmann::json throws when it serializes
// invalid UTF-8.
bool IsUtf8(const std::string& text) { return common::ToValidUtf8(text) == text; }

// chat_id: empty is its own error; anything that is not the identifier of a
// chat the bot can write to is "chat not found" (usernames included: private
// chats have none that a bot can address).
std::expected<std::int64_t, ApiError> ChatIdArg(const RequestData& request) {
  // Copied into a string of its own within this statement: Param's result is a temporary, and a
  // view into it would dangle afterwards.
  auto text = std::string(common::TrimSpace(Param(request, "chat_id")));
  if (text.empty()) return std::unexpected(errors::ChatIdEmpty());
  // Only the form of the number is checked here. Callers look the chat up themselves, after their
  // other arguments, and that sets which error comes first.
  auto id = common::ParseInt64(text);
  if (!id) return std::unexpected(errors::ChatNotFound());
  return *id;
}

// No markup gives a default Markup, whose message_markup is null and which neither sets nor
// removes a keyboard, so the chat's reply keyboard stays as it was.
std::expected<Markup, ApiError> MarkupArg(const RequestData& request) {
  auto text = Param(request, "reply_markup");
  if (common::TrimSpace(text).empty()) return Markup{};
  return ParseMarkup(text);
}

// Checks the mode's name and nothing else: the text is not parsed for formatting and is stored
// with its markup characters. Mixed spellings such as "Html" are refused.
std::expected<void, ApiError> CheckParseMode(const RequestData& request) {
  auto mode = Param(request, "parse_mode");
  if (mode.empty() || mode == "Markdown" || mode == "MarkdownV2" || mode == "HTML" ||
      mode == "markdown" || mode == "markdownv2" || mode == "html") {
    return {};
  }
  return std::unexpected(errors::BadParseMode());
}

// Appends a message from the bot, applying the keyboard to the chat.
Message& AddBotMessage(World& world, Chat& chat, const Markup& markup) {
  Message message;
  // Bot and user messages draw on the same counter of the chat, so an identifier is unique within
  // a chat but not across chats.
  message.message_id = chat.next_message_id++;
  message.chat_id = chat.user.id;
  message.from_bot = true;
  message.date = Now();
  message.inline_keyboard = markup.inline_keyboard;
  message.reply_keyboard = markup.keyboard;
  message.remove_keyboard = markup.remove_keyboard;
  // Just the common head; the sending method adds the text or document, and any inline keyboard,
  // to the json afterwards.
  message.json = shapes::MessageHead(message.message_id, shapes::BotUser(world.options), chat.user,
                                     message.date);
  // A reply keyboard belongs to the chat and outlives its message: a later message without one
  // leaves it showing, and only a new keyboard or a removal changes it. An inline keyboard stays
  // with its message.
  if (markup.keyboard) chat.reply_keyboard = markup.keyboard;
  if (markup.remove_keyboard) chat.reply_keyboard.reset();
  chat.messages.push_back(std::move(message));
  // The local message has been moved from, so the stored one is returned. Callers finish filling
  // it at once, before another append could invalidate the reference.
  return chat.messages.back();
}

// A known extension wins over the given type, which counts only when the extension is not in the
// table. "List.XLSX" sent as application/octet-stream thus gets the spreadsheet type.
std::string MimeTypeFor(const std::string& file_name, const std::string& given) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".pdf", "application/pdf"},
      {".txt", "text/plain"},
      {".csv", "text/csv"},
      {".json", "application/json"},
      {".zip", "application/zip"},
      {".xls", "application/vnd.ms-excel"},
      {".ods", "application/vnd.oasis.opendocument.spreadsheet"},
  };
  auto dot = file_name.rfind('.');
  if (dot != std::string::npos) {
    auto extension = file_name.substr(dot);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of a non-ASCII name can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : kTypes) {
      if (extension == suffix) return type;
    }
  }
  if (!given.empty() && given != "application/octet-stream") return given;
  return "application/octet-stream";
}

// The uploaded file a sendDocument names: its "document" part, a part named
// by "attach://<name>", or a file sent before, by its file_id.
std::expected<Document, ApiError> DocumentArg(World& world, const RequestData& request) {
  // The pointer leads into request.files, so it is good only while the request lives; null means
  // no part has that field name.
  auto find_part = [&](const std::string& field) -> const UploadedFile* {
    for (const auto& file : request.files) {
      if (file.field == field) return &file;
    }
    return nullptr;
  };
  const UploadedFile* part = find_part("document");
  if (!part) {
    auto reference = Param(request, "document");
    if (reference.empty()) return std::unexpected(errors::NoDocument());
    if (reference.rfind("attach://", 0) == 0) {
      part = find_part(reference.substr(9));
      if (!part) return std::unexpected(errors::NoDocument());
    } else {
      auto it = world.files.find(reference);
      if (it == world.files.end()) return std::unexpected(errors::BadFileId());
      // A file sent again keeps its file_id and any download path it already has; no new number is
      // used.
      return it->second;
    }
  }
  if (part->content.empty()) return std::unexpected(errors::EmptyFile());
  Document document;
  // A 16-character prefix and a running number. UniqueFileId relies on that length: number 7 gives
  // an id ending in "AAIB7" and the unique id "AgAD7". Change the prefix's length and the two no
  // longer fit together.
  document.file_id = "BQACAgIAAxkBAAIB" + std::to_string(world.next_file++);
  document.file_name = part->file_name.empty() ? "document" : part->file_name;
  document.mime_type = MimeTypeFor(document.file_name, part->content_type);
  document.content = part->content;
  return document;
}

}  // namespace

// Creates the chat on first use. For a known chat the messages and counters stay, while the user's
// details are replaced by the latest ones.
Chat& World::ChatOf(const User& user) {
  auto [it, inserted] = chats.try_emplace(user.id);
  it->second.user = user;
  return it->second;
}

std::string MimeTypeOf(const std::string& file_name) { return MimeTypeFor(file_name, ""); }

// Derived from file_id alone, so sendDocument and getFile report the same value without storing
// it. An id of 16 characters or fewer has nothing past the prefix and is used whole.
std::string UniqueFileId(const std::string& file_id) {
  return "AgAD" + (file_id.size() > 16 ? file_id.substr(16) : file_id);
}

// The first message from a user also makes the chat known, after which the bot can send to it. The
// caller still has to add the content to the message and its json, and to queue the update.
Message& World::AddUserMessage(const User& from) {
  auto& chat = ChatOf(from);
  Message message;
  message.message_id = chat.next_message_id++;
  message.chat_id = from.id;
  message.date = Now();
  message.json =
      shapes::MessageHead(message.message_id, shapes::UserObject(from), from, message.date);
  chat.messages.push_back(std::move(message));
  return chat.messages.back();
}

// Nothing is signalled here: a held poll notices the new update when the caller notifies its
// condition variable.
std::int64_t World::QueueUpdate(json update) {
  std::int64_t id;
  if (update.contains("update_id") && update["update_id"].is_number_integer()) {
    id = update["update_id"].get<std::int64_t>();
    // A given id moves the counter past itself, so later automatic ids stay above it: with the
    // counter at 700000001, an update numbered 700000010 makes the next one 700000011. A lower id
    // leaves the counter alone.
    next_update_id = std::max(next_update_id, id + 1);
  } else {
    id = next_update_id++;
    update["update_id"] = id;
  }
  // The type is the name of the first field other than update_id, in the json object's sorted key
  // order; GetUpdates matches it against allowed_updates. It stays empty when there is no other
  // field.
  std::string type;
  for (const auto& [key, value] : update.items()) {
    if (key != "update_id") {
      type = key;
      break;
    }
  }
  updates.push_back({id, std::move(type), std::move(update)});
  return id;
}

// Deleted messages are found too, so a caller that cares must check the deleted flag, as
// DeleteMessage does.
Message* World::FindMessage(std::int64_t chat_id, std::int64_t message_id) {
  auto chat = chats.find(chat_id);
  if (chat == chats.end()) return nullptr;
  for (auto& message : chat->second.messages) {
    if (message.message_id == message_id) return &message;
  }
  return nullptr;
}

MethodResult GetMe(World& world, const RequestData&) {
  auto bot = shapes::BotUser(world.options);
  bot["can_join_groups"] = true;
  bot["can_read_all_group_messages"] = false;
  bot["supports_inline_queries"] = false;
  return bot;
}

// The order of the checks decides which error a request with several faults receives. They all
// come before the first change to the world, so a refused send uses up no message identifier.
MethodResult SendMessage(World& world, const RequestData& request) {
  auto chat_id = ChatIdArg(request);
  if (!chat_id) return std::unexpected(chat_id.error());
  auto markup = MarkupArg(request);
  if (!markup) return std::unexpected(markup.error());
  auto text = Param(request, "text");
  if (!IsUtf8(text)) return std::unexpected(errors::NotUtf8("text"));
  // Trimming is for this test only; accepted text is stored with its surrounding spaces.
  if (common::TrimSpace(text).empty()) return std::unexpected(errors::TextEmpty());
  if (auto mode = CheckParseMode(request); !mode) return std::unexpected(mode.error());
  auto chat = world.chats.find(*chat_id);
  if (chat == world.chats.end()) return std::unexpected(errors::ChatNotFound());
  if (common::Utf16Length(text) > kMaxTextUnits) return std::unexpected(errors::TextTooLong());

  auto& message = AddBotMessage(world, chat->second, *markup);
  message.text = text;
  message.json["text"] = text;
  shapes::AddCommandEntity(message.json, text);
  // Only an inline keyboard shows in the message's json; a reply keyboard has already been applied
  // to the chat by AddBotMessage.
  if (!markup->message_markup.is_null()) message.json["reply_markup"] = markup->message_markup;
  return message.json;
}

MethodResult SendDocument(World& world, const RequestData& request) {
  auto chat_id = ChatIdArg(request);
  if (!chat_id) return std::unexpected(chat_id.error());
  auto markup = MarkupArg(request);
  if (!markup) return std::unexpected(markup.error());
  auto caption = Param(request, "caption");
  if (!IsUtf8(caption)) return std::unexpected(errors::NotUtf8("caption"));
  if (auto mode = CheckParseMode(request); !mode) return std::unexpected(mode.error());
  // Runs before the chat is looked up, so a new upload to an unknown chat takes a file number
  // though nothing is stored. File numbers may therefore have gaps.
  auto document = DocumentArg(world, request);
  if (!document) return std::unexpected(document.error());
  auto chat = world.chats.find(*chat_id);
  if (chat == world.chats.end()) return std::unexpected(errors::ChatNotFound());
  if (common::Utf16Length(caption) > kMaxCaptionUnits) {
    return std::unexpected(errors::CaptionTooLong());
  }

  // Stored once every check has passed. The message below gets its own copy, so a path that
  // GetFile sets later appears in world.files and not in the message.
  world.files.insert_or_assign(document->file_id, *document);
  auto& message = AddBotMessage(world, chat->second, *markup);
  message.caption = caption;
  message.document = *document;
  message.json["document"] = {{"file_name", document->file_name},
                              {"mime_type", document->mime_type},
                              {"file_id", document->file_id},
                              {"file_unique_id", UniqueFileId(document->file_id)},
                              {"file_size", document->content.size()}};
  if (!caption.empty()) message.json["caption"] = caption;
  if (!markup->message_markup.is_null()) message.json["reply_markup"] = markup->message_markup;
  return message.json;
}

// Where a file lies for its download, as Telegram names it: a folder by its
// kind and the file's number, with the name's extension.
MethodResult GetFile(World& world, const RequestData& request) {
  auto found = world.files.find(Param(request, "file_id"));
  if (found == world.files.end()) return std::unexpected(errors::InvalidFileId());
  // A reference, not a copy, so the path assigned below stays with the file and later calls return
  // the same one.
  Document& file = found->second;
  // The limit applies to downloading: SendDocument accepts a larger file, which then cannot be
  // fetched.
  if (file.content.size() > kMaxDownloadBytes) return std::unexpected(errors::FileTooBig());
  if (file.file_path.empty()) {
    auto dot = file.file_name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : file.file_name.substr(dot);
    // Numbered by the paths given out so far, not by file_id: with two already assigned,
    // "marks.xlsx" becomes "documents/file_2.xlsx". The map entry leads from the path back to the
    // file.
    file.file_path = "documents/file_" + std::to_string(world.file_paths.size()) + extension;
    world.file_paths[file.file_path] = file.file_id;
  }
  return json{{"file_id", file.file_id},
              {"file_unique_id", UniqueFileId(file.file_id)},
              {"file_size", file.content.size()},
              {"file_path", file.file_path}};
}

MethodResult DeleteMessage(World& world, const RequestData& request) {
  auto chat_id = ChatIdArg(request);
  if (!chat_id) return std::unexpected(chat_id.error());
  auto id_text = std::string(common::TrimSpace(Param(request, "message_id")));
  if (id_text.empty()) return std::unexpected(errors::MessageIdMissing());
  if (!world.chats.contains(*chat_id)) return std::unexpected(errors::ChatNotFound());
  // Unreadable text is looked up as message 0, whereas a missing identifier has its own error
  // above.
  auto message_id = common::ParseInt64(id_text).value_or(0);
  auto* message = world.FindMessage(*chat_id, message_id);
  if (!message || message->deleted) return std::unexpected(errors::MessageToDeleteNotFound());
  // The message is flagged and kept, so it can still be inspected; deleting it a second time fails
  // as not found.
  message->deleted = true;
  return true;
}

// The status the app shows for a few seconds, or until the bot's next
// message; nothing is kept.
MethodResult SendChatAction(World& world, const RequestData& request) {
  auto chat_id = ChatIdArg(request);
  if (!chat_id) return std::unexpected(chat_id.error());
  static constexpr std::string_view kActions[] = {
      "typing",        "upload_photo",      "record_video",     "upload_video",
      "record_voice",  "upload_voice",      "upload_document",  "choose_sticker",
      "find_location", "record_video_note", "upload_video_note"};
  auto action = Param(request, "action");
  // The match is exact and case-sensitive, and a missing action fails it as well. It comes before
  // the chat lookup, so a wrong action sent to an unknown chat is reported as a wrong action.
  if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions)) {
    return std::unexpected(errors::WrongChatAction());
  }
  if (!world.chats.contains(*chat_id)) return std::unexpected(errors::ChatNotFound());
  return true;
}

MethodResult AnswerCallbackQuery(World& world, const RequestData& request) {
  auto id = Param(request, "callback_query_id");
  auto text = Param(request, "text");
  if (!IsUtf8(text)) return std::unexpected(errors::NotUtf8("text"));
  auto query = world.queries.find(id);
  // Unknown, already answered and expired queries share one error. The age is taken from the
  // steady clock, so a change of the system time cannot expire a query, and an age of exactly the
  // window still passes.
  if (query == world.queries.end() || query->second.answered ||
      std::chrono::steady_clock::now() - query->second.created >
          world.options.callback_answer_window) {
    return std::unexpected(errors::QueryInvalid());
  }
  // Checked before the query is marked answered, so the bot can try again with a shorter text
  // while the window lasts.
  if (common::Utf16Length(text) > kMaxAnswerUnits) return std::unexpected(errors::AnswerTooLong());
  query->second.answered = true;
  world.answers.push_back({id, text, BoolArg(request, "show_alert")});
  return true;
}

MethodResult DeleteWebhook(World& world, const RequestData& request) {
  // Dropping the queue is the only effect; the flag must be given for that, and the updates are
  // then gone without ever being confirmed.
  if (BoolArg(request, "drop_pending_updates")) world.updates.clear();
  return true;
}

MethodResult GetWebhookInfo(World& world, const RequestData&) {
  // The count is the raw queue, including updates of types the bot does not want, since GetUpdates
  // filters those out only when it runs.
  return json{{"url", ""},
              {"has_custom_certificate", false},
              {"pending_update_count", world.updates.size()}};
}

namespace {

// language_code: empty for everyone without a dedicated setting, else a
// two-letter ISO 639-1 code.
std::expected<std::string, ApiError> LanguageCodeArg(const RequestData& request) {
  std::string code = Param(request, "language_code");
  // Only the form is tested, so any two lowercase letters pass, assigned code or not.
  bool two_letters = code.size() == 2 && std::islower(static_cast<unsigned char>(code[0])) &&
                     std::islower(static_cast<unsigned char>(code[1]));
  if (!code.empty() && !two_letters) {
    return std::unexpected(errors::BadRequest("invalid language code specified"));
  }
  return code;
}

// A text parameter of at most max characters.
std::expected<std::string, ApiError> ProfileTextArg(const RequestData& request,
                                                    const std::string& name, std::size_t max) {
  // An empty text is accepted and so clears the stored one. The length is in UTF-16 code units, as
  // for messages.
  std::string text = Param(request, name);
  if (!IsUtf8(text)) return std::unexpected(errors::NotUtf8(name));
  if (common::Utf16Length(text) > max) {
    return std::unexpected(errors::BadRequest(name + " is too long"));
  }
  return text;
}

// A command: 1-32 characters, lowercase English letters, digits and underscores.
bool IsCommand(const std::string& command) {
  // Counting bytes is enough because the accepted characters are all ASCII. The slash is not part
  // of the name: "start" passes and "/start" does not.
  if (command.empty() || command.size() > 32) return false;
  return std::all_of(command.begin(), command.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

MethodResult SetMyCommands(World& world, const RequestData& request) {
  auto code = LanguageCodeArg(request);
  if (!code) return std::unexpected(code.error());
  // With exceptions off, bad or missing JSON gives a discarded value, which is not an array and so
  // ends in the error below instead of a throw.
  json commands = json::parse(Param(request, "commands"), nullptr, /*allow_exceptions=*/false);
  if (!commands.is_array()) {
    return std::unexpected(errors::BadRequest("can't parse commands JSON object"));
  }
  if (commands.size() > 100) return std::unexpected(errors::BadRequest("BOT_COMMANDS_TOO_MUCH"));
  // The new list is built aside and stored after the loop, so one bad command leaves the previous
  // list untouched. An empty array passes and empties the list.
  json stored = json::array();
  for (const auto& command : commands) {
    if (!command.is_object() || !command.contains("command") || !command["command"].is_string() ||
        !command.contains("description") || !command["description"].is_string()) {
      return std::unexpected(errors::BadRequest("can't parse BotCommand"));
    }
    auto name = command["command"].get<std::string>();
    auto description = command["description"].get<std::string>();
    if (!IsCommand(name)) return std::unexpected(errors::BadRequest("BOT_COMMAND_INVALID"));
    auto units = common::Utf16Length(description);
    if (!IsUtf8(description) || units < 1 || units > 256) {
      return std::unexpected(errors::BadRequest("BOT_COMMAND_DESCRIPTION_INVALID"));
    }
    stored.push_back({{"command", name}, {"description", description}});
  }
  // Creates the language's profile when there is none; an existing one keeps its descriptions.
  world.profiles[*code].commands = std::move(stored);
  return true;
}

MethodResult GetMyCommands(World& world, const RequestData& request) {
  auto code = LanguageCodeArg(request);
  if (!code) return std::unexpected(code.error());
  // The lookup is for exactly this code: a language without a profile gives an empty list, not the
  // commands stored under the empty code. Using find keeps a read from creating a profile.
  auto it = world.profiles.find(*code);
  return it == world.profiles.end() ? json::array() : it->second.commands;
}

MethodResult SetMyDescription(World& world, const RequestData& request) {
  auto code = LanguageCodeArg(request);
  if (!code) return std::unexpected(code.error());
  auto text = ProfileTextArg(request, "description", 512);
  if (!text) return std::unexpected(text.error());
  world.profiles[*code].description = *text;
  return true;
}

MethodResult GetMyDescription(World& world, const RequestData& request) {
  auto code = LanguageCodeArg(request);
  if (!code) return std::unexpected(code.error());
  auto it = world.profiles.find(*code);
  return json{{"description", it == world.profiles.end() ? "" : it->second.description}};
}

MethodResult SetMyShortDescription(World& world, const RequestData& request) {
  auto code = LanguageCodeArg(request);
  if (!code) return std::unexpected(code.error());
  auto text = ProfileTextArg(request, "short_description", 120);
  if (!text) return std::unexpected(text.error());
  world.profiles[*code].short_description = *text;
  return true;
}

MethodResult GetMyShortDescription(World& world, const RequestData& request) {
  auto code = LanguageCodeArg(request);
  if (!code) return std::unexpected(code.error());
  auto it = world.profiles.find(*code);
  return json{
      {"short_description", it == world.profiles.end() ? "" : it->second.short_description}};
}
// The caller must hold the lock that guards the world. Waiting releases it, so other threads can
// queue updates or start another poll, and it is held again on return. wakeup rouses held polls;
// changed tells observers that a poll is now held.
MethodResult GetUpdates(World& world, const RequestData& request,
                        std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                        std::condition_variable& changed) {
  // Half the range leaves room to negate the offset below; negating INT64_MIN would overflow.
  auto offset = IntegerArg(request, "offset", 0, INT64_MIN / 2, INT64_MAX / 2);
  auto limit = IntegerArg(request, "limit", 100, 1, 100);
  auto timeout = IntegerArg(request, "timeout", 0, 0, kMaxPollSeconds);
  // The list is remembered in the world, so a poll without it keeps the last one. An empty array
  // lifts the filter, and anything that is not a JSON array is ignored.
  if (Has(request, "allowed_updates")) {
    auto kinds = json::parse(Param(request, "allowed_updates"), nullptr, false);
    if (kinds.is_array()) {
      world.allowed_updates.clear();
      for (const auto& kind : kinds) {
        if (kind.is_string()) world.allowed_updates.insert(kind.get<std::string>());
      }
    }
  }

  // The newest poll wins: taking a new number and waking the held ones makes an older poll find
  // its number outdated and end with a conflict.
  auto generation = ++world.poll_generation;
  wakeup.notify_all();

  // Confirming: an offset forgets every update below it; a negative one keeps
  // only that many of the newest.
  auto& queue = world.updates;
  // With updates 5, 6 and 7 queued, offset 7 drops 5 and 6, and offset -1 leaves just 7. With
  // offset 0 nothing is confirmed, so the same updates come again.
  if (offset > 0) {
    while (!queue.empty() && queue.front().id < offset) queue.pop_front();
  } else if (offset < 0) {
    while (static_cast<std::int64_t>(queue.size()) > -offset) queue.pop_front();
  }

  // Filtering removes the unwanted updates from the queue for good; a later poll with a wider list
  // does not bring them back.
  auto deliverable = [&] {
    if (!world.allowed_updates.empty()) {
      std::erase_if(queue, [&](const QueuedUpdate& update) {
        return !world.allowed_updates.contains(update.type);
      });
    }
    return !queue.empty();
  };
  // The order matters: an outdated poll stops at the generation test and never reaches
  // deliverable, which would change the queue.
  auto answerable = [&] {
    return world.stopping || generation != world.poll_generation || deliverable();
  };
  if (timeout > 0 && !answerable()) {
    // A poll is held only while it waits; observers hear of it then, and not
    // of a poll answered at once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    // Raised under the lock, which is not released until the wait below, so an observer that sees
    // the count knows the poll is really waiting.
    ++world.held_polls;
    changed.notify_all();
    // The predicate is tested again on each wake-up, so a spurious one does not end the poll
    // early; at the deadline the code goes on with whatever is queued.
    wakeup.wait_until(lock, deadline, answerable);
    --world.held_polls;
  }
  // Comes before the queue is read, so an outdated poll hands out no updates; they go to the poll
  // that replaced it.
  if (generation != world.poll_generation) return std::unexpected(errors::Conflict());

  json result = json::array();
  // Needed again because a poll with timeout 0 never calls answerable, and a stopping server cuts
  // it short before the filter.
  deliverable();
  for (const auto& update : queue) {
    // Updates past the limit wait for a later call. Those returned stay queued too, until an
    // offset confirms them, so a lost reply loses no update.
    if (static_cast<std::int64_t>(result.size()) >= limit) break;
    result.push_back(update.json);
  }
  return result;
}

}  // namespace emulator
