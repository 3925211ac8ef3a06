#include "support/sheet_service.h"

#include <regex>

namespace testsupport {

common::Result<SheetServiceProcess> StartSheetService(std::vector<std::string> env) {
  using namespace std::chrono_literals;
  ProcessOptions options;
  options.env = std::move(env);
  options.env.push_back("SHEET_SERVICE_LISTEN=127.0.0.1:0");
  auto child = ChildProcess::Start(BuildPath("sheet-service"), {}, options);
  if (!child) return common::Fail(child.error());
  if (!child->WaitForOutput("listening on 127.0.0.1:", 30s)) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "sheet-service did not start: " + child->Output());
  }
  std::smatch match;
  std::string output = child->Output();
  if (!std::regex_search(output, match, std::regex(R"(listening on 127\.0\.0\.1:(\d+))"))) {
    return common::Fail(common::ErrorKind::kInvalid, "no port in: " + output);
  }
  int port = std::stoi(match[1]);
  return SheetServiceProcess{std::move(*child), port};
}

}  // namespace testsupport
