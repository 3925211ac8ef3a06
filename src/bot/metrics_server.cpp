/*
 * Splits a host:port setting, tells whether its host stays on this machine, and answers scrapes
 * from a background thread. The socket is bound on the caller's thread and only then handed to the
 * new one, so a taken port is an error from Start and the port number is known when it returns.
 * The Metrics object is borrowed and must outlive the server.
 */
#include "bot/metrics_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>

#include "common/text.h"

namespace bot {
namespace {

struct HostPort {
  std::string host;
  // Stays -1 when the text couldn't be split, which sets a failure apart from the valid port 0.
  int port = -1;
};

HostPort Split(const std::string& listen) {
  // The last colon is the separator, since an IPv6 host has colons of its own: "[::1]:9464" gives
  // the host "::1", without its brackets, and the port 9464.
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) return {};
  std::string host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  auto port = common::ParseInt64(std::string_view(listen).substr(colon + 1));
  if (!port || *port < 0 || *port > 65535) return {};
  return {host, static_cast<int>(*port)};
}

}  // namespace

bool IsLoopbackListen(const std::string& listen) {
  auto [host, port] = Split(listen);
  if (port < 0 || host.empty()) return false;
  // Every address the name resolves to must be this machine's: a name that
  // only begins like one ("127.example.org") could point anywhere.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  // An empty answer is not loopback, and a single outside address among several turns the result
  // false for good.
  bool loopback = found != nullptr;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      loopback = loopback && (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    } else if (a->ai_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      loopback = loopback && IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    } else {
      loopback = false;
    }
  }
  freeaddrinfo(found);
  return loopback;
}

common::Result<std::unique_ptr<MetricsServer>> MetricsServer::Start(
    const std::string& listen, const common::Metrics& metrics) {
  auto [host, port] = Split(listen);
  // The constructor is private, so std::make_unique couldn't call it.
  std::unique_ptr<MetricsServer> server(new MetricsServer());
  server->server_ = std::make_unique<httplib::Server>();
  // The headers and the body leave in two writes; without this the body waits
  // for the scraper's delayed acknowledgement, some 40 ms a scrape.
  server->server_->set_tcp_nodelay(true);
  server->server_->Get("/metrics", [&metrics](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics.Render(), "text/plain; version=0.0.4; charset=utf-8");
  });
  int bound = port == 0 ? server->server_->bind_to_any_port(host) : port;
  if (port != 0 && !server->server_->bind_to_port(host, port)) bound = -1;
  if (bound < 0) {
    return common::Fail(common::ErrorKind::kHttp, "cannot listen for metrics on " + listen);
  }
  server->port_ = bound;
  server->thread_ = std::thread([raw = server->server_.get()] { raw->listen_after_bind(); });
  return server;
}

// The thread uses server_ through a raw pointer, so it is stopped and joined before the members
// go. After a failed bind no thread was started, hence the joinable test.
MetricsServer::~MetricsServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace bot
