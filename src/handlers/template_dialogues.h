#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "models/records.h"

namespace handlers {

// A multi-line answer: the whole text trimmed, then split at every line break.
std::vector<std::string> AnswerLines(std::string_view text);

// The header answer read: a template to store, or the prompt to ask again with
// (the first wording after a grade that is not a number, the second after an
// answer of the wrong number of lines or one holding a NUL).
struct HeaderAnswer {
  std::optional<models::Template> tmpl;  // Name and Header filled
  std::optional<Text> reprompt;          // set when tmpl is not
};
HeaderAnswer ReadHeaderAnswer(std::string_view text);

// One criterion line: a name, blanks or tabs, and a whole number at the end,
// and no NUL. The name is everything before the last run of blanks or tabs
// (after trimming the line) and may hold blanks: "Reading comprehension 5".
bool IsCriterionLine(std::string_view line);
// Every line is a criterion line; an answer with no valid line is refused.
bool AreCriteriaLines(const std::vector<std::string>& lines);

// Why a criteria answer cannot be stored: its first line that is not a
// criterion, a maximum out of range, too many criteria or a name too long,
// with the line of the message it names (lines counted from first_line, the
// line the criteria begin on). Nothing when it can be stored.
struct CriteriaFault {
  Phrase refusal;
  std::int64_t line = 0;
  bool spaced = false;  // the refusal ends with its own blank line
};
std::optional<CriteriaFault> CriteriaFaultOf(const std::vector<std::string>& lines,
                                             std::int64_t first_line = 1);
// The refusal of criteria, then the criteria prompt.
std::vector<Phrase> RefusedCriteria(const CriteriaFault& fault);

// A header answer that holds the criteria too: five lines or more, the first
// four without an empty one, the second a whole number, every later line a
// criterion line. Nothing for any other answer, which is read as a header.
struct WholeTemplate {
  models::Template tmpl;  // Name, Header and Criteria filled
  std::vector<std::string> criteria_lines;
};
std::optional<WholeTemplate> ReadWholeTemplate(std::string_view text);
// The line of a whole template's answer that its criteria begin on.
inline constexpr std::int64_t kWholeTemplateCriteriaLine = 5;

// The "Return back" under a refused criteria list, carrying the half-made template.
InlineRows AbandonTemplateKeyboard(std::string_view template_id_text);
// "Yes" and "No" of the deletion confirmation.
InlineRows DeleteConfirmationKeyboard(std::string_view template_id_text);
// "Return back" to the card when the confirmation can't be set up.
InlineRows BackToTemplateKeyboard(std::string_view template_id_text);

// The header prompt as its button asks it; the criteria prompt as a refused
// list asks it again, under the button that abandons the half-made template.
// After a change of language both are asked again as these.
Reply HeaderQuestion();
Reply CriteriaQuestion(std::string_view template_id_text);

// Text steps, chosen by the stage.
Outcome AddTemplateHeaderStep(const Request& request, db::Reader db);
Outcome AddTemplateCriteriaStep(const Request& request, db::Reader db);

// Button steps, chosen by the callback data.
Outcome AddTemplatePrompt(const Request& request, db::Reader db);
Outcome ReturnToTemplates(const Request& request, db::Reader db);
Outcome ManageTemplate(const Request& request, db::Reader db);
Outcome ConfirmTemplateDeletion(const Request& request, db::Reader db);
Outcome DeleteConfirmedTemplate(const Request& request, db::Reader db);
// Leaves template creation from a refused criteria list: the half-made
// template goes (one with criteria never does), then the template list.
Outcome AbandonTemplate(const Request& request, db::Reader db);

// The decisions of the steps that read, from what was read.
// new_id: the ID reserved for the template, and kept: how many templates the
// teacher keeps (both read only for an accepted answer).
Outcome DecideTemplateHeader(const Request& request, const HeaderAnswer& answer,
                             const common::Result<std::int64_t>& new_id,
                             const common::Result<std::size_t>& kept = std::size_t{0});
// A whole template in one answer: header and criteria stored together, or
// the refusal naming the part and the line; nothing stored then.
Outcome DecideWholeTemplate(const Request& request, const WholeTemplate& answer,
                            const common::Result<std::int64_t>& new_id,
                            const common::Result<std::size_t>& kept);
// found: the template the stage names (read only for an accepted answer).
Outcome DecideTemplateCriteria(const Request& request,
                               const common::Result<models::Template>& found);
Outcome DecideTemplateDeletion(const Request& request,
                               const common::Result<models::Template>& found);

}  // namespace handlers
