/*
 * Starts the sheet-service program, waits up to 30 seconds for its start-up line and takes the
 * port from the logged output.
 */
#include "support/sheet_service.h"

#include <cstdlib>
#include <string_view>

namespace testsupport {

common::Result<SheetServiceProcess> StartSheetService(std::vector<std::string> env) {
  using namespace std::chrono_literals;
  constexpr std::string_view kAnnounce = "listening on 127.0.0.1:";
  ProcessOptions options;
  options.env = std::move(env);
  // Added last, so it wins over an entry of the same name in env; port 0 lets the system choose.
  options.env.push_back("SHEET_SERVICE_LISTEN=127.0.0.1:0");
  auto child = ChildProcess::Start(BuildPath("sheet-service"), {}, options);
  if (!child) return common::Fail(child.error());
  if (!child->WaitForOutput(kAnnounce, 30s)) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "sheet-service did not start: " + child->Output());
  }
  std::string output = child->Output();
  auto at = output.find(kAnnounce);
  // atoi stops at the first character that isn't a digit and gives 0 without digits, which the
  // next check rejects.
  int port = at == std::string::npos ? 0 : std::atoi(output.c_str() + at + kAnnounce.size());
  if (port <= 0) return common::Fail(common::ErrorKind::kInvalid, "no port in: " + output);
  return SheetServiceProcess{std::move(*child), port};
}

}  // namespace testsupport
