#include "sheet/server.h"

#include <fmt/format.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "sheet/config.h"
#include "sheet/http_listener.h"
#include "sheet/names.h"
#include "sheet/render.h"
#include "sheet/request.h"
#include "sheet/summary.h"
#include "sheet/summary_layout.h"

namespace sheet {

namespace {

constexpr char kJsonContentType[] = "application/json";
constexpr char kFileSuffix[] = ".xlsx";
constexpr std::chrono::seconds kMinSweepInterval{1};
constexpr std::chrono::seconds kMaxSweepInterval{60};
constexpr time_t kKeepAliveSeconds = 5;

std::chrono::year_month_day LocalToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

void Answer(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_content(common::json::Dump(nlohmann::json{{"error", message}}), kJsonContentType);
}

std::string TooLarge(std::size_t limit) {
  return fmt::format("the body is larger than {} bytes", limit);
}

std::string DefaultMessage(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      // Only a body past every route's own limit meets httplib's refusal.
      return TooLarge(kMaxSummaryBodyBytes);
    default:
      return "internal error";
  }
}

// The paths that make workbooks or read a file, which take POST only.
constexpr const char* kOrderPaths[] = {"/v1/xlsx", "/v1/summary", names::kPath};

bool IsOrderPath(std::string_view path) {
  return std::ranges::find(kOrderPaths, path) != std::end(kOrderPaths);
}

bool IsUnroutedMethod(std::string_view method) {
  static constexpr std::string_view kRouted[] = {"GET",    "HEAD",    "POST", "PUT",
                                                 "DELETE", "OPTIONS", "PATCH"};
  if (method.empty() || std::ranges::find(kRouted, method) != std::end(kRouted)) return false;
  return std::ranges::all_of(method, [](char c) { return c >= 'A' && c <= 'Z'; });
}

httplib::Server::Handler MethodNotAllowed(std::string allow) {
  return [allow = std::move(allow)](const httplib::Request&, httplib::Response& res) {
    res.set_header("Allow", allow);
    Answer(res, 405, DefaultMessage(405));
  };
}

// Whether a request asks for the workbook in the answer ("Accept:
// application/vnd...sheet", possibly among other types).
bool AcceptsWorkbook(const httplib::Request& req) {
  return req.get_header_value("Accept").find(kXlsxContentType) != std::string::npos;
}

void SetWorkbook(httplib::Response& res, std::string bytes, std::string_view download_name) {
  res.set_header("Content-Disposition", fmt::format("attachment; filename=\"{}\"", download_name));
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(bytes), kXlsxContentType);
}

std::optional<std::string> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

std::string TooLate(std::chrono::milliseconds deadline) {
  return fmt::format("the request did not arrive within {} s",
                     std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
}

// The Content-Length a request declares; none for a chunked one.
std::optional<std::size_t> DeclaredLength(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  auto length = common::ParseInt64(req.get_header_value("Content-Length"));
  if (!length || *length < 0) return std::nullopt;
  return static_cast<std::size_t>(*length);
}

}  // namespace

// A body's text and its share of the budget, which goes with it.
struct Server::Body {
  ByteShare share;
  std::string text;
};

