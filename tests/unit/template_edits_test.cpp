// A template changed or copied from its card: the answers read against the
// stored template, and the steps' decisions, without a database or a chat.

#include "handlers/template_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/templates.h"
#include "handlers/failures.h"
#include "handlers/vocabulary.h"
#include "support/step_table.h"
#include "support/texts.h"

namespace {

namespace vocab = handlers::vocab;
using handlers::Text;
using rendered::Asking;
using rendered::Deleted;
using rendered::Format;
using rendered::Logged;
using rendered::ReadFailure;
using rendered::Sent;
using rendered::Shown;
using telegram::InlineKeyboard;
using testsupport::InEnglish;
using vocab::TemplatePart;

// Larger than 4294967295, so an ID cut to 32 bits anywhere on the way would come out as a
// different teacher.
constexpr std::int64_t kTeacher = 5'000'000'001;
// Expected under the questions and under the refusals that lead back to the card. The 12 in its
// data has to match the ID set in Stored().
const InlineKeyboard kToCard = {{{"Return back", "Manage template with ID 12"}}};

// The finished template that answers are read against. Its header holds grade, quarter and exam
// type in that order, which is also the order of lines in a header answer. Tests take copies and
// change single fields, so a new value here shifts the expected texts further down.
models::Template Stored() {
  models::Template tmpl;
  tmpl.ID = 12;
  tmpl.UserID = kTeacher;
  tmpl.Name = "СОР 1";
  tmpl.Header = {"7", "2", "СОР"};
  // The second line has outer spaces and an inner tab on purpose. The criteria question below
  // shows it as "Жазылым\t6", with the outer spaces gone and the tab kept.
  tmpl.Criteria = models::ReadCriteria({"Понимание прочитанного 5", " Жазылым\t6 "});
  return tmpl;
}

// Stage and button data are plain strings that must be read back into the same template and part,
// so the exact spelling is checked as well as the round trip.
TEST(TemplateVocabulary, AChangeNamesItsTemplateAndOneOfThreePartsInStageAndButton) {
  // The smallest 64-bit ID, written as a subtraction because 9223372036854775808 does not fit a
  // signed 64-bit literal before the minus is applied. It shows that the sign and all 19 digits
  // survive.
  const vocab::TemplatePartRef ref{-9'223'372'036'854'775'807 - 1, TemplatePart::kCriteria};
  EXPECT_EQ(vocab::EditTemplateStage(ref), "EditTemplate_-9223372036854775808_2");
  EXPECT_EQ(vocab::ParseEditTemplateStage(vocab::EditTemplateStage(ref)), ref);
  EXPECT_EQ(vocab::ChangeTemplateData({12, TemplatePart::kName}), "Change template 12 0");
  EXPECT_EQ(vocab::ParseChangeTemplateData("Change template 12 1"),
            (vocab::TemplatePartRef{12, TemplatePart::kHeader}));
  // The parts run from 0 to 2, so 3 and -1 sit just outside on either side. The rest lack the
  // part, have an ID that is not a number, or carry a field too many.
  for (const char* unknown : {"EditTemplate_12_3", "EditTemplate_12_-1", "EditTemplate_12",
                              "EditTemplate_x_0", "EditTemplate_12_0_1"}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(vocab::ParseEditTemplateStage(unknown));
  }
  // The button data keeps the same rules with spaces in place of underscores: part 3, no part, and
  // a letter for the ID are all refused.
  for (const char* unknown :
       {"Change template 12 3", "Change template 12", "Change template a 1"}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(vocab::ParseChangeTemplateData(unknown));
  }
}

// Each case runs one typed answer through ReadChangeAnswer and expects either a whole template or
// a refusal text. Spaces around a value or a dash do not count: " СОР 2 " becomes "СОР 2", and "
// -" in a header line still keeps the old exam type.
TEST(TemplateChangeAnswer, ChecksAsMakingATemplateDoesAndADashKeepsAValue) {
  const models::Template old = Stored();
  // Applies a change to a fresh copy, so an expected template differs from the stored one in the
  // named field alone and a stray edit to another field fails the comparison.
  auto with = [&](auto change) {
    models::Template tmpl = old;
    change(tmpl);
    return tmpl;
  };
  // Refused criteria are reported by line, counted from 1: "Айтылым он" is the second line and has
  // no number at its end. The prompt follows, so the teacher can answer again.
  const std::string refused_line =
      InEnglish(Text::kCriterionRefused, {{"number", 2}, {"line", "Айтылым он"}}) +
      InEnglish(Text::kCriteriaPrompt);
  const struct {
    const char* what;
    TemplatePart part;
    // The answer as typed. The long name has 151 characters against a limit of 150, and its
    // refusal quotes 39 of them plus an ellipsis, 40 characters in all.
    std::string text;
    // Empty when the answer is refused. A lone dash is not a refusal: it gives back the old
    // template unchanged.
    std::optional<models::Template> changed;
    std::string refusal;
  } cases[] = {
      {"a new name", TemplatePart::kName, " СОР 2 ",
       with([](models::Template& t) { t.Name = "СОР 2"; }), ""},
      {"- keeps the name", TemplatePart::kName, "-", old, ""},
      {"a name of two lines", TemplatePart::kName, "СОР\n2", std::nullopt,
       InEnglish(Text::kNameOneLine)},
      {"a name too long", TemplatePart::kName, std::string(151, 'n'), std::nullopt,
       InEnglish(Text::kTooLong, {{"text", std::string(39, 'n') + "…"}, {"limit", 150}})},
      {"a new quarter, - keeping the rest", TemplatePart::kHeader, "-\n3\n -",
       with([](models::Template& t) { t.Header.quarter = "3"; }), ""},
      {"another grade", TemplatePart::kHeader, "8\n2\nСОР",
       with([](models::Template& t) { t.Header.grade = "8"; }), ""},
      {"a grade that is not a number", TemplatePart::kHeader, "8 сынып\n2\nСОР", std::nullopt,
       InEnglish(Text::kEditHeaderRefused)},
      {"two lines", TemplatePart::kHeader, "8\n2", std::nullopt,
       InEnglish(Text::kEditHeaderRefused)},
      {"- alone keeps the header", TemplatePart::kHeader, "-", old, ""},
      {"criteria in phrases", TemplatePart::kCriteria, "Оқылым (мәтін) 5\nЖазылым 6",
       with([](models::Template& t) {
         // Brackets and spaces belong to the criterion's name; the last word is its maximum. The
         // expected value goes through ReadCriteria too, so parsed criteria are compared.
         t.Criteria = models::ReadCriteria({"Оқылым (мәтін) 5", "Жазылым 6"});
       }),
       ""},
      {"a line without points", TemplatePart::kCriteria, "Оқылым 5\nАйтылым он", std::nullopt,
       refused_line},
      {"a maximum out of range", TemplatePart::kCriteria, "Оқылым 1001", std::nullopt,
       InEnglish(Text::kMaximumOutOfRange,
                 {{"number", 1}, {"line", "Оқылым 1001"}, {"lowest", 1}, {"highest", 1000}}) +
           InEnglish(Text::kCriteriaPrompt)},
      {"- keeps the criteria", TemplatePart::kCriteria, " - ", old, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto answer = handlers::ReadChangeAnswer(old, c.part, c.text);
    EXPECT_EQ(answer.changed, c.changed);
    // An accepted answer must render to an empty string here, so a template and a refusal never
    // come together.
    EXPECT_EQ(handlers::Render(handlers::Language::kEnglish, answer.refusal), c.refusal);
  }
}

// The four lines are name, grade, quarter and exam type. In "СОР 2\n-\n3\n-" the dashes keep grade
// 7 and type СОР, while the quarter goes from 2 to 3.
TEST(TemplateCopyAnswer, TakesFourLinesADashKeepingTheOldAndTheSameCriteria) {
  const models::Template old = Stored();
  auto copy = handlers::ReadCopyAnswer(old, "СОР 2\n-\n3\n-");
  // Stops the test here on failure, since the lines below dereference the optional.
  ASSERT_TRUE(copy.changed);
  EXPECT_EQ(copy.changed->Name, "СОР 2");
  EXPECT_EQ(copy.changed->Header, (models::Header{"7", "3", "СОР"}));
  EXPECT_EQ(copy.changed->Criteria, old.Criteria);
  // The copy must not carry ID 12 along. It stays 0 until DecideCopy is given the new ID.
  EXPECT_EQ(copy.changed->ID, 0);
  // Three lines, a grade that is not a number, and five lines. The last is refused for its line
  // count although every line is a dash, and all three get the same text.
  for (const char* refused : {"СОР 2\n7\n3", "СОР 2\nжеті\n3\nСОР", "-\n-\n-\n-\n-"}) {
    SCOPED_TRACE(refused);
    auto answer = handlers::ReadCopyAnswer(old, refused);
    EXPECT_FALSE(answer.changed);
    EXPECT_EQ(handlers::Render(handlers::Language::kEnglish, answer.refusal),
              InEnglish(Text::kCopyRefused));
  }
}

// The steps are called directly with a question, the result of the read and, for copies, a
// template count and a new ID, so each decision is compared as data.
TEST(TemplateEditStepsTest, ChangeOrCopyTheOwnersFinishedTemplateAndTellAMissingOne) {
  const models::Template old = Stored();
  models::Template renamed = old;
  renamed.Name = "СОР 2";
  models::Template copy = old;
  // The ID handed to DecideCopy in the cases below. Owner, header and criteria stay those of the
  // old template.
  copy.ID = 13;
  copy.Name = "СОР 2";
  // A not-found error, which is told to the teacher as a missing template. Any other read error,
  // as in "a read that failed", is logged and answered with a request to try later.
  const common::Result<models::Template> missing =
      common::Fail(db::NotFound(db::MissingTemplateText(12)));
  models::Template draft = old;
  // No criteria means the template is half made, and the copy step answers for it just as for a
  // missing one.
  draft.Criteria = std::nullopt;
  const Sent told_missing{InEnglish(Text::kTemplateMissing)};
  // The limit of 300 is checked at the prompt and again at the answer, because templates can be
  // added in between. At the answer the stage must also go back to main, or the teacher would stay
  // in the copy stage.
  struct Case {
    const char* what;
    handlers::Outcome outcome;
    // Left without .stage where the teacher stays put: after a refused answer or a failed read the
    // next message is still taken as the answer. if_write_failed holds what is sent when the
    // writes do not go through.
    rendered::Outcome want;
  } cases[] = {
      {"the choice of what to change",
       handlers::DecideEditChoice(Asking(kTeacher, "Edit template 12"), old),
       {.stage = "main",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kEditTemplateChoice, {{"name", "СОР 1"}}),
                         InlineKeyboard{{{"Name", "Change template 12 0"}},
                                        {{"Grade, quarter, exam type", "Change template 12 1"}},
                                        {{"Criteria", "Change template 12 2"}},
                                        {{"Return back", "Manage template with ID 12"}}}}}}},
      {"the choice for a template that is not the teacher's",
       handlers::DecideEditChoice(Asking(kTeacher, "Edit template 12"), missing),
       {.actions = {Deleted{Format(handlers::kDeleteFailed)}, told_missing}}},
      {"the name asked",
       handlers::DecideChangePrompt(Asking(kTeacher, "Change template 12 0"), old),
       {.stage = "EditTemplate_12_0",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kEditNameQuestion, {{"name", "СОР 1"}}), kToCard,
                         Format(handlers::kPromptSendFailed)}},
        .if_write_failed = {{Deleted{Format(handlers::kDeleteFailed)},
                             Sent{InEnglish(Text::kTryAgainLater),
                                  InlineKeyboard{{{"Return back", "Return to the main menu."}}},
                                  Format(handlers::kPromptSendFailed)}}}}},
      {"the criteria asked, one a line to copy",
       handlers::DecideChangePrompt(Asking(kTeacher, "Change template 12 2"), old),
       {.stage = "EditTemplate_12_2",
        .actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kEditCriteriaQuestion) +
                             "Понимание прочитанного 5\nЖазылым\t6\n" +
                             InEnglish(Text::kEditCriteriaAsk),
                         kToCard, Format(handlers::kPromptSendFailed)}},
        .if_write_failed = {{Deleted{Format(handlers::kDeleteFailed)},
                             Sent{InEnglish(Text::kTryAgainLater),
                                  InlineKeyboard{{{"Return back", "Return to the main menu."}}},
                                  Format(handlers::kPromptSendFailed)}}}}},
      {"a half-made template is not copied",
       handlers::DecideCopyPrompt(Asking(kTeacher, "Copy template 12"), draft, std::size_t{1}),
       {.actions = {Deleted{Format(handlers::kDeleteFailed)}, told_missing}}},
      {"a copy at the limit of templates",
       handlers::DecideCopyPrompt(Asking(kTeacher, "Copy template 12"), old, std::size_t{300}),
       {.actions = {Deleted{Format(handlers::kDeleteFailed)},
                    Sent{InEnglish(Text::kTooManyTemplates, {{"limit", 300}}), kToCard}}}},
      {"a new name stored, then the card",
       handlers::DecideChange(Asking(kTeacher, "СОР 2", "EditTemplate_12_0"), old),
       {.writes = {db::UpdateTemplateName(renamed)},
        .stage = "main",
        .actions = {Sent{InEnglish(Text::kTemplateChanged)},
                    Shown{"template 12", Format(handlers::kClassFailed)}},
        .if_write_failed = {{Sent{InEnglish(Text::kTryAgainLater)}}}}},
      {"- stores nothing and shows the card",
       handlers::DecideChange(Asking(kTeacher, "-", "EditTemplate_12_1"), old),
       {.stage = "main", .actions = {Shown{"template 12", Format(handlers::kClassFailed)}}}},
      {"a refused answer keeps the stage",
       handlers::DecideChange(Asking(kTeacher, "8\n2", "EditTemplate_12_1"), old),
       {.actions = {Sent{InEnglish(Text::kEditHeaderRefused), kToCard}}}},
      {"a change of a template gone meanwhile",
       handlers::DecideChange(Asking(kTeacher, "СОР 2", "EditTemplate_12_0"), missing),
       {.stage = "main", .actions = {told_missing}}},
      {"a read that failed",
       handlers::DecideChange(Asking(kTeacher, "СОР 2", "EditTemplate_12_0"),
                              common::Fail(ReadFailure("reading a template"))),
       {.actions = {Logged{"FATAL: terminating connection (SQLSTATE 57P01) (while reading a "
                           "template)"},
                    Sent{InEnglish(Text::kTryAgainLater)}}}},
      {"the copy stored with the same criteria, then its card",
       handlers::DecideCopy(Asking(kTeacher, "СОР 2\n-\n-\n-", "CopyTemplate_12"), old,
                            std::size_t{1}, 13),
       {.writes = {db::AddTemplateStageFirst(copy), db::AddTemplateStageSecond(copy)},
        .stage = "main",
        .actions = {Sent{InEnglish(Text::kTemplateCopied)},
                    Shown{"template 13", Format(handlers::kClassFailed)}},
        .if_write_failed = {{Sent{InEnglish(Text::kTryAgainLater)}}}}},
      {"the copy answered at the limit",
       handlers::DecideCopy(Asking(kTeacher, "СОР 2\n-\n-\n-", "CopyTemplate_12"), old,
                            std::size_t{300}, 13),
       {.stage = "main",
        .actions = {Sent{InEnglish(Text::kTooManyTemplates, {{"limit", 300}}), kToCard}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rendered::ExpectOutcome(c.outcome, c.want);
  }
}

}  // namespace
