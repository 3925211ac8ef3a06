/*
 * Carries out changing one part of a finished template, or copying it under a new header, as a
 * question and an answer. A button press leads to a question and a stage that names the template
 * and, for a change, the part; the text that follows is read against the template fetched again
 * through that stage. The step functions read the database and pass the results to a Decide
 * function, which only works out the writes, stage and messages of an Outcome. Answers become
 * either a complete template or a refusal, so a partly valid answer writes nothing.
 */
#include "handlers/template_edits.h"

#include "common/text.h"
#include "db/templates.h"
#include "handlers/failures.h"
#include "handlers/limits.h"
#include "handlers/menu.h"
#include "handlers/template_dialogues.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

using vocab::TemplatePart;

// The answer that keeps a value, which means no value can be changed to a lone "-".
constexpr std::string_view kKeep = "-";

// Trimming first lets " - " keep a value as well.
bool Keeps(std::string_view line) { return common::TrimSpace(line) == kKeep; }

InlineRows BackToCard(std::int64_t template_id) {
  return BackToTemplateKeyboard(std::to_string(template_id));
}

// Names the card by ID alone, so a copy's card can be asked for in the same Outcome that writes
// the copy.
Show Card(std::int64_t template_id) {
  return Show{.screen = {Screen::Kind::kTemplate, template_id}, .on_failure = kClassFailed};
}

// A template a change or a copy can start from: the teacher's own, finished.
// Anything else is told as it is, and the stage goes as given.
std::optional<Outcome> Unusable(const common::Result<models::Template>& found,
                                std::optional<std::string> stage, bool pressed) {
  // Built before the checks so that a pressed button's message is deleted whichever refusal
  // follows; it is dropped when the template turns out usable.
  Outcome outcome{.stage = std::move(stage)};
  if (pressed) outcome.actions.push_back(DeletePressed{kDeleteFailed});
  if (found && found->Criteria) return std::nullopt;
  // A read that failed says nothing about whether the template exists, so the given stage is
  // withdrawn and the teacher is asked to try later. A missing row and a template without criteria
  // both fall through to the "missing" answer.
  if (!found && found.error().kind != common::ErrorKind::kNoRow) {
    outcome.stage = std::nullopt;
    outcome.actions.push_back(LogFailedRead(found.error()));
    outcome.actions.push_back(Send{Say(Text::kTryAgainLater)});
    return outcome;
  }
  outcome.actions.push_back(Send{Say(Text::kTemplateMissing)});
  return outcome;
}

// The checks a header meets when a template is made: a whole grade, and the
// lengths of the texts; "-" keeps a line of old (which is not checked again).
std::vector<Phrase> HeaderRefusal(const std::vector<std::string>& lines,
                                  const std::vector<std::string>& old, bool with_name,
                                  models::Template& into, Text wrong_form) {
  // Needs old to be at least as long as lines, with its values in the same order; callers check
  // the line count first. With lines "6", "-", "Final" over "5", "2", "Mid", value becomes "6",
  // "2", "Final".
  std::vector<std::string> value(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) value[i] = Keeps(lines[i]) ? old[i] : lines[i];
  // The grade's index: a copy's lines begin with the name, a header change's lines with the grade.
  std::size_t at = with_name ? 1 : 0;
  // The number check is skipped for a kept grade, so a stored grade that is not a whole number
  // does not block a change to the other lines.
  if (!Keeps(lines[at]) && !common::ParseInt64(value[at])) return {{wrong_form}};
  if (with_name) {
    if (auto over = TooLong({value[0]}, kMaxNameLength)) return {*over};
  }
  if (auto over = TooLong({value[at + 1], value[at + 2]}, kMaxHeaderLength)) return {*over};
  // Nothing is written to into until every check has passed, so a refusal leaves it as it was.
  if (with_name) into.Name = value[0];
  into.Header = {value[at], value[at + 1], value[at + 2]};
  return {};
}

}  // namespace

// One row for each part, then the way back. Each button's data carries both the template and the
// part, which is all the next step has to go by.
InlineRows EditChoiceKeyboard(std::int64_t template_id) {
  auto change = [&](Text label, TemplatePart part) {
    return std::vector<Button>{Button{{label}, vocab::ChangeTemplateData({template_id, part})}};
  };
  return {change(Text::kEditNameButton, TemplatePart::kName),
          change(Text::kEditHeaderButton, TemplatePart::kHeader),
          change(Text::kEditCriteriaButton, TemplatePart::kCriteria),
          BackToCard(template_id).front()};
}

