/*
 * Runs the dialogues that add, show and delete a teacher's templates. A new template comes either
 * in two messages, header then criteria, with its ID carried in the stage between them, or whole
 * in one message. The step functions read the store and hand the results to Decide functions,
 * which read nothing themselves and return an Outcome listing the writes, the next stage, the
 * actions and what to do when a write fails. The text readers and CriteriaFaultOf are shared by
 * both ways of adding, so a criterion is held to the same rules in each. Deletion also takes two
 * steps, a confirmation that sets its stage and then the delete.
 */
#include "handlers/template_dialogues.h"

#include "common/text.h"
#include "db/templates.h"
#include "handlers/failures.h"
#include "handlers/limits.h"
#include "handlers/menu.h"
#include "handlers/points.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

// The screen that several dialogues finish on, kept in one place so that they share the same words
// for a failure to show it.
Show TemplateList() {
  return Show{.screen = {Screen::Kind::kTemplates}, .on_failure = kTemplatesFailed};
}

}  // namespace

// Only the ends of the whole text are trimmed. An empty line in the middle still counts as a line,
// and lines are numbered from the first one left after trimming.
std::vector<std::string> AnswerLines(std::string_view text) {
  return common::Split(common::TrimSpace(text), "\n");
}

// Expects exactly four lines: name, grade, quarter and exam. "Algebra", "7", "2", "Final" give a
// template named Algebra for grade 7. The result holds either a template or a prompt to repeat,
// never both, and callers rely on that when they read reprompt without a test.
HeaderAnswer ReadHeaderAnswer(std::string_view text) {
  auto lines = AnswerLines(text);
  if (lines.size() != 4 || HoldsNul(text)) {
    return {.tmpl = std::nullopt, .reprompt = Text::kHeaderPromptAgain};
  }
  // The grade must parse as a number, yet it is stored as the text that was typed.
  if (!common::ParseInt64(lines[1])) return {.tmpl = std::nullopt, .reprompt = Text::kHeaderPrompt};
  models::Template tmpl;
  tmpl.Name = lines[0];
  tmpl.Header = {lines[1], lines[2], lines[3]};
  return {.tmpl = std::move(tmpl), .reprompt = std::nullopt};
}

bool IsCriterionLine(std::string_view line) {
  if (HoldsNul(line)) return false;
  std::string_view trimmed = common::TrimSpace(line);
  // The split is at the last space or tab, so a name may hold spaces: "Mental maths 10" is the
  // name "Mental maths" with 10. A line of one word, such as "10", has no split and is refused.
  std::size_t split = trimmed.find_last_of(" \t");
  if (split == std::string_view::npos) return false;
  return !common::TrimSpace(trimmed.substr(0, split)).empty() &&
         common::ParseInt64(trimmed.substr(split + 1)).has_value();
}

bool AreCriteriaLines(const std::vector<std::string>& lines) {
  // No lines at all is not a valid list, although the loop alone would accept it.
  if (lines.empty()) return false;
  for (const auto& line : lines) {
    if (!IsCriterionLine(line)) return false;
  }
  return true;
}

std::optional<CriteriaFault> CriteriaFaultOf(const std::vector<std::string>& lines,
                                             std::int64_t first_line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsCriterionLine(lines[i])) continue;
    std::int64_t line = first_line + static_cast<std::int64_t>(i);
    return CriteriaFault{{Text::kCriterionRefused,
                          {{"number", line}, {"line", Quoted(common::TrimSpace(lines[i]))}}},
                         line,
                         true};
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::int64_t line = first_line + static_cast<std::int64_t>(i);
    // Lines are tested one at a time so that the fault carries the number of its own line.
    if (auto fault = MaximumOutOfRange({lines[i]}, line)) return CriteriaFault{*fault, line, true};
  }
  if (auto fault = TooMany(Text::kTooManyCriteria, 0, lines.size(), kMaxCriteria)) {
    return CriteriaFault{*fault, first_line + static_cast<std::int64_t>(kMaxCriteria), false};
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Reading the name can rely on the first pass, which has already refused any line without a
    // name and a number.
    std::string name = models::ReadCriterion(lines[i]).name;
    if (auto fault = TooLong({name}, kMaxNameLength)) {
      return CriteriaFault{*fault, first_line + static_cast<std::int64_t>(i), false};
    }
  }
  return std::nullopt;
}

