/*
 * Plays one person's side of the chat against the emulator and prints what the bot does. Execute()
 * turns a Command into emulator calls; the bot's reactions come back as numbered calls, which
 * PrintCalls() prints in order while printed_seq_ remembers how far it got. Settle() sends a
 * button press as a marker and waits for its answer, to learn that the bot has caught up, then
 * lets AwaitAnnouncedDocument() wait for a late file. print_mutex_ guards the output and the
 * printing state; it is not recursive, so code running under it must not call Say() or
 * printed_seq().
 */
#include "local_chat/session.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "emulator/long_text.h"

namespace local_chat {
namespace {

// Forms the data of the marker presses Settle() sends. It must not match the data of a real
// button, or the marker would trigger that button's action.
constexpr char kBarrierPrefix[] = "local-chat-sync-";

// 1023 gives "1023 bytes" and 1536 gives "1.5 KB".
std::string SizeText(std::size_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
}

// A file name that stays inside the folder.
std::string SafeFileName(const std::string& name) {
  // "a/b.txt" becomes "a_b.txt". Empty, "." and ".." name no file of their own, so they become
  // "document".
  std::string safe;
  for (char c : name) safe.push_back(c == '/' || c == '\\' || c == '\0' ? '_' : c);
  if (safe.empty() || safe == "." || safe == "..") safe = "document";
  return safe;
}

// Keeps a button label on one output line. It is for display only; what is sent to the bot uses
// the label unchanged.
std::string Flatten(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return out;
}

}  // namespace

// Registers the person's chat at once, before a command or a Settle() call refers to it. api,
// options and out are not owned and must outlive the session.
Session::Session(emulator::BotApiEmulator& api, const Options& options, std::FILE* out)
    : api_(api), options_(options), out_(out) {
  user_.id = options.user_id;
  user_.first_name = options.first_name;
  user_.language_code = options.language_code;
  api_.AddChat(user_);
}

void Session::SendFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Telegram takes documents up to 2 GB; a class list is far smaller, and a
  // file past 64 MB is not read into memory here.
  constexpr std::uintmax_t kMaxRead = 64 << 20;
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  // file_size gives the largest possible value on failure, so this test has to come before the
  // size limit; otherwise a missing file would be reported as too large.
  if (!in || error || !std::filesystem::is_regular_file(path, error)) {
    Say(fmt::format("(cannot read {}: no such file)", path));
    return;
  }
  if (size > kMaxRead) {
    Say(fmt::format("(not sent: {} is larger than {} MB)", path, kMaxRead >> 20));
    return;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  api_.SendDocument(user_, std::filesystem::path(path).filename().string(), std::move(content));
  // Uses the size measured earlier, because content has been moved from by now.
  Say(fmt::format("(you sent the file {}, {} bytes)", path, size));
}

// Takes print_mutex_ so that a line does not land in the middle of a bot message printed by
// another thread, and flushes so that it shows at once.
void Session::Say(const std::string& text) {
  std::lock_guard lock(print_mutex_);
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

bool Session::Execute(const Command& command) {
  using Kind = Command::Kind;
  switch (command.kind) {
    case Kind::kNothing:
      break;
    case Kind::kText:
      SendText(command.text);
      break;
    case Kind::kPressInline:
      PressInline(command.button, command.message_id);
      break;
    case Kind::kPressKeyboard:
      PressKeyboard(command.button);
      break;
    case Kind::kContact:
      api_.SendOwnContact(user_);
      Say("(you shared your phone number)");
      break;
    case Kind::kOtherContact:
      // The contact's user id is one above the person's own, so the bot can tell that it is not
      // the sender's contact.
      api_.SendContact(user_, "15550009999", user_.id + 1, "Someone Else");
      Say("(you shared somebody else's contact)");
      break;
    case Kind::kPhoto:
      api_.SendPhoto(user_);
      Say("(you sent a photo)");
      break;
    case Kind::kFile:
      SendFile(command.text);
      break;
    case Kind::kHelp: {
      // Prints only the chat section of the help; both headings have to be present in kUsage for
      // the cut to work.
      std::string usage = kUsage;
      auto start = usage.find("In the chat:");
      auto end = usage.find("Script mode:");
      Say(usage.substr(start, end - start));
      break;
    }
    case Kind::kQuit:
      return false;
  }
  return true;
}

// Each part is sent on its own: one that is refused is reported, and the parts after it are still
// tried.
void Session::SendText(const std::string& text) {
  auto parts = emulator::SplitLongText(text);
  if (parts.size() > 1) {
    Say(fmt::format("(too long for one message: sent as {} messages, as the Telegram app does)",
                    parts.size()));
  }
  for (const auto& part : parts) {
    if (auto sent = api_.SendText(user_, part); !sent) Say("(not sent: " + sent.error().text + ")");
  }
}

// Finds the target message first, then counts its buttons from 1 across the rows as PrintMessage()
// numbers them. With rows of two and three buttons, number 4 is the second button of the second
// row.
void Session::PressInline(int button, std::int64_t message_id) {
  std::optional<emulator::Message> target;
  if (message_id != 0) {
    target = api_.GetMessage(user_.id, message_id);
    // A button can be pressed only on a bot message that is still on the screen, so the person's
    // own and deleted messages are refused.
    if (!target || !target->from_bot || target->deleted) {
      Say(fmt::format("(there is no message #{} on the screen)", message_id));
      return;
    }
  } else {
    auto messages = api_.Messages(user_.id);
    // Searches from the back for the newest message that has buttons, passing over later ones
    // without any.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (it->from_bot && !it->deleted && !it->inline_keyboard.empty()) {
        target = *it;
        break;
      }
    }
    if (!target) {
      Say("(no message on the screen has buttons)");
      return;
    }
  }
  int index = 0;
  for (const auto& row : target->inline_keyboard) {
    for (const auto& key : row) {
      if (++index != button) continue;
      // A button without callback data sends the bot nothing, so the link is shown instead.
      if (key.callback_data.empty()) {
        Say(fmt::format("(button [{}] opens {}; nothing to press here)", button, key.url));
        return;
      }
      // Printed before the press is made, so that the bot's reaction cannot appear above this line
      // when a printer thread is running.
      Say(fmt::format("(you pressed [{}] {} on #{})", button, Flatten(key.text),
                      target->message_id));
      (void)api_.Press(user_, target->message_id, key.callback_data);
      return;
    }
  }
  Say(fmt::format("(message #{} has no button [{}])", target->message_id, button));
}

