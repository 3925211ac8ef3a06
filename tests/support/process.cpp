/*
 * Starts child programs for tests, follows them and kills them with their owner, next to helpers
 * for ports, folders and paths. Start sends both output streams of the child to one log file,
 * which Output and WaitForOutput read back, so there is no pipe to drain. A pid above 0 stands for
 * a child not yet reaped; Reap stores the status and sets the pid to -1. Running, Wait, Signal and
 * Kill go by that pid, so a reaped child's number is never used again.
 */
#include "support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

struct FileActionsDeleter {
  void operator()(posix_spawn_file_actions_t* actions) const {
    posix_spawn_file_actions_destroy(actions);
  }
};

// The current environment with the given entries applied, in a stable order.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    // Split at the first '=', so "A=1=2" is the name A with the value "1=2".
    vars[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
  }
  // Applied in order, so the last of two entries for one name wins. "K=" leaves K set but empty,
  // unlike "K".
  for (const auto& entry : extra) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) {
      vars.erase(entry);
    } else {
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [key, value] : vars) out.push_back(key + "=" + value);
  return out;
}

// The null-terminated array that a spawn call expects. The pointers lead into the strings' own
// buffers, so items must stay alive and unchanged until the spawn is done.
std::vector<char*> Pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

// Exit code 3 gives 3 and death by SIGTERM gives -15, so the sign tells the two apart.
int DecodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return -WTERMSIG(raw);
  return raw;
}

}  // namespace

common::Result<ChildProcess> ChildProcess::Start(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 const ProcessOptions& options) {
  std::string log_path = options.log_path;
  if (log_path.empty()) {
    auto slash = program.rfind('/');
    log_path = MakeTempDir("proc") + "/" +
               (slash == std::string::npos ? program : program.substr(slash + 1)) + ".log";
  }
  std::string stdin_path = options.stdin_path.empty() ? "/dev/null" : options.stdin_path;

  posix_spawn_file_actions_t actions_storage;
  if (posix_spawn_file_actions_init(&actions_storage) != 0) {
    return common::Fail(common::ErrorKind::kInvalid, "posix_spawn_file_actions_init failed");
  }
  std::unique_ptr<posix_spawn_file_actions_t, FileActionsDeleter> actions(&actions_storage);
  posix_spawn_file_actions_addopen(actions.get(), 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, log_path.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added: descriptor 1 must already be the log when 2
  // becomes a copy of it.
  posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir.c_str());
  }

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  auto env_strings = MergedEnvironment(options.env);
  auto argv = Pointers(argv_strings);
  auto envp = Pointers(env_strings);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // posix_spawnp returns the error number itself, so the message is made from rc, not errno.
  if (rc != 0) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "cannot start " + program + ": " + std::strerror(rc));
  }
  return ChildProcess(pid, std::move(log_path));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), log_path_(std::move(other.log_path_)), status_(other.status_) {
  // Otherwise the moved-from object's destructor would kill the child that now has a new owner.
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far must end first: its pid is about to be overwritten, and nothing could
    // reap it afterwards.
    Kill();
    pid_ = other.pid_;
    log_path_ = std::move(other.log_path_);
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { Kill(); }

void ChildProcess::Reap(int raw_status) {
  status_ = DecodeStatus(raw_status);
  pid_ = -1;
}

bool ChildProcess::Running() {
  if (pid_ <= 0) return false;
  int raw = 0;
  pid_t r = waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    Reap(raw);
    return false;
  }
  // There is no such child to wait for, for example because it was reaped elsewhere. Its status is
  // unknown, so status_ stays empty and Wait then returns nothing for an ended child too.
  if (r < 0 && errno == ECHILD) {
    pid_ = -1;
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

bool ChildProcess::Signal(int sig) {
  // Running() reaps a child that has ended. One that ends just after this check keeps its pid
  // until it is reaped, so the signal can't reach a stranger with a reused number.
  if (!Running()) return false;
  return ::kill(pid_, sig) == 0;
}

std::optional<int> ChildProcess::Kill() {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &raw, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    Reap(raw);
  } else {
    pid_ = -1;
  }
  return status_;
}

std::string ChildProcess::Output() const { return ReadFile(log_path_); }

bool ChildProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Taken before the log is read: text written just before the child ends is then still found.
    // In the other order the read could come too early and the end be seen right after it, missing
    // the text.
    bool running = Running();
    if (Output().find(text) != std::string::npos) return true;
    if (!running || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname tells which it took. The socket is closed
  // before the return so that the caller can bind the port; a result of 0 means failure.
  addr.sin_port = 0;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
  }
  ::close(fd);
  return port;
}

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each try takes a new socket, since one whose connect failed can't be relied on for another.
    // At least one try is made, even with a timeout of 0.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (connected) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string MakeTempDir(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp replaces the X's in the string itself, so pattern then holds the real name. A failure
  // gives an empty string.
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::string BuildPath(std::string_view name) {
  return std::string(MARKBOT_BUILD_DIR) + "/" + std::string(name);
}

std::string SourcePath(std::string_view name) {
  return std::string(MARKBOT_SOURCE_DIR) + "/" + std::string(name);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace testsupport
