#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/metrics.h"
#include "common/stop.h"
#include "http/curl.h"
#include "telegram/retry.h"
#include "telegram/types.h"

namespace telegram {

// A Bot API client over one reused libcurl handle (so its connection stays
// alive). Not thread-safe: each thread that talks to the Bot API owns its own
// client. Requests go to <api_base>/bot<token>/<method> as form posts.
//
// Every call but getUpdates (whose poller has its own pause) and
// answerCallbackQuery is tried again after a transient failure (RetryDelay),
// each retry logged; a call that Telegram carried out before the connection
// broke may so be carried out twice, which beats losing a reply. A call has
// one deadline for all its tries: a retry that would start after it is not
// made, and neither is one after a stop was asked for.
class Client {
 public:
  // Checks the token with getMe, which also names the bot's id; an error when
  // the Bot API refuses it or cannot be reached.
  static common::Result<std::unique_ptr<Client>> Create(std::string api_base, std::string token,
                                                        Limits limits = {});

  // A second client for the same bot (the poller's), without another getMe.
  std::unique_ptr<Client> Clone() const;

  // Counts every call, its failure and its retries there (until then,
  // nowhere); metrics must outlive the client (and its clones, which count
  // there too).
  void SetMetrics(common::Metrics& metrics) { metrics_ = &metrics; }

  // Logs every request and every reply body through the process logger.
  void SetDebug(bool on) { debug_ = on; }
  // A raised stop ends a pause between tries at once and prevents further
  // tries; the try in flight goes on. stop must outlive the client.
  void SetStopSignal(const common::StopSignal* stop) { stop_ = stop; }

  // The bot's own user id, as getMe named it.
  std::int64_t bot_id() const { return bot_id_; }
  // The bot's username, as getMe named it (empty when it named none).
  const std::string& username() const { return username_; }

  common::Status SendMessage(std::int64_t chat_id, std::string_view text,
                             const ReplyMarkup& markup = {});
  common::Status DeleteMessage(std::int64_t chat_id, std::int64_t message_id);
  // The status the app shows (such as "upload_document") until the bot's
  // next message, for five seconds at most; tried once.
  common::Status SendChatAction(std::int64_t chat_id, std::string_view action);
  common::Status AnswerCallbackQuery(std::string_view query_id, std::string_view text);
  // Sends an .xlsx workbook; the file name goes through SafeFileName.
  common::Status SendDocument(std::int64_t chat_id, std::string_view file_name,
                              std::string_view content, std::string_view caption);
  // Where a file a user sent lies (getFile), and its size when Telegram gives it.
  struct FileInfo {
    std::string file_path;
    std::optional<std::int64_t> file_size;
  };
  common::Result<FileInfo> GetFile(std::string_view file_id);
  // The bytes of a file from <api_base>/file/bot<token>/<file_path>, tried
  // again and bounded as sendDocument is; at most max_bytes, counted as they
  // come: a larger file ends the download, with too_large set and no bytes.
  struct Download {
    std::string bytes;
    bool too_large = false;
  };
  common::Result<Download> DownloadFile(std::string_view file_path, std::size_t max_bytes);

  // A call tried once, never again after a failure; its result.
  common::Result<nlohmann::json> CallOnce(std::string_view method,
                                          const std::map<std::string, std::string>& params);

  // offset is sent only when given; a request still waiting is cut short by Interrupt.
  common::Result<std::vector<Update>> GetUpdates(std::optional<std::int64_t> offset,
                                                 int timeout_seconds);

  // Aborts the request in flight (if any) and every later one; safe from any thread.
  void Interrupt() { interrupted_ = true; }
  bool interrupted() const { return interrupted_; }

  // The retry_after of the last refusal that carried one (HTTP 429), else 0.
  int last_retry_after() const { return last_retry_after_; }

  struct File {
    std::string field;
    std::string name;
    std::string_view content;
    std::string type = "application/octet-stream";
  };
  using Params = std::map<std::string, std::string>;  // ordered: the debug log lists keys ascending

 private:
  Client(std::string api_base, std::string token, http::CurlHandle curl, Limits limits);

  using Clock = std::chrono::steady_clock;

  // Makes the request, trying again as RetryDelay says while the time limit
  // of the whole call allows (one try only with retries false).
  // Counts a call and, when it failed, its error.
  void CountCall(std::string_view method, const common::Status& done);

  // Resets the handle for one request to url, within time_limit (and the
  // stall limit when asked), its answer going to sink through write;
  // Interrupt aborts it.
  void Prepare(const std::string& url, std::chrono::milliseconds time_limit, bool stall_limit,
               curl_write_callback write, void* sink);

  common::Status Call(std::string_view method, const Params& params,
                      const std::optional<File>& file, std::chrono::seconds time_limit,
                      nlohmann::json* result, bool retries = true);
  // The tries of one call, each made by one_try with the time left.
  common::Status Tries(std::string_view method, std::chrono::seconds time_limit, bool retries,
                       const std::function<common::Status(std::chrono::milliseconds)>& one_try);
  // One try of a file's download into body.
  common::Status Fetch(std::string_view file_path, std::chrono::milliseconds time_limit,
                       http::BoundedBody& body);

  // Makes one request and checks its reply; on failure, failure_ says how.
  // With result given, the reply's "result" member is moved there; without,
  // it is skipped while parsing, so the replies nobody reads cost no copy.
  common::Status Exchange(std::string_view method, const Params& params,
                          const std::optional<File>& file, std::chrono::milliseconds time_limit,
                          bool stall_limit, nlohmann::json* result);

  std::string api_base_;
  std::string token_;
  http::CurlHandle curl_;
  Limits limits_;
  bool debug_ = false;
  const common::StopSignal* stop_ = nullptr;
  common::Metrics* metrics_ = &common::Metrics::None();
  std::int64_t bot_id_ = 0;
  std::string username_;
  Failure failure_ = Failure::kRefused;
  int last_retry_after_ = 0;
  std::atomic<bool> interrupted_ = false;
};

}  // namespace telegram
