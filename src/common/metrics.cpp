/*
 * Counts events, gauge values and durations in memory and renders them as one text page for a
 * scraper. Count builds a label text and passes it to Add, while Set and Observe write to their
 * own maps; Render later walks the three maps in name order. One mutex guards the maps, and a
 * registry built with keeps false returns before taking it, so its maps stay empty. Gauges and
 * histograms are held by pointer and keyed by a view of their name, so they must outlive the
 * registry.
 */
#include "common/metrics.h"

#include <fmt/format.h>

namespace common {
namespace {

// A label value as the text format quotes it.
std::string Escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    // The backslash goes out first and the character itself follows below, so a"b becomes a\"b; a
    // newline is replaced whole by a backslash and the letter n.
    if (c == '\\' || c == '"') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

Metrics::Metrics(bool keeps)
    : keeps_(keeps),
      start_time_(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                      .count()) {
  if (!keeps_) return;
  // What a scrape shows at 0 before anything was counted.
  Add(metric::kBotApiRetries.name, metric::kBotApiRetries.help, "", 0);
  Add(metric::kDatabaseErrors.name, metric::kDatabaseErrors.help, "", 0);
  for (std::string_view result : {"made", "failed"}) {
    Add(metric::kSheets.name, metric::kSheets.help, LabelText(metric::kSheets.labels, {result}), 0);
  }
  for (const Histogram* always : {&metric::kUpdateDuration, &metric::kSheetJobAge}) {
    histograms_[always->name] = {always, std::vector<std::uint64_t>(always->buckets.size()), 0, 0};
  }
}

Metrics::Metrics() : Metrics(true) {}

Metrics& Metrics::None() {
  static Metrics none(false);
  return none;
}

std::string Metrics::LabelText(std::span<const std::string_view> names,
                               std::span<const std::string_view> values) {
  // Without labels the key is empty, and Render then prints the bare name with no braces.
  if (names.empty()) return {};
  std::string out = "{";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.push_back(',');
    // Indexes values by the position of the name, so values must be at least as long as names;
    // Count ensures it by giving both the same N.
    out += fmt::format("{}=\"{}\"", names[i], Escaped(values[i]));
  }
  out.push_back('}');
  return out;
}

void Metrics::Add(std::string_view name, std::string_view help, std::string labels, double amount) {
  if (!keeps_) return;
  std::lock_guard lock(mutex_);
  auto family = counters_.find(name);
  if (family == counters_.end()) {
    family = counters_.try_emplace(std::string(name), Family{help, {}}).first;
  }
  // A new series starts at 0 here, so an amount of 0 creates it without changing an existing one.
  family->second.series[std::move(labels)] += amount;
}

void Metrics::Set(const Gauge& gauge, double value) {
  if (!keeps_) return;
  std::lock_guard lock(mutex_);
  gauges_[gauge.name] = {&gauge, value};
}

void Metrics::Observe(const Histogram& histogram, std::chrono::duration<double> seconds) {
  if (!keeps_) return;
  std::lock_guard lock(mutex_);
  auto& durations = histograms_[histogram.name];
  // A null pointer marks an entry the lookup has just created; its bucket counts must be sized
  // before the loop indexes them.
  if (!durations.histogram) {
    durations = {&histogram, std::vector<std::uint64_t>(histogram.buckets.size()), 0, 0};
  }
  for (std::size_t i = 0; i < histogram.buckets.size(); ++i) {
    // Buckets are cumulative: with kUpdateBuckets, 0.3 s raises the six bounds from 0.5 to 30, and
    // 40 s raises none and shows only in count, which Render prints as +Inf.
    if (seconds.count() <= histogram.buckets[i]) ++durations.bucket_counts[i];
  }
  ++durations.count;
  durations.sum += seconds.count();
}

std::string Metrics::Render() const {
  // Held for the whole page, so a histogram's buckets, sum and count agree with one another.
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& [name, family] : counters_) {
    out += fmt::format("# HELP {} {}\n# TYPE {} counter\n", name, family.help, name);
    for (const auto& [labels, value] : family.series) {
      out += fmt::format("{}{} {}\n", name, labels, value);
    }
  }
  for (const auto& [name, durations] : histograms_) {
    const Histogram& histogram = *durations.histogram;
    out += fmt::format("# HELP {} {}\n# TYPE {} histogram\n", name, histogram.help, name);
    for (std::size_t i = 0; i < histogram.buckets.size(); ++i) {
      out += fmt::format("{}_bucket{{le=\"{}\"}} {}\n", name, histogram.buckets[i],
                         durations.bucket_counts[i]);
    }
    out += fmt::format("{}_bucket{{le=\"+Inf\"}} {}\n", name, durations.count);
    out += fmt::format("{}_sum {}\n{}_count {}\n", name, durations.sum, name, durations.count);
  }
  for (const auto& [name, gauge] : gauges_) {
    out += fmt::format("# HELP {} {}\n# TYPE {} gauge\n{} {}\n", name, gauge.first->help, name,
                       name, gauge.second);
  }
  out += fmt::format(
      "# HELP process_start_time_seconds Start time of the process since the Unix epoch.\n"
      "# TYPE process_start_time_seconds gauge\nprocess_start_time_seconds {:.3f}\n",
      start_time_);
  return out;
}

}  // namespace common