// Puts the refusal ahead of the usual prompt. A fault not marked as spaced needs a line end added,
// or the prompt would run on from its words.
std::vector<Phrase> RefusedCriteria(const CriteriaFault& fault) {
  std::vector<Phrase> text = {fault.refusal};
  if (!fault.spaced) text.push_back({Text::kLineEnd});
  text.push_back({Text::kCriteriaPrompt});
  return text;
}

std::optional<WholeTemplate> ReadWholeTemplate(std::string_view text) {
  auto lines = AnswerLines(text);
  // Four header lines and at least one criterion are needed. An empty result is not an error: the
  // caller then reads the same text as a header alone.
  if (lines.size() < 5 || HoldsNul(text)) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    if (common::TrimSpace(lines[i]).empty()) return std::nullopt;
  }
  if (!common::ParseInt64(lines[1])) return std::nullopt;
  std::vector<std::string> criteria(lines.begin() + 4, lines.end());
  // Only the shape of the criteria is tested here. Ranges, counts and lengths wait for
  // DecideWholeTemplate, which can name the line at fault.
  if (!AreCriteriaLines(criteria)) return std::nullopt;
  WholeTemplate whole;
  whole.tmpl.Name = lines[0];
  whole.tmpl.Header = {lines[1], lines[2], lines[3]};
  whole.tmpl.Criteria = models::ReadCriteria(criteria);
  // The raw lines are kept for those later checks. They are moved only after ReadCriteria has used
  // them.
  whole.criteria_lines = std::move(criteria);
  return whole;
}

InlineRows AbandonTemplateKeyboard(std::string_view template_id_text) {
  return {{Button{{Text::kReturnBack}, vocab::WithID(vocab::kAbandonTemplate, template_id_text)}}};
}

// "No" carries the same data as the button of BackToTemplateKeyboard, so declining leads back to
// the template.
InlineRows DeleteConfirmationKeyboard(std::string_view template_id_text) {
  return {{Button{{Text::kYes}, vocab::WithID(vocab::kConfirmDeleteTemplate, template_id_text)},
           Button{{Text::kNo}, vocab::WithID(vocab::kManageTemplate, template_id_text)}}};
}

InlineRows BackToTemplateKeyboard(std::string_view template_id_text) {
  return {{Button{{Text::kReturnBack}, vocab::WithID(vocab::kManageTemplate, template_id_text)}}};
}

Reply HeaderQuestion() { return Say(Text::kHeaderPrompt, ReturnToTemplatesKeyboard()); }

// The button here abandons the template and does not merely go back, because the header is already
// stored by the time criteria are asked for.
Reply CriteriaQuestion(std::string_view template_id_text) {
  return Say(Text::kCriteriaPrompt, AbandonTemplateKeyboard(template_id_text));
}

Outcome AddTemplatePrompt(const Request& request, db::Reader) {
  return DialoguePrompt(request, vocab::kStageAddTemplate, HeaderQuestion());
}

