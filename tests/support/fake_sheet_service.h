#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A stand-in for the spreadsheet service whose answers each test chooses, on
// a free loopback port: POST /v1/xlsx records the request and answers with
// the chosen status and body, after the chosen pause; GET /files/book.xlsx
// serves the chosen file. Until told otherwise it answers as the real service
// does: 200 with the file's address, and a file of a few bytes.
//
// Owns its server thread: the destructor stops the server and joins it.
class FakeSheetService {
 public:
  FakeSheetService();
  ~FakeSheetService();
  FakeSheetService(const FakeSheetService&) = delete;
  FakeSheetService& operator=(const FakeSheetService&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The address to post mark sheets to.
  std::string order_url() const { return base() + "/v1/xlsx"; }
  std::string file_url() const { return base() + "/files/book.xlsx"; }
  // The body that names file_url(), as the real service answers.
  std::string FileReply() const { return R"({"URL":")" + file_url() + R"("})"; }

  void Answer(int status, std::string reply,
              std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  void Serve(int status, std::string file);

  std::vector<std::string> bodies();
  std::vector<std::string> content_types();
  int fetches();

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  int order_status_ = 200;
  std::string order_reply_;
  std::chrono::milliseconds order_pause_{0};
  int file_status_ = 200;
  std::string file_ = "PK-workbook";
  std::vector<std::string> bodies_;
  std::vector<std::string> content_types_;
  int fetches_ = 0;
};

}  // namespace testsupport
