// Templates as a school year runs, end to end with the real sheet service:
// criteria named in phrases, a whole template in one message, a template
// changed and one copied, while the mark sheet of an assessment made before
// either stays as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/bot_harness.h"
#include "support/sheet_workbook.h"
#include "support/texts.h"
#include "support/transcript.h"

namespace {

using handlers::Language;
using handlers::Text;
using testsupport::BotHarness;
using testsupport::InEnglish;

// One school's run through the year, in its teacher's language.
struct Year {
  Language language;
  const char* code;  // as users.language stores it
  const char* name;
  const char* grade;
  const char* quarter;
  const char* exam;
  const char* criteria[2];  // the second one separated by a tab
  // The phrase with its maximum in brackets: "Essay writing 10" becomes "Essay writing (10)".
  const char* heading;      // the workbook's heading of the first criterion
  const char* zero_line;    // a criterion worth 0 points
  const char* not_points;   // a line that does not end with its points
  // One maximum raised, one criterion with its tab replaced by a blank and, in English, a new
  // name, and one criterion added, so the edit also changes their number.
  const char* edited[3];    // the criteria as changed
  // Belongs to the second of the edited criteria, unlike the heading above, which is that of the
  // first original one.
  const char* edited_heading;
  const char* copy_name;
};

// The test pairs these entries by position with its array of teachers, so another entry here needs
// another teacher there. The Russian set has a criterion with brackets of its own, which must
// survive next to the ones added around the maximum.
const Year kYears[] = {
    {Language::kEnglish,
     "en",
     "Unit test 1",
     "7",
     "2",
     "SAU",
     {"Essay writing 10", "Reading\t5"},
     "Essay writing (10)",
     "Grammar and spelling 0",
     "Speaking ten",
     {"Essay writing 12", "Reading comprehension 5", "Grammar 3"},
     "Reading comprehension (5)",
     "Unit test 2"},
    {Language::kRussian,
     "ru",
     "СОР 1",
     "7",
     "2",
     "СОР",
     {"Понимание прочитанного 10", "Письмо (эссе)\t5"},
     "Понимание прочитанного (10)",
     "Грамматика и орфография 0",
     "Говорение десять",
     {"Понимание прочитанного 12", "Письмо (эссе) 5", "Грамматика 3"},
     "Письмо (эссе) (5)",
     "СОР 2"},
};

// Drives the template dialogues as two teachers and looks at three things: the messages sent, the
// rows stored and the cells of the delivered workbooks.
class TemplateYear : public testsupport::TeacherTest {
 protected:
  TemplateYear() : TeacherTest(BotHarness::MakeUser(9'300'000'001)) {}
  // Both users are registered because the main test runs one school year as each of them.
  std::vector<emulator::User> Registered() const override { return {teacher, colleague}; }
  BotHarness::Options HarnessOptions() const override {
    return BotHarness::Options::WithSheetService();
  }

  std::string Stage(const emulator::User& user) {
    return harness().Stage(user.id).value_or("<none>");
  }
  std::string Stage() { return Stage(teacher); }

  std::optional<std::string> Value(const std::string& sql, std::vector<std::string> params = {}) {
    return harness().Value(sql, params);
  }

  // Name, header and criteria of a stored template, the lists as JSON.
  std::vector<std::string> Stored(std::int64_t id) {
    // Criteria can be NULL, as in the half-made template below, so they are replaced by a word
    // before the fields are dereferenced. The header is converted to JSON without blanks after its
    // commas, while the criteria's own text has them.
    auto rows = harness().Query(
        "SELECT name, array_to_json(header)::text, coalesce(criteria::text, 'NULL') FROM "
        "templates WHERE id = $1",
        {std::to_string(id)});
    // Returned in place of the three fields, so that a comparison fails and names the missing
    // template.
    if (!rows || rows->size() != 1) return {"<no template " + std::to_string(id) + ">"};
    return {*(*rows)[0][0], *(*rows)[0][1], *(*rows)[0][2]};
  }

  std::int64_t Count(const std::string& table) {
    // A table name cannot be a bound parameter, so it is joined into the SQL; the callers pass a
    // fixed word. A failed query gives -1, which no real count can equal.
    return std::stoll(Value("SELECT count(*) FROM " + table).value_or("-1"));
  }

  emulator::User colleague = BotHarness::MakeUser(9'300'000'002);

  // What the bot sent since the last call: the texts of its messages.
  std::vector<std::string> Sent() { return BotHarness::SentTexts(harness().Sync()); }

  // The workbook of the one document among the calls.
  nlohmann::json Workbook(const std::vector<emulator::Call>& calls) {
    for (const auto& call : calls) {
      // Other calls, such as the template list that follows a sheet, are passed over. The first
      // document with exactly one file is used.
      if (call.method != "sendDocument" || call.files.size() != 1) continue;
      auto book = testsupport::ReadWorkbookBytes(call.files[0].content);
      EXPECT_TRUE(book.has_value()) << book.error().text;
      // An unreadable workbook is already recorded as a failure; the null JSON returned then makes
      // Shows answer false.
      return book ? *book : nlohmann::json();
    }
    ADD_FAILURE() << "no mark sheet was sent";
    return {};
  }

  static bool Shows(const nlohmann::json& book, const std::string& text) {
    // Workbook returns null JSON when it has nothing to show, and contains() on that is false, so
    // the loop is not reached.
    if (!book.contains("cells")) return false;
    for (const auto& [cell, content] : book["cells"].items()) {
      // The text has to be the whole value of a cell; a cell that merely contains it does not
      // count.
      if (content["value"] == text) return true;
    }
    return false;
  }

  // Uses the template on the class: every pupil's points, one answer each;
  // the calls of the last answer, which bring the mark sheet.
  std::vector<emulator::Call> Assess(const emulator::User& user, std::int64_t template_id,
                                     std::int64_t class_id,
                                     const std::vector<std::string>& points) {
    // The template is chosen by a press and the class by its typed ID. The calls of both steps are
    // drained and dropped, so they do not mix with those of the answers.
    harness().PressData(user, "Use template " + std::to_string(template_id));
    harness().Sync();
    harness().SendText(user, std::to_string(class_id));
    harness().Sync();
    std::vector<emulator::Call> calls;
    for (const auto& answer : points) {
      harness().SendText(user, answer);
      // Overwritten on each turn, so what remains belongs to the last answer. There must be one
      // answer per student in class order; with fewer, no sheet comes and Workbook reports it.
      calls = harness().Sync();
    }
    return calls;
  }
};

// The criteria as the store shows its JSON: a blank after each comma.
std::string JsonOf(const std::vector<std::string>& lines) {
  // Turns ["A 1","B 2"] into ["A 1", "B 2"]. Quotes inside a criterion are escaped in JSON, so the
  // sequence quote, comma, quote is found only between two elements.
  std::string json = common::json::EncodeStringArray(lines);
  for (std::size_t at = json.find("\",\""); at != std::string::npos;
       at = json.find("\",\"", at + 3)) {
    // The match starts at the closing quote, so two characters on is the next opening quote, and
    // the blank goes before it. The search then resumes at that quote, now three characters on.
    json.insert(at + 2, " ");
  }
  return json;
}

// Runs the same year twice, in English and in Russian. The first assessment is made before the
// edit and the copy, and its sheet is asked for again at the end to show that neither reached it.
TEST_F(TemplateYear, APhraseCriterionReachesTheWorkbookAndAnEditOrACopyLeavesTheOldSheetAsItWas) {
  // Each school's teacher, the one in their language.
  const emulator::User* teachers[] = {&teacher, &colleague};
  for (std::size_t school = 0; school < std::size(kYears); ++school) {
    const Year& y = kYears[school];
    // Hides the fixture's teacher on purpose, so the rest of the loop acts as the teacher of this
    // school.
    const emulator::User& teacher = *teachers[school];
    // Without this the calls to Stage() below would read the stage of the fixture's teacher on
    // both runs.
    auto Stage = [&] { return this->Stage(teacher); };
    SCOPED_TRACE(y.code);
    std::int64_t class_id = harness().InsertClass(teacher.id, "7A", 7, {"Ann", "Ben"});
    // Set in the database, so the bot answers this teacher in the language in which the expected
    // texts are rendered.
    ASSERT_TRUE(harness().Query("UPDATE users SET language = $1 WHERE user_id = $2",
                                {y.code, std::to_string(teacher.id)}));
    // The second run finds the templates of the first still stored, so the counts below are
    // relative to this one.
    const std::int64_t templates_before = Count("templates");
    auto words = [&](Text key, std::vector<handlers::Arg> args = {}) {
      return handlers::Render(y.language, handlers::Phrase{key, std::move(args)});
    };
    const std::string header = std::string(y.grade) + "\n" + y.quarter + "\n" + y.exam;
    const std::string whole =
        std::string(y.name) + "\n" + header + "\n" + y.criteria[0] + "\n" + y.criteria[1];

    // The whole template in one message: a refusal names the part and the line.
    harness().PressData(teacher, "Add Template Callback");
    harness().Sync();
    harness().SendText(teacher, whole + "\n" + y.zero_line);
    // One bad line refuses the message as a whole: the reply gives its number and the allowed
    // range, then asks again, and the five or six good lines before it are not stored.
    EXPECT_EQ(
        Sent(),
        (std::vector<std::string>{
            words(Text::kWholeTemplateRefused, {{"part", Text::kPartCriteria}, {"number", 7}}) +
            words(Text::kMaximumOutOfRange,
                  {{"number", 7}, {"line", y.zero_line}, {"lowest", 1}, {"highest", 1000}}) +
            words(Text::kHeaderPrompt)}));
    EXPECT_EQ(Count("templates"), templates_before);
    EXPECT_EQ(Stage(), "add_template");

    // The same message without its seventh line is accepted, with a tab before the points of the
    // second criterion.
    harness().SendText(teacher, whole);
    auto sent = Sent();
    std::int64_t id = std::stoll(Value("SELECT max(id) FROM templates").value_or("0"));
    std::string tid = std::to_string(id);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], words(Text::kTemplateAdded));
    // The number is 1 for the second school too, since the list holds the teacher's own templates
    // and not those of the first school.
    EXPECT_EQ(sent[1],
              words(Text::kTemplatesHeader) + words(Text::kTemplateLine, {{"number", 1},
                                                                          {"name", y.name},
                                                                          {"id", id},
                                                                          {"grade", y.grade},
                                                                          {"quarter", y.quarter},
                                                                          {"exam", y.exam}}));
    // Written without blanks after the commas, as Stored gives the header; the criteria go through
    // JsonOf instead.
    const std::string header_json =
        std::string("[\"") + y.grade + "\",\"" + y.quarter + "\",\"" + y.exam + "\"]";
    // The second criterion is stored with its tab, exactly as it was typed.
    EXPECT_EQ(Stored(id), (std::vector<std::string>{y.name, header_json,
                                                    JsonOf({y.criteria[0], y.criteria[1]})}));
    EXPECT_EQ(Stage(), "main");

    // Used on the class: the phrase is the workbook's heading.
    auto before = Workbook(Assess(teacher, id, class_id, {"8 4", "10 5"}));
    EXPECT_TRUE(Shows(before, y.heading)) << before.dump();
    // Read now, because the copy is assessed later and will then have the newest ID.
    std::string aid = Value("SELECT max(id) FROM assessments").value_or("0");

    // The criteria changed: the question shows them one a line, ready to copy.
    harness().PressData(teacher, "Edit template " + tid);
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{words(Text::kEditTemplateChoice, {{"name", y.name}})}));
    ASSERT_TRUE(harness().Press(teacher, words(Text::kEditCriteriaButton)));
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{words(Text::kEditCriteriaQuestion) +
                                        words(Text::kCopyableLine, {{"line", y.criteria[0]}}) +
                                        words(Text::kCopyableLine, {{"line", y.criteria[1]}}) +
                                        words(Text::kEditCriteriaAsk)}));
    // The last number is the part being changed: 0 for the name, 1 for the header and 2 for the
    // criteria.
    EXPECT_EQ(Stage(), "EditTemplate_" + tid + "_2");
    // The first line is valid and the second is not. The check that follows shows that neither was
    // applied.
    harness().SendText(teacher, std::string(y.edited[0]) + "\n" + y.not_points);
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          words(Text::kCriterionRefused, {{"number", 2}, {"line", y.not_points}}) +
                          words(Text::kCriteriaPrompt)}));
    EXPECT_EQ(Stored(id)[2], JsonOf({y.criteria[0], y.criteria[1]}));
    const std::vector<std::string> edited(std::begin(y.edited), std::end(y.edited));
    harness().SendText(teacher, edited[0] + "\n" + edited[1] + "\n" + edited[2]);
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], words(Text::kTemplateChanged));
    EXPECT_EQ(Stored(id)[2], JsonOf(edited));
    EXPECT_EQ(Stage(), "main");

    // The quarter changed, "-" keeping the grade and the exam type; "-" for
    // the name keeps it and only shows the card again.
    harness().PressData(teacher, "Change template " + tid + " 1");
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          words(Text::kEditHeaderQuestion,
                                {{"grade", y.grade}, {"quarter", y.quarter}, {"exam", y.exam}})}));
    // The three lines are grade, quarter and exam type, so the two dashes leave the first and last
    // as they are and the quarter goes from 2 to 3.
    harness().SendText(teacher, "-\n3\n-");
    EXPECT_EQ(Sent().at(0), words(Text::kTemplateChanged));
    const std::string third_quarter = std::string("[\"") + y.grade + "\",\"3\",\"" + y.exam + "\"]";
    harness().PressData(teacher, "Change template " + tid + " 0");
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{words(Text::kEditNameQuestion, {{"name", y.name}})}));
    harness().SendText(teacher, "-");
    sent = Sent();
    // A single message: the card comes back without the notice of a change, as nothing was
    // changed.
    ASSERT_EQ(sent.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The card may go on after these fields.
    EXPECT_EQ(sent[0].rfind(words(Text::kTemplateCard, {{"name", y.name},
                                                        {"grade", y.grade},
                                                        {"quarter", "3"},
                                                        {"exam_type", y.exam},
                                                        {"id", id}}),
                            0),
              0u)
        << sent[0];
    EXPECT_EQ(Stored(id), (std::vector<std::string>{y.name, third_quarter, JsonOf(edited)}));

    // A copy for the next summative assessment: the old four lines shown,
    // nothing stored until the answer, then the same criteria.
    harness().PressData(teacher, "Copy template " + tid);
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{words(
                  Text::kCopyQuestion,
                  {{"name", y.name}, {"grade", y.grade}, {"quarter", "3"}, {"exam", y.exam}})}));
    // One more than at the start is the original template; asking for a copy has added nothing
    // yet.
    EXPECT_EQ(Count("templates"), templates_before + 1);
    // A new name and three dashes, which keep the grade, the quarter already changed to 3 and the
    // exam type.
    harness().SendText(teacher, std::string(y.copy_name) + "\n-\n-\n-");
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], words(Text::kTemplateCopied));
    std::int64_t copy = std::stoll(Value("SELECT max(id) FROM templates").value_or("0"));
    // If no copy had been stored, the newest ID would still be the original's, and the checks
    // below would be comparing the wrong template.
    ASSERT_NE(copy, id);
    EXPECT_EQ(Stored(copy), (std::vector<std::string>{y.copy_name, third_quarter, JsonOf(edited)}));
    EXPECT_EQ(Stored(id)[0], y.name);

    // The copy in use: its phrases head the new workbook.
    auto copied = Workbook(Assess(teacher, copy, class_id, {"12 5 3", "1 2 0"}));
    // The first answer typed for the copy, "12 5 3", has three points, and its 12 fits the raised
    // maximum but not the original 10, so the copy is using the edited criteria.
    EXPECT_TRUE(Shows(copied, y.edited_heading)) << copied.dump();

    // The first assessment kept its own copies: its mark sheet comes again as it was.
    EXPECT_EQ(
        Value("SELECT template_name || ' ' || array_to_json(header)::text || ' ' || "
              "criteria::text FROM assessments WHERE id = $1",
              {aid}),
        std::string(y.name) + " " + header_json + " " + JsonOf({y.criteria[0], y.criteria[1]}));
    harness().PressData(teacher, "Sheet of assessment " + aid);
    auto again = Workbook(harness().Sync());
    // The cells are compared, not the bytes of the two files. They match although the template has
    // since changed its criteria and its quarter.
    EXPECT_EQ(again["cells"], before["cells"]);
  }
}

