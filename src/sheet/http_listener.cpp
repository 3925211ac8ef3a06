#include "sheet/http_listener.h"

#include <fmt/format.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/log.h"
#include "sheet/render.h"

namespace sheet {

namespace {

using Clock = std::chrono::steady_clock;

// Workers beyond the connections served, for health checks and refusals.
constexpr int kSpareWorkers = 2;
// How long a connection past the limit may take to show its request line.
constexpr std::chrono::milliseconds kTurnAwayWait{250};
// A request at least this large leaves freed memory worth returning.
constexpr std::size_t kLargeRequestBytes = 256 << 10;

// Waits until sock is ready for events (or has failed or closed, which the
// next call then reports); false once until has passed.
bool WaitFor(int sock, short events, Clock::time_point until) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{sock, events, 0};
    int ready = poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
  }
}

void AddressOf(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  int got = peer ? getpeername(sock, raw, &size) : getsockname(sock, raw, &size);
  if (got != 0 || (address.ss_family != AF_INET && address.ss_family != AF_INET6)) return;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> service{};
  if (getnameinfo(raw, size, host.data(), host.size(), service.data(), service.size(),
                  NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host.data();
    port = std::atoi(service.data());
  }
}

std::string PeerName(int sock) {
  std::string ip;
  int port = 0;
  AddressOf(sock, /*peer=*/true, ip, port);
  return ip.empty() ? "a peer on the socket" : fmt::format("{} port {}", ip, port);
}

// Sends all of text without waiting on a peer that does not read.
void SendNow(int sock, std::string_view text) {
  while (!text.empty()) {
    ssize_t sent = send(sock, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string Answer(std::string_view status, std::string_view extra_headers, std::string_view body) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n{}"
      "Connection: close\r\n\r\n{}",
      status, body.size(), extra_headers, body);
}

}  // namespace

// A connection's socket as httplib reads and writes it, with every wait
// bounded by a deadline: reads by the request's, each write by its own.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int sock, Clock::time_point deadline, Clock::duration write_limit)
      : sock_(sock), deadline_(deadline), write_limit_(write_limit) {}

  // Whether a byte came before until (and the request's deadline).
  bool WaitForRequest(Clock::time_point until) {
    return WaitFor(sock_, POLLIN, std::min(until, deadline_));
  }

  bool is_readable() const override { return offset_ < filled_ || WaitToRead(); }
  bool is_writable() const override { return WaitFor(sock_, POLLOUT, Clock::now() + write_limit_); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ == filled_) {
      if (!is_readable()) return -1;
      offset_ = filled_ = 0;
      if (size >= buffer_.size()) return Receive(ptr, size);
      ssize_t got = Receive(buffer_.data(), buffer_.size());
      if (got <= 0) return got;
      filled_ = static_cast<std::size_t>(got);
    }
    std::size_t n = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    auto until = Clock::now() + write_limit_;
    std::size_t sent = 0;
    while (sent < size) {
      if (!WaitFor(sock_, POLLOUT, until)) return -1;
      ssize_t n = send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) return -1;
      sent += static_cast<std::size_t>(n);
    }
    written_ += sent;
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(sock_, /*peer=*/true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(sock_, /*peer=*/false, ip, port);
  }
  socket_t socket() const override { return sock_; }

  // Whether a read waited until the deadline passed.
  bool ran_out() const { return ran_out_; }
  std::size_t bytes_read() const { return read_; }
  std::size_t bytes_written() const { return written_; }

 private:
  ssize_t Receive(char* into, std::size_t size) {
    for (;;) {
      ssize_t got = recv(sock_, into, size, MSG_DONTWAIT);
      if (got > 0) read_ += static_cast<std::size_t>(got);
      if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return got;
      if (!WaitToRead()) return -1;
    }
  }

  bool WaitToRead() const {
    ran_out_ = !WaitFor(sock_, POLLIN, deadline_);
    return !ran_out_;
  }

  int sock_;
  Clock::time_point deadline_;
  Clock::duration write_limit_;
  std::array<char, 4096> buffer_{};
  std::size_t offset_ = 0;
  std::size_t filled_ = 0;
  std::size_t read_ = 0;
  std::size_t written_ = 0;
  mutable bool ran_out_ = false;
};

HttpListener::HttpListener(Limits limits) : limits_(limits) {
  // The hook's contract: httplib owns the queue it returns.
  new_task_queue = [workers = limits_.max_connections + kSpareWorkers] {
    return new httplib::ThreadPool(static_cast<std::size_t>(workers));
  };
}

bool HttpListener::DeadlinePassed() const {
  std::lock_guard lock(serving_mutex_);
  auto it = serving_.find(std::this_thread::get_id());
  return it != serving_.end() && it->second->ran_out();
}

bool HttpListener::process_and_close_socket(socket_t sock) {
  if (connections_.fetch_add(1) < limits_.max_connections) {
    Serve(sock);
  } else {
    TurnAway(sock);
  }
  connections_.fetch_sub(1);
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return true;
}

void HttpListener::Serve(int sock) {
  auto keep_alive = std::chrono::seconds(keep_alive_timeout_sec_);
  for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    auto waiting_since = Clock::now();
    DeadlineStream stream(sock, waiting_since + limits_.deadline, limits_.deadline);
    if (!stream.WaitForRequest(waiting_since + keep_alive)) break;
    {
      std::lock_guard lock(serving_mutex_);
      serving_[std::this_thread::get_id()] = &stream;
    }
    bool closed = false;
    bool kept = process_request(stream, /*close_connection=*/left == 1, closed, nullptr);
    {
      std::lock_guard lock(serving_mutex_);
      serving_.erase(std::this_thread::get_id());
    }
    if (stream.ran_out() && stream.bytes_written() == 0) {
      // The operator's guide quotes this line.
      common::Logf(common::Priority::kWarning, "cut off {}: its request did not arrive within {} s",
                   PeerName(sock),
                   std::chrono::duration_cast<std::chrono::seconds>(limits_.deadline).count());
    }
    if (stream.bytes_read() >= kLargeRequestBytes) ReturnFreedMemory();
    if (!kept || closed) break;
  }
}

void HttpListener::TurnAway(int sock) {
  std::array<char, 64> head{};
  ssize_t got = 0;
  if (WaitFor(sock, POLLIN, Clock::now() + kTurnAwayWait)) {
    got = recv(sock, head.data(), head.size(), MSG_PEEK | MSG_DONTWAIT);
  }
  std::string_view line(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
  if (line.starts_with("GET /healthz ") || line.starts_with("GET /healthz?")) {
    SendNow(sock, Answer("200 OK", "", kHealthyBody));
  } else {
    // The operator's guide quotes this line.
    common::Logf(common::Priority::kWarning,
                 "refused a connection from {} with 503: {} connections are served already",
                 PeerName(sock), limits_.max_connections);
    SendNow(sock, Answer("503 Service Unavailable", "Retry-After: 1\r\n",
                         R"({"error":"the service is busy; try again shortly"})"));
  }
  // What the peer sent is read before the socket closes, so that its answer
  // is not lost to a reset.
  shutdown(sock, SHUT_WR);
  std::array<char, 4096> drain{};
  while (recv(sock, drain.data(), drain.size(), MSG_DONTWAIT) > 0) {
  }
}

}  // namespace sheet
