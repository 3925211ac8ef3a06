/*
 * Runs an HTTP server on its own thread, with handlers that record requests and answer from fields
 * the test can change at any time. Handlers and the test's calls share those fields under one
 * mutex. A change applies to requests handled after it.
 */
#include "support/fake_sheet_service.h"

namespace testsupport {

FakeSheetService::FakeSheetService() {
  server_.Post("/v1/xlsx", [this](const httplib::Request& request, httplib::Response& response) {
    std::chrono::milliseconds pause;
    {
      std::lock_guard lock(mutex_);
      bodies_.push_back(request.body);
      content_types_.push_back(request.get_header_value("Content-Type"));
      response.status = order_status_;
      response.set_content(order_reply_, "application/json");
      pause = order_pause_;
    }
    // Sleeps with the mutex released, so the test can still read the recorded bodies or change the
    // answer during a long pause.
    std::this_thread::sleep_for(pause);
  });
  server_.Get("/files/book.xlsx", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    ++fetches_;
    response.status = file_status_;
    response.set_content(file_, "application/octet-stream");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  // The reply holds the port, so it is made after binding, and before the thread starts to serve
  // it.
  order_reply_ = FileReply();
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

FakeSheetService::~FakeSheetService() {
  server_.stop();
  thread_.join();
}

void FakeSheetService::Answer(int status, std::string reply, std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  order_status_ = status;
  order_reply_ = std::move(reply);
  order_pause_ = pause;
}

void FakeSheetService::Serve(int status, std::string file) {
  std::lock_guard lock(mutex_);
  file_status_ = status;
  file_ = std::move(file);
}

std::vector<std::string> FakeSheetService::bodies() {
  // Returns a copy made under the lock, as a handler may append meanwhile.
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::vector<std::string> FakeSheetService::content_types() {
  std::lock_guard lock(mutex_);
  return content_types_;
}

int FakeSheetService::fetches() {
  std::lock_guard lock(mutex_);
  return fetches_;
}

}  // namespace testsupport