// Read here rather than by httplib, which would parse a body sent as a form
// (curl's default type) and refuse one over 8 KiB. A body takes its share of
// the budget before it is read when its length is declared, and as it grows
// when it comes in chunks; one the budget cannot hold is refused at once.
std::optional<Server::Body> Server::ReadBody(const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader,
                                             std::size_t limit) {
  if (req.is_multipart_form_data()) {
    res.set_header("Connection", "close");
    Answer(res, 400, "the body must be JSON, not a multipart form");
    return std::nullopt;
  }
  auto busy = [&] {
    res.set_header("Connection", "close");
    res.set_header("Retry-After", "1");
    Answer(res, 503, "the service is reading too many bodies at once; try again shortly");
    return std::nullopt;
  };
  Body body{ByteShare(bodies_), {}};
  if (auto declared = DeclaredLength(req)) {
    if (!body.share.GrowTo(std::min(*declared, limit))) return busy();
    // One block, rather than one after another as the text grows.
    body.text.reserve(std::min(*declared, limit));
  }
  bool too_large = false;
  bool over_budget = false;
  bool read = reader([&](const char* data, std::size_t size) {
    std::size_t grown = body.text.size() + size;
    too_large = grown > limit;
    over_budget = !too_large && !body.share.GrowTo(grown);
    if (too_large || over_budget) return false;
    body.text.append(data, size);
    return true;
  });
  if (over_budget) return busy();
  if (too_large || res.status == 413) {
    res.set_header("Connection", "close");
    Answer(res, 413, TooLarge(limit));
    return std::nullopt;
  }
  if (!read) {
    res.set_header("Connection", "close");
    if (http_->DeadlinePassed()) {
      Answer(res, 408, TooLate(options_.deadline));
    } else {
      Answer(res, 400, "the body could not be read");
    }
    return std::nullopt;
  }
  return body;
}

Server::Server(FileStore& store, Options options)
    : store_(store),
      options_(std::move(options)),
      public_url_(options_.public_url),
      http_(std::make_unique<HttpListener>(
          HttpListener::Limits{options_.deadline, options_.max_connections})),
      bodies_(options_.body_budget_bytes) {
  if (!options_.today) options_.today = LocalToday;
  if (options_.scratch_dir.empty()) options_.scratch_dir = PreferredScratchDir(store_.dir());
  Route();
}

Server::~Server() { Stop(); }

