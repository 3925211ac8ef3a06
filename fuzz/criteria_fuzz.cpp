// The template answers a teacher types: the four header lines and the
// criteria list. Any text is read without failing; an accepted answer holds
// what was typed; and a criterion the bot accepts is one the spreadsheet
// service reads with the same maximum.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "common/text.h"
#include "handlers/template_dialogues.h"
#include "sheet/request.h"

namespace {

using fuzz::Check;

void CheckHeader(std::string_view text) {
  auto lines = handlers::AnswerLines(text);
  std::string joined;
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
    bool malformed = lines.size() != 4 || text.find('\0') != std::string_view::npos;
    Check(answer.reprompt ==
              (malformed ? handlers::Text::kHeaderPromptAgain : handlers::Text::kHeaderPrompt),
          "a refused header asks again with the prompt for its fault");
  }
}

void CheckCriteria(std::string_view text) {
  auto lines = handlers::AnswerLines(text);
  bool all = !lines.empty();
  for (const auto& line : lines) {
    bool valid = handlers::IsCriterionLine(line);
    all = all && valid;
    if (!valid) continue;
    auto pieces = common::Split(common::TrimSpace(line), " ");
    auto points = common::ParseInt64(pieces.at(1));
    Check(points.has_value() && !pieces[0].empty(), "a criterion line is a name and a number");
    auto criterion = sheet::ParseCriterion(line);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckHeader(text);
  CheckCriteria(text);
  return 0;
}
