#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

// Owners for libcurl's handles and the one write callback every exchange
// uses; shared by the Bot API client and the spreadsheet request.
namespace http {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlMime = std::unique_ptr<curl_mime, CurlMimeDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// CURLOPT_WRITEFUNCTION that appends the body to the std::string given as
// CURLOPT_WRITEDATA.
std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* sink);

// A body gathered up to a size: the first byte beyond it ends the transfer
// (libcurl then reports a write error) and sets too_large.
struct BoundedBody {
  std::string bytes{};
  std::size_t max = 0;  // 0: any size
  bool too_large = false;
};

// CURLOPT_WRITEFUNCTION for a BoundedBody given as CURLOPT_WRITEDATA.
std::size_t AppendBounded(char* data, std::size_t size, std::size_t count, void* sink);

// CURLOPT_XFERINFOFUNCTION that aborts the transfer once the
// std::atomic<bool> given as CURLOPT_XFERINFODATA is set (libcurl then
// reports CURLE_ABORTED_BY_CALLBACK); needs CURLOPT_NOPROGRESS off.
int AbortWhenSet(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

}  // namespace http
