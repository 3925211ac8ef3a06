#include "local_chat/terminal_chat.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "emulator/bot_api.h"
#include "generated/version.h"
#include "local_chat/input.h"
#include "local_chat/options.h"
#include "local_chat/session.h"

namespace local_chat {
namespace {

using namespace std::chrono_literals;

// Owns a descriptor it opened; never closes the standard ones.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ > 2) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The terminal: the bot's messages are printed by a thread of their own as
// they arrive, while this thread waits for the person's lines.
int RunInteractive(Session& session, emulator::BotApiEmulator& api) {
  std::atomic<bool> done = false;
  std::thread printer([&] {
    while (!done) {
      api.WaitForCalls(session.printed_seq(), 200ms);
      session.PrintCalls();
    }
  });
  // Only a person at a terminal pastes; piped input is read line by line.
  LineReader reader(0, /*join_pastes=*/::isatty(0) == 1);
  while (auto lines = reader.Next()) {
    if (lines->size() > 1) {
      std::string text;
      for (const auto& line : *lines) text += (text.empty() ? "" : "\n") + line;
      session.SendText(text);
      continue;
    }
    if (!session.Execute(ParseCommand(lines->front()))) break;
  }
  done = true;
  printer.join();
  session.PrintCalls();
  return 0;
}

// A script: each line is echoed after "> ", carried out, and followed by the
// bot's whole answer before the next line is read.
int RunScript(Session& session, const Options& options) {
  FileDescriptor fd(options.script == "-" ? 0
                                          : ::open(options.script.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    std::fprintf(stderr, "local-chat: cannot read %s\n", options.script.c_str());
    return 2;
  }
  LineReader reader(fd.get(), /*join_pastes=*/false);
  while (auto lines = reader.Next()) {
    const std::string& line = lines->front();
    if (line.rfind('#', 0) == 0) continue;
    auto command = ParseCommand(line);
    if (command.kind == Command::Kind::kNothing) continue;
    std::string echo = "> " + line;
    for (std::size_t pos = 0; (pos = echo.find('\n', pos)) != std::string::npos; pos += 3) {
      echo.replace(pos, 1, "\n> ");
    }
    session.Say(echo);
    if (!session.Execute(command)) break;
    if (command.kind == Command::Kind::kHelp) continue;
    if (!session.Settle(options.reply_timeout)) {
      std::fprintf(stderr, "local-chat: the bot did not answer within %lld s\n",
                   static_cast<long long>(options.reply_timeout.count()));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int RunTerminalChat(int argc, char** argv) {
  auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "local-chat: %s\n", options.error().text.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("local-chat (markbot) %s\n", markbot::kVersion);
    return 0;
  }

  emulator::Options api_options;
  api_options.token = options->token;
  api_options.port = options->port;
  // One bot's updates are numbered on from run to run, as Telegram numbers
  // them; a chat that started again from the same number would meet the bot's
  // record of the updates it already took, and every message of a second run
  // would be skipped. A millisecond clock keeps each run's numbers above the
  // last run's unless it sent more than a thousand messages a second.
  api_options.first_update_id = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  auto api = emulator::BotApiEmulator::Start(api_options);
  if (!api) {
    std::fprintf(stderr, "local-chat: %s\n", api.error().text.c_str());
    return 1;
  }
  auto& emulator = **api;
  if (!options->port_file.empty()) {
    std::ofstream(options->port_file) << emulator.port() << "\n";
  }

  bool script = !options->script.empty();
  // In script mode standard output is the transcript alone.
  std::FILE* banner = script ? stderr : stdout;
  std::fprintf(banner,
               "local-chat: serving the Bot API at %s for the token %s\n"
               "local-chat: you are %s (user id %lld). Type a message and press Enter; "
               ":help lists the commands.\n",
               emulator.base_url().c_str(), options->token.c_str(), options->first_name.c_str(),
               static_cast<long long>(options->user_id));
  std::fflush(banner);

  Session session(emulator, *options, stdout);
  return script ? RunScript(session, *options) : RunInteractive(session, emulator);
}

}  // namespace local_chat
