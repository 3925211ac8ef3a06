// The metrics' exposition: what a scrape shows from the start, and a count
// landing in its own series under the help text declared with its counter.

#include "common/metrics.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using common::Metrics;
namespace metric = common::metric;

// The exposition up to the start time, which changes from run to run.
std::string Exposition(const Metrics& metrics) {
  // The cut relies on the start time being rendered after everything the tests compare. If its
  // heading is absent, find gives npos and substr returns the whole text.
  std::string text = metrics.Render();
  return text.substr(0, text.find("# HELP process_start_time_seconds"));
}

// A histogram before anything was observed.
std::string EmptyHistogram(const std::string& name, const std::string& help,
                           std::initializer_list<const char*> bounds) {
  // The pieces follow the order the exposition must have: help, type, a bucket for each bound, the
  // +Inf bucket, sum and count. The bounds are strings so that they appear exactly as written,
  // with no number formatting between.
  std::string text = "# HELP " + name + " " + help + "\n# TYPE " + name + " histogram\n";
  for (const char* bound : bounds) {
    text += name + "_bucket{le=\"" + std::string(bound) + "\"} 0\n";
  }
  return text + name + "_bucket{le=\"+Inf\"} 0\n" + name + "_sum 0\n" + name + "_count 0\n";
}

// The whole text before the start time is compared, so a newly declared series that starts at zero
// must be added here in its place. The Bot API errors, labelled by method and status, are absent
// until the first one is counted.
TEST(Metrics, ShowTheDeclaredSeriesAtZeroBeforeAnythingIsCounted) {
  Metrics metrics;
  EXPECT_EQ(
      Exposition(metrics),
      "# HELP markbot_bot_api_retries_total Bot API calls tried again.\n"
      "# TYPE markbot_bot_api_retries_total counter\n"
      "markbot_bot_api_retries_total 0\n"
      "# HELP markbot_database_errors_total Database statements or transactions that "
      "failed.\n"
      "# TYPE markbot_database_errors_total counter\n"
      "markbot_database_errors_total 0\n"
      "# HELP markbot_sheets_total Mark sheets delivered or failed, by result.\n"
      "# TYPE markbot_sheets_total counter\n"
      "markbot_sheets_total{result=\"failed\"} 0\n"
      "markbot_sheets_total{result=\"made\"} 0\n" +
          EmptyHistogram("markbot_sheet_job_age_seconds",
                         "Time from a document's request to its delivery, or to the "
                         "teacher's notice that it failed.",
                         {"0.25", "0.5", "1", "2.5", "5", "10", "30", "60", "120", "300", "900"}) +
          EmptyHistogram("markbot_update_duration_seconds", "Time taken to handle one update.",
                         {"0.005", "0.01", "0.025", "0.05", "0.1", "0.25", "0.5", "1", "2.5", "5",
                          "10", "30"}));
}

// Label values are passed in the order the counter declares them, here method and then status. Two
// equal calls add up in one series, and getUpdates is shown before sendMessage although it was
// counted later, so the order is not that of arrival.
TEST(Metrics, CountEachSeriesByItsLabelsInTheCountersOrder) {
  Metrics metrics;
  metrics.Count(metric::kBotApiErrors, {"sendMessage", "400"});
  metrics.Count(metric::kBotApiErrors, {"sendMessage", "400"});
  metrics.Count(metric::kBotApiErrors, {"getUpdates", "none"});
  metrics.Count(metric::kSheets, {"made"});
  // Bounds are in seconds and buckets are cumulative. 8 ms is 0.008, which falls in the 0.01
  // bucket and all above it; 30 ms is 0.03, over 0.025, so it first shows at 0.05. The three
  // buckets checked below therefore read 1, 1 and 2.
  metrics.Observe(metric::kUpdateDuration, std::chrono::milliseconds(8));
  metrics.Observe(metric::kUpdateDuration, std::chrono::milliseconds(30));
  std::string text = Exposition(metrics);
  EXPECT_TRUE(text.starts_with(
      "# HELP markbot_bot_api_errors_total Bot API calls that failed, by method and HTTP status.\n"
      "# TYPE markbot_bot_api_errors_total counter\n"
      "markbot_bot_api_errors_total{method=\"getUpdates\",status=\"none\"} 1\n"
      "markbot_bot_api_errors_total{method=\"sendMessage\",status=\"400\"} 2\n"))
      << text;
  EXPECT_NE(text.find("markbot_sheets_total{result=\"made\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("markbot_update_duration_seconds_bucket{le=\"0.01\"} 1\n"
                      "markbot_update_duration_seconds_bucket{le=\"0.025\"} 1\n"
                      "markbot_update_duration_seconds_bucket{le=\"0.05\"} 2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("markbot_update_duration_seconds_count 2\n"), std::string::npos) << text;
}

// A gauge is not rendered at all before its first Set, so a missing gauge and one at 0 are
// different things. Set replaces the value rather than adding to it: 3 and then 2 shows 2, not 5.
TEST(Metrics, AGaugeShowsItsLastValueOnceSet) {
  Metrics metrics;
  EXPECT_EQ(metrics.Render().find("markbot_sheet_jobs_waiting"), std::string::npos);
  metrics.Set(metric::kSheetJobsWaiting, 3);
  metrics.Set(metric::kSheetJobsWaiting, 2);
  EXPECT_NE(metrics.Render().find("# TYPE markbot_sheet_jobs_waiting gauge\n"
                                  "markbot_sheet_jobs_waiting 2\n"),
            std::string::npos)
      << metrics.Render();
}

// Even the zero series that a fresh Metrics shows are missing here, both before and after
// something is counted or observed.
TEST(Metrics, TheRegistryOfNobodyKeepsNothing) {
  Metrics::None().Count(metric::kUpdates, {"message"});
  Metrics::None().Observe(metric::kUpdateDuration, std::chrono::seconds(1));
  EXPECT_EQ(Exposition(Metrics::None()), "");
}

}  // namespace
