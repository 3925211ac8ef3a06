// The template answers a teacher types: the four header lines, the criteria
// list, and both in one message. Any text is read without failing; an accepted answer holds
// what was typed; and a criterion the bot accepts is one the spreadsheet
// service reads with the same maximum.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "common/text.h"
#include "handlers/template_dialogues.h"
#include "models/records.h"
#include "sheet/request.h"

namespace {

using fuzz::Check;

// Check aborts on the first failure, so the count of four tested in the accepting branch guards
// the indexing of lines that follows it.
void CheckHeader(std::string_view text) {
  auto lines = handlers::AnswerLines(text);
  std::string joined;
  // Newlines go only between lines, so the joined text shows that no inner empty line was dropped:
  // "a\n\nb" has to come back whole.
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  Check(joined == common::TrimSpace(text), "the answer lines are the trimmed text");

  auto answer = handlers::ReadHeaderAnswer(text);
  if (answer.tmpl) {
    Check(lines.size() == 4 && common::ParseInt64(lines[1]).has_value(),
          "an accepted header has four lines and a whole grade");
    Check(answer.tmpl->Name == lines[0] &&
              answer.tmpl->Header == models::Header{lines[1], lines[2], lines[3]},
          "an accepted header keeps the lines");
    Check(!answer.reprompt, "an accepted header asks nothing again");
  } else {
    // A wrong count of lines or a NUL byte anywhere in the text calls for kHeaderPromptAgain; four
    // lines refused for another reason, such as a second line that is not a number, call for
    // kHeaderPrompt.
    bool malformed = lines.size() != 4 || text.find('\0') != std::string_view::npos;
    Check(answer.reprompt ==
              (malformed ? handlers::Text::kHeaderPromptAgain : handlers::Text::kHeaderPrompt),
          "a refused header asks again with the prompt for its fault");
  }
}

void CheckCriteria(std::string_view text) {
  auto lines = handlers::AnswerLines(text);
  // An empty list starts as false, because it has to be refused although it holds no bad line.
  bool all = !lines.empty();
  for (const auto& line : lines) {
    bool valid = handlers::IsCriterionLine(line);
    all = all && valid;
    if (!valid) continue;
    // A name (which may hold blanks), the last run of blanks or tabs, and a
    // whole number.
    std::string_view trimmed = common::TrimSpace(line);
    // The trimmed line ends in its points, so the last blank is the split: "Part 2 10" gives "Part
    // 2" and 10. Without the check for npos, split + 1 would wrap to 0 and the whole line would be
    // read as the number.
    std::size_t split = trimmed.find_last_of(" \t");
    Check(split != std::string_view::npos, "a criterion line has blanks before its points");
    auto points = common::ParseInt64(trimmed.substr(split + 1));
    Check(points.has_value() && !common::TrimSpace(trimmed.substr(0, split)).empty(),
          "a criterion line is a name and a number at its end");
    auto read = models::ReadCriterion(line);
    Check(read.max == points && read.line == line && !read.name.empty(),
          "the bot reads the maximum it accepted and keeps the line");
    auto criterion = sheet::ParseCriterion(line);
    // The two readers agree from zero up but part below it: for "Essay -5" the bot's maximum is
    // -5, while the service must find none and use the whole line as the heading.
    if (*points >= 0) {
      Check(criterion.max == points, "the service reads the maximum the bot accepted");
    } else {
      Check(!criterion.max && sheet::CriterionHeading(criterion) == line,
            "a negative maximum is shown as typed");
    }
  }
  Check(handlers::AreCriteriaLines(lines) == all,
        "a list is accepted when every line is a criterion");
}

void CheckWholeTemplate(std::string_view text) {
  auto whole = handlers::ReadWholeTemplate(text);
  // Only acceptance is tested here; a refusal passes whatever the text.
  if (!whole) return;
  auto lines = handlers::AnswerLines(text);
  Check(lines.size() >= 5 && common::ParseInt64(lines[1]).has_value(),
        "a whole template has a header and at least one criterion, and a whole grade");
  for (std::size_t i = 0; i < 4; ++i) {
    Check(!common::TrimSpace(lines[i]).empty(), "a whole template's header has no empty line");
  }
  Check(whole->tmpl.Name == lines[0] &&
            whole->tmpl.Header == models::Header{lines[1], lines[2], lines[3]},
        "a whole template keeps its header lines");
  Check(whole->criteria_lines == std::vector<std::string>(lines.begin() + 4, lines.end()) &&
            handlers::AreCriteriaLines(whole->criteria_lines),
        "a whole template's criteria are its later lines, each a criterion");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The view carries an explicit size because the bytes have no terminator and may hold NULs.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckHeader(text);
  CheckCriteria(text);
  CheckWholeTemplate(text);
  return 0;
}
