// What hostile peers can take from the sheet service: the real binary against
// 64 peers at once, each posting bodies of a mebibyte of "[" to /v1/xlsx,
// while a well-formed mark sheet is ordered; the service's resident memory at
// its peak, and how soon it falls back once they stop. Once with the
// service's default settings, once with a connection for every peer, so that
// every body is read. Then the peak of two of the largest summaries made at
// once, which the unit's MemoryMax= must stay above.
//
// Prints rows of a Markdown table on standard output; progress goes to
// standard error.
#include <fmt/format.h>
#include <httplib.h>
#include <signal.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/sheet_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPeers = 64;
constexpr int kBodiesEach = 8;
constexpr long kPeakTargetKb = 150 * 1024;
constexpr long kRestTargetKb = 40 * 1024;
constexpr auto kFallBackWithin = 5s;
constexpr char kXlsx[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

void Say(const std::string& what) { std::fprintf(stderr, "sheet_peers_bench: %s\n", what.c_str()); }

// The real binary on a free port, stopped when this goes.
class Service {
 public:
  explicit Service(std::vector<std::string> env) {
    auto started = testsupport::StartSheetServiceOnTcp(std::move(env));
    if (!started) {
      Say(started.error().text);
      return;
    }
    port_ = started->port;
    process_.emplace(std::move(started->process));
  }
  ~Service() {
    if (process_ && process_->Running()) {
      process_->Signal(SIGTERM);
      process_->Wait(30s);
    }
  }
  bool running() const { return port_ != 0; }
  int port() const { return port_; }

  // A line of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
  long StatusKb(const std::string& key) const {
    std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return -1;
  }

  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120s);
    client.set_write_timeout(30s);
    return client;
  }

 private:
  std::optional<testsupport::ChildProcess> process_;
  int port_ = 0;
};

// A class of 40 pupils and 10 criteria, as the bot sends it.
std::string MarkSheet() {
  std::string body = R"({"header":["7","2","CHSB"],"criteria":[)";
  for (int c = 0; c < 10; ++c) body += fmt::format("{}\"Criterion {} 10\"", c ? "," : "", c + 1);
  body += R"(],"students":[)";
  for (int s = 0; s < 40; ++s) {
    body += fmt::format(R"({}{{"name":"Student Number {}","points":[)", s ? "," : "", s + 1);
    for (int c = 0; c < 10; ++c) body += fmt::format("{}{}", c ? "," : "", (s + c) % 11);
    body += "]}";
  }
  return body + R"(],"class":"7A","template":"Final test","date":"2024-05-17"})";
}

// The most a summary may hold: 10,000 assessments and 500,000 totals; padded,
// each assessment's template has a long name of its own, so that the body
// comes near its 32 MiB and the workbook holds 10,000 long texts.
std::string LargestSummary(std::size_t template_bytes) {
  std::string body =
      R"({"year":"2026/2027","quarter":"2","exam":"СОР","date":"2027-01-03","assessments":[)";
  std::string padding(template_bytes, 'x');
  for (int n = 0; n < 10000; ++n) {
    body += fmt::format(
        R"({}{{"teacher":"Учитель Номер {}","template":"СОР {} {}","grade":"{}",)"
        R"("class":"{}А","date":"2026-10-{:02}","pupils":50,"absent":0,"max":25,"totals":[)",
        n ? "," : "", n / 20 + 1, n + 1, padding, 5 + n % 7, 5 + n % 7, 1 + n % 28);
    for (int p = 0; p < 50; ++p) body += fmt::format("{}{}", p ? "," : "", (n + p * 7) % 26);
    body += "]}";
  }
  return body + "]}";
}

// Bytes in use on the memory file system where the service keeps its
// scratch files; they count against the unit's memory as its heap does.
long ScratchKb() {
  struct statvfs fs{};
  if (statvfs("/dev/shm", &fs) != 0) return 0;
  return static_cast<long>((fs.f_blocks - fs.f_bfree) * fs.f_frsize / 1024);
}

std::string Mb(long kb) { return fmt::format("{:.1f} MB", static_cast<double>(kb) / 1024); }