Reply ChangeQuestion(const models::Template& tmpl, TemplatePart part) {
  Reply question{{}, BackToCard(tmpl.ID)};
  switch (part) {
    case TemplatePart::kName:
      question.text = {{Text::kEditNameQuestion, {{"name", tmpl.Name}}}};
      break;
    case TemplatePart::kHeader:
      question.text = {{Text::kEditHeaderQuestion,
                        {{"grade", tmpl.Header.grade},
                         {"quarter", tmpl.Header.quarter},
                         {"exam", tmpl.Header.exam}}}};
      break;
    case TemplatePart::kCriteria:
      question.text = {{Text::kEditCriteriaQuestion}};
      // A template without criteria gives no lines here. Each criterion is a phrase of its own,
      // trimmed so that the copied text has no stray blanks around it.
      for (const auto& criterion : tmpl.Criteria.value_or(std::vector<models::Criterion>())) {
        question.text.push_back(
            {Text::kCopyableLine, {{"line", std::string(common::TrimSpace(criterion.line))}}});
      }
      question.text.push_back({Text::kEditCriteriaAsk});
      break;
  }
  return question;
}

Reply CopyQuestion(const models::Template& tmpl) {
  return Reply{{{Text::kCopyQuestion,
                 {{"name", tmpl.Name},
                  {"grade", tmpl.Header.grade},
                  {"quarter", tmpl.Header.quarter},
                  {"exam", tmpl.Header.exam}}}},
               BackToCard(tmpl.ID)};
}

// Works on a copy of the stored template, so the parts not asked about stay equal to it.
// DecideChange relies on this when it compares the two to see whether anything changed.
ChangeAnswer ReadChangeAnswer(const models::Template& tmpl, TemplatePart part,
                              std::string_view text) {
  models::Template changed = tmpl;
  std::string_view trimmed = common::TrimSpace(text);
  // Handled before the part is looked at, since a lone "-" would otherwise be refused as a header
  // of one line or as a criteria list.
  if (trimmed == kKeep) return {.changed = changed, .refusal = {}};
  switch (part) {
    case TemplatePart::kName: {
      // The text is already trimmed, so a line break found here lies inside the name; one at
      // either end does no harm.
      if (HoldsNul(trimmed) || trimmed.find('\n') != std::string_view::npos) {
        return {.changed = std::nullopt, .refusal = {{Text::kNameOneLine}}};
      }
      if (auto over = TooLong({trimmed}, kMaxNameLength)) {
        return {.changed = std::nullopt, .refusal = {*over}};
      }
      changed.Name = std::string(trimmed);
      break;
    }
    case TemplatePart::kHeader: {
      auto lines = AnswerLines(text);
      // The count must be checked before HeaderRefusal, which pairs each line with an old value by
      // index.
      if (HoldsNul(text) || lines.size() != 3) {
        return {.changed = std::nullopt, .refusal = {{Text::kEditHeaderRefused}}};
      }
      auto refusal =
          HeaderRefusal(lines, {tmpl.Header.grade, tmpl.Header.quarter, tmpl.Header.exam}, false,
                        changed, Text::kEditHeaderRefused);
      if (!refusal.empty()) return {.changed = std::nullopt, .refusal = std::move(refusal)};
      break;
    }
    case TemplatePart::kCriteria: {
      auto lines = AnswerLines(text);
      if (HoldsNul(text)) return {.changed = std::nullopt, .refusal = {{Text::kCriteriaPrompt}}};
      // The answer holds nothing but criteria, so a fault's line is counted from 1, the default.
      // ReadCriteria runs only on lines that passed this check.
      if (auto fault = CriteriaFaultOf(lines)) {
        return {.changed = std::nullopt, .refusal = RefusedCriteria(*fault)};
      }
      changed.Criteria = models::ReadCriteria(lines);
      break;
    }
  }
  return {.changed = std::move(changed), .refusal = {}};
}

// Given "-", "6", "-", "-" over "Essay", "5", "2", "Final", the copy is "Essay", "6", "2",
// "Final". Unlike a change, a single "-" for the whole answer is refused, because four lines are
// required.
ChangeAnswer ReadCopyAnswer(const models::Template& tmpl, std::string_view text) {
  auto lines = AnswerLines(text);
  if (HoldsNul(text) || lines.size() != 4) {
    return {.changed = std::nullopt, .refusal = {{Text::kCopyRefused}}};
  }
  models::Template copy;
  copy.UserID = tmpl.UserID;
  copy.Criteria = tmpl.Criteria;
  auto refusal =
      HeaderRefusal(lines, {tmpl.Name, tmpl.Header.grade, tmpl.Header.quarter, tmpl.Header.exam},
                    true, copy, Text::kCopyRefused);
  if (!refusal.empty()) return {.changed = std::nullopt, .refusal = std::move(refusal)};
  return {.changed = std::move(copy), .refusal = {}};
}

