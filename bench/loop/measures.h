#pragma once

#include <libpq-fe.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What the benchmark reads of the processes taking part: memory, processor
// time, connections, the statements PostgreSQL counted, and the spread of a
// set of timings.
namespace loopbench {

struct Memory {
  long rss_kb = -1;
  long private_kb = -1;  // pages no other process shares
};

Memory ReadMemory(pid_t pid);

struct Spread {
  double median = 0;
  double p99 = 0;
  std::size_t count = 0;
};

Spread SpreadOf(std::vector<double> values);

// Statement executions per database, query by query, from pg_stat_statements.
using QueryCounts = std::map<std::string, long>;

std::optional<std::map<std::string, QueryCounts>> StatementCounts(PGconn* admin);
long Total(const QueryCounts& counts);

// Processor time of the calling thread, in microseconds.
double ThreadCpuMicros();

// Processor time in microseconds of a process (every thread) or, given
// "/task/<pid>", of its first thread only, which in the bot runs the loop.
double ProcessCpuMicros(pid_t pid, const std::string& thread = "");

// Processor time of everyone taking part, read before and after a pass.
struct Backends {
  pid_t bot = 0;    // the PostgreSQL backend serving the bot
  pid_t floor = 0;  // the one serving the floor
};

struct CpuTimes {
  double bot = 0;            // the bot process, every thread
  double loop = 0;           // the bot's loop thread
  double bench = 0;          // this process: the emulators, the users, the timing, the floor
  double bot_backend = 0;    // PostgreSQL for the bot
  double floor_backend = 0;  // PostgreSQL for the floor

  CpuTimes operator-(const CpuTimes& o) const {
    return {bot - o.bot, loop - o.loop, bench - o.bench, bot_backend - o.bot_backend,
            floor_backend - o.floor_backend};
  }
  CpuTimes& operator+=(const CpuTimes& o) {
    bot += o.bot;
    loop += o.loop;
    bench += o.bench;
    bot_backend += o.bot_backend;
    floor_backend += o.floor_backend;
    return *this;
  }
};

CpuTimes Cpu(pid_t bot, const Backends& backends);

// The PostgreSQL backend serving the database's first client; 0 when none.
pid_t BackendPid(PGconn* admin, const char* database);

// Client connections to the database; -1 when they cannot be counted.
int Connections(PGconn* admin, const char* database);

// Established TCP connections of a process (libcurl's wake-up socket pairs
// and the unix socket to PostgreSQL left out).
int TcpConnections(pid_t pid);

}  // namespace loopbench
