/*
 * Runs the real sheet-service program as a child process and checks what it answers over HTTP,
 * what it logs, what it leaves on disk and how it exits. The tests over TCP build a Service, which
 * starts the process and stops it again in its destructor; they post JSON, cut the returned link
 * down to a local path, fetch the workbook and read its cells back. The Unix socket and settings
 * tests start the process directly, because they need a different listener or expect the start to
 * fail. The limit tests talk through RawConnection, which can leave a request unfinished. Settings
 * travel in environment variables, so each setting under test gets a process of its own.
 */
#include "support/sheet_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sheet/file_store.h"
#include "support/process.h"
#include "support/sheet_workbook.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The default body of Service::Order. Both criteria have a maximum of 10, so Ann has 8 + 9 = 17 of
// 20 and Ben 20 of 20; the cell checks rely on these sums.
constexpr char kAnnAndBen[] =
    R"({"header":["7","2","CHSB"],"criteria":["Writing 10","Speaking 10"],)"
    R"("students":[{"name":"Ann","points":[8,9]},{"name":"Ben","points":[10,10]}]})";
// Serves two ways: as the Content-Type expected of a workbook, and as the Accept header that makes
// the service put the workbook into the answer instead of a link.
constexpr char kXlsx[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

testsupport::ProcessOptions WithEnv(std::vector<std::string> env) {
  testsupport::ProcessOptions options;
  options.env = std::move(env);
  return options;
}

// The real binary on a port of its own choosing, with a private directory
// for its files.
class Service {
 public:
  // A constructor cannot use gtest's ASSERT macros, which return from the function with a value of
  // void type. A failed start is therefore recorded with ADD_FAILURE and leaves process_ empty and
  // port_ at 0, and the test body still runs on. Pass use_own_dir as false when the test names its
  // own SHEET_SERVICE_DIR or wants the service to choose a directory.
  explicit Service(std::vector<std::string> env = {}, bool use_own_dir = true,
                   std::string log_path = {}) {
    if (use_own_dir) env.push_back("SHEET_SERVICE_DIR=" + dir_.path().string());
    auto started = testsupport::StartSheetServiceOnTcp(std::move(env), std::move(log_path));
    if (!started) {
      ADD_FAILURE() << started.error().text;
      return;
    }
    port_ = started->port;
    process_.emplace(std::move(started->process));
  }

  // A stop as in production, so that a crash on the way out shows and the
  // service's own temporary directory does not outlive the test.
  ~Service() {
    // A test that has already stopped the process itself finds Running() false here, so it is
    // neither signalled nor waited for a second time.
    if (process_ && process_->Running()) {
      process_->Signal(SIGTERM);
      EXPECT_EQ(process_->Wait(30s), 0) << process_->Output();
    }
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Each call makes a new client, so calls do not share a connection and threads can each have
  // their own. The timeouts turn a service that hangs into a failed request rather than a test
  // that never ends.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(10s);
    client.set_read_timeout(30s);
    return client;
  }

  // The path part of a link the service handed out.
  static std::string PathOf(const std::string& url) {
    auto files = url.find("/files/");
    return files == std::string::npos ? url : url.substr(files);
  }

  // Posts a mark sheet and returns the link from the answer. On failure it records a test failure
  // and returns an empty string, so callers can go on, and a check that the result is not empty is
  // enough to show that the service still works.
  std::string Order(const std::string& body = kAnnAndBen) {
    auto client = Client();
    auto res = client.Post("/v1/xlsx", body, "application/json");
    if (!res || res->status != 200) {
      ADD_FAILURE() << "POST failed: " << (res ? res->body : httplib::to_string(res.error()));
      return {};
    }
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which fails
    // the is_object check below instead of throwing out of the test.
    auto doc = nlohmann::json::parse(res->body, nullptr, false);
    if (!doc.is_object() || !doc.contains("URL") || !doc["URL"].is_string()) {
      ADD_FAILURE() << "unexpected answer " << res->body;
      return {};
    }
    return doc["URL"];
  }

  int port() const { return port_; }
  testsupport::ChildProcess& process() { return *process_; }
  const fs::path& dir() const { return dir_.path(); }

 private:
  // Exists even when use_own_dir is false, but is then not passed to the service. Being declared
  // before process_, it is destroyed after it, so the directory is still there while the process
  // shuts down.
  testsupport::SheetTempDir dir_;
  // Empty when the start failed, so process() may be called only after a successful start.
  std::optional<testsupport::ChildProcess> process_;
  int port_ = 0;
};

TEST(SheetService, OrdersAWorkbookAndDeliversItForDownload) {
  Service service;
  std::string url = service.Order();
  const std::string prefix = "http://127.0.0.1:" + std::to_string(service.port()) + "/files/";
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  EXPECT_TRUE(url.ends_with(".xlsx")) << url;
  // The id is what remains between the prefix and the suffix; the 5 is the length of ".xlsx".
  EXPECT_TRUE(
      sheet::FileStore::IsValidId(url.substr(prefix.size(), url.size() - prefix.size() - 5)))
      << url;

  auto res = service.Client().Get(Service::PathOf(url));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), kXlsx);
  EXPECT_NE(res->get_header_value("Content-Disposition").find("filename="), std::string::npos);

  testsupport::SheetTempDir scratch;
  fs::path file = scratch.path() / "fetched.xlsx";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ReadWorkbook opens it.
  std::ofstream(file, std::ios::binary) << res->body;
  auto book = testsupport::ReadWorkbook(file);
  ASSERT_TRUE(book.has_value()) << book.error().text;
  const auto& cells = (*book)["cells"];
  EXPECT_EQ(cells["C2"]["value"], "7");
  EXPECT_EQ(cells["C7"]["value"], "Writing (10)");
  EXPECT_EQ(cells["B8"]["value"], "Ann");
  EXPECT_EQ(cells["E8"]["value"], 17);
  EXPECT_EQ(cells["B9"]["value"], "Ben");
  EXPECT_EQ(cells["E9"]["value"], 20);
  // Both the value and the formula are checked: the total must be right as read, and it must also
  // follow when somebody edits a point in C9 or D9.
  EXPECT_EQ(cells["E9"]["formula"], "=SUM(C9:D9)");
  EXPECT_EQ(cells["H8"]["value"], 5) << "17 of 20 is exactly 85 %";
}

