#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "http/curl.h"

namespace http {

// The time limits of an exchange with a nearby service. Its answers are
// small and local, so a peer that stays silent is given up soon.
struct Limits {
  std::chrono::seconds connect{5};
  std::chrono::seconds stall{15};  // give up when no byte moves for this long
  std::chrono::seconds total{60};  // a whole exchange, every request of it together
};

struct Reply {
  long status = 0;
  std::string body;
  // The body was longer than the request allowed: the exchange stopped
  // there, and body is empty.
  bool too_large = false;
};

// What a request asks of the answer.
struct Want {
  std::string_view accept{};           // the Accept header; empty sends none
  std::size_t max_body = 0;            // the longest body taken; 0: any
  std::vector<std::string> headers{};  // more request headers, each "Name: value"
};

// A plain HTTP client over one reused libcurl handle, so its connection stays
// alive between exchanges. Only web addresses are fetched (http, https), and
// a redirect is an answer like any other, never followed. A client made with
// a Unix socket sends every request through it, whatever host the address
// names. Not thread-safe: one owner uses it.
class Client {
 public:
  using Clock = std::chrono::steady_clock;

  static common::Result<std::unique_ptr<Client>> Create(Limits limits,
                                                        std::string unix_socket = {});

  const Limits& limits() const { return limits_; }
  // The end of an exchange that starts now.
  Clock::time_point Deadline() const { return Clock::now() + limits_.total; }

  // Each request ends by the deadline at the latest; a transport failure
  // (a time-out among them) is an error of kind kHttp that names the method
  // and the address. Any status is a reply.
  common::Result<Reply> Post(const std::string& url, std::string_view content_type,
                             std::string_view body, Clock::time_point deadline, Want want = {});
  common::Result<Reply> Get(const std::string& url, Clock::time_point deadline);

  // Aborts the exchange in flight (if any) and every later one, which then
  // fail at once; safe from any thread.
  void Interrupt() { interrupted_ = true; }
  bool interrupted() const { return interrupted_; }

 private:
  Client(CurlHandle curl, Limits limits, std::string unix_socket)
      : curl_(std::move(curl)), limits_(limits), unix_socket_(std::move(unix_socket)) {}
  // Resets the handle for one request whose body goes to sink.
  void Prepare(const std::string& url, Clock::time_point deadline, BoundedBody& sink);
  // Performs the prepared request; the reply's body is what sink gathered.
  common::Result<Reply> Perform(std::string_view method, const std::string& url, BoundedBody& sink);

  CurlHandle curl_;
  Limits limits_;
  std::string unix_socket_;
  std::atomic<bool> interrupted_ = false;
};

}  // namespace http
