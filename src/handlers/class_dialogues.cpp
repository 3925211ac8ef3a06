/*
 * Runs the dialogues by which a teacher adds and removes classes and pupils. A prompt sets a stage
 * and asks a question; the teacher's next message reaches the matching step, which reads what it
 * needs and passes it to a Decide function that returns the writes, replies and next stage. In the
 * pupil dialogues the class ID travels at the end of the stage, so both the prompt and the step
 * depend on that format. Replies that end a dialogue are followed by the class list or the class's
 * card, so the teacher sees the result.
 */
#include "handlers/class_dialogues.h"

#include "common/text.h"
#include "db/classes.h"
#include "handlers/class_edits.h"
#include "handlers/class_file.h"
#include "handlers/failures.h"
#include "handlers/limits.h"
#include "handlers/menu.h"
#include "handlers/pupil_list.h"
#include "handlers/screen.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

Show ClassList(ScreenFailed on_failure = kClassesFailed) {
  return Show{.screen = {Screen::Kind::kClasses}, .on_failure = on_failure};
}

// The caller chooses how a failure to show the card is reported, as the class buttons and the
// pupil dialogues use different values.
Show ClassCard(std::int64_t class_id, ScreenFailed on_failure) {
  return Show{.screen = {Screen::Kind::kClass, class_id}, .on_failure = on_failure};
}

// After a class was removed: the list, and a system-error reply when it
// cannot be shown.
Show ClassesAfterRemoval() {
  return Show{.screen = {Screen::Kind::kClasses},
              .on_failure = kClassesAfterRemovalFailed,
              .if_failed = {Send{Say(Text::kSystemError), SendFailed::Silent()}}};
}

// The two student prompts: the stage carries the class ID exactly as the
// button's data wrote it.
Outcome StudentsPrompt(const Request& request, std::string_view stage_prefix,
                       Reply (*question)(std::string_view class_id_text), bool delete_pressed) {
  std::string class_id = vocab::LastFieldText(request.text);
  Outcome outcome{.stage = vocab::WithID(stage_prefix, class_id),
                  .write_failure_log = kStudentStageWriteFailed};
  // The pressed message is deleted before the question is sent, and only if the caller asks for
  // it.
  if (delete_pressed) outcome.actions.push_back(DeletePressed{kDeleteFailed});
  outcome.actions.push_back(
      Send{.reply = question(class_id), .on_failure = kStudentPromptSendFailed});
  return outcome;
}

}  // namespace

// Accepts a class either on one line, the name and then the grade, or on two lines. The result
// holds a name and grade or else a reprompt, so callers must test reprompt first. The name's
// length is not checked here; DecideAddClass does that.
ClassAnswer ReadClassAnswer(std::string_view text) {
  ClassAnswer answer;
  // Trimming comes before splitting, so a line break at the end of the message does not count as a
  // second line.
  auto lines = common::Split(common::TrimSpace(text), "\n");
  // One line, "7А 7": the name, blanks, and the grade in digits at its end.
  if (std::size_t blank = lines.size() == 1 ? lines[0].find_last_of(" \t") : std::string::npos;
      blank != std::string::npos && !HoldsNul(text)) {
    std::string_view name = std::string_view(lines[0]).substr(0, blank);
    // Several blanks may stand before the grade. In "5B  5" the last blank is at index 3, which
    // leaves "5B " and, after this cut, "5B". If only blanks were left, npos + 1 wraps to 0 and
    // the name becomes empty, which the check below turns away.
    name = name.substr(0, name.find_last_not_of(" \t") + 1);
    std::string_view digits = std::string_view(lines[0]).substr(blank + 1);
    auto grade = common::ParseInt64(digits);
    // The last word must consist of digits alone, so a name ending in "-7" is not read as a grade.
    // Such a line falls through to the line count below and is answered with the order prompt.
    if (!name.empty() && grade &&
        digits.find_first_not_of("0123456789") == std::string_view::npos) {
      answer.name = std::string(name);
      answer.grade = *grade;
      return answer;
    }
  }
  // One line without a grade at its end also lands here, as do three lines or more and text that
  // holds a NUL.
  if (lines.size() != 2 || HoldsNul(text)) {
    answer.reprompt = Text::kClassOrderPrompt;
    return answer;
  }
  // In the two-line form the order is taken as right, so a bad second line gets the narrower
  // question about the grade.
  auto grade = common::ParseInt64(lines[1]);
  if (!grade) {
    answer.reprompt = Text::kClassGradePrompt;
    return answer;
  }
  answer.name = std::move(lines[0]);
  answer.grade = *grade;
  return answer;
}

