/*
 * Runs an in-memory Telegram Bot API on an HTTP port, with methods that play the users' side. A
 * bot's request goes from the routes set in Start to Handle or Download, which check the token,
 * apply an injected fault, work on the World and record a Call. The users' methods, such as
 * SendText and Press, change the same World and queue updates for getUpdates to hand out. One
 * mutex guards the world, the calls and the faults, and two condition variables wake those who
 * wait for a change.
 */
#include "emulator/bot_api.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>

#include "common/json.h"
#include "common/text.h"
#include "emulator/request.h"
#include "emulator/telegram_json.h"
#include "emulator/world.h"

namespace emulator {
namespace {

using nlohmann::json;

// For a long_poll entry run is null, because GetUpdates also needs the lock and the condition
// variables. Handle tests long_poll before it uses run, so an entry with neither would crash.
struct MethodEntry {
  const char* name;
  bool long_poll;
  MethodResult (*run)(World&, const RequestData&);
};

constexpr MethodEntry kMethods[] = {
    {"getMe", false, GetMe},
    {"getUpdates", true, nullptr},
    {"sendMessage", false, SendMessage},
    {"sendDocument", false, SendDocument},
    {"getFile", false, GetFile},
    {"deleteMessage", false, DeleteMessage},
    {"sendChatAction", false, SendChatAction},
    {"answerCallbackQuery", false, AnswerCallbackQuery},
    {"deleteWebhook", false, DeleteWebhook},
    {"getWebhookInfo", false, GetWebhookInfo},
    {"setMyCommands", false, SetMyCommands},
    {"getMyCommands", false, GetMyCommands},
    {"setMyDescription", false, SetMyDescription},
    {"getMyDescription", false, GetMyDescription},
    {"setMyShortDescription", false, SetMyShortDescription},
    {"getMyShortDescription", false, GetMyShortDescription},
};

// The cast to unsigned char is needed: std::tolower is undefined for negative values, which a byte
// over 127 gives where char is signed.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Method names are matched without regard to case, as the Bot API does.
const MethodEntry* FindMethod(const std::string& name) {
  // Both sides are lowered, so the table can keep the official spelling. The pointer leads into
  // kMethods and stays valid for the whole run.
  auto wanted = Lower(name);
  for (const auto& entry : kMethods) {
    if (Lower(entry.name) == wanted) return &entry;
  }
  return nullptr;
}

// The shape of a Bot API refusal; a success is built in Handle, with "ok" true and a "result".
std::string ErrorBody(const ApiError& error) {
  return common::json::Dump(nlohmann::json{
      {"ok", false}, {"error_code", error.code}, {"description", error.description}});
}

// The app sends no such text, neither as a message nor as an edit.
common::Status CheckTextLength(const std::string& text) {
  // The limit counts UTF-16 units, not bytes or characters: an emoji outside the basic plane
  // counts as two. A text of exactly kMaxTextUnits still passes.
  auto units = common::Utf16Length(text);
  if (units <= kMaxTextUnits) return {};
  return common::Fail(common::ErrorKind::kInvalid,
                      "message is too long: " + std::to_string(units) +
                          " UTF-16 code units, and Telegram takes at most " +
                          std::to_string(kMaxTextUnits) + " in one message");
}

}  // namespace

// Lives on the heap behind state_, so the references that the route handlers and the server thread
// hold stay valid while the emulator itself is handed from owner to owner.
struct BotApiEmulator::State {
  explicit State(Options options) : world(std::move(options)) {}

  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  // Wakes whoever watches the emulator from outside (a call answered, an
  // update confirmed, a poll held)...
  mutable std::condition_variable changed;
  // ...and, apart, the held long polls and delayed calls (an update queued, a
  // poll superseded, the stop), so that answering a call never wakes them.
  std::condition_variable wakeup;

  // After something users did, or the stop.
  void WakeEveryone() {
    // Both groups have to be told: tests watch changed, while held polls and delayed calls sleep
    // on wakeup.
    changed.notify_all();
    wakeup.notify_all();
  }
  World world;
  // Only ever appended to, so the call with seq n stands at index n - 1; CallsSince and
  // WaitForCall count on this.
  std::vector<Call> calls;
  // Pairs of a method name and a fault, in the order they were injected. An empty name matches any
  // method.
  std::vector<std::pair<std::string, Fault>> faults;