// The request as a newer bot sends it: absences, a pupil not assessed yet,
// the title block's names, the date and the words in Russian.
constexpr char kWholeRequest[] = R"({"header":["7","2","СОР"],)"
                                 R"("criteria":["Жазылым 10","Айтылым 10"],)"
                                 R"("students":[{"name":"Әлия Серікқызы","points":[8,9]},)"
                                 R"({"name":"Бекзат","absent":true},{"name":"Данияр"},)"
                                 R"({"name":"Ерлан","points":[4,3]}],)"
                                 R"("class":"7 «А»","template":"Итоговая работа",)"
                                 R"("date":"2026-12-14",)"
                                 R"("labels":{"sheet":"Ведомость","title":"Ведомость оценок",)"
                                 R"("template":"Шаблон","class":"Класс","absent":"отс.",)"
                                 R"("mark":"Оценка","quality":"Качество знаний",)"
                                 R"("success":"Успеваемость","page":"Стр. {page} из {pages}",)"
                                 R"("no such label":"ignored"}})";

TEST(SheetService, ReadsTheWholeRequestBackFromTheWorkbookWithTheSchoolsBands) {
  // The same request gives different marks under each set of bands. With "30,60,90", 85 % lies
  // from 60 up to 90 and gives a 4, and 35 % lies from 30 up to 60 and gives a 3. Quality counts
  // marks 4 and 5, one of two pupils in both cases; success counts 3 and above, so it rises from
  // 0.5 to 1.
  struct Case {
    const char* bands;  // SHEET_MARK_BANDS, or nothing for the default
    int ann_mark, erlan_mark;
    double quality, success;
  } cases[] = {
      // 17 of 20 is 85 %, 7 of 20 is 35 %.
      {nullptr, 5, 2, 0.5, 0.5},
      {"30,60,90", 4, 3, 0.5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bands ? c.bands : "default bands");
    std::vector<std::string> env;
    // The variable is left out altogether for the default case, so that the program's built-in
    // bands are what is tested.
    if (c.bands) env.push_back(std::string("SHEET_MARK_BANDS=") + c.bands);
    Service service(env);
    auto res = service.Client().Get(Service::PathOf(service.Order(kWholeRequest)));
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    testsupport::SheetTempDir scratch;
    fs::path file = scratch.path() / "whole.xlsx";
    std::ofstream(file, std::ios::binary) << res->body;
    auto book = testsupport::ReadWorkbook(file);
    ASSERT_TRUE(book.has_value()) << book.error().text;
    EXPECT_EQ((*book)["sheets"], nlohmann::json::array({"Ведомость"}));
    // The placeholders of the "page" label become the spreadsheet's own footer codes: {page} turns
    // into &P and {pages} into &N, while &C centres the text.
    EXPECT_EQ((*book)["footer"], "&CСтр. &P из &N");
    const auto& cells = (*book)["cells"];
    // The title block pushes the table down, so the pupils begin in row 10 here and not in row 8.
    // An absent pupil shows the label under each criterion but has no total and no mark, and a
    // pupil without points has empty cells; neither counts as assessed. That leaves 2 of 4, and an
    // average of (0.85 + 0.35) / 2 = 0.6.
    struct Cell {
      const char* cell;
      nlohmann::json value;
    } expected[] = {
        {"A1", "Ведомость оценок"},
        {"B2", "Шаблон"},
        {"C2", "Итоговая работа"},
        {"B3", "Класс"},
        {"C3", "7 «А»"},
        {"B4", "Grade"},  // a label left out stays English
        {"C6", "СОР"},
        {"C7", "2026-12-14T00:00:00"},
        {"C9", "Жазылым (10)"},
        {"H9", "Оценка"},
        {"B10", "Әлия Серікқызы"},
        {"E10", 17},
        {"H10", c.ann_mark},
        {"C11", "отс."},
        {"D11", "отс."},
        {"E11", nullptr},
        {"H11", nullptr},
        {"B12", "Данияр"},
        {"C12", nullptr},
        {"H12", nullptr},
        {"E13", 7},
        {"H13", c.erlan_mark},
        {"C17", 4},  // pupils in the class
        {"C18", 2},  // pupils assessed
        {"B24", "Качество знаний"},
        {"C24", c.quality},
        {"B25", "Успеваемость"},
        {"C25", c.success},
        {"C26", (0.85 + 0.35) / 2},
    };
    for (const auto& e : expected) {
      SCOPED_TRACE(e.cell);
      // Numbers are compared as doubles, so 17 and 17.0 are equal and a ratio may differ in its
      // last bits. The is_number check comes first because get<double>() throws on text or null.
      // Text and empty cells are compared as JSON values.
      if (e.value.is_number()) {
        ASSERT_TRUE(cells[e.cell]["value"].is_number()) << cells[e.cell];
        EXPECT_DOUBLE_EQ(cells[e.cell]["value"].get<double>(), e.value.get<double>());
      } else {
        EXPECT_EQ(cells[e.cell]["value"], e.value);
      }
    }
  }
}

TEST(SheetService, LinksStartWithThePublicAddress) {
  // The address has a path and ends in a slash; the link must keep the path and join "files/" to
  // it without doubling the slash.
  Service service({"SHEET_SERVICE_PUBLIC_URL=https://sheets.school.test/marks/"});
  std::string url = service.Order();
  EXPECT_EQ(url.rfind("https://sheets.school.test/marks/files/", 0), 0u) << url;
  // The public host is never contacted: PathOf drops it together with "/marks", and the request
  // goes to the local port.
  auto res = service.Client().Get(Service::PathOf(url));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(SheetService, ReadsTheBodyAsJsonWhateverItsContentType) {
  Service service;
  std::string body = R"({"criteria":["W 10"],"students":[)";
  // Each student adds up to 36 bytes, so 400 of them make roughly 14,000, well past the 8192
  // asserted below. A short body would pass even if the form limit still applied.
  for (int i = 0; i < 400; ++i) {
    body += std::string(i ? "," : "") + R"({"name":"Student )" + std::to_string(i) +
            R"(","points":[5]})";
  }
  body += "]}";
  ASSERT_GT(body.size(), 8192u) << "larger than httplib's limit for form bodies";
  auto client = service.Client();
  for (const char* type : {"application/x-www-form-urlencoded", "text/plain"}) {
    SCOPED_TRACE(type);
    auto res = client.Post("/v1/xlsx", body, type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
  }
  // Here the JSON is wrapped in a form part and is not the body itself, so it is refused even
  // though the same text was accepted under the two other types.
  auto multipart =
      client.Post("/v1/xlsx", httplib::MultipartFormDataItems{{"sheet", body, "", ""}});
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->status, 400) << multipart->body;
}

