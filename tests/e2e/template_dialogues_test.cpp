// Template journeys through the real bot: the emulator plays Telegram, the
// database is real, and every reply is checked with its keyboard.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "support/bot_harness.h"
#include "support/texts.h"
#include "support/transcript.h"

namespace {

using handlers::Text;
using testsupport::BotHarness;
using testsupport::InEnglish;

// Messages and presses in these tests come from this account; the second one only owns rows that
// the first must not reach.
constexpr std::int64_t kTeacherID = 1001;
constexpr std::int64_t kOtherID = 2002;

// Expected texts are looked up in the bot's own text table, so rewording an entry there does not
// break these tests. They are built during static initialization, before main, so InEnglish must
// not depend on objects that another source file initializes dynamically.
const std::string kPromptA = InEnglish(Text::kHeaderPrompt);
const std::string kPromptB = InEnglish(Text::kHeaderPromptAgain);
const std::string kCriteriaPrompt = InEnglish(Text::kCriteriaPrompt);
const std::string kEmptyList = InEnglish(Text::kTemplatesHeader) + InEnglish(Text::kNoTemplates);
const std::string kListHead = InEnglish(Text::kTemplatesHeader);
// Keyboards are written as " {label -> callback data | label -> callback data}", with one brace
// group per row. The leading space lets the string be appended straight to the message text.
const std::string kAddButton =
    " {Add Template -> Add Template Callback | 🗂 Assessments -> Assessments}";
const std::string kToTemplates = " {Return back -> Return to templates.}";

// n is the position in the user's own list and id is the database key, and the two can differ: a
// teacher's single template may be number 1 with ID 3.
std::string ListLine(int n, const std::string& name, std::int64_t id) {
  return InEnglish(Text::kTemplateLine, {{"number", n}, {"name", name}, {"id", id}});
}

// The name appears only in the label. The callback data carries just the ID, so "Quiz" with ID 1
// gives "Manage Quiz - ID: 1 -> Manage template with ID 1".
std::string ManageButton(const std::string& name, std::int64_t id) {
  return " {Manage " + name + " - ID: " + std::to_string(id) + " -> Manage template with ID " +
         std::to_string(id) + "}";
}

class TemplateJourney : public testsupport::TeacherTest {
 protected:
  TemplateJourney() : TeacherTest(BotHarness::MakeUser(kTeacherID)) {}
  // Reads other_, which is constructed after the base class. The base constructor therefore cannot
  // use this override; it has to be called later, once the fixture is complete.
  std::vector<emulator::User> Registered() const override { return {teacher, other_}; }

  // What the bot did for everything sent since the previous call.
  std::vector<std::string> Replies() { return testsupport::Transcript(harness().Sync()); }

  // A failed read comes back as the error text in angle brackets, so a comparison fails with the
  // reason in view. Call it after Replies() or Sync(), when the bot has finished handling what was
  // sent.
  std::string Stage(std::int64_t user = kTeacherID) {
    auto stage = harness().Stage(user);
    return stage ? *stage : "<" + stage.error().text + ">";
  }

  // The latest shown bot message; pressing one of its buttons deletes it.
  std::int64_t Shown() {
    // Take the ID before pressing a button: afterwards this message is deleted and the latest one
    // is whatever the bot sent in reply. The result is 0 when there is no message.
    auto message = harness().LastBotMessage(teacher);
    return message ? message->message_id : 0;
  }

  std::string Deleted(std::int64_t message_id) {
    return "delete: message " + std::to_string(message_id);
  }

  // Waits until the bot has handled everything sent so far, then presses the
  // button on the latest shown message that has it.
  void Press(const std::string& label) {
    // This Sync also uses up the replies to earlier messages, so a following Replies() starts with
    // the answer to this press. Call Replies() before Press() if the earlier output has to be
    // checked.
    harness().Sync();
    auto pressed = harness().Press(teacher, label);
    // ASSERT_ macros need a function that returns void, and they leave only this helper; the
    // calling test carries on after a failure.
    ASSERT_TRUE(pressed) << pressed.error().text;
  }

