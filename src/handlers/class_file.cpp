/*
 * Takes a class list sent as a file from the prompt to the pupils' being added. A document on the
 * names stage becomes a ReadClassList action; the names found in it are cleaned, numbered and
 * returned with a list to be kept until a press; the press then reads that list back and queues
 * the writes. One ID ties these together: the update ID of the message with the file, which goes
 * into the action, the kept list and both buttons. A press whose ID differs from the waiting
 * list's does nothing.
 */
#include "handlers/class_file.h"

#include "common/text.h"
#include "db/classes.h"
#include "handlers/class_dialogues.h"
#include "handlers/failures.h"
#include "handlers/limits.h"
#include "handlers/pupil_list.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

Show ClassCard(std::int64_t class_id) {
  return Show{.screen = {Screen::Kind::kClass, class_id}, .on_failure = kClassesFailed};
}

// The list the press names, when it is the one that waits.
bool Pressed(const Request& request, const std::optional<db::ListedPupils>& listed) {
  // The second test keeps button data with no ID in it from passing as a match.
  return listed && listed->ID == vocab::LastFieldID(request.text) &&
         !vocab::LastFieldText(request.text).empty();
}

// The names a list leaves out, as a pasted list says them.
Phrase LeftOut(const std::vector<std::string>& left_out) {
  std::string names;
  for (const auto& name : left_out) names += (names.empty() ? "" : ", ") + name;
  return {Text::kPupilsLeftOut, {{"names", names}}};
}

}  // namespace

Reply StudentFileQuestion(std::string_view class_id_text) {
  return Say(Text::kStudentFilePrompt, StudentPromptKeyboard(class_id_text));
}

Outcome ClassFilePrompt(const Request& request, db::Reader) {
  std::string class_id = vocab::LastFieldText(request.text);
  // The stage is the one for adding students, not one of its own, so a typed list is still
  // accepted after this prompt.
  return {.stage = vocab::WithID(vocab::kStageAddStudents, class_id),
          .actions = {DeletePressed{kDeleteFailed}, Send{.reply = StudentFileQuestion(class_id),
                                                         .on_failure = kStudentPromptSendFailed}},
          .write_failure_log = kStudentStageWriteFailed};
}

Outcome DecideClassFile(const Request& request) {
  std::string class_id_text = vocab::LastFieldText(request.stage);
  // The caller must pass a request that has a document.
  const Request::SentFile& file = *request.document;
  // The size is optional: without one the file goes on to be read, and the limit is not applied
  // here. A file of exactly kMaxClassFileBytes is accepted.
  if (file.file_size && *file.file_size > static_cast<std::int64_t>(kMaxClassFileBytes)) {
    return {.actions = {Send{Say(Text::kClassFileTooLarge, StudentPromptKeyboard(class_id_text))}}};
  }
  // No stage is set, so the names prompt stays open while the file is read.
  return {.actions = {ReadClassList{.class_id = vocab::LastFieldID(request.stage),
                                    .list_id = request.update_id,
                                    .file_id = file.file_id,
                                    .file_name = file.file_name}}};
}

// Looks for a plain "?" and for the UTF-8 bytes of U+FFFD, which decoders put in place of what
// they cannot read. A "?" that was really typed counts too, so the result serves as a warning, not
// as a refusal.
bool Doubtful(std::string_view name) {
  return name.find('?') != std::string_view::npos ||
         name.find("\xEF\xBF\xBD") != std::string_view::npos;
}

