/*
 * Starts the built sheet-service as a child process and hands it back with the address it listens
 * on. Both public functions choose the address through SHEET_SERVICE_LISTEN, then go through
 * Start, which waits for the announcement in the child's output.
 */
#include "support/sheet_service.h"

#include <cstdlib>
#include <string_view>

namespace testsupport {

namespace {

common::Result<ChildProcess> Start(std::vector<std::string> env, std::string_view announce,
                                   std::string log_path = {}) {
  using namespace std::chrono_literals;
  ProcessOptions options;
  options.env = std::move(env);
  options.log_path = std::move(log_path);
  auto child = ChildProcess::Start(BuildPath("sheet-service"), {}, options);
  if (!child) return common::Fail(child.error());
  // On failure the child's output goes into the message before the child leaves scope, where its
  // destructor kills it.
  if (!child->WaitForOutput(announce, 30s)) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "sheet-service did not start: " + child->Output());
  }
  return std::move(*child);
}

}  // namespace

common::Result<SheetServiceProcess> StartSheetService(std::vector<std::string> env) {
  std::string dir = MakeTempDir("sheet-socket");
  if (dir.empty()) return common::Fail(common::ErrorKind::kInvalid, "no directory for the socket");
  std::string address = "unix:" + dir + "/sheet.sock";
  env.push_back("SHEET_SERVICE_LISTEN=" + address);
  // Waits for the full address, which is known beforehand here, unlike the port on TCP.
  ASSIGN_OR_RETURN(auto child, Start(std::move(env), "listening on " + address));
  return SheetServiceProcess{std::move(child), address};
}

common::Result<SheetServiceProcess> StartSheetServiceOnTcp(std::vector<std::string> env,
                                                           std::string log_path) {
  constexpr std::string_view kAnnounce = "listening on 127.0.0.1:";
  // Port 0 lets the system pick a free port, so parallel tests don't collide.
  env.push_back("SHEET_SERVICE_LISTEN=127.0.0.1:0");
  ASSIGN_OR_RETURN(auto child, Start(std::move(env), kAnnounce, std::move(log_path)));
  std::string output = child.Output();
  auto at = output.find(kAnnounce);
  int port = at == std::string::npos ? 0 : std::atoi(output.c_str() + at + kAnnounce.size());
  if (port <= 0) return common::Fail(common::ErrorKind::kInvalid, "no port in: " + output);
  return SheetServiceProcess{std::move(child),
                             "http://127.0.0.1:" + std::to_string(port) + "/v1/xlsx", port};
}

}  // namespace testsupport
