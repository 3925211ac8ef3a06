#include "common/metrics.h"

#include <fmt/format.h>

namespace common {
namespace {

// A label value as the text format quotes it.
std::string Escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string LabelText(const Metrics::Labels& labels) {
  if (labels.empty()) return {};
  std::string out = "{";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += fmt::format("{}=\"{}\"", labels[i].first, Escaped(labels[i].second));
  }
  out.push_back('}');
  return out;
}

std::string_view Help(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kHelp[] = {
      {"markbot_updates_total", "Updates handled, by kind."},
      {"markbot_bot_api_calls_total", "Bot API calls made, by method (retries not counted)."},
      {"markbot_bot_api_errors_total", "Bot API calls that failed, by method and HTTP status."},
      {"markbot_bot_api_retries_total", "Bot API calls tried again."},
      {"markbot_database_errors_total", "Database statements or transactions that failed."},
      {"markbot_sheets_total", "Mark sheets delivered or failed, by result."},
  };
  for (const auto& [known, help] : kHelp) {
    if (known == name) return help;
  }
  return "A counter of the bot.";
}

}  // namespace

Metrics::Metrics()
    : start_time_(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                      .count()) {}

std::map<std::string, double>& Metrics::Family(std::string_view name) {
  auto family = counters_.find(name);
  if (family == counters_.end()) family = counters_.try_emplace(std::string(name)).first;
  return family->second;
}

void Metrics::Count(std::string_view name, const Labels& labels) {
  std::lock_guard lock(mutex_);
  Family(name)[LabelText(labels)] += 1;
}

void Metrics::Declare(std::string_view name, const Labels& labels) {
  std::lock_guard lock(mutex_);
  Family(name).try_emplace(LabelText(labels), 0);
}

void Metrics::ObserveUpdate(std::chrono::duration<double> seconds) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < std::size(kBuckets); ++i) {
    if (seconds.count() <= kBuckets[i]) ++bucket_counts_[i];
  }
  ++update_count_;
  update_sum_ += seconds.count();
}

std::string Metrics::Render() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& [name, series] : counters_) {
    out += fmt::format("# HELP {} {}\n# TYPE {} counter\n", name, Help(name), name);
    for (const auto& [labels, value] : series) out += fmt::format("{}{} {}\n", name, labels, value);
  }
  constexpr std::string_view kHistogram = "markbot_update_duration_seconds";
  out += fmt::format("# HELP {} Time taken to handle one update.\n# TYPE {} histogram\n",
                     kHistogram, kHistogram);
  for (std::size_t i = 0; i < std::size(kBuckets); ++i) {
    out += fmt::format("{}_bucket{{le=\"{}\"}} {}\n", kHistogram, kBuckets[i], bucket_counts_[i]);
  }
  out += fmt::format("{}_bucket{{le=\"+Inf\"}} {}\n", kHistogram, update_count_);
  out +=
      fmt::format("{}_sum {}\n{}_count {}\n", kHistogram, update_sum_, kHistogram, update_count_);
  out += fmt::format(
      "# HELP process_start_time_seconds Start time of the process since the Unix epoch.\n"
      "# TYPE process_start_time_seconds gauge\nprocess_start_time_seconds {:.3f}\n",
      start_time_);
  return out;
}

}  // namespace common