// Each case sets a stage, makes one press or types one answer, and then compares the calls, the
// stage and all stored templates. The limit on templates and the change of language are tried
// afterwards.
TEST_F(TemplateYear, ForgedOrStalePressesAndStagesChangeNothingAndTheCopyKeepsTheLimit) {
  auto& h = harness();
  std::int64_t mine = h.InsertTemplate(teacher.id, "Mine", "{7,1,SAU}", R"(["Essay writing 10"])");
  std::int64_t theirs = h.InsertTemplate(colleague.id, "Theirs", "{7,1,SAU}", R"(["A 1"])");
  std::int64_t gone = h.InsertTemplate(teacher.id, "Gone", "{7,1,SAU}", R"(["A 1"])");
  // A template without criteria stands for one whose creation was never completed; it cannot be
  // copied, but it does count towards the limit below.
  std::int64_t draft = h.InsertTemplate(teacher.id, "Draft", "{7,1,SAU}", std::nullopt);
  // Inserted and then deleted, so its ID is one that did exist.
  ASSERT_TRUE(h.Query("DELETE FROM templates WHERE id = $1", {std::to_string(gone)}));
  auto id = [](std::int64_t value) { return std::to_string(value); };
  const std::string missing = "send: " + InEnglish(Text::kTemplateMissing);
  // Joins the templates of both teachers into one string, in ID order, so a change to a field or a
  // row added or removed shows up in one comparison.
  const auto snapshot = [&] {
    auto rows = h.Query(
        "SELECT id, name, header::text, coalesce(criteria::text, '') FROM "
        "templates ORDER BY id");
    std::string all;
    for (const auto& row : rows.value_or(std::vector<BotHarness::Row>{})) {
      for (const auto& field : row) all += field.value_or("NULL") + "|";
    }
    return all;
  };
  const std::string stored = snapshot();
  const struct {
    std::string name;
    std::string stage_before;  // the stage set first
    std::string data;          // a press, or
    std::string text;          // a typed answer
    // The expected deletion is a separate flag because the ID of the message is not known until
    // the case runs.
    bool deletes;              // the press deletes its message
    std::vector<std::string> replies;
    std::string stage_after;
  } cases[] = {
      {"their template's choice",
       "main",
       "Edit template " + id(theirs),
       "",
       true,
       {missing},
       "main"},
      {"their criteria asked",
       "main",
       "Change template " + id(theirs) + " 2",
       "",
       true,
       {missing},
       "main"},
      {"their copy asked", "main", "Copy template " + id(theirs), "", true, {missing}, "main"},
      {"a deleted template's name asked",
       "add_template",
       "Change template " + id(gone) + " 0",
       "",
       true,
       {missing},
       "add_template"},
      {"a half-made template copied",
       "main",
       "Copy template " + id(draft),
       "",
       true,
       {missing},
       "main"},
      {"a part that does not exist",
       "main",
       "Change template " + id(mine) + " 7",
       "",
       false,
       {},
       "main"},
      {"a name typed in a stage naming their template",
       "EditTemplate_" + id(theirs) + "_0",
       "",
       "Mine now",
       false,
       {missing},
       "main"},
      {"criteria typed in a stage naming a deleted template",
       "EditTemplate_" + id(gone) + "_2",
       "",
       "A 5",
       false,
       {missing},
       "main"},
      {"a copy typed in a stage naming their template",
       "CopyTemplate_" + id(theirs),
       "",
       "Copy\n7\n1\nSAU",
       false,
       {missing},
       "main"},
      {"a stage with a part that does not exist",
       "EditTemplate_" + id(mine) + "_9",
       "",
       "Mine now",
       false,
       {},
       "EditTemplate_" + id(mine) + "_9"},
  };
  // A press that is refused leaves the stage alone, even "add_template". An answer typed for a
  // template that cannot be used returns the teacher to "main". An unknown part gets no message,
  // and its stage stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written straight to the database, which allows stages that the buttons would not lead to.
    ASSERT_TRUE(h.Query("UPDATE users SET stage = $1 WHERE user_id = $2",
                        {c.stage_before, id(teacher.id)}));
    // Read before the press, since a reply would become the last message and the deletion is
    // expected for the one shown now.
    std::int64_t shown = h.LastBotMessage(teacher) ? h.LastBotMessage(teacher)->message_id : 0;
    std::vector<std::string> want;
    if (!c.data.empty()) {
      h.PressData(teacher, c.data);
      want.push_back("answer: " + c.data);
      if (c.deletes) want.push_back("delete: message " + id(shown));
    } else {
      h.SendText(teacher, c.text);
    }
    // The order matters: the press is answered, its message is deleted, and the replies come last.
    want.insert(want.end(), c.replies.begin(), c.replies.end());
    EXPECT_EQ(testsupport::Transcript(h.Sync()), want);
    EXPECT_EQ(Stage(), c.stage_after);
    EXPECT_EQ(snapshot(), stored);
  }

  // At 300 templates a copy is refused, when asked and when answered.
  ASSERT_TRUE(
      h.Query("INSERT INTO templates (name, user_id, header, criteria) SELECT 'T' || g, "
              "$1, '{7,1,SAU}', '[\"A 1\"]' FROM generate_series(1, 298) g",
              {id(teacher.id)}));
  // The teacher has "Mine", "Draft" and the 298 inserted here, which makes 300; the colleague's
  // one brings the table to 301.
  ASSERT_EQ(Count("templates"), 301);  // theirs among them
  const std::string at_limit = "send: " + InEnglish(Text::kTooManyTemplates, {{"limit", 300}}) +
                               " {Return back -> Manage template with ID " + id(mine) + "}";
  ASSERT_TRUE(h.Query("UPDATE users SET stage = 'main'"));
  // Taken before the press, because this is the message expected to be deleted.
  std::int64_t card = h.LastBotMessage(teacher)->message_id;
  h.PressData(teacher, "Copy template " + id(mine));
  EXPECT_EQ(testsupport::Transcript(h.Sync()),
            (std::vector<std::string>{"answer: Copy template " + id(mine),
                                      "delete: message " + id(card), at_limit}));
  EXPECT_EQ(Stage(), "main");
  // Puts the teacher at the copy question as if it had been asked before the limit was reached, so
  // the limit has to be checked again when the answer comes.
  ASSERT_TRUE(h.Query("UPDATE users SET stage = $1", {"CopyTemplate_" + id(mine)}));
  h.SendText(teacher, "Copy\n7\n1\nSAU");
  EXPECT_EQ(testsupport::Transcript(h.Sync()), (std::vector<std::string>{at_limit}));
  EXPECT_EQ(Count("templates"), 301);
  // Unlike a line that cannot be read, the limit ends the dialogue, as typing the answer again
  // would not help.
  EXPECT_EQ(Stage(), "main");

  // A change of language asks the awaited question again, in the new one.
  ASSERT_TRUE(h.Query("UPDATE users SET stage = $1", {"EditTemplate_" + id(mine) + "_0"}));
  h.PressData(teacher, "Language kk");
  auto sent = BotHarness::SentTexts(h.Sync());
  ASSERT_FALSE(sent.empty());
  // Only the last message is compared, so others may come before it. The template's name is put
  // into the Kazakh text unchanged.
  EXPECT_EQ(sent.back(),
            handlers::Render(Language::kKazakh,
                             handlers::Phrase{Text::kEditNameQuestion, {{"name", "Mine"}}}));
  // The stage is the same as before, so the next answer is still taken as the new name.
  EXPECT_EQ(Stage(), "EditTemplate_" + id(mine) + "_0");
}

}  // namespace
