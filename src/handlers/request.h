#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "telegram/client.h"
#include "telegram/types.h"

namespace handlers {

// One update as a screen or dialogue step sees it.
struct Request {
  std::int64_t user = 0;  // the chat of a message, or the user who pressed a button
  std::string text;       // the message text, or the pressed button's callback data
  std::string stage;      // the stage the loop read for this update
  std::optional<std::int64_t> message_id;  // the message that carried the pressed button
  const telegram::Update* update = nullptr;
};

// A dialogue step: the whole reaction to one update. Steps log their own
// failures and never throw on expected ones.
using Step = void (*)(const Request& request, telegram::Client& bot);

}  // namespace handlers