// Counts the keys across rows like PressInline(), but on the reply keyboard now in force,
// whichever message brought it.
void Session::PressKeyboard(int button) {
  auto keyboard = api_.CurrentReplyKeyboard(user_.id);
  int index = 0;
  if (keyboard) {
    for (const auto& row : *keyboard) {
      for (const auto& key : row) {
        if (++index != button) continue;
        Say(fmt::format("(you pressed keyboard ({}) {})", button, Flatten(key.text)));
        // A contact key shares the phone number; any other key sends its label as an ordinary text
        // message, which is how Telegram reply keyboards work.
        if (key.request_contact) {
          api_.SendOwnContact(user_);
        } else if (auto sent = api_.SendText(user_, key.text); !sent) {
          Say("(not sent: " + sent.error().text + ")");
        }
        return;
      }
    }
  }
  // Reached for a number past the last key and also when there is no keyboard at all.
  Say(fmt::format("(the keyboard has no button ({}))", button));
}

std::uint64_t Session::printed_seq() const {
  std::lock_guard lock(print_mutex_);
  return printed_seq_;
}

// Holds the lock over the whole batch, so two threads neither print the same call twice nor mix
// their output.
std::uint64_t Session::PrintCalls(std::uint64_t up_to) {
  std::lock_guard lock(print_mutex_);
  for (const auto& call : api_.CallsSince(printed_seq_)) {
    // Later calls stay unprinted and come out with the next PrintCalls().
    if (up_to != 0 && call.seq > up_to) break;
    PrintCall(call);
    // Moves on even for calls that PrintCall() shows nothing for, so they are not looked at again.
    printed_seq_ = call.seq;
  }
  std::fflush(out_);
  return printed_seq_;
}

