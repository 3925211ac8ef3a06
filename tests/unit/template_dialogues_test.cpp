// Reading the template answers, and the template dialogues' decisions from the
// request and what was read, without a database or a chat.

#include "handlers/template_dialogues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "db/templates.h"
#include "handlers/limits.h"
#include "models/records.h"
#include "sheet/request.h"
#include "support/step_table.h"
#include "support/texts.h"

namespace {

using handlers::Request;
using handlers::Text;
using rendered::Asking;
using rendered::Deleted;
using rendered::Format;
using rendered::kNotLogged;
using rendered::Logged;
using rendered::ReadFailure;
using rendered::Sent;
using rendered::Shown;
using telegram::InlineButton;
using telegram::InlineKeyboard;
using testsupport::InEnglish;

constexpr std::int64_t kTeacher = 5'000'000'001;  // needs more than 32 bits

// The way back offered by most of the expected answers below. The second string is the callback
// data that the button sends when pressed, so it must match letter for letter.
const InlineKeyboard kToTemplates = {{{"Return back", "Return to templates."}}};

// Spelled out here and not fetched through InEnglish, so that a change to the stored wording fails
// the tests which expect it.
constexpr char kHeaderPrompt[] =
    "*Please enter the following template information:\n*Enter each value on a new line, in this "
    "exact order:\n\tName\n\tGrade (e.g. 6, 7, 11)\n\tQuarter (e.g. 1, 3)\n\tExam type (e.g. "
    "1-BSB, CHSB, 2-BSB)";
// The same words after an answer of the wrong number of lines, but for the
// quarter's example.
constexpr char kHeaderPromptAgain[] =
    "*Please enter the following template information:\n*Enter each value on a new line, in this "
    "exact order:\n\tName\n\tGrade (e.g. 6, 7, 11)\n\tQuarter (e.g. 1, 4)\n\tExam type (e.g. "
    "1-BSB, CHSB, 2-BSB)";
// Ends without a line break, as the refusals further down put their own text and an empty line in
// front of it.
constexpr char kCriteriaPrompt[] =
    "Enter the criteria in the following format, one per line:\n\t<Criteria name> "
    "<Points>\n\tFor example:\n\tWriting 10\n\tSpeaking 10\n\tGrammar 5";

// The keyboard builders return rows independent of language; rendering them in English gives the
// InlineKeyboard that the tests can compare.
InlineKeyboard Render(const handlers::InlineRows& rows) {
  return handlers::RenderKeyboard(handlers::Language::kEnglish, rows);
}

TEST(TemplateHeaderAnswer, ReadsNameAndTheThreeHeaderLinesAsTyped) {
  // Trimming the whole answer removes the blank first line and the blank end, which leaves exactly
  // four lines. The blanks inside survive: after Essay, after first quarter and before 1-BSB. The
  // grade +07 is accepted with its sign and zero and kept as typed.
  auto answer = handlers::ReadHeaderAnswer("  \n Essay \n+07\nfirst quarter \n 1-BSB  \n\n");
  ASSERT_TRUE(answer.tmpl);
  EXPECT_EQ(answer.tmpl->Name, "Essay ");  // only the whole answer is trimmed
  EXPECT_EQ(answer.tmpl->Header, (models::Header{"+07", "first quarter ", " 1-BSB"}));
}

// The count of lines is judged before the grade. An empty grade line still leaves four lines and
// gets the first wording, while an additional empty line makes five and gets the second.
TEST(TemplateHeaderAnswer, WrongLineCountAsksWithTheSecondWordingAndABadGradeWithTheFirst) {
  const struct {
    const char* name;
    const char* text;
    Text prompt;
  } cases[] = {
      {"three lines", "Essay\n7\n1", Text::kHeaderPromptAgain},
      {"five lines", "Essay\n7\n1\nBSB\nextra", Text::kHeaderPromptAgain},
      {"an empty line inside makes five", "Essay\n7\n\n1\nBSB", Text::kHeaderPromptAgain},
      {"only blanks", "  \n ", Text::kHeaderPromptAgain},
      {"a word for the grade", "Essay\nseven\n1\nBSB", Text::kHeaderPrompt},
      {"a grade with a blank", "Essay\n7 \n1\nBSB", Text::kHeaderPrompt},
      {"a fractional grade", "Essay\n7.5\n1\nBSB", Text::kHeaderPrompt},
      {"an empty grade", "Essay\n\n1\nBSB", Text::kHeaderPrompt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = handlers::ReadHeaderAnswer(c.text);
    EXPECT_FALSE(answer.tmpl);
    // reprompt names the text to send back and is looked at only for an answer without a template.
    EXPECT_EQ(answer.reprompt, c.prompt);
  }
}

// The name must be there once the blanks are set aside, so " 10" is refused although it has a
// blank before its number. Signs are allowed, and the range of the points is not judged at this
// stage: "Grammar -5" passes here and is refused later. Twenty nines do not fit in 64 bits, so
// that line does not count as ending in a whole number.
TEST(CriterionLine, IsANameThenBlanksOrTabsAndAWholeNumberAtTheEnd) {
  const struct {
    const char* line;
    bool valid;
  } cases[] = {
      {"Writing 10", true},
      {"Grammar -5", true},
      {"Grammar +5", true},
      {"  Speaking 10  ", true},
      {"Tab 10\t", true},
      {"Reading\t10", true},
      {"Essay writing 10", true},
      {"Writing  10", true},
      {"Понимание прочитанного 5", true},
      {"Жазылым (эссе) 6", true},
      {"Оқылым: мәтінді түсіну\t \t8", true},
      {"Ғылыми сөздік қор 3", true},
      {"Writing ten", false},
      {"Writing 10.5", false},
      {"Writing", false},
      {"Жазылым", false},
      {"10", false},
      {"", false},
      {"   ", false},
      {"Writing 99999999999999999999", false},
      {" 10", false},
      {"\t10", false},
      {"Writing 10 points", false},
      {"Part 1 writing", false},
      {"Жазылым 6 ұпай", false},
      {"Writing 10,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(handlers::IsCriterionLine(c.line), c.valid);
  }
}

// Only the last run of blanks or tabs separates the name from the points: "Part 2 task 3 4" is the
// name "Part 2 task 3" worth 4. The stored line keeps its outer blanks, but the name loses them.
TEST(CriterionLine, IsStoredAsTypedAndReadWithTheNumberAfterTheLastBlanks) {
  const struct {
    const char* line;
    const char* name;
    std::int64_t max;
  } cases[] = {
      {"Essay writing 10", "Essay writing", 10},
      {"Reading\t10", "Reading", 10},
      {"Writing  10", "Writing", 10},
      {" Жазылым (эссе) \t 6 ", "Жазылым (эссе)", 6},
      {"Part 2 task 3 4", "Part 2 task 3", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto criterion = models::ReadCriterion(c.line);
    EXPECT_EQ(criterion.line, c.line);
    EXPECT_EQ(criterion.name, c.name);
    EXPECT_EQ(criterion.max, c.max);
    // The same line is read by a second function for the sheet, and both must agree on name and
    // points, or a template would show one thing and its sheet another. The variable may share its
    // name with the namespace, since a name before :: is never looked up as a variable.
    auto sheet = sheet::ParseCriterion(c.line);
    EXPECT_EQ(sheet.name, c.name);
    EXPECT_EQ(sheet.max, c.max);
  }
}

TEST(CriteriaAnswer, IsRefusedWholeByItsFirstBadLineAndKeepsMiddleBlanks) {
  // Trimming applies to the answer as a whole, so the first line loses its leading blanks and the
  // last its trailing ones, while the middle line keeps both.
  auto lines = handlers::AnswerLines("  Writing 10\n  Speaking 10 \nGrammar 5  \n");
  EXPECT_EQ(lines, (std::vector<std::string>{"Writing 10", "  Speaking 10 ", "Grammar 5"}));
  EXPECT_TRUE(handlers::AreCriteriaLines(lines));
  EXPECT_TRUE(handlers::AreCriteriaLines(handlers::AnswerLines("Writing 10\nEssay writing 5")));
  EXPECT_FALSE(handlers::AreCriteriaLines(handlers::AnswerLines("Writing 10\nEssay writing")));
  // One empty line between good ones is enough to refuse the list; empty lines are not skipped.
  EXPECT_FALSE(handlers::AreCriteriaLines(handlers::AnswerLines("Writing 10\n\nGrammar 5")));
  // An answer of nothing but blanks is refused too, so an accepted list has at least one
  // criterion.
  EXPECT_FALSE(handlers::AreCriteriaLines(handlers::AnswerLines(" \n ")));
}

TEST(CriteriaEncoding, IsCompactAndNeverThrowsOnBadUtf8) {
  EXPECT_EQ(common::json::EncodeStringArray({"Writing 10", " <b>&co 5 "}),
            R"(["Writing 10"," <b>&co 5 "])");
  // The byte ff cannot occur in UTF-8. It is replaced with U+FFFD, the bytes EF BF BD, and the
  // rest of the text is kept.
  EXPECT_EQ(common::json::EncodeStringArray({"Bad\xff 1"}), "[\"Bad\xEF\xBF\xBD 1\"]");
}

TEST(TemplateDialogueKeyboards, CarryTheTemplateIDAsText) {
  EXPECT_EQ(
      Render(handlers::AbandonTemplateKeyboard("12")),
      (InlineKeyboard{{InlineButton{"Return back", "Return to templates by deleteing ID: 12"}}}));
  // The ID is carried as text, so 007 keeps its zeros; turning it into a number and back would
  // give 7 and change the callback data.
  EXPECT_EQ(Render(handlers::DeleteConfirmationKeyboard("007")),
            (InlineKeyboard{{InlineButton{"Yes", "Delete template with ID 007"},
                             InlineButton{"No", "Manage template with ID 007"}}}));
  EXPECT_EQ(Render(handlers::BackToTemplateKeyboard("9")),
            (InlineKeyboard{{InlineButton{"Return back", "Manage template with ID 9"}}}));
}

// Each step is called directly, and its whole outcome is compared: the stage to move to, the
// actions in order, the writes if there are any, and what happens instead when the write fails.
// The old message is deleted before the new one is sent. An ID is taken from the button that was
// pressed, and 007 reappears unchanged in the question and in both of its buttons.
TEST(TemplateButtonStepsTest, PromptMoveTheStageOrShowAScreenWithoutReadingAnything) {
  // Shared by the two cases that begin a dialogue: if the move to the new stage cannot be written,
  // this replaces the prompt, because an answer to that prompt would arrive in the wrong stage.
  const Sent try_again_later{InEnglish(Text::kTryAgainLater),
                             InlineKeyboard{{{"Return back", "Return to the main menu."}}},
                             Format(handlers::kPromptSendFailed)};
  struct Case {
    const char* what;
    // The handlers are stored as values of one type, so prompts, returns and confirmations can run
    // through the same loop.
    handlers::Step step;
    Request request;
    // Members left out of the braces keep their defaults, so a case that names no writes expects
    // none.
    rendered::Outcome want;
  } cases[] = {
      {"Add Template asks for the header",
       handlers::AddTemplatePrompt,
       Asking(kTeacher, "Add Template Callback"),
       {.stage = "add_template",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{kHeaderPrompt, kToTemplates, Format(handlers::kPromptSendFailed)}},
        .if_write_failed = {{Deleted{Format(handlers::kDeleteFailed)}, try_again_later}}}},
      {"Add Template from someone without a row tells them to register",
       handlers::AddTemplatePrompt,
       rendered::Unregistered(Asking(kTeacher, "Add Template Callback")),
       {.stage = "add_template",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Logged{"User with ID 5000000001 doesn't exist", common::Priority::kInfo},
                    Sent{"You are not registered to this bot. Please enter /start to register to "
                         "the bot.",
                         kToTemplates, Format(handlers::kPromptSendFailed)}},
        .if_write_failed = {{Deleted{Format(handlers::kDeleteFailed)}, try_again_later}}}},
      {"Return back leaves the dialogue for the list",
       handlers::ReturnToTemplates,
       Asking(kTeacher, "Return to templates."),
       {.stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Shown{"templates", Format(handlers::kTemplatesFailed)}},
        .write_failure_log = kNotLogged}},
      {"Manage shows the card of the ID pressed and leaves any dialogue",
       handlers::ManageTemplate,
       Asking(kTeacher, "Manage template with ID 12", "delete template"),
       {.stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Shown{"template 12", Format(handlers::kClassFailed)}}}},
      {"Delete Template asks for a confirmation of the ID as written",
       handlers::ConfirmTemplateDeletion,
       Asking(kTeacher, "Delete Template 007"),
       {.stage = "delete template",
        .actions = {Deleted{Format(handlers::kCardDeleteFailed)},
                    Sent{"Do you want to delete the template with ID 007?",
                         InlineKeyboard{{{"Yes", "Delete template with ID 007"},
                                         {"No", "Manage template with ID 007"}}}}},
        .if_write_failed = {{Deleted{Format(handlers::kCardDeleteFailed)},
                             Sent{InEnglish(Text::kWentWrong),
                                  InlineKeyboard{
                                      {{"Return back", "Manage template with ID 007"}}}}}}}},
      {"Return back under refused criteria drops the half-made template",
       handlers::AbandonTemplate,
       Asking(kTeacher, "Return to templates by deleteing ID: 12", "addTemplateCriteria_12"),
       {.writes = {db::DeleteIncompleteTemplate(12, kTeacher)},
        .stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Shown{"templates", Format(handlers::kTemplatesFailed)}},
        .stage_if_write_failed = "main"}},
  };
  // The steps take a pool because of their common signature. These decide from the request alone,
  // so a pool without a connection is enough.
  auto pool = rendered::Unconnected();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(c.step(c.request, *pool), c.want);
  }
}

