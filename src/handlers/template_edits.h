#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "handlers/outcome.h"
#include "handlers/request.h"
#include "models/records.h"

// A finished template changed (its name, its grade, quarter and exam type, or
// its criteria) or copied with a new header, from the buttons of its card.
// Kept assessments hold their own copies of all three and never change.
namespace handlers {

// The card's "✏️ Edit": which of the three to change.
InlineRows EditChoiceKeyboard(std::int64_t template_id);

// The question of one change, showing the current value line by line, ready
// to copy; and the copy's question, showing the old four lines.
Reply ChangeQuestion(const models::Template& tmpl, vocab::TemplatePart part);
Reply CopyQuestion(const models::Template& tmpl);

// An answer to a change, read against the template as stored: the template
// as it is to be stored, or the refusal to send (the question's keyboard
// under it). "-" keeps a value: the whole answer, or one header line.
struct ChangeAnswer {
  std::optional<models::Template> changed;
  std::vector<Phrase> refusal;
};
ChangeAnswer ReadChangeAnswer(const models::Template& tmpl, vocab::TemplatePart part,
                              std::string_view text);
// The copy's four lines, "-" on a line keeping the old one; the new template
// has the old criteria and no ID yet.
ChangeAnswer ReadCopyAnswer(const models::Template& tmpl, std::string_view text);

// Button steps.
Outcome EditTemplateChoice(const Request& request, db::Reader db);
Outcome ChangeTemplatePrompt(const Request& request, db::Reader db);
Outcome CopyTemplatePrompt(const Request& request, db::Reader db);
// Text steps, chosen by the stage.
Outcome ChangeTemplateStep(const Request& request, db::Reader db);
Outcome CopyTemplateStep(const Request& request, db::Reader db);

// The question a change or a copy awaits an answer to, asked again as it was
// (after a change of language); nothing for another stage, or a template gone.
std::vector<Action> TemplateQuestionAgain(const Request& request, db::Reader db);

// The decisions, from what the steps read. found: the template the press or
// the stage names; kept: how many templates the teacher keeps; new_id: the
// copy's ID (both read only where needed).
Outcome DecideEditChoice(const Request& request, const common::Result<models::Template>& found);
Outcome DecideChangePrompt(const Request& request, const common::Result<models::Template>& found);
Outcome DecideCopyPrompt(const Request& request, const common::Result<models::Template>& found,
                         const common::Result<std::size_t>& kept);
Outcome DecideChange(const Request& request, const common::Result<models::Template>& found);
Outcome DecideCopy(const Request& request, const common::Result<models::Template>& found,
                   const common::Result<std::size_t>& kept,
                   const common::Result<std::int64_t>& new_id);

}  // namespace handlers