// The way back leads to the class's card, for which the class ID is passed on as text.
InlineRows StudentPromptKeyboard(std::string_view class_id_text) {
  return {{Button{{Text::kReturnBackDot}, vocab::WithID(vocab::kManageClass, class_id_text)}}};
}

Reply ClassDetailsQuestion() { return Say(Text::kClassDetailsPrompt, ReturnToClassesKeyboard()); }

Reply RemoveClassQuestion() { return Say(Text::kRemoveClassPrompt, ReturnToClassesKeyboard()); }

Reply StudentNamesQuestion(std::string_view class_id_text) {
  return Say(Text::kStudentNamesPrompt, StudentPromptKeyboard(class_id_text));
}

Reply StudentNumberQuestion(std::string_view class_id_text) {
  return Say(Text::kStudentNumberPrompt, StudentPromptKeyboard(class_id_text));
}

Outcome AddClassPrompt(const Request& request, db::Reader) {
  Outcome outcome{.stage = std::string(vocab::kStageAddClass),
                  .actions = {DeletePressed{kDeleteFailed}}};
  // An unregistered user is only logged; the stage is still set and the question still sent.
  if (!request.registered) outcome.actions.push_back(LogRefused("User with this id doesn't exist"));
  outcome.actions.push_back(Send{ClassDetailsQuestion()});
  return outcome;
}

// The answer's form is checked first, then the read, then the limits, so a malformed answer gets
// its reprompt even when the classes could not be read. None of these early returns sets a stage;
// only an accepted class leads to the main stage.
Outcome DecideAddClass(const Request& request, const common::Result<std::size_t>& kept) {
  ClassAnswer answer = ReadClassAnswer(request.text);
  if (answer.reprompt) return {.actions = {Send{Say(*answer.reprompt, ReturnToClassesKeyboard())}}};
  if (!kept) return {.actions = {LogFailedRead(kept.error()), Send{Say(Text::kErrorOccured)}}};
  auto refused = TooLong({answer.name}, kMaxNameLength);
  // The 1 is the class about to be added, so the limit is tested against the count as it would be
  // after the write.
  if (!refused) refused = TooMany(Text::kTooManyClasses, *kept, 1, kMaxClasses);
  if (refused) return {.actions = {Send{Reply{{*refused}, ReturnToClassesKeyboard()}}}};
  return {
      .writes = {db::AddClass(request.user, answer.name, answer.grade)},
      .stage = std::string(vocab::kStageMain),
      // The list follows only a reply the teacher has seen; until then the
      // dialogue stays where it is.
      .actions = {Send{.reply = Say(Text::kClassAdded),
                       .stage_if_failed = std::string(vocab::kStageAddClass),
                       .stop_if_failed = true},
                  Show{.screen = {Screen::Kind::kClasses},
                       .on_failure = ScreenFailed::Silent(),
                       .if_failed = {Send{Say(Text::kTryAgainLater), SendFailed::Silent()}}}},
      .if_write_failed = std::vector<Action>{Send{Say(Text::kErrorOccured)}},
  };
}

// The classes are read only to be counted, and a failed read is passed on for DecideAddClass to
// report.
Outcome AddClassStep(const Request& request, db::Reader db) {
  return DecideAddClass(request, CountOf(db::GetClassesByUserID(db, request.user)));
}

Outcome RemoveClassPrompt(const Request& request, db::Reader) {
  return DialoguePrompt(request, vocab::kStageRemoveClass, RemoveClassQuestion());
}

