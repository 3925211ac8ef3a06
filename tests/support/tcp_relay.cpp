/*
 * Relays loopback TCP connections to a Unix socket and can fall silent on demand. One thread runs
 * Run, which polls the listener, the wake pipe and both ends of each pair that isn't frozen, and
 * forwards what arrives. Freeze, Thaw and the destructor change the shared pairs and flags under
 * mutex_, then write to the wake pipe: the poll has no time limit and would otherwise not notice
 * the change.
 */
#include "support/tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testsupport {
namespace {

int ConnectUnix(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Moves what one side sent to the other; false when either side is done.
bool Forward(int from, int to) {
  char buffer[16384];
  ssize_t got = ::read(from, buffer, sizeof buffer);
  if (got <= 0) return false;
  for (ssize_t sent = 0; sent < got;) {
    // send may take only a part: if it accepts 10000 of 16384 bytes, the next round sends the
    // other 6384. With MSG_NOSIGNAL a closed peer gives an error instead of a SIGPIPE, which would
    // by default end the whole program.
    ssize_t n = ::send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

}  // namespace

common::Result<std::unique_ptr<TcpRelay>> TcpRelay::Start(std::string unix_socket) {
  auto relay = std::make_unique<TcpRelay>(Key());
  relay->unix_socket_ = std::move(unix_socket);
  relay->listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (relay->listener_ < 0 ||
      ::bind(relay->listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(relay->listener_, 64) != 0 ||
      ::getsockname(relay->listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(relay->wake_, O_CLOEXEC) != 0) {
    return common::Fail(common::ErrorKind::kInvalid,
                        std::string("cannot start the relay: ") + std::strerror(errno));
  }
  relay->port_ = ntohs(address.sin_port);
  // Started last, since Run uses the descriptors set up above. The raw pointer stays valid because
  // the destructor joins the thread.
  relay->thread_ = std::thread([r = relay.get()] { r->Run(); });
  return relay;
}

TcpRelay::~TcpRelay() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  // Descriptors are closed only after the join, as Run may be polling them until then.
  for (auto& pair : pairs_) Close(pair);
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void TcpRelay::Close(Pair& pair) {
  if (pair.client >= 0) ::close(pair.client);
  if (pair.upstream >= 0) ::close(pair.upstream);
  pair.client = pair.upstream = -1;
}

void TcpRelay::Wake() {
  char byte = 1;
  // A full pipe already holds a wake-up: a failed write loses nothing.
  if (::write(wake_[1], &byte, 1) < 0) return;
}

void TcpRelay::Freeze() {
  {
    std::lock_guard lock(mutex_);
    frozen_ = true;
    // A frozen pair stays open but is left out of the next poll, so its peers meet silence, not a
    // closed connection.
    for (auto& pair : pairs_) pair.frozen = true;
  }
  Wake();
}

void TcpRelay::Thaw() {
  {
    std::lock_guard lock(mutex_);
    frozen_ = false;
    for (auto& pair : pairs_) {
      if (pair.frozen) Close(pair);
    }
    // Close has set the client of each frozen pair to -1, which marks the ones to remove.
    std::erase_if(pairs_, [](const Pair& pair) { return pair.client < 0; });
  }
  Wake();
}

void TcpRelay::Run() {
  for (;;) {
    std::vector<pollfd> polled = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      for (const auto& pair : pairs_) {
        if (pair.frozen) continue;
        polled.push_back({pair.client, POLLIN, 0});
        polled.push_back({pair.upstream, POLLIN, 0});
      }
    }
    // Polled without the lock; otherwise Freeze and Thaw would have to wait for traffic.
    if (::poll(polled.data(), polled.size(), -1) < 0) continue;
    std::lock_guard lock(mutex_);
    if (polled[1].revents) {
      char drain[64];
      if (::read(wake_[0], drain, sizeof drain) < 0) {
        // nothing to drain: the poll is simply made again
      }
      continue;  // the set of connections may have changed
    }
    if (polled[0].revents & POLLIN) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        // A connection made while frozen is accepted without an upstream and stays silent until
        // Thaw closes it.
        Pair pair{client, -1, frozen_};
        if (!frozen_) pair.upstream = ConnectUnix(unix_socket_);
        if (!frozen_ && pair.upstream < 0) {
          ::close(client);
        } else {
          pairs_.push_back(pair);
        }
      }
    }
    // Entries 0 and 1 are the listener and the pipe, then each pair takes two: client at 2 and
    // upstream at 3, the next at 4 and 5. The pair is found by its descriptor, not its position,
    // because erasing one shifts those after it.
    for (std::size_t i = 2; i < polled.size(); i += 2) {
      auto pair = std::find_if(pairs_.begin(), pairs_.end(),
                               [&](const Pair& p) { return p.client == polled[i].fd; });
      if (pair == pairs_.end() || pair->frozen) continue;
      bool open = true;
      if (polled[i].revents) open = Forward(pair->client, pair->upstream);
      if (open && polled[i + 1].revents) open = Forward(pair->upstream, pair->client);
      if (!open) {
        Close(*pair);
        pairs_.erase(pair);
      }
    }
  }
}

}  // namespace testsupport
