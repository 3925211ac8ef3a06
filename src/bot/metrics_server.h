#pragma once

#include <memory>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/metrics.h"

namespace httplib {
class Server;
}

namespace bot {

// Serves GET /metrics on a loopback address for Prometheus, on a thread of
// its own, until destroyed.
class MetricsServer {
 public:
  // host:port; the port 0 takes any free one.
  static common::Result<std::unique_ptr<MetricsServer>> Start(const std::string& listen,
                                                              const common::Metrics& metrics);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  int port() const { return port_; }

 private:
  MetricsServer() = default;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// Whether a listen address is host:port with a port and a host every one of
// whose addresses is a loopback one (127.0.0.0/8 or ::1): "localhost" is,
// "127.example.org" is not. The metrics are for this machine only.
bool IsLoopbackListen(const std::string& listen);

}  // namespace bot
