#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "support/process.h"

namespace testsupport {

struct SheetServiceProcess {
  ChildProcess process;
  int port = 0;
};

// Starts the built sheet-service listening on 127.0.0.1:0 with the given extra
// "K=V" environment entries, and reads the port it took from its start-up
// line. Fails when it does not announce itself in time.
common::Result<SheetServiceProcess> StartSheetService(std::vector<std::string> env);

}  // namespace testsupport
