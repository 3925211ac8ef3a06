#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "support/process.h"

namespace testsupport {

struct SheetServiceProcess {
  ChildProcess process;
  // What the bot's SHEET_SERVICE_URL names to reach it: "unix:<socket>", or
  // "http://127.0.0.1:<port>/v1/xlsx".
  std::string address;
  int port = 0;  // on TCP only
};

// Starts the built sheet-service as the bot reaches it in service: on a Unix
// socket, here in a fresh directory, with the given extra "K=V" environment
// entries. Fails when it does not announce itself in time.
common::Result<SheetServiceProcess> StartSheetService(std::vector<std::string> env);

// The same on 127.0.0.1:0, for a test that speaks HTTP to the service itself
// (the test's HTTP client reaches no socket); the port is read from its
// start-up line. Its output goes to log_path when one is given.
common::Result<SheetServiceProcess> StartSheetServiceOnTcp(std::vector<std::string> env,
                                                           std::string log_path = {});

}  // namespace testsupport
