/*
 * Builds and controls a throwaway PostgreSQL cluster through the server's own command-line
 * programs. Create finds the programs, prepares the folders, runs initdb and starts the server; a
 * test may then call Stop and Start in turn on the same data. Each command goes through Run, which
 * switches user when the process is root and turns a time-out or non-zero exit into an error with
 * the program's output. The running_ flag follows the successful starts and stops and tells the
 * destructor what is left to do.
 */
#include "support/fault_postgres.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "support/process.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kServerUser[] = "postgres";
constexpr char kPort[] = "5432";  // only names the socket file: no TCP port is opened

// The newest installed server's programs (Debian keeps them out of PATH).
std::string ServerBin() {
  std::vector<fs::path> found;
  std::error_code error;
  // With the error code given, a missing folder yields an empty loop instead of an exception, and
  // so an empty result.
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    if (fs::exists(entry.path() / "bin" / "pg_ctl")) found.push_back(entry.path() / "bin");
  }
  if (found.empty()) return {};
  // Version folders are numbers ("15", "16"); compare them as numbers.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    // The bin folder's parent carries the version: ".../15/bin" gives 15. Compared as text, "9"
    // would sort after "15".
    auto version = [](const fs::path& bin) {
      return std::atoi(bin.parent_path().filename().c_str());
    };
    return version(a) < version(b);
  });
  return found.back().string();
}

bool IsRoot() { return ::geteuid() == 0; }

// Changing the owner needs root, so Create calls this only then. It covers the one path, not what
// lies inside.
common::Status GiveToServerUser(const std::string& path) {
  const passwd* user = ::getpwnam(kServerUser);
  if (!user) {
    return common::Fail(common::ErrorKind::kInvalid,
                        std::string("no system user \"") + kServerUser + "\" to run PostgreSQL as");
  }
  if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
    return common::Fail(common::ErrorKind::kInvalid, "cannot hand " + path + " to " + kServerUser);
  }
  return {};
}

}  // namespace

bool PrivatePostgres::Available() { return !ServerBin().empty(); }

common::Result<std::unique_ptr<PrivatePostgres>> PrivatePostgres::Create() {
  auto cluster = std::make_unique<PrivatePostgres>(Key());
  cluster->bin_ = ServerBin();
  if (cluster->bin_.empty()) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "PostgreSQL server programs are not installed");
  }
  std::string dir = MakeTempDir("markbot-pg");
  if (dir.empty())
    return common::Fail(common::ErrorKind::kInvalid, "cannot make a temporary folder");
  // The server user must reach the folders inside.
  ::chmod(dir.c_str(), 0755);
  // Set before the steps that can fail, so that on an early return the destructor removes the
  // folder.
  cluster->dir_ = dir;
  cluster->data_ = dir + "/data";
  cluster->run_ = dir + "/run";
  for (const auto& path : {cluster->data_, cluster->run_}) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return common::Fail(common::ErrorKind::kInvalid, "cannot make " + path);
    // initdb and the server run as the server user here and must write to both folders.
    if (IsRoot()) {
      if (auto given = GiveToServerUser(path); !given) return common::Fail(given.error());
    }
  }
  ::chmod(cluster->data_.c_str(), 0700);

  if (auto made = cluster->Run(cluster->bin_ + "/initdb",
                               {"-D", cluster->data_, "-U", "postgres", "--auth=trust", "-E",
                                "UTF8", "--locale=C.UTF-8", "--no-sync"});
      !made) {
    return common::Fail(made.error());
  }
  if (auto started = cluster->Start(); !started) return common::Fail(started.error());
  return cluster;
}

PrivatePostgres::~PrivatePostgres() {
  if (running_) (void)Stop();
  std::error_code ignored;
  // After a failed stop running_ is still true, and the folder stays, since a server may still be
  // using it.
  if (!running_ && !dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string PrivatePostgres::url() const {
  return "host=" + run_ + " port=" + kPort + " user=postgres dbname=postgres";
}

std::string PrivatePostgres::socket_path() const { return run_ + "/.s.PGSQL." + kPort; }

common::Status PrivatePostgres::Start() {
  // The text after -o is one argument, which pg_ctl passes on to the server. With -w pg_ctl waits
  // up to 60 seconds for the server, which is within the 90 seconds Run allows. Turning fsync off
  // gives up crash safety for speed, which a throwaway cluster can afford.
  auto started =
      Run(bin_ + "/pg_ctl",
          {"-D", data_, "-l", run_ + "/server.log", "-w", "-t", "60", "-o",
           "-k " + run_ + " -p " + kPort + " -c listen_addresses='' -c fsync=off", "start"});
  if (started) running_ = true;
  return started;
}

common::Status PrivatePostgres::Stop() {
  auto stopped = Run(bin_ + "/pg_ctl", {"-D", data_, "-m", "fast", "-w", "-t", "60", "stop"});
  if (stopped) running_ = false;
  return stopped;
}

common::Status PrivatePostgres::Run(const std::string& program,
                                    const std::vector<std::string>& args) {
  std::string command = program;
  std::vector<std::string> argv = args;
  if (IsRoot()) {
    // The command becomes "runuser -u postgres -- program args"; the "--" keeps runuser from
    // reading the program's options as its own.
    argv.insert(argv.begin(), {"-u", kServerUser, "--", program});
    command = "runuser";
  }
  auto child = ChildProcess::Start(command, argv);
  if (!child) return common::Fail(child.error());
  auto status = child->Wait(90s);
  // No status means the time ran out, so the child is killed before its output goes into the
  // error.
  if (!status) {
    child->Kill();
    return common::Fail(common::ErrorKind::kInvalid,
                        program + " did not finish:\n" + child->Output());
  }
  if (*status != 0) {
    return common::Fail(
        common::ErrorKind::kInvalid,
        program + " failed with status " + std::to_string(*status) + ":\n" + child->Output());
  }
  return {};
}

}  // namespace testsupport
