/*
 * Callbacks that libcurl calls during a transfer to store body bytes or to ask whether to stop.
 */
#include "http/curl.h"

namespace http {

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

std::size_t AppendBounded(char* data, std::size_t size, std::size_t count, void* sink) {
  auto& body = *static_cast<BoundedBody*>(sink);
  std::size_t bytes = size * count;
  // A chunk is taken whole or not at all, so the subtraction cannot wrap: with max 10 and 8 held,
  // 2 bytes fit and 3 are refused.
  if (body.max != 0 && bytes > body.max - body.bytes.size()) {
    body.too_large = true;
    return 0;
  }
  body.bytes.append(data, bytes);
  return bytes;
}

int AbortWhenSet(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace http
