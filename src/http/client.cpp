/*
 * Runs one HTTP exchange at a time over a single libcurl handle and turns the outcome into a Reply
 * or an error. Post and Get each make a local sink, call Prepare to reset the handle and set the
 * common options, add their own options, then call Perform. That order matters, since the reset in
 * Prepare would wipe options set before it. While the transfer runs, libcurl feeds the sink
 * through AppendBounded and polls the interrupt flag through AbortWhenSet.
 */
#include "http/client.h"

#include <fmt/format.h>

#include <algorithm>

namespace http {

common::Result<std::unique_ptr<Client>> Client::Create(Limits limits, std::string unix_socket) {
  CurlHandle curl(curl_easy_init());
  if (!curl) return common::Fail(common::ErrorKind::kHttp, "cannot create an HTTP client");
  return std::unique_ptr<Client>(new Client(std::move(curl), limits, std::move(unix_socket)));
}

void Client::Prepare(const std::string& url, Clock::time_point deadline, BoundedBody& sink) {
  CURL* curl = curl_.get();
  // Drops the last request's options, among them pointers to a sink, headers and a body that may
  // be gone by now. Live connections survive the reset, so they can be reused.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Only ever a web address, never a local file or another protocol; a
  // redirect is not followed (libcurl's default, kept so on purpose).
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (!unix_socket_.empty()) curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, unix_socket_.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBounded);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenSet);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &interrupted_);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect.count()));
  // Less than a byte a second for the whole stall limit: the peer is stuck.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stall.count()));
  // 0 would mean no limit at all: a deadline already passed leaves one millisecond.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Requests given the same deadline share its time: if 45 of 60 seconds are spent, the next one
  // gets at most 15000 ms.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long>(left.count(), 1)));
}

common::Result<Reply> Client::Perform(std::string_view method, const std::string& url,
                                      BoundedBody& sink) {
  CURLcode code = curl_easy_perform(curl_.get());
  // A write error caused by the size limit still counts as a reply: the status has arrived, and
  // only the body is withheld.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && sink.too_large)) {
    return common::Fail(common::ErrorKind::kHttp,
                        fmt::format("{} \"{}\": {}", method, url, curl_easy_strerror(code)));
  }
  Reply reply;
  curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  reply.too_large = sink.too_large;
  if (!reply.too_large) reply.body = std::move(sink.bytes);
  return reply;
}

common::Result<Reply> Client::Post(const std::string& url, std::string_view content_type,
                                   std::string_view body, Clock::time_point deadline, Want want) {
  BoundedBody sink{.max = want.max_body};
  Prepare(url, deadline, sink);
  CurlSlist headers(
      curl_slist_append(nullptr, fmt::format("Content-Type: {}", content_type).c_str()));
  // Appending to a list keeps its head, which headers owns.
  if (headers && !want.accept.empty()) {
    curl_slist_append(headers.get(), fmt::format("Accept: {}", want.accept).c_str());
  }
  for (const auto& header : want.headers) {
    if (headers) curl_slist_append(headers.get(), header.c_str());
  }
  // libcurl keeps pointers to the list and the body without copying them, so both must outlive
  // Perform. The size is passed because a string_view need not end in a zero byte.
  curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl_.get(), CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl_.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  return Perform("Post", url, sink);
}

common::Result<Reply> Client::Get(const std::string& url, Clock::time_point deadline) {
  // max stays 0, so a body of any length is taken.
  BoundedBody sink;
  Prepare(url, deadline, sink);
  curl_easy_setopt(curl_.get(), CURLOPT_HTTPGET, 1L);
  return Perform("Get", url, sink);
}

}  // namespace http
