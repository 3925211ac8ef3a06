#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

// The bot's counters, rendered in Prometheus's text format. main makes one
// and hands it to whoever counts; it is safe from any thread. Labels name
// kinds, methods and results, never a chat or a user.
class Metrics {
 public:
  using Labels = std::vector<std::pair<std::string, std::string>>;

  Metrics();

  // Adds one to the counter name{labels}; name ends in _total.
  void Count(std::string_view name, const Labels& labels = {});
  // Makes the counter appear, at 0, before anything counted it.
  void Declare(std::string_view name, const Labels& labels = {});
  // One update's handling time in the markbot_update_duration_seconds histogram.
  void ObserveUpdate(std::chrono::duration<double> seconds);

  // The text format (version 0.0.4).
  std::string Render() const;

  // The histogram's upper bounds, in seconds.
  static constexpr double kBuckets[] = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                        0.5,   1,    2.5,   5,    10,  30};

 private:
  // The series of a counter, made when first named; mutex_ is held.
  std::map<std::string, double>& Family(std::string_view name);

  mutable std::mutex mutex_;
  // name -> labels as text ({a="b"}) -> value
  std::map<std::string, std::map<std::string, double>, std::less<>> counters_;
  std::uint64_t bucket_counts_[std::size(kBuckets)] = {};
  std::uint64_t update_count_ = 0;
  double update_sum_ = 0;
  double start_time_ = 0;
};

}  // namespace common