  // Takes the next fault for the method, using one of its calls up.
  std::optional<Fault> TakeFault(const std::string& method) {
    // Needs the mutex held. The first match in order of injection wins. With times 2 the first
    // call leaves 1 and the second brings it to 0 and removes the fault; a negative count is never
    // used up.
    auto wanted = Lower(method);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
      if (!it->first.empty() && Lower(it->first) != wanted) continue;
      // Copied before the count changes, since erase below would destroy the original.
      Fault fault = it->second;
      if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  // Takes the mutex itself, so code that already holds it has to call RecordLocked: std::mutex
  // cannot be locked twice by one thread.
  void Record(Call call) {
    std::lock_guard lock(mutex);
    RecordLocked(std::move(call));
  }
  void RecordLocked(Call call) {
    // Numbers start at 1, which leaves 0 to mean "from the beginning" in CallsSince.
    call.seq = calls.size() + 1;
    calls.push_back(std::move(call));
    changed.notify_all();
  }

  void Handle(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader* body);
  // A file's download: its bytes as they were sent, or Telegram's 404.
  void Download(const httplib::Request& request, httplib::Response& response);
};

// Downloads are recorded, and matched with faults, under the method name "file". Of the faults,
// kDelay and kReply are the ones acted on here.
void BotApiEmulator::State::Download(const httplib::Request& request, httplib::Response& response) {
  Call call;
  call.method = "file";
  std::string token = request.matches[1];
  std::string path = request.matches[2];
  call.params["file_path"] = path;
  // The response gets its copy before the body is moved into the record. A file that was sent is
  // recorded by its size alone, such as "120 bytes"; an error keeps its whole text.
  auto send = [&](int status, std::string body, const char* type) {
    response.status = status;
    response.set_content(body, type);
    call.status = status;
    call.reply = status == 200 ? std::to_string(body.size()) + " bytes" : std::move(body);
  };
  std::optional<Fault> fault;
  std::string content;
  int status = 200;
  {
    // The path is looked up after any delay, so the answer reflects the world as it is when the
    // wait ends. The content is copied under the lock and sent without it.
    std::unique_lock lock(mutex);
    fault = TakeFault(call.method);
    if (fault && fault->kind == Fault::Kind::kDelay) {
      wakeup.wait_for(lock, fault->delay, [&] { return world.stopping; });
    }
    auto named = world.file_paths.find(path);
    if (token != world.options.token || named == world.file_paths.end()) {
      status = 404;
    } else {
      content = world.files.at(named->second).content;
    }
  }
  // An injected reply takes precedence over both the file and the 404.
  if (fault && fault->kind == Fault::Kind::kReply) {
    send(fault->status, fault->body, "application/json");
  } else if (status != 200) {
    send(404, ErrorBody(errors::NotFound()), "application/json");
  } else {
    send(200, std::move(content), "application/octet-stream");
  }
  Record(std::move(call));
}

// Answers one API call: read the request, check path and token, take a fault, run the method, then
// shape the reply. The call is recorded before this returns, and httplib sends an ordinary reply
// only afterwards, so a client that has its answer will find the call in Calls().
void BotApiEmulator::State::Handle(const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader* body_reader) {
  Call call;
  // Read before the mutex is taken, so a slow upload does not hold up other calls.
  auto data = ReadRequest(request, body_reader);
  call.params = data.params;
  call.files = data.files;

  auto send = [&](int status, std::string body) {
    response.status = status;
    response.set_content(body, "application/json");
    call.status = status;
    call.reply = std::move(body);
  };

  // The bot routes have two groups and so give three matches, counting the whole path; the
  // catch-all route has no group and gives one. Such a request is recorded under its path.
  if (request.matches.size() < 3) {
    call.method = request.path;
    send(404, ErrorBody(errors::NotFound()));
    Record(std::move(call));
    return;
  }
  std::string token = request.matches[1];
  std::string method_name = request.matches[2];
  const MethodEntry* method = FindMethod(method_name);
  // Known methods are recorded in the table's spelling, so "SENDMESSAGE" shows up as "sendMessage"
  // and tests need not care how the client wrote it.
  call.method = method ? method->name : method_name;

  // Checked before TakeFault, so a call with a wrong token does not use up a fault meant for the
  // bot.
  if (token != world.options.token) {
    send(401, ErrorBody(errors::Unauthorized()));
    Record(std::move(call));
    return;
  }

  std::optional<Fault> fault;
  {
    std::unique_lock lock(mutex);
    fault = TakeFault(call.method);
    if (fault && fault->kind == Fault::Kind::kHang) {
      // Recorded as it arrives, unanswered, since the client gives up long
      // before the hang ends.
      call.status = 0;
      // The call is moved away here, and the hang branch below returns without recording it again.
      RecordLocked(std::move(call));
    }
    if (fault && (fault->kind == Fault::Kind::kDelay || fault->kind == Fault::Kind::kHang)) {
      // Waiting releases the mutex, so other calls go on meanwhile. The predicate looks only at
      // the stop, so an update that wakes this thread does not cut the delay short.
      wakeup.wait_for(lock, fault->delay, [&] { return world.stopping; });
    }
  }
  if (fault && fault->kind == Fault::Kind::kHang) {
    // Whatever the client still waits for gets no byte of a reply.
    response.status = 200;
    response.set_chunked_content_provider("application/json",
                                          [](std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  // Answers before the method runs, so the world stays unchanged. With kDrop and kTruncate the
  // method has already run, and the client loses only the answer: a message is sent though the bot
  // cannot tell.
  if (fault && fault->kind == Fault::Kind::kReply) {
    send(fault->status, fault->body);
    Record(std::move(call));
    return;
  }

  int status = 200;
  std::string body;
  // An unknown method is refused only now, so an injected fault can still apply to it.
  if (!method) {
    status = 404;
    body = ErrorBody(errors::NotFound());
  } else {
    MethodResult result;
    {
      // Observers hear of what the call changed when it is recorded.
      std::unique_lock lock(mutex);
      // GetUpdates is given the lock itself so that it can let go of it while it holds a poll;
      // other methods run with the mutex held from start to end.
      result = method->long_poll ? GetUpdates(world, data, lock, wakeup, changed)
                                 : method->run(world, data);
    }
    if (result) {
      body = common::json::Dump(nlohmann::json{{"ok", true}, {"result", *result}});
    } else {
      status = result.error().code;
      body = ErrorBody(result.error());
    }
  }

  {
    // A stopping server lets no connection linger: a client that polls again
    // at once would otherwise keep its worker, and the stop, waiting.
    std::lock_guard lock(mutex);
    if (world.stopping) response.set_header("Connection", "close");
  }

  if (fault && fault->kind == Fault::Kind::kDrop) {
    // The status line and headers go out; the connection then closes with
    // no byte of the body.
    response.status = status;
    response.set_chunked_content_provider("application/json",
                                          [](std::size_t, httplib::DataSink&) { return false; });
    // Status 0 marks a call whose full answer never reached the client, as for kHang; here the
    // recorded reply stays empty too.
    call.status = 0;
  } else if (fault && fault->kind == Fault::Kind::kTruncate) {
    // The full length is announced but only half is written: for a body of 101 bytes the client is
    // promised 101 and gets 50. Returning false then ends the transfer, and the record keeps the
    // part that was sent.
    auto part = body.substr(0, body.size() / 2);
    response.status = status;
    response.set_content_provider(body.size(), "application/json",
                                  [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    if (offset == 0) sink.write(part.data(), part.size());
                                    return false;
                                  });
    call.status = 0;
    call.reply = part;
  } else {
    send(status, std::move(body));
  }
  Record(std::move(call));
}

// Only builds the state; no port is bound and no thread runs until Start does it.
BotApiEmulator::BotApiEmulator(Options options, Key)
    : state_(std::make_unique<State>(std::move(options))) {}

// Sets up routes and socket options, binds the port, then starts the listening thread and returns
// once the server runs. If binding fails, the emulator is destroyed before it ever had a thread,
// which the destructor allows for.
common::Result<std::unique_ptr<BotApiEmulator>> BotApiEmulator::Start(Options options) {
  auto emulator = std::make_unique<BotApiEmulator>(std::move(options), Key());
  auto& state = *emulator->state_;
  auto get = [&state](const httplib::Request& request, httplib::Response& response) {
    state.Handle(request, response, nullptr);
  };
  // Taking a content reader makes httplib leave the body unread, so that ReadRequest can read it;
  // a GET passes null instead.
  auto post = [&state](const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& body) {
    state.Handle(request, response, &body);
  };
  state.server.Get(R"(/file/bot([^/]*)/(.+))",
                   [&state](const httplib::Request& request, httplib::Response& response) {
                     state.Download(request, response);
                   });
  // The pattern has to match the whole path: "/bot123/getMe" gives "123" as token and "getMe" as
  // method. The token group also accepts an empty string, which Handle then compares like any
  // other.
  state.server.Get(R"(/bot([^/]*)/([^/]*))", get);
  state.server.Post(R"(/bot([^/]*)/([^/]*))", post);
  // Has to come after the routes above, since httplib takes the first pattern that matches. It
  // sends other GET and POST paths to Handle, so stray requests get a 404 and a record too.
  state.server.Get(R"(.*)", get);
  state.server.Post(R"(.*)", post);
  // Without SO_REUSEPORT, so a port another server holds is refused rather
  // than shared.
  state.server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A reply's head and body go out in separate writes; with Nagle's
  // algorithm on, every reply would wait for the client's delayed ACK
  // (40 ms on Linux). Accepted sockets inherit this from the listening one.
  state.server.set_tcp_nodelay(true);
  // Every open connection holds a worker, and a bot keeps one per thread
  // alive (a poller and a sender at least), beside the test's own clients.
  state.server.new_task_queue = [] {
    return std::make_unique<httplib::ThreadPool>(32).release();  // the server owns it
  };
  // A bot keeps one connection per thread; let it live for many requests.
  // An idle one holds its worker until the keep-alive time-out, and so does
  // the stop: keep that short (a client simply reconnects).
  state.server.set_keep_alive_max_count(100000);
  state.server.set_keep_alive_timeout(1);

  const auto& opts = state.world.options;
  // Port 0 asks the system for a free port, so the real number is known only after binding and is
  // kept in state.port, not in the options.
  if (opts.port == 0) {
    state.port = state.server.bind_to_any_port(opts.host);
    if (state.port <= 0) {
      return common::Fail(common::ErrorKind::kHttp, "cannot listen on " + opts.host);
    }
  } else {
    if (!state.server.bind_to_port(opts.host, opts.port)) {
      return common::Fail(common::ErrorKind::kHttp,
                          "cannot listen on " + opts.host + ":" + std::to_string(opts.port));
    }
    state.port = opts.port;
  }
  // httplib ignores stop() until its loop runs, so an emulator handed out
  // before then could never be stopped. is_running() is this httplib's only
  // readiness call: wait for it, or for the loop to have given up already.
  auto returned = std::make_shared<std::atomic<bool>>(false);
  // The flag is shared with the thread because the thread sets it when listening ends, normally
  // long after Start and its local variables are gone.
  state.thread = std::thread([&state, returned] {
    state.server.listen_after_bind();
    *returned = true;
  });
  while (!state.server.is_running() && !*returned) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The loop above also ends when listening gave up, so this tells the two outcomes apart.
  if (!state.server.is_running()) {
    state.thread.join();
    return common::Fail(common::ErrorKind::kHttp, "the emulator's listening socket failed");
  }
  return emulator;
}

// The order matters: stopping is set under the mutex, so no waiter can miss it between its test
// and its sleep; the wake-up frees workers held in polls and delays, which the server would
// otherwise wait for; the join comes last, before the state that the thread uses is freed.
BotApiEmulator::~BotApiEmulator() {
  {
    std::lock_guard lock(state_->mutex);
    state_->world.stopping = true;
  }
  state_->WakeEveryone();
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

// Uses the port really bound, since the options may hold 0.
std::string BotApiEmulator::base_url() const {
  return "http://" + state_->world.options.host + ":" + std::to_string(state_->port);
}

int BotApiEmulator::port() const { return state_->port; }

const Options& BotApiEmulator::options() const { return state_->world.options; }

void BotApiEmulator::AddChat(const User& user) {
  std::lock_guard lock(state_->mutex);
  state_->world.ChatOf(user);
}

// The length is checked first, so a refused text leaves neither a message nor an update. The text
// is set twice: in the field that tests read and in the JSON that the bot receives. The update
// takes a copy of that JSON, so a later edit does not alter an update already queued.
common::Result<Message> BotApiEmulator::SendText(const User& from, const std::string& text) {
  if (auto fits = CheckTextLength(text); !fits) return common::Fail(fits.error());
  std::lock_guard lock(state_->mutex);
  auto& world = state_->world;
  auto& message = world.AddUserMessage(from);
  message.text = text;
  message.json["text"] = text;
  shapes::AddCommandEntity(message.json, text);
  world.QueueUpdate({{"message", message.json}});
  state_->WakeEveryone();
  return message;
}

Message BotApiEmulator::SendContact(const User& from, const std::string& phone_number,
                                    std::optional<std::int64_t> contact_user_id,
                                    const std::string& first_name) {
  std::lock_guard lock(state_->mutex);
  auto& world = state_->world;
  auto& message = world.AddUserMessage(from);
  message.has_contact = true;
  json contact = {{"phone_number", phone_number}, {"first_name", first_name}};
  // Without an ID the field is left out altogether, as the Bot API does for a contact with no
  // known Telegram account.
  if (contact_user_id) contact["user_id"] = *contact_user_id;
  message.json["contact"] = contact;
  world.QueueUpdate({{"message", message.json}});
  state_->WakeEveryone();
  return message;
}

// The contact's user_id equals the sender's ID, which is how a bot can tell that people shared
// their own number.
Message BotApiEmulator::SendOwnContact(const User& from, const std::string& phone_number) {
  return SendContact(from, phone_number, from.id, from.first_name);
}

Message BotApiEmulator::SendPhoto(const User& from, const std::string& caption) {
  std::lock_guard lock(state_->mutex);
  auto& world = state_->world;
  auto& message = world.AddUserMessage(from);
  message.has_photo = true;
  message.caption = caption;
  message.json["photo"] = shapes::PhotoSizes(message.message_id);
  // An empty caption is left out of the JSON, where the Bot API treats the field as optional.
  if (!caption.empty()) message.json["caption"] = caption;
  world.QueueUpdate({{"message", message.json}});
  state_->WakeEveryone();
  return message;
}

Message BotApiEmulator::SendDocument(const User& from, const std::string& file_name,
                                     std::string content, std::string mime_type, bool size_known) {
  std::lock_guard lock(state_->mutex);
  auto& world = state_->world;
  Document document;
  // The counter gives every document an identifier of its own, even when the same file is sent
  // twice.
  document.file_id = "BQACAgIAAxkBAAIC" + std::to_string(world.next_file++);
  document.file_name = file_name;
  document.mime_type = mime_type.empty() ? MimeTypeOf(file_name) : std::move(mime_type);
  document.content = std::move(content);
  json shown = {{"file_name", document.file_name},
                {"mime_type", document.mime_type},
                {"file_id", document.file_id},
                {"file_unique_id", UniqueFileId(document.file_id)}};
  // The Bot API may omit file_size; leaving it out lets a test see how the bot copes with a size
  // it learns only later.
  if (size_known) shown["file_size"] = document.content.size();
  // Stored as a copy before the original is moved into the message below; swapping the two would
  // store an emptied document.
  world.files.insert_or_assign(document.file_id, document);
  auto& message = world.AddUserMessage(from);
  message.document = std::move(document);
  message.json["document"] = shown;
  world.QueueUpdate({{"message", message.json}});
  state_->WakeEveryone();
  return message;
}

// Works only on a text that the user sent: a bot's message, an unknown ID or a message without
// text, such as a photo, is refused. The bot hears of it as an edited_message under the same
// message ID.
common::Status BotApiEmulator::EditText(const User& from, std::int64_t message_id,
                                        const std::string& text) {
  if (auto fits = CheckTextLength(text); !fits) return fits;
  std::lock_guard lock(state_->mutex);
  auto& world = state_->world;
  auto* message = world.FindMessage(from.id, message_id);
  if (!message || message->from_bot || message->text.empty()) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "no text message " + std::to_string(message_id) + " of the user in chat " +
                            std::to_string(from.id));
  }
  message->text = text;
  message->edited = true;
  message->json["text"] = text;
  // The old entities describe the old text. Without this, "/start" edited to "hello" would still
  // be marked as a command.
  message->json.erase("entities");
  shapes::AddCommandEntity(message->json, text);
  message->json["edit_date"] = static_cast<std::int64_t>(std::time(nullptr));
  world.QueueUpdate({{"edited_message", message->json}});
  state_->WakeEveryone();
  return {};
}

// Sends data as given, without checking that the message has such a button, so tests can press
// stale or made-up ones; PressLabel is the way that looks the button up.
common::Result<std::string> BotApiEmulator::Press(const User& from, std::int64_t message_id,
                                                  const std::string& data) {
  std::lock_guard lock(state_->mutex);
  auto& world = state_->world;
  auto* message = world.FindMessage(from.id, message_id);
  if (!message) {
    return common::Fail(common::ErrorKind::kInvalid, "no message " + std::to_string(message_id) +
                                                         " in chat " + std::to_string(from.id));
  }
  world.ChatOf(from).user = from;
  // The parts are joined as text, not added: bot_id 42 with next_query at 5 gives "421000005". The
  // counter keeps the IDs of presses distinct.
  auto id = std::to_string(world.options.bot_id) + std::to_string(1000000 + world.next_query++);
  world.queries[id] = {from.id, std::chrono::steady_clock::now(), false};
  // Telegram's chat_instance is an opaque per-chat number.
  auto instance = std::to_string(-(from.id % 1000000007 + 4000000000000000000LL));
  world.QueueUpdate({{"callback_query",
                      {{"id", id},
                       {"from", shapes::UserObject(from)},
                       {"message", message->json},
                       {"chat_instance", instance},
                       {"data", data}}}});
  state_->WakeEveryone();
  return id;
}

// GetMessage and Press each take the mutex, so it must not be held here. The button pointer leads
// into the local copy of the message, which lives until the end of the function.
common::Result<std::string> BotApiEmulator::PressLabel(const User& from, std::int64_t message_id,
                                                       const std::string& label) {
  auto message = GetMessage(from.id, message_id);
  if (!message) {
    return common::Fail(common::ErrorKind::kInvalid, "no message " + std::to_string(message_id) +
                                                         " in chat " + std::to_string(from.id));
  }
  const auto* button = message->FindButton(label);
  if (!button) {
    return common::Fail(common::ErrorKind::kInvalid,
                        "no button \"" + label + "\" on message " + std::to_string(message_id));
  }
  return Press(from, message_id, button->callback_data);
}

// Queues the update as given, without adding a message to any chat, for kinds of update the other
// methods do not make.
std::int64_t BotApiEmulator::InjectUpdate(json update) {
  std::lock_guard lock(state_->mutex);
  auto id = state_->world.QueueUpdate(std::move(update));
  state_->WakeEveryone();
  return id;
}

std::vector<Call> BotApiEmulator::Calls() const { return CallsSince(0); }

std::vector<Call> BotApiEmulator::CallsSince(std::uint64_t after_seq) const {
  std::lock_guard lock(state_->mutex);
  const auto& calls = state_->calls;
  // With 5 calls, after_seq 3 gives those numbered 4 and 5; 5 or more gives none, and the test
  // keeps the iterator below from passing the end.
  if (after_seq >= calls.size()) return {};
  return {calls.begin() + static_cast<std::ptrdiff_t>(after_seq), calls.end()};
}

// Taken before an action and passed as after_seq later, it limits a search to the calls that
// action caused.
std::uint64_t BotApiEmulator::LastSeq() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls.size();
}

// Returns the first matching call after after_seq, including one already recorded, or nothing on a
// time-out or a stop. match runs with the mutex held, so it must not call the emulator's own
// methods, which would lock it again.
std::optional<Call> BotApiEmulator::WaitForCall(const std::function<bool(const Call&)>& match,
                                                std::uint64_t after_seq,
                                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  std::optional<Call> found;
  // Kept across wake-ups, so each call is shown to match once at most.
  auto next = after_seq;
  state_->changed.wait_for(lock, timeout, [&] {
    const auto& calls = state_->calls;
    for (; next < calls.size(); ++next) {
      if (match(calls[next])) {
        found = calls[next];
        return true;
      }
    }
    return state_->world.stopping;
  });
  return found;
}

// Returns as soon as one newer call exists, so a burst may be caught only in part. The inner block
// releases the mutex before CallsSince takes it again.
std::vector<Call> BotApiEmulator::WaitForCalls(std::uint64_t after_seq,
                                               std::chrono::milliseconds timeout) const {
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(
        lock, timeout, [&] { return state_->calls.size() > after_seq || state_->world.stopping; });
  }
  return CallsSince(after_seq);
}

std::vector<Message> BotApiEmulator::Messages(std::int64_t chat_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->world.chats.find(chat_id);
  if (it == state_->world.chats.end()) return {};
  return it->second.messages;
}

// Returns a copy made under the lock, so it does not follow later edits or deletions.
std::optional<Message> BotApiEmulator::GetMessage(std::int64_t chat_id,
                                                  std::int64_t message_id) const {
  std::lock_guard lock(state_->mutex);
  auto* message = state_->world.FindMessage(chat_id, message_id);
  if (!message) return std::nullopt;
  return *message;
}

std::optional<Message> BotApiEmulator::LastBotMessage(std::int64_t chat_id,
                                                      bool skip_deleted) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->world.chats.find(chat_id);
  if (it == state_->world.chats.end()) return std::nullopt;
  const auto& messages = it->second.messages;
  // Searches from the newest message back and passes over the user's own. Deleted messages stay in
  // the list with a mark, so they count unless skip_deleted is set.
  for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
    if (m->from_bot && !(skip_deleted && m->deleted)) return *m;
  }
  return std::nullopt;
}

