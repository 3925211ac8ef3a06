#pragma once

#include <expected>
#include <string>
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
  std::string text;
  std::string sqlstate;  // PostgreSQL's SQLSTATE, when the server sent one

  Error() = default;
  Error(ErrorKind k, std::string t, std::string state = {})
      : kind(k), text(std::move(t)), sqlstate(std::move(state)) {}
};

template <class T>
using Result = std::expected<T, Error>;

// The result of an operation that yields nothing but success or an error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(ErrorKind kind, std::string text) {
  return std::unexpected(Error(kind, std::move(text)));
}

inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace common