TEST(SheetService, AnswersBadRequestsWithAStatusAndAReason) {
  Service service;
  // Each case gives a request, the status and a piece of the reason that must appear in the
  // "error" field. The sizes are picked to reach one check at a time: 2^20 + 10 spaces are just
  // too long, while 2^20 - 1 brackets stay within the size limit and so get as far as the nesting
  // check.
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    int status;
    const char* mentions;
  } cases[] = {
      {"not JSON", "POST", "/v1/xlsx", "<html>", 400, "not valid JSON"},
      {"not an object", "POST", "/v1/xlsx", "[1,2]", 400, "JSON object"},
      {"header of numbers", "POST", "/v1/xlsx", R"({"header":[7]})", 400, "header[0]"},
      {"point as text", "POST", "/v1/xlsx",
       R"({"criteria":["W 5"],"students":[{"name":"A","points":["5"]}]})", 400,
       "students[0].points[0]"},
      {"fractional point", "POST", "/v1/xlsx",
       R"({"criteria":["W 5"],"students":[{"name":"A","points":[2.5]}]})", 400,
       "students[0].points[0] is not a whole number"},
      {"absent as text", "POST", "/v1/xlsx", R"({"students":[{"name":"A","absent":"yes"}]})", 400,
       "students[0].absent"},
      {"a date that does not exist", "POST", "/v1/xlsx", R"({"date":"2026-02-30"})", 400,
       "date must be a day"},
      {"labels as a list", "POST", "/v1/xlsx", R"({"labels":[]})", 400, "labels must be"},
      {"body over a mebibyte", "POST", "/v1/xlsx", std::string((1 << 20) + 10, ' '), 413,
       "larger than"},
      // The summary's larger limit is its own: a mark sheet stays within a mebibyte.
      {"mark sheet of two mebibytes", "POST", "/v1/xlsx",
       R"({"header":[")" + std::string(2 << 20, 'x') + R"("]})", 413,
       "the body is larger than 1048576 bytes"},
      // Every route reads its body through the same checks of shape.
      {"a mebibyte of brackets", "POST", "/v1/xlsx", std::string((1 << 20) - 1, '['), 400,
       "nested deeper than 32 levels"},
      {"summary not JSON", "POST", "/v1/summary", "<html>", 400, "not valid JSON"},
      {"summary total as text", "POST", "/v1/summary",
       R"({"assessments":[{"pupils":3,"totals":[5,"Secret"]}]})", 400,
       "assessments[0].totals[1] is a string, not a number"},
      {"summary of too many assessments", "POST", "/v1/summary",
       [] {
         std::string body = R"({"assessments":[{})";
         // One empty assessment is already in the text, so these make 10,001 in about 30 kB. The
         // refusal therefore comes from their number and not from the size of the body.
         for (int i = 0; i < 10000; ++i) body += ",{}";
         return body + "]}";
       }(),
       413, "too many assessments"},
      {"summary over 32 mebibytes", "POST", "/v1/summary",
       R"({"year":")" + std::string(32 << 20, 'x') + R"("})", 413,
       "the body is larger than 33554432 bytes"},
      {"GET the summary address", "GET", "/v1/summary", "", 405, "method"},
      {"too many students", "POST", "/v1/xlsx",
       [] {
         std::string body = R"({"students":[)";
         // The first round adds no comma, which keeps the list valid JSON; 1001 students are then
         // refused for their number, in a body far below a mebibyte.
         for (int i = 0; i < 1001; ++i) body += std::string(i ? "," : "") + R"({"name":"S"})";
         return body + "]}";
       }(),
       413, "too many students"},
      {"unknown path", "GET", "/v2/xlsx", "", 404, "not found"},
      {"root", "GET", "/", "", 404, "not found"},
      {"GET the order address", "GET", "/v1/xlsx", "", 405, "method"},
      {"DELETE a file", "DELETE", "/files/0123456789abcdef0123456789abcdef.xlsx", "", 405,
       "method"},
      {"POST to health", "POST", "/healthz", "{}", 405, "method"},
  };
  auto client = service.Client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request is built by hand so that one loop can send any method. Content-Type is set only
    // when there is a body to describe.
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.body = c.body;
    if (!c.body.empty()) req.set_header("Content-Type", "application/json");
    auto res = client.send(req);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
    // Every refusal, even for an unknown path or a wrong method, must be a JSON object with an
    // "error" string, so a client can read the reason the same way each time.
    auto doc = nlohmann::json::parse(res->body, nullptr, false);
    ASSERT_TRUE(doc.is_object() && doc["error"].is_string()) << res->body;
    EXPECT_NE(doc["error"].get<std::string>().find(c.mentions), std::string::npos) << res->body;
    // The service's log says whom it refused, and why.
    std::string line = fmt::format("refused {} {} with {}: {}", c.method, c.path, c.status,
                                   doc["error"].get<std::string>());
    // The log line comes from another process and may arrive after the answer, so the test waits
    // for it. The line repeats the full text of "error", not just the piece looked for above.
    EXPECT_TRUE(service.process().WaitForOutput(line, 10s)) << line;
  }
  // None of that disturbed the service.
  EXPECT_FALSE(service.Order().empty());
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

TEST(SheetService, ServesNothingButAKnownIdsWorkbook) {
  Service service;
  std::string path = Service::PathOf(service.Order());
  // An id is 32 characters long. The names below are derived from a real one, so each differs from
  // a valid name in a single respect.
  std::string id = path.substr(std::string("/files/").size(), 32);
  std::string upper = id;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // Something the service must never hand out, right next to its files.
  std::ofstream(service.dir() / "secret.xlsx") << "secret";

  // These cover climbing out of the directory, a file that exists but has no id for a name, a
  // wrong case or suffix, an id one character too long or too short, a character that is no hex
  // digit, a well-formed id nobody was given, and a very long name. All get the same 404, so the
  // answer does not tell which rule a name broke.
  const std::string tricks[] = {
      "/files/../x",
      "/files/%2e%2e/%2e%2e/etc/passwd",
      "/files//etc/passwd",
      "/files/",
      "/files/secret.xlsx",
      "/files/" + upper + ".xlsx",
      "/files/" + id,
      "/files/" + id + ".part",
      "/files/" + id + ".xlsx/",
      "/files/" + id + "0.xlsx",
      "/files/" + id.substr(1) + ".xlsx",
      "/files/" + std::string(31, '0') + "g.xlsx",
      "/files/" + std::string(32, '0') + ".xlsx",
      "/files/" + std::string(4000, 'a') + ".xlsx",
  };
  auto client = service.Client();
  for (const auto& trick : tricks) {
    // Keeps the name of 4000 letters from filling the failure message.
    SCOPED_TRACE(trick.substr(0, 80));
    auto res = client.Get(trick);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 404) << res->body.substr(0, 200);
  }
  // The untouched path must still work; otherwise a service that answered 404 to everything would
  // pass the loop above.
  auto real = client.Get(path);
  ASSERT_TRUE(real);
  EXPECT_EQ(real->status, 200);
}

