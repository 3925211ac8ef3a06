#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace testsupport {

struct ProcessOptions {
  // "K=V" entries added to the current environment; an entry overrides the
  // variable of the same name, and "K" alone (no "=") removes it.
  std::vector<std::string> env;
  // Where standard output and standard error go; empty: a new file in a
  // fresh temporary folder.
  std::string log_path;
  // What the child reads; empty: /dev/null.
  std::string stdin_path;
  // The child's working folder; empty: the current one.
  std::string working_dir;
};

// A program started for a test. Owns the child: the destructor kills and
// reaps it if it still runs, so no test leaves a process behind.
//
// Exit statuses: a normal exit gives its status (0-255); death by a signal
// gives the negated signal number (-9 for SIGKILL).
class ChildProcess {
 public:
  // program is a path or a name looked up in PATH.
  static common::Result<ChildProcess> Start(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const ProcessOptions& options = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  const std::string& log_path() const { return log_path_; }

  // False once the child has ended (it is then reaped).
  bool Running();

  // Waits until the child ends or the time runs out; the exit status, or
  // nothing when it still runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // The status once ended (after Running() or Wait() saw the end).
  std::optional<int> exit_status() const { return status_; }

  // Sends a signal; false when the child already ended.
  bool Signal(int sig);

  // SIGKILL and reap; the exit status, or nothing if it had already been
  // reaped before (its status is then in exit_status()).
  std::optional<int> Kill();

  // Everything the child has written so far.
  std::string Output() const;

  // Waits until the output contains text; false when the time runs out or
  // the child ends without writing it.
  bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);

 private:
  ChildProcess(pid_t pid, std::string log_path) : pid_(pid), log_path_(std::move(log_path)) {}
  void Reap(int raw_status);

  pid_t pid_ = -1;
  std::string log_path_;
  std::optional<int> status_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();

// Waits until something accepts TCP connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds timeout);

// A new, empty folder under $TMPDIR (or /tmp), left in place for inspection.
std::string MakeTempDir(std::string_view prefix = "markbot");

// A file of the build tree (a program such as "bot") and of the source tree.
std::string BuildPath(std::string_view name);
std::string SourcePath(std::string_view name);

// The whole content of a file, or empty text when it can't be read.
std::string ReadFile(const std::string& path);

}  // namespace testsupport