// Runs with print_mutex_ held by PrintCalls(), which is why it writes with fprintf and not through
// Say().
void Session::PrintCall(const emulator::Call& call) {
  if (call.method == "getUpdates") return;
  if (!call.ok()) {
    // With exceptions off, a reply that is not JSON gives a discarded value; is_object() is then
    // false and the raw reply is shown as the reason.
    auto reply = nlohmann::json::parse(call.reply, nullptr, false);
    std::string why =
        call.status == 0 ? std::string("connection cut")
        : reply.is_object() && reply.contains("description") && reply["description"].is_string()
            ? reply["description"].get<std::string>()
            : call.reply;
    std::fprintf(out_, "  ! the bot's %s was refused: %d %s\n", call.method.c_str(), call.status,
                 why.c_str());
    return;
  }
  if (call.method == "getMe") {
    // Announced once and only in the terminal. In script mode the flag is set without a line,
    // which keeps the transcript to the conversation.
    if (!announced_online_ && options_.script.empty()) {
      std::fprintf(out_, "(the bot is online)\n");
    }
    announced_online_ = true;
    return;
  }
  if (call.method == "answerCallbackQuery") {
    // Answers to the marker presses of Settle() are not part of the conversation and stay hidden.
    if (barrier_queries_.contains(call.param("callback_query_id"))) return;
    auto text = call.param("text");
    if (!text.empty()) {
      bool alert = call.param("show_alert") == "true";
      std::fprintf(out_, "  (%s: %s)\n", alert ? "alert" : "notice", text.c_str());
    }
    return;
  }
  if (call.method == "sendChatAction") {
    if (call.param("action") == "upload_document") std::fprintf(out_, "(sending a file...)\n");
    return;
  }
  if (call.method == "deleteMessage") {
    std::fprintf(out_, "[bot #%s deleted]\n", call.param("message_id").c_str());
    return;
  }
  if (call.method == "sendMessage" || call.method == "sendDocument") {
    // The reply supplies only the chat and message ids; the content to print is fetched from the
    // emulator by those ids.
    auto reply = nlohmann::json::parse(call.reply, nullptr, false);
    if (!reply.is_object() || !reply.contains("result")) return;
    const auto& result = reply["result"];
    auto chat_id = result["chat"]["id"].get<std::int64_t>();
    auto message = api_.GetMessage(chat_id, result["message_id"].get<std::int64_t>());
    if (message) PrintMessage(*message);
  }
}

void Session::PrintMessage(const emulator::Message& message) {
  // A message to another chat is labelled with that chat's id, so it is not taken for one the
  // person received.
  if (message.chat_id != user_.id) {
    std::fprintf(out_, "[bot #%lld to chat %lld]\n", static_cast<long long>(message.message_id),
                 static_cast<long long>(message.chat_id));
  }
  if (message.document) {
    auto path = SaveDocument(*message.document);
    std::fprintf(out_, "[bot #%lld] document %s (%s), saved to %s\n",
                 static_cast<long long>(message.message_id), message.document->file_name.c_str(),
                 SizeText(message.document->content.size()).c_str(), path.c_str());
    if (!message.caption.empty()) std::fprintf(out_, "%s\n", message.caption.c_str());
  } else {
    std::fprintf(out_, "[bot #%lld]\n%s", static_cast<long long>(message.message_id),
                 message.text.c_str());
    // Adds a line break only where the text does not already end in one.
    if (message.text.empty() || message.text.back() != '\n') std::fputc('\n', out_);
  }
  // Runs on across the rows, because PressInline() finds a button by this same count.
  int index = 0;
  for (const auto& row : message.inline_keyboard) {
    std::string line = " ";
    for (const auto& key : row) {
      line += fmt::format("  [{}] {}", ++index, Flatten(key.text));
      if (key.callback_data.empty() && !key.url.empty()) line += " <" + key.url + ">";
    }
    std::fprintf(out_, "%s\n", line.c_str());
  }
  if (message.reply_keyboard) {
    std::string line = "  keyboard:";
    int key_index = 0;
    for (const auto& row : *message.reply_keyboard) {
      for (const auto& key : row) {
        line += fmt::format("  ({}) {}", ++key_index, Flatten(key.text));
        if (key.request_contact) line += " [shares your phone number]";
      }
    }
    std::fprintf(out_, "%s\n", line.c_str());
  }
  if (message.remove_keyboard) std::fprintf(out_, "  (keyboard removed)\n");
}