TEST(SheetService, ForgetsWorkbooksAfterTheirTimeToLive) {
  // Declared before the service, so it is destroyed after the service has stopped. The test needs
  // a directory of its own because the old files have to be in place before the process starts.
  testsupport::SheetTempDir dir;
  // Left over from an earlier run: cleaned at start; other files are kept.
  const fs::path leftover = dir.path() / "0123456789abcdef0123456789abcdef.xlsx";
  const fs::path unrelated = dir.path() / "notes.txt";
  std::ofstream(leftover) << "old";
  std::ofstream(unrelated) << "mine";

  Service service({"SHEET_SERVICE_TTL_SECONDS=1", "SHEET_SERVICE_DIR=" + dir.path().string()},
                  /*use_own_dir=*/false);
  // No polling here: by the time the constructor returns, the service is up and the clean-up at
  // start must be finished.
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(unrelated));

  auto client = service.Client();
  // Two workbooks, because one can expire in two ways: the first is requested until it is refused,
  // the second is left alone until its file has gone.
  std::string fetched_path = Service::PathOf(service.Order());
  std::string swept_path = Service::PathOf(service.Order());
  // A request that gets no answer counts as -1, which ends the loop below and then fails the check
  // for 404.
  auto status = [&](const std::string& path) {
    auto res = client.Get(path);
    return res ? res->status : -1;
  };
  // Polled: the only promise is that it goes, not exactly when.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (status(fetched_path) == 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status(fetched_path), 404);

  // The one nobody asked for again is removed by the periodic sweep.
  auto swept_file = dir.path() / fs::path(swept_path).filename();
  while (fs::exists(swept_file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(fs::exists(swept_file));
  EXPECT_FALSE(fs::exists(dir.path() / fs::path(fetched_path).filename()));
  EXPECT_EQ(status(swept_path), 404);
}

TEST(SheetService, ServesConcurrentOrdersIndependently) {
  Service service;
  constexpr int kThreads = 8;
  constexpr int kOrdersEach = 5;
  std::atomic<int> delivered{0};
  // One slot per thread, sized before any thread starts. Each thread writes its own slot alone and
  // the slots are read after the joins, so no lock is needed.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop counter is captured by value because it changes while the threads run; the rest is
    // captured by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      auto client = service.Client();
      for (int i = 0; i < kOrdersEach; ++i) {
        std::string name = "Student " + std::to_string(t) + "-" + std::to_string(i);
        std::string body =
            R"({"criteria":["W 10"],"students":[{"name":")" + name + R"(","points":[7]}]})";
        auto posted = client.Post("/v1/xlsx", body, "application/json");
        if (!posted || posted->status != 200) {
          failures[t] = "POST " + (posted ? posted->body : httplib::to_string(posted.error()));
          return;
        }
        auto doc = nlohmann::json::parse(posted->body, nullptr, false);
        auto fetched = client.Get(Service::PathOf(doc.value("URL", "")));
        // A light check without unpacking: an xlsx file is a ZIP archive, which begins with "PK"
        // and stores the names of its entries uncompressed, so "sharedStrings" can be found in the
        // raw bytes.
        if (!fetched || fetched->status != 200 || !fetched->body.starts_with("PK") ||
            fetched->body.find("sharedStrings") == std::string::npos) {
          failures[t] = "GET failed";
          return;
        }
        ++delivered;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  // 8 threads with 5 orders each make 40. A thread that stopped early has left its reason in its
  // slot, checked just above.
  EXPECT_EQ(delivered.load(), kThreads * kOrdersEach);
}

TEST(SheetService, StopsCleanlyOnSigtermAndSigint) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    // Without SHEET_SERVICE_DIR the service makes a temporary directory itself, and that is the
    // one it must remove on the way out.
    Service service({}, /*use_own_dir=*/false);
    std::string output = service.process().Output();
    auto at = output.find("files in ");
    ASSERT_NE(at, std::string::npos) << output;
    at += std::string_view("files in ").size();
    // Reads the directory from the start message: the text from just after "files in " up to the
    // next space. If no space follows, the count is huge and substr takes the rest of the output.
    fs::path own_dir = output.substr(at, output.find(' ', at) - at);
    EXPECT_TRUE(fs::is_directory(own_dir));
    // Puts a workbook into the directory, so its removal has to cope with a directory that is not
    // empty.
    service.Order();

    ASSERT_TRUE(service.process().Signal(sig));
    EXPECT_EQ(service.process().Wait(30s), 0) << service.process().Output();
    EXPECT_FALSE(fs::exists(own_dir)) << "its own temporary directory is removed";
  }
}

TEST(SheetService, ExplainsItselfAndRefusesBadSettings) {
  // Started directly, since Service expects a process that stays up and listens, while these runs
  // must end by themselves.
  auto help = testsupport::ChildProcess::Start(testsupport::BuildPath("sheet-service"), {"--help"});
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(help->Wait(20s), 0);
  EXPECT_NE(help->Output().find("SHEET_SERVICE_LISTEN"), std::string::npos);
  EXPECT_NE(help->Output().find("POST /v1/summary"), std::string::npos);

  // Each case has one bad setting, and the message must name it. Among them are a port above
  // 65535, two band limits where three are expected, and limits that fall where "30,60,90" rises.
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"SHEET_SERVICE_TTL_SECONDS=soon"}, {}, "SHEET_SERVICE_TTL_SECONDS"},
      {{"SHEET_SERVICE_TTL_SECONDS=0"}, {}, "SHEET_SERVICE_TTL_SECONDS"},
      {{"SHEET_SERVICE_LISTEN=localhost"}, {}, "SHEET_SERVICE_LISTEN"},
      {{"SHEET_SERVICE_LISTEN=127.0.0.1:70000"}, {}, "SHEET_SERVICE_LISTEN"},
      {{"SHEET_SERVICE_LISTEN=127.0.0.1:-1"}, {}, "SHEET_SERVICE_LISTEN"},
      {{"SHEET_SERVICE_PUBLIC_URL=ftp://files.test"}, {}, "SHEET_SERVICE_PUBLIC_URL"},
      {{"SHEET_SERVICE_PUBLIC_URL=http://"}, {}, "SHEET_SERVICE_PUBLIC_URL"},
      {{"SHEET_MARK_BANDS=40,65"}, {}, "SHEET_MARK_BANDS"},
      {{"SHEET_MARK_BANDS=85,65,40"}, {}, "SHEET_MARK_BANDS"},
      {{"SHEET_SERVICE_DEADLINE_SECONDS=0"}, {}, "SHEET_SERVICE_DEADLINE_SECONDS"},
      {{"SHEET_SERVICE_MAX_CONNECTIONS=many"}, {}, "SHEET_SERVICE_MAX_CONNECTIONS"},
      {{"SHEET_SERVICE_BODY_BUDGET_MIB=0.5"}, {}, "SHEET_SERVICE_BODY_BUDGET_MIB"},
      {{}, {"--port=1"}, "--port=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mentions);
    auto child = testsupport::ChildProcess::Start(testsupport::BuildPath("sheet-service"), c.args,
                                                  WithEnv(c.env));
    ASSERT_TRUE(child.has_value());
    // Exit code 2 marks a bad setting; a socket already in use ends with 1 instead, as the socket
    // test below checks.
    EXPECT_EQ(child->Wait(20s), 2);
    std::string output = child->Output();
    EXPECT_NE(output.find(c.mentions), std::string::npos) << output;
    // Exactly one line break means one line of explanation, with no usage text or stack of
    // follow-up errors after it.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  }
}

}  // namespace