// Checks in a fixed order: the answer's shape, the count of kept templates, the limits, then the
// new ID. An answer without a template returns first, so the caller need not read the store for
// it.
Outcome DecideTemplateHeader(const Request& request, const HeaderAnswer& answer,
                             const common::Result<std::int64_t>& new_id,
                             const common::Result<std::size_t>& kept) {
  if (!answer.tmpl) {
    return {.actions = {Send{Say(*answer.reprompt, ReturnToTemplatesKeyboard())}}};
  }
  // The store's own words follow a failed read, as they follow a failed write.
  auto refused = [](std::vector<Arg> error) {
    return Send{Reply{{{Text::kErrorOccuredWith, std::move(error)}}, ReturnToTemplatesKeyboard()}};
  };
  if (!kept) {
    return {.actions = {LogFailedRead(kept.error()), refused({{"error", kept.error().text}})}};
  }
  const models::Template& header = *answer.tmpl;
  // Each later test runs only if the earlier ones found nothing, so the teacher is told of one
  // fault at a time, the name's first.
  auto over = TooLong({header.Name}, kMaxNameLength);
  if (!over) over = TooLong({header.Header.quarter, header.Header.exam}, kMaxHeaderLength);
  if (!over) over = TooMany(Text::kTooManyTemplates, *kept, 1, kMaxTemplates);
  if (over) return {.actions = {Send{Reply{{*over}, ReturnToTemplatesKeyboard()}}}};
  // After a failed write the executor fills in the store's words.
  if (!new_id) {
    return {.actions = {LogFailedRead(new_id.error()), refused({{"error", new_id.error().text}})}};
  }
  models::Template tmpl = *answer.tmpl;
  tmpl.ID = *new_id;
  tmpl.UserID = request.user;
  // The new ID goes into the stage as well as the row; AddTemplateCriteriaStep takes it from there
  // to find this header again.
  return {.writes = {db::AddTemplateStageFirst(tmpl)},
          .stage = vocab::WithID(vocab::kStageTemplateCriteria, *new_id),
          // The stage moves on only once the teacher has seen the criteria
          // prompt; the stored header stays either way.
          .actions = {Send{.reply = Say(Text::kCriteriaPrompt),
                           .stage_if_failed = std::string(vocab::kStageAddTemplate)}},
          .if_write_failed = std::vector<Action>{refused({})}};
}

// Does in one message what the header and criteria steps do in two, so a refusal stores nothing
// and the whole message has to be sent again. The stage goes straight to the main one on success.
Outcome DecideWholeTemplate(const Request& request, const WholeTemplate& answer,
                            const common::Result<std::int64_t>& new_id,
                            const common::Result<std::size_t>& kept) {
  auto refused = [](std::vector<Arg> error) {
    return Send{Reply{{{Text::kErrorOccuredWith, std::move(error)}}, ReturnToTemplatesKeyboard()}};
  };
  if (!kept) {
    return {.actions = {LogFailedRead(kept.error()), refused({{"error", kept.error().text}})}};
  }
  if (auto over = TooMany(Text::kTooManyTemplates, *kept, 1, kMaxTemplates)) {
    return {.actions = {Send{Reply{{*over}, ReturnToTemplatesKeyboard()}}}};
  }
  // A refusal names the part and the line of the message, then asks again.
  auto in_part = [](Text part, std::int64_t line, Phrase refusal, bool spaced) {
    std::vector<Phrase> text = {{Text::kWholeTemplateRefused, {{"part", part}, {"number", line}}},
                                std::move(refusal)};
    if (!spaced) text.push_back({Text::kLineEnd});
    text.push_back({Text::kHeaderPrompt});
    return Outcome{.actions = {Send{Reply{std::move(text), ReturnToTemplatesKeyboard()}}}};
  };
  const models::Template& header = answer.tmpl;
  if (auto over = TooLong({header.Name}, kMaxNameLength)) {
    return in_part(Text::kPartHeader, 1, *over, false);
  }
  if (auto over = TooLong({header.Header.quarter}, kMaxHeaderLength)) {
    return in_part(Text::kPartHeader, 3, *over, false);
  }
  if (auto over = TooLong({header.Header.exam}, kMaxHeaderLength)) {
    return in_part(Text::kPartHeader, 4, *over, false);
  }
  // The criteria follow the four header lines, so their starting line is passed to make the fault
  // count lines of the whole message.
  if (auto fault = CriteriaFaultOf(answer.criteria_lines, kWholeTemplateCriteriaLine)) {
    return in_part(Text::kPartCriteria, fault->line, fault->refusal, fault->spaced);
  }
  if (!new_id) {
    return {.actions = {LogFailedRead(new_id.error()), refused({{"error", new_id.error().text}})}};
  }
  // Both writes take this one copy, so header and criteria are stored under the same ID and user.
  models::Template tmpl = answer.tmpl;
  tmpl.ID = *new_id;
  tmpl.UserID = request.user;
  // Header and criteria in one transaction: both or neither.
  return {
      .writes = {db::AddTemplateStageFirst(tmpl), db::AddTemplateStageSecond(tmpl)},
      .stage = std::string(vocab::kStageMain),
      .actions = {Send{.reply = Say(Text::kTemplateAdded), .stop_if_failed = true}, TemplateList()},
      .if_write_failed = std::vector<Action>{refused({})}};
}

