/*
 * Starts the HTTP service and stays with it until it ends. Arguments and settings are checked
 * first, then the stop signals are blocked, the file store is opened, and a server built on that
 * store is bound to a socket or a port. The main thread then serves while a second thread waits
 * for a stop signal and tells the server to stop; the two are joined before the exit status is
 * chosen.
 */
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "common/log.h"
#include "generated/version.h"
#include "sheet/config.h"
#include "sheet/file_store.h"
#include "sheet/render.h"
#include "sheet/server.h"

namespace {

// The exit status for an unknown argument or refused settings; a failure to open the store, bind
// or serve exits with 1 instead.
constexpr int kBadSetting = 2;

// SIGTERM and SIGINT are blocked in every thread and taken by one waiter, so
// the stop runs as ordinary code rather than inside a signal handler.
sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

}  // namespace

int main(int argc, char** argv) {
  common::SetJournalOutput(common::IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO));
  // Each branch returns, so the first argument alone decides: "--help --bogus" prints the usage
  // and exits with 0.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(sheet::kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("sheet-service (markbot) %s\n", markbot::kVersion);
      return 0;
    }
    common::Logf(common::Priority::kError, "sheet-service: unknown argument \"{}\"; see --help",
                 arg);
    return kBadSetting;
  }
  auto config = sheet::LoadConfig(std::getenv);
  if (!config) {
    common::Logf(common::Priority::kError, "sheet-service: {}", config.error().text);
    return kBadSetting;
  }

  sigset_t signals = StopSignals();
  // A new thread inherits this mask, so it has to be set before any thread starts: one left with
  // SIGTERM unblocked could take the signal and end the process by its default action.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  auto store = sheet::FileStore::Open({config->dir, config->ttl});
  if (!store) {
    common::Logf(common::Priority::kError, "sheet-service: {}", store.error().text);
    return 1;
  }
  sheet::KeepFreedMemoryForReuse();
  sheet::Server::Options options;
  options.public_url = config->public_url;
  options.bands = config->bands;
  options.deadline = config->deadline;
  options.max_connections = config->max_connections;
  options.body_budget_bytes = config->body_budget_bytes;
  sheet::Server server(**store, std::move(options));
  std::string listening;
  // A socket path wins: host and port are read only when it is empty.
  if (!config->unix_socket.empty()) {
    auto bound = server.BindSocket(config->unix_socket);
    if (!bound) {
      common::Logf(common::Priority::kError, "sheet-service: {}", bound.error().text);
      return 1;
    }
    listening = sheet::SocketAddress(config->unix_socket);
  } else {
    auto port = server.Bind(config->host, config->port);
    if (!port) {
      common::Logf(common::Priority::kError, "sheet-service: {}", port.error().text);
      return 1;
    }
    listening = sheet::ListenAddress(config->host, *port);
    // The operator's guide quotes this line.
    common::Logf(common::Priority::kWarning,
                 "sheet-service: listening on a network address: any program on this server "
                 "that takes the port while the service restarts receives pupils' names and "
                 "marks; the socket (SHEET_SERVICE_LISTEN unset) is the safe default");
  }
  // The operator's guide quotes this line.
  common::Logf("sheet-service listening on {}; links start with {}; files in {} for {} s",
               listening, server.public_url(), (*store)->dir().string(), config->ttl.count());

  // Captures signals and server by reference, so the join below must come before main returns and
  // destroys them.
  std::thread waiter([&] {
    int received = 0;
    sigwait(&signals, &received);
    // The operator's guide quotes this line.
    common::Logf("sheet-service: {} received, stopping", strsignal(received));
    server.Stop();
  });
  auto served = server.Run();
  if (!served) {
    // The waiter still waits for a signal; give it the one it expects.
    common::Logf(common::Priority::kError, "sheet-service: {}", served.error().text);
    // SIGTERM is blocked, so it stays pending for the waiter even if that thread has not reached
    // sigwait yet; without it the join would hang.
    pthread_kill(waiter.native_handle(), SIGTERM);
  }
  waiter.join();
  return served ? 0 : 1;
}