TEST(SheetService, GivesTheWorkbookInTheAnswerWhenAskedAndKeepsNoFile) {
  Service service;
  auto res = service.Client().Post("/v1/xlsx", {{"Accept", kXlsx}}, kAnnAndBen, "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), kXlsx);
  // These four bytes are the signature of a ZIP entry, with which an xlsx file begins. An
  // assertion, because reading anything else as a workbook would only give a less clear failure.
  ASSERT_TRUE(res->body.starts_with(std::string("PK\x03\x04", 4)));
  testsupport::SheetTempDir scratch;
  fs::path file = scratch.path() / "answered.xlsx";
  std::ofstream(file, std::ios::binary) << res->body;
  auto book = testsupport::ReadWorkbook(file);
  ASSERT_TRUE(book.has_value()) << book.error().text;
  EXPECT_EQ((*book)["cells"]["B9"]["value"], "Ben");
  // Nothing of it stays behind to be fetched.
  EXPECT_TRUE(fs::is_empty(service.dir()));
}

// The school's summary as the bot sends it: two grades, the first of an
// assessment with every mark and one where everybody was absent, the second
// of one not finished yet; the words in Russian.
constexpr char kSummary[] =
    R"({"year":"2026/2027","quarter":"2","exam":"СОР","date":"2027-01-03","assessments":[)"
    R"({"teacher":"Сарсенова Айгуль","template":"СОР 1 Алгебра","grade":"7","class":"7А",)"
    R"("date":"2026-10-20","pupils":5,"absent":1,"max":20,"totals":[17,13,8,7]},)"
    R"({"teacher":"Ким Наталья","template":"СОР 1 Физика","grade":"10","class":"10Б",)"
    R"("date":"2026-10-21","pupils":3,"absent":0,"max":10,"totals":[10]},)"
    R"({"teacher":"Иванов Пётр","template":"СОР 2 Алгебра","grade":"7","class":"7Б",)"
    R"("pupils":2,"absent":2,"max":20,"totals":[]}],)"
    R"("labels":{"sheet":"Сводная","title":"Сводный отчёт","year":"Учебный год",)"
    R"("subtotal":"Итого: {grade}","total":"Итого по школе","complete":"завершено",)"
    R"("unfinished":"не завершено: баллы у {assessed} из {pupils}",)"
    R"("page":"Страница {page} из {pages}"}})";

TEST(SheetService, GivesTheSchoolsSummaryInTheAnswerWithTheSchoolsBands) {
  // The percentages 85, 65 and 40 sit exactly on the default limits, which shows that a limit
  // belongs to the higher mark. With "30,60,90" the first two become 4 and the others 3. The
  // school adds one pupil with 10 of 10: quality is 3 of 5 in both cases, and success is 4 of 5 by
  // default and 5 of 5 otherwise.
  struct Case {
    const char* bands;  // SHEET_MARK_BANDS, or nothing for the default
    // Of the first assessment (85, 65, 40 and 35 %) and of the school.
    int fives, fours, threes, twos;
    double success, school_quality, school_success;
  } cases[] = {
      {nullptr, 1, 1, 1, 1, 0.75, 0.6, 0.8},
      {"30,60,90", 0, 2, 2, 0, 1, 0.6, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bands ? c.bands : "default bands");
    std::vector<std::string> env;
    if (c.bands) env.push_back(std::string("SHEET_MARK_BANDS=") + c.bands);
    Service service(env);
    auto res =
        service.Client().Post("/v1/summary", {{"Accept", kXlsx}}, kSummary, "application/json");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), kXlsx);
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              "attachment; filename=\"school-summary.xlsx\"");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    // The answer itself carries the workbook, so the directory given to the service must stay
    // empty.
    EXPECT_TRUE(fs::is_empty(service.dir())) << "nothing of it stays behind";

    auto book = testsupport::ReadWorkbookBytes(res->body);
    ASSERT_TRUE(book.has_value()) << book.error().text;
    EXPECT_EQ((*book)["sheets"], nlohmann::json::array({"Сводная"}));
    EXPECT_EQ((*book)["orientation"], "landscape");
    EXPECT_EQ((*book)["paper_size"], 9);
    EXPECT_TRUE((*book)["fit_to_page"]);
    // One page wide is the file format's default, which leaves it unwritten.
    EXPECT_TRUE((*book)["fit_width"].is_null() || (*book)["fit_width"] == 1)
        << (*book)["fit_width"];
    EXPECT_EQ((*book)["fit_height"], 0);
    // The column headings are in row 7: it is repeated on each printed page, and the freeze at C8
    // keeps rows 1 to 7 and columns A and B in view while scrolling.
    EXPECT_EQ((*book)["print_title_rows"], "$7:$7");
    EXPECT_EQ((*book)["freeze"], "C8");
    EXPECT_EQ((*book)["footer"], "&CСтраница &P из &N");
    const auto& cells = (*book)["cells"];
    // The rows are grouped by grade, so the third assessment of the request moves up to row 9,
    // above grade 10. A class where all were absent counts as finished but has no ratios, as there
    // is nothing to divide by. Averages are weighted by marks: the school's is 3.25 / 5 = 0.65,
    // whereas the plain mean of the two subtotals, 0.5625 and 1, would be 0.78125.
    struct Cell {
      const char* cell;
      nlohmann::json value;
      // Null by default and compared for every row of the table, so an entry without a formula
      // also claims that its cell holds a plain value.
      nlohmann::json formula = nullptr;
    } expected[] = {
        {"A1", "Сводный отчёт"},
        {"B2", "Учебный год"},
        {"C2", "2026/2027"},
        {"B3", "Quarter"},  // a label left out stays English
        {"C4", "СОР"},
        {"C5", "2027-01-03T00:00:00"},
        {"B7", "Teacher"},
        {"J7", "Mark 5"},
        // Grade 7, in the request's order.
        {"A8", 1},
        {"B8", "Сарсенова Айгуль"},
        {"F8", "2026-10-20T00:00:00"},
        {"G8", 5},
        {"H8", 4},
        {"I8", 1},
        {"J8", c.fives},
        {"K8", c.fours},
        {"L8", c.threes},
        {"M8", c.twos},
        {"N8", 0.5, "=(J8+K8)/H8"},
        {"O8", c.success, "=(J8+K8+L8)/H8"},
        {"P8", (0.85 + 0.65 + 0.4 + 0.35) / 4},
        {"Q8", c.twos},
        {"R8", c.threes + c.fours},
        {"S8", c.fives},
        {"T8", "завершено"},
        {"A9", 2},
        {"B9", "Иванов Пётр"},
        {"H9", 0},
        {"I9", 2},
        {"N9", nullptr},
        {"P9", nullptr},
        {"T9", "завершено"},
        {"B10", "Итого: 7"},
        {"G10", 7, "=SUM(G8:G9)"},
        {"N10", 0.5, "=(J10+K10)/SUM(J10:M10)"},
        {"P10", (0.85 + 0.65 + 0.4 + 0.35) / 4,
         "=SUMPRODUCT(P8:P9,J8:J9+K8:K9+L8:L9+M8:M9)/SUM(J8:M9)"},
        // Grade 10.
        {"A11", 3},
        {"J11", 1},
        {"P11", 1},
        {"T11", "не завершено: баллы у 1 из 3"},
        {"B12", "Итого: 10"},
        {"B13", "Итого по школе"},
        {"A13", nullptr},
        {"G13", 10, "=G10+G12"},
        {"H13", 5, "=H10+H12"},
        {"N13", c.school_quality, "=(J13+K13)/SUM(J13:M13)"},
        {"O13", c.school_success, "=(J13+K13+L13)/SUM(J13:M13)"},
        {"P13", (0.85 + 0.65 + 0.4 + 0.35 + 1) / 5,
         "=(P10*SUM(J10:M10)+P12*SUM(J12:M12))/SUM(J13:M13)"},
    };
    for (const auto& e : expected) {
      SCOPED_TRACE(e.cell);
      if (e.value.is_number()) {
        ASSERT_TRUE(cells[e.cell]["value"].is_number()) << cells[e.cell];
        // The averages here and in the workbook add the same fractions in a different order, so
        // they may differ by a rounding error; 1e-12 allows for that and nothing larger.
        EXPECT_NEAR(cells[e.cell]["value"].get<double>(), e.value.get<double>(), 1e-12);
      } else {
        EXPECT_EQ(cells[e.cell]["value"], e.value);
      }
      EXPECT_EQ(cells[e.cell]["formula"], e.formula);
    }
    EXPECT_TRUE(cells["B10"]["bold"]) << "a subtotal row is bold";
    EXPECT_TRUE(cells["G13"]["bold"]) << "so is the school's";
    EXPECT_FALSE(cells["G8"]["bold"]);
    // Row 7 holds the headings, rows 8 and 9 grade 7, row 10 its subtotal, row 11 grade 10, row 12
    // its subtotal and row 13 the total.
    EXPECT_EQ((*book)["max_row"], 13) << "nothing below the school's total";
  }
}