// Answers a typed class ID. A refusal sets no stage and keeps the way back to the list on screen;
// only a removal leads to the main stage.
Outcome DecideRemoveClass(const Request& request, std::int64_t class_id,
                          const common::Result<models::Class>& found) {
  if (!found) {
    return {.actions = {LogFailedRead(found.error()),
                        Send{Say(Text::kSomethingWentWrong, ReturnToClassesKeyboard()),
                             kRemovalSendFailed}}};
  }
  // A class that does not exist is a successful read of an empty Class, not an error, so it needs
  // this comparison of its own.
  if (*found == models::Class{}) {
    return {
        .actions = {Send{Say(Text::kNoSuchClass, ReturnToClassesKeyboard()), kRemovalSendFailed}}};
  }
  return {.writes = {db::RemoveClass(request.user, class_id)},
          .stage = std::string(vocab::kStageMain),
          .actions = {Send{Say(Text::kClassRemoved), kRemovalSendFailed}, ClassesAfterRemoval()},
          .if_write_failed = std::vector<Action>{
              Send{Say(Text::kSomethingWentWrong, ReturnToClassesKeyboard()), kRemovalSendFailed}}};
}

// Text that is not an integer is answered at once, without a read.
Outcome RemoveClassStep(const Request& request, db::Reader db) {
  auto id = common::ParseInt64(request.text);
  if (!id) {
    return {.actions = {Send{Say(Text::kClassIDNotInteger, CancelKeyboard()), kRemovalSendFailed}}};
  }
  return DecideRemoveClass(request, *id, db::GetClassByUserID(db, request.user, *id));
}

// Does for a button what DecideRemoveClass does for a typed ID, with the same two checks. The
// difference is that the pressed message is deleted and, when nothing was removed, the class's
// card is shown again.
Outcome DecideDeleteClass(const Request& request, std::int64_t class_id,
                          const common::Result<models::Class>& found) {
  // Not removed, for either reason: the reply, then the card of the same ID again.
  auto not_removed = [&](Text reply) {
    return std::vector<Action>{DeletePressed{kDeleteFailed}, Send{Say(reply), kRemovalSendFailed},
                               ClassCard(class_id, kClassFailed)};
  };
  if (!found) {
    auto actions = not_removed(Text::kSomethingWentWrong);
    // Inserting at index 1 gives this order: delete the pressed message, log the error, send the
    // reply, show the card.
    actions.insert(actions.begin() + 1, LogFailedRead(found.error()));
    return {.actions = std::move(actions)};
  }
  if (*found == models::Class{}) return {.actions = not_removed(Text::kNoSuchClass)};
  return {.writes = {db::RemoveClass(request.user, class_id)},
          .stage = std::string(vocab::kStageMain),
          .actions = {DeletePressed{kDeleteFailed},
                      Send{Say(Text::kClassRemoved), kRemovalSendFailed}, ClassesAfterRemoval()},
          .if_write_failed = not_removed(Text::kSomethingWentWrong)};
}

Outcome DeleteClass(const Request& request, db::Reader db) {
  // Asked first: "Yes" then deletes (DecideDeleteClass).
  std::int64_t class_id = vocab::LastFieldID(request.text);
  auto found = db::GetClassByUserID(db, request.user, class_id);
  // The pupils are read only for a class that was found; otherwise DecideDeleteQuestion gets an
  // empty value in their place.
  if (!found || *found == models::Class{})
    return DecideDeleteQuestion(request, class_id, found, {});
  return DecideDeleteQuestion(request, class_id, found,
                              db::GetStudentsByClassID(db, class_id, request.user));
}

// Setting the main stage ends whatever dialogue was open, so the next message is not taken as an
// answer to it.
Outcome ReturnToClasses(const Request&, db::Reader) {
  return {.stage = std::string(vocab::kStageMain),
          .actions = {DeletePressed{kDeleteFailed}, ClassList()},
          .write_failure_log = WriteFailed::Silent()};
}

Outcome ManageClass(const Request& request, db::Reader) {
  return {.actions = {DeletePressed{kDeleteFailed},
                      ClassCard(vocab::LastFieldID(request.text), kClassFailed)}};
}

// Unlike the removal prompt, this one deletes the pressed message, since names can be typed
// without the card in view.
Outcome AddStudentsPrompt(const Request& request, db::Reader) {
  return StudentsPrompt(request, vocab::kStageAddStudents, StudentNamesQuestion,
                        /*delete_pressed=*/true);
}

Outcome RemoveStudentsPrompt(const Request& request, db::Reader) {
  // The card stays: the teacher reads the student's number from it.
  return StudentsPrompt(request, vocab::kStageRemoveStudents, StudentNumberQuestion,
                        /*delete_pressed=*/false);
}

