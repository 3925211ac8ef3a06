// What a teacher must never see or reach, and what must survive any text a
// teacher types, end to end: the bot token stays secret, other teachers'
// classes, students and templates stay out of reach whatever ID is typed or
// forged into a button, and names full of quotes, SQL, emoji, right-to-left
// script, control characters or formula signs come back exactly as typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/bot_harness.h"
#include "support/sheet_workbook.h"
#include "support/texts.h"

namespace {

using handlers::Text;
using testsupport::BotHarness;
using testsupport::InEnglish;
using namespace std::chrono_literals;

// Resumes the search after the text just put in, so a replacement that contains from is not
// replaced again. from must not be empty: an empty one matches at every position and the loop
// would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Puts glue before every part but the first, so there is none at either end; no parts give an
// empty string.
std::string Join(const std::vector<std::string>& parts, const std::string& glue) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? glue : "") + parts[i];
  return out;
}

// A line of count Cyrillic letters: count UTF-16 code units, twice as many bytes.
std::string LongLine(std::size_t count) {
  std::string line;
  // The letter takes two bytes in UTF-8, so LongLine(150) is 150 characters but 300 bytes, and a
  // limit counted in bytes would show.
  for (std::size_t i = 0; i < count; ++i) line += "Ж";
  return line;
}