TEST(SheetService, GivesALinkToTheSchoolsSummaryWhenTheWorkbookIsNotAskedFor) {
  Service service;
  // Without an Accept header the summary is kept for download and the answer is a link, as for a
  // mark sheet. Service::Order cannot be used, since it posts to the other address.
  auto posted = service.Client().Post("/v1/summary", kSummary, "application/json");
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 200) << posted->body;
  auto doc = nlohmann::json::parse(posted->body, nullptr, false);
  ASSERT_TRUE(doc.is_object() && doc["URL"].is_string()) << posted->body;
  auto fetched = service.Client().Get(Service::PathOf(doc["URL"]));
  ASSERT_TRUE(fetched);
  ASSERT_EQ(fetched->status, 200);
  auto book = testsupport::ReadWorkbookBytes(fetched->body);
  ASSERT_TRUE(book.has_value()) << book.error().text;
  EXPECT_EQ((*book)["cells"]["B13"]["value"], "Итого по школе");
}

// In the journal, a refusal is a warning ("<4>"), its reason naming where the
// body was wrong and never what it held.
TEST(SheetService, LogsEveryRefusedSummaryAsAWarningWithItsReason) {
  testsupport::SheetTempDir dir;
  const fs::path log = dir.path() / "journal";
  // The file must exist before the service starts, because its device and inode numbers go into
  // the environment.
  std::ofstream(log).flush();
  struct stat stream{};
  ASSERT_EQ(stat(log.c_str(), &stream), 0);
  // systemd sets JOURNAL_STREAM to the device and inode of the stream it connects to the journal.
  // Giving the numbers of the very file that receives the output makes the service take that file
  // for the journal and put the level in front of its lines.
  Service service({fmt::format("JOURNAL_STREAM={}:{}", stream.st_dev, stream.st_ino)}, true,
                  log.string());
  // Each expected line starts with the level and ends with the line break, so nothing may follow
  // the reason. In the second case one pupil and no absences leave room for one total, and two are
  // given; the last body is one byte over 33,554,432.
  struct Case {
    const char* name;
    std::string body;
    std::string line;
  } cases[] = {
      {"a total that is a name", R"({"assessments":[{"pupils":3,"totals":["Secret Pupil"]}]})",
       "<4>refused POST /v1/summary with 400: assessments[0].totals[0] is a string, not a "
       "number\n"},
      {"more totals than pupils", R"({"assessments":[{},{"pupils":1,"totals":[1,2]}]})",
       "<4>refused POST /v1/summary with 400: assessments[1].totals has more numbers than "
       "assessments[1].pupils less assessments[1].absent\n"},
      {"a body over 32 mebibytes", std::string((32 << 20) + 1, ' '),
       "<4>refused POST /v1/summary with 413: the body is larger than 33554432 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = service.Client().Post("/v1/summary", c.body, "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_TRUE(service.process().WaitForOutput(c.line, 10s)) << service.process().Output();
  }
  // The first case held "Secret Pupil" where a number belongs; the log may give its place and type
  // but not the text.
  EXPECT_EQ(service.process().Output().find("Secret"), std::string::npos);
  // Summaries wait for their turn; a refused one gave its turn back.
  auto made = service.Client().Post("/v1/summary", kSummary, "application/json");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 200) << made->body;
}

