#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loop/measures.h"
#include "loop/script.h"

// The report: the figures gathered over a run, printed as rows of a Markdown
// table on standard output, and what explains them on standard error.
namespace loopbench {

inline constexpr const char* kBotDatabase = "loopbench_bot";
inline constexpr const char* kFloorDatabase = "loopbench_floor";

struct Report {
  std::size_t handled = 0;               // updates the bot handled, warm-up included
  std::vector<double> bot_us;            // pipelined per-update times
  std::vector<double> floor_us;          // floor per-update times of the same updates
  std::vector<double> latency_us;        // one at a time, inject to last call
  std::vector<double> floor_fetched_us;  // floor with its getUpdates, for the one-at-a-time pass
  CpuTimes bot_pass;                     // over the measured pipelined updates
  CpuTimes floor_pass;                   // over their replay by the floor
  double floor_cpu_us = 0;               // the floor thread over the same updates
  double pipelined_seconds = 0;
  std::size_t pipelined_updates = 0;
  std::size_t bot_calls = 0;
  std::size_t get_updates_calls = 0;
  bool stopped_early = false;
  // The same times step by step, for finding where the difference lies.
  std::map<std::string_view, std::vector<double>> bot_by_step;
  std::map<std::string_view, std::vector<double>> floor_by_step;

  // What the run left, read at its end.
  std::size_t users = 0;
  std::size_t floor_calls = 0;  // the floor's Bot API calls, getUpdates aside
  Memory idle;                  // the bot's memory before the first update
  Memory warm;                  // after the warm-up
  Memory after;                 // after the last update
  int api_connections = 0;      // the bot's to the Bot API
  int connections = 0;          // the bot's to PostgreSQL
  bool same_backend = false;    // the bot kept its PostgreSQL backend since the warm-up
  std::optional<std::map<std::string, QueryCounts>> statements;  // per database
};

// Per-update times of a pipelined run: the gap between two finished updates,
// counted only when the later one was already queued when the earlier ended.
void AddTimes(const std::vector<Update>& updates, Report& report);

// Prints the rows of the table, and beside them, on standard error, the
// processor time per update, the times step by step and the statements in
// which the bot and the floor differ.
void Print(const Report& report);

}  // namespace loopbench