ListedDecision DecideListedNames(const ReadClassList& asked, const models::Class& record,
                                 const std::vector<std::string>& kept,
                                 const std::vector<std::string>& found) {
  std::vector<std::string> lines;
  lines.reserve(found.size());
  // NULs are taken out before the cleaning, so that names are compared in the form in which they
  // would be kept.
  for (const auto& name : found) lines.push_back(WithoutNul(name));
  CleanedPupils cleaned = CleanPupilNames(lines, kept);
  const std::vector<std::string>& names = cleaned.names;
  InlineRows prompt_keys = StudentPromptKeyboard(std::to_string(asked.class_id));
  // Nothing left out either means the file held no names. If names were found but all were left
  // out, the next branch lists them instead. Neither case returns a list to keep, so there are no
  // "Add" and "Cancel" buttons.
  if (names.empty() && cleaned.left_out.empty()) {
    return {ClassFileRefused(asked.class_id, sheet::names::Refusal::kEmpty), {}};
  }
  if (names.empty()) {
    Reply none = Say(Text::kNoNewPupils, prompt_keys);
    none.text.push_back(LeftOut(cleaned.left_out));
    return {std::move(none), {}};
  }
  // Length is checked before the total, and only the first refusal is told. The total is the
  // pupils the class has plus the new names; those left out do not count.
  auto refused = TooLong({names.begin(), names.end()}, kMaxNameLength);
  if (!refused) refused = TooMany(Text::kTooManyPupils, kept.size(), names.size(), kMaxPupils);
  if (refused) return {Reply{{*refused}, std::move(prompt_keys)}, {}};
  Reply reply{{{Text::kListedPupilsHeader,
                {{"count", static_cast<std::int64_t>(names.size())}, {"name", record.Name}}}}};
  bool doubtful = false;
  std::int64_t number = 0;
  for (const auto& name : names) {
    // A doubtful name is marked but stays in the list, and "Add" will add it as it stands; the
    // notice after the list appears once, however many there are.
    bool lost = Doubtful(name);
    doubtful = doubtful || lost;
    reply.text.push_back({lost ? Text::kListedPupilDoubtful : Text::kListedPupilLine,
                          {{"number", ++number}, {"name", name}}});
  }
  if (doubtful) reply.text.push_back({Text::kListedPupilsDoubtful});
  if (!cleaned.left_out.empty()) reply.text.push_back(LeftOut(cleaned.left_out));
  reply.keyboard = InlineRows{
      {Button{{Text::kAddListedButton}, vocab::WithID(vocab::kAddListedPupils, asked.list_id)},
       Button{{Text::kCancelListedButton},
              vocab::WithID(vocab::kCancelListedPupils, asked.list_id)}}};
  // The cleaned names are kept, not the raw ones, under the same ID the two buttons carry.
  return {std::move(reply),
          db::ListedPupils{.ID = asked.list_id, .ClassID = asked.class_id, .Names = names}};
}

Reply ClassFileRefused(std::int64_t class_id, std::optional<sheet::names::Refusal> refusal) {
  // Stays as it is when there is no refusal code, that is, when the file could not be read at all.
  Text text = Text::kClassFileNotRead;
  if (refusal) {
    switch (*refusal) {
      case sheet::names::Refusal::kFormat:
        text = Text::kClassFileFormat;
        break;
      case sheet::names::Refusal::kEmpty:
        text = Text::kClassFileEmpty;
        break;
      case sheet::names::Refusal::kBroken:
        text = Text::kClassFileBroken;
        break;
      case sheet::names::Refusal::kTooLarge:
        text = Text::kClassFileTooLarge;
        break;
      case sheet::names::Refusal::kTooMany:
        // Returns at once because this text needs the limit filled in, while the others take no
        // values.
        return Reply{{{Text::kTooManyPupils, {{"limit", static_cast<std::int64_t>(kMaxPupils)}}}},
                     StudentPromptKeyboard(std::to_string(class_id))};
    }
  }
  return Say(text, StudentPromptKeyboard(std::to_string(class_id)));
}