// Handles a message sent while names are awaited. The steps are a file, a message without names, a
// failed read, the limits, and at last the writes. The class ID comes from the stage, because the
// message itself holds only names.
Outcome DecideAddStudents(const Request& request,
                          const common::Result<std::vector<std::string>>& kept) {
  // A file is read as a class list; its names wait for the teacher's "Add".
  if (request.document) return DecideClassFile(request);
  std::int64_t class_id = vocab::LastFieldID(request.stage);
  // Each line is cleaned of its list number and stray blanks; blank lines add
  // nothing, and a name the class has, or an earlier line, is added once. A
  // message without a name (a sticker, a photo), or holding a NUL, asks again.
  CleanedPupils cleaned =
      CleanPupilNames(common::Split(request.text, "\n"), kept ? *kept : std::vector<std::string>{});
  const std::vector<std::string>& names = cleaned.names;
  std::string class_id_text = vocab::LastFieldText(request.stage);
  // Having names that were left out is enough to pass: the reply then says that nobody was added
  // and lists them. This check works before kept is known to be good, since a failed read was
  // replaced by an empty list above.
  if ((names.empty() && cleaned.left_out.empty()) || HoldsNul(request.text)) {
    return {.actions = {Send{StudentNamesQuestion(class_id_text)}}};
  }
  // A failed read ends the dialogue, because without the kept names neither repeats nor the limit
  // can be checked.
  if (!kept) {
    return {.stage = std::string(vocab::kStageMain),
            .actions = {LogFailedRead(kept.error()), Send{Say(Text::kTryAgainLater)},
                        ClassCard(class_id, kClassesFailed)}};
  }
  auto refused = TooLong({names.begin(), names.end()}, kMaxNameLength);
  // Only the names that will be added count towards the limit, not those left out as repeats.
  if (!refused) refused = TooMany(Text::kTooManyPupils, kept->size(), names.size(), kMaxPupils);
  if (refused) {
    return {.actions = {Send{Reply{{*refused}, StudentPromptKeyboard(class_id_text)}}}};
  }
  // Telegram's apps send a list longer than one message in parts, one right
  // after another: a list that fills a message keeps the dialogue open, so
  // that its next part is added too.
  bool may_go_on = common::Utf16Length(request.text) + kMaxNameLength >= kMaxMessageUnits;
  Reply added = Say(names.empty() ? Text::kNoNewPupils : Text::kStudentsAdded);
  if (!cleaned.left_out.empty()) {
    std::string left_out;
    // The separator is put before each name but the first, giving "Ann, Bob".
    for (const auto& name : cleaned.left_out) left_out += (left_out.empty() ? "" : ", ") + name;
    added.text.push_back({Text::kPupilsLeftOut, {{"names", left_out}}});
  }
  if (may_go_on) added.text.push_back({Text::kStudentsMayGoOn});
  // Keeping request.stage keeps the class ID in it, so the next part goes to the same class. A
  // failed write ends the dialogue in either case.
  Outcome outcome{
      .stage = may_go_on ? request.stage : std::string(vocab::kStageMain),
      .actions = {Send{std::move(added), kMessageSendFailed}, ClassCard(class_id, kClassesFailed)},
      .write_failure_log = kAddStudentFailed,
      .if_write_failed = std::vector<Action>{Send{Say(Text::kTryAgainLater), kMessageSendFailed},
                                             ClassCard(class_id, kClassesFailed)},
      .stage_if_write_failed = std::string(vocab::kStageMain)};
  // The store refuses a class that is not the teacher's.
  for (const auto& name : names) {
    // One write per name, in the order of the message. If all names were left out there are no
    // writes, and the reply and card still follow.
    outcome.writes.push_back(db::AddStudentToUser(request.user, class_id, name));
  }
  return outcome;
}

// The kept pupils are read before the message is looked at, as their names serve to find repeats
// and their number to check the limit.
Outcome AddStudentsStep(const Request& request, db::Reader db) {
  auto students = db::GetStudentsByClassID(db, vocab::LastFieldID(request.stage), request.user);
  if (!students) return DecideAddStudents(request, common::Fail(students.error()));
  std::vector<std::string> kept;
  kept.reserve(students->size());
  for (const auto& student : *students) kept.push_back(student.Name);
  return DecideAddStudents(request, kept);
}