void Server::Route() {
  httplib::Server& http = *http_;
  // The largest body of any route; each route holds its own bodies to their limit.
  http.set_payload_max_length(std::max(kMaxBodyBytes, kMaxSummaryBodyBytes));
  // Replies go out as headers and body in two writes; without this the body
  // waits for the client's delayed acknowledgement.
  http.set_tcp_nodelay(true);
  http.set_keep_alive_timeout(kKeepAliveSeconds);

  http.Post("/v1/xlsx", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
    auto body = ReadBody(req, res, reader, kMaxBodyBytes);
    if (!body) return;
    auto sheet = ParseMarkSheet(body->text);
    body.reset();
    if (!sheet) {
      Answer(res, sheet.error().status, sheet.error().message);
      return;
    }
    Deliver(LayOut(*sheet, sheet->date.value_or(options_.today()), options_.bands), kDownloadName,
            req, res);
  });

  http.Post("/v1/summary", [this](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
    auto body = ReadBody(req, res, reader, kMaxSummaryBodyBytes);
    if (!body) return;
    auto summary = ParseSummary(body->text);
    // What was read goes, but its share of the budget stays until the
    // workbook is made: a summary takes several times its body on the way,
    // so the budget bounds how many large ones are in the service at once.
    ByteShare share = std::move(body->share);
    body.reset();
    if (!summary) {
      Answer(res, summary.error().status, summary.error().message);
      return;
    }
    // A summary may take a few hundred megabytes on its way to a workbook;
    // the rest wait for their turn rather than together exhaust the memory.
    // The turn is taken only now, so that a peer slow to send its body holds
    // none.
    summaries_.acquire();
    struct Turn {
      std::counting_semaphore<kMaxSummariesAtOnce>& summaries;
      ~Turn() { summaries.release(); }
    } turn{summaries_};
    Deliver(LayOutSummary(*summary, summary->date.value_or(options_.today()), options_.bands),
            kSummaryDownloadName, req, res);
  });

  http.Post(names::kPath, [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
    auto body = ReadBody(req, res, reader, names::kMaxFileBytes);
    AnswerNames(req, body ? &body->text : nullptr, res);
  });

  http.Get("/files/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::string name = req.matches[1];
    std::optional<std::filesystem::path> file;
    if (name.ends_with(kFileSuffix)) {
      name.resize(name.size() - std::string_view(kFileSuffix).size());
      file = store_.Find(name);
    }
    auto bytes = file ? ReadFile(*file) : std::nullopt;
    if (!bytes) {
      Answer(res, 404, "no such file, or it has expired");
      return;
    }
    SetWorkbook(res, std::move(*bytes), kDownloadName);
  });

  http.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kHealthyBody, kJsonContentType);
  });

  // Known paths with a method they do not serve.
  for (const char* path : {"/files/(.*)", "/healthz"}) {
    http.Post(path, MethodNotAllowed("GET, HEAD"));
    http.Put(path, MethodNotAllowed("GET, HEAD"));
    http.Patch(path, MethodNotAllowed("GET, HEAD"));
    http.Delete(path, MethodNotAllowed("GET, HEAD"));
    http.Options(path, MethodNotAllowed("GET, HEAD"));
  }
  for (const char* path : kOrderPaths) {
    http.Get(path, MethodNotAllowed("POST"));
    http.Put(path, MethodNotAllowed("POST"));
    http.Patch(path, MethodNotAllowed("POST"));
    http.Delete(path, MethodNotAllowed("POST"));
    http.Options(path, MethodNotAllowed("POST"));
  }

  // Every refused request is logged at warning with its reason, the error
  // the client got (it names fields and positions, never their values); a
  // 503 is a refusal too, for want of room.
  http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    if (res.status < 400 || (res.status >= 500 && res.status != 503)) return;
    auto body = nlohmann::json::parse(res.body, nullptr, /*allow_exceptions=*/false);
    std::string reason = body.is_object() && body.contains("error") && body["error"].is_string()
                             ? body["error"].get<std::string>()
                             : DefaultMessage(res.status);
    common::Logf(common::Priority::kWarning, "refused {} {} with {}: {}", req.method, req.path,
                 res.status, reason);
  });
  // Answers httplib makes itself (no route, body too large, unreadable
  // request) get the same JSON shape as ours.
  http.set_error_handler(
      httplib::Server::Handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        // Headers that stopped arriving at the deadline.
        if (res.status == 400 && http_->DeadlinePassed()) {
          Answer(res, 408, TooLate(options_.deadline));
          return;
        }
        // httplib answers 400 to methods it does not route (TRACE, or any
        // other token); to a client that is a method this service lacks.
        if (res.status == 400 && IsUnroutedMethod(req.method)) {
          res.set_header("Allow", IsOrderPath(req.path) ? "POST" : "GET, HEAD");
          res.status = 405;
        }
        Answer(res, res.status, DefaultMessage(res.status));
      }));
  http.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        std::string what = "unknown exception";
        try {
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        common::Logf(common::Priority::kError, "{} {} failed: {}", req.method, req.path, what);
        Answer(res, 500, DefaultMessage(500));
      });
}

void Server::Deliver(const SheetLayout& layout, std::string_view download_name,
                     const httplib::Request& req, httplib::Response& res) {
  auto id = FileStore::NewId();
  if (!id) {
    common::Logf(common::Priority::kError, "cannot name a workbook: {}", id.error().text);
    Answer(res, 500, "cannot store the workbook");
    return;
  }
  auto rendered = RenderLayout(layout, store_.StagingPath(*id), options_.scratch_dir);
  // A workbook asked for in the answer is never stored: it leaves in the
  // answer and its file goes at once.
  bool in_answer = AcceptsWorkbook(req);
  std::optional<std::string> bytes;
  if (rendered && in_answer) {
    bytes = ReadFile(store_.StagingPath(*id));
    if (!bytes) rendered = common::Fail(common::ErrorKind::kInvalid, "cannot read it back");
  } else if (rendered) {
    rendered = store_.Publish(*id);
  }
  if (!rendered || in_answer) store_.Discard(*id);
  if (!rendered) {
    // The operator's guide quotes this line.
    common::Logf(common::Priority::kError, "cannot make a workbook: {}", rendered.error().text);
    Answer(res, 500, "cannot make the workbook");
    return;
  }
  if (in_answer) {
    SetWorkbook(res, std::move(*bytes), download_name);
    return;
  }
  res.set_content(
      common::json::Dump(nlohmann::json{{"URL", public_url_ + "/files/" + *id + kFileSuffix}}),
      kJsonContentType);
}