// The socket a package sets up: a directory that only the service's user and
// group may enter. Root passes every permission, so the service and its
// clients run here as other users; the client is the bot's own check.
TEST(SheetServiceSocket, OnlyTheServicesGroupReachesIt) {
  // Three different numbers, so that the bot's user is neither the owner of the directory nor a
  // member of the group by its own default. Changing owner and identity this way needs root.
  constexpr int kServiceUser = 64011;
  constexpr int kBotUser = 64012;
  constexpr int kSharedGroup = 64013;
  // Builds the arguments for setpriv, which switches user and group and then runs the program.
  // Clearing the supplementary groups matters: any group inherited from the test's own process
  // could open the directory and spoil the result.
  auto as = [](int uid, int gid, std::string program, std::vector<std::string> args) {
    std::vector<std::string> all = {"--reuid=" + std::to_string(uid),
                                    "--regid=" + std::to_string(gid), "--clear-groups",
                                    std::move(program)};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  fs::path dir = testsupport::MakeTempDir("sheet-group");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(chown(dir.c_str(), kServiceUser, kSharedGroup), 0);
  // The owner may do everything, the group may only pass through, and others get nothing. Passing
  // through is enough to reach a socket whose name is known.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec);
  std::string socket = "unix:" + (dir / "sheet.sock").string();

  // The directory for files lies inside the one the service's user now owns, so the service can
  // create it without root's rights.
  auto service = testsupport::ChildProcess::Start(
      "setpriv", as(kServiceUser, kSharedGroup, testsupport::BuildPath("sheet-service"), {}),
      WithEnv({"SHEET_SERVICE_LISTEN=" + socket, "SHEET_SERVICE_DIR=" + (dir / "files").string()}));
  ASSERT_TRUE(service.has_value()) << service.error().text;
  ASSERT_TRUE(service->WaitForOutput("listening on " + socket, 30s)) << service->Output();

  // The user is the same in both cases and only the group differs, so the group alone decides
  // whether the socket can be reached.
  struct {
    const char* who;
    int uid;
    int gid;
    std::string want;
  } cases[] = {
      {"the bot, in the shared group", kBotUser, kSharedGroup, "sheet service: ok\n"},
      {"any other user", kBotUser, kBotUser,
       "sheet service: Get \"http://localhost/healthz\": Couldn't connect to server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    // The database and the Telegram address point to local port 9, which this test does not set
    // up. So just the line about the sheet service is compared, and the exit code is not looked
    // at.
    auto check = testsupport::ChildProcess::Start(
        "setpriv", as(c.uid, c.gid, testsupport::BuildPath("bot"), {"--check"}),
        WithEnv({"DATABASE_URL=host=127.0.0.1 port=9 connect_timeout=1", "TELEGRAM_BOT_API=1:x",
                 "TELEGRAM_API_URL=http://127.0.0.1:9", "SHEET_SERVICE_URL=" + socket}));
    ASSERT_TRUE(check.has_value()) << check.error().text;
    ASSERT_TRUE(check->Wait(60s).has_value());
    EXPECT_NE(check->Output().find(c.want), std::string::npos) << check->Output();
  }
  service->Signal(SIGTERM);
  EXPECT_EQ(service->Wait(30s), 0) << service->Output();
  EXPECT_FALSE(fs::exists(dir / "sheet.sock")) << "the socket goes with the service";
}

TEST(SheetServiceSocket, ASocketLeftBehindIsTakenOverAndALiveOneIsNot) {
  fs::path dir = testsupport::MakeTempDir("sheet-socket");
  std::string socket = "unix:" + (dir / "sheet.sock").string();
  auto start = [&] {
    return testsupport::ChildProcess::Start(testsupport::BuildPath("sheet-service"), {},
                                            WithEnv({"SHEET_SERVICE_LISTEN=" + socket}));
  };
  auto first = start();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->WaitForOutput("listening on " + socket, 30s)) << first->Output();

  auto second = start();
  ASSERT_TRUE(second.has_value());
  // Exit code 1, not 2: the settings are fine, but the address is taken. The first service must
  // keep its socket.
  EXPECT_EQ(second->Wait(30s), 1);
  EXPECT_NE(second->Output().find("cannot listen on " + socket + ": another service listens there"),
            std::string::npos)
      << second->Output();

  // Killed, the first leaves its socket behind; the next start takes it over.
  first->Kill();
  // If the socket file were gone, the third start would succeed without taking anything over and
  // the test would prove nothing.
  ASSERT_TRUE(fs::is_socket(dir / "sheet.sock"));
  auto third = start();
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->WaitForOutput("listening on " + socket, 30s)) << third->Output();
}