TEST(TemplateHeaderStepTest,
     StoresAnAcceptedHeaderUnderTheReservedIDAndMovesOnOnceThePromptIsSeen) {
  // The template as it should reach the first write, with the reserved ID and the teacher as
  // owner. It has no criteria yet, as these come with the next answer.
  models::Template stored;
  stored.ID = 12;
  stored.Name = "Essay";
  stored.UserID = kTeacher;
  stored.Header = {"7", "1", "BSB"};
  struct Case {
    const char* what;
    std::string text;
    // Holds either a reserved ID or the failure to reserve one. The two cases with a bad text also
    // get 12 and yet expect no write and no change of stage, so having an ID does not by itself
    // store anything.
    common::Result<std::int64_t> new_id;
    rendered::Outcome want;
  } cases[] = {
      {"an accepted header",
       "Essay\n7\n1\nBSB",
       12,
       {.writes = {db::AddTemplateStageFirst(stored)},
        .stage = "addTemplateCriteria_12",
        .actions = {Sent{.text = kCriteriaPrompt, .stage_if_failed = "add_template"}},
        // The executor fills in the store's words.
        .if_write_failed = {{Sent{"An error has occured. {error}", kToTemplates}}}}},
      {"no ID could be reserved",
       "Essay\n7\n1\nBSB",
       common::Fail(ReadFailure("reserving a template's ID")),
       {.actions = {Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reserving a "
                           "template's ID)"},
                    Sent{"An error has occured. FATAL: terminating connection (SQLSTATE 57P01)",
                         kToTemplates}}}},
      {"the wrong number of lines",
       "Essay\n7\n1",
       12,
       {.actions = {Sent{kHeaderPromptAgain, kToTemplates}}}},
      {"a grade that is not a number",
       "Essay\nseven\n1\nBSB",
       12,
       {.actions = {Sent{kHeaderPrompt, kToTemplates}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The header is read first and passed in along with the ID, which keeps the decision free of
    // database calls. When the reservation fails, the log line says what was being done, but the
    // teacher's message leaves that part out.
    rendered::ExpectOutcome(
        handlers::DecideTemplateHeader(Asking(kTeacher, c.text, "add_template"),
                                       handlers::ReadHeaderAnswer(c.text), c.new_id),
        c.want);
  }
}

// An answer that fails here is not necessarily wrong: four lines are an ordinary header without
// criteria. With five lines the last decides, so "extra" does not make a whole template but "Essay
// writing 10" does.
TEST(WholeTemplateAnswer, IsFiveLinesOrMoreWithAHeaderWithoutEmptyLinesAndOnlyCriteriaAfterIt) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    // A std::string, because the case with a NUL needs the s suffix to keep what follows the NUL.
    // As a plain C string it would end at "Writing" and be refused for having no points, which
    // would prove nothing about the NUL.
    std::string text;
    bool whole;
  } cases[] = {
      {"a header and two criteria", "СОР 1\n7\n2\nСОР\nПонимание прочитанного 5\nЖазылым\t6", true},
      {"one criterion", "Essay\n7\n1\nBSB\nEssay writing 10", true},
      {"four lines are a header alone", "Essay\n7\n1\nBSB", false},
      {"five lines", "Essay\n7\n1\nBSB\nextra", false},
      {"an empty line inside makes five", "Essay\n7\n\n1\nBSB", false},
      {"an empty line among the header's four", "Essay\n7\n \nBSB\nWriting 10", false},
      {"an empty line among the criteria", "Essay\n7\n1\nBSB\nWriting 10\n\nGrammar 5", false},
      {"a grade that is not a whole number", "Essay\n7a\n1\nBSB\nWriting 10", false},
      {"a later line without points at its end", "Essay\n7\n1\nBSB\nWriting 10\n5 Grammar", false},
      {"a NUL", "Essay\n7\n1\nBSB\nWriting\0 10"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(handlers::ReadWholeTemplate(c.text).has_value(), c.whole);
  }
  // Only the two ends of the message are trimmed: the name keeps its trailing blank and the first
  // criterion keeps both of its blanks, while the last criterion loses the one at its end.
  auto whole = handlers::ReadWholeTemplate(" Essay \n7\n1\nBSB\n Essay writing 10 \nReading\t5 \n");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->tmpl.Name, "Essay ");
  EXPECT_EQ(whole->tmpl.Header, (models::Header{"7", "1", "BSB"}));
  EXPECT_EQ(whole->criteria_lines, (std::vector<std::string>{" Essay writing 10 ", "Reading\t5"}));
}

