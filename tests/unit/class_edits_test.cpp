// A class through a school year, without a database or a chat: a pasted list
// made into names, the numbers of pupils to remove, the next grade's name,
// and the decisions that read what they act on.

#include "handlers/class_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/classes.h"
#include "handlers/failures.h"
#include "handlers/limits.h"
#include "handlers/pupil_list.h"
#include "support/step_table.h"
#include "support/texts.h"

namespace {

using handlers::Text;
using rendered::Asking;
using rendered::Deleted;
using rendered::Format;
using rendered::Logged;
using rendered::ReadFailure;
using rendered::Sent;
using rendered::Shown;
using testsupport::InEnglish;
using Names = std::vector<std::string>;

// Wider than 32 bits, since 2^32 is 4294967296: an ID cut down to 32 bits on its way to an
// expected write would no longer match.
constexpr std::int64_t kTeacher = 5'000'000'001;

// A line loses its list number and outer blanks first and is compared only then, so "Аружан"
// followed by "1. Аружан" gives one name and one left out. A number counts as a list number when a
// full stop, bracket, dash or tab follows it or the number sign stands before it; "1 Аружан" has
// just a blank there and stays whole. Comparison ignores case and takes ё for е, but Ә and А
// remain different letters. A line with nothing left after cleaning appears in neither result.
TEST(CleanPupilNames, DropsListNumbersAndStrayBlanksAndAddsEachNameOnce) {
  struct Case {
    const char* what;
    Names lines;
    Names kept;
    // New names in the order of the lines, spelled as typed: "Алёна" keeps its ё even though ё and
    // е compare as equal.
    Names names;
    // Repeats, in the cleaned spelling of the pasted line and not that of the class: "АРУЖАН" is
    // reported although the class has "аружан".
    Names left_out;
  } cases[] = {
      {"a number and a full stop", {"1. Аружан", "2.Данияр"}, {}, {"Аружан", "Данияр"}, {}},
      {"a number and a bracket", {"1) Аружан", "12)Данияр"}, {}, {"Аружан", "Данияр"}, {}},
      {"a number and a dash",
       {"1 - Аружан", "2- Данияр", "3 – Ерлан"},
       {},
       {"Аружан", "Данияр", "Ерлан"},
       {}},
      {"the number sign", {"№1 Аружан", "№ 2. Данияр"}, {}, {"Аружан", "Данияр"}, {}},
      {"a number and a tab, as a spreadsheet copies it",
       {"1\tАружан", "2\t\tДанияр"},
       {},
       {"Аружан", "Данияр"},
       {}},
      {"a number and a blank is part of the name", {"1 Аружан"}, {}, {"1 Аружан"}, {}},
      {"blanks, tabs, no-break and zero-width spaces around the name",
       {"  \tАружан Ахметова \t", "\u00A0Данияр\u200B", "\uFEFFЕрлан\u202F\r"},
       {},
       {"Аружан Ахметова", "Данияр", "Ерлан"},
       {}},
      {"a joiner inside a name stays", {"\u200B👩\u200D🏫 Зоя\u200D"}, {}, {"👩\u200D🏫 Зоя"}, {}},
      {"runs of blanks inside a name become one",
       {"Ахметова   Аружан\u00A0 Серікқызы"},
       {},
       {"Ахметова Аружан Серікқызы"},
       {}},
      {"blank lines and bare numbers add nothing",
       {"", "  ", "3.", "Аружан", "\t"},
       {},
       {"Аружан"},
       {}},
      {"twice in the list", {"Аружан", "1. Аружан"}, {}, {"Аружан"}, {"Аружан"}},
      {"already in the class", {"Данияр", "Аружан"}, {"Аружан"}, {"Данияр"}, {"Аружан"}},
      {"a kept name with stray blanks is the same name",
       {"Аружан Ахметова"},
       {" Аружан  Ахметова "},
       {},
       {"Аружан Ахметова"}},
      {"case does not make another name",
       {"АРУЖАН", "aйгерим"},
       {"аружан", "Aйгерим"},
       {},
       {"АРУЖАН", "aйгерим"}},
      {"ё and е are one letter", {"Семён", "Алёна"}, {"Семен"}, {"Алёна"}, {"Семён"}},
      {"the Kazakh letters stay their own",
       {"Әлия", "Алия", "Ұлан", "Улан"},
       {},
       {"Әлия", "Алия", "Ұлан", "Улан"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cleaned = handlers::CleanPupilNames(c.lines, c.kept);
    EXPECT_EQ(cleaned.names, c.names);
    EXPECT_EQ(cleaned.left_out, c.left_out);
  }
}

// The name changes only when the whole number at its start equals the grade. For "10.01-E1" in
// grade 10 that number is 10, so it becomes 11 and the rest is kept; for "17А" in grade 1 it is
// 17, so the name stays while the grade still goes to 2.
TEST(NextSchoolYear, MovesTheGradeUpAndTheNameWithItWhenItBeginsWithTheGrade) {
  struct Case {
    const char* what;
    std::string name;
    std::int64_t grade;
    // Grade, name, and a flag that is true when the name was left alone although the grade moved.
    // Nothing means there is no next grade, as for 11 and 12.
    std::optional<handlers::NextYear> want;
  } cases[] = {
      {"a letter after the grade", "7А", 7, handlers::NextYear{8, "8А", false}},
      {"a school's code after the grade", "10.01-E1", 10,
       handlers::NextYear{11, "11.01-E1", false}},
      {"a blank after the grade", "9 Б", 9, handlers::NextYear{10, "10 Б", false}},
      {"the grade alone", "5", 5, handlers::NextYear{6, "6", false}},
      {"the last grade has no next one", "11Б", 11, std::nullopt},
      {"nor has a grade above it", "12А", 12, std::nullopt},
      {"a name without a number stays", "Алгебра", 7, handlers::NextYear{8, "Алгебра", true}},
      {"a name of another grade stays", "7А", 8, handlers::NextYear{9, "7А", true}},
      {"a number that only begins with the grade stays", "17А", 1,
       handlers::NextYear{2, "17А", true}},
      {"a number later in the name stays", "Физика 7", 7, handlers::NextYear{8, "Физика 7", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(handlers::NextSchoolYear(c.name, c.grade), c.want);
  }
}

// The text is taken whole or not at all: one bad part, as in "3 five", gives nothing rather than
// the 3. A single number gives nothing too, while a single range such as "3-7" is enough. A comma
// with a blank after it is one separator, so "3, 5,7" has three parts and no empty one.
TEST(ReadPupilNumbers, TakesSeveralNumbersOrRangesAndNothingElse) {
  using Ranges = std::vector<handlers::NumberRange>;
  struct Case {
    const char* what;
    std::string text;
    // Both ends belong to the range, so the number 3 reads as {3, 3}. The lower end comes first;
    // "7-3" is refused, not turned round.
    std::optional<Ranges> want;
  } cases[] = {
      {"blanks between", "3 5 7", Ranges{{3, 3}, {5, 5}, {7, 7}}},
      {"commas between", "3, 5,7", Ranges{{3, 3}, {5, 5}, {7, 7}}},
      {"a range", "3-7", Ranges{{3, 7}}},
      {"a range with an en dash", "3–7", Ranges{{3, 7}}},
      {"numbers and a range", "1 3-5", Ranges{{1, 1}, {3, 5}}},
      {"white space around", " 3 5\n", Ranges{{3, 3}, {5, 5}}},
      {"one number alone is one pupil's, as it always was", "3", std::nullopt},
      {"one number with a blank after it", "3 ", std::nullopt},
      {"a range from the higher number", "7-3", std::nullopt},
      {"a range with blanks inside", "3 - 7", std::nullopt},
      {"a sign", "-3 5", std::nullopt},
      {"a word", "3 five", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(handlers::ReadPupilNumbers(c.text), c.want);
  }
}

// The class chosen for a pupil on the way to it: the pupil is read by the ID
// the button carries, and a full class is refused with the question still open.
TEST(PupilToClass, MovesThePupilTheButtonCarriesUnlessTheClassIsFull) {
  const std::vector<models::Student> from = {{.ID = 21, .Name = "Аружан"},
                                             {.ID = 23, .Name = "Данияр"}};
  const models::Class to{6, "7Б", 7, kTeacher};
  const Shown card{"class 5", Format(handlers::kClassFailed)};
  struct Case {
    const char* what;
    std::string data;
    models::Class to;
    // Pupils the target class already has. One below the limit still leaves a place, so the move
    // goes through; at the limit it is refused and nothing is written.
    std::size_t to_kept;
    // When the write fails, the try-later text takes the place of the success message, so the
    // pupil is not reported as moved. The full class has no Deleted among its actions, which
    // leaves the message with the buttons there for another choice.
    rendered::Outcome want;
  } cases[] = {
      {"a class with room",
       "Pupil to class 23 6",
       to,
       handlers::kMaxPupils - 1,
       {.writes = {db::MoveStudent(kTeacher, 5, 23, 6)},
        .stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kPupilMoved, {{"name", "Данияр"}, {"class", "7Б"}}),
                         {},
                         Format(handlers::kMessageSendFailed)},
                    card},
        .if_write_failed =
            {{Sent{InEnglish(Text::kTryAgainLater), {}, Format(handlers::kMessageSendFailed)},
              card}},
        .stage_if_write_failed = "main"}},
      {"a full class",
       "Pupil to class 23 6",
       to,
       handlers::kMaxPupils,
       {.actions = {Sent{InEnglish(Text::kTooManyPupils,
                                   {{"limit", static_cast<std::int64_t>(handlers::kMaxPupils)}}),
                         {},
                         Format(handlers::kMessageSendFailed)}}}},
      {"a class that is not the teacher's",
       "Pupil to class 23 6",
       models::Class{},
       0,
       {.stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kNoSuchClass), {}, Format(handlers::kMessageSendFailed)},
                    card}}},
      {"a pupil no longer in the class",
       "Pupil to class 22 6",
       to,
       0,
       {.stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kNoSuchStudent), {}, Format(handlers::kMessageSendFailed)},
                    card}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The third argument names pupil 23 in every case, while the button's data names 22 in the
    // last one, an ID that is not in the class. The answer there is that no such pupil exists,
    // which shows that the ID in the data decides.
    rendered::ExpectOutcome(
        handlers::DecidePupilToClass(Asking(kTeacher, c.data, "moving pupil 5 23"), 5, from, c.to,
                                     c.to_kept),
        c.want);
  }
}