// Fixture of one teacher whose helpers go around the chat: they write a stage or a row straight
// into the database and read columns back, so a test can start in the middle of a dialogue and
// check what was stored apart from what was shown.
class Security : public testsupport::TeacherTest {
 protected:
  // The ID is above 4,294,967,295, the most 32 bits can hold, so each place that handles a user ID
  // has to keep 64 bits.
  Security() : TeacherTest(BotHarness::MakeUser(9'400'000'001)) {}

  BotHarness::Options HarnessOptions() const override {
    // Some of the tests go on until a workbook is sent, which takes the sheet service as well as
    // the bot.
    return BotHarness::Options::WithSheetService();
  }

  std::string Id(const emulator::User& user) const { return std::to_string(user.id); }
  std::int64_t Insert(const std::string& sql, const std::vector<std::string>& params) {
    return harness().Insert(sql, params);
  }
  // Returns the first column of each row, with "<NULL>" for a NULL. A failed query is recorded as
  // a test failure and gives an empty list, so callers that index the result check its size first.
  std::vector<std::string> Column(const std::string& sql,
                                  const std::vector<std::string>& params = {}) {
    std::vector<std::string> values;
    auto rows = harness().Query(sql, params);
    EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().text);
    if (!rows) return values;
    for (const auto& row : *rows) values.push_back(row[0].value_or("<NULL>"));
    return values;
  }
  // The user must already have a row: an UPDATE that matches none still succeeds and would leave
  // the stage unset. The assertion leaves only this helper, so the calling test goes on after a
  // failure.
  void SetStage(const emulator::User& user, const std::string& stage) {
    ASSERT_TRUE(
        harness().Query("UPDATE users SET stage = $1 WHERE user_id = $2", {stage, Id(user)}));
  }
  // Types text in the given stage and returns the texts the bot sent back.
  std::vector<std::string> TypeIn(const emulator::User& user, const std::string& stage,
                                  const std::string& text) {
    // The stage has to be in place before the text goes out, since it decides how the bot reads
    // that text.
    SetStage(user, stage);
    harness().SendText(user, text);
    return BotHarness::SentTexts(harness().Sync());
  }
  // The texts of a screen that may have been split over several messages.
  static std::string Shown(const std::vector<emulator::Call>& calls) {
    // Nothing is put between the pieces, so a search can match across the place where a long text
    // was split.
    return Join(BotHarness::SentTexts(calls), "");
  }
};

// Walks through classes, students, templates and a finished sheet to fill the log, the calls and
// the tables, then looks for the secret in each of them. Every step is synced before the next
// button press, because the button has to be on screen by then.
TEST_F(Security, TheTokenShowsInNoLogLineNoMessageToAUserAndNoStoredText) {
  auto& h = harness();
  // A whole journey, with refusals whose error texts carry the Bot API's address.
  h.SendText(teacher, "📚 Classes");
  h.Sync();
  ASSERT_TRUE(h.Press(teacher, "Add Class"));
  h.Sync();
  h.SendText(teacher, "7A\n7");
  h.Sync();
  // The label holds the ID, so this press relies on a database in which 7A is the first class ever
  // added. The same goes for the template's "ID: 1" further down.
  ASSERT_TRUE(h.Press(teacher, "Manage 7A - ID: 1"));
  h.Sync();
  ASSERT_TRUE(h.Press(teacher, "Add Students"));
  h.Sync();
  h.SendText(teacher, "Ann\nBen");
  h.Sync();
  // Faults are set before the step that runs into them. The dropped call must leave its address in
  // the log, which the check of BotLog further down relies on.
  h.api().InjectFault("deleteMessage", emulator::Fault::Drop());
  h.api().InjectFault("answerCallbackQuery", emulator::Fault::Truncate());
  h.SendText(teacher, "📐 Templates");
  h.Sync();
  ASSERT_TRUE(h.Press(teacher, "Add Template"));
  h.Sync();
  // One field a line: name, grade, quarter, exam type. The next message gives the criteria, each a
  // name and its highest points.
  h.SendText(teacher, "Final\n7\n2\nCHSB");
  h.SendText(teacher, "Writing 10\nSpeaking 10");
  h.Sync();
  ASSERT_TRUE(h.Press(teacher, "Manage Final - ID: 1"));
  h.Sync();
  ASSERT_TRUE(h.Press(teacher, "Use Template"));
  h.Sync();
  h.api().InjectFault("sendMessage", emulator::Fault::Drop());
  // The answer to "Use Template" is the class ID. After it comes one message per student with a
  // line per criterion: 8 and 9 for the first, 10 and 10 for the second.
  h.SendText(teacher, "1");
  h.SendText(teacher, "8\n9");
  h.SendText(teacher, "10\n10");
  h.Sync();
  ASSERT_EQ(h.api().Documents(teacher.id).size(), 1u);
  // Proves that an address was logged and its token masked. Without such a line the searches below
  // would pass simply because there was nothing to find.
  EXPECT_NE(h.BotLog().find("/bot<token>/deleteMessage"), std::string::npos);

  std::string token = BotHarness::kToken;
  // Takes what follows the colon. Were there no colon, npos + 1 wraps to 0 and the whole token is
  // searched for instead.
  std::string secret = token.substr(token.find(':') + 1);  // every encoded form holds it
  EXPECT_TRUE(h.LinesWithToken().empty());
  EXPECT_EQ(h.BotLog().find(secret), std::string::npos);
  for (const auto& call : h.api().Calls()) {
    for (const auto& [name, value] : call.params) {
      EXPECT_EQ(value.find(secret), std::string::npos) << call.method << " " << name;
    }
    for (const auto& file : call.files) {
      EXPECT_EQ(file.file_name.find(secret), std::string::npos) << call.method;
      EXPECT_EQ(file.content.find(secret), std::string::npos) << call.method;
    }
  }

  // The columns are read from the catalogue, so a text column added later is covered without a
  // change here. Names of tables and columns cannot be bound as parameters, so quote_ident
  // prepares them for being joined into the query below.
  auto columns = h.Query(
      "SELECT quote_ident(table_name), quote_ident(column_name) FROM information_schema.columns "
      "WHERE table_schema = current_schema() AND data_type IN ('text', 'character varying', "
      "'character', 'json', 'jsonb', 'ARRAY', 'USER-DEFINED')");
  ASSERT_TRUE(columns.has_value());
  // A lower bound, so that a query which finds too few columns, say in the wrong schema, cannot
  // let the loop pass with little or nothing checked.
  EXPECT_GE(columns->size(), 7u);  // the stage, three names, points, header, criteria
  for (const auto& column : *columns) {
    SCOPED_TRACE(*column[0] + "." + *column[1]);
    // strpos takes the secret literally, where LIKE would treat % and _ as wildcards. The cast to
    // text lets arrays and JSON be searched too, and a NULL value is simply not counted.
    auto found = h.Query("SELECT count(*)::text FROM " + *column[0] + " WHERE strpos(" +
                             *column[1] + "::text, $1) > 0",
                         {secret});
    ASSERT_TRUE(found.has_value()) << found.error().text;
    EXPECT_EQ(*(*found)[0][0], "0");
  }
}

// A teacher typing or forging the IDs of a colleague's records: every reply
// must be the one a nonexistent ID gets, and the colleague's rows must stay
// as they were.
class CrossUser : public Security {
 protected:
  std::vector<emulator::User> Registered() const override { return {teacher, colleague}; }
  void SetUp() override {
    Security::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string owner = Id(colleague);
    // Distinctive IDs, so that replies can be compared with the ID masked.
    Insert("INSERT INTO classes (id, name, grade, user_id) VALUES (770001, 'Secret 9C', 9, $1)",
           {owner});
    Insert(
        "INSERT INTO students (name, class_id, user_id, points) VALUES ('Vera', 770001, $1, "
        "'[4]'), "
        "('Vlad', 770001, $1, NULL)",
        {owner});
    Insert(
        "INSERT INTO templates (id, name, user_id, header, criteria) "
        "VALUES (770002, 'Secret exam', $1, '{9,4,CHSB}', '[\"Essay 20\"]')",
        {owner});
    Insert(
        "INSERT INTO templates (id, name, user_id, header) VALUES (770003, 'Half made', $1, "
        "'{9,4,BSB}')",
        {owner});
    own_class = harness().InsertClass(teacher.id, "7A", 7, {"Ann"});
    auto ann = harness().Query("SELECT id::text FROM students WHERE user_id = $1", {Id(teacher)});
    ASSERT_TRUE(ann && ann->size() == 1);
    own_pupil = *(*ann)[0][0];
    own_template = harness().InsertTemplate(teacher.id, "Quiz", "{7,1,BSB}", R"(["Reading 5"])");
  }

