#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

// A stand-in for the spreadsheet service whose answers each test chooses, on
// a free loopback port: POST /v1/xlsx records the request and answers with
// the chosen status, body and type, after the chosen pause; GET
// /files/book.xlsx serves a file, as an older service's address would. Until
// told otherwise it answers as the real service does when asked for the
// workbook in the answer: 200 with kWorkbook.
//
// Owns its server thread: the destructor stops the server and joins it.
class FakeSheetService {
 public:
  FakeSheetService();
  ~FakeSheetService();
  FakeSheetService(const FakeSheetService&) = delete;
  FakeSheetService& operator=(const FakeSheetService&) = delete;

  // A few bytes that start as every workbook does, with a zip signature.
  static constexpr std::string_view kWorkbook{"PK\x03\x04-workbook", 13};

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The address to post mark sheets to.
  std::string order_url() const { return base() + "/v1/xlsx"; }
  std::string file_url() const { return base() + "/files/book.xlsx"; }

  void Answer(int status, std::string reply,
              std::chrono::milliseconds pause = std::chrono::milliseconds(0),
              std::string content_type = "application/json");

  std::vector<std::string> bodies();
  std::vector<std::string> content_types();
  std::vector<std::string> accepts();  // each request's Accept header
  int fetches();
  // The most orders it was answering at once.
  int max_in_flight();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int order_status_ = 200;
  std::string order_reply_{kWorkbook};
  std::string order_type_ = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  std::chrono::milliseconds order_pause_{0};
  std::vector<std::string> bodies_;
  std::vector<std::string> content_types_;
  std::vector<std::string> accepts_;
  int fetches_ = 0;
  int in_flight_ = 0;
  int max_in_flight_ = 0;
};

}  // namespace testsupport
