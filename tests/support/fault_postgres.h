#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"

namespace testsupport {

// A PostgreSQL cluster of a test's own, for tests that stop and start the
// server under the bot: a fresh cluster in a temporary folder, reachable only
// through a unix socket there (no TCP port is opened). PostgreSQL refuses to
// run as root, so as root every server command runs as the "postgres" system
// user.
//
// The destructor stops the server and removes its folder (a cluster takes
// tens of megabytes).
class PrivatePostgres {
  class Key {
    friend class PrivatePostgres;
    Key() = default;
  };

 public:
  // Whether the server programs (initdb, pg_ctl) are installed.
  static bool Available();
  // Initialises the cluster and starts the server.
  static common::Result<std::unique_ptr<PrivatePostgres>> Create();

  explicit PrivatePostgres(Key) {}
  ~PrivatePostgres();
  PrivatePostgres(const PrivatePostgres&) = delete;
  PrivatePostgres& operator=(const PrivatePostgres&) = delete;

  // A libpq connection string for the cluster's "postgres" database.
  std::string url() const;
  // The server's unix socket, for a relay in front of it.
  std::string socket_path() const;

  // Both wait until the server is up or down.
  common::Status Start();
  // A fast shutdown: open sessions are ended at once, as a server restart does.
  common::Status Stop();

 private:
  common::Status Run(const std::string& program, const std::vector<std::string>& args);

  std::string bin_;
  std::string dir_;
  std::string data_;
  std::string run_;
  bool running_ = false;
};

}  // namespace testsupport
