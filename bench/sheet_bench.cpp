// Spreadsheet service budgets: rendering a 40-student x 10-criterion sheet in
// process, and the POST + GET round trip through the real binary on loopback,
// with the service's resident memory before and after many sheets; and the
// school's summary of 3,000 assessments, read, rendered and through the binary.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>

#include "sheet/render.h"
#include "sheet/request.h"
#include "sheet/summary.h"
#include "sheet/summary_layout.h"
#include "support/sheet_service.h"
#include "support/sheet_workbook.h"

namespace {

using namespace std::chrono_literals;

// A class as the bot sends it: the title block named, one pupil absent and
// one not assessed yet, so every part of the sheet is drawn.
std::string ClassRequest(int students, int criteria) {
  std::string body = R"({"header":["7","2","CHSB"],"criteria":[)";
  for (int c = 0; c < criteria; ++c) {
    body += (c ? "," : "") + std::string("\"Criterion ") + std::to_string(c + 1) + " 10\"";
  }
  body += R"(],"students":[)";
  for (int s = 0; s < students; ++s) {
    body +=
        (s ? "," : "") + std::string(R"({"name":"Student Number )") + std::to_string(s + 1) + "\"";
    if (s == 1) {
      body += R"(,"absent":true})";
      continue;
    }
    if (s == 2) {
      body += "}";
      continue;
    }
    body += R"(,"points":[)";
    for (int c = 0; c < criteria; ++c) body += (c ? "," : "") + std::to_string((s + c) % 11);
    body += "]}";
  }
  return body + R"(],"class":"7A","template":"Final test","date":"2024-05-17"})";
}

void BM_Render40x10(benchmark::State& state) {
  auto sheet = sheet::ParseMarkSheet(ClassRequest(40, 10));
  if (!sheet) {
    state.SkipWithError(sheet.error().message.c_str());
    return;
  }
  testsupport::SheetTempDir dir;
  sheet::RenderOptions options{
      std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{5},
                                  std::chrono::day{17}},
      sheet::MarkBands{}, sheet::PreferredScratchDir(dir.path())};
  // A fresh name each time, as the service does: ext4 flushes a file that is
  // truncated and rewritten in place on close, which would time the disk.
  std::size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    auto file = dir.path() / (std::to_string(n++) + ".xlsx");
    auto rendered = sheet::RenderWorkbook(*sheet, file, options);
    if (!rendered) state.SkipWithError(rendered.error().text.c_str());
    bytes = std::filesystem::file_size(file);
    std::filesystem::remove(file);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Render40x10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The school's summary as the bot sends it for a large school: 150 teachers
// with 20 assessments each of about 25 pupils, over seven grades, a few
// pupils absent or without points yet.
std::string SummaryRequest(int teachers, int assessments_each) {
  std::string body =
      R"({"year":"2026/2027","quarter":"2","exam":"СОР","date":"2027-01-03","assessments":[)";
  for (int t = 0; t < teachers; ++t) {
    for (int a = 0; a < assessments_each; ++a) {
      const int n = t * assessments_each + a;
      const int pupils = 22 + n % 7;
      const int absent = n % 3;
      const int assessed = pupils - absent - (n % 10 == 0 ? 2 : 0);
      body += fmt::format(
          R"({}{{"teacher":"Учитель Номер {}","template":"СОР {} по предмету","grade":"{}",)"
          R"("class":"{}А","date":"2026-10-{:02}","pupils":{},"absent":{},"max":25,"totals":[)",
          n ? "," : "", t + 1, a + 1, 5 + n % 7, 5 + n % 7, 1 + n % 28, pupils, absent);
      for (int p = 0; p < assessed; ++p)
        body += fmt::format("{}{}", p ? "," : "", (n + p * 7) % 26);
      body += "]}";
    }
  }
  return body + "]}";
}

// What the service does with a summary once it is read: the layout and the
// workbook.
void BM_RenderSummary3000(benchmark::State& state) {
  auto summary = sheet::ParseSummary(SummaryRequest(150, 20));
  if (!summary) {
    state.SkipWithError(summary.error().message.c_str());
    return;
  }
  testsupport::SheetTempDir dir;
  const std::chrono::year_month_day day{std::chrono::year{2027}, std::chrono::month{1},
                                        std::chrono::day{3}};
  const auto scratch = sheet::PreferredScratchDir(dir.path());
  std::size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    auto file = dir.path() / (std::to_string(n++) + ".xlsx");
    auto rendered =
        sheet::RenderLayout(sheet::LayOutSummary(*summary, day, sheet::MarkBands{}), file, scratch);
    if (!rendered) state.SkipWithError(rendered.error().text.c_str());
    bytes = std::filesystem::file_size(file);
    std::filesystem::remove(file);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderSummary3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseSummary3000(benchmark::State& state) {
  std::string body = SummaryRequest(150, 20);
  for (auto _ : state) benchmark::DoNotOptimize(sheet::ParseSummary(body));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ParseSummary3000)->Unit(benchmark::kMillisecond);

void BM_Parse40x10(benchmark::State& state) {
  std::string body = ClassRequest(40, 10);
  for (auto _ : state) benchmark::DoNotOptimize(sheet::ParseMarkSheet(body));
}
BENCHMARK(BM_Parse40x10)->Unit(benchmark::kMicrosecond);

// The real binary, started once for the round-trip benchmarks.
class RunningService {
 public:
  static RunningService& Get() {
    static RunningService service;
    return service;
  }
  int port() const { return port_; }
  long ResidentKb() const {
    std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

  ~RunningService() {
    if (process_ && process_->Running()) {
      process_->Signal(SIGTERM);
      process_->Wait(std::chrono::seconds(30));
    }
  }

 private:
  RunningService() {
    auto started = testsupport::StartSheetServiceOnTcp({"SHEET_SERVICE_TTL_SECONDS=5"});
    if (!started) return;
    port_ = started->port;
    process_.emplace(std::move(started->process));
  }
  std::optional<testsupport::ChildProcess> process_;
  int port_ = 0;
};

// One order and its download over one kept-alive connection, as the bot does.
bool RoundTrip(httplib::Client& client, const std::string& body) {
  auto posted = client.Post("/v1/xlsx", body, "application/json");
  if (!posted || posted->status != 200) return false;
  auto files = posted->body.find("/files/");
  auto end = posted->body.rfind('"');
  if (files == std::string::npos || end < files) return false;
  auto fetched = client.Get(posted->body.substr(files, end - files));
  return fetched && fetched->status == 200 && fetched->body.starts_with("PK");
}

// A kept-alive client of the running service, like the bot's libcurl handle;
// nothing (and the benchmark skipped) when the service is not there.
std::unique_ptr<httplib::Client> ServiceClient(benchmark::State& state) {
  auto& service = RunningService::Get();
  if (service.port() == 0) {
    state.SkipWithError("sheet-service did not start");
    return nullptr;
  }
  auto client = std::make_unique<httplib::Client>("127.0.0.1", service.port());
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);  // as libcurl does by default
  return client;
}

void BM_RoundTrip40x10(benchmark::State& state) {
  auto client = ServiceClient(state);
  if (!client) return;
  std::string body = ClassRequest(40, 10);
  for (auto _ : state) {
    if (!RoundTrip(*client, body)) {
      state.SkipWithError("round trip failed");
      return;
    }
  }
}
BENCHMARK(BM_RoundTrip40x10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The summary posted to the real binary, the workbook in the answer, as the
// bot asks for it.
void BM_SummaryRoundTrip3000(benchmark::State& state) {
  auto client = ServiceClient(state);
  if (!client) return;
  client->set_read_timeout(std::chrono::seconds(60));
  const std::string body = SummaryRequest(150, 20);
  const httplib::Headers accept = {
      {"Accept", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}};
  for (auto _ : state) {
    auto answer = client->Post("/v1/summary", accept, body, "application/json");
    if (!answer || answer->status != 200 || !answer->body.starts_with("PK")) {
      state.SkipWithError("the summary was not made");
      return;
    }
  }
}
BENCHMARK(BM_SummaryRoundTrip3000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory of the service over 10,000 sheets, sampled along the way.
// Workbooks live 5 s here, so the registry and the directory reach their
// steady size early and any growth after that would be a leak.
void BM_ServiceMemoryOver10kSheets(benchmark::State& state) {
  auto client = ServiceClient(state);
  if (!client) return;
  auto& service = RunningService::Get();
  std::string body = ClassRequest(40, 10);
  state.counters["rss_start_kb"] = static_cast<double>(service.ResidentKb());
  for (auto _ : state) {
    for (int i = 1; i <= 10000; ++i) {
      if (!RoundTrip(*client, body)) {
        state.SkipWithError("round trip failed");
        return;
      }
      if (i % 2500 == 0) {
        state.counters["rss_after_" + std::to_string(i) + "_kb"] =
            static_cast<double>(service.ResidentKb());
      }
    }
  }
}
BENCHMARK(BM_ServiceMemoryOver10kSheets)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  sheet::KeepFreedMemoryForReuse();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
