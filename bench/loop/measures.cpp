/*
 * Takes readings from two sources: the files under /proc for memory, processor time and sockets,
 * and PostgreSQL's statistics views, through an admin connection, for statements and backends. The
 * processor times are running totals, so a pass is measured by subtracting two Cpu readings. Most
 * readers report a missing value as -1, 0 or an empty optional rather than as an error.
 */
#include "loop/measures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>

#include "loop/postgres.h"

namespace loopbench {
namespace {

// Adds up the lines that begin with the field, or gives -1 if none does or the file cannot be
// opened. atol skips the padding and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
long FieldKb(const std::string& path, std::string_view field) {
  std::ifstream file(path);
  std::string line;
  long total = -1;
  while (std::getline(file, line)) {
    if (line.starts_with(field)) {
      total = std::max(total, 0L) + std::atol(line.c_str() + field.size());
    }
  }
  return total;
}

}  // namespace

Memory ReadMemory(pid_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  Memory memory;
  memory.rss_kb = FieldKb(base + "/status", "VmRSS:");
  long clean = FieldKb(base + "/smaps_rollup", "Private_Clean:");
  long dirty = FieldKb(base + "/smaps_rollup", "Private_Dirty:");
  // Both halves are needed; with either missing, private_kb stays at -1 instead of showing a
  // partial sum.
  if (clean >= 0 && dirty >= 0) memory.private_kb = clean + dirty;
  return memory;
}

Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  spread.count = values.size();
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  // An even count takes the upper of the two middle values: of four, the third.
  spread.median = values[values.size() / 2];
  // The nearest rank, counted from zero: 250 values give 247.5, rounded up to 248, so index 247,
  // with two values above it.
  auto at = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size()))) - 1;
  spread.p99 = values[std::min(at, values.size() - 1)];
  return spread;
}

std::optional<std::map<std::string, QueryCounts>> StatementCounts(PGconn* admin) {
  auto rows = Exec(admin,
                   "SELECT d.datname, s.query, s.calls FROM pg_stat_statements s "
                   "JOIN pg_database d ON d.oid = s.dbid "
                   "WHERE d.datname IN ('loopbench_bot', 'loopbench_floor')");
  if (!rows) return std::nullopt;
  std::map<std::string, QueryCounts> counts;
  for (int r = 0; r < PQntuples(rows->get()); ++r) {
    // One query text can have several rows, for instance one per database role, so the calls are
    // added up.
    counts[PQgetvalue(rows->get(), r, 0)][PQgetvalue(rows->get(), r, 1)] +=
        std::atol(PQgetvalue(rows->get(), r, 2));
  }
  return counts;
}

long Total(const QueryCounts& counts) {
  long total = 0;
  for (const auto& [query, calls] : counts) total += calls;
  return total;
}

double ThreadCpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double ProcessCpuMicros(pid_t pid, const std::string& thread) {
  std::ifstream file("/proc/" + std::to_string(pid) + thread + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Searching for the last parenthesis also copes with a name that contains one. In "812 (my bot)
  // S 1" the fields then start at "S".
  auto fields = stat.substr(stat.rfind(')') + 2);  // the name may hold blanks
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = fields.find(' ', start)) != std::string::npos; start = end + 1) {
    parts.push_back(fields.substr(start, end - start));
  }
  if (parts.size() < 13) return 0;
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  double ticks = std::atof(parts[11].c_str()) + std::atof(parts[12].c_str());
  // The kernel counts in clock ticks: at 100 ticks a second, 150 ticks are 1500000 microseconds.
  return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

CpuTimes Cpu(pid_t bot, const Backends& backends) {
  CpuTimes times;
  times.bot = ProcessCpuMicros(bot);
  // On Linux the first thread's ID equals the process ID, hence the same number twice in the path.
  times.loop = ProcessCpuMicros(bot, "/task/" + std::to_string(bot));
  times.bench = ProcessCpuMicros(getpid());
  if (backends.bot) times.bot_backend = ProcessCpuMicros(backends.bot);
  if (backends.floor) times.floor_backend = ProcessCpuMicros(backends.floor);
  return times;
}

pid_t BackendPid(PGconn* admin, const char* database) {
  auto rows = Exec(admin,
                   "SELECT pid FROM pg_stat_activity WHERE datname = $1 "
                   "AND backend_type = 'client backend' ORDER BY backend_start LIMIT 1",
                   {database});
  return rows && PQntuples(rows->get()) == 1 ? std::atoi(PQgetvalue(rows->get(), 0, 0)) : 0;
}

int Connections(PGconn* admin, const char* database) {
  auto rows = Exec(admin,
                   "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 "
                   "AND backend_type = 'client backend'",
                   {database});
  return rows ? std::atoi(PQgetvalue(rows->get(), 0, 0)) : -1;
}

int TcpConnections(pid_t pid) {
  std::string base = "/proc/" + std::to_string(pid);
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base + "/fd", error)) {
    auto target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:["))
      inodes.insert(target.substr(8, target.size() - 9));
  }
  int count = 0;
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    std::ifstream file(base + table);
    std::string line;
    std::getline(file, line);  // the heading
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      // The table lists the sockets of the whole network namespace, so the inode picks out those
      // of this process; state 01 is an established connection.
      if (state == "01" && inodes.contains(inode)) ++count;
    }
  }
  return count;
}

}  // namespace loopbench