std::optional<ReplyKeyboard> BotApiEmulator::CurrentReplyKeyboard(std::int64_t chat_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->world.chats.find(chat_id);
  if (it == state_->world.chats.end()) return std::nullopt;
  return it->second.reply_keyboard;
}

// The lock is taken inside Messages, which returns a copy. Documents that users sent are left out;
// those on deleted messages are kept.
std::vector<Document> BotApiEmulator::Documents(std::int64_t chat_id) const {
  std::vector<Document> out;
  for (const auto& message : Messages(chat_id)) {
    if (message.from_bot && message.document) out.push_back(*message.document);
  }
  return out;
}

std::vector<CallbackAnswer> BotApiEmulator::CallbackAnswers() const {
  std::lock_guard lock(state_->mutex);
  return state_->world.answers;
}

std::size_t BotApiEmulator::PendingUpdates() const {
  std::lock_guard lock(state_->mutex);
  return state_->world.updates.size();
}

// True at once when nothing is queued, so the update has to be sent before waiting; false means
// the time ran out.
bool BotApiEmulator::WaitForUpdatesConfirmed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->world.updates.empty(); });
}

// Lets a test be sure the bot is already waiting in getUpdates before it sends something.
bool BotApiEmulator::WaitForHeldPoll(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->world.held_polls > 0; });
}

void BotApiEmulator::InjectFault(const std::string& method, Fault fault) {
  std::lock_guard lock(state_->mutex);
  // A count of 0 is dropped here, because TakeFault removes a fault only when its count falls to 0
  // and would apply this one for ever.
  if (fault.times == 0) return;
  state_->faults.emplace_back(method, std::move(fault));
}

// Drops the faults not yet taken; a delay or hang already under way keeps its own copy and runs
// on.
void BotApiEmulator::ClearFaults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
}

}  // namespace emulator
