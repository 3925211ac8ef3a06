#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "emulator/bot_api.h"
#include "local_chat/input.h"
#include "local_chat/options.h"

namespace local_chat {

// One person's chat with the bot: turns commands into what the person does
// in the Telegram app, and prints what the bot does, in the order the bot
// did it. Printing is serialised, so a printer thread and the input thread
// can share it.
class Session {
 public:
  Session(emulator::BotApiEmulator& api, const Options& options, std::FILE* out);

  // Carries out a command; false for kQuit.
  bool Execute(const Command& command);
  // Sends text as the Telegram app does: as one message, however many lines
  // it has, or, when it is too long for one, in parts (SplitLongText).
  void SendText(const std::string& text);

  // Prints the bot's calls made since the last print, up to and including
  // seq (all when 0). Gives the last seq printed.
  std::uint64_t PrintCalls(std::uint64_t up_to = 0);
  std::uint64_t printed_seq() const;

  // Returns once the bot has handled everything sent so far (see --help),
  // with its replies printed; false when the bot does not answer in time.
  bool Settle(std::chrono::milliseconds timeout);

  // A line of local-chat's own (hints, errors), not from the bot.
  void Say(const std::string& text);
  // Sends the file at path as a document, named as its file is.
  void SendFile(const std::string& path);

 private:
  void PrintCall(const emulator::Call& call);
  void PrintMessage(const emulator::Message& message);
  std::string SaveDocument(const emulator::Document& document);
  void PressInline(int button, std::int64_t message_id);
  void PressKeyboard(int button);
  // After the calls from since were answered: waits for a document the bot
  // announced among them, and for what follows it, printing them.
  bool AwaitAnnouncedDocument(std::uint64_t since, std::chrono::milliseconds timeout);

  emulator::BotApiEmulator& api_;
  const Options& options_;
  emulator::User user_;
  std::FILE* out_;
  mutable std::mutex print_mutex_;
  std::uint64_t printed_seq_ = 0;
  std::set<std::string> barrier_queries_;
  int barrier_count_ = 0;
  bool announced_online_ = false;
};

}  // namespace local_chat