// Polls the resident size until it is under target; the time it took, or
// none when it was not within the wait.
std::optional<std::chrono::milliseconds> FallsUnder(const Service& service, long target_kb,
                                                    std::chrono::milliseconds wait) {
  auto start = Clock::now();
  while (Clock::now() - start <= wait) {
    if (service.StatusKb("VmRSS") < target_kb) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

void HostilePass(const std::string& name, std::vector<std::string> env) {
  Service service(std::move(env));
  if (!service.running()) {
    std::printf("| peers, %s | the service did not start | |\n", name.c_str());
    return;
  }
  long rest_kb = service.StatusKb("VmRSS");
  Say(fmt::format("{}: {} peers, {} bodies each", name, kPeers, kBodiesEach));
  const std::string brackets(1 << 20, '[');
  std::mutex mutex;
  std::map<std::string, int> outcomes;
  std::atomic<bool> attacking{true};
  std::vector<std::thread> peers;
  for (int p = 0; p < kPeers; ++p) {
    peers.emplace_back([&] {
      auto client = service.Client();
      for (int i = 0; i < kBodiesEach; ++i) {
        auto res = client.Post("/v1/xlsx", brackets, "application/json");
        std::string outcome = res ? std::to_string(res->status) : "cut";
        std::lock_guard lock(mutex);
        ++outcomes[outcome];
      }
    });
  }
  // The honest client, ordering again after each 503 as the bot would.
  int refused = 0;
  std::optional<std::chrono::milliseconds> answered;
  std::thread honest([&] {
    const std::string sheet = MarkSheet();
    auto start = Clock::now();
    while (attacking && !answered) {
      auto res = service.Client().Post("/v1/xlsx", {{"Accept", kXlsx}}, sheet, "application/json");
      if (res && res->status == 200 && res->body.starts_with("PK")) {
        answered = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      } else {
        ++refused;
        std::this_thread::sleep_for(20ms);
      }
    }
  });
  for (auto& peer : peers) peer.join();
  attacking = false;
  honest.join();
  long peak_kb = service.StatusKb("VmHWM");
  auto fell = FallsUnder(service, kRestTargetKb, kFallBackWithin);

  std::string counts;
  for (const auto& [outcome, count] : outcomes) {
    counts += fmt::format("{}{} {}", counts.empty() ? "" : ", ", count, outcome);
  }
  std::string fell_text = fell ? fmt::format("{} ms", fell->count())
                               : fmt::format("not within 5 s ({})", Mb(service.StatusKb("VmRSS")));
  std::string honest_text =
      answered ? fmt::format("made after {} ms, {} refusals first", answered->count(), refused)
               : fmt::format("not made ({} refusals)", refused);
  std::printf("| peers, %s: 64 at once, 1 MiB of \"[\" each (%s) | peak %s (at rest %s) | < %s |\n",
              name.c_str(), counts.c_str(), Mb(peak_kb).c_str(), Mb(rest_kb).c_str(),
              Mb(kPeakTargetKb).c_str());
  std::printf("| peers, %s: back under 40 MB after | %s | < 5 s |\n", name.c_str(),
              fell_text.c_str());
  std::printf("| peers, %s: a mark sheet ordered meanwhile | %s | answered |\n", name.c_str(),
              honest_text.c_str());
}

// Each on a fresh service, so that its peak is its own.
void SummaryPass() {
  struct Variant {
    const char* name;
    std::size_t template_bytes;
  } variants[] = {{"10,000 assessments, 500,000 totals", 0}, {"the same padded near 32 MiB", 3000}};
  for (const auto& variant : variants) {
    Service service({});
    if (!service.running()) {
      std::printf("| two largest summaries | the service did not start | |\n");
      return;
    }
    const std::string body = LargestSummary(variant.template_bytes);
    Say(fmt::format("two summaries of {} KiB at once", body.size() / 1024));
    std::atomic<int> made{0};
    std::atomic<std::size_t> workbook_bytes{0};
    std::atomic<bool> asking{true};
    const long scratch_at_rest_kb = ScratchKb();
    long scratch_peak_kb = 0;
    std::thread sampler([&] {
      while (asking) {
        scratch_peak_kb = std::max(scratch_peak_kb, ScratchKb() - scratch_at_rest_kb);
        std::this_thread::sleep_for(2ms);
      }
    });
    auto start = Clock::now();
    std::vector<std::thread> askers;
    for (int i = 0; i < 2; ++i) {
      askers.emplace_back([&] {
        auto res =
            service.Client().Post("/v1/summary", {{"Accept", kXlsx}}, body, "application/json");
        if (res && res->status == 200) {
          ++made;
          workbook_bytes = res->body.size();
        }
      });
    }
    for (auto& asker : askers) asker.join();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    asking = false;
    sampler.join();
    long peak_kb = service.StatusKb("VmHWM");
    auto fell = FallsUnder(service, kRestTargetKb, kFallBackWithin);
    std::string fell_text = fell ? fmt::format("under 40 MB {} ms later", fell->count())
                                 : fmt::format("{} 5 s later", Mb(service.StatusKb("VmRSS")));
    std::printf(
        "| two largest summaries at once: %s (%zu KiB each, workbooks of %zu KiB) | peak %s "
        "resident and %s of scratch files, %d of 2 made in %lld ms; %s | under MemoryMax= |\n",
        variant.name, body.size() / 1024, workbook_bytes.load() / 1024, Mb(peak_kb).c_str(),
        Mb(scratch_peak_kb).c_str(), made.load(), static_cast<long long>(took.count()),
        fell_text.c_str());
  }
}

}  // namespace

int main() {
  // A peer the service cuts off finds its socket closed while still writing.
  signal(SIGPIPE, SIG_IGN);
  HostilePass("default settings", {});
  HostilePass("a connection for each", {"SHEET_SERVICE_MAX_CONNECTIONS=64"});
  SummaryPass();
  return 0;
}
