/*
 * Appends each received chunk; returning fewer bytes would make libcurl abort.
 */
#include "http/curl.h"

namespace http {

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

}  // namespace http