namespace {

// A raw TCP connection to the service, for peers that do what no HTTP client
// does: trickle, stall, or leave a request half sent.
class RawConnection {
 public:
  // A failed connection is recorded as a test failure, but the object stays usable: later sends
  // fail and Read reports a close or runs out of time.
  explicit RawConnection(int port) {
    // SOCK_CLOEXEC keeps processes started later from inheriting the socket, which would hold the
    // connection open after this object has closed it.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot connect: " << strerror(errno);
    }
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Repeats until all bytes are out, because send may take only part of them. It returns false
  // once the connection fails; callers may ignore that, since Read and closed() show the same.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
      // end the whole test program.
      ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // What the service sent within `within`; closed() tells whether it also
  // closed the connection.
  std::string Read(std::chrono::milliseconds within) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + within;
    while (!closed_) {
      // Rounded up, because poll counts whole milliseconds: rounding down would turn the last 0.4
      // ms into 0 and stop too early.
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd fd{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      // 0 means that the service closed the connection, a negative value an error such as a reset;
      // both count as closed. The flag is never cleared, so later reads return at once with
      // nothing.
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
      // One whole answer is enough for anyone who asks for one.
      auto end = got.find("\r\n\r\n");
      // The answer is complete when the bytes after the blank line reach Content-Length. With the
      // headers ending at 100 and a length of 15, that is at 100 + 4 + 15 = 119 bytes. The 16
      // skips the header's name, colon and space. An answer without that header is read until the
      // close or the time limit.
      auto length = got.find("Content-Length: ");
      if (end != std::string::npos && length != std::string::npos && length < end &&
          got.size() >= end + 4 + std::stoul(got.substr(length + 16))) {
        break;
      }
    }
    return got;
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

// HTTP/1.1 keeps a connection open unless told otherwise, so a second request can follow on the
// same one.
constexpr char kHealthCheck[] = "GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n";

// A connection the service serves and that it then holds: one health check
// answered on it, and the next request left half sent. None when the service
// turned it away instead (its answer closes the connection).
std::unique_ptr<RawConnection> HeldConnection(int port) {
  auto connection = std::make_unique<RawConnection>(port);
  connection->Send(kHealthCheck);
  std::string answer = connection->Read(10s);
  // The status alone does not tell: a connection past the limit also gets 200 for a health check,
  // but its answer says that the connection will close.
  if (!answer.starts_with("HTTP/1.1 200") || answer.find("Connection: close") != std::string::npos)
    return nullptr;
  // The header line is never finished, so the service goes on waiting for this request and the
  // connection keeps its place.
  connection->Send("GET /healthz HTTP/1.1\r\nHost: t\r\nX-Slow: ");
  return connection;
}

// Connections whose request never ends: each is cut off at the deadline,
// told why when its headers were read, and the service serves on.
TEST(SheetServiceLimits, CutsOffAConnectionThatTricklesPastTheDeadline) {
  Service service({"SHEET_SERVICE_DEADLINE_SECONDS=1"});
  // An empty answer matches anything, since every string starts with the empty one; if the service
  // does say something, it must still give the reason. The body case asks for 1000 bytes, which at
  // one per 100 ms would take 100 s, so the request cannot complete by itself.
  struct Case {
    const char* name;
    std::string start;
    const char* trickle;  // a byte sent every 100 ms; empty: nothing more is sent
    const char* answer;   // the start of what the service says before it closes
  } cases[] = {
      {"a request line", "GET /healt", "h", ""},
      {"headers", "POST /v1/xlsx HTTP/1.1\r\nHost: t\r\nX-Slow: ", "x",
       "HTTP/1.1 408 Request Timeout"},
      {"a body", "POST /v1/xlsx HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n", " ",
       "HTTP/1.1 408 Request Timeout"},
      {"a connection that sends nothing", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection peer(service.port());
    peer.Send(c.start);
    std::string answer;
    // Far longer than the deadline: the service, not the loop, ends this.
    for (int i = 0; i < 300 && !peer.closed(); ++i) {
      // Each byte would restart a timeout that counts from the last read, so only a limit on the
      // whole request can end this. The loop allows up to about 30 s for a deadline of 1 s.
      if (*c.trickle) peer.Send(c.trickle);
      answer += peer.Read(100ms);
    }
    EXPECT_TRUE(peer.closed());
    EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
    if (!answer.empty()) {
      EXPECT_NE(answer.find("did not arrive within 1 s"), std::string::npos) << answer;
    }
  }
  EXPECT_TRUE(service.process().WaitForOutput("its request did not arrive within 1 s", 10s))
      << service.process().Output();
  EXPECT_FALSE(service.Order().empty());
}

// With every connection it serves held by a slow peer, the service refuses
// one more at once and still answers a health check on it.
TEST(SheetServiceLimits, RefusesConnectionsPastTheLimitAndAnswersHealthChecksUnderLoad) {
  // Two places are quickly filled, and 60 s is long enough that the held connections are not cut
  // off while the test still needs them.
  Service service({"SHEET_SERVICE_MAX_CONNECTIONS=2", "SHEET_SERVICE_DEADLINE_SECONDS=60"});
  std::vector<std::unique_ptr<RawConnection>> held;
  // A connection just served may not have left its place yet: try again.
  for (int tries = 0; held.size() < 2 && tries < 50; ++tries) {
    // A connection that was turned away comes back as null and is closed; one that was served is
    // kept and goes on holding its place.
    if (auto connection = HeldConnection(service.port())) held.push_back(std::move(connection));
  }
  ASSERT_EQ(held.size(), 2u);
  // Peers past the limit that say nothing do not keep a health check waiting.
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(std::make_unique<RawConnection>(service.port()));

  auto client = service.Client();
  // Both requests below come in past the limit: the health check is answered, while the order is
  // refused with 503 and told when to try again.
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, R"({"status":"ok"})");
  auto order = client.Post("/v1/xlsx", kAnnAndBen, "application/json");
  ASSERT_TRUE(order) << httplib::to_string(order.error());
  EXPECT_EQ(order->status, 503);
  EXPECT_EQ(order->get_header_value("Retry-After"), "1");
  EXPECT_NE(order->body.find("try again"), std::string::npos) << order->body;
  EXPECT_TRUE(service.process().WaitForOutput("with 503: 2 connections are served already", 10s))
      << service.process().Output();

  // Once the slow peers go, orders are served again.
  held.clear();
  // Closing the sockets frees the places only once the service has noticed, so orders are repeated
  // with pauses of 50 ms, up to 100 times. The silent connections are still open meanwhile.
  int status = 0;
  for (int tries = 0; status != 200 && tries < 100; ++tries) {
    auto again = service.Client().Post("/v1/xlsx", kAnnAndBen, "application/json");
    status = again ? again->status : 0;
    if (status != 200) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, 200);
}

// Bodies that would take more than the budget are refused at once, whether
// their length is declared up front or they grow chunk by chunk; a refused
// body gives its bytes back.
TEST(SheetServiceLimits, RefusesABodyPastTheBudgetWith503) {
  Service service({"SHEET_SERVICE_BODY_BUDGET_MIB=1"});
  // The budget is 1,048,576 bytes. The first request declares 2,000,000 and sends none of them, so
  // the refusal must come from the length alone. The second announces a chunk of 0x180000 bytes
  // but sends 0x120000, or 1,179,648: over the budget, with the chunk still unfinished, so the
  // service cannot wait for its end. Both lengths are far below the summary's own limit of 32 MiB.
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"a declared length",
       "POST /v1/summary HTTP/1.1\r\nHost: t\r\nContent-Type: "
       "application/json\r\nContent-Length: 2000000\r\n\r\n"},
      {"chunks",
       "POST /v1/summary HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n180000\r\n" +
           std::string(0x120000, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection peer(service.port());
    // The result is ignored, since the service may refuse and close before the whole body has been
    // sent.
    peer.Send(c.request);
    std::string answer = peer.Read(30s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer.substr(0, 300);
    EXPECT_NE(answer.find("too many bodies at once"), std::string::npos) << answer.substr(0, 300);
    EXPECT_TRUE(service.process().WaitForOutput(
        "refused POST /v1/summary with 503: the service is reading too many bodies", 10s));
  }
  EXPECT_FALSE(service.Order().empty());
  // Had the refused bodies kept their share of the budget, there would be no room left for this
  // one, and it would get 503 too.
  auto summary = service.Client().Post("/v1/summary", kSummary, "application/json");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->status, 200) << summary->body;
}

}  // namespace
