/*
 * Looks up buttons and call parameters, and builds the faults that tests inject. Fault's factories
 * set the fields their kind needs and leave the others at the struct's defaults. ApiError,
 * TooManyRequests and BadGateway go through Reply, while Hang starts from Delay.
 */
#include "emulator/types.h"

#include <nlohmann/json.hpp>

namespace emulator {

// The pointer leads into inline_keyboard, so it is valid only while the message lives and its
// keyboard is unchanged. Rows are searched from the top, each from its first button.
const InlineButton* Message::FindButton(const std::string& label) const {
  for (const auto& row : inline_keyboard) {
    for (const auto& button : row) {
      if (button.text == label) return &button;
    }
  }
  return nullptr;
}

// A parameter sent empty and one not sent look the same here; search params to tell them apart.
std::string Call::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

Fault Fault::Reply(int status, std::string body, int times) {
  Fault fault;
  fault.kind = Kind::kReply;
  fault.status = status;
  fault.body = std::move(body);
  fault.times = times;
  return fault;
}

// The code serves both as the HTTP status and as error_code in the body, so the two agree.
Fault Fault::ApiError(int code, const std::string& description, int times) {
  nlohmann::json body = {{"ok", false}, {"error_code", code}, {"description", description}};
  return Reply(code, body.dump(), times);
}

Fault Fault::TooManyRequests(int retry_after_seconds, int times) {
  nlohmann::json body = {
      {"ok", false},
      {"error_code", 429},
      {"description", "Too Many Requests: retry after " + std::to_string(retry_after_seconds)},
      {"parameters", {{"retry_after", retry_after_seconds}}}};
  return Reply(429, body.dump(), times);
}

Fault Fault::BadGateway(int times) {
  return Reply(502,
               "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
               "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
               "</body>\r\n</html>\r\n",
               times);
}

Fault Fault::Hang(std::chrono::milliseconds delay, int times) {
  Fault fault = Delay(delay, times);
  // Both kinds carry a delay and a count, so only the kind has to change.
  fault.kind = Kind::kHang;
  return fault;
}

Fault Fault::Delay(std::chrono::milliseconds delay, int times) {
  Fault fault;
  fault.kind = Kind::kDelay;
  fault.delay = delay;
  fault.times = times;
  return fault;
}

Fault Fault::Drop(int times) {
  Fault fault;
  fault.kind = Kind::kDrop;
  fault.times = times;
  return fault;
}

Fault Fault::Truncate(int times) {
  Fault fault;
  fault.kind = Kind::kTruncate;
  fault.times = times;
  return fault;
}

}  // namespace emulator
