// text[] values as PostgreSQL prints them: any column text is read or
// refused without failing, and a list the bot writes reads back the same.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "db/pool.h"

namespace {

using fuzz::Check;

void CheckAnyLiteral(std::string_view literal) {
  auto items = db::ParseTextArray(literal);
  if (!items) {
    Check(items.error().kind == common::ErrorKind::kDatabase, "a refused list is a database error");
    return;
  }
  Check(literal.starts_with('{') && literal.ends_with('}'), "only a braced literal is read");
  // Only the items are compared, not the literals, because one list can be written in several
  // ways, with or without quotes around an item.
  auto again = db::ParseTextArray(*db::TextArray(*items));
  Check(again.has_value() && *again == *items, "a list read back and written again is the same");
}

void CheckWrittenList(FuzzedDataProvider& provider) {
  std::vector<std::string> items(provider.ConsumeIntegralInRange<std::size_t>(0, 8));
  // Items hold arbitrary bytes, so commas, quotes, braces, backslashes and empty items must all
  // survive the writing.
  for (auto& item : items) item = provider.ConsumeRandomLengthString(64);
  auto literal = db::TextArray(items);
  // This covers the list of 0 items too: it has to be written as an empty array, which PostgreSQL
  // keeps apart from NULL.
  Check(literal.has_value(), "a list is never NULL");
  auto read = db::ParseTextArray(*literal);
  Check(read.has_value() && *read == items, "a written list reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckAnyLiteral(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider provider(data, size);
  CheckWrittenList(provider);
  return 0;
}
