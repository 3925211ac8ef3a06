// Spreadsheet service budgets: rendering a 40-student x 10-criterion sheet in
// process, and the POST + GET round trip through the real binary on loopback,
// with the service's resident memory before and after many sheets.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>

#include "sheet/render.h"
#include "sheet/request.h"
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
