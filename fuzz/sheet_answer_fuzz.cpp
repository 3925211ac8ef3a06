// What the bot logs of a sheet service's answer that is not a workbook: any
// body gives one short line of valid UTF-8, and the service's own error text
// comes through as it said it.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "common/json.h"
#include "common/text.h"
#include "sheet_client/codec.h"

namespace {

using fuzz::Check;

// A quoted reason is at most 300 bytes and "..." (after each invalid byte
// became three).
constexpr std::size_t kMaxLineBytes = 3 * 300 + 3;

void CheckAnyBody(std::string_view body) {
  std::string line = sheet_client::ServiceError(body);
  Check(!line.empty(), "something is said");
  Check(common::ToValidUtf8(line) == line, "the line is valid UTF-8");
  Check(line.find('\n') == std::string::npos, "the line is one line");
  Check(line.size() <= kMaxLineBytes, "the line stays short");
}

void CheckReason(FuzzedDataProvider& provider) {
  std::string reason = provider.ConsumeRandomLengthString(200);
  if (common::TrimSpace(reason).empty() || common::ToValidUtf8(reason) != reason ||
      reason.find_first_of("\n\r\t") != std::string::npos || common::TrimSpace(reason) != reason) {
    return;
  }
  std::string body = R"({"error":)" + common::json::EncodeString(reason) + "}";
  Check(sheet_client::ServiceError(body) == reason, "the service's reason comes through");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckAnyBody(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  CheckReason(provider);
  return 0;
}
