#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>

#include "common/error.h"
#include "sheet/byte_budget.h"
#include "sheet/file_store.h"
#include "sheet/layout.h"
#include "sheet/mark.h"

// The HTTP face of the service:
//   POST /v1/xlsx           mark-sheet JSON -> {"URL":"<public>/files/<id>.xlsx"}, or
//                           the workbook itself when the request's Accept names it
//   POST /v1/summary        the school's summary JSON (sheet/summary.h) -> the same
//   POST /v1/names          a class list's file, its name in X-File-Name ->
//                           {"names":[...]}, or a 422 (413) with the refusal's
//                           "kind" (sheet/names.h, sheet/names_reader.h)
//   GET  /files/<id>.xlsx   the workbook until it expires
//   GET  /healthz           200
// Every error answer is {"error":"..."}. Requests run on a thread pool; each
// one is independent, and a failure in one is answered and logged, never
// propagated. What a peer may take is bounded (sheet/http_listener.h): a
// deadline per request, a number of connections, and a budget of bytes for
// the bodies being read at once. A background sweep removes expired workbooks.
namespace httplib {
class ContentReader;
struct Request;
struct Response;
}  // namespace httplib

namespace sheet {

class HttpListener;

inline constexpr char kXlsxContentType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr char kDownloadName[] = "mark-sheet.xlsx";
inline constexpr char kSummaryDownloadName[] = "school-summary.xlsx";
// Summaries made at once, once read and checked; more wait for their turn.
inline constexpr std::ptrdiff_t kMaxSummariesAtOnce = 2;

class Server {
 public:
  struct Options {
    // Base of the links handed out; empty means http:// + the bound address.
    std::string public_url;
    // The date printed on a sheet that names none; the local date unless a
    // test fixes it.
    std::function<std::chrono::year_month_day()> today;
    // libxlsxwriter's scratch files; empty means PreferredScratchDir().
    std::filesystem::path scratch_dir;
    MarkBands bands;
    // How long a request may take to arrive, and each write of its answer.
    std::chrono::milliseconds deadline{std::chrono::seconds(10)};
    int max_connections = 16;
    // Bytes of request bodies read at once.
    std::size_t body_budget_bytes = std::size_t{64} << 20;
  };

  Server(FileStore& store, Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the listening socket; port 0 takes a free port. Returns the port.
  common::Result<int> Bind(const std::string& host, int port);
  // Binds a Unix socket at path, open to the service's group (0660) and to
  // whoever may enter its directory. A socket left there by a service that
  // is gone is replaced; one that still answers is not. Run removes it again.
  common::Status BindSocket(const std::string& path);

  // Serves until Stop; call after Bind.
  common::Status Run();

  // Safe from any thread, also before Run has started serving.
  void Stop();

  const std::string& public_url() const { return public_url_; }

 private:
  void Route();
  // Renders layout and answers with it: in the answer when the request
  // accepts a workbook, otherwise as a link to the stored file.
  void Deliver(const SheetLayout& layout, std::string_view download_name,
               const httplib::Request& req, httplib::Response& res);
  void SweepUntilStopped();
  // The body of a POST, within the route's limit and the budget; on a
  // refusal the answer is made and nothing is returned.
  struct Body;
  std::optional<Body> ReadBody(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader, std::size_t limit);

  FileStore& store_;
  Options options_;
  std::string public_url_;
  std::unique_ptr<HttpListener> http_;
  std::string socket_path_;  // the socket bound, to remove when serving ends
  ByteBudget bodies_;
  std::counting_semaphore<kMaxSummariesAtOnce> summaries_{kMaxSummariesAtOnce};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool listen_returned_ = false;
};

}  // namespace sheet