Outcome AddTemplateHeaderStep(const Request& request, db::Reader db) {
  // The whole form is tried first. The two forms cannot be confused: one needs at least five lines
  // and the other exactly four.
  if (auto whole = ReadWholeTemplate(request.text)) {
    auto kept = CountOf(db::GetTemplatesByUserID(db, request.user));
    return DecideWholeTemplate(request, *whole, db::NextTemplateID(db), kept);
  }
  HeaderAnswer answer = ReadHeaderAnswer(request.text);
  // The zero is never used as an ID, since a refused answer returns before new_id is looked at.
  if (!answer.tmpl) return DecideTemplateHeader(request, answer, 0);
  auto kept = CountOf(db::GetTemplatesByUserID(db, request.user));
  return DecideTemplateHeader(request, answer, db::NextTemplateID(db), kept);
}

// The criteria are judged before found, so a slip in the text is reported even when the template
// could not be read.
Outcome DecideTemplateCriteria(const Request& request,
                               const common::Result<models::Template>& found) {
  std::string id_text = common::FieldAfterPrefix(request.stage, 1);
  auto lines = AnswerLines(request.text);
  // A NUL is no slip a teacher can see on a line: the prompt alone comes back.
  if (HoldsNul(request.text)) return {.actions = {Send{CriteriaQuestion(id_text)}}};
  if (auto fault = CriteriaFaultOf(lines)) {
    Reply again = CriteriaQuestion(id_text);
    again.text = RefusedCriteria(*fault);
    return {.actions = {Send{std::move(again)}}};
  }
  if (!found) return {.actions = {LogFailedRead(found.error()), Send{Say(Text::kErrorOccured)}}};
  models::Template tmpl;
  // The ID comes from the row read for this user and not straight from the stage, so criteria are
  // written only to a template that was found.
  tmpl.ID = found->ID;
  tmpl.UserID = request.user;
  tmpl.Criteria = models::ReadCriteria(lines);
  // If the confirmation cannot be sent, the stage returns to the criteria step and the list is not
  // shown, so the teacher is not moved on without being told.
  return {.writes = {db::AddTemplateStageSecond(tmpl)},
          .stage = std::string(vocab::kStageMain),
          .actions = {Send{.reply = Say(Text::kTemplateAdded),
                           .stage_if_failed = request.stage,
                           .stop_if_failed = true},
                      TemplateList()},
          .if_write_failed = std::vector<Action>{Send{Say(Text::kErrorOccured)}}};
}

Outcome AddTemplateCriteriaStep(const Request& request, db::Reader db) {
  // A misshapen line skips the read and passes an empty result. That is sound because
  // CriteriaFaultOf applies the same test to each line and refuses before found is used.
  if (!AreCriteriaLines(AnswerLines(request.text))) return DecideTemplateCriteria(request, {});
  std::int64_t id = common::ParseInt64OrZero(common::FieldAfterPrefix(request.stage, 1));
  return DecideTemplateCriteria(request, db::GetTemplateByUserID(db, request.user, id));
}

