// The getUpdates reply as the Bot API (or anything pretending to be it)
// sends it: any body must give either updates or an error, never an
// exception, and a text that went out as JSON must come back as it was sent.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "common/json.h"
#include "common/text.h"
#include "telegram/types.h"

namespace {

using fuzz::Check;

void CheckAnyBody(std::string_view body) {
  auto updates = telegram::ParseUpdatesReply(body);
  if (!updates) {
    Check(updates.error().kind == common::ErrorKind::kJson, "a refused reply is a JSON error");
    return;
  }
  for (const auto& update : *updates) {
    if (update.message) {
      Check(common::ToValidUtf8(update.message->text) == update.message->text,
            "message texts are valid UTF-8");
    }
    if (update.callback_query) {
      Check(common::ToValidUtf8(update.callback_query->data) == update.callback_query->data,
            "callback data is valid UTF-8");
    }
  }
}

// A well-formed reply carrying fuzzed texts and numbers in the places the bot reads.
void CheckWellFormedReply(FuzzedDataProvider& provider) {
  auto update_id = provider.ConsumeIntegral<std::int64_t>();
  auto chat_id = provider.ConsumeIntegral<std::int64_t>();
  auto message_id = provider.ConsumeIntegral<std::int64_t>();
  std::string text = provider.ConsumeRandomLengthString(512);
  std::string data = provider.ConsumeRandomLengthString(128);
  std::string body = "{\"ok\":true,\"result\":[{\"update_id\":" + std::to_string(update_id) +
                     ",\"message\":{\"message_id\":" + std::to_string(message_id) +
                     ",\"chat\":{\"id\":" + std::to_string(chat_id) + "},\"text\":";
  body += common::json::EncodeString(text);
  body += "}},{\"update_id\":1,\"callback_query\":{\"id\":\"q\",\"from\":{\"id\":" +
          std::to_string(chat_id) + "},\"message\":{\"message_id\":" + std::to_string(message_id) +
          "},\"data\":";
  body += common::json::EncodeString(data);
  body += "}}]}";

  auto updates = telegram::ParseUpdatesReply(body);
  Check(updates.has_value() && updates->size() == 2, "a well-formed reply is read");
  const auto& first = (*updates)[0];
  Check(first.update_id == update_id && first.message.has_value(), "the message update is read");
  Check(first.message->chat_id == chat_id && first.message->message_id == message_id,
        "the message's numbers are read");
  Check(first.message->text == common::ToValidUtf8(text), "the text comes back as sent");
  const auto& second = (*updates)[1];
  Check(second.callback_query.has_value() && second.callback_query->from_id == chat_id &&
            second.callback_query->message_id == message_id,
        "the press is read");
  Check(second.callback_query->data == common::ToValidUtf8(data), "the data comes back as sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckAnyBody(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  CheckWellFormedReply(provider);
  return 0;
}
