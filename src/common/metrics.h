#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A counter: its name, its help text and the names of its labels; N is their
// number. Every counter of the bot is one of metric:: below.
template <std::size_t N>
struct Counter {
  std::string_view name;  // ends in _total
  std::string_view help;
  std::array<std::string_view, N> labels;
};

// A value that goes up and down: its name and its help text.
struct Gauge {
  std::string_view name;
  std::string_view help;
};

// A histogram of durations in seconds, with the upper bounds of its buckets.
struct Histogram {
  std::string_view name;
  std::string_view help;
  std::span<const double> buckets;
};

// Every metric the bot exposes, with its help text: the one place they are
// named. Labels name kinds, methods and results, never a chat or a user.
namespace metric {

inline constexpr Counter<1> kUpdates{
    "markbot_updates_total", "Updates handled, by kind.", {"kind"}};
inline constexpr Counter<1> kBotApiCalls{"markbot_bot_api_calls_total",
                                         "Bot API calls made, by method (retries not counted).",
                                         {"method"}};
inline constexpr Counter<2> kBotApiErrors{"markbot_bot_api_errors_total",
                                          "Bot API calls that failed, by method and HTTP status.",
                                          {"method", "status"}};
inline constexpr Counter<0> kBotApiRetries{
    "markbot_bot_api_retries_total", "Bot API calls tried again.", {}};
inline constexpr Counter<0> kDatabaseErrors{
    "markbot_database_errors_total", "Database statements or transactions that failed.", {}};
inline constexpr Counter<1> kSheets{
    "markbot_sheets_total", "Mark sheets delivered or failed, by result.", {"result"}};

inline constexpr double kUpdateBuckets[] = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                            0.5,   1,    2.5,   5,    10,  30};
inline constexpr Histogram kUpdateDuration{"markbot_update_duration_seconds",
                                           "Time taken to handle one update.", kUpdateBuckets};

inline constexpr Gauge kActive{
    "markbot_active",
    "1 while this process holds the bot's lock and serves it; 0 while it waits as a standby."};
inline constexpr Gauge kSheetJobsWaiting{
    "markbot_sheet_jobs_waiting",
    "Documents (mark sheets, summaries) asked for and not delivered yet, in hand or not."};
inline constexpr double kSheetJobBuckets[] = {0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120, 300, 900};
inline constexpr Histogram kSheetJobAge{
    "markbot_sheet_job_age_seconds",
    "Time from a document's request to its delivery, or to the teacher's notice that it failed.",
    kSheetJobBuckets};

}  // namespace metric

// The bot's metrics, rendered in Prometheus's text format. main makes one
// and hands it to whoever counts; it is safe from any thread. A counter's
// series appears when first counted, except those a scrape shows at 0 from
// the start (the retries, the database's errors, the mark sheets made and
// failed), and the histograms, which are always there; a gauge, once set.
class Metrics {
 public:
  Metrics();

  // A registry that keeps nothing, for whoever counts where nobody reads the
  // counts (a client in a test, a check): holding nothing, one serves all.
  static Metrics& None();

  // Adds one to the counter's series with these label values, in the
  // counter's order of labels.
  template <std::size_t N>
  void Count(const Counter<N>& counter, const std::array<std::string_view, N>& values = {}) {
    Add(counter.name, counter.help, LabelText(counter.labels, values), 1);
  }
  // The gauge's value now.
  void Set(const Gauge& gauge, double value);
  // One duration in the histogram.
  void Observe(const Histogram& histogram, std::chrono::duration<double> seconds);

  // The text format (version 0.0.4).
  std::string Render() const;

 private:
  explicit Metrics(bool keeps);

  template <std::size_t N>
  static std::string LabelText(const std::array<std::string_view, N>& names,
                               const std::array<std::string_view, N>& values) {
    return LabelText(std::span<const std::string_view>(names),
                     std::span<const std::string_view>(values));
  }
  static std::string LabelText(std::span<const std::string_view> names,
                               std::span<const std::string_view> values);
  // Adds amount (0 makes the series appear) to a series of a counter.
  void Add(std::string_view name, std::string_view help, std::string labels, double amount);

  struct Family {
    std::string_view help;
    std::map<std::string, double> series;  // labels as text ({a="b"}) -> value
  };
  struct Durations {
    const Histogram* histogram = nullptr;
    std::vector<std::uint64_t> bucket_counts;
    std::uint64_t count = 0;
    double sum = 0;
  };

  bool keeps_ = true;
  mutable std::mutex mutex_;
  std::map<std::string, Family, std::less<>> counters_;
  std::map<std::string_view, Durations> histograms_;
  std::map<std::string_view, std::pair<const Gauge*, double>> gauges_;
  double start_time_ = 0;
};

}  // namespace common
