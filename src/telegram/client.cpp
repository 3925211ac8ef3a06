/*
 * Talks to the Telegram Bot API over one reused libcurl handle: method calls with form fields or
 * one uploaded file, file downloads and long polling. Call runs Exchange under the retry loop of
 * Tries, DownloadFile runs Fetch under the same loop, and GetUpdates uses Exchange directly for a
 * single try. Exchange and Fetch leave their verdict in failure_ and last_retry_after_, which
 * Tries reads to choose the next pause. That shared state and the handle allow one request at a
 * time per object; Clone makes a client with a handle of its own.
 */
#include "telegram/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/log.h"
#include "telegram/file_name.h"

namespace telegram {
namespace {

using common::ErrorKind;
using common::Fail;

std::string Escape(CURL* curl, std::string_view text) {
  // curl_easy_escape allocates its result, which must go back through curl_free. A length of 0
  // makes libcurl measure the text with strlen, so even an empty text must point at a terminated
  // string, as the std::string parameters do.
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(curl, text.data(), static_cast<int>(text.size())), &curl_free);
  return escaped ? std::string(escaped.get()) : std::string();
}

// Go-style rendering of the parameters for the debug log: map[k1:v1 k2:v2].
std::string FormatParams(const Client::Params& params) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [key, value] : params) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(key).append(":").append(value);
  }
  out.push_back(']');
  return out;
}

}  // namespace

Client::Client(std::string api_base, std::string token, http::CurlHandle curl, Limits limits)
    : api_base_(std::move(api_base)),
      token_(std::move(token)),
      curl_(std::move(curl)),
      limits_(limits) {
  while (!api_base_.empty() && api_base_.back() == '/') api_base_.pop_back();
}

common::Result<std::unique_ptr<Client>> Client::Create(std::string api_base, std::string token,
                                                       Limits limits) {
  // Registered before the first request so that the log lines of getMe are already covered, and
  // before the token is moved into the client below.
  common::AddLogSecret(token);
  http::CurlHandle curl(curl_easy_init());
  if (!curl) return Fail(ErrorKind::kHttp, "cannot create an HTTP client");
  std::unique_ptr<Client> client(
      new Client(std::move(api_base), std::move(token), std::move(curl), limits));
  nlohmann::json me;
  // The client is handed out only after getMe succeeds, so a wrong token or address shows at
  // creation and not at the first message.
  if (auto called = client->Call("getMe", {}, std::nullopt, limits.call, &me); !called)
    return Fail(called.error());
  auto id = me.is_object() ? me.find("id") : me.end();
  // The id is required, since bot_id_ is filled from nowhere else here; the username below is
  // optional. A result that is no object gives end() and fails the same test.
  if (id == me.end() || !id->is_number_integer()) {
    return Fail(ErrorKind::kJson, "getMe: the Bot API answered without the bot's id");
  }
  client->bot_id_ = id->get<std::int64_t>();
  if (auto name = me.find("username"); name != me.end() && name->is_string()) {
    client->username_ = name->get<std::string>();
  }
  return client;
}

std::unique_ptr<Client> Client::Clone() const {
  http::CurlHandle curl(curl_easy_init());
  if (!curl) return nullptr;
  // A curl handle must not be used by two threads at once, so the copy gets its own. Only debug_,
  // bot_id_ and metrics_ are carried over besides the constructor's arguments; stop_, interrupted_
  // and username_ start as in a new client. The result is null if curl gives no handle.
  std::unique_ptr<Client> client(new Client(api_base_, token_, std::move(curl), limits_));
  client->debug_ = debug_;
  client->bot_id_ = bot_id_;
  client->metrics_ = metrics_;
  return client;
}

void Client::CountCall(std::string_view method, const common::Status& done) {
  metrics_->Count(common::metric::kBotApiCalls, {method});
  if (done) return;
  int status = done.error().http_status;
  // An error without an HTTP status, such as a failed connection, is counted under "none".
  std::string status_text = status != 0 ? std::to_string(status) : "none";
  metrics_->Count(common::metric::kBotApiErrors, {method, status_text});
}

common::Status Client::Call(std::string_view method, const Params& params,
                            const std::optional<File>& file, std::chrono::seconds time_limit,
                            nlohmann::json* result, bool retries) {
  // Exchange writes to result only on success, so a failed try leaves nothing in it for the next
  // one to trip over.
  return Tries(method, time_limit, retries, [&](std::chrono::milliseconds left) {
    return Exchange(method, params, file, left, /*stall_limit=*/true, result);
  });
}

