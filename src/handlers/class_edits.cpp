/*
 * Turns button presses and typed replies about one class into Outcomes: values that carry the next
 * stage, the actions to take and the database writes to make, none of which is carried out here.
 * Most steps are thin: they read through the db::Reader and hand the results, errors included, to
 * a Decide function that reads nothing itself. Between two messages the dialogue is remembered
 * only in the stage string, which holds the class's ID and, once a pupil is to be moved, the
 * pupil's too. A "Yes" or a pressed target class is obeyed only while the stage still matches its
 * question.
 */
#include "handlers/class_edits.h"

#include "common/text.h"
#include "db/classes.h"
#include "handlers/class_dialogues.h"
#include "handlers/failures.h"
#include "handlers/limits.h"
#include "handlers/pupil_list.h"
#include "handlers/vocabulary.h"

namespace handlers {
namespace {

Show Card(std::int64_t class_id) {
  return Show{.screen = {Screen::Kind::kClass, class_id}, .on_failure = kClassFailed};
}

// A reply under which the dialogue asks again: the card's "Return back.".
Outcome AskAgain(const Request& request, Phrase phrase) {
  // The stage is left unset, so the dialogue stays open and the next text comes to the same step.
  // The keyboard's class ID is taken from the stage, since the typed text does not hold it.
  return {.actions = {Send{Reply{{std::move(phrase)},
                                 StudentPromptKeyboard(vocab::LastFieldText(request.stage))},
                           kMessageSendFailed}}};
}

// A reply that ends the dialogue, with the class's card after it.
Outcome Ended(std::int64_t class_id, std::vector<Action> before, Reply reply) {
  // The caller's own actions come first (a log entry, the removal of the pressed message), then
  // the reply, then the card, so that the card ends up as the last message.
  before.push_back(Send{std::move(reply), kMessageSendFailed});
  before.push_back(Card(class_id));
  return {.stage = std::string(vocab::kStageMain), .actions = std::move(before)};
}
Outcome Ended(std::int64_t class_id, std::vector<Action> before, Phrase phrase) {
  return Ended(class_id, std::move(before), Reply{{std::move(phrase)}});
}

// A "Yes" whose question is no longer the teacher's stage: nothing changes.
Outcome QuestionClosed() { return {.actions = {Send{Say(Text::kQuestionClosed)}}}; }

// Both questions share one "No", handled by KeepClass; only the prefix of "Yes" tells a deletion
// from a next grade.
InlineRows YesNo(std::string_view yes_prefix, std::int64_t class_id) {
  return {{Button{{Text::kYes}, vocab::WithID(yes_prefix, class_id)},
           Button{{Text::kNo}, vocab::WithID(vocab::kKeepClass, class_id)}}};
}

// The prompt of a card's button that leaves the card on screen, as
// "Remove Students" does: the number is read from it.
Outcome CardPrompt(const Request& request, std::string_view stage_prefix,
                   Reply (*question)(std::string_view class_id_text)) {
  // The button's data carries the class ID. It goes on as text into the stage and the keyboard,
  // and the typed step that follows parses it from the stage.
  std::string class_id = vocab::LastFieldText(request.text);
  return {.stage = vocab::WithID(stage_prefix, class_id),
          .actions = {Send{question(class_id), kStudentPromptSendFailed}},
          .write_failure_log = kStudentStageWriteFailed};
}

// Stricter than a successful ParseInt64: an empty piece or one with a sign is refused, so "3-" and
// "-3" do not pass as ranges.
bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The pupil at a number of the card; nothing when there is none.
const models::Student* AtNumber(const std::vector<models::Student>& students,
                                std::string_view number) {
  // Numbers count from 1 in the order of the vector: of three pupils "1" is students[0], while "0"
  // and "4" give null. The range is checked before the cast, as a negative number would turn into
  // a huge index. The pointer is good only as long as the vector lives.
  auto n = common::ParseInt64(number);
  if (!n || *n < 1 || *n > static_cast<std::int64_t>(students.size())) return nullptr;
  return &students[static_cast<std::size_t>(*n - 1)];
}

}  // namespace

// Works on the name and grade alone, so the question and the change that follows it come to the
// same result for the same class.
std::optional<NextYear> NextSchoolYear(std::string_view name, std::int64_t grade) {
  if (grade >= kLastGrade) return std::nullopt;
  NextYear next{.grade = grade + 1, .name = std::string(name)};
  std::string written = std::to_string(grade);
  // The grade must be the whole leading number. Without the digit test a class "12B" stored with
  // grade 1 would become "22B". The size is compared first, so that a name equal to the grade,
  // such as "7", is not indexed past its end.
  bool begins =
      name.starts_with(written) &&
      (name.size() == written.size() || name[written.size()] < '0' || name[written.size()] > '9');
  if (begins) {
    next.name = std::to_string(next.grade) + std::string(name.substr(written.size()));
  } else {
    // DecideNextGrade reads this flag to tell the teacher that only the grade changes.
    next.name_kept = true;
  }
  return next;
}

// One bad piece refuses the whole text. Ranges come back as typed, neither merged nor sorted, and
// are not compared with the size of the class: "3 3" gives (3,3) twice, so a caller has to expect
// repeats and numbers beyond the last pupil.
std::optional<std::vector<NumberRange>> ReadPupilNumbers(std::string_view text) {
  std::string spaced(common::TrimSpace(text));
  for (char& c : spaced) {
    if (c == ',' || c == '\t') c = ' ';
  }
  std::vector<NumberRange> ranges;
  bool several = false;
  // For "1, 3-5" the comma has become a blank, the fields are "1" and "3-5", and the result is
  // (1,1) and (3,5).
  for (const auto& field : common::Fields(spaced)) {
    std::string_view piece = field;
    std::size_t dash = piece.find('-');
    std::size_t dash_size = 1;
    // A hyphen is looked for first, then the longer dash that phones and editors put in its place.
    // That one takes several bytes in UTF-8, so its size is measured; skipping one byte would
    // leave the rest in front of the upper number.
    if (dash == std::string_view::npos) {
      dash = piece.find("–");
      dash_size = std::string_view("–").size();
    }
    std::string_view low = piece.substr(0, dash);
    std::string_view high = dash == std::string_view::npos ? low : piece.substr(dash + dash_size);
    // The split is at the first dash only, so "3-5-7" leaves "5-7" as the upper number and is
    // refused here.
    if (!IsDigits(low) || !IsDigits(high)) return std::nullopt;
    auto from = common::ParseInt64(low);
    auto to = common::ParseInt64(high);
    // A number too large for 64 bits fails to parse and is refused, as is a range that runs down,
    // such as "7-3".
    if (!from || !to || *from > *to) return std::nullopt;
    // Tested before the range is stored, so a first plain number leaves it false. "5" alone ends
    // with nothing, while "5-5" and "5 5" both count as several.
    several = several || dash != std::string_view::npos || !ranges.empty();
    ranges.emplace_back(*from, *to);
  }
  if (!several) return std::nullopt;
  return ranges;
}

Reply RenamePupilQuestion(std::string_view class_id_text) {
  return Say(Text::kRenamePupilPrompt, StudentPromptKeyboard(class_id_text));
}

Reply MovePupilQuestion(std::string_view class_id_text) {
  return Say(Text::kMovePupilPrompt, StudentPromptKeyboard(class_id_text));
}

Outcome RenamePupilPrompt(const Request& request, db::Reader) {
  return CardPrompt(request, vocab::kStageRenamePupil, RenamePupilQuestion);
}

Outcome MovePupilPrompt(const Request& request, db::Reader) {
  return CardPrompt(request, vocab::kStageMovePupil, MovePupilQuestion);
}

// Expects a number, a blank and the new name: "3 Anna" gives number "3" and name "Anna". The form
// of the line is judged before the result of the read, so a malformed line is asked for again even
// if the read failed; a failed read ends the dialogue.
Outcome DecideRenamePupil(const Request& request,
                          const common::Result<std::vector<models::Student>>& students) {
  std::int64_t class_id = vocab::LastFieldID(request.stage);
  std::string_view line = common::TrimSpace(request.text);
  // With no blank the whole line is taken as the number and the name stays empty, which the check
  // below refuses.
  std::size_t blank = line.find_first_of(" \t");
  std::string_view number = line.substr(0, blank);
  std::string name = blank == std::string_view::npos ? "" : CleanPupilLine(line.substr(blank));
  if (!IsDigits(number) || name.empty() || HoldsNul(request.text) ||
      line.find('\n') != std::string_view::npos) {
    return AskAgain(request, {Text::kRenameLineRefused});
  }
  if (!students) return Ended(class_id, {LogFailedRead(students.error())}, {Text::kTryAgainLater});
  const models::Student* pupil = AtNumber(*students, number);
  if (!pupil) return AskAgain(request, {Text::kNoSuchStudent});
  if (auto refused = TooLong({name}, kMaxNameLength)) return AskAgain(request, *refused);
  // Names are compared by their keys, not letter by letter. The pupil's own record is skipped by
  // ID, otherwise a new spelling with an unchanged key would be refused as a duplicate of itself.
  std::string key = PupilNameKey(name);
  for (const auto& other : *students) {
    if (other.ID != pupil->ID && PupilNameKey(other.Name) == key) {
      return AskAgain(request, {Text::kNameTaken, {{"name", other.Name}}});
    }
  }
  Outcome outcome =
      Ended(class_id, {}, {Text::kPupilRenamed, {{"old", pupil->Name}, {"name", name}}});
  // The reply above speaks of success, so the Outcome also carries what to send if the write
  // fails. The stage is main in both cases, and the dialogue ends either way.
  outcome.writes.push_back(db::RenameStudent(request.user, class_id, pupil->ID, name));
  outcome.if_write_failed =
      std::vector<Action>{Send{Say(Text::kTryAgainLater), kMessageSendFailed}, Card(class_id)};
  outcome.stage_if_write_failed = std::string(vocab::kStageMain);
  return outcome;
}

Outcome RenamePupilStep(const Request& request, db::Reader db) {
  return DecideRenamePupil(
      request, db::GetStudentsByClassID(db, vocab::LastFieldID(request.stage), request.user));
}

Outcome DecideMovePupil(const Request& request,
                        const common::Result<std::vector<models::Student>>& students,
                        const common::Result<std::vector<models::Class>>& classes) {
  std::int64_t class_id = vocab::LastFieldID(request.stage);
  // This check has to stay first: for a text that is no number MovePupilStep reads nothing and
  // passes empty results, which must not be judged as real ones.
  if (!common::ParseInt64(request.text)) return AskAgain(request, {Text::kStudentNumberNotInteger});
  if (!students) return Ended(class_id, {LogFailedRead(students.error())}, {Text::kTryAgainLater});
  if (!classes) return Ended(class_id, {LogFailedRead(classes.error())}, {Text::kTryAgainLater});
  const models::Student* pupil = AtNumber(*students, request.text);
  if (!pupil) return AskAgain(request, {Text::kNoSuchStudent});
  InlineRows choices;
  for (const auto& other : *classes) {
    if (other.ID == class_id) continue;
    // The button holds the pupil's ID and then the class's, the order in which PupilToClass takes
    // them apart.
    choices.push_back({Button{{Text::kClassButton, {{"name", other.Name}, {"grade", other.Grade}}},
                              vocab::TwoIDs(vocab::kPupilToClass, pupil->ID, other.ID)}});
  }
  // Tested before the "Return back." row is added, since with that row the list would never be
  // empty.
  if (choices.empty()) return Ended(class_id, {}, {Text::kNoOtherClass});
  choices.push_back(StudentPromptKeyboard(vocab::LastFieldText(request.stage)).front());
  // The stage now names the class and the pupil, so that a later press can be matched with this
  // question.
  return {.stage = vocab::TwoIDs(vocab::kStageMovingPupil, class_id, pupil->ID),
          .actions = {Send{Reply{{{Text::kMoveWhere, {{"name", pupil->Name}}}}, std::move(choices)},
                           kMessageSendFailed}}};
}

Outcome MovePupilStep(const Request& request, db::Reader db) {
  // Spares both reads when the answer will be to ask again anyway.
  if (!common::ParseInt64(request.text)) return DecideMovePupil(request, {}, {});
  return DecideMovePupil(
      request, db::GetStudentsByClassID(db, vocab::LastFieldID(request.stage), request.user),
      db::GetClassesByUserID(db, request.user));
}

Outcome DecidePupilToClass(const Request& request, std::int64_t from_class,
                           const common::Result<std::vector<models::Student>>& from,
                           const common::Result<models::Class>& to,
                           const common::Result<std::size_t>& to_kept) {
  auto pressed = vocab::ParseTwoIDs(vocab::kPupilToClass, request.text);
  // PupilToClass has already parsed the same text; the zeros serve only a direct call with some
  // other text.
  std::int64_t student_id = pressed ? pressed->first : 0;
  std::int64_t to_class = pressed ? pressed->second : 0;
  if (!from) return Ended(from_class, {LogFailedRead(from.error())}, {Text::kTryAgainLater});
  if (!to) return Ended(from_class, {LogFailedRead(to.error())}, {Text::kTryAgainLater});
  if (!to_kept) return Ended(from_class, {LogFailedRead(to_kept.error())}, {Text::kTryAgainLater});
  const models::Student* pupil = nullptr;
  // The pupil is looked up in the class as it is now, so a pupil who has left it since the
  // question was asked is not moved.
  for (const auto& student : *from) {
    if (student.ID == student_id) pupil = &student;
  }
  if (!pupil) return Ended(from_class, {DeletePressed{kDeleteFailed}}, {Text::kNoSuchStudent});
  // The zero record means that the teacher has no such class. The class the pupil is already in is
  // refused in the same way.
  if (*to == models::Class{} || to_class == from_class) {
    return Ended(from_class, {DeletePressed{kDeleteFailed}}, {Text::kNoSuchClass});
  }
  // The question stays open: another class may still be chosen.
  if (auto refused = TooMany(Text::kTooManyPupils, *to_kept, 1, kMaxPupils)) {
    return {.actions = {Send{Reply{{*refused}}, kMessageSendFailed}}};
  }
  Outcome outcome = Ended(from_class, {DeletePressed{kDeleteFailed}},
                          {Text::kPupilMoved, {{"name", pupil->Name}, {"class", to->Name}}});
  outcome.writes.push_back(db::MoveStudent(request.user, from_class, pupil->ID, to_class));
  outcome.if_write_failed =
      std::vector<Action>{Send{Say(Text::kTryAgainLater), kMessageSendFailed}, Card(from_class)};
  outcome.stage_if_write_failed = std::string(vocab::kStageMain);
  return outcome;
}

Outcome PupilToClass(const Request& request, db::Reader db) {
  // The two pairs run in opposite order: the button is pupil then class, the stage is class then
  // pupil. Hence the stage's second ID is compared with the button's first.
  auto pressed = vocab::ParseTwoIDs(vocab::kPupilToClass, request.text);
  auto moving = vocab::ParseTwoIDs(vocab::kStageMovingPupil, request.stage);
  // Only the pupil the open question is about, from the class it was asked on.
  if (!pressed || !moving || moving->second != pressed->first) return QuestionClosed();
  // The source class comes from the stage; the button names only the target.
  std::int64_t from_class = moving->first;
  return DecidePupilToClass(request, from_class,
                            db::GetStudentsByClassID(db, from_class, request.user),
                            db::GetClassByUserID(db, request.user, pressed->second),
                            CountOf(db::GetStudentsByClassID(db, pressed->second, request.user)));
}

Outcome DecideDeleteQuestion(const Request& request, std::int64_t class_id,
                             const common::Result<models::Class>& found,
                             const common::Result<std::vector<models::Student>>& students) {
  // A class that is not there (or cannot be read) gets what it always got.
  if (!found || *found == models::Class{}) return DecideDeleteClass(request, class_id, found);
  if (!students) {
    return Ended(class_id, {DeletePressed{kDeleteFailed}, LogFailedRead(students.error())},
                 {Text::kTryAgainLater});
  }
  // Nothing is deleted yet. The stage written here is the exact string DeleteClassConfirmed
  // compares with, and the pupil count shows the teacher what goes with the class.
  return {.stage = vocab::WithID(vocab::kStageDeleteClass, class_id),
          .actions = {DeletePressed{kDeleteFailed},
                      Send{Reply{{{Text::kDeleteClassConfirm,
                                   {{"name", found->Name},
                                    {"count", static_cast<std::int64_t>(students->size())}}}},
                                 YesNo(vocab::kConfirmDeleteClass, class_id)},
                           kRemovalSendFailed}}};
}

Outcome DeleteClassConfirmed(const Request& request, db::Reader db) {
  std::int64_t class_id = vocab::LastFieldID(request.text);
  // The expected stage is rebuilt from the pressed ID, so a "Yes" for one class does not count
  // while the question about another is open.
  if (request.stage != vocab::WithID(vocab::kStageDeleteClass, class_id)) return QuestionClosed();
  Outcome outcome =
      DecideDeleteClass(request, class_id, db::GetClassByUserID(db, request.user, class_id));
  // If the shared decision sets no stage, main is filled in here; otherwise the question would
  // stay open after its answer.
  if (!outcome.stage) outcome.stage = std::string(vocab::kStageMain);
  return outcome;
}

// Serves both presses: unconfirmed it asks, confirmed it writes. The next grade and name are
// worked out anew from the record read at each press, not remembered from the question.
Outcome DecideNextGrade(const Request& request, std::int64_t class_id,
                        const common::Result<models::Class>& found, bool confirmed) {
  if (!found) {
    return Ended(class_id, {DeletePressed{kDeleteFailed}, LogFailedRead(found.error())},
                 {Text::kTryAgainLater});
  }
  if (*found == models::Class{}) {
    return Ended(class_id, {DeletePressed{kDeleteFailed}}, {Text::kNoSuchClass});
  }
  auto next = NextSchoolYear(found->Name, found->Grade);
  if (!next) {
    Phrase refusal{Text::kNoNextGrade, {{"name", found->Name}, {"grade", found->Grade}}};
    // Under the card's button the card stays where it is.
    if (!confirmed) return {.actions = {Send{Reply{{std::move(refusal)}}, kMessageSendFailed}}};
    // After a "Yes" the pressed message is the question itself, so it is removed and the card
    // shown again.
    return Ended(class_id, {DeletePressed{kDeleteFailed}}, std::move(refusal));
  }
  if (!confirmed) {
    Phrase question =
        next->name_kept
            ? Phrase{Text::kNextGradeNameKept, {{"name", found->Name}, {"grade", next->grade}}}
            : Phrase{Text::kNextGradeConfirm,
                     {{"name", found->Name}, {"grade", next->grade}, {"new_name", next->name}}};
    return {
        .stage = vocab::WithID(vocab::kStageNextGrade, class_id),
        .actions = {DeletePressed{kDeleteFailed},
                    Send{Reply{{std::move(question)}, YesNo(vocab::kConfirmNextGrade, class_id)},
                         kMessageSendFailed}}};
  }
  Reply moved{{{Text::kClassMovedUp, {{"name", next->name}, {"grade", next->grade}}}}};
  if (next->name_kept) moved.text.push_back({Text::kClassNameKept});
  Outcome outcome = Ended(class_id, {DeletePressed{kDeleteFailed}}, std::move(moved));
  outcome.writes.push_back(
      db::SetClassGrade(request.user, class_id, found->Grade, next->grade, next->name));
  outcome.if_write_failed =
      std::vector<Action>{Send{Say(Text::kTryAgainLater), kMessageSendFailed}, Card(class_id)};
  outcome.stage_if_write_failed = std::string(vocab::kStageMain);
  return outcome;
}

Outcome NextGradePressed(const Request& request, db::Reader db) {
  std::int64_t class_id = vocab::LastFieldID(request.text);
  return DecideNextGrade(request, class_id, db::GetClassByUserID(db, request.user, class_id),
                         /*confirmed=*/false);
}

Outcome NextGradeConfirmed(const Request& request, db::Reader db) {
  std::int64_t class_id = vocab::LastFieldID(request.text);
  // The first "Yes" sets the stage to main, so a second press of the same button ends here and
  // does not move the class up another grade.
  if (request.stage != vocab::WithID(vocab::kStageNextGrade, class_id)) return QuestionClosed();
  return DecideNextGrade(request, class_id, db::GetClassByUserID(db, request.user, class_id),
                         /*confirmed=*/true);
}

// The stage is not checked: a "No" changes nothing in the class, so even one from an old question
// just returns to the card.
Outcome KeepClass(const Request& request, db::Reader) {
  return {.stage = std::string(vocab::kStageMain),
          .actions = {DeletePressed{kDeleteFailed}, Card(vocab::LastFieldID(request.text))},
          .write_failure_log = WriteFailed::Silent()};
}

}  // namespace handlers
