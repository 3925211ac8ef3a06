#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace local_chat {

struct Options {
  int port = 0;  // 0: any free port
  std::string token = "123456789:LOCAL-chat-token";
  std::string received_dir = "received";
  std::string script;     // empty: read the terminal
  std::string port_file;  // where to write the port once listening
  std::int64_t user_id = 1000001;
  std::string first_name = "Teacher";
  // The language of the person's Telegram app, as Telegram reports it.
  std::string language_code = "en";
  // In script mode: how long one line may wait for the bot.
  std::chrono::seconds reply_timeout{60};
  bool help = false;
  bool version = false;
};

extern const char kUsage[];

// Reads the command line; an error names the argument at fault.
common::Result<Options> ParseOptions(const std::vector<std::string>& args);

}  // namespace local_chat