// "⏭ Next grade" and its "Yes": the question, the refusal of the last grade
// (under the card, which stays), and the write only once the teacher agreed.
TEST(NextGrade, AsksThenMovesTheClassUpAndRefusesTheLastGrade) {
  // Comes first in each list of actions except for the last grade pressed on the card, where
  // deleting the pressed message would take the card away.
  const Deleted pressed{Format(handlers::kDeleteFailed)};
  const Shown card{"class 5", Format(handlers::kClassFailed)};
  auto said = [](std::string text) {
    return Sent{std::move(text), {}, Format(handlers::kMessageSendFailed)};
  };
  // Both buttons carry the class ID in their data, so the answer names its class by itself. "No"
  // has the same data here as in the delete question below.
  const telegram::InlineKeyboard yes_no = {
      {{"Yes", "Confirm next grade for class 5"}, {"No", "Keep class 5"}}};
  struct Case {
    const char* what;
    // The read can give a class, an empty record when the class is gone, or a failure. The empty
    // record gets "no such class", the failure a log line and the try-later text, and neither
    // leads to a write.
    common::Result<models::Class> found;
    // False for the press on the card, true for the "Yes". The last grade is refused either way,
    // so a yes is not enough for a write.
    bool confirmed;
    rendered::Outcome want;
  } cases[] = {
      {"the question",
       models::Class{5, "7А", 7, kTeacher},
       false,
       {.stage = "next grade 5",
        .actions = {pressed, Sent{InEnglish(Text::kNextGradeConfirm,
                                            {{"name", "7А"}, {"grade", 8}, {"new_name", "8А"}}),
                                  yes_no, Format(handlers::kMessageSendFailed)}}}},
      {"yes",
       models::Class{5, "7А", 7, kTeacher},
       true,
       {.writes = {db::SetClassGrade(kTeacher, 5, 7, 8, "8А")},
        .stage = "main",
        .actions = {pressed, said(InEnglish(Text::kClassMovedUp, {{"name", "8А"}, {"grade", 8}})),
                    card},
        .if_write_failed = {{said(InEnglish(Text::kTryAgainLater)), card}},
        .stage_if_write_failed = "main"}},
      {"the last grade, pressed on the card",
       models::Class{5, "11Б", 11, kTeacher},
       false,
       {.actions = {said(InEnglish(Text::kNoNextGrade, {{"name", "11Б"}, {"grade", 11}}))}}},
      {"the last grade, after a yes",
       models::Class{5, "11Б", 11, kTeacher},
       true,
       {.stage = "main",
        .actions = {pressed, said(InEnglish(Text::kNoNextGrade, {{"name", "11Б"}, {"grade", 11}})),
                    card}}},
      {"a class that is gone",
       models::Class{},
       true,
       {.stage = "main", .actions = {pressed, said(InEnglish(Text::kNoSuchClass)), card}}},
      {"the class could not be read",
       common::Fail(ReadFailure("reading a class")),
       false,
       {.stage = "main",
        .actions = {pressed,
                    Logged{
                        "FATAL: terminating connection (SQLSTATE 57P01) (while reading a class)"},
                    said(InEnglish(Text::kTryAgainLater)), card}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(handlers::DecideNextGrade(Asking(kTeacher, "Next grade for class 5"), 5,
                                                      c.found, c.confirmed),
                            c.want);
  }
}

// "Delete Class": the question names the class and its pupils; a class that
// is not there gets what it always got, with no question.
TEST(DeleteQuestion, NamesTheClassAndItsPupilsOrAnswersAsBefore) {
  const models::Class found{5, "9A", 9, kTeacher};
  const std::vector<models::Student> two = {{.ID = 1, .Name = "Anna"}, {.ID = 2, .Name = "Boris"}};
  struct Case {
    const char* what;
    common::Result<models::Class> found;
    // Matters only once the class is found: the gone class is given the two pupils as well, and
    // its answer does not mention them.
    common::Result<std::vector<models::Student>> students;
    // No case expects a write: the question sets the stage and offers the button that confirms. A
    // gone class names no stage and keeps the removal's own send-failure text, while a failed read
    // of the pupils goes to "main", is logged, and uses the general one.
    rendered::Outcome want;
  } cases[] = {
      {"the question",
       found,
       two,
       {.stage = "delete class 5",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kDeleteClassConfirm, {{"name", "9A"}, {"count", 2}}),
                         telegram::InlineKeyboard{
                             {{"Yes", "Confirm deleting class 5"}, {"No", "Keep class 5"}}},
                         Format(handlers::kRemovalSendFailed)}}}},
      {"a class that is gone",
       models::Class{},
       two,
       {.actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kNoSuchClass), {}, Format(handlers::kRemovalSendFailed)},
                    Shown{"class 5", Format(handlers::kClassFailed)}}}},
      {"the pupils could not be read",
       found,
       common::Fail(ReadFailure("reading the students of a class")),
       {.stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading the "
                           "students of a class)"},
                    Sent{InEnglish(Text::kTryAgainLater), {}, Format(handlers::kMessageSendFailed)},
                    Shown{"class 5", Format(handlers::kClassFailed)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(
        handlers::DecideDeleteQuestion(Asking(kTeacher, "Delete Class 5"), 5, c.found, c.students),
        c.want);
  }
}

}  // namespace