  // Presses a chosen message instead of the latest one, which is what a test needs when an older
  // confirmation is still open. It does not wait first, so the message must already have been
  // received.
  void PressOn(std::int64_t message_id, const std::string& data) {
    auto pressed = harness().api().Press(teacher, message_id, data);
    ASSERT_TRUE(pressed) << pressed.error().text;
  }

  // Runs a statement; the rows as text.
  std::vector<BotHarness::Row> Sql(const std::string& sql,
                                   const std::vector<std::string>& params = {}) {
    // A failed statement is recorded as a test failure and yields no rows, so callers check the
    // row count before they index the result.
    auto rows = harness().Query(sql, params);
    EXPECT_TRUE(rows) << rows.error().text;
    return rows ? *rows : std::vector<BotHarness::Row>{};
  }

  // A template made without the dialogue; no criteria leaves them NULL.
  std::int64_t InsertTemplate(std::int64_t user, const std::string& name,
                              std::optional<std::string> criteria) {
    // The header is a PostgreSQL array literal holding grade 7, quarter 1 and exam type BSB.
    // Stored() shows it as ["7","1","BSB"].
    return harness().InsertTemplate(user, name, "{7,1,BSB}", criteria);
  }

  // Name, header and criteria of a stored template, lists as JSON; NULL shows as "NULL".
  std::vector<std::string> Stored(std::int64_t id) {
    // coalesce turns absent criteria into the text 'NULL', so the third column can be
    // dereferenced. A missing row gives a single element instead of three, so indexing the result
    // with [2] presumes that the row exists.
    auto rows =
        Sql("SELECT name, array_to_json(header)::text, coalesce(criteria::text, 'NULL') FROM "
            "templates WHERE id = $1",
            {std::to_string(id)});
    if (rows.size() != 1) return {"<no template " + std::to_string(id) + ">"};
    return {*rows[0][0], *rows[0][1], *rows[0][2]};
  }

  // Decodes the JSON so that tests compare the criteria lines themselves, spaces included, and not
  // their JSON spelling. A missing row and NULL criteria give the same "<no criteria>".
  std::vector<std::string> StoredCriteria(std::int64_t id) {
    auto rows = Sql("SELECT criteria::text FROM templates WHERE id = $1", {std::to_string(id)});
    if (rows.size() != 1 || !rows[0][0]) return {"<no criteria>"};
    auto decoded = common::json::DecodeStringArray(*rows[0][0]);
    return decoded ? *decoded : std::vector<std::string>{"<" + decoded.error().text + ">"};
  }

  std::int64_t TemplateCount() {
    // Counts the templates of all users. A failed query gives -1, which cannot be mistaken for an
    // empty table.
    auto rows = Sql("SELECT count(*) FROM templates");
    return rows.empty() ? -1 : std::stoll(*rows[0][0]);
  }

  // From the menu to the criteria prompt with the header stored.
  void StartTemplate(const std::string& header_answer) {
    // Only the last reply is compared, so this works whether the list shown on the way is empty or
    // already has templates. The emptiness check must come first because back() on an empty vector
    // is undefined. Nothing is left pending for the next Replies().
    harness().SendText(teacher, "📐 Templates");
    harness().Sync();
    Press("Add Template");
    harness().SendText(teacher, header_answer);
    auto replies = Replies();
    ASSERT_FALSE(replies.empty());
    ASSERT_EQ(replies.back(), "send: " + kCriteriaPrompt);
  }

