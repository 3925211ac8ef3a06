// A pasted or read list of pupils made into names: whatever the lines hold,
// each name comes out trimmed and squeezed, and no two names the class ends
// up with share a key. Also the numbers typed for a removal and the next
// grade's name.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "check.h"
#include "common/text.h"
#include "handlers/class_edits.h"
#include "handlers/pupil_list.h"

namespace {

using fuzz::Check;

// Emptiness is tested first because front() and back() are undefined on an empty view. The
// no-break space is two bytes in UTF-8, so it is searched for as a string, not in the set of
// single characters.
bool Clean(std::string_view name) {
  return !name.empty() && name.front() != ' ' && name.back() != ' ' &&
         name.find("  ") == std::string_view::npos &&
         name.find_first_of("\t\r") == std::string_view::npos &&
         name.find("\u00A0") == std::string_view::npos;
}

void CheckList(const std::vector<std::string>& lines, const std::vector<std::string>& kept) {
  auto cleaned = handlers::CleanPupilNames(lines, kept);
  Check(cleaned.names.size() + cleaned.left_out.size() <= lines.size(),
        "each line gives at most one name");
  std::unordered_set<std::string> keys;
  // Two kept names may share a key, so these inserts go unchecked; each added name must bring in a
  // new one.
  for (const auto& name : kept) keys.insert(handlers::PupilNameKey(name));
  for (const auto& name : cleaned.names) {
    Check(Clean(name), "a name is trimmed and its blanks squeezed");
    Check(keys.insert(handlers::PupilNameKey(name)).second,
          "no name added has the key of a kept one or of another added one");
  }
  // This runs once the added names are in keys, since a name left out may repeat one of those as
  // well as a kept one: lines "A" and "A" give one name added and one left out.
  for (const auto& name : cleaned.left_out) {
    Check(Clean(name), "a name left out is shown cleaned");
    Check(keys.contains(handlers::PupilNameKey(name)), "a name is left out only for a key met");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> kept;
  for (int n = input.ConsumeIntegralInRange(0, 3); n > 0; --n) {
    kept.push_back(input.ConsumeRandomLengthString(64));
  }
  std::string text = input.ConsumeRemainingBytesAsString();
  CheckList(common::Split(text, "\n"), kept);

  if (auto ranges = handlers::ReadPupilNumbers(text)) {
    Check(!ranges->empty(), "several numbers are at least one");
    for (auto [from, to] : *ranges) Check(0 <= from && from <= to, "a range runs upward");
  }
  // Grades run from -1 (size 0 or 14) to 12 (size 13); casting first keeps the subtraction signed.
  std::int64_t grade = static_cast<std::int64_t>(text.size() % 14) - 1;
  if (auto next = handlers::NextSchoolYear(text, grade)) {
    Check(grade < handlers::kLastGrade && next->grade == grade + 1, "the grade goes up by one");
    Check(next->name_kept == (next->name == text), "the name changes unless it is kept");
  } else {
    // With the check above, this makes a refusal depend on the grade alone: below kLastGrade any
    // text, even an empty one, must get a next name.
    Check(grade >= handlers::kLastGrade, "only the last grades have no next one");
  }
  return 0;
}
