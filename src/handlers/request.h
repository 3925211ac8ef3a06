#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/reader.h"
#include "handlers/language.h"
#include "handlers/outcome.h"

namespace handlers {

// One update as a step sees it, with what the loop read for it.
struct Request {
  std::int64_t user = 0;  // the chat of a message, or the user who pressed a button
  std::string text;       // the message text, or the pressed button's callback data
  std::string stage;      // the user's stage; empty when the user has none or it could not be read
  bool registered = true;
  // The teacher's language: the stored one, else the app's (ru, kk) or the
  // deployment's default. Every reply to this update is rendered in it.
  Language language = Language::kEnglish;
  bool edited = false;  // the message is an edit of an earlier one
  // The teacher's points waited for a press, which this message interrupts:
  // the score entry may join it to a waiting table rather than drop it.
  bool points_waiting = false;
  std::int64_t update_id = 0;              // unique, and greater for a later update
  std::optional<std::int64_t> message_id;  // the message that carried the pressed button
  // A shared contact: whether the message carries one, and whose account it is.
  bool has_contact = false;
  std::optional<std::int64_t> contact_user_id;
  // The contact's number is on the allow-list, or the bot has none.
  bool contact_allowed = true;
  // The sender's first and last name as Telegram gives them; empty when none.
  std::string name{};
  // The sender is one of the head teachers, who also see the school's summary.
  bool head_teacher = false;
  // A file the message carries as a document.
  struct SentFile {
    std::string file_id;
    std::string file_name;
    std::optional<std::int64_t> file_size;  // as Telegram says, when it does
    bool operator==(const SentFile&) const = default;
  };
  std::optional<SentFile> document{};
};

// A step: the decision on one update. It may read the store through the
// read-only view it is given (a thin first stage), and cannot write it or
// talk to the user: it returns what is to be done, and the executor does it.
using Step = Outcome (*)(const Request& request, db::Reader db);

}  // namespace handlers
