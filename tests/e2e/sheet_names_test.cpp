// The sheet service reading class lists out of teachers' files: the real
// binary, asked as the bot asks it (sheet/exchange.h, sheet::names).

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/exchange.h"
#include "support/class_list_files.h"
#include "support/libreoffice.h"
#include "support/process.h"
#include "support/sheet_service.h"
#include "support/sheet_workbook.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;
using Names = std::vector<std::string>;

// Runs the real sheet service over HTTP and checks which names it reads out of a posted file, or
// how it refuses one. Each test gets its own service process and temporary directory from the
// fixture, which starts the service before the test body and stops it afterwards. Files go through
// Post; ExpectNames builds on it for the answers that should succeed, while the refusal test calls
// Post itself to look at status, kind and log. This class is the list that the generated and the
// converted files are built from and compared with.
const Names kClass = {"Ахметова Айгерим", "Бекова Дана", "Әлиев Нұрлан"};

// Walks PATH entry by entry and looks for soffice in each directory, without running it. An unset
// PATH counts as empty and gives false; empty entries are skipped.
bool HasLibreOffice() {
  const char* path = getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    std::string_view dir = dirs.substr(0, dirs.find(':'));
    if (!dir.empty() && fs::exists(fs::path(dir) / "soffice")) return true;
    // Drops the entry and its colon. The last entry has no colon: with "/bin" left, the size is 4
    // and dir.size() + 1 is 5, and remove_prefix past the end is undefined, hence the min.
    dirs.remove_prefix(std::min(dirs.size(), dir.size() + 1));
  }
  return false;
}

class SheetNames : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started =
        testsupport::StartSheetServiceOnTcp({"SHEET_SERVICE_DIR=" + dir_.path().string()});
    // A failure here skips the test body, but TearDown still runs, so process_ may be empty there.
    ASSERT_TRUE(started.has_value()) << started.error().text;
    port_ = started->port;
    process_.emplace(std::move(started->process));
  }

  void TearDown() override {
    if (process_ && process_->Running()) {
      process_->Signal(SIGTERM);
      // SIGTERM must end the service with exit code 0, so every test also checks an orderly
      // shutdown.
      EXPECT_EQ(process_->Wait(30s), 0) << process_->Output();
    }
  }

  // The file posted as the bot posts it; no header when file_name is none.
  httplib::Result Post(std::optional<std::string> file_name, const std::string& bytes) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(30s);
    httplib::Headers headers;
    if (file_name) headers.emplace(sheet::names::kFileNameHeader, *file_name);
    return client.Post(sheet::names::kPath, headers, bytes, "application/octet-stream");
  }

  // The names the service read, or a failure saying what it answered.
  void ExpectNames(const std::string& file_name, const std::string& bytes, const Names& names) {
    auto res = Post(file_name, bytes);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // With exceptions off, a body that is not JSON parses to a discarded value, which fails
    // is_object() below instead of throwing.
    auto doc = json::parse(res->body, nullptr, false);
    ASSERT_TRUE(doc.is_object() && doc["names"].is_array()) << res->body;
    EXPECT_EQ(doc["names"].get<Names>(), names);
  }

  // Declared before process_, so it is destroyed after it: the service's directory outlives the
  // process object.
  testsupport::SheetTempDir dir_;
  std::optional<testsupport::ChildProcess> process_;
  int port_ = 0;
};

TEST_F(SheetNames, ReadsTheNamesOfAWorkbookAndOfATextFile) {
  std::vector<std::vector<std::string>> rows = {{"№", "ФИО", "Класс"}};
  // The text file differs from the workbook on purpose: a UTF-8 byte order mark, semicolons, CRLF
  // line ends, a Kazakh heading and no class column.
  std::string csv = "\xEF\xBB\xBF№;Оқушының аты-жөні\r\n";
  for (std::size_t i = 0; i < kClass.size(); ++i) {
    rows.push_back({std::to_string(i + 1), kClass[i], "7А"});
    csv += fmt::format("{};{}\r\n", i + 1, kClass[i]);
  }
  // "7А.xlsx", percent-encoded.
  ExpectNames("7%D0%90.xlsx", testsupport::XlsxOf(rows), kClass);
  // The name decodes to "список.CSV", so the extension is also tried in capitals.
  ExpectNames("%D1%81%D0%BF%D0%B8%D1%81%D0%BE%D0%BA.CSV", csv, kClass);
}

