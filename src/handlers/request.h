#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.h"
#include "http/client.h"
#include "telegram/client.h"

namespace handlers {

// One update as a screen or dialogue step sees it.
struct Request {
  std::int64_t user = 0;  // the chat of a message, or the user who pressed a button
  std::string text;       // the message text, or the pressed button's callback data
  std::string stage;      // the stage the loop read for this update
  std::optional<std::int64_t> message_id;  // the message that carried the pressed button
};

// What steps work with besides the update: the store, the Bot API client, and
// the spreadsheet service's HTTP client and address. Built once at start-up
// and handed down by the loop.
struct Context {
  db::Pool& db;
  telegram::Client& bot;
  http::Client& sheet_client;
  std::string_view sheet_service_url;
};

// A dialogue step: the whole reaction to one update. Steps log their own
// failures and never throw on expected ones.
using Step = void (*)(const Request& request, const Context& ctx);

}  // namespace handlers