  // Everything the colleague owns.
  std::vector<std::string> ColleagueRows() {
    return testsupport::TableRows(harness().db(), colleague.id);
  }

  emulator::User colleague = BotHarness::MakeUser(9'400'000'002);
  std::int64_t own_class = 0;
  std::int64_t own_template = 0;
  std::string own_pupil;
};

TEST_F(CrossUser, AColleaguesIdGetsWhatANonexistentIdGetsAndChangesNothing) {
  auto& h = harness();
  const std::string kMissing = "880001";
  // A press of forged data, or a text typed (in the given stage, if any).
  struct Step {
    std::string press;
    std::string stage;
    std::string type;
  };
  auto press = [](std::string data) { return Step{std::move(data), "", ""}; };
  auto type = [](std::string text, std::string stage = "") {
    return Step{"", std::move(stage), std::move(text)};
  };
  // A press that only acts in the stage of its question.
  auto answer = [](std::string data, std::string stage) {
    return Step{std::move(data), std::move(stage), ""};
  };
  // "{class}", "{template}" and "{half}" stand for the ID tried.
  struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"class card", {press("Manage class with ID {class}")}},
      {"adding students", {press("Add Students to class {class}"), type("Mallory")}},
      {"removing a student", {press("Remove Students from class {class}"), type("1")}},
      {"deleting the class from its card", {press("Delete Class {class}")}},
      {"deleting the class after Yes",
       {answer("Confirm deleting class {class}", "delete class {class}")}},
      {"renaming a pupil", {press("Rename pupil in class {class}"), type("1 Mallory")}},
      {"moving a pupil out of the class", {press("Move pupil from class {class}"), type("1")}},
      {"moving an own pupil into the class",
       {answer("Pupil to class {own pupil} {class}", "moving pupil {own class} {own pupil}")}},
      {"the class's next grade", {press("Next grade for class {class}")}},
      {"the class's next grade after Yes",
       {answer("Confirm next grade for class {class}", "next grade {class}")}},
      {"removing the class by its typed ID", {type("{class}", "remove_class")}},
      {"template card", {press("Manage template with ID {template}")}},
      {"deleting the template",
       {press("Delete Template {template}"), press("Delete template with ID {template}")}},
      {"abandoning a half-made template", {press("Return to templates by deleteing ID: {half}")}},
      {"using the template on an own class",
       {press("Use template {template}"), type("{own class}"), type("5")}},
      {"using an own template on the class",
       {type("{class}", "Template_Usage_Enter_Class_ID {own template}")}},
  };

