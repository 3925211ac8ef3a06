// Applying a template to a class end to end: the real bot, the Bot API
// emulator, PostgreSQL and the real sheet-service.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/bot_harness.h"
#include "support/sheet_workbook.h"
#include "support/template_use_texts.h"
#include "support/texts.h"

namespace {

using testsupport::Accepted;
using testsupport::BotHarness;
using testsupport::InEnglishUpTo;
using testsupport::QuestionKeyboard;
using testsupport::ReturnToTemplateKeyboard;
using testsupport::ScoresQuestion;
using namespace std::chrono_literals;
using handlers::Text;
using testsupport::InEnglish;

// The criteria of the template the tests use, one line each as listed.
std::string CriteriaLines() {
  // These three lines have to match AddTemplate's default criteria in text and order, because the
  // replies holding them are compared as whole strings.
  std::string lines;
  for (const char* criterion : {"Writing 10", "Speaking 10", "Grammar 5"}) {
    lines += InEnglish(Text::kCriterionLine, {{"criterion", criterion}});
  }
  return lines;
}

// The whole reply to points that cannot be read: the refusal, then the criteria as a reminder of
// what to type. Points that can be read but are out of range get a different reply.
const std::string kBadScores = InEnglish(Text::kBadScores) + CriteriaLines();

// The list of the teacher's classes to use a template with; lines as "name grade id".
std::string ClassChoice(const std::vector<std::array<std::string, 3>>& classes) {
  std::string text = InEnglish(Text::kChooseClassHeader);
  int number = 0;
  for (const auto& [name, grade, id] : classes) {
    // The number is raised before it is used, so the list starts at 1. The classes have to be
    // passed in the order in which the bot lists them.
    text += InEnglish(Text::kClassLine,
                      {{"number", ++number}, {"name", name}, {"grade", grade}, {"id", id}});
  }
  return text;
}

// The keyboard under that list: a button per class ("name grade id"), then
// back to the template's card.
std::string ClassChoiceKeyboard(std::int64_t template_id,
                                const std::vector<std::array<std::string, 3>>& classes) {
  // The rows are built as JSON text. The ordered JSON type keeps "text" before "callback_data";
  // the default one sorts its keys, and the exact string comparison would then fail.
  std::string rows;
  for (const auto& [name, grade, id] : classes) {
    rows += "[" +
            nlohmann::ordered_json{
                {"text", InEnglish(Text::kClassButton, {{"name", name}, {"grade", grade}})},
                {"callback_data", "Class for template " + std::to_string(template_id) + " " + id}}
                .dump() +
            "],";
  }
  // The first bracket of the back keyboard opens its array of rows, so the class rows go right
  // behind it. Each row brings its own trailing comma, which separates it from the next row or
  // from the back button. With no classes the back keyboard comes out unchanged.
  std::string back = ReturnToTemplateKeyboard(template_id);
  return back.insert(back.find('[') + 1, rows);
}

// The caption of a delivered mark sheet of the template "Final" on the class 7A.
std::string Caption(std::int64_t class_id, int count, std::int64_t template_id) {
  // The class and template names are fixed, so a test can compare with this caption only if it
  // names them "7A" and "Final". The count is the number of students assessed.
  return InEnglish(Text::kCaption, {{"class_name", "7A"},
                                    {"class_id", class_id},
                                    {"count", count},
                                    {"template_name", "Final"},
                                    {"template_id", template_id}});
}

// Classes and templates are set up through the harness, and the dialogue under test is then driven
// with presses and typed messages. Expected replies are compared with the bot's own texts rendered
// in English.
class TemplateUse : public testsupport::TeacherTest {
 protected:
  // This ID is above 4,294,967,295, so it does not fit in 32 bits and the tests run with a user ID
  // that needs 64.
  TemplateUse() : TeacherTest(BotHarness::MakeUser(9'200'000'001)) {}

  // The tests read the workbooks the service makes, and one of them stops the service halfway, so
  // the harness has to run one.
  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService();
  }

  // The grade is always 7, which is why the expected lists and button labels below have "7" for
  // each class.
  std::int64_t AddClass(const emulator::User& owner, const std::string& name,
                        const std::vector<std::string>& students) {
    return harness().InsertClass(owner.id, name, 7, students);
  }
  // The header is written as a PostgreSQL array and the criteria as a JSON array. The default
  // maxima add up to 10 + 10 + 5 = 25 points, the base for the levels checked in the workbook.
  std::int64_t AddTemplate(
      const std::string& name,
      const std::string& criteria = R"(["Writing 10","Speaking 10","Grammar 5"])") {
    return harness().InsertTemplate(teacher.id, name, "{7,2,CHSB}", criteria);
  }
  // One string per student, such as "[8, 10, 4]", or an empty one while nothing is typed for that
  // student. The tests rely on getting the newest assessment of the class alone: after a second
  // template on a one-student class they expect one entry, not two.
  std::vector<std::string> Points(std::int64_t class_id) {
    return testsupport::AssessmentPoints(harness().db(), class_id);
  }
  // Sends text and returns the one reply it gets.
  emulator::Call Answer(const std::string& text) {
    harness().SendText(teacher, text);
    auto calls = harness().Sync();
    // An ASSERT cannot be used in a function that returns a value, so a wrong number of calls is
    // recorded here and the test goes on. The empty call returned below keeps that from reading
    // past the end of the list.
    EXPECT_EQ(calls.size(), 1u) << text;
    return calls.empty() ? emulator::Call{} : calls[0];
  }
  std::string Stage() { return harness().Stage(teacher.id).value_or("<none>"); }
  // The newest assessment's ID, as the stage and the buttons write it.
  std::int64_t LatestAssessment() {
    // max() over an empty table still returns one row, holding NULL, so the field is checked as
    // well as the row; the result is then 0. The query covers all teachers, so it suits tests in
    // which one teacher at a time starts assessments.
    auto rows = harness().Query("SELECT max(id) FROM assessments");
    return rows && !rows->empty() && (*rows)[0][0] ? std::stoll(*(*rows)[0][0]) : 0;
  }

  emulator::User colleague = BotHarness::MakeUser(9'200'000'002);
};

// Follows the stage from the class question through one question per student and back to "main".
// Refused answers are mixed in at each step to show that they leave the dialogue where it was.
TEST_F(TemplateUse, ATeacherGetsTheFinishedMarkSheetAfterTypingEveryStudentsPoints) {
  auto& h = harness();
  std::int64_t class_id = AddClass(teacher, "7A", {"Ann", "Ben", "Cid"});
  std::int64_t empty_id = AddClass(teacher, "7B", {});
  // The colleague's class is missing from the expected list, and typing its ID is refused further
  // down.
  std::int64_t foreign_id = AddClass(colleague, "9C", {"Zed"});
  std::int64_t template_id = AddTemplate("Final");
  std::string tid = std::to_string(template_id);
  std::string cid = std::to_string(class_id);

  ASSERT_TRUE(h.PressData(teacher, "Use template " + tid));
  auto calls = h.Sync();
  ASSERT_EQ(calls.size(), 3u);  // answer, deletion of the card, class list
  EXPECT_EQ(calls[1].method, "deleteMessage");
  // The list offers 7B although it has no students; that class is refused only once it is chosen.
  EXPECT_EQ(calls[2].param("text"),
            ClassChoice({{"7A", "7", cid}, {"7B", "7", std::to_string(empty_id)}}));
  EXPECT_EQ(
      calls[2].param("reply_markup"),
      ClassChoiceKeyboard(template_id, {{"7A", "7", cid}, {"7B", "7", std::to_string(empty_id)}}));
  // The stage carries the template's ID, so the teacher has to type nothing but the class ID next.
  EXPECT_EQ(Stage(), "Template_Usage_Enter_Class_ID " + tid);

  // A blank after the ID makes it unreadable. A colleague's class gets the reply for a missing
  // class, so the answer does not reveal that the ID exists.
  struct {
    std::string answer;
    std::string reply;
  } refused_classes[] = {
      {"seven", InEnglish(Text::kBadClassID)},
      {cid + " ", InEnglish(Text::kBadClassID)},
      {std::to_string(foreign_id),
       InEnglish(Text::kChosenClassMissing, {{"id", std::to_string(foreign_id)}})},
      {std::to_string(empty_id), InEnglish(Text::kNoStudents, {{"id", std::to_string(empty_id)}})},
  };
  for (const auto& c : refused_classes) {
    SCOPED_TRACE(c.answer);
    auto reply = Answer(c.answer);
    EXPECT_EQ(reply.param("text"), c.reply);
    EXPECT_EQ(reply.param("reply_markup"), ReturnToTemplateKeyboard(template_id));
    // The stage has to stay as it was, or the next answer in the table would no longer be read as
    // a class ID.
    EXPECT_EQ(Stage(), "Template_Usage_Enter_Class_ID " + tid);
  }

  // A leading plus sign is accepted, unlike the trailing blank refused above.
  auto prompt = Answer("+" + cid);
  EXPECT_EQ(prompt.param("text"),
            InEnglish(Text::kCriteriaHeader) + CriteriaLines() + ScoresQuestion("Ann"));
  // The assessment is already stored when the first question is asked, before any points are
  // typed. From here on its ID is part of the stage and of the buttons.
  std::int64_t assessment = LatestAssessment();
  std::string aid = std::to_string(assessment);
  // The second argument is the student's position counted from 0, as at the end of the stage. The
  // progress text counts from 1, so after Ann it says 1 of 3 while the stage ends in _1.
  EXPECT_EQ(prompt.param("reply_markup"), QuestionKeyboard(assessment, 0, template_id));
  EXPECT_EQ(Stage(), "AssessmentScores_" + aid + "_0");

  // Points come either one a line or all on one line. With lines, a blank, a carriage return or a
  // line break after the last point is enough to refuse the answer. On one line, too few or too
  // many numbers, a comma with no blank after it and a decimal are refused. "8, 10, 6" further
  // down is read as three numbers, because a blank follows each comma.
  for (std::string refused : {"8\n10", "8\n10\n4\n6", "8\n10\n4 ", "8\r\n10\r\n4\r", "8\n10\n4\n",
                              "8\nten\n4", "8 10", "8 10 4 6", "3,5 10 4", "8,10,4", "8 10 4.0"}) {
    SCOPED_TRACE(refused);
    auto reply = Answer(refused);
    EXPECT_EQ(reply.param("text"), kBadScores);
    EXPECT_EQ(reply.param("reply_markup"), QuestionKeyboard(assessment, 0, template_id));
    EXPECT_EQ(Stage(), "AssessmentScores_" + aid + "_0");
  }
  // A photo brings no points and is answered like unreadable text. If no reply came, at() would
  // throw and the test would fail there.
  h.api().SendPhoto(teacher);
  EXPECT_EQ(h.Sync().at(0).param("text"), kBadScores);

  auto ben = Answer("8\n10\n4");
  EXPECT_EQ(ben.param("text"), Accepted("Ann", 1, 3) + ScoresQuestion("Ben"));
  EXPECT_EQ(ben.param("reply_markup"), QuestionKeyboard(assessment, 1, template_id));
  EXPECT_EQ(Stage(), "AssessmentScores_" + aid + "_1");
  // A point outside 0 to its criterion's maximum: nothing is stored, and Ben is asked again.
  struct {
    std::string answer;
    // These answers are well formed, so the refusal names the criterion and the point at fault.
    // The criterion appears without its maximum: "Writing 10" gives "Writing", with 10 as a
    // separate argument.
    Text refusal;
    std::vector<handlers::Arg> args;
  } out_of_range[] = {
      {"-3\n10\n5", Text::kPointBelowZero, {{"criterion", "Writing"}, {"points", "-3"}}},
      {"8 50 5",
       Text::kPointAboveMaximum,
       {{"criterion", "Speaking"}, {"points", "50"}, {"maximum", "10"}}},
      {"8, 10, 6",
       Text::kPointAboveMaximum,
       {{"criterion", "Grammar"}, {"points", "6"}, {"maximum", "5"}}},
      {"100\n10\n5",
       Text::kPointAboveMaximum,
       {{"criterion", "Writing"}, {"points", "100"}, {"maximum", "10"}}},
  };
  for (const auto& c : out_of_range) {
    SCOPED_TRACE(c.answer);
    auto reply = Answer(c.answer);
    EXPECT_EQ(reply.param("text"),
              InEnglish(Text::kRefused) + InEnglish(c.refusal, c.args) + ScoresQuestion("Ben"));
    EXPECT_EQ(reply.param("reply_markup"), QuestionKeyboard(assessment, 1, template_id));
    EXPECT_EQ(Stage(), "AssessmentScores_" + aid + "_1");
  }
  // Ann's points were stored as soon as her answer was accepted, and Ben's four refused answers
  // left his entry empty.
  EXPECT_EQ(Points(class_id), (std::vector<std::string>{"[8, 10, 4]", "", ""}));
  // On one line, as a row copied from a spreadsheet.
  EXPECT_EQ(Answer(" 0\t10  5 ").param("text"), Accepted("Ben", 2, 3) + ScoresQuestion("Cid"));
  // The one-line form allows tabs, repeated blanks and blanks at both ends, and 0 is a valid
  // point. Position 2 is Cid, the last student.
  EXPECT_EQ(Stage(), "AssessmentScores_" + aid + "_2");

  // The last answer brings two calls, the document and the template list, so Answer, which expects
  // one, cannot be used here.
  h.SendText(teacher, "10\n9\n5");
  calls = h.Sync();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "sendDocument");
  EXPECT_EQ(calls[0].param("caption"), Caption(class_id, 3, template_id));
  ASSERT_EQ(calls[0].files.size(), 1u);
  EXPECT_EQ(calls[0].files[0].file_name, "7A.xlsx");
  EXPECT_EQ(calls[0].files[0].content_type,
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  EXPECT_EQ(calls[1].param("text"),
            InEnglish(Text::kTemplatesHeader) +
                InEnglish(Text::kTemplateLine, {{"number", 1}, {"name", "Final"}, {"id", tid}}));
  EXPECT_EQ(Stage(), "main");
  EXPECT_EQ(Points(class_id), (std::vector<std::string>{"[8, 10, 4]", "[0, 10, 5]", "[10, 9, 5]"}));

  // The delivered workbook, read independently, holds every student's name and points in order.
  auto book = testsupport::ReadWorkbookBytes(calls[0].files[0].content);
  // This has to stop the test on failure, since the code below dereferences the workbook.
  ASSERT_TRUE(book.has_value()) << book.error().text;
  std::vector<std::pair<std::string, std::vector<double>>> want = {
      {"Ann", {8, 10, 4}}, {"Ben", {0, 10, 5}}, {"Cid", {10, 9, 5}}};
  int found = 0;
  std::map<std::string, int> rows;
  // Cells are keyed by address, and the first character is taken as the column, which holds for
  // columns A to Z. For a name in B7 the points are expected in C7, D7 and E7: the letter moves on
  // by 1 + i.
  for (auto& [cell, content] : (*book)["cells"].items()) {
    if (!content["value"].is_string()) continue;
    for (const auto& [name, points] : want) {
      if (content["value"] != name) continue;
      ++found;
      std::string column = cell.substr(0, 1);
      std::string row = cell.substr(1);
      rows[name] = std::stoi(row);
      for (std::size_t i = 0; i < points.size(); ++i) {
        std::string point_cell = std::string(1, static_cast<char>(column[0] + 1 + i)) + row;
        EXPECT_EQ((*book)["cells"][point_cell]["value"], points[i]) << name << " " << point_cell;
      }
    }
  }
  // Three matches for three names. A name found twice would push the count up, and one not found
  // would read as row 0 in the order checks below.
  EXPECT_EQ(found, 3);
  EXPECT_LT(rows["Ann"], rows["Ben"]);
  EXPECT_LT(rows["Ben"], rows["Cid"]);

  // Below the analysis, the levels (Ann and Cid a 5, Ben a 3) and the
  // analysis by criterion: Ben's 0 is the one point below half, a third of
  // those assessed in writing, which makes writing a difficulty.
  std::map<std::string, int> name_rows;
  for (auto& [cell, content] : (*book)["cells"].items()) {
    // Only texts in column B are collected, as that is where the headings, levels and criteria
    // stand. A text that occurs there twice keeps the row visited last.
    if (cell[0] == 'B' && content["value"].is_string())
      name_rows[content["value"]] = std::stoi(cell.substr(1));
  }
  // Indexing this JSON with an unknown address adds a null, so an absent cell compares unequal.
  // Where a number is then asked of it, get() throws and the test fails.
  auto value = [&](char col, int row) {
    return (*book)["cells"][std::string(1, col) + std::to_string(row)]["value"];
  };
  // Checked before the rows are looked up, because the map's [] would quietly add a missing
  // heading as row 0.
  for (Text word : {Text::kSheetLevels, Text::kSheetCriteriaAnalysis}) {
    EXPECT_TRUE(name_rows.contains(InEnglish(word))) << InEnglish(word);
  }
  const int levels = name_rows[InEnglish(Text::kSheetLevels)];
  // The totals are 22, 15 and 24 out of 25, or 88, 60 and 96 percent. That puts Ann and Cid in the
  // high level and Ben in the medium one, with shares of 2/3 and 1/3.
  struct {
    Text level;
    int count;
  } level_counts[] = {{Text::kSheetLow, 0}, {Text::kSheetMedium, 1}, {Text::kSheetHigh, 2}};
  for (int i = 0; const auto& c : level_counts) {
    // Raised first, so the three levels are looked for in the three rows right under the heading.
    ++i;
    SCOPED_TRACE(InEnglish(c.level));
    EXPECT_EQ(value('B', levels + i), InEnglish(c.level));
    EXPECT_EQ(value('C', levels + i), c.count);
    EXPECT_NEAR(value('D', levels + i).get<double>(), c.count / 3.0, 1e-9);
  }
  // The averages come from the points typed above: writing (8 + 0 + 10) / 3 = 6, speaking (10 + 10
  // + 9) / 3 and grammar (4 + 5 + 5) / 3. Grammar's lowest point, 4, is above half of 5, so nobody
  // counts as below half there.
  struct {
    const char* criterion;
    double max, average;
    int below_half;
    bool difficulty;
  } criteria[] = {{"1. Writing", 10, 6, 1, true},
                  {"2. Speaking", 10, 29.0 / 3, 0, false},
                  {"3. Grammar", 5, 14.0 / 3, 0, false}};
  for (const auto& c : criteria) {
    SCOPED_TRACE(c.criterion);
    ASSERT_TRUE(name_rows.contains(c.criterion));
    const int row = name_rows[c.criterion];
    EXPECT_GT(row, name_rows[InEnglish(Text::kSheetCriteriaAnalysis)]);
    EXPECT_EQ(value('C', row), c.max);
    EXPECT_NEAR(value('D', row).get<double>(), c.average, 1e-9);
    // Column E is the average as a share of the maximum, for writing 6 / 10 = 0.6.
    EXPECT_NEAR(value('E', row).get<double>(), c.average / c.max, 1e-9);
    EXPECT_EQ(value('F', row), c.below_half);
    const auto& difficulty = (*book)["cells"]["G" + std::to_string(row)];
    // The cell holds a formula whether or not there is a difficulty; only its computed value is
    // empty when there is none.
    EXPECT_TRUE(difficulty["formula"].is_string());
    if (c.difficulty) {
      EXPECT_EQ(difficulty["value"], InEnglish(Text::kSheetDifficultyBelowHalf));
    } else {
      EXPECT_TRUE(difficulty["value"].is_null()) << "no difficulty";
    }
  }
  EXPECT_TRUE(h.LinesWithToken().empty());
}

TEST_F(TemplateUse, AClassButtonStartsTheEntryOnlyWhileItsTemplateAwaitsAClass) {
  auto& h = harness();
  std::int64_t class_id = AddClass(teacher, "7A", {"Ann", "Ben"});
  std::int64_t gone_id = AddClass(teacher, "7B", {"Cid"});
  std::int64_t foreign_id = AddClass(colleague, "9C", {"Zed"});
  std::int64_t template_id = AddTemplate("Final");
  std::int64_t other_template = AddTemplate("Quiz");
  std::string tid = std::to_string(template_id);
  // The colleague presses a button later in this test and needs an account for that. The Sync
  // after it takes away the replies to the registration, so they are not counted with the first
  // press.
  ASSERT_TRUE(h.Register(colleague));
  h.Sync();
  auto button = [&](std::int64_t template_id, std::int64_t class_id) {
    return "Class for template " + std::to_string(template_id) + " " + std::to_string(class_id);
  };
  // Presses that must do nothing but be answered.
  auto ignored = [&](const emulator::User& who, const std::string& data) {
    // An ASSERT that fails in here leaves the lambda, not the test, so the later presses are still
    // tried.
    SCOPED_TRACE(data);
    ASSERT_TRUE(h.PressData(who, data));
    auto calls = h.Sync();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "answerCallbackQuery");
  };

  // Before the list is asked for, a button does nothing.
  ignored(teacher, button(template_id, class_id));
  EXPECT_EQ(Stage(), "main");

  ASSERT_TRUE(h.PressData(teacher, "Use template " + tid));
  h.Sync();
  // Deleted after the list was sent, so the button for this class was on offer when the list was
  // shown.
  ASSERT_TRUE(h.Query("DELETE FROM classes WHERE id = $1", {std::to_string(gone_id)}));
  ignored(teacher, button(template_id, gone_id));        // a class since deleted
  ignored(teacher, button(template_id, foreign_id));     // another teacher's class
  ignored(teacher, button(other_template, class_id));    // another template's list
  ignored(teacher, "Class for template " + tid + " x");  // no class at all
  ignored(colleague, button(template_id, class_id));     // a forged press of another's
  // After five ignored presses the question is still open, which is what lets the valid press
  // below succeed.
  EXPECT_EQ(Stage(), "Template_Usage_Enter_Class_ID " + tid);
  EXPECT_EQ(h.Stage(colleague.id), "main");

  // Pressed by its label rather than by its data, so the list has to carry a button with this
  // text.
  ASSERT_TRUE(h.Press(teacher, InEnglish(Text::kClassButton, {{"name", "7A"}, {"grade", 7}})));
  auto calls = h.Sync();
  // Two calls mean that the list is not deleted, so its buttons can still be pressed afterwards.
  ASSERT_EQ(calls.size(), 2u);  // the answer to the press, and the first question
  EXPECT_EQ(calls[1].param("text"),
            InEnglish(Text::kCriteriaHeader) + CriteriaLines() + ScoresQuestion("Ann"));
  std::int64_t assessment = LatestAssessment();
  EXPECT_EQ(Stage(), "AssessmentScores_" + std::to_string(assessment) + "_0");

  // A second press of the same button, from the old list, starts nothing new.
  ignored(teacher, button(template_id, class_id));
  // The same newest ID shows that no second assessment was stored.
  EXPECT_EQ(LatestAssessment(), assessment);
  EXPECT_EQ(Stage(), "AssessmentScores_" + std::to_string(assessment) + "_0");
}

// With one student the first answer is also the last. The class is then used with a second
// template, to show that both assessments exist side by side.
TEST_F(TemplateUse, AOneStudentClassFinishesAtOnceAndASecondTemplateKeepsTheFirstAssessment) {
  auto& h = harness();
  std::int64_t class_id = AddClass(teacher, "Solo", {"Ann"});
  std::int64_t first = AddTemplate("Quiz", R"(["Reading 5"])");
  std::int64_t second = AddTemplate("Final");
  // Each turn gives a template, the points to type and the form in which they are stored. The
  // number of points follows the template: one for "Quiz", three for "Final".
  for (auto [template_id, points, stored] :
       {std::tuple{first, "4", "[4]"}, std::tuple{second, "1\n2\n3", "[1, 2, 3]"}}) {
    SCOPED_TRACE(template_id);
    ASSERT_TRUE(h.PressData(teacher, "Use template " + std::to_string(template_id)));
    h.Sync();
    Answer(std::to_string(class_id));
    h.SendText(teacher, points);
    auto calls = h.Sync();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "sendDocument");
    EXPECT_TRUE(calls[0].ok());
    EXPECT_EQ(Stage(), "main");
    EXPECT_EQ(Points(class_id), std::vector<std::string>{stored});
  }
  // Points shows the newest assessment, so the first one is looked up by its template.
  auto first_points = h.Query(
      "SELECT points::text FROM assessment_pupils p JOIN assessments a ON a.id = p.assessment_id "
      "WHERE a.template_id = $1",
      {std::to_string(first)});
  ASSERT_TRUE(first_points && first_points->size() == 1u);
  EXPECT_EQ((*first_points)[0][0].value_or(""), "[4]");
}

TEST_F(TemplateUse, LeavingMidEntryOrChangingTheClassBehindItKeepsThePointsRight) {
  auto& h = harness();
  std::int64_t class_id = AddClass(teacher, "7A", {"Ann", "Ben"});
  std::int64_t template_id = AddTemplate("Final");
  std::string cid = std::to_string(class_id);
  // Each call begins a new assessment and leaves the stage at Ann's question.
  auto start = [&] {
    ASSERT_TRUE(h.PressData(teacher, "Use template " + std::to_string(template_id)));
    h.Sync();
    Answer(cid);
  };

  // A main-menu word leaves the dialogue.
  start();
  h.SendText(teacher, "📚 Classes");
  h.Sync();
  EXPECT_EQ(Stage(), "main");
  h.SendText(teacher, "1\n2\n3");
  EXPECT_TRUE(h.Sync().empty());  // idle again: the answer is not taken as points
  EXPECT_EQ(Points(class_id), (std::vector<std::string>{"", ""}));  // begun, nothing typed

  // A pupil removed and the class deleted from an older card behind the
  // entry's back: the assessment keeps the pupils it began with, and the mark
  // sheet comes with both of them.
  start();
  EXPECT_EQ(Answer("1\n2\n3").param("text"), Accepted("Ann", 1, 2) + ScoresQuestion("Ben"));
  // Removed while the stage is waiting for Ben's points, straight in the database, so the dialogue
  // gets no notice of it.
  ASSERT_TRUE(h.Query("DELETE FROM students WHERE name = 'Ben'"));
  ASSERT_TRUE(h.Query("DELETE FROM classes WHERE id = $1", {cid}));
  h.SendText(teacher, "4\n5\n5");
  auto calls = h.Sync();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].method, "sendDocument");
  EXPECT_TRUE(calls[0].ok()) << calls[0].reply;
  EXPECT_NE(calls[0].param("caption").find("Number of students in the class: 2"),
            std::string::npos);
  EXPECT_EQ(Stage(), "main");
  // The points can still be found by class ID after the class row is gone.
  EXPECT_EQ(Points(class_id), (std::vector<std::string>{"[1, 2, 3]", "[4, 5, 5]"}));
}