// Moves to the main stage, so a question left unanswered earlier no longer takes the teacher's
// next text.
Outcome DecideEditChoice(const Request&, const common::Result<models::Template>& found) {
  if (auto told = Unusable(found, std::nullopt, true)) return *told;
  return {.stage = std::string(vocab::kStageMain),
          .actions = {DeletePressed{kDeleteFailed},
                      Send{Reply{{{Text::kEditTemplateChoice, {{"name", found->Name}}}},
                                 EditChoiceKeyboard(found->ID)}}}};
}

Outcome EditTemplateChoice(const Request& request, db::Reader db) {
  return DecideEditChoice(
      request, db::GetTemplateByUserID(db, request.user, vocab::LastFieldID(request.text)));
}

// Parses the button data again rather than taking the part from the caller, so the decision
// depends only on the request and what was read.
Outcome DecideChangePrompt(const Request& request, const common::Result<models::Template>& found) {
  auto ref = vocab::ParseChangeTemplateData(request.text);
  if (!ref) return {};
  if (auto told = Unusable(found, std::nullopt, true)) return *told;
  return DialoguePrompt(request, vocab::EditTemplateStage(*ref), ChangeQuestion(*found, ref->part));
}

Outcome ChangeTemplatePrompt(const Request& request, db::Reader db) {
  auto ref = vocab::ParseChangeTemplateData(request.text);
  if (!ref) return {};
  return DecideChangePrompt(request, db::GetTemplateByUserID(db, request.user, ref->template_id));
}

Outcome DecideCopyPrompt(const Request& request, const common::Result<models::Template>& found,
                         const common::Result<std::size_t>& kept) {
  if (auto told = Unusable(found, std::nullopt, true)) return *told;
  if (!kept) {
    return {.actions = {DeletePressed{kDeleteFailed}, LogFailedRead(kept.error()),
                        Send{Say(Text::kTryAgainLater)}}};
  }
  // Checked before the question is asked, to spare the teacher typing a header that could not be
  // stored; DecideCopy checks again.
  if (auto over = TooMany(Text::kTooManyTemplates, *kept, 1, kMaxTemplates)) {
    return {.actions = {DeletePressed{kDeleteFailed}, Send{Reply{{*over}, BackToCard(found->ID)}}}};
  }
  return DialoguePrompt(request, vocab::WithID(vocab::kStageCopyTemplate, found->ID),
                        CopyQuestion(*found));
}

Outcome CopyTemplatePrompt(const Request& request, db::Reader db) {
  auto found = db::GetTemplateByUserID(db, request.user, vocab::LastFieldID(request.text));
  // The zero is a placeholder: DecideCopyPrompt answers the failed read before it looks at the
  // count.
  if (!found) return DecideCopyPrompt(request, found, std::size_t{0});
  return DecideCopyPrompt(request, found, CountOf(db::GetTemplatesByUserID(db, request.user)));
}

Outcome DecideChange(const Request& request, const common::Result<models::Template>& found) {
  auto ref = vocab::ParseEditTemplateStage(request.stage);
  if (!ref) return {};
  // The template may have been deleted since the question was asked. The stage then returns to
  // main, as no answer could succeed any more.
  if (auto told = Unusable(found, std::string(vocab::kStageMain), false)) return *told;
  ChangeAnswer answer = ReadChangeAnswer(*found, ref->part, request.text);
  if (!answer.changed) {
    // No stage is named, unlike in the outcomes that finish the dialogue, and the refusal keeps
    // the question's way back to the card.
    return {.actions = {Send{Reply{std::move(answer.refusal), BackToCard(found->ID)}}}};
  }
  Outcome done{.stage = std::string(vocab::kStageMain), .actions = {Card(found->ID)}};
  // An answer that keeps everything, such as "-" or three header lines of "-", goes straight to
  // the card with no write and no word of a change.
  if (*answer.changed == *found) return done;
  models::Template& changed = *answer.changed;
  switch (ref->part) {
    case TemplatePart::kName:
      done.writes = {db::UpdateTemplateName(changed)};
      break;
    case TemplatePart::kHeader:
      done.writes = {db::UpdateTemplateHeader(changed)};
      break;
    case TemplatePart::kCriteria:
      // The same write stores a copy's criteria; here it replaces those of a template already
      // stored.
      done.writes = {db::AddTemplateStageSecond(changed)};
      break;
  }
  // Put in front so that the confirmation comes before the card.
  done.actions.insert(done.actions.begin(), Send{Say(Text::kTemplateChanged)});
  done.if_write_failed = std::vector<Action>{Send{Say(Text::kTryAgainLater)}};
  return done;
}