common::Status Client::Tries(
    std::string_view method, std::chrono::seconds time_limit, bool retries,
    const std::function<common::Status(std::chrono::milliseconds)>& one_try) {
  // One deadline covers all tries and the pauses between them. With a limit of 60 s, a first try
  // that fails after 20 s and a pause of 5 s leave 35 s for the second.
  auto deadline = Clock::now() + time_limit;
  for (int tries = 1;; ++tries) {
    // A pause that overruns can leave zero or less here; Prepare raises that to 1 ms, so the try
    // ends almost at once.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto done = one_try(left);
    // The call is counted here, on its way out, so three tries count as one call with the outcome
    // of the last. Retries have their own counter below.
    auto end = [&] {
      CountCall(method, done);
      return done;
    };
    if (done || !retries || interrupted_ || (stop_ && stop_->raised())) return end();
    // Both members were set by the try that has just failed. An empty delay means that this kind
    // of failure, or this number of tries, is not worth another one.
    auto delay = RetryDelay(failure_, last_retry_after_, tries);
    // The next try would start too late to be of use.
    if (!delay || Clock::now() + *delay >= deadline) return end();
    metrics_->Count(common::metric::kBotApiRetries);
    // The operator's guide quotes this line.
    common::Logf(common::Priority::kWarning, "{} failed ({}); trying again in {} ms", method,
                 done.error().text, delay->count());
    if (stop_) {
      // A stop raised during the pause ends the call with the last error instead of starting
      // another try.
      if (stop_->WaitFor(*delay)) return end();
    } else {
      std::this_thread::sleep_for(*delay);
    }
  }
}

common::Status Client::Exchange(std::string_view method, const Params& params,
                                const std::optional<File>& file,
                                std::chrono::milliseconds time_limit, bool stall_limit,
                                nlohmann::json* result) {
  // Transient is the starting verdict, so a transport error that returns early can be retried; the
  // branches below replace it when they know better. The wait is cleared so that an earlier
  // reply's retry_after does not carry over.
  failure_ = Failure::kTransient;
  last_retry_after_ = 0;
  // The operator's guide quotes the request and reply lines.
  if (debug_) {
    if (file) {
      common::Logf("Endpoint: {}, params: {}, with {} files\n", method, FormatParams(params), 1);
    } else {
      common::Logf("Endpoint: {}, params: {}\n", method, FormatParams(params));
    }
  }
  CURL* curl = curl_.get();
  // These three live outside the branches because curl uses them during curl_easy_perform: it
  // writes into body, and it keeps bare pointers to form and mime. The handle still holds those
  // pointers after the return, until the reset in the next Prepare.
  std::string body;
  std::string form;
  http::CurlMime mime;
  // Must come before the options of the request body, since Prepare resets the handle and would
  // wipe them.
  Prepare(fmt::format("{}/bot{}/{}", api_base_, token_, method), time_limit, stall_limit,
          http::AppendBody, &body);
  if (file) {
    mime.reset(curl_mime_init(curl));
    for (const auto& [key, value] : params) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, key.c_str());
      curl_mime_data(part, value.data(), value.size());
    }
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, file->field.c_str());
    curl_mime_filename(part, file->name.c_str());
    curl_mime_type(part, file->type.c_str());
    // The explicit size lets the content hold zero bytes, which a workbook does; curl_mime_data
    // makes its own copy.
    curl_mime_data(part, file->content.data(), file->content.size());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
  } else {
    for (const auto& [key, value] : params) {
      if (!form.empty()) form.push_back('&');
      // Escaping both sides keeps a & or = inside a value from splitting the form: a text of "a&b"
      // is sent as text=a%26b.
      form += Escape(curl, key) + "=" + Escape(curl, value);
    }
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    // Without parameters, as for getMe, the size is 0 and the request is still a POST, with an
    // empty body.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  }

  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    // GetUpdates looks for this value to keep a deliberate stop out of the error counts.
    if (code == CURLE_ABORTED_BY_CALLBACK) failure_ = Failure::kInterrupted;
    // The address carries the token: the text names the method only.
    return Fail(ErrorKind::kHttp, fmt::format("Post \"{}/bot<token>/{}\": {}", api_base_, method,
                                              curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (debug_) common::Logf("Endpoint: {}, response: {}\n", method, body);

  // The result of a reply nobody reads is dropped as it is parsed.
  auto keep = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Returning false for a key drops its value. Depth 1 means the members of the reply itself, so
    // a "result" nested deeper is not affected: {"ok":true,"result":{...}} is kept as {"ok":true}.
    return result || depth != 1 || event != nlohmann::json::parse_event_t::key ||
           parsed != "result";
  };
  auto reply = nlohmann::json::parse(body, keep, /*allow_exceptions=*/false);
  if (reply.is_discarded() || !reply.is_object()) {
    // A proxy's error page or a reply cut short; a client error's page is
    // the request's fault.
    if (status >= 400 && status < 500 && status != 429) failure_ = Failure::kRefused;
    common::Error error(ErrorKind::kJson,
                        fmt::format("{}: the Bot API answered HTTP {} with a body that is not JSON",
                                    method, status));
    error.http_status = static_cast<int>(status);
    return Fail(std::move(error));
  }
  auto ok = reply.find("ok");
  // Success hangs on the reply's own "ok", not on the HTTP status; a missing or non-boolean "ok"
  // counts as a refusal.
  if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) {
    failure_ = status == 429   ? Failure::kTooManyRequests
               : status >= 500 ? Failure::kTransient
                               : Failure::kRefused;
    if (auto parameters = reply.find("parameters");
        parameters != reply.end() && parameters->is_object()) {
      auto retry = parameters->find("retry_after");
      if (retry != parameters->end() && retry->is_number_integer()) {
        // Clamped as a 64-bit number before the cast, so a huge value cannot overflow int: 90000
        // becomes 3600 and -5 becomes 0.
        last_retry_after_ =
            static_cast<int>(std::clamp<std::int64_t>(retry->get<std::int64_t>(), 0, 3600));
      }
    }
    auto description = reply.find("description");
    common::Error error(
        ErrorKind::kTelegram,
        description != reply.end() && description->is_string()
            ? description->get<std::string>()
            : fmt::format("{}: the Bot API refused the request (HTTP {})", method, status));
    error.http_status = static_cast<int>(status);
    return Fail(std::move(error));
  }
  // A reply with "ok" but no "result" is still a success and leaves *result as the caller set it,
  // which is why the callers check what they read from it.
  if (auto found = reply.find("result"); result && found != reply.end())
    *result = std::move(*found);
  return {};
}

