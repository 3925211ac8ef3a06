// The sheet's road decided without a database or a service: the words each
// way an order can end gives the teacher, and what the school's summary
// becomes for each group it is asked for.

#include "handlers/sheet_plan.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "handlers/screen.h"
#include "handlers/summary_plan.h"
#include "handlers/vocabulary.h"
#include "sheet_client/codec.h"
#include "support/texts.h"

namespace {

using handlers::Language;
using handlers::SheetFault;
using handlers::Text;
using testsupport::InEnglish;
namespace vocab = handlers::vocab;

// An arbitrary assessment ID; the tests only need to find the same number again in the button's
// data.
constexpr std::int64_t kAssessment = 42;

// Every way the transport fails has its own words, and English keeps the
// sentences the teacher and the operator's log have always read.
TEST(SheetPlan, EachFailureOfTheExchangeIsToldInItsOwnWords) {
  // The last two columns are the wordings for the two values of FaultText's flag: false speaks of
  // the mark sheet, true of the school's summary. Only a refusal differs between them in this
  // table.
  const struct {
    sheet_client::Failure failure;
    SheetFault fault;
    const char* sheet;
    const char* summary;
  } cases[] = {
      {sheet_client::Failure::kNoAnswer, SheetFault::kNoAnswer, "The sheet service did not answer.",
       "The sheet service did not answer."},
      {sheet_client::Failure::kRefused, SheetFault::kRefused,
       "The sheet service refused the mark sheet.",
       "The sheet service refused the school's summary."},
      {sheet_client::Failure::kNotAWorkbook, SheetFault::kNotAWorkbook,
       "The sheet service answered with something that is not a workbook.",
       "The sheet service answered with something that is not a workbook."},
  };
  // Follows a failure the way the code under test does: FaultOf turns the transport's failure into
  // a SheetFault, and FaultText turns that into words.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    EXPECT_EQ(handlers::FaultOf(c.failure), c.fault);
    EXPECT_EQ(InEnglish(handlers::FaultText(c.fault, false)), c.sheet);
    EXPECT_EQ(InEnglish(handlers::FaultText(c.fault, true)), c.summary);
  }
  // kNotRead is checked apart from the table because no transport failure there maps to it: it
  // stands for points or assessments that could not be read, not for a failed exchange.
  EXPECT_EQ(InEnglish(handlers::FaultText(SheetFault::kNotRead, false)),
            "The mark sheet's points could not be read.");
  EXPECT_EQ(InEnglish(handlers::FaultText(SheetFault::kNotRead, true)),
            "The school's assessments could not be read.");
}

