#include "bot/metrics_server.h"

#include <httplib.h>

#include "common/text.h"

namespace bot {
namespace {

struct HostPort {
  std::string host;
  int port = -1;
};

HostPort Split(const std::string& listen) {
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
  return port >= 0 && (host == "localhost" || host == "::1" || host.starts_with("127."));
}

common::Result<std::unique_ptr<MetricsServer>> MetricsServer::Start(
    const std::string& listen, const common::Metrics& metrics) {
  auto [host, port] = Split(listen);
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

MetricsServer::~MetricsServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace bot