TEST_F(SheetNames, ReadsWhatLibreOfficeSavesAsAWorkbookAndAsWindows1251Text) {
  if (!HasLibreOffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // Character set 34 is Windows-1251, as a Russian Windows saves CSV.
  auto converted = testsupport::SaveSchoolListWithLibreOffice(
      kClass, dir_.path(),
      {"xlsx:Calc MS Excel 2007 XML", "csv:Text - txt - csv (StarCalc):59,34,34"});
  ASSERT_TRUE(converted.has_value()) << converted.error().text;
  fs::path saved = dir_.path() / "saved";
  ExpectNames("list.xlsx", testsupport::ReadFile((saved / "list.xlsx").string()), kClass);
  // The code page has no Ә or Ұ: LibreOffice wrote "?" for them, which stay.
  ExpectNames("list.csv", testsupport::ReadFile((saved / "list.csv").string()),
              {"Ахметова Айгерим", "Бекова Дана", "?лиев Н?рлан"});
}

TEST_F(SheetNames, RefusesAFileWithTheKindOfRefusal) {
  std::vector<std::vector<std::string>> pupils = {{"ФИО"}};
  // The <= makes kMaxNames + 1 pupils, numbered from 0: one more than the limit, the heading
  // aside.
  for (std::size_t i = 0; i <= sheet::names::kMaxNames; ++i) {
    pupils.push_back({fmt::format("Pupil {}", i)});
  }
  // Serves two cases: whole it holds too many names, and cut to its first 300 bytes it is a broken
  // workbook.
  const std::string workbook = testsupport::XlsxOf(pupils);
  struct Case {
    const char* label;
    std::optional<std::string> file_name;
    std::string bytes;
    int status;
    const char* kind;  // none for a request the service does not read
  } cases[] = {
      {"an .xls", "list.xls", "Ахметова Айгерим", 422, "format"},
      {"an .ods", "list.ods", "Ахметова Айгерим", 422, "format"},
      {"a broken workbook", "list.xlsx", workbook.substr(0, 300), 422, "broken"},
      {"numbers only", "list.csv", "1;2\n3;4\n", 422, "empty"},
      {"too many names", "list.xlsx", workbook, 422, "too_many"},
      {"a body over a mebibyte", "list.csv", std::string(sheet::names::kMaxFileBytes + 1, 'a'), 413,
       "too_large"},
      {"no file name", std::nullopt, "Ахметова Айгерим", 400, nullptr},
      {"a file name badly encoded", "list%G1.csv", "Ахметова Айгерим", 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto res = Post(c.file_name, c.bytes);
    // Without an answer there is nothing to inspect, so this ends the whole test, not just the
    // case.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
    auto doc = json::parse(res->body, nullptr, false);
    ASSERT_TRUE(doc.is_object() && doc["error"].is_string()) << res->body;
    if (c.kind) {
      EXPECT_EQ(doc.value("kind", ""), c.kind) << res->body;
    } else {
      EXPECT_FALSE(doc.contains("kind")) << res->body;
    }
    // The service's log says why, never what the file held.
    EXPECT_TRUE(
        process_->WaitForOutput(fmt::format("refused POST {} with {}: {}", sheet::names::kPath,
                                            c.status, doc["error"].get<std::string>()),
                                10s));
  }
  httplib::Client client("127.0.0.1", port_);
  auto get = client.Get(sheet::names::kPath);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->get_header_value("Allow"), "POST");
  // None of that disturbed the service.
  ExpectNames("list.txt", "Ахметова Айгерим\n", {"Ахметова Айгерим"});
}

}  // namespace