Outcome ChangeTemplateStep(const Request& request, db::Reader db) {
  auto ref = vocab::ParseEditTemplateStage(request.stage);
  if (!ref) return {};
  return DecideChange(request, db::GetTemplateByUserID(db, request.user, ref->template_id));
}

std::vector<Action> TemplateQuestionAgain(const Request& request, db::Reader db) {
  std::string_view stage = request.stage;
  std::optional<vocab::TemplatePartRef> change = vocab::ParseEditTemplateStage(stage);
  std::optional<std::int64_t> copied;
  // The ID is whatever follows the prefix; if that is not a whole number, copied stays empty and
  // nothing is asked.
  if (stage.starts_with(vocab::kStageCopyTemplate)) {
    copied = common::ParseInt64(stage.substr(vocab::kStageCopyTemplate.size()));
  }
  if (!change && !copied) return {};
  auto found = db::GetTemplateByUserID(db, request.user, change ? change->template_id : *copied);
  if (!found) {
    if (found.error().kind == common::ErrorKind::kNoRow) return {};
    // Only logged: the teacher gets no message when the question can't be repeated because of a
    // failed read.
    return {LogFailedRead(found.error())};
  }
  if (!found->Criteria) return {};
  return {Send{change ? ChangeQuestion(*found, change->part) : CopyQuestion(*found)}};
}

// The order of the checks matters: CopyTemplateStep passes placeholder zeros for kept and new_id
// when the template or the answer fails, so both of those must be settled before either number is
// used.
Outcome DecideCopy(const Request& request, const common::Result<models::Template>& found,
                   const common::Result<std::size_t>& kept,
                   const common::Result<std::int64_t>& new_id) {
  if (auto told = Unusable(found, std::string(vocab::kStageMain), false)) return *told;
  ChangeAnswer answer = ReadCopyAnswer(*found, request.text);
  if (!answer.changed) {
    return {.actions = {Send{Reply{std::move(answer.refusal), BackToCard(found->ID)}}}};
  }
  if (!kept) return {.actions = {LogFailedRead(kept.error()), Send{Say(Text::kTryAgainLater)}}};
  // Counted again because templates may have been added between the question and this answer.
  if (auto over = TooMany(Text::kTooManyTemplates, *kept, 1, kMaxTemplates)) {
    return {.stage = std::string(vocab::kStageMain),
            .actions = {Send{Reply{{*over}, BackToCard(found->ID)}}}};
  }
  if (!new_id) {
    return {.actions = {LogFailedRead(new_id.error()), Send{Say(Text::kTryAgainLater)}}};
  }
  models::Template copy = *answer.changed;
  copy.ID = *new_id;
  copy.UserID = request.user;
  // The name and header go first: the criteria write is the one DecideChange uses on a template
  // that already exists.
  return {.writes = {db::AddTemplateStageFirst(copy), db::AddTemplateStageSecond(copy)},
          .stage = std::string(vocab::kStageMain),
          .actions = {Send{Say(Text::kTemplateCopied)}, Card(copy.ID)},
          .if_write_failed = std::vector<Action>{Send{Say(Text::kTryAgainLater)}}};
}

Outcome CopyTemplateStep(const Request& request, db::Reader db) {
  std::string_view stage = request.stage;
  if (!stage.starts_with(vocab::kStageCopyTemplate)) return {};
  auto id = common::ParseInt64(stage.substr(vocab::kStageCopyTemplate.size()));
  if (!id) return {};
  auto found = db::GetTemplateByUserID(db, request.user, *id);
  // The answer is read here only to decide whether the count and a new ID are needed, so a refused
  // answer takes no ID. DecideCopy reads it again and reaches the same result.
  if (!found || !ReadCopyAnswer(*found, request.text).changed) {
    return DecideCopy(request, found, std::size_t{0}, std::int64_t{0});
  }
  return DecideCopy(request, found, CountOf(db::GetTemplatesByUserID(db, request.user)),
                    db::NextTemplateID(db));
}

}  // namespace handlers