TEST_F(TemplateUse, WithoutClassesTheStageStaysAndAFailingServiceLeavesThePointsStored) {
  auto& h = harness();
  std::int64_t template_id = AddTemplate("Final");
  // A stage other than "main" is set first; otherwise an untouched stage could not be told from
  // one that was reset.
  ASSERT_TRUE(h.Query("UPDATE users SET stage = 'add_template'"));
  ASSERT_TRUE(h.PressData(teacher, "Use template " + std::to_string(template_id)));
  auto calls = h.Sync();
  EXPECT_EQ(calls.back().param("text"),
            InEnglish(Text::kChooseClassHeader) + InEnglish(Text::kNoClassesToUse));
  EXPECT_EQ(Stage(), "add_template");

  std::int64_t class_id = AddClass(teacher, "7A", {"Ann"});
  ASSERT_TRUE(h.PressData(teacher, "Use template " + std::to_string(template_id)));
  h.Sync();
  Answer(std::to_string(class_id));
  // The service is stopped after the question and before the last points. Waiting for its exit
  // matters, as a process still shutting down might yet answer the request.
  ASSERT_TRUE(h.sheet_service()->Signal(SIGTERM));
  h.sheet_service()->Wait(10s);
  // One reply is expected here: the failure text takes the place of both the document and the
  // template list.
  auto reply = Answer("1\n2\n3");
  EXPECT_TRUE(reply.param("text").starts_with(InEnglishUpTo(Text::kSheetServiceFailed, "error") +
                                              "The sheet service did not answer.\n\n"))
      << reply.param("text");
  EXPECT_TRUE(reply.param("text").ends_with(std::string("\n\n") + testsupport::kSheetNotSent));
  EXPECT_EQ(reply.param("reply_markup"), testsupport::ResendSheetKeyboard(LatestAssessment()));
  EXPECT_EQ(Stage(), "main");
  // The points are kept although no sheet was made, and the resend button depends on that.
  EXPECT_EQ(Points(class_id), std::vector<std::string>{"[1, 2, 3]"});
  // The teacher reads our sentence; the log, what the transport said too.
  EXPECT_NE(h.BotLog().find("was not made: The sheet service did not answer. Post "
                            "\"http://localhost/v1/xlsx\": Couldn't connect to server"),
            std::string::npos)
      << h.BotLog();
}