common::Status Client::SendMessage(std::int64_t chat_id, std::string_view text,
                                   const ReplyMarkup& markup) {
  Params params{{"chat_id", std::to_string(chat_id)}, {"text", std::string(text)}};
  // An empty encoding means no keyboard, and the field is then left out instead of being sent
  // empty.
  if (std::string encoded = EncodeMarkup(markup); !encoded.empty()) {
    params.emplace("reply_markup", std::move(encoded));
  }
  return Call("sendMessage", params, std::nullopt, limits_.call, nullptr);
}

common::Result<Client::FileInfo> Client::GetFile(std::string_view file_id) {
  nlohmann::json result;
  RETURN_IF_ERROR(
      Call("getFile", {{"file_id", std::string(file_id)}}, std::nullopt, limits_.call, &result));
  FileInfo info;
  // A result that is no object leaves the path empty and so ends in the error below; the lookup of
  // file_size after it can therefore rely on an object.
  if (auto path = result.is_object() ? result.find("file_path") : result.end();
      path != result.end() && path->is_string()) {
    info.file_path = path->get<std::string>();
  }
  if (info.file_path.empty()) {
    return Fail(ErrorKind::kJson, "getFile: the Bot API answered without the file's path");
  }
  if (auto size = result.find("file_size"); size != result.end() && size->is_number_integer()) {
    info.file_size = size->get<std::int64_t>();
  }
  return info;
}

common::Result<Client::Download> Client::DownloadFile(std::string_view file_path,
                                                      std::size_t max_bytes) {
  http::BoundedBody body{.max = max_bytes};
  RETURN_IF_ERROR(
      Tries("file", limits_.document, /*retries=*/true, [&](std::chrono::milliseconds left) {
        // Each try starts with an empty body. Otherwise the bytes of a transfer that broke off
        // would stand in front of the next try's and count towards its limit.
        body = http::BoundedBody{.max = max_bytes};
        return Fetch(file_path, left, body);
      }));
  // Too large is a successful result with a flag and no bytes, so the caller can tell it from a
  // failed download.
  if (body.too_large) return Download{.bytes = {}, .too_large = true};
  return Download{.bytes = std::move(body.bytes), .too_large = false};
}

void Client::Prepare(const std::string& url, std::chrono::milliseconds time_limit, bool stall_limit,
                     curl_write_callback write, void* sink) {
  CURL* curl = curl_.get();
  // The reset clears what the last request set, such as its form, upload or stall limit, but keeps
  // open connections and the DNS cache, so the next request can reuse them.
  curl_easy_reset(curl);
  // curl copies this string, so the callers may pass a temporary.
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for its time-outs, which would not work in a program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
  // curl calls the transfer callback only while this is 0; the callback is what lets interrupted_
  // end a request midway.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, http::AbortWhenSet);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &interrupted_);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect.count()));
  // 0 would mean no limit at all.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max<long>(time_limit.count(), 1));
  if (stall_limit) {
    // Less than a byte a second for the whole stall limit: the peer is gone.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stall.count()));
  }
}