  emulator::User other_ = BotHarness::MakeUser(kOtherID, "Colleague");
};

TEST_F(TemplateJourney, HeaderAnswersAreRefusedUntilFourLinesWithAWholeGradeArrive) {
  harness().SendText(teacher, "📐 Templates");
  EXPECT_EQ(Replies(), (std::vector<std::string>{"send: " + kEmptyList + kAddButton}));

  std::int64_t list = Shown();
  Press("Add Template");
  EXPECT_EQ(Replies(), (std::vector<std::string>{"answer: Add Template Callback", Deleted(list),
                                                 "send: " + kPromptA + kToTemplates}));
  EXPECT_EQ(Stage(), "add_template");

  // The prompt tells the two kinds of refusal apart: a wrong number of lines gets kPromptB, while
  // four lines with a bad grade, such as "7a", get kPromptA again.
  const struct {
    const char* name;
    const char* answer;
    const std::string& prompt;
  } refused[] = {
      {"three lines", "Essay\n7\n1", kPromptB},
      {"five lines", "Essay\n7\n1\nBSB\nNotes", kPromptB},
      {"a grade that is not a whole number", "Essay\n7a\n1\nBSB", kPromptA},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    harness().SendText(teacher, c.answer);
    EXPECT_EQ(Replies(), (std::vector<std::string>{"send: " + c.prompt + kToTemplates}));
    EXPECT_EQ(Stage(), "add_template");
    // No row exists until a header is accepted, so refused answers leave nothing to clean up.
    EXPECT_EQ(TemplateCount(), 0);
  }

  // Outer whitespace of the whole answer is dropped, but inner line ends are kept: " Essay " loses
  // its leading space and stays "Essay ", while the last line loses its trailing one. The quarter
  // and exam type may be free text; of the four lines, the grade is the one that must be a whole
  // number.
  harness().SendText(teacher, "\n Essay \n7\nfirst quarter\nFinal exam (oral) & more \n");
  EXPECT_EQ(Replies(), (std::vector<std::string>{"send: " + kCriteriaPrompt}));
  // The stage name carries the ID of the row just stored, which is how the next answer finds its
  // template.
  EXPECT_EQ(Stage(), "addTemplateCriteria_1");
  EXPECT_EQ(Stored(1),
            (std::vector<std::string>{
                "Essay ", R"(["7","first quarter","Final exam (oral) & more"])", "NULL"}));

  // The menu text leaves the dialogue from any stage.
  harness().SendText(teacher, "📐 Templates");
  // Leaving at this point keeps the half-made template: it is listed although its criteria are
  // still NULL.
  EXPECT_EQ(Replies(), (std::vector<std::string>{"send: " + kListHead + ListLine(1, "Essay ", 1) +
                                                 kAddButton + ManageButton("Essay ", 1)}));
  EXPECT_EQ(Stage(), "main");
}

TEST_F(TemplateJourney, CriteriaAreRefusedWholeUntilEveryLineIsANameAndWholePoints) {
  StartTemplate("Essay\n11\n3\n1-BSB");
  // The refusal and the repeated prompt arrive as one message, so the checks below cut the six
  // characters of "send: " off this string before joining the two. The button's data names the
  // draft that it would remove.
  const std::string retry =
      "send: " + kCriteriaPrompt + " {Return back -> Return to templates by deleteing ID: 1}";
  // A line that does not end with whole points: the first such line is named.
  struct {
    const char* answer;
    int line;
    const char* named;
  } not_criteria[] = {
      {"Writing 10\nGrammar ten", 2, "Grammar ten"},
      {"Writing 10.5", 1, "Writing 10.5"},
      {"Essay writing", 1, "Essay writing"},
      {"Writing 10\n\nGrammar 5", 2, ""},
  };
  // One bad line refuses the whole answer: after "Writing 10\nGrammar ten" not even the Writing
  // line is stored. An empty line between criteria counts as a line, so it is refused as number 2
  // with empty text.
  for (const auto& c : not_criteria) {
    SCOPED_TRACE(c.answer);
    harness().SendText(teacher, c.answer);
    EXPECT_EQ(
        Replies(),
        (std::vector<std::string>{
            "send: " + InEnglish(Text::kCriterionRefused, {{"number", c.line}, {"line", c.named}}) +
            retry.substr(6)}));
    EXPECT_EQ(Stage(), "addTemplateCriteria_1");
    EXPECT_EQ(Stored(1)[2], "NULL");
  }
  // Criteria in the right form but worth 0, or more than 1000, points: the
  // first such line is named.
  struct {
    const char* answer;
    int line;
    const char* named;
  } out_of_range[] = {
      {"Writing 0", 1, "Writing 0"},
      {"Writing 10\n Speaking -5 \nGrammar 1001", 2, "Speaking -5"},
      {"Writing 1001", 1, "Writing 1001"},
      {"Writing 10\nGrammar 9223372036854775807", 2, "Grammar 9223372036854775807"},
  };
  // These lines parse as whole numbers and fail on the range 1 to 1000 instead. The largest signed
  // 64-bit value belongs here too, and is not reported as malformed. In the three-line answer both
  // the second and third lines are out of range, and the second is named, without its outer
  // spaces.
  for (const auto& c : out_of_range) {
    SCOPED_TRACE(c.answer);
    harness().SendText(teacher, c.answer);
    EXPECT_EQ(
        Replies(),
        (std::vector<std::string>{
            "send: " +
            InEnglish(Text::kMaximumOutOfRange,
                      {{"number", c.line}, {"line", c.named}, {"lowest", 1}, {"highest", 1000}}) +
            retry.substr(6)}));
    EXPECT_EQ(Stage(), "addTemplateCriteria_1");
    EXPECT_EQ(Stored(1)[2], "NULL");
  }

  // 1000 is the highest value accepted, and a plus sign is allowed. Only the outer whitespace of
  // the answer goes, so the middle line is stored as "  Speaking +1 " with its spaces and sign,
  // and the markup characters are stored unchanged.
  harness().SendText(teacher, "  Writing 1000\n  Speaking +1 \n<Grammar>&co 5  \n");
  EXPECT_EQ(Replies(), (std::vector<std::string>{
                           "send: Template Added Successfuly!",
                           "send: " + kListHead + ListLine(1, "Essay", 1) + kAddButton +
                               ManageButton("Essay", 1),
                       }));
  EXPECT_EQ(Stage(), "main");
  EXPECT_EQ(StoredCriteria(1),
            (std::vector<std::string>{"Writing 1000", "  Speaking +1 ", "<Grammar>&co 5"}));

  std::int64_t list = Shown();
  Press("Manage Essay - ID: 1");
  // The four header lines come back as name, grade, quarter and exam type. Each criterion follows
  // two tabs exactly as stored, which is why Speaking shows two extra spaces.
  EXPECT_EQ(
      Replies(),
      (std::vector<std::string>{
          "answer: Manage template with ID 1",
          Deleted(list),
          "send: -- Your template -- \n\n\tName: Essay\n\tGrade: 11\n\tQuarter: "
          "3\n\tExam Type: 1-BSB\n\tID: 1\n\tCriteria:\n\t\tWriting 1000\n\t\t  "
          "Speaking +1 \n\t\t<Grammar>&co 5\n {Use Template -> Use template 1} "
          "{Delete Template -> Delete Template 1} {🗂 Assessments -> "
          "Assessments of template 1} {✏️ Edit -> Edit template 1 | 📄 Copy -> Copy template 1} "
          "{Return back -> Return to templates.}",
      }));

  std::int64_t card = Shown();
  Press("Return back");
  EXPECT_EQ(Replies(), (std::vector<std::string>{"answer: Return to templates.", Deleted(card),
                                                 "send: " + kListHead + ListLine(1, "Essay", 1) +
                                                     kAddButton + ManageButton("Essay", 1)}));
  EXPECT_EQ(Stage(), "main");
}

TEST_F(TemplateJourney, TemplateLeftWithoutCriteriaIsListedHasNoCardAndReturnBackRemovesIt) {
  StartTemplate("Draft\n7\n1\nBSB");
  harness().SendText(teacher, "🏡 Main Menu");
  harness().SendText(teacher, "📐 Templates");
  harness().Sync();
  // Compares the text without the keyboard; the press below proves that the Manage button is
  // there.
  ASSERT_EQ(harness().LastBotMessage(teacher)->text, kListHead + ListLine(1, "Draft", 1));

  std::int64_t list = Shown();
  Press("Manage Draft - ID: 1");
  // The press is answered and the list deleted, but no card follows because the criteria are NULL.
  // The user is told nothing; the error shows up only in the bot's log, checked next.
  EXPECT_EQ(Replies(),
            (std::vector<std::string>{"answer: Manage template with ID 1", Deleted(list)}));
  EXPECT_NE(harness().BotLog().find("An error occured in Class Query Method: "), std::string::npos);
  EXPECT_EQ(Stage(), "main");

  // A second draft, refused criteria, then the "Return back" under them.
  StartTemplate("Second draft\n7\n1\nBSB");
  // The first criteria prompt has no keyboard, so an answer has to be refused before there is a
  // "Return back" button to press.
  harness().SendText(teacher, "Writing ten");
  harness().Sync();
  std::int64_t prompt = Shown();
  Press("Return back");
  // The button removes the draft named in its data, ID 2, and leaves the other unfinished one, ID
  // 1, in the list.
  EXPECT_EQ(Replies(), (std::vector<std::string>{"answer: Return to templates by deleteing ID: 2",
                                                 Deleted(prompt),
                                                 "send: " + kListHead + ListLine(1, "Draft", 1) +
                                                     kAddButton + ManageButton("Draft", 1)}));
  EXPECT_EQ(Stage(), "main");
  EXPECT_EQ(Stored(2), (std::vector<std::string>{"<no template 2>"}));
  EXPECT_EQ(Stored(1)[0], "Draft");
}

TEST_F(TemplateJourney, TwoOpenConfirmationsCanBothBeAnsweredYes) {
  std::int64_t first = InsertTemplate(kTeacherID, "Quiz", R"(["A 1"])");
  std::int64_t second = InsertTemplate(kTeacherID, "Test", R"(["B 2"])");
  std::int64_t confirmations[2] = {};
  for (int i = 0; i < 2; ++i) {
    std::int64_t id = i == 0 ? first : second;
    std::string name = i == 0 ? "Quiz" : "Test";
    SCOPED_TRACE(name);
    // Opening the menu again leaves the first confirmation undeleted, so after the second pass
    // both are open.
    harness().SendText(teacher, "📐 Templates");
    Press("Manage " + name + " - ID: " + std::to_string(id));
    // Uses up the replies to the Manage press, so that Shown() is the card and the Replies() below
    // covers the Delete press alone.
    harness().Sync();
    std::int64_t card = Shown();
    Press("Delete Template");
    std::string id_text = std::to_string(id);
    EXPECT_EQ(Replies(), (std::vector<std::string>{
                             "answer: Delete Template " + id_text, Deleted(card),
                             "send: Do you want to delete the template with ID " + id_text +
                                 "? {Yes -> Delete template with ID " + id_text +
                                 " | No -> Manage template with ID " + id_text + "}"}));
    EXPECT_EQ(Stage(), "delete template");
    confirmations[i] = Shown();
  }

  // The newer confirmation is answered first, so the older one is pressed after a further list has
  // been shown.
  PressOn(confirmations[1], "Delete template with ID " + std::to_string(second));
  EXPECT_EQ(Replies(), (std::vector<std::string>{"answer: Delete template with ID 2",
                                                 Deleted(confirmations[1]),
                                                 "send: Template deleted successfully!",
                                                 "send: " + kListHead + ListLine(1, "Quiz", 1) +
                                                     kAddButton + ManageButton("Quiz", 1)}));
  // Deleting does not reset the stage. The second "Yes" depends on this, since a confirmation is
  // ignored in stage "main".
  EXPECT_EQ(Stage(), "delete template");

  PressOn(confirmations[0], "Delete template with ID " + std::to_string(first));
  EXPECT_EQ(Replies(),
            (std::vector<std::string>{
                "answer: Delete template with ID 1", Deleted(confirmations[0]),
                "send: Template deleted successfully!", "send: " + kEmptyList + kAddButton}));
  EXPECT_EQ(Stage(), "delete template");
  EXPECT_EQ(TemplateCount(), 0);

  // "Yes" for a template that is gone: told so, and no list.
  std::int64_t list = Shown();
  // The latest message is a list without this button, so the callback data is sent directly. The
  // stage is still "delete template", so the bot gets as far as looking for the row.
  harness().PressData(teacher, "Delete template with ID 1");
  EXPECT_EQ(Replies(), (std::vector<std::string>{"answer: Delete template with ID 1", Deleted(list),
                                                 "send: Template doesn't exist."}));
  EXPECT_EQ(Stage(), "delete template");
}

TEST_F(TemplateJourney, YesAfterTheStageChangedDoesNothingAndNoShowsTheCard) {
  std::int64_t id = InsertTemplate(kTeacherID, "Quiz", R"(["A 1"])");
  harness().SendText(teacher, "📐 Templates");
  Press("Manage Quiz - ID: 1");
  Press("Delete Template");
  harness().Sync();
  std::int64_t confirmation = Shown();

  // The menu text moves the stage back to "main" while the confirmation stays in the chat, still
  // pressable.
  harness().SendText(teacher, "📐 Templates");
  harness().Sync();
  ASSERT_EQ(Stage(), "main");
  // In this stage "Yes" is acknowledged and nothing more: neither the confirmation nor the
  // template is deleted.
  PressOn(confirmation, "Delete template with ID 1");
  EXPECT_EQ(Replies(), (std::vector<std::string>{"answer: Delete template with ID 1"}));
  EXPECT_FALSE(harness().api().GetMessage(kTeacherID, confirmation)->deleted);
  EXPECT_EQ(Stored(id)[0], "Quiz");

  // "No" carries the same data as the list's Manage button and does not depend on the deletion
  // stage, so it still opens the card and removes the old confirmation.
  PressOn(confirmation, "Manage template with ID 1");
  EXPECT_EQ(Replies(),
            (std::vector<std::string>{
                "answer: Manage template with ID 1", Deleted(confirmation),
                "send: -- Your template -- \n\n\tName: Quiz\n\tGrade: 7\n\tQuarter: "
                "1\n\tExam Type: BSB\n\tID: 1\n\tCriteria:\n\t\tA 1\n {Use Template -> "
                "Use template 1} {Delete Template -> Delete Template 1} {🗂 Assessments "
                "-> Assessments of template 1} {✏️ Edit -> Edit template 1 | 📄 Copy -> Copy "
                "template 1} {Return back -> Return to templates.}"}));
  EXPECT_EQ(Stage(), "main");
}

TEST_F(TemplateJourney, AnotherUsersTemplateIDsReachNothingOfTheirs) {
  std::int64_t theirs = InsertTemplate(kOtherID, "Theirs", R"(["A 1"])");
  std::int64_t their_draft = InsertTemplate(kOtherID, "Their draft", std::nullopt);
  std::int64_t mine = InsertTemplate(kTeacherID, "Mine", R"(["B 2"])");
  // The teacher's list numbers only their own templates: "Mine" is number 1 although two rows were
  // inserted before it.
  const std::string my_list =
      "send: " + kListHead + ListLine(1, "Mine", mine) + kAddButton + ManageButton("Mine", mine);
  const auto id = [](std::int64_t value) { return std::to_string(value); };
  const struct {
    std::string name;
    std::string stage_before;          // empty: the stage the list left ("main")
    std::string data;                  // a forged press, or
    std::string text;                  // a typed answer
    std::vector<std::string> replies;  // after the answer of the press and the deletion
    // The deletion question merely repeats the ID it was given. Ownership counts at "Yes", where
    // another user's template gets the same reply as one that is gone. Abandoning removes a
    // template only if it is the teacher's own and has no criteria yet, so the finished one
    // survives.
    std::string stage_after;
  } cases[] = {
      {"their card", "", "Manage template with ID " + id(theirs), "", {}, "main"},
      {"their deletion asked",
       "",
       "Delete Template " + id(theirs),
       "",
       {"send: Do you want to delete the template with ID " + id(theirs) +
        "? {Yes -> Delete template with ID " + id(theirs) + " | No -> Manage template with ID " +
        id(theirs) + "}"},
       "delete template"},
      {"their deletion confirmed",
       "delete template",
       "Delete template with ID " + id(theirs),
       "",
       {"send: Template doesn't exist."},
       "delete template"},
      {"their draft abandoned",
       "",
       "Return to templates by deleteing ID: " + id(their_draft),
       "",
       {my_list},
       "main"},
      {"my finished template abandoned",
       "",
       "Return to templates by deleteing ID: " + id(mine),
       "",
       {my_list},
       "main"},
      {"criteria typed in a stage naming their draft",
       "addTemplateCriteria_" + id(their_draft),
       "",
       "Writing 10",
       {"send: An error has occured."},
       "addTemplateCriteria_" + id(their_draft)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the stage back to "main" and shows a fresh list, so no case depends on the one before
    // it.
    harness().SendText(teacher, "📐 Templates");
    harness().Sync();
    // The stage has to be written after the menu message has been handled, or the menu would set
    // it back to "main".
    if (!c.stage_before.empty()) {
      Sql("UPDATE users SET stage = $1 WHERE user_id = $2", {c.stage_before, id(kTeacherID)});
    }
    std::int64_t list = Shown();
    std::vector<std::string> want;
    // A press is first answered and its message deleted, so those two lines come before the case's
    // own replies. A typed answer has neither.
    if (!c.data.empty()) {
      harness().PressData(teacher, c.data);
      want = {"answer: " + c.data, Deleted(list)};
    } else {
      harness().SendText(teacher, c.text);
    }
    want.insert(want.end(), c.replies.begin(), c.replies.end());
    EXPECT_EQ(Replies(), want);
    EXPECT_EQ(Stage(), c.stage_after);
  }
  // After all the cases the three rows hold what was inserted, so the replies did not hide a
  // change.
  EXPECT_EQ(Stored(theirs),
            (std::vector<std::string>{"Theirs", R"(["7","1","BSB"])", R"(["A 1"])"}));
  EXPECT_EQ(Stored(their_draft),
            (std::vector<std::string>{"Their draft", R"(["7","1","BSB"])", "NULL"}));
  EXPECT_EQ(Stored(mine)[2], R"(["B 2"])");
}

TEST_F(TemplateJourney, StoreFailuresGetTheirOwnRepliesAndLeaveTheStage) {
  // PostgreSQL's message for an unknown table, whose SQLSTATE is 42P01. Of the three replies, only
  // the one to the header answer passes it on to the user.
  const std::string missing = "relation \"templates\" does not exist";
  const struct {
    const char* name;
    const char* stage;
    const char* text;
    std::string reply;
  } cases[] = {
      {"the templates menu", "main", "📐 Templates",
       "send: Something went wrong. Please try again later. "},
      {"a header answer", "add_template", "Essay\n7\n1\nBSB",
       "send: An error has occured. ERROR: " + missing + " (SQLSTATE 42P01)" + kToTemplates},
      {"a criteria answer", "addTemplateCriteria_1", "Writing 10", "send: An error has occured."},
  };
  // Renaming the table makes the bot's template statements fail while users stays usable, so
  // stages can still be set and read.
  Sql("ALTER TABLE templates RENAME TO templates_away");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stage is written directly because the dialogue cannot be walked to this point without
    // the templates table.
    Sql("UPDATE users SET stage = $1 WHERE user_id = $2", {c.stage, std::to_string(kTeacherID)});
    harness().SendText(teacher, c.text);
    EXPECT_EQ(Replies(), (std::vector<std::string>{c.reply}));
    EXPECT_EQ(Stage(), c.stage);
  }
  // The checks in the loop are non-fatal, so the table gets its name back even after a mismatch.
  Sql("ALTER TABLE templates_away RENAME TO templates");
  EXPECT_NE(harness().BotLog().find(missing), std::string::npos);
}

}  // namespace
