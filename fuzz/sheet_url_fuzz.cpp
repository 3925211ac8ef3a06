// The spreadsheet service's answer as the bot reads it: any body gives an
// address or a JSON error whose text can go to the teacher as it is, and an
// address the service sends comes back unchanged.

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

// The error texts quote at most a short excerpt of the body.
constexpr std::size_t kMaxErrorBytes = 400;

void CheckAnyBody(std::string_view body) {
  auto url = sheet_client::DecodeURL(body);
  if (url) {
    Check(common::ToValidUtf8(url->URL) == url->URL, "an address is valid UTF-8");
    return;
  }
  const auto& text = url.error().text;
  Check(url.error().kind == common::ErrorKind::kJson, "a refused answer is a JSON error");
  Check(!text.empty() && common::ToValidUtf8(text) == text,
        "the error text can be sent to Telegram");
  Check(text.size() <= kMaxErrorBytes, "the error text stays short");
}

void CheckAnswer(FuzzedDataProvider& provider) {
  static constexpr std::string_view kKeys[] = {"URL", "url", "Url", "uRL", "other"};
  std::string address = provider.ConsumeRandomLengthString(256);
  std::string body = "{";
  bool exact = false;
  std::size_t members = provider.ConsumeIntegralInRange<std::size_t>(1, 4);
  for (std::size_t i = 0; i < members; ++i) {
    std::string_view key = kKeys[provider.ConsumeIntegralInRange<std::size_t>(0, 4)];
    exact = exact || key == "URL";
    if (i) body += ",";
    body += common::json::EncodeString(key);
    body += ":";
    body += common::json::EncodeString(key == "URL" ? address : std::string(key));
  }
  body += "}";
  auto url = sheet_client::DecodeURL(body);
  Check(url.has_value(), "an object of texts is an answer");
  if (exact) Check(url->URL == common::ToValidUtf8(address), "the exact member URL wins");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckAnyBody(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  CheckAnswer(provider);
  return 0;
}
