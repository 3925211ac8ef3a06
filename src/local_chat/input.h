#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace local_chat {

// What one typed line asks for.
struct Command {
  enum class Kind {
    kText,           // send text
    kPressInline,    // press inline button `button` of message `message_id` (0: latest)
    kPressKeyboard,  // press reply-keyboard button `button`
    kContact,        // share the own contact
    kOtherContact,   // share somebody else's contact
    kPhoto,          // send a photo without text
    kFile,           // send the file at path `text` as a document
    kHelp,
    kQuit,
    kNothing,  // a blank line: Telegram sends no empty messages
  };
  Kind kind = Kind::kNothing;
  std::string text;
  int button = 0;  // counted from 1
  std::int64_t message_id = 0;
};

// Reads one line of input as a command. A line is a command only when it is
// exactly one of the forms --help lists; anything else, ":)" included, is
// text, sent as typed.
Command ParseCommand(const std::string& line);

// Reads logical lines from a file descriptor: a line ending in "\" goes on
// with the next one (joined by a line break). With join_pastes, lines that
// arrive together (a paste) form one entry too, as the Telegram app sends a
// pasted block as one message.
class LineReader {
 public:
  LineReader(int fd, bool join_pastes) : fd_(fd), join_pastes_(join_pastes) {}

  // The next entry: its lines (more than one only for a paste), each with
  // its continuations joined; nothing at the end of the input.
  std::optional<std::vector<std::string>> Next();

 private:
  std::optional<std::string> RawLine();
  bool MoreWaiting();

  int fd_;
  bool join_pastes_;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace local_chat
