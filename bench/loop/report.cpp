/*
 * Turns the figures of a finished run into text: table rows on standard output, diagnostics on
 * standard error. AddTimes is called for one chunk after another and appends to the lists in
 * Report, so it needs updates whose finish times and floor times are already filled in. Print
 * comes last, once the memory, connection and statement figures have been read too, and only reads
 * the Report. Times stay in microseconds until they are printed, where they become milliseconds.
 */
#include "loop/report.h"

#include <fmt/format.h>

#include <cstdio>

namespace loopbench {
namespace {

// Takes microseconds: 1500 gives "1.500 ms".
std::string Ms(double us) { return fmt::format("{:.3f} ms", us / 1000.0); }
// Takes kilobytes, and a negative count stands for no figure: 10240 gives "10.0 MB", -1 gives
// "n/a".
std::string Mb(long kb) {
  return kb < 0 ? "n/a" : fmt::format("{:.1f} MB", static_cast<double>(kb) / 1024.0);
}

// The entry of a key, or nothing when the map has none.
template <typename Map, typename Key>
const typename Map::mapped_type& ValuesOf(const Map& map, const Key& key) {
  // Static because the function returns a reference: a local empty value would be gone by the time
  // the caller read it.
  static const typename Map::mapped_type kNone;
  auto found = map.find(key);
  return found == map.end() ? kNone : found->second;
}

// Processor time per update of everyone taking part, and the times step by
// step, for finding where the bot and the floor differ.
void PrintExplanation(const Report& report) {
  // Microseconds summed over the whole pass become milliseconds per update: 14,000,000 over 28,000
  // updates is 500 us, printed as 0.500.
  auto per_update = [&](double us) {
    return us / static_cast<double>(report.pipelined_updates) / 1000;
  };
  std::fprintf(stderr,
               "loop_bench: processor time per update in ms\n"
               "  bot pass:   bot %.3f (its loop thread %.3f), PostgreSQL %.3f, this process %.3f "
               "(the emulator, the users, the timing)\n"
               "  floor pass: floor %.3f, PostgreSQL %.3f, this process %.3f (the emulator and the "
               "floor)\n",
               per_update(report.bot_pass.bot), per_update(report.bot_pass.loop),
               per_update(report.bot_pass.bot_backend), per_update(report.bot_pass.bench),
               per_update(report.floor_cpu_us), per_update(report.floor_pass.floor_backend),
               per_update(report.floor_pass.bench));
  std::fprintf(stderr, "loop_bench: per step, median and p99 in ms (bot pipelined | floor)\n");
  // Walks the floor's steps because AddTimes files a floor time for each update it visits, while a
  // bot time may be left out. A step without bot times gets an empty list from ValuesOf, and the
  // count in parentheses is the floor's.
  for (const auto& [step, times] : report.floor_by_step) {
    auto bot_step = SpreadOf(ValuesOf(report.bot_by_step, step));
    auto floor_step = SpreadOf(times);
    // A string_view need not end in a null character, which %s relies on, hence the copy into a
    // std::string.
    std::fprintf(stderr, "  %-22s %7.3f %7.3f | %7.3f %7.3f  (%zu)\n", std::string(step).c_str(),
                 bot_step.median / 1000, bot_step.p99 / 1000, floor_step.median / 1000,
                 floor_step.p99 / 1000, floor_step.count);
  }
}

}  // namespace

// Starts at the second update, since a gap needs a predecessor in the same chunk; the first one
// adds neither a bot time nor a floor time.
void AddTimes(const std::vector<Update>& updates, Report& report) {
  for (std::size_t i = 1; i < updates.size(); ++i) {
    // The map keys are views, not copies. They stay valid because the names are literals in the
    // static table behind Cycle().
    std::string_view step = updates[i].info->name;
    report.floor_us.push_back(updates[i].floor_us);
    report.floor_by_step[step].push_back(updates[i].floor_us);
    // An update injected after the previous one ended would count the bot's idle wait as work.
    // With the previous done at 100 us and this one at 350, an injection at 90 records 250, while
    // one at 120 records nothing for the bot; the floor time is kept either way.
    if (updates[i].injected >= updates[i - 1].done) continue;
    double gap =
        std::chrono::duration<double, std::micro>(updates[i].done - updates[i - 1].done).count();
    report.bot_us.push_back(gap);
    report.bot_by_step[step].push_back(gap);
  }
}

void Print(const Report& report) {
  PrintExplanation(report);

  // ---- the rows
  auto bot_spread = SpreadOf(report.bot_us);
  auto floor_spread = SpreadOf(report.floor_us);
  auto latency = SpreadOf(report.latency_us);
  double handled = static_cast<double>(report.handled);
  auto row = [](std::string_view measure, const std::string& figure, std::string_view target = "") {
    std::printf("| %s | %s | %s |\n", std::string(measure).c_str(), figure.c_str(),
                std::string(target).c_str());
  };
  row("update loop: updates handled",
      fmt::format("{} ({} users, {} pipelined and measured, {} one at a time){}", report.handled,
                  report.users, report.pipelined_updates, latency.count,
                  report.stopped_early ? ", stopped by the time limit" : ""));
  // Uses the summed duration of the chunks, so idle gaps and each chunk's first update, which the
  // medians below leave out, count here: 28,000 updates in 14 s give 2000 updates/s.
  row("bot throughput, pipelined",
      fmt::format("{:.0f} updates/s",
                  static_cast<double>(report.pipelined_updates) / report.pipelined_seconds));
  row("bot per update, pipelined: median / p99",
      Ms(bot_spread.median) + " / " + Ms(bot_spread.p99));
  row("floor per update: median / p99", Ms(floor_spread.median) + " / " + Ms(floor_spread.p99));
  // A ratio of the two medians, not the median of per-update ratios: 600 us against 500 us prints
  // "1.20x".
  row("bot / floor, median", fmt::format("{:.2f}x", bot_spread.median / floor_spread.median),
      "<= 1.2x");
  row("bot / floor, p99", fmt::format("{:.2f}x", bot_spread.p99 / floor_spread.p99));
  // The one-at-a-time pass is skipped when none was asked for or the time limit struck, and then
  // there are no medians to divide.
  if (latency.count > 0) {
    auto fetched = SpreadOf(report.floor_fetched_us);
    row("one at a time: bot, inject to last call / floor with getUpdates, medians",
        Ms(latency.median) + " / " + Ms(fetched.median) +
            fmt::format(" ({:.2f}x)", latency.median / fetched.median));
  }
  // Processor time was summed over the measured pipelined updates only, so it is divided by their
  // number and not by handled, which includes the warm-up and the one-at-a-time pass.
  double measured = static_cast<double>(report.pipelined_updates);
  row("processor time per update: bot (its loop thread) / floor client",
      fmt::format("{} ({}) / {}", Ms(report.bot_pass.bot / measured),
                  Ms(report.bot_pass.loop / measured), Ms(report.floor_cpu_us / measured)));
  auto everyone = [](const CpuTimes& t) {
    // The loop thread is not added, being a share of the bot's own time. The floor client runs
    // inside this process, so bench covers it.
    return t.bot + t.bench + t.bot_backend + t.floor_backend;
  };
  row("processor time per update, everyone on the machine's cores: bot pass / floor pass",
      Ms(everyone(report.bot_pass) / measured) + " / " +
          Ms(everyone(report.floor_pass) / measured));
  if (report.statements) {
    const auto& bot_counts = ValuesOf(*report.statements, kBotDatabase);
    const auto& floor_counts = ValuesOf(*report.statements, kFloorDatabase);
    // Where the two differ, each statement with its counts, to see why.
    for (const auto& [query, calls] : bot_counts) {
      auto floor = floor_counts.find(query);
      long floor_calls = floor == floor_counts.end() ? 0 : floor->second;
      if (floor_calls != calls) {
        std::fprintf(stderr, "loop_bench: bot %ld, floor %ld: %s\n", calls, floor_calls,
                     query.c_str());
      }
    }
    for (const auto& [query, calls] : floor_counts) {
      if (!bot_counts.contains(query)) {
        std::fprintf(stderr, "loop_bench: bot 0, floor %ld: %s\n", calls, query.c_str());
      }
    }
    // The statistics are reset after seeding and then cover the whole run, so the divisor is
    // handled: 90,000 statements over 30,000 updates print 3.00. The verdict compares the maps
    // query by query, so equal totals made of different queries still count as different.
    row("statements per update: bot / floor",
        fmt::format("{:.2f} / {:.2f}{}", static_cast<double>(Total(bot_counts)) / handled,
                    static_cast<double>(Total(floor_counts)) / handled,
                    bot_counts == floor_counts ? " (the same statements, query by query)"
                                               : " (DIFFERENT statements)"));
  } else {
    row("statements per update: bot / floor", "n/a (pg_stat_statements is not loaded)");
  }
  // One getUpdates answer can carry several queued updates, so the bot's figure may fall below
  // one; the floor's 1.00 is fixed text.
  row("Bot API calls per update, getUpdates aside: bot / floor",
      fmt::format("{:.2f} / {:.2f} (getUpdates: bot {:.2f}, floor 1.00)",
                  static_cast<double>(report.bot_calls) / handled,
                  static_cast<double>(report.floor_calls) / handled,
                  static_cast<double>(report.get_updates_calls) / handled));
  row("bot RSS idle (private)",
      fmt::format("{} ({})", Mb(report.idle.rss_kb), Mb(report.idle.private_kb)), "< 10 MB");
  row("bot RSS after warm-up (private)",
      fmt::format("{} ({})", Mb(report.warm.rss_kb), Mb(report.warm.private_kb)));
  row(fmt::format("bot RSS after {} updates (private)", report.handled),
      fmt::format("{} ({})", Mb(report.after.rss_kb), Mb(report.after.private_kb)));
  row("bot RSS growth after warm-up", Mb(report.after.rss_kb - report.warm.rss_kb), "< +1 MB");
  row("bot connections at the end",
      fmt::format(
          "{} to PostgreSQL ({}), {} to the Bot API", report.connections,
          report.same_backend ? "the same backend since the warm-up" : "NOT the one of the warm-up",
          report.api_connections));
}

}  // namespace loopbench