Outcome DecideAddListed(const Request& request,
                        const common::Result<std::optional<db::ListedPupils>>& listed,
                        const common::Result<std::vector<std::string>>& kept) {
  if (!listed) return {.actions = {LogFailedRead(listed.error()), Send{Say(Text::kTryAgainLater)}}};
  // Has to come before the list is used: it shows that the optional inside the result is filled,
  // which the double dereference below relies on.
  if (!Pressed(request, *listed)) return {};
  const db::ListedPupils& list = **listed;
  if (!kept) return {.actions = {LogFailedRead(kept.error()), Send{Say(Text::kTryAgainLater)}}};
  // Pupils may have been added since the names were shown: the list is
  // cleaned again against the class as it is now.
  CleanedPupils cleaned = CleanPupilNames(list.Names, *kept);
  if (auto refused =
          TooMany(Text::kTooManyPupils, kept->size(), cleaned.names.size(), kMaxPupils)) {
    // None of the names is added, not even those that would still fit, and the list is dropped, so
    // its buttons have no further effect.
    return {.writes = {db::DropListedPupils(request.user)},
            .actions = {DeletePressed{kDeleteFailed}, Send{Reply{{*refused}}, kMessageSendFailed},
                        ClassCard(list.ClassID)}};
  }
  // If every name has joined the class in the meantime, no pupil is written, but the list is still
  // dropped and the dialogue ends.
  Reply added = Say(cleaned.names.empty() ? Text::kNoNewPupils : Text::kStudentsAdded);
  if (!cleaned.left_out.empty()) added.text.push_back(LeftOut(cleaned.left_out));
  Outcome outcome{
      .stage = std::string(vocab::kStageMain),
      .actions = {DeletePressed{kDeleteFailed}, Send{std::move(added), kMessageSendFailed},
                  ClassCard(list.ClassID)},
      .write_failure_log = kAddStudentFailed,
      .if_write_failed = std::vector<Action>{Send{Say(Text::kTryAgainLater), kMessageSendFailed},
                                             ClassCard(list.ClassID)}};
  // The store refuses a class that is not the teacher's.
  for (const auto& name : cleaned.names) {
    outcome.writes.push_back(db::AddStudentToUser(request.user, list.ClassID, name));
  }
  // Queued with the additions, so once these writes are made a second press of "Add" finds no list
  // and adds nobody twice.
  outcome.writes.push_back(db::DropListedPupils(request.user));
  return outcome;
}

// The names of the class's pupils, as the cleaning compares them.
common::Result<std::vector<std::string>> PupilNames(db::Reader db, std::int64_t class_id,
                                                    std::int64_t user) {
  // A failed read is returned to the caller as it is; a class without pupils gives an empty
  // vector.
  ASSIGN_OR_RETURN(auto students, db::GetStudentsByClassID(db, class_id, user));
  std::vector<std::string> names;
  names.reserve(students.size());
  for (const auto& student : students) names.push_back(student.Name);
  return names;
}

Outcome AddListedPupils(const Request& request, db::Reader db) {
  auto listed = db::GetListedPupils(db, request.user);
  // Starts as an empty success. If the list cannot be read or is not the one pressed, the pupils
  // are not read, and DecideAddListed returns before it looks at this value.
  common::Result<std::vector<std::string>> kept = std::vector<std::string>{};
  if (listed && Pressed(request, *listed)) kept = PupilNames(db, (*listed)->ClassID, request.user);
  return DecideAddListed(request, listed, kept);
}

Outcome DecideCancelListed(const Request& request,
                           const common::Result<std::optional<db::ListedPupils>>& listed) {
  if (!listed) return {.actions = {LogFailedRead(listed.error()), Send{Say(Text::kTryAgainLater)}}};
  if (!Pressed(request, *listed)) return {};
  // No pupil has been written at this point, so dropping the list is all there is to undo.
  return {.writes = {db::DropListedPupils(request.user)},
          .stage = std::string(vocab::kStageMain),
          .actions = {DeletePressed{kDeleteFailed},
                      Send{Say(Text::kListedPupilsCancelled), kMessageSendFailed},
                      ClassCard((*listed)->ClassID)}};
}

Outcome CancelListedPupils(const Request& request, db::Reader db) {
  return DecideCancelListed(request, db::GetListedPupils(db, request.user));
}

}  // namespace handlers