// Leaving for the list matters more than recording the stage, so a failed write of it is not
// logged.
Outcome ReturnToTemplates(const Request&, db::Reader) {
  return {.stage = std::string(vocab::kStageMain),
          .actions = {DeletePressed{kDeleteFailed}, TemplateList()},
          .write_failure_log = WriteFailed::Silent()};
}

Outcome ManageTemplate(const Request& request, db::Reader) {
  return {.stage = std::string(vocab::kStageMain),
          .actions = {DeletePressed{kDeleteFailed},
                      Show{.screen = {Screen::Kind::kTemplate, vocab::LastFieldID(request.text)},
                           .on_failure = kClassFailed}}};
}

Outcome ConfirmTemplateDeletion(const Request& request, db::Reader) {
  std::string id_text = vocab::LastFieldText(request.text);
  // A user without a row still gets the confirmation; its "Yes" then finds
  // no "delete template" stage and does nothing.
  return {.stage = std::string(vocab::kStageDeleteTemplate),
          .actions = {DeletePressed{kCardDeleteFailed},
                      Send{Reply{{{Text::kDeleteConfirmation, {{"id", id_text}}}},
                                 DeleteConfirmationKeyboard(id_text)}}},
          .if_write_failed =
              std::vector<Action>{DeletePressed{kCardDeleteFailed},
                                  Send{Say(Text::kWentWrong, BackToTemplateKeyboard(id_text))}}};
}

Outcome DecideTemplateDeletion(const Request&, const common::Result<models::Template>& found) {
  // The stage stays "delete template" so that another confirmation still on
  // screen can be answered too.
  Outcome outcome{.stage = std::string(vocab::kStageDeleteTemplate),
                  .actions = {DeletePressed{kCardDeleteFailed}}};
  // A missing row is an ordinary case, for example a second confirmation pressed after the first
  // deleted the template. It gets its own reply and is not logged as a failed read.
  if (!found && found.error().kind == common::ErrorKind::kNoRow) {
    outcome.actions.push_back(Send{Say(Text::kTemplateMissing)});
    return outcome;
  }
  if (!found) {
    outcome.actions.push_back(LogFailedRead(found.error()));
    outcome.actions.push_back(Send{Say(Text::kTryAgainLater)});
    return outcome;
  }
  // Uses the ID and owner of the row that was read, so the delete names exactly the template that
  // was found.
  outcome.writes.push_back(db::DeleteTemplate(found->ID, found->UserID));
  outcome.actions.push_back(Send{Say(Text::kTemplateDeleted)});
  outcome.actions.push_back(TemplateList());
  outcome.if_write_failed =
      std::vector<Action>{DeletePressed{kCardDeleteFailed}, Send{Say(Text::kTryAgainLater)}};
  outcome.stage_if_write_failed = std::string(vocab::kStageDeleteTemplate);
  return outcome;
}

// The lookup is by user as well as ID, so an ID that belongs to another teacher finds no row and
// ends as a missing template.
Outcome DeleteConfirmedTemplate(const Request& request, db::Reader db) {
  return DecideTemplateDeletion(
      request, db::GetTemplateByUserID(db, request.user, vocab::LastFieldID(request.text)));
}

// Drops a template left without criteria. The write is given the user as well as the ID, and the
// stage becomes the main one even if the delete fails, so the teacher is not held in the criteria
// step.
Outcome AbandonTemplate(const Request& request, db::Reader) {
  return {.writes = {db::DeleteIncompleteTemplate(vocab::LastFieldID(request.text), request.user)},
          .stage = std::string(vocab::kStageMain),
          .actions = {DeletePressed{kDeleteFailed}, TemplateList()},
          .stage_if_write_failed = std::string(vocab::kStageMain)};
}

}  // namespace handlers
