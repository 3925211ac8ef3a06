/*
 * Runs an HTTP server on a thread of its own and keeps a record of what tests send it. The request
 * handlers run on the server's threads while the test calls the other methods from its own, so
 * mutex_ guards the answer and the records they share. An order copies its answer under one lock,
 * so Answer affects the orders that come after it.
 */
#include "support/fake_sheet_service.h"

#include <algorithm>

namespace testsupport {

FakeSheetService::FakeSheetService() {
  server_.Post("/v1/xlsx", [this](const httplib::Request& request, httplib::Response& response) {
    std::chrono::milliseconds pause;
    {
      std::lock_guard lock(mutex_);
      bodies_.push_back(request.body);
      content_types_.push_back(request.get_header_value("Content-Type"));
      accepts_.push_back(request.get_header_value("Accept"));
      response.status = order_status_;
      response.set_content(order_reply_, order_type_);
      pause = order_pause_;
      max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
    }
    // Sleeps with the mutex released: if it were held here, orders would pass one at a time and
    // max_in_flight_ could never exceed 1.
    std::this_thread::sleep_for(pause);
    std::lock_guard lock(mutex_);
    --in_flight_;
  });
  server_.Get("/files/book.xlsx", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    ++fetches_;
    response.set_content(std::string(kWorkbook), "application/octet-stream");
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  // The port is already bound, so port_ is final before the thread starts.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

FakeSheetService::~FakeSheetService() {
  // Stopping makes listen_after_bind return; without that the join would wait forever.
  server_.stop();
  thread_.join();
}

void FakeSheetService::Answer(int status, std::string reply, std::chrono::milliseconds pause,
                              std::string content_type) {
  std::lock_guard lock(mutex_);
  order_status_ = status;
  order_reply_ = std::move(reply);
  order_pause_ = pause;
  order_type_ = std::move(content_type);
}

std::vector<std::string> FakeSheetService::bodies() {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::vector<std::string> FakeSheetService::content_types() {
  std::lock_guard lock(mutex_);
  return content_types_;
}

std::vector<std::string> FakeSheetService::accepts() {
  std::lock_guard lock(mutex_);
  return accepts_;
}

int FakeSheetService::max_in_flight() {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

int FakeSheetService::fetches() {
  std::lock_guard lock(mutex_);
  return fetches_;
}

}  // namespace testsupport