common::Status Client::Fetch(std::string_view file_path, std::chrono::milliseconds time_limit,
                             http::BoundedBody& body) {
  failure_ = Failure::kTransient;
  last_retry_after_ = 0;
  if (debug_) common::Logf("File: {}\n", file_path);
  CURL* curl = curl_.get();
  Prepare(fmt::format("{}/file/bot{}/{}", api_base_, token_, file_path), time_limit,
          /*stall_limit=*/true, http::AppendBounded, &body);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Read before the result code is looked at, because the oversize test below needs the status
  // even when the transfer was cut off.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // More bytes than the bot takes: an answer, never tried again.
  if (body.too_large && (status == 200 || status == 0)) {
    failure_ = Failure::kRefused;
    return {};
  }
  if (code != CURLE_OK) {
    if (code == CURLE_ABORTED_BY_CALLBACK) failure_ = Failure::kInterrupted;
    // The address carries the token: the text names the file's path only.
    return Fail(ErrorKind::kHttp, fmt::format("Get \"{}/file/bot<token>/{}\": {}", api_base_,
                                              file_path, curl_easy_strerror(code)));
  }
  if (status == 200) return {};
  failure_ = status == 429   ? Failure::kTooManyRequests
             : status >= 500 ? Failure::kTransient
                             : Failure::kRefused;
  // The sink that takes the file also takes an error page, so the description is looked for in
  // those same bytes.
  auto reply = nlohmann::json::parse(body.bytes, nullptr, /*allow_exceptions=*/false);
  auto description = reply.is_object() ? reply.find("description") : reply.end();
  common::Error error(ErrorKind::kTelegram,
                      description != reply.end() && description->is_string()
                          ? description->get<std::string>()
                          : fmt::format("file: the Bot API answered HTTP {}", status));
  error.http_status = static_cast<int>(status);
  // Leaves no error page behind in a buffer meant for the file's content.
  body.bytes.clear();
  return Fail(std::move(error));
}

common::Result<nlohmann::json> Client::CallOnce(std::string_view method,
                                                const std::map<std::string, std::string>& params) {
  nlohmann::json result;
  // One try, so a failure reaches the caller at once. The returned value is null if a successful
  // reply has no result.
  RETURN_IF_ERROR(Call(method, params, std::nullopt, limits_.call, &result, /*retries=*/false));
  return result;
}

common::Status Client::DeleteMessage(std::int64_t chat_id, std::int64_t message_id) {
  return Call("deleteMessage",
              {{"chat_id", std::to_string(chat_id)}, {"message_id", std::to_string(message_id)}},
              std::nullopt, limits_.call, nullptr);
}

common::Status Client::SendChatAction(std::int64_t chat_id, std::string_view action) {
  // A single try: the sign in the chat lasts only seconds, so one sent after a pause would come
  // too late to matter.
  return Call("sendChatAction",
              {{"chat_id", std::to_string(chat_id)}, {"action", std::string(action)}}, std::nullopt,
              limits_.answer, nullptr, /*retries=*/false);
}

common::Status Client::AnswerCallbackQuery(std::string_view query_id, std::string_view text) {
  return Call("answerCallbackQuery",
              {{"callback_query_id", std::string(query_id)}, {"text", std::string(text)}},
              std::nullopt, limits_.answer, nullptr, /*retries=*/false);
}

common::Status Client::SendDocument(std::int64_t chat_id, std::string_view file_name,
                                    std::string_view content, std::string_view caption) {
  return Call("sendDocument",
              {{"chat_id", std::to_string(chat_id)}, {"caption", std::string(caption)}},
              File{"document", SafeFileName(file_name), content, std::string(kXlsxContentType)},
              limits_.document, nullptr);
}

common::Result<std::vector<Update>> Client::GetUpdates(std::optional<std::int64_t> offset,
                                                       int timeout_seconds) {
  Params params{{"timeout", std::to_string(timeout_seconds)}};
  if (offset) params.emplace("offset", std::to_string(*offset));
  // A held poll moves no byte until it ends; a server that holds it past
  // its time-out and the stall limit is treated as gone.
  nlohmann::json result;
  // The whole request gets the poll's time plus the stall limit: a poll of 50 s with a stall limit
  // of 20 s is cut off after 70 s. The byte-rate check is off for it, as it would end a quiet poll
  // early.
  auto time_limit = std::chrono::seconds(timeout_seconds) + limits_.stall;
  // Exchange is called without Tries, so a failed poll returns after one try and the caller
  // decides when to poll again.
  auto fetched = Exchange("getUpdates", params, std::nullopt, std::chrono::milliseconds(time_limit),
                          /*stall_limit=*/false, &result);
  // A poll cut short on purpose (the bot stops) is no failure of the Bot API.
  if (fetched || failure_ != Failure::kInterrupted) CountCall("getUpdates", fetched);
  if (!fetched) return common::Fail(fetched.error());
  return ParseUpdates(result);
}

}  // namespace telegram