// Takes the pupil's number on the card, or several numbers and ranges, and removes by the pupils'
// IDs. This relies on the students being in the order in which the card numbers them. Whatever the
// answer, the dialogue ends at the main stage.
Outcome DecideRemoveStudent(const Request& request,
                            const common::Result<std::vector<models::Student>>& students) {
  std::int64_t class_id = vocab::LastFieldID(request.stage);
  Outcome outcome{.stage = std::string(vocab::kStageMain)};
  // Adds the reply and the card to the shared outcome and returns a copy of it. Logs, writes and
  // failure actions must therefore be set before it is called.
  auto reply = [&](Text text) {
    outcome.actions.push_back(Send{Say(text), kMessageSendFailed});
    outcome.actions.push_back(ClassCard(class_id, kClassesFailed));
    return outcome;
  };
  auto number = common::ParseInt64(request.text);
  auto several = number ? std::nullopt : ReadPupilNumbers(request.text);
  // This must stay ahead of the look at students: for such text RemoveStudentStep passes a result
  // it never read.
  if (!number && !several) return reply(Text::kStudentNumberNotInteger);
  if (!students) {
    outcome.actions.push_back(LogFailedRead(students.error()));
    return reply(Text::kTryAgainLater);
  }
  auto count = static_cast<std::int64_t>(students->size());
  if (several) {
    // All of them or none: one number off the card removes nobody.
    std::vector<bool> chosen(students->size(), false);
    for (auto [from, to] : *several) {
      // Writes are added only after every range has passed, so returning here leaves none behind.
      // In a class of 5, the range 4 to 6 is refused because 6 is beyond the count.
      if (from < 1 || to > count) return reply(Text::kNoSuchStudent);
      // Marking pupils instead of adding writes at once makes overlaps harmless: ranges 1 to 3 and
      // 2 to 4 mark indexes 0 to 3, each once.
      for (std::int64_t n = from; n <= to; ++n) chosen[static_cast<std::size_t>(n - 1)] = true;
    }
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (chosen[i]) {
        outcome.writes.push_back(
            db::RemoveStudentByClassID(request.user, class_id, (*students)[i].ID));
      }
    }
    outcome.if_write_failed = std::vector<Action>{
        Send{Say(Text::kTryAgainLater), kMessageSendFailed}, ClassCard(class_id, kClassesFailed)};
    outcome.stage_if_write_failed = std::string(vocab::kStageMain);
    // The number of writes is the number of different pupils, 4 for the overlapping ranges above,
    // so this must follow the loop that fills them.
    outcome.actions.push_back(Send{
        Say(Text::kPupilsRemoved, {{"count", static_cast<std::int64_t>(outcome.writes.size())}}),
        kMessageSendFailed});
    outcome.actions.push_back(ClassCard(class_id, kClassesFailed));
    return outcome;
  }
  // The bounds are checked before the number becomes an index: in a class of 5, numbers 1 to 5
  // become indexes 0 to 4, while 0 and 6 are refused.
  if (*number < 1 || *number > count) return reply(Text::kNoSuchStudent);
  const auto& student = (*students)[static_cast<std::size_t>(*number - 1)];
  outcome.writes.push_back(db::RemoveStudentByClassID(request.user, class_id, student.ID));
  outcome.if_write_failed = std::vector<Action>{Send{Say(Text::kTryAgainLater), kMessageSendFailed},
                                                ClassCard(class_id, kClassesFailed)};
  outcome.stage_if_write_failed = std::string(vocab::kStageMain);
  return reply(Text::kStudentRemoved);
}

// Saves the read when the text holds no number at all. The test has to accept the same texts as
// the one in DecideRemoveStudent; if that one took more, it would judge them against a list that
// was not read.
Outcome RemoveStudentStep(const Request& request, db::Reader db) {
  if (!common::ParseInt64(request.text) && !ReadPupilNumbers(request.text)) {
    return DecideRemoveStudent(request, {});
  }
  std::int64_t class_id = vocab::LastFieldID(request.stage);
  return DecideRemoveStudent(request, db::GetStudentsByClassID(db, class_id, request.user));
}

}  // namespace handlers
