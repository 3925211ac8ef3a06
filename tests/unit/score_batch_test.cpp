// A whole class's points in one message, or in the several messages that
// Telegram's apps make of a long paste: which pupil each line reaches, what
// waits for Save, and what is refused. No database or chat.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/waiting.h"
#include "handlers/score_entry.h"
#include "handlers/template_use.h"
#include "support/step_table.h"

namespace {

using handlers::AssessmentRead;
using handlers::Language;
using models::WaitingEntry;
using models::WaitingPoints;

// Both IDs need more than 32 bits, so a narrowed one would not match the expected stage or
// statement.
constexpr std::int64_t kTeacher = 5'000'000'001;
constexpr std::int64_t kAssessment = 7'000'000'077;
// The ID of the update becomes the ID of the table made from its message.
constexpr std::int64_t kUpdate = 900;

// A stage carries its assessment and a pupil's position, as in "AssessmentScores_7000000077_2".
// Positions count from 0, while the tables shown to the teacher count from 1.
std::string At(std::string_view stage, std::int64_t position) {
  return std::string(stage) + "_" + std::to_string(kAssessment) + "_" + std::to_string(position);
}

// An assessment as the step reads it, with one pupil for each name in the order given. Its two
// criteria, each with a maximum of 10, make a full row two whole numbers of at most 10.
AssessmentRead Class(std::vector<std::string> names) {
  AssessmentRead read{.assessment = models::Assessment{
                          .ID = kAssessment,
                          .UserID = kTeacher,
                          .ClassID = 3,
                          .TemplateID = 4,
                          .Criteria = models::ReadCriteria({"Writing 10", "Speaking 10"})}};
  std::vector<models::Pupil> pupils;
  for (auto& name : names) {
    // The size before the push is the new pupil's position, so positions run from 0 without gaps.
    pupils.push_back({.Position = static_cast<std::int64_t>(pupils.size()), .Name = name});
  }
  read.assessment->Pupils = static_cast<std::int64_t>(pupils.size());
  read.pupils = std::move(pupils);
  return read;
}

// Two pupils share "Fox" so that a name can be ambiguous, and one name has no Latin letter.
AssessmentRead FiveFox() { return Class({"Ann Lee", "Ben Ray", "Cid Fox", "Dan Fox", "李明"}); }

// The awaited position is in the stage, as the bot keeps it between messages. The flag only says
// that points are waiting; the table itself is handed to DecideScores apart from it.
handlers::Request Message(std::string text, std::int64_t awaited, bool waiting = false) {
  handlers::Request request =
      rendered::Asking(kTeacher, std::move(text), At("AssessmentScores", awaited));
  request.update_id = kUpdate;
  request.points_waiting = waiting;
  return request;
}

WaitingEntry Points(std::int64_t position, std::vector<std::int64_t> points) {
  return {.Position = position, .Points = std::move(points)};
}
WaitingEntry Absent(std::int64_t position) { return {.Position = position, .Absent = true}; }

// The replies of an outcome, in English, one after the other.
std::string ReplyText(const handlers::Outcome& outcome) {
  std::string text;
  for (const auto& action : outcome.actions) {
    // Actions other than a sent reply are passed over, so the text holds just what the teacher
    // would read.
    if (const auto* send = std::get_if<handlers::Send>(&action)) {
      text += handlers::RenderReply(Language::kEnglish, send->reply).text;
    }
  }
  return text;
}

// A table that waits is a single write. Comparing whole statements also covers what the cases do
// not name, such as an empty tail.
std::vector<db::Statement> Waits(const WaitingPoints& waiting) {
  return {db::PutWaitingPoints(kTeacher, waiting)};
}

// Plain rows are dealt out from the awaited pupil downwards, and a blank row uses up its pupil's
// place: in "8 9", blank, "7 7" the second row of points goes to position 2, and Ben at 1 gets
// nothing. Were blanks dropped, everyone below would get a neighbour's points. A named line finds
// its pupil by name and leaves the count alone. Entries come out by position, not in the order
// typed, so Dan Fox's line is first in the message and last in the table.
TEST(ScoreBatchTest, EveryLineKeepsItsPupilsPlace) {
  struct {
    const char* what;
    std::string text;
    std::int64_t awaited;
    std::vector<WaitingEntry> entries;
    // The position that the next plain row would take. It is stored with the table so that a later
    // part can go on from there, and it stays at the start when every line has a name.
    std::int64_t next_row;
  } cases[] = {
      {"an empty row copied from a spreadsheet",
       "8\t9\n\t\n7\t7",
       0,
       {Points(0, {8, 9}), Points(2, {7, 7})},
       3},
      {"an empty line", "8 9\n\n7 7", 0, {Points(0, {8, 9}), Points(2, {7, 7})}, 3},
      {"a line of separators", "8 9\n , ;\n7 7", 0, {Points(0, {8, 9}), Points(2, {7, 7})}, 3},
      {"empty lines at the end reach nobody",
       "8 9\n7 7\n\n\t\n",
       0,
       {Points(0, {8, 9}), Points(1, {7, 7})},
       2},
      {"from the awaited pupil", "8 9\nabs", 2, {Points(2, {8, 9}), Absent(3)}, 4},
      {"a named line does not move the rows",
       "Dan Fox 1 1\n8 9\n7 7",
       0,
       {Points(0, {8, 9}), Points(1, {7, 7}), Points(3, {1, 1})},
       2},
      {"a name in another script is a name",
       "李明 3 3\n8 9",
       0,
       {Points(0, {8, 9}), Points(4, {3, 3})},
       1},
      {"a list number and a tab before the name",
       "1.\tAnn Lee\t8\t9\n2) Ben 7 7",
       0,
       {Points(0, {8, 9}), Points(1, {7, 7})},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Read anew for each case, so nothing a case might change reaches the next one.
    AssessmentRead read = FiveFox();
    handlers::Outcome outcome = handlers::DecideScores(Message(c.text, c.awaited), read);
    EXPECT_EQ(outcome.writes, Waits({.ID = kUpdate,
                                     .AssessmentID = kAssessment,
                                     .Entries = c.entries,
                                     .NextRow = c.next_row}));
    // The awaited pupil stays in the stage while the table waits, even when the rows began there
    // and ran on.
    EXPECT_EQ(outcome.stage, At("AssessmentWaiting", c.awaited));
  }
}

// Each kind of line appears once: new points, a blank row for a pupil with nothing kept, a blank
// row for one whose 1, 1 stay, new points over kept ones, and an absence by name. The old points
// are shown beside the new because Save would replace them.
TEST(ScoreBatchTest, TheTableShowsEveryPupilTheMessageReachesWithWhatSaveStores) {
  AssessmentRead read = FiveFox();
  (*read.pupils)[2].Points = std::vector<std::int64_t>{1, 1};
  (*read.pupils)[3].Points = std::vector<std::int64_t>{2, 2};
  handlers::Outcome outcome = handlers::DecideScores(Message("8 9\n\n\n4 4\n李明 abs", 0), read);
  EXPECT_EQ(ReplyText(outcome),
            "📋 Check the points, then save them:\n"
            "\t\t(1) Ann Lee: 8, 9\n"
            "\t\t(2) Ben Ray: nothing\n"
            "\t\t(3) Cid Fox: nothing new, keeps 1, 1\n"
            "\t\t(4) Dan Fox: 4, 4\n"
            "\t\t\tinstead of 2, 2\n"
            "\t\t(5) 李明: absent\n");
}

// A message is taken whole or not at all: the good rows around a bad line are not stored either,
// so the teacher can send the mended message again without wondering which part went in. Each bad
// line is quoted with its own reason, since an ambiguous name needs a different answer than a
// misspelt one.
TEST(ScoreBatchTest, OneUnreadableLineRefusesTheWholeMessageAndSaysWhy) {
  // 300 letters are beyond what a name may have; the reply quotes 39 of them and an ellipsis, so
  // one stray line cannot fill the message.
  const std::string long_name(300, 'a');
  struct {
    const char* what;
    std::string text;
    std::string why;
  } cases[] = {
      {"an emoji where a name would be", "8 9\n😀 7 7\n6 6",
       "\t\t\"😀 7 7\": not one whole number per criterion\n"},
      {"a name that starts with a digit", "8 9\n2Ben 7 7",
       "\t\t\"2Ben 7 7\": not one whole number per criterion\n"},
      {"a name nobody has", "8 9\nZed 7 7", "\t\t\"Zed 7 7\": no pupil has this name\n"},
      {"a name two pupils share", "8 9\nFox 7 7",
       "\t\t\"Fox 7 7\": several pupils have this name; send the line alone to choose\n"},
      {"a name without points", "8 9\nBen Ray", "\t\t\"Ben Ray\": no points after the name\n"},
      {"a point above its maximum", "8 9\n7 11",
       "\t\t\"7 11\": Speaking: 11 is more than its 10 points.\n"},
      {"a row past the last pupil", "1 1\n2 2\n3 3\n4 4\n5 5\n6 6",
       "\t\t\"6 6\": past the last pupil\n"},
      {"a line longer than any name and its points, quoted short", "8 9\n" + long_name + " 7 7",
       "\t\t\"" + std::string(39, 'a') + "…\": too long for a name and its points\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AssessmentRead read = FiveFox();
    handlers::Outcome outcome = handlers::DecideScores(Message(c.text, 0), read);
    // Nothing is written and no new stage is given, so the teacher stays where the message was
    // sent from.
    EXPECT_TRUE(outcome.writes.empty());
    EXPECT_EQ(outcome.stage, std::nullopt);
    std::string text = ReplyText(outcome);
    EXPECT_TRUE(
        text.starts_with("❌ Nothing was saved: these lines cannot be read. Mend them and "
                         "send the message again:\n" +
                         c.why))
        << text;
  }
}

TEST(ScoreBatchTest, APartOfASplitPasteContinuesTheTableThatWaits) {
  AssessmentRead read = FiveFox();
  // The stored table has places 0 and 3 filled and stopped at row 2, so the place it goes on from
  // is neither the awaited pupil nor the one after its last entry.
  const WaitingPoints waiting{.ID = 800,
                              .AssessmentID = kAssessment,
                              .Entries = {Points(0, {8, 9}), Points(3, {1, 1})},
                              .NextRow = 2};
  struct {
    const char* what;
    std::string text;
    std::vector<WaitingEntry> entries;
    std::int64_t next_row;
  } cases[] = {
      {"rows go on where the table's stopped",
       "5 5\n6 6",
       {Points(0, {8, 9}), Points(2, {5, 5}), Points(3, {6, 6})},
       4},
      {"one row alone goes on too",
       "5 5",
       {Points(0, {8, 9}), Points(2, {5, 5}), Points(3, {1, 1})},
       3},
      {"a pupil named again takes the later points",
       "Ann 2 2\n5 5",
       {Points(0, {2, 2}), Points(2, {5, 5}), Points(3, {1, 1})},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The stage awaits position 0, yet plain rows start from the table's NextRow: "5 5" and "6 6"
    // land on 2 and 3, and 3 loses its earlier 1, 1. One row alone follows the same rule while a
    // table waits.
    handlers::Outcome outcome = handlers::DecideScores(Message(c.text, 0, true), read, waiting);
    // The merged table takes the ID of the new update in place of 800, so a Save button under the
    // earlier, shorter table no longer matches it.
    EXPECT_EQ(outcome.writes, Waits({.ID = kUpdate,
                                     .AssessmentID = kAssessment,
                                     .Entries = c.entries,
                                     .NextRow = c.next_row}));
    // Tells the caller that the waiting points must survive this message, which would otherwise
    // drop them.
    EXPECT_TRUE(outcome.waiting_kept);
    EXPECT_EQ(outcome.stage, At("AssessmentWaiting", 0));
  }

  // A part that cannot be read leaves the table waiting as it was.
  handlers::Outcome refused =
      handlers::DecideScores(Message("5 5\nZed 1 1", 0, true), read, waiting);
  EXPECT_TRUE(refused.writes.empty());
  EXPECT_TRUE(refused.waiting_kept);
  EXPECT_EQ(refused.stage, At("AssessmentWaiting", 0));

  // Anything else is no part: the message drops the table as before.
  for (const char* other : {"hello", "Zed 1 1"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(handlers::DecideScores(Message(other, 0, true), read, waiting).waiting_kept);
  }
  // Points that wait for a pupil to be picked are no table to continue.
  WaitingPoints picking{.ID = 800,
                        .AssessmentID = kAssessment,
                        .Candidates = {2, 3},
                        .Entries = {Points(-1, {1, 1})}};
  EXPECT_FALSE(handlers::DecideScores(Message("5 5\n6 6", 0, true), read, picking).waiting_kept);
}

// Long names make 200 rows exceed one Telegram message, and the number in each keeps the names
// distinct.
std::string Name(std::size_t i) { return "Pupil" + std::to_string(i) + " Longsurname-Othername"; }

// Rows as a spreadsheet copies them, enough of them to pass Telegram's limit.
std::string Rows(std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) {
    // The points follow from the number of the row, so the expected table can be computed by the
    // same formula: Pupil130 gets 0 and 1.
    text += Name(i) + "\t" + std::to_string(i % 10) + "\t" + std::to_string((i + 1) % 10) + "\n";
  }
  return text;
}

// The first part ends in the middle of a row. That row is neither refused nor guessed at: it is
// kept as the table's tail, left out of the entries, and read again together with the start of the
// next part.
TEST(ScoreBatchTest, ALineCutWhereTelegramSplitTheMessageIsJoinedWithTheNextPart) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 200; ++i) names.push_back(Name(i));
  AssessmentRead read = Class(names);
  std::string whole = Rows(0, 200);
  // Cut inside the row of Pupil130, at the blank before its second point.
  std::size_t row = whole.find("Pupil130 ");
  // The inner search finds the tab after the name, the outer one the tab between the two points.
  // The first part then ends in "\t0" and the second begins with "1".
  std::size_t cut = whole.find('\t', whole.find('\t', row) + 1);
  std::string first = whole.substr(0, cut);
  // The tab itself belongs to neither part, so joining must put a separator back: "0" and "1" run
  // together would be one number where two are needed.
  std::string second = whole.substr(cut + 1);
  // Requires at least 3847 bytes, close to Telegram's limit of 4096 characters, because only a
  // long message can be taken for a split one.
  ASSERT_GT(first.size() + 250, 4096u) << "the first part must be as long as a split one";

  handlers::Outcome one = handlers::DecideScores(Message(first, 0), read);
  ASSERT_EQ(one.writes.size(), 1u);
  const std::string tail = Name(130) + "\t0";
  EXPECT_EQ(one.writes[0].params[5], "0");  // named rows move no plain row
  // The incomplete row waits exactly as it came, its tab included.
  EXPECT_EQ(one.writes[0].params[6], tail);
  EXPECT_NE(
      ReplyText(one).find("✂️ The last line, \"Pupil130 Longsurname-Othername\t0\", seems cut"),
      std::string::npos)
      << ReplyText(one);

  // Written out by hand as the first part should have left it: pupils 0 to 129 with their points,
  // and the row of Pupil130 only as the tail.
  WaitingPoints waiting{.ID = kUpdate, .AssessmentID = kAssessment, .NextRow = 0, .Tail = tail};
  for (std::int64_t i = 0; i < 130; ++i)
    waiting.Entries.push_back(Points(i, {i % 10, (i + 1) % 10}));
  handlers::Request next = Message(second, 0, true);
  next.update_id = kUpdate + 1;
  handlers::Outcome two = handlers::DecideScores(next, read, waiting);
  WaitingPoints whole_table{.ID = kUpdate + 1, .AssessmentID = kAssessment, .NextRow = 0};
  for (std::int64_t i = 0; i < 200; ++i) {
    whole_table.Entries.push_back(Points(i, {i % 10, (i + 1) % 10}));
  }
  // Position 130 is there with 0 and 1, joined from the two pieces, and the tail is empty again,
  // so a third part would not be joined to a row already read.
  EXPECT_EQ(two.writes, std::vector<db::Statement>{db::PutWaitingPoints(kTeacher, whole_table)});
  EXPECT_TRUE(two.waiting_kept);

  // When the two pieces read as no row, the part is refused and the table waits.
  handlers::Request wrong = Message("x y\n" + Rows(131, 200), 0, true);
  handlers::Outcome refused = handlers::DecideScores(wrong, read, waiting);
  EXPECT_TRUE(refused.writes.empty());
  EXPECT_TRUE(refused.waiting_kept);
}

// A lone "н" at the end of a line is a word for absent, but it may also be an initial. The full
// name is therefore tried before the ending is cut off; the other way round, "Ким Н" would mark
// somebody absent.
TEST(ScoreBatchTest, AWholeNameWinsOverAnAbsentWordAtItsEnd) {
  AssessmentRead read = Class({"Ким Н", "Ким Лев", "Ахметова Айгерим"});
  // "Ким Н" names the pupil Ким Н exactly: it is a name without points.
  handlers::Outcome named = handlers::DecideScores(Message("Ким Н", 0), read);
  EXPECT_TRUE(named.writes.empty());
  EXPECT_NE(ReplyText(named).find("\"Ким Н\""), std::string::npos) << ReplyText(named);
  // Where no pupil is called so, the word still means absent.
  handlers::Outcome absent = handlers::DecideScores(Message("Ахметова н", 0), read);
  EXPECT_EQ(absent.writes,
            std::vector<db::Statement>{handlers::StoreAnswer(
                kTeacher, kAssessment, 2, {handlers::ScoreAnswer::Kind::kAbsent, {}})});
}

// The button carries the ID of the table it was shown under, here 800. It saves only while that
// very table waits; a later table, 801, must not be stored by a press on an older message, whose
// rows may differ from it.
TEST(ScoreBatchTest, ASaveOfATableThatNoLongerWaitsIsAnsweredOnThePress) {
  AssessmentRead read = FiveFox();
  handlers::Request press =
      rendered::Asking(kTeacher, "Save waiting points 800", At("AssessmentWaiting", 0));
  // One read finds no waiting table, the other a newer one. To the teacher both mean the same, so
  // the answer is the same.
  const handlers::WaitingRead gone{.waiting = std::optional<WaitingPoints>(), .assessment = read};
  const handlers::WaitingRead replaced{.waiting = std::optional<WaitingPoints>(WaitingPoints{
                                           .ID = 801, .AssessmentID = kAssessment, .NextRow = 1}),
                                       .assessment = read};
  for (const auto* waiting : {&gone, &replaced}) {
    handlers::Outcome outcome = handlers::DecideSaveWaiting(press, *waiting);
    EXPECT_TRUE(outcome.writes.empty());
    EXPECT_TRUE(outcome.actions.empty());
    // The reply goes to the press itself and not as a new message, which is why the actions are
    // empty.
    ASSERT_TRUE(outcome.press_answer);
    EXPECT_EQ(handlers::Render(Language::kEnglish, *outcome.press_answer),
              "This table no longer waits: nothing was saved by this button.");
  }
}

}  // namespace
