#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace common {

// The kinds of failure the system tells apart. Callers branch on the kind,
// never on the text; the text is what a log line or a user reply shows.
enum class ErrorKind {
  kNoRow,     // a single-row read found no row
  kDatabase,  // any other PostgreSQL failure (connection, SQL, decoding a column)
  kHttp,      // transport failure of an HTTP exchange
  kJson,      // a body or column that is not the JSON we expect
  kTelegram,  // the Bot API refused a request (ok: false)
  kInvalid,   // bad input or configuration
};

struct Error {
  ErrorKind kind = ErrorKind::kInvalid;
  std::string text;  // what the failing party said; a reply may quote it
  // What a peer said behind a text of our own, for the log only: the reply
  // shows the text, the log both.
  std::string detail;
  std::string sqlstate;  // PostgreSQL's SQLSTATE, when the server sent one
  // What the system was doing, in its own words, each layer the error
  // crossed adding its own after the inner one's ("reading the classes, while
  // showing the class list"); only the log shows it, never a teacher's reply.
  std::string context;
  // The database could not be reached or the connection broke: nothing the
  // statement meant was applied, and nothing more can be until it is back.
  bool connection_lost = false;
  // The HTTP status of a refused Bot API request (401: the token is not the
  // bot's), 0 when none came.
  int http_status = 0;

  Error() = default;
  Error(ErrorKind k, std::string t, std::string state = {})
      : kind(k), text(std::move(t)), sqlstate(std::move(state)) {}

  bool operator==(const Error&) const = default;

  // Adds what the layer that the error crosses was doing.
  void AddContext(std::string_view words) {
    if (words.empty()) return;
    context += context.empty() ? std::string(words) : ", while " + std::string(words);
  }

  // The text as the log shows it: with the peer's words and what was being
  // done, when known.
  std::string Logged() const {
    std::string logged = detail.empty() ? text : text + " " + detail;
    return context.empty() ? logged : logged + " (while " + context + ")";
  }
};

template <class T>
using Result = std::expected<T, Error>;

// The result of an operation that yields nothing but success or an error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(ErrorKind kind, std::string text) {
  return std::unexpected(Error(kind, std::move(text)));
}

inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

// The error of a result, with what this layer was doing added to what the
// inner ones said.
inline std::unexpected<Error> Fail(Error error, std::string_view context) {
  error.AddContext(context);
  return std::unexpected(std::move(error));
}

}  // namespace common

// Passes an error up in one line, in the manner of Abseil's ASSIGN_OR_RETURN:
//   ASSIGN_OR_RETURN(auto rows, pool.Query(...));
//   ASSIGN_OR_RETURN(auto rows, pool.Query(...), "reading the classes");
// The optional last argument says what this layer was doing, for the log; it
// is added to what the inner layers said.
#define MARKBOT_CONCAT_INNER(a, b) a##b
#define MARKBOT_CONCAT(a, b) MARKBOT_CONCAT_INNER(a, b)
#define ASSIGN_OR_RETURN(lhs, expr, ...)                                        \
  MARKBOT_ASSIGN_OR_RETURN_IMPL(MARKBOT_CONCAT(markbot_result_, __LINE__), lhs, \
                                expr __VA_OPT__(, ) __VA_ARGS__)
#define MARKBOT_ASSIGN_OR_RETURN_IMPL(result, lhs, expr, ...)                               \
  auto result = (expr);                                                                     \
  if (!result) return ::common::Fail(std::move(result).error() __VA_OPT__(, ) __VA_ARGS__); \
  lhs = std::move(*result)
// The same for an operation that gives nothing but its status.
#define RETURN_IF_ERROR(expr, ...)                                                         \
  do {                                                                                     \
    if (auto markbot_status = (expr); !markbot_status)                                     \
      return ::common::Fail(std::move(markbot_status).error() __VA_OPT__(, ) __VA_ARGS__); \
  } while (false)
