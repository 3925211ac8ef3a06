#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a step decides to write, as data: the store's statements with their
// parameters, built here and run by the executor alone.
namespace db {

// A statement parameter in text form; nullopt is SQL NULL.
using Param = std::optional<std::string>;

inline Param Int(std::int64_t value) { return std::to_string(value); }
inline Param Text(std::string_view value) { return std::string(value); }
// Bytes of JSON for a json/jsonb column; empty bytes are NULL.
inline Param Json(std::string_view value) {
  return value.empty() ? Param() : Param(std::string(value));
}
// A list of texts as a PostgreSQL text[] literal.
Param TextArray(const std::vector<std::string>& items);

// A statement with its parameters.
struct Statement {
  std::string_view sql;  // one of the store's own texts
  std::vector<Param> params;
  std::string_view what;  // what it does, in words, for the log
  bool operator==(const Statement&) const = default;
};

}  // namespace db