  auto before = ColleagueRows();
  ASSERT_EQ(before.size(), 6u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What the teacher sees, with the ID tried masked, for one ID of each kind.
    auto run = [&](const std::string& class_id, const std::string& template_id,
                   const std::string& half_id) {
      auto fill = [&](std::string text) {
        text = ReplaceAll(text, "{own class}", std::to_string(own_class));
        text = ReplaceAll(text, "{own pupil}", own_pupil);
        text = ReplaceAll(text, "{own template}", std::to_string(own_template));
        text = ReplaceAll(text, "{class}", class_id);
        text = ReplaceAll(text, "{template}", template_id);
        return ReplaceAll(text, "{half}", half_id);
      };
      auto mask = [&](std::string text) {
        for (const auto& id : {class_id, template_id, half_id}) text = ReplaceAll(text, id, "<ID>");
        return text;
      };
      // A fresh screen to press on, and the stage back at "main".
      h.SendText(teacher, "📚 Classes");
      h.Sync();
      std::vector<std::string> seen;
      for (const auto& step : c.steps) {
        if (!step.press.empty()) {
          if (!step.stage.empty()) SetStage(teacher, fill(step.stage));
          EXPECT_TRUE(h.PressData(teacher, fill(step.press)));
        } else {
          if (!step.stage.empty()) SetStage(teacher, fill(step.stage));
          h.SendText(teacher, fill(step.type));
        }
        for (const auto& call : h.Sync()) {
          seen.push_back(call.method + " " + std::to_string(call.status) + " " +
                         mask(call.param("text")) + " " + mask(call.param("reply_markup")) + " " +
                         mask(call.param("caption")));
        }
        seen.push_back("stage " + mask(h.Stage(teacher.id).value_or("<none>")));
      }
      return seen;
    };
    auto colleagues = run("770001", "770002", "770003");
    auto missing = run(kMissing, kMissing, kMissing);
    EXPECT_EQ(colleagues, missing);
    for (const auto& line : colleagues) {
      for (const char* secret : {"Secret", "Vera", "Vlad", "Essay", "Half made"}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
    EXPECT_EQ(ColleagueRows(), before);
  }
  EXPECT_TRUE(h.api().Documents(teacher.id).empty());
}

// Texts that trip up SQL, JSON, array literals, spreadsheets or terminals.
struct Tricky {
  const char* name;
  std::string text;
};

const std::vector<Tricky>& TrickyNames() {
  // No name holds a line feed, since the bot reads each line as a field or a name of its own. The
  // control characters are written as two literals because "\x07esc" would take the e as another
  // hex digit.
  static const std::vector<Tricky> names = {
      {"SQL metacharacters", "Robert'); DROP TABLE students;-- %_ $1"},
      {"quotes, backslashes and array syntax", R"("O'Neil" \ `x` {a,b} NULL)"},
      {"emoji", "👩‍🏫 Zoë 🍎"},
      {"right-to-left text", "\u200Fمرحبا بكم שלום"},
      {"control characters",
       "tab\tbell\x07"
       "esc\x1b[31m del\x7f cr\r end"},
      {"a formula", "=1+1"},
      {"a function call", "@SUM(A1)"},
      {"a plus sign", "+1"},
      {"a minus sign", "-1"},
      {"the workbook's character escape", "_x0041_ _x005F_x"},
  };
  return names;
}

// The same, as criterion names: one word each, since a criterion line is a
// name and its points separated by a blank.
const std::vector<Tricky>& TrickyCriteria() {
  static const std::vector<Tricky> names = {
      {"SQL metacharacters", "Robert');DROP--%_$1"},
      {"quotes, backslashes and array syntax", R"("O'Neil"\`x`{a,b})"},
      {"emoji", "👩‍🏫Zoë🍎"},
      {"right-to-left text", "\u200Fשלום"},
      {"control characters", "esc\x1b[31mbell\x07"},
      {"a formula", "=1+1"},
      {"a function call", "@SUM(A1)"},
      {"a plus sign", "+1"},
      {"a minus sign", "-1"},
      {"the workbook's character escape", "_x0042_"},
  };
  return names;
}

TEST_F(Security, ClassAndStudentNamesAreStoredAndShownAsTyped) {
  auto& h = harness();
  // The longest class name the bot keeps, in two-byte letters.
  auto names = TrickyNames();
  names.push_back({"the longest name", LongLine(150)});
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    auto replies = TypeIn(teacher, "add_class", c.text + "\n7");
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0], InEnglish(Text::kClassAdded));
  }
  auto ids = Column("SELECT id::text FROM classes c ORDER BY c.id");
  ASSERT_EQ(ids.size(), names.size());
  EXPECT_EQ(Column("SELECT name FROM classes ORDER BY id").back(), names.back().text);
  h.SendText(teacher, "📚 Classes");
  std::string list = Shown(h.Sync());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].name);
    EXPECT_EQ(Column("SELECT name FROM classes WHERE id = $1", {ids[i]}),
              std::vector<std::string>{names[i].text});
    EXPECT_NE(list.find(std::to_string(i + 1) + ") Name: " + names[i].text +
                        " - Grade: 7 - ID: " + ids[i] + "\n"),
              std::string::npos);
  }

  // Every tricky name as a student of the first class, one per line, and a
  // student with the longest name the bot keeps.
  std::vector<std::string> students;
  for (const auto& c : TrickyNames()) students.push_back(c.text);
  EXPECT_EQ(TypeIn(teacher, "add students to class " + ids[0], Join(students, "\n")).at(0),
            InEnglish(Text::kStudentsAdded));
  students.push_back(LongLine(150));
  EXPECT_EQ(TypeIn(teacher, "add students to class " + ids[0], students.back()).at(0),
            InEnglish(Text::kStudentsAdded));
  // A pupil's name is cleaned as a pasted list's line is: a tab or a carriage
  // return inside it is a blank, and a run of blanks one blank.
  std::replace(students.begin(), students.end(), TrickyNames()[4].text,
               std::string("tab bell\x07"
                           "esc\x1b[31m del\x7f cr end"));
  EXPECT_EQ(Column("SELECT name FROM students ORDER BY id"), students);
  ASSERT_TRUE(h.PressData(teacher, "Manage class with ID " + ids[0]));
  std::string card = Shown(h.Sync());
  EXPECT_NE(card.find("\t\tName: " + names[0].text + "\n"), std::string::npos) << card;
  for (std::size_t i = 0; i < students.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(card.find("\t\t(" + std::to_string(i + 1) + ") " + students[i] + "\n"),
              std::string::npos);
  }
}