TEST(SheetPlan, AMarkSheetNotMadeSaysWhyInEnglishAndOffersItAgainInEveryLanguage) {
  // The English rows expect the fault's sentence inside the notice, while the Russian row expects
  // "-" in its place. The two English texts are joined with nothing between them, so the first has
  // to end with its own blank line. The second row spells that part out literally, which pins the
  // wording as well as the choice of text.
  const struct {
    const char* what;
    handlers::Reply reply;
    Language language;
    std::string want;
  } cases[] = {
      {"the service refused it, in English",
       handlers::MarkSheetFailed(SheetFault::kRefused, kAssessment), Language::kEnglish,
       InEnglish(Text::kSheetServiceFailed, {{"error", Text::kSheetRefused}}) +
           InEnglish(Text::kSheetNotSent)},
      {"its points could not be read, in English",
       handlers::MarkSheetFailed(SheetFault::kNotRead, kAssessment), Language::kEnglish,
       "Something went wrong. Please try again later.\n\nThe mark sheet's points could not be "
       "read.\n\n" +
           InEnglish(Text::kSheetNotSent)},
      {"the service did not answer, in Russian: the notice without the English sentence",
       handlers::MarkSheetFailed(SheetFault::kNoAnswer, kAssessment), Language::kRussian,
       handlers::Render(Language::kRussian,
                        {{Text::kSheetServiceFailed, {{"error", "-"}}}, {Text::kSheetNotSent}})},
      {"Telegram refused the document: the notice alone",
       handlers::MarkSheetNotDelivered(kAssessment), Language::kKazakh,
       handlers::Render(Language::kKazakh, handlers::Phrase{Text::kSheetNotSent})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept in a local because rows, below, points into its markup.
    auto rendered = handlers::RenderReply(c.language, c.reply);
    EXPECT_EQ(rendered.text, c.want);
    const auto* rows = std::get_if<telegram::InlineKeyboard>(&rendered.markup);
    // The null check comes first, so a reply with another kind of markup fails here instead of
    // being dereferenced. Exactly one row with one button is required before it is indexed below.
    ASSERT_TRUE(rows && rows->size() == 1 && (*rows)[0].size() == 1);
    // The button has to carry the assessment's ID, since that is what ties the repeated request to
    // the points already saved.
    EXPECT_EQ((*rows)[0][0].callback_data, vocab::WithID(vocab::kAssessmentSheet, kAssessment));
  }
}

TEST(SheetPlan, ANoticeOffersOneButtonToSendItsAssessmentAgainWhateverItsID) {
  // The two ends of the 64-bit range give the longest IDs the button's data may have to hold. The
  // texts are written out in full, so a changed sentence or blank line fails here even if the text
  // table changes with it.
  struct {
    const char* what;
    handlers::Reply reply;
    std::int64_t assessment_id;
    std::string text;
  } cases[] = {
      {"the spreadsheet service failed",
       handlers::MarkSheetFailed(SheetFault::kNoAnswer, INT64_MAX), INT64_MAX,
       "Something went wrong. Please try again later.\n\nThe sheet service did not answer.\n\n❌ "
       "The mark sheet was not sent. The points you typed are saved: press \"🔁 Send the mark "
       "sheet again\" to get it without typing them again."},
      {"the document was refused", handlers::MarkSheetNotDelivered(INT64_MIN), INT64_MIN,
       "❌ The mark sheet was not sent. The points you typed are saved: press \"🔁 Send the mark "
       "sheet again\" to get it without typing them again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reply = handlers::RenderReply(Language::kEnglish, c.reply);
    EXPECT_EQ(reply.text, c.text);
    // The data is spelled out instead of built with vocab::WithID, so a change to its format shows
    // up here. The prefix is 20 bytes and INT64_MIN prints as 20 characters, which makes 40 in the
    // longest case.
    const telegram::InlineKeyboard resend = {
        {{"🔁 Send the mark sheet again",
          "Sheet of assessment " + std::to_string(c.assessment_id)}}};
    // Comparing the whole markup also rules out a second button or another row.
    EXPECT_EQ(reply.markup, telegram::ReplyMarkup(resend));
    // Telegram accepts at most 64 bytes of callback data.
    EXPECT_LE(std::get<telegram::InlineKeyboard>(reply.markup)[0][0].callback_data.size(), 64u);
  }
}

TEST(MarkSheetCaption, IsTheSummaryWhenItFits) {
  // The class and template IDs, 15 and 12, and the count of 3 all differ, so arguments passed in
  // the wrong order would change the text.
  EXPECT_EQ(
      handlers::MarkSheetCaption(Language::kEnglish, "7A", 15, 3, "Final", 12),
      "✅ The file was successfully created.\n\n\tClass name: 7A\n\tClass ID: 15\n\t"
      "Number of students in the class: 3\n\tUsed template name: Final\n\tUsed template ID: 12");
}

TEST(MarkSheetCaption, ShortensLongNamesToFitTelegramsLimit) {
  // Not const, because the last two rows are filled in after the table is built; the loops find
  // them by index, so those indexes must follow any change in the order of rows.
  struct {
    const char* name;
    std::string class_name;
    std::string template_name;
  } cases[] = {
      {"long class name", std::string(3000, 'c'), "Final"},
      {"long template name", "7A", std::string(3000, 't')},
      {"both long", std::string(900, 'c'), std::string(900, 't')},
      {"emoji count twice", std::string(), std::string()},
      {"cyrillic", std::string(), std::string()},
  };
  // Each emoji is two UTF-16 units, so 600 of them make 1200 and pass 1024, while a count of
  // characters would see only 600.
  for (int i = 0; i < 600; ++i) cases[3].class_name += "📚";
  // Each letter is two bytes in UTF-8 but one UTF-16 unit: 3000 bytes, 1500 units. A limit applied
  // to bytes would cut this name to about half the room it may use.
  for (int i = 0; i < 1500; ++i) cases[4].template_name += "Ж";
  cases[3].template_name = "Final";
  cases[4].class_name = "7A";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string caption =
        handlers::MarkSheetCaption(Language::kEnglish, c.class_name, 15, 30, c.template_name, 12);
    // Telegram limits a caption to 1024 UTF-16 units.
    EXPECT_LE(common::Utf16Length(caption), 1024u);
    EXPECT_GE(common::Utf16Length(caption), 1000u);    // the room is used, not thrown away
    EXPECT_EQ(common::ToValidUtf8(caption), caption);  // never cut inside a character
    // The ellipsis marks a shortened name, and each row here is too long to fit whole.
    EXPECT_NE(caption.find("…"), std::string::npos);
    // The cut must fall inside the names: the class ID line and the closing template ID line have
    // to survive, which cutting the finished caption at its end would not allow.
    EXPECT_NE(caption.find("\n\tClass ID: 15\n"), std::string::npos);
    EXPECT_TRUE(caption.ends_with("\n\tUsed template ID: 12"));
  }
  // A short name stays whole beside a long one.
  EXPECT_NE(handlers::MarkSheetCaption(Language::kEnglish, "7A", 1, 1, std::string(3000, 't'), 2)
                .find("Class name: 7A\n"),
            std::string::npos);
}

// One assessment of the first quarter's SAU, with its pupils' count.
models::SchoolAssessment Kept(std::int64_t id, std::int64_t teacher, std::string grade,
                              std::int64_t assessed) {
  models::SchoolAssessment one;
  one.Kept.ID = id;
  one.Kept.UserID = teacher;
  // Has to come before the header below, which moves grade away and leaves its contents
  // unspecified.
  one.Kept.ClassName = grade + "A";
  one.Kept.TemplateID = id * 10;
  one.Kept.TemplateName = "Final";
  one.Kept.Header = {std::move(grade), "1", "SAU"};
  // One criterion, so a pupil's points are a single number, as in the points table of the summary
  // test.
  one.Kept.Criteria = models::ReadCriteria({"Writing 10"});
  one.Kept.Date = "2026-10-20";
  // Equal to the assessed count, so no pupil is absent or waiting for points.
  one.Kept.Pupils = assessed;
  one.Kept.Assessed = assessed;
  return one;
}

vocab::SummaryRef GroupOf(const models::SchoolAssessment& one,
                          std::optional<std::string> grade = std::nullopt) {
  // The key comes from the date and the header, which differ only in grade between assessments
  // made by Kept. No grade means the summary is asked for the whole group.
  return {handlers::GroupKey(handlers::GroupOf(one.Kept.Date, one.Kept.Header)), std::move(grade)};
}

TEST(SummaryPlan, NothingTooLargeOrTheRequestForEachGroupAskedFor) {
  const auto seventh = Kept(1, 11, "7", 2);
  const auto eighth = Kept(2, 12, "8", 3);
  // Already at the limit on its own, so adding any other assessment passes it: with the first
  // one's 2 pupils the sum is kMaxSummaryTotals + 2, even when only grade 7 is asked for.
  const auto crowded = Kept(3, 13, "7", static_cast<std::int64_t>(handlers::kMaxSummaryTotals));
  // Rows are tied to an assessment by ID, one per pupil: assessment 1 has two rows and assessment
  // 2 has one.
  const std::vector<models::AssessedPoints> points = {{1, {8}}, {1, {9}}, {2, {10}}};
  const auto group = GroupOf(seventh);
  const auto grade7 = GroupOf(seventh, handlers::GradeKey("7"));
  // want_points_read counts assessments, not rows of points: the group that fits expects 2
  // although the points table has three rows. Where a reply is expected it is 0, because the
  // decision is made before points are fetched.
  const struct {
    const char* what;
    std::vector<models::SchoolAssessment> all;
    vocab::SummaryRef summary;
    std::optional<handlers::Reply> want_reply;  // nothing: the request is posted
    std::size_t want_points_read;
  } cases[] = {
      {"a group that holds nothing now: nothing to send", {}, group, handlers::SummaryEmpty(), 0},
      {"a group that fits: its request, both teachers' points read",
       {seventh, eighth},
       group,
       std::nullopt,
       2},
      {"a group over the pupils' totals: its grades offered, no point read",
       {seventh, eighth, crowded},
       group,
       handlers::SummaryByGrade(group, {{"7", 2}, {"8", 1}}),
       0},
      {"one grade still over them: it cannot be made",
       {seventh, crowded},
       grade7,
       handlers::SummaryGradeTooLarge(handlers::kMaxSummaryAssessments,
                                      handlers::kMaxSummaryTotals),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The choice comes first and says which assessments need their points read; the plan then
    // combines that choice with the points. The loop hands over the same points each time, even
    // where none were asked for.
    auto choice = handlers::ChooseSummary(c.all, c.summary);
    EXPECT_EQ(choice.PointsToRead().size(), c.want_points_read);
    auto plan = handlers::PlanSummary(choice, points, c.summary, Language::kRussian);
    EXPECT_EQ(plan.reply, c.want_reply);
    // True for the last two rows only. An empty group also gets a reply and reads no points, but
    // it holds nothing, so it must not be reported as too large.
    EXPECT_EQ(plan.too_large, c.want_reply && c.want_points_read == 0 && !c.all.empty());
    // A reply takes the place of the request, so such a plan has no body, and the file name and
    // caption below do not apply.
    if (c.want_reply) {
      EXPECT_FALSE(plan.body);
      continue;
    }
    ASSERT_TRUE(plan.body);
    // Both sides use the same encoder, so this checks that the plan passes on the chosen
    // assessments, points, group and language, not what the encoded format looks like.
    EXPECT_EQ(*plan.body, sheet_client::EncodeSummaryRequest(handlers::SummaryRequest(
                              choice.chosen, points, c.summary, Language::kRussian)));
    // Users 11 and 12 own the two assessments, which is why both counts are 2.
    EXPECT_EQ(choice.teachers, 2u);
    EXPECT_EQ(plan.assessments, 2u);
    EXPECT_EQ(plan.file_name,
              handlers::SummaryFileName(Language::kRussian, choice.group, choice.grade) + ".xlsx");
    EXPECT_EQ(plan.caption,
              handlers::SummaryCaption(Language::kRussian, choice.group, choice.grade, 2, 2));
  }
}

TEST(SummaryPlan, ASummaryNotMadeSaysWhyInEnglishAndOffersItAgain) {
  // No grade is set, so the button offered again must ask for the whole group.
  const vocab::SummaryRef summary{"2026 1 SAU", std::nullopt};
  // The first two rows put the fault's sentence, in its summary wording, after the notice. The
  // last has no fault to explain: the summary was made and only its delivery failed.
  const struct {
    const char* what;
    handlers::Reply reply;
    std::string want;
  } cases[] = {
      {"the service refused it", handlers::SummaryFailed(SheetFault::kRefused, summary),
       "❌ The school's summary was not made. The sheet service refused the school's summary."},
      {"its assessments could not be read", handlers::SummaryFailed(SheetFault::kNotRead, summary),
       "❌ The school's summary was not made. The school's assessments could not be read."},
      {"Telegram refused the document", handlers::SummaryNotDelivered(summary),
       InEnglish(Text::kSummaryNotSent)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto rendered = handlers::RenderReply(Language::kEnglish, c.reply);
    EXPECT_EQ(rendered.text, c.want);
    const auto* rows = std::get_if<telegram::InlineKeyboard>(&rendered.markup);
    ASSERT_TRUE(rows && rows->size() == 1 && (*rows)[0].size() == 1);
    // The button carries the same reference the failed request had, so pressing it asks for the
    // same group.
    EXPECT_EQ((*rows)[0][0].callback_data, vocab::SchoolSummaryData(summary));
  }
}

}  // namespace
