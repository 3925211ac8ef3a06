#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"

namespace testsupport {

// A TCP relay on a free loopback port to a unix socket (a PostgreSQL
// server's), for tests that make the path between the bot and its database go
// silent the way a stuck proxy or a firewall that drops packets does: the
// peers' connections stay open, keepalives would still be answered, and no
// byte gets through.
//
// Owns its thread: the destructor stops it and closes every connection.
class TcpRelay {
  class Key {
    friend class TcpRelay;
    Key() = default;
  };

 public:
  static common::Result<std::unique_ptr<TcpRelay>> Start(std::string unix_socket);
  explicit TcpRelay(Key) {}
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const { return port_; }

  // Stops forwarding on every connection, open or accepted later; nothing is
  // closed.
  void Freeze();
  // Closes the connections that froze (they stay dead, as after a firewall
  // dropped them) and forwards new ones again.
  void Thaw();

 private:
  struct Pair {
    int client = -1;
    int upstream = -1;  // -1 while frozen from the start
    bool frozen = false;
  };
  void Run();
  void Wake();
  static void Close(Pair& pair);

  std::string unix_socket_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  bool frozen_ = false;
  bool stopping_ = false;
  std::vector<Pair> pairs_;
  std::thread thread_;
};

}  // namespace testsupport
