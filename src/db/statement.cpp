/*
 * Writes a text[] literal with each item quoted, so commas, braces, empty items and the word NULL
 * stay plain text.
 */
#include "db/statement.h"

namespace db {

Param TextArray(const std::vector<std::string>& items) {
  std::string literal = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) literal.push_back(',');
    literal.push_back('"');
    for (char c : items[i]) {
      if (c == '"' || c == '\\') literal.push_back('\\');
      literal.push_back(c);
    }
    literal.push_back('"');
  }
  literal.push_back('}');
  return literal;
}

}  // namespace db