TEST(WholeTemplateStepTest, StoresHeaderAndCriteriaTogetherOrNamesThePartAndTheLineRefused) {
  // Dereferences the result unchecked, so each text in the table must pass ReadWholeTemplate, even
  // in the cases refused later for a length, a range or a count.
  auto answer = [](const std::string& text) { return *handlers::ReadWholeTemplate(text); };
  models::Template stored;
  stored.ID = 12;
  stored.Name = "Essay";
  stored.UserID = kTeacher;
  stored.Header = {"7", "1", "BSB"};
  // The same object is expected in both writes, so the header and the criteria are stored under
  // one ID and one owner.
  stored.Criteria = models::ReadCriteria({"Essay writing 10", "Reading\t5"});
  // Builds the expected refusal: the part and line at fault, the reason, then the header prompt.
  // The prompt is appended directly, so the reason has to bring its own line breaks. That is why
  // some cases add one after the text they look up and the case of the maximum does not.
  auto refused = [](std::string part, int line, std::string refusal) {
    return rendered::Outcome{
        .actions = {Sent{"The template in one message, " + part + ", line " + std::to_string(line) +
                             ":\n" + refusal + kHeaderPrompt,
                         kToTemplates}}};
  };
  // One over the limit of 150. The exam type of 51 letters is likewise one over its limit of 50.
  const std::string long_name(151, 'n');
  std::string many = "Essay\n7\n1\nBSB";
  for (int i = 0; i < 51; ++i) many += "\nC" + std::to_string(i) + " 1";
  struct Case {
    const char* what;
    std::string text;
    // The number checked against the limit on templates: 3 lets the template through, while 300 is
    // refused at a limit of 300. The cases refused for their content pass 0, so this limit cannot
    // be the cause.
    common::Result<std::size_t> kept;
    rendered::Outcome want;
  } cases[] = {
      {"accepted: both stages in one transaction",
       "Essay\n7\n1\nBSB\nEssay writing 10\nReading\t5",
       std::size_t{3},
       {.writes = {db::AddTemplateStageFirst(stored), db::AddTemplateStageSecond(stored)},
        .stage = "main",
        .actions = {Sent{.text = InEnglish(Text::kTemplateAdded), .stop_if_failed = true},
                    Shown{"templates", Format(handlers::kTemplatesFailed)}},
        .if_write_failed = {{Sent{"An error has occured. {error}", kToTemplates}}}}},
      {"a name too long: the header, line 1", long_name + "\n7\n1\nBSB\nWriting 10", std::size_t{0},
       refused("the header", 1,
               InEnglish(Text::kTooLong, {{"text", handlers::Quoted(long_name)}, {"limit", 150}}) +
                   "\n")},
      {"an exam type too long: the header, line 4",
       "Essay\n7\n1\n" + std::string(51, 'e') + "\nWriting 10", std::size_t{0},
       refused("the header", 4,
               InEnglish(Text::kTooLong,
                         {{"text", handlers::Quoted(std::string(51, 'e'))}, {"limit", 50}}) +
                   "\n")},
      {"a maximum out of range: the criteria, its line in the message",
       "Essay\n7\n1\nBSB\nWriting 10\nReading comprehension 0", std::size_t{0},
       refused("the criteria", 6,
               InEnglish(Text::kMaximumOutOfRange, {{"number", 6},
                                                    {"line", "Reading comprehension 0"},
                                                    {"lowest", 1},
                                                    {"highest", 1000}}))},
      {"too many criteria: the criteria, the first line over", many, std::size_t{0},
       refused("the criteria", 55, InEnglish(Text::kTooManyCriteria, {{"limit", 50}}) + "\n")},
      {"at the limit of templates",
       "Essay\n7\n1\nBSB\nWriting 10",
       std::size_t{300},
       {.actions = {Sent{InEnglish(Text::kTooManyTemplates, {{"limit", 300}}), kToTemplates}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 12 is the reserved ID, the same as in stored, which the accepted case needs for its two
    // writes to match.
    rendered::ExpectOutcome(handlers::DecideWholeTemplate(Asking(kTeacher, c.text, "add_template"),
                                                          answer(c.text), 12, c.kept),
                            c.want);
  }
}

TEST(TemplateCriteriaStepTest, StoresValidCriteriaOfTheStagesTemplateAndOtherwiseAsksAgain) {
  // What the lookup of the stage's template returns: a header already stored, with no criteria so
  // far.
  models::Template found;
  found.ID = 12;
  found.Name = "Essay";
  found.UserID = kTeacher;
  found.Header = {"7", "1", "BSB"};
  // The second write is expected with only the ID, the owner and the criteria filled in. Name and
  // header stay empty here although found has them, so the expectation does not take them over
  // from the row that was read.
  models::Template stored;
  stored.ID = 12;
  stored.UserID = kTeacher;
  // The lines are kept as typed: Speaking has its blanks on both sides and Grammar its plus sign.
  // Writing has none in front, because trimming the whole answer removed them.
  stored.Criteria = models::ReadCriteria({"Writing 10", "  Speaking 10 ", "Grammar +5"});
  struct Case {
    const char* what;
    std::string text;
    // Either the template or a lookup failure. When it is gone, the answer is refused even though
    // the criteria are valid, and nothing is written.
    common::Result<models::Template> found;
    rendered::Outcome want;
  } cases[] = {
      {"valid criteria",
       "  Writing 10\n  Speaking 10 \nGrammar +5\n",
       found,
       {.writes = {db::AddTemplateStageSecond(stored)},
        .stage = "main",
        .actions = {Sent{.text = InEnglish(Text::kTemplateAdded),
                         .stage_if_failed = "addTemplateCriteria_12",
                         .stop_if_failed = true},
                    Shown{"templates", Format(handlers::kTemplatesFailed)}},
        .if_write_failed = {{Sent{InEnglish(Text::kErrorOccured)}}}}},
      {"the stage's template is gone",
       "Writing 10",
       common::Fail(db::NotFound(db::MissingTemplateText(12))),
       {.actions = {Logged{"template with ID12doesn't exist"},
                    Sent{InEnglish(Text::kErrorOccured)}}}},
      {"a criterion worth nothing: its line is named and the criteria are asked again",
       "Writing 10\n Speaking 0 \nGrammar 5",
       found,
       {.actions = {Sent{
            "❌ Line 2, \"Speaking 0\": a criterion is worth from 1 to 1000 points.\n\n" +
                std::string(kCriteriaPrompt),
            InlineKeyboard{{{"Return back", "Return to templates by deleteing ID: 12"}}}}}}},
      {"the first of several maximums out of range is named",
       "Writing 1001\nGrammar -5\nReading 9223372036854775807",
       found,
       {.actions = {Sent{
            "❌ Line 1, \"Writing 1001\": a criterion is worth from 1 to 1000 points.\n\n" +
                std::string(kCriteriaPrompt),
            InlineKeyboard{{{"Return back", "Return to templates by deleteing ID: 12"}}}}}}},
      {"a criterion that does not end with whole points: its line is named",
       "Reading comprehension 10\nSpeaking ten\nGrammar 5",
       found,
       {.actions = {Sent{
            "❌ Line 2, \"Speaking ten\": a criterion ends with its points, a whole number.\n\n" +
                std::string(kCriteriaPrompt),
            InlineKeyboard{{{"Return back", "Return to templates by deleteing ID: 12"}}}}}}},
      {"a NUL in a line: the prompt alone comes back, as for no slip on a line",
       std::string("Writing 10\nSpe\0aking 10", 23),
       found,
       {.actions = {Sent{
            kCriteriaPrompt,
            InlineKeyboard{{{"Return back", "Return to templates by deleteing ID: 12"}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(handlers::DecideTemplateCriteria(
                                Asking(kTeacher, c.text, "addTemplateCriteria_12"), c.found),
                            c.want);
  }
}

TEST(TemplateDeletionTest, DeletesTheConfirmedTemplateAndStaysReadyForAnotherConfirmation) {
  // The criteria and the header are left empty, since the expected delete is built from the ID and
  // the teacher alone.
  models::Template found;
  found.ID = 12;
  found.Name = "Essay";
  found.UserID = kTeacher;
  struct Case {
    const char* what;
    // The three cases are a template that was found, one that was not and a read that failed. Not
    // finding it is an ordinary answer and is not logged, while a failed read is logged and the
    // teacher is asked to try later. In both of these nothing is deleted from the database, yet
    // the card is still removed from the chat.
    common::Result<models::Template> found;
    // The stage is "delete template" in each outcome, even after a failed write, so the teacher
    // can confirm another deletion without starting over.
    rendered::Outcome want;
  } cases[] = {
      {"the teacher's template",
       found,
       {.writes = {db::DeleteTemplate(12, kTeacher)},
        .stage = "delete template",
        .actions = {Deleted{Format(handlers::kCardDeleteFailed)},
                    Sent{InEnglish(Text::kTemplateDeleted)},
                    Shown{"templates", Format(handlers::kTemplatesFailed)}},
        .if_write_failed = {{Deleted{Format(handlers::kCardDeleteFailed)},
                             Sent{InEnglish(Text::kTryAgainLater)}}},
        .stage_if_write_failed = "delete template"}},
      {"a template that is gone or another teacher's",
       common::Fail(db::NotFound(db::MissingTemplateText(12))),
       {.stage = "delete template",
        .actions = {Deleted{Format(handlers::kCardDeleteFailed)},
                    Sent{InEnglish(Text::kTemplateMissing)}}}},
      {"the template could not be read",
       common::Fail(ReadFailure("reading a template")),
       {.stage = "delete template",
        .actions = {Deleted{Format(handlers::kCardDeleteFailed)},
                    Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading a "
                           "template)"},
                    Sent{InEnglish(Text::kTryAgainLater)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The ID in the button's text and the ID of the found template are both 12, and the delete is
    // expected with the teacher's ID as well, which ties it to the teacher's own rows.
    rendered::ExpectOutcome(
        handlers::DecideTemplateDeletion(
            Asking(kTeacher, "Delete template with ID 12", "delete template"), c.found),
        c.want);
  }
}

}  // namespace