// Gives the saved path or, on failure, a note in its place that PrintMessage() prints where the
// path would stand.
std::string Session::SaveDocument(const emulator::Document& document) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path folder(options_.received_dir);
  fs::create_directories(folder, error);
  fs::path name(SafeFileName(document.file_name));
  fs::path path = folder / name;
  // Existing files are kept: a second "list.csv" is saved as "list (2).csv", a third as "list
  // (3).csv".
  for (int n = 2; fs::exists(path, error); ++n) {
    path = folder / (name.stem().string() + fmt::format(" ({})", n) + name.extension().string());
  }
  std::ofstream file(path, std::ios::binary);
  file.write(document.content.data(), static_cast<std::streamsize>(document.content.size()));
  if (!file) return "(could not save to " + path.string() + ")";
  return path.string();
}

// Relies on the bot answering presses in order: once the marker press is answered, the updates
// sent before it have been handled. Then waits for an announced document, if there is one.
bool Session::Settle(std::chrono::milliseconds timeout) {
  // Noted before anything is printed here, because PrintCalls() moves printed_seq_ on and the
  // search for an announcement needs the calls from this point.
  std::uint64_t since = printed_seq();
  auto messages = api_.Messages(user_.id);
  // A press needs a message to belong to. With none in the chat there is nothing to wait on, so
  // this counts as settled.
  if (messages.empty()) {
    PrintCalls();
    return true;
  }
  // Taken before the press, so that an answer arriving at once still counts as later than this
  // point.
  auto start = api_.LastSeq();
  std::string data;
  {
    std::lock_guard lock(print_mutex_);
    data = kBarrierPrefix + std::to_string(++barrier_count_);
  }
  auto query = api_.Press(user_, messages.back().message_id, data);
  if (!query) return false;
  {
    std::lock_guard lock(print_mutex_);
    // Has to be recorded before the PrintCalls() below, or the marker's answer could be printed as
    // a notice.
    barrier_queries_.insert(*query);
  }
  auto answer = api_.WaitForCall(
      [&](const emulator::Call& call) {
        return call.method == "answerCallbackQuery" && call.param("callback_query_id") == *query;
      },
      start, timeout);
  if (!answer) {
    PrintCalls();
    return false;
  }
  // Stops at the marker's answer; calls after it are left to AwaitAnnouncedDocument() or the next
  // print.
  PrintCalls(answer->seq);
  return AwaitAnnouncedDocument(since, timeout);
}

bool Session::AwaitAnnouncedDocument(std::uint64_t since, std::chrono::milliseconds timeout) {
  // The bot makes a document (or reads a file sent to it) beside its answers
  // and says so first, with the status the app shows for five seconds or
  // until the bot's next message.
  std::optional<std::uint64_t> announced;
  for (const auto& call : api_.CallsSince(since)) {
    if (call.method == "sendChatAction" &&
        (call.param("action") == "upload_document" || call.param("action") == "typing") &&
        call.param("chat_id") == std::to_string(user_.id)) {
      // Keeps the last announcement, so that a message sent before it is not taken for the
      // delivery.
      announced = call.seq;
    }
  }
  if (!announced) return true;
  // A text message ends the wait as well as a document, since the bot may report a result or an
  // error in words. A timeout of 2 s waits 2 s; one of 60 s is cut to 5 s.
  auto delivered = api_.WaitForCall(
      [](const emulator::Call& call) {
        return call.method == "sendDocument" || call.method == "sendMessage";
      },
      *announced, std::min<std::chrono::milliseconds>(timeout, std::chrono::seconds(5)));
  // An announced document that does not come is no failure: the bot did answer the marker, so the
  // script goes on.
  if (!delivered) {
    PrintCalls();
    return true;
  }
  // What follows the document (the template list) comes right after it.
  std::uint64_t last = delivered->seq;
  while (true) {
    // Each batch of calls starts a fresh 300 ms wait, so the loop ends only after a pause of that
    // length without a call.
    auto more = api_.WaitForCalls(last, std::chrono::milliseconds(300));
    if (more.empty()) break;
    last = more.back().seq;
  }
  PrintCalls();
  return true;
}

}  // namespace local_chat