TEST_F(Security, TemplateNamesHeadersAndCriteriaAreStoredAndShownAsTyped) {
  auto& h = harness();
  std::vector<std::string> criteria;
  // Each line is the name, a blank and the highest points, such as "=1+1 10", and is expected back
  // whole.
  for (const auto& c : TrickyCriteria()) criteria.push_back(c.text + " 10");
  auto names = TrickyNames();
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    // Grade, then a quarter and an exam type as tricky as the name.
    EXPECT_EQ(TypeIn(teacher, "add_template", c.text + "\n7\n" + c.text + "\n" + c.text).size(),
              1u);
    // The bot has moved on to its next stage by itself; that stage is read and handed back
    // unchanged, so TypeIn only sends the criteria.
    auto replies = TypeIn(teacher, *h.Stage(teacher.id), Join(criteria, "\n"));
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0], InEnglish(Text::kTemplateAdded));
  }
  // Sorted by the number t.id for the same reason as the classes above: ten templates are enough
  // for text order to differ.
  auto ids = Column("SELECT id::text FROM templates t ORDER BY t.id");
  ASSERT_EQ(ids.size(), names.size());
  h.SendText(teacher, "📐 Templates");
  std::string list = Shown(h.Sync());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].name);
    EXPECT_EQ(Column("SELECT name FROM templates WHERE id = $1", {ids[i]}),
              std::vector<std::string>{names[i].text});
    // unnest gives a row per array element. A comma, brace, quote or the word NULL inside a name
    // must not split or change an element, so exactly three rows have to come back.
    EXPECT_EQ(Column("SELECT unnest(header) FROM templates WHERE id = $1", {ids[i]}),
              (std::vector<std::string>{"7", names[i].text, names[i].text}));
    EXPECT_EQ(
        Column("SELECT jsonb_array_elements_text(criteria) FROM templates WHERE id = $1", {ids[i]}),
        criteria);
    EXPECT_NE(
        list.find(std::to_string(i + 1) + ") Name: " + names[i].text + " - ID: " + ids[i] + "\n"),
        std::string::npos);
    ASSERT_TRUE(h.PressData(teacher, "Manage template with ID " + ids[i]));
    std::string card = Shown(h.Sync());
    // Only the start is compared, since the card may go on after the criteria.
    EXPECT_TRUE(card.starts_with("-- Your template -- \n\n\tName: " + names[i].text +
                                 "\n\tGrade: 7\n\tQuarter: " + names[i].text +
                                 "\n\tExam Type: " + names[i].text + "\n\tID: " + ids[i] +
                                 "\n\tCriteria:\n\t\t" + Join(criteria, "\n\t\t") + "\n"))
        << card;
  }
}

