#include "telegram/client.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/log.h"

namespace telegram {
namespace {

using common::ErrorKind;
using common::Fail;

struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

int CheckInterrupted(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

std::string Escape(CURL* curl, std::string_view text) {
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

// The members of a reply that tell success from refusal, read as the parser
// goes instead of from a built document: "ok", "description" and
// "parameters"."retry_after". A member given twice counts as its last
// occurrence, as it does in a document. Everything else, "result" above all,
// is passed over.
class ReplyStatus final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool object = false;                      // the reply is a JSON object
  bool ok = false;                          // "ok" is true
  std::optional<std::string> description;   // "description", when it is a string
  std::optional<std::int64_t> retry_after;  // when "parameters" is an object holding an integer

  bool null() override { return Scalar(); }
  bool boolean(bool value) override {
    if (depth_ == 1 && key_ == "ok") {
      ok = value;
      return true;
    }
    return Scalar();
  }
  bool number_integer(number_integer_t value) override { return Integer(value); }
  bool number_unsigned(number_unsigned_t value) override {
    return Integer(static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return Scalar(); }
  bool string(string_t& value) override {
    if (depth_ == 1 && key_ == "description") {
      description = std::move(value);
      return true;
    }
    return Scalar();
  }
  bool binary(binary_t&) override { return Scalar(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) object = true;
    bool parameters = depth_ == 1 && key_ == "parameters";
    Scalar();
    if (parameters) in_parameters_ = true;
    ++depth_;
    return true;
  }
  bool end_object() override {
    if (--depth_ == 1) in_parameters_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    Scalar();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = std::move(value);
    if (depth_ == 2 && in_parameters_) inner_key_ = std::move(value);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A value that replaces whatever the members it stands for said before.
  bool Scalar() {
    if (depth_ == 1) {
      if (key_ == "ok") ok = false;
      if (key_ == "description") description.reset();
      if (key_ == "parameters") retry_after.reset();
    } else if (depth_ == 2 && in_parameters_ && inner_key_ == "retry_after") {
      retry_after.reset();
    }
    return true;
  }
  bool Integer(std::int64_t value) {
    if (depth_ == 2 && in_parameters_ && inner_key_ == "retry_after") {
      retry_after = value;
      return true;
    }
    return Scalar();
  }

  int depth_ = 0;
  bool in_parameters_ = false;  // inside the object of the top-level "parameters"
  std::string key_;             // the top-level member being read
  std::string inner_key_;       // the member of "parameters" being read
};

}  // namespace

Client::Client(std::string api_base, std::string token, CurlHandle curl)
    : api_base_(std::move(api_base)), token_(std::move(token)), curl_(std::move(curl)) {
  while (!api_base_.empty() && api_base_.back() == '/') api_base_.pop_back();
}

common::Result<std::unique_ptr<Client>> Client::Create(std::string api_base, std::string token) {
  common::AddLogSecret(token);
  CurlHandle curl(curl_easy_init());
  if (!curl) return Fail(ErrorKind::kHttp, "cannot create an HTTP client");
  std::unique_ptr<Client> client(new Client(std::move(api_base), std::move(token), std::move(curl)));
  if (auto me = client->Exchange("getMe", {}, std::nullopt, 0, nullptr); !me)
    return Fail(me.error());
  return client;
}

std::unique_ptr<Client> Client::Clone() const {
  CurlHandle curl(curl_easy_init());
  if (!curl) return nullptr;
  std::unique_ptr<Client> client(new Client(api_base_, token_, std::move(curl)));
  client->debug_ = debug_;
  return client;
}

common::Result<std::string> Client::Request(std::string_view method, const Params& params,
                                            const std::optional<File>& file,
                                            long timeout_seconds) {
  nlohmann::json result;
  if (auto done = Exchange(method, params, file, timeout_seconds, &result); !done) {
    return Fail(done.error());
  }
  return result.dump();
}

common::Status Client::Exchange(std::string_view method, const Params& params,
                                const std::optional<File>& file, long timeout_seconds,
                                nlohmann::json* result) {
  if (debug_) {
    if (file) {
      common::Logf("Endpoint: {}, params: {}, with {} files\n", method, FormatParams(params), 1);
    } else {
      common::Logf("Endpoint: {}, params: {}\n", method, FormatParams(params));
    }
  }
  CURL* curl = curl_.get();
  curl_easy_reset(curl);
  std::string url = fmt::format("{}/bot{}/{}", api_base_, token_, method);
  std::string body;
  std::string form;
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckInterrupted);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &interrupted_);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  if (timeout_seconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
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
    curl_mime_type(part, "application/octet-stream");
    curl_mime_data(part, file->content.data(), file->content.size());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
  } else {
    for (const auto& [key, value] : params) {
      if (!form.empty()) form.push_back('&');
      form += Escape(curl, key) + "=" + Escape(curl, value);
    }
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  }

  CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    // The address carries the token: the text names the method only.
    return Fail(ErrorKind::kHttp, fmt::format("Post \"{}/bot<token>/{}\": {}", api_base_, method,
                                              curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (debug_) common::Logf("Endpoint: {}, response: {}\n", method, body);

  auto not_json = [&] {
    return Fail(ErrorKind::kJson,
                fmt::format("{}: the Bot API answered HTTP {} with a body that is not JSON", method, status));
  };
  auto refused = [&](std::optional<std::int64_t> retry_after,
                     std::optional<std::string> description) {
    last_retry_after_ =
        retry_after ? static_cast<int>(std::clamp<std::int64_t>(*retry_after, 0, 3600)) : 0;
    return Fail(ErrorKind::kTelegram,
                description
                    ? std::move(*description)
                    : fmt::format("{}: the Bot API refused the request (HTTP {})", method, status));
  };

  if (!result) {
    ReplyStatus reply;
    if (!nlohmann::json::sax_parse(body, &reply) || !reply.object) return not_json();
    if (!reply.ok) return refused(reply.retry_after, std::move(reply.description));
    return {};
  }

  auto reply = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (reply.is_discarded() || !reply.is_object()) return not_json();
  auto ok = reply.find("ok");
  if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) {
    std::optional<std::int64_t> retry_after;
    if (auto parameters = reply.find("parameters"); parameters != reply.end() && parameters->is_object()) {
      auto retry = parameters->find("retry_after");
      if (retry != parameters->end() && retry->is_number_integer())
        retry_after = retry->get<std::int64_t>();
    }
    std::optional<std::string> description;
    if (auto text = reply.find("description"); text != reply.end() && text->is_string()) {
      description = text->get<std::string>();
    }
    return refused(retry_after, std::move(description));
  }
  if (auto found = reply.find("result"); found != reply.end()) *result = std::move(*found);
  return {};
}

common::Status Client::SendMessage(std::int64_t chat_id, std::string_view text,
                                   const ReplyMarkup& markup) {
  Params params{{"chat_id", std::to_string(chat_id)}, {"text", std::string(text)}};
  if (std::string encoded = EncodeMarkup(markup); !encoded.empty()) {
    params.emplace("reply_markup", std::move(encoded));
  }
  return Exchange("sendMessage", params, std::nullopt, 0, nullptr);
}

common::Status Client::DeleteMessage(std::int64_t chat_id, std::int64_t message_id) {
  return Exchange(
      "deleteMessage",
      {{"chat_id", std::to_string(chat_id)}, {"message_id", std::to_string(message_id)}},
      std::nullopt, 0, nullptr);
}

common::Status Client::AnswerCallbackQuery(std::string_view query_id, std::string_view text) {
  return Exchange("answerCallbackQuery",
                  {{"callback_query_id", std::string(query_id)}, {"text", std::string(text)}},
                  std::nullopt, 0, nullptr);
}

common::Status Client::SendDocument(std::int64_t chat_id, std::string_view file_name,
                                    std::string_view content, std::string_view caption) {
  return Exchange("sendDocument",
                  {{"chat_id", std::to_string(chat_id)}, {"caption", std::string(caption)}},
                  File{"document", std::string(file_name), content}, 0, nullptr);
}

common::Result<std::vector<Update>> Client::GetUpdates(std::optional<std::int64_t> offset,
                                                      int timeout_seconds) {
  Params params{{"timeout", std::to_string(timeout_seconds)}};
  if (offset) params.emplace("offset", std::to_string(*offset));
  // A server that holds the poll far past its time-out is treated as gone.
  nlohmann::json result;
  if (auto fetched = Exchange("getUpdates", params, std::nullopt, timeout_seconds + 30, &result);
      !fetched) {
    return common::Fail(fetched.error());
  }
  return ParseUpdates(result);
}

}  // namespace telegram