common::Result<int> Server::Bind(const std::string& host, int port) {
  int bound = port;
  if (port == 0) {
    bound = http_->bind_to_any_port(host);
  } else if (!http_->bind_to_port(host, port)) {
    bound = -1;
  }
  if (bound <= 0) {
    // The operator's guide quotes this line (after "sheet-service: ").
    return common::Fail(common::ErrorKind::kHttp,
                        "cannot listen on " + ListenAddress(host, port) + ": " + strerror(errno));
  }
  if (public_url_.empty()) public_url_ = "http://" + ListenAddress(host, bound);
  return bound;
}

common::Status Server::BindSocket(const std::string& path) {
  auto fail = [&](std::string why) {
    // The operator's guide quotes this line (after "sheet-service: ").
    return common::Fail(common::ErrorKind::kHttp,
                        "cannot listen on " + SocketAddress(path) + ": " + why);
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return fail("the path is too long");
  path.copy(address.sun_path, path.size());
  auto* raw = reinterpret_cast<const sockaddr*>(&address);

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(strerror(errno));
  auto close_fd = [&] {
    int saved = errno;
    close(fd);
    errno = saved;
  };
  int bound = bind(fd, raw, sizeof address);
  if (bound != 0 && errno == EADDRINUSE) {
    // Taken: by a service that still answers, or left by one that is gone.
    struct stat left{};
    if (lstat(path.c_str(), &left) != 0 || !S_ISSOCK(left.st_mode)) {
      close_fd();
      return fail("something that is not a socket is in the way");
    }
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool answered = probe >= 0 && connect(probe, raw, sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (answered) {
      close_fd();
      return fail("another service listens there");
    }
    unlink(path.c_str());
    bound = bind(fd, raw, sizeof address);
  }
  if (bound != 0) {
    close_fd();
    return fail(strerror(errno));
  }
  // The group may connect; the umask made the socket its owner's alone.
  if (chmod(path.c_str(), 0660) != 0 || listen(fd, SOMAXCONN) != 0) {
    std::string why = strerror(errno);
    close(fd);
    unlink(path.c_str());
    return fail(why);
  }
  http_->Adopt(fd);
  socket_path_ = path;
  if (public_url_.empty()) public_url_ = "http://localhost";
  return {};
}

common::Status Server::Run() {
  std::thread sweeper(&Server::SweepUntilStopped, this);
  bool served = http_->listen_after_bind();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    listen_returned_ = true;
  }
  wake_.notify_all();
  sweeper.join();
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
  if (!served) return common::Fail(common::ErrorKind::kHttp, "the listening socket failed");
  return {};
}

void Server::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void Server::SweepUntilStopped() {
  auto interval = std::clamp(std::chrono::duration_cast<std::chrono::seconds>(store_.ttl() / 4),
                             kMinSweepInterval, kMaxSweepInterval);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (wake_.wait_for(lock, interval, [this] { return stopping_; })) break;
    lock.unlock();
    store_.Sweep();
    lock.lock();
  }
  // httplib ignores stop() until its loop runs and must get it only once. This
  // version has no call that waits for the loop to start; is_running() is its
  // readiness, so the stop waits for that (or for listening to have failed)
  // and is then delivered once. Run joins this thread when listening returns.
  while (!listen_returned_ && !http_->is_running()) {
    wake_.wait_for(lock, std::chrono::milliseconds(1));
  }
  if (!listen_returned_) http_->stop();
}

}  // namespace sheet