// A NUL (U+0000, "\u0000" in the update's JSON) would cut a stored text short
// where it stands: a dialogue refuses the text as it refuses any malformed
// answer, and nothing of it is stored.
TEST_F(Security, ATextHoldingANulIsRefusedAndNothingIsStoredCutShort) {
  const std::string nul(1, '\0');
  EXPECT_EQ(TypeIn(teacher, "add_class", "7A" + nul + "; DROP\n7"),
            std::vector<std::string>{InEnglish(Text::kClassOrderPrompt)});
  EXPECT_EQ(Column("SELECT name FROM classes"), std::vector<std::string>{});
  EXPECT_EQ(*harness().Stage(teacher.id), "add_class");
  EXPECT_EQ(TypeIn(teacher, "add_template", "Essay" + nul + "\n7\n2\nCHSB"),
            std::vector<std::string>{InEnglish(Text::kHeaderPromptAgain)});
  EXPECT_EQ(Column("SELECT name FROM templates"), std::vector<std::string>{});
}

TEST_F(Security, TheMarkSheetKeepsEveryNameAsTextFromThePromptsToTheWorkbook) {
  auto& h = harness();
  // The class name ends up in the caption and the file name, and <, & and > have a meaning of
  // their own in the XML a workbook is made of.
  std::string class_name = "Zoë's 7A 👩‍🏫 <&>";
  std::vector<std::string> students;
  for (const auto& c : TrickyNames()) students.push_back(c.text);
  // A name kept from before the limit on names, as long as a message.
  students.push_back(LongLine(4096));
  // The rows are inserted directly because the bot would not take the longest name today; only the
  // use of the template goes through the chat.
  std::int64_t class_id = h.InsertClass(teacher.id, class_name, 7, students);
  std::vector<std::string> criteria;
  for (const auto& c : TrickyCriteria()) criteria.push_back(c.text + " 10");
  std::string template_name = "=HYPERLINK(\"http://example.com\")";
  std::int64_t template_id = h.InsertTemplate(teacher.id, template_name, R"({7,2,"=2+2"})",
                                              nlohmann::json(criteria).dump());
  // Makes sure the criteria were stored as meant, so that a later mismatch points to the bot or
  // the workbook and not to this setup.
  ASSERT_EQ(Column("SELECT jsonb_array_elements_text(criteria) FROM templates WHERE id = $1",
                   {std::to_string(template_id)}),
            criteria);

  ASSERT_TRUE(h.PressData(teacher, "Use template " + std::to_string(template_id)));
  h.Sync();
  // One line per criterion, each 3 out of 10; the same answer serves every student.
  std::vector<std::string> points(criteria.size(), "3");
  h.SendText(teacher, std::to_string(class_id));
  std::string prompt = Shown(h.Sync());
  EXPECT_NE(prompt.find("\t\t" + Join(criteria, "\n\t\t") + "\n"), std::string::npos);
  EXPECT_NE(prompt.find("to the student " + students[0] + "? (Note"), std::string::npos) << prompt;
  // Each answer brings the prompt for the next student, so the loop stops one short: 11 students
  // take 10 turns here, and the last answer, sent after the loop, brings the workbook.
  for (std::size_t i = 0; i + 1 < students.size(); ++i) {
    SCOPED_TRACE(students[i + 1]);
    h.SendText(teacher, Join(points, "\n"));
    auto calls = h.Sync();
    ASSERT_FALSE(calls.empty());
    // The prompt with the 4096-letter name is longer than one Telegram message may be. Its last
    // piece must still be accepted, and Shown joins the pieces for the search.
    EXPECT_TRUE(calls.back().ok()) << calls.back().reply;
    EXPECT_NE(Shown(calls).find("to the student " + students[i + 1] + "? (Note"),
              std::string::npos);
  }
  h.SendText(teacher, Join(points, "\n"));
  auto calls = h.Sync();
  ASSERT_FALSE(calls.empty());
  // The document must be the first call after the last answer. If a message came instead, its text
  // is printed as the likely reason.
  ASSERT_EQ(calls[0].method, "sendDocument") << calls[0].param("text");
  ASSERT_EQ(calls[0].files.size(), 1u);
  EXPECT_EQ(calls[0].files[0].file_name, class_name + ".xlsx");
  EXPECT_NE(calls[0].param("caption").find("Class name: " + class_name + "\n"), std::string::npos);

  auto book = testsupport::ReadWorkbookBytes(calls[0].files[0].content);
  ASSERT_TRUE(book.has_value()) << book.error().text;
  // Every name sits in a cell of its own as text, never as a formula; a
  // criterion heads a column of its own.
  auto expect_text_cell = [&](const std::string& text, bool whole) {
    SCOPED_TRACE(text);
    int found = 0;
    for (auto& [cell, content] : (*book)["cells"].items()) {
      // Points and totals are numbers and cannot be a name, so they are passed over.
      if (!content["value"].is_string()) continue;
      std::string value = content["value"].get<std::string>();
      if (whole ? value != text : !value.starts_with(text)) continue;
      ++found;
      EXPECT_TRUE(content["formula"].is_null()) << cell;
      EXPECT_EQ(content["type"], "s") << cell;
    }
    // Exactly one cell: none means the name was lost or altered, two that it was repeated.
    EXPECT_EQ(found, 1);
  };
  for (const auto& name : students) expect_text_cell(name, true);
  // The blank after the name keeps the two lists apart: "=1+1" is both a student and a criterion,
  // and only the heading continues with a blank.
  for (const auto& c : TrickyCriteria()) expect_text_cell(c.text + " ", false);
  // The exam type from the template's header, which also looks like a formula and must not turn
  // into 4.
  expect_text_cell("=2+2", true);
}

}  // namespace
