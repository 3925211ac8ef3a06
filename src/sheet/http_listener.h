#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

// httplib's server, held to what a peer may take from it. This version of
// the library bounds each read but not a request, and queues connections
// without end, so a peer that trickles a byte now and then holds a worker
// for as long as it likes; here:
//   - a request must arrive, headers and body, within the deadline from the
//     moment the service waits for it, and each write of its answer must
//     leave within the deadline too, however slowly bytes trickle;
//   - at most max_connections connections are served at once; the workers
//     kept beyond them answer a health check on any further connection and
//     refuse anything else with 503 at once;
//   - after a request of many bytes, the memory it freed goes back to the
//     system rather than staying with the service.
// It also serves on a socket bound outside it: this version binds only IP
// sockets itself.
namespace sheet {

inline constexpr char kHealthyBody[] = R"({"status":"ok"})";

class DeadlineStream;

class HttpListener : public httplib::Server {
 public:
  struct Limits {
    std::chrono::milliseconds deadline{std::chrono::seconds(10)};
    int max_connections = 16;
  };

  explicit HttpListener(Limits limits);

  void Adopt(int fd) { svr_sock_ = fd; }

  // Whether reading the request the calling thread serves ran out of its
  // deadline; for handlers, to tell a peer too slow from a broken one.
  bool DeadlinePassed() const;

  const Limits& limits() const { return limits_; }

 private:
  bool process_and_close_socket(socket_t sock) override;
  void Serve(int sock);
  // A connection past the limit: a health check is answered, anything else
  // refused with 503.
  void TurnAway(int sock);

  Limits limits_;
  std::atomic<int> connections_{0};
  mutable std::mutex serving_mutex_;
  // The stream each worker is serving a request on, for DeadlinePassed.
  std::unordered_map<std::thread::id, const DeadlineStream*> serving_;
};

}  // namespace sheet