TEST_F(TemplateUse,
       ARefusedDocumentIsLoggedReportedAndCanBeHadAgainWhileTheTemplateListStillFollows) {
  auto& h = harness();
  std::int64_t class_id = AddClass(teacher, "7A", {"Ann"});
  std::int64_t template_id = AddTemplate("Final");
  ASSERT_TRUE(h.PressData(teacher, "Use template " + std::to_string(template_id)));
  h.Sync();
  Answer(std::to_string(class_id));
  // Set just before the last answer, so the sheet is made but its delivery is refused. The resend
  // below succeeds without clearing the fault, so it has to apply to one call.
  h.api().InjectFault("sendDocument",
                      emulator::Fault::ApiError(400, "Bad Request: file is too big"));
  h.SendText(teacher, "1\n2\n3");
  auto calls = h.Sync();
  // The refused document, the notice with the resend button, and the template list, in that order.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_FALSE(calls[0].ok());
  EXPECT_TRUE(calls[1].ok());
  EXPECT_EQ(calls[1].param("text"), testsupport::kSheetNotSent);
  EXPECT_EQ(calls[1].param("reply_markup"), testsupport::ResendSheetKeyboard(LatestAssessment()));
  EXPECT_TRUE(calls[2].param("text").starts_with(InEnglish(Text::kTemplatesHeader)));
  EXPECT_NE(h.BotLog().find("Bad Request: file is too big"), std::string::npos);
  EXPECT_EQ(Stage(), "main");

  // The button sends the same sheet, built from the points already stored.
  auto document = testsupport::PressResendSheet(h, teacher);
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->param("caption"), Caption(class_id, 1, template_id));
  // Sending the sheet again leaves the stored points and the stage alone.
  EXPECT_EQ(Points(class_id), std::vector<std::string>{"[1, 2, 3]"});
  EXPECT_EQ(Stage(), "main");
}

}  // namespace
