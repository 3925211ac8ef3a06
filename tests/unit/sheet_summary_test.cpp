/*
 * Checks ParseSummary, which turns a JSON body into a summary of assessments and labels or into an
 * error with an HTTP status and a message. The first tests read accepted bodies, then the label
 * table, the size limits and the refusals follow. Size limits answer 413 and malformed content
 * answers 400. The limits come from the header's constants, and the small body builders make
 * requests that sit exactly on a limit or one past it. Refusals are compared by a part of the
 * message, which has to name the place of the fault without repeating the value found there.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "sheet/summary.h"

namespace sheet {
namespace {

using nlohmann::json;
using namespace std::chrono;

TEST(ParseSummary, ReadsTheBotsRequest) {
  // Two members that the parser does not know, one among the labels and one at the top, are put in
  // on purpose: both must be passed over without failing the request. The second assessment gives
  // only a teacher and pupils, to show what the omitted members become.
  auto summary = ParseSummary(R"({"year":"2026/2027","quarter":"2","exam":"СОР","grade":"7",
    "date":"2027-01-03","assessments":[
      {"teacher":"Aigul Sarsenova","template":"СОР 1 Алгебра","grade":"7","class":"7A",
       "date":"2026-10-20","pupils":25,"absent":2,"max":25,"totals":[18,20.0,-7]},
      {"teacher":"Ben","pupils":3}],
    "labels":{"title":"Сводный отчёт","subtotal":"Итого: {grade}","no such label":"ignored"},
    "no such member":[1,2]})");
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  EXPECT_EQ(summary->year, "2026/2027");
  EXPECT_EQ(summary->quarter, "2");
  EXPECT_EQ(summary->exam, "СОР");
  EXPECT_EQ(summary->grade, "7");
  EXPECT_EQ(summary->date, year_month_day(year{2027}, month{1}, day{3}));
  ASSERT_EQ(summary->assessments.size(), 2u);
  const AssessmentResult& first = summary->assessments[0];
  EXPECT_EQ(first.teacher, "Aigul Sarsenova");
  EXPECT_EQ(first.template_name, "СОР 1 Алгебра");
  EXPECT_EQ(first.grade, "7");
  EXPECT_EQ(first.class_name, "7A");
  EXPECT_EQ(first.date, year_month_day(year{2026}, month{10}, day{20}));
  EXPECT_EQ(first.pupils, 25);
  EXPECT_EQ(first.absent, 2);
  EXPECT_EQ(first.max, 25);
  // A number written as 20.0 counts as whole and becomes 20, and a total may be negative, unlike
  // pupils or absent. Three totals fit here because 25 pupils less 2 absent leaves room for 23.
  EXPECT_EQ(first.totals, (std::vector<std::int64_t>{18, 20, -7}));
  // Whatever is left out is empty, zero or none.
  const AssessmentResult& second = summary->assessments[1];
  EXPECT_EQ(second.teacher, "Ben");
  EXPECT_EQ(second.template_name, "");
  EXPECT_EQ(second.grade, "");
  EXPECT_EQ(second.date, std::nullopt);
  EXPECT_EQ(second.pupils, 3);
  EXPECT_EQ(second.absent, 0);
  EXPECT_EQ(second.max, 0);
  EXPECT_TRUE(second.totals.empty());
  EXPECT_EQ(summary->labels.title, "Сводный отчёт");
  EXPECT_EQ(summary->labels.subtotal, "Итого: {grade}");
  // Compared with a default-constructed SummaryLabels, not with a literal, so the default can be
  // reworded without touching this test.
  EXPECT_EQ(summary->labels.total, SummaryLabels{}.total) << "a label left out stays English";
}

TEST(ParseSummary, CountsNullMembersAsMissingOnes) {
  // Every member named here is null, including the ones that are otherwise a string, a day, a
  // number, a list or an object, so each kind of reader has to accept null and not report a wrong
  // type.
  auto summary = ParseSummary(R"({"year":null,"quarter":null,"exam":null,"grade":null,
    "date":null,"labels":null,"assessments":[{"teacher":null,"template":null,"grade":null,
    "class":null,"date":null,"pupils":null,"absent":null,"max":null,"totals":null}]})");
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  EXPECT_EQ(summary->year, "");
  EXPECT_EQ(summary->date, std::nullopt);
  ASSERT_EQ(summary->assessments.size(), 1u);
  EXPECT_EQ(summary->assessments[0].pupils, 0);
  EXPECT_TRUE(summary->assessments[0].totals.empty());
  // The list itself may be null as well, which gives no assessments, whereas a null member inside
  // an assessment still leaves that assessment in the list.
  auto empty = ParseSummary(R"({"assessments":null})");
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_TRUE(empty->assessments.empty());
}

TEST(ParseSummary, ReadsEveryLabelKeyIntoItsOwnLabel) {
  json labels = json::object();
  for (const auto& label : kSummaryLabelKeys) {
    // Each label's text is made from its own key, so two keys wired to each other's member show up
    // as different texts. A common text for all of them would hide such a swap.
    labels[std::string(label.key)] = "«" + std::string(label.key) + "»";
  }
  auto summary = ParseSummary(json{{"labels", labels}}.dump());
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  std::set<std::string> seen;
  for (const auto& label : kSummaryLabelKeys) {
    SCOPED_TRACE(label.key);
    // label.member is a pointer to a member of SummaryLabels, so the same table entry that names
    // the key also picks the field to compare. If two keys shared one member, only one of their
    // texts could remain there and the other comparison would fail.
    EXPECT_EQ(summary->labels.*label.member, "«" + std::string(label.key) + "»");
    // insert() reports false in second when the key is already in the set. A repeated key would
    // otherwise go unnoticed, since it writes the same text into the labels object twice.
    EXPECT_TRUE(seen.insert(std::string(label.key)).second) << "a key named twice";
    EXPECT_NE(SummaryLabels{}.*label.member, "") << "every label has an English default";
  }
  // Works as long as SummaryLabels holds nothing but Word members. A Word added to the struct
  // without an entry in the table makes the left side larger by sizeof(Word), and the test fails
  // until the key is added.
  EXPECT_EQ(sizeof(SummaryLabels), std::size(kSummaryLabelKeys) * sizeof(Word))
      << "every label has a key";
}

// n assessments of one pupil each, or one assessment of n totals.
std::string Assessments(std::size_t n) {
  // For n = 2 this gives {"assessments":[{},{}]}. An empty object is a valid assessment, so the
  // number of assessments is the only thing that can be refused.
  std::string body = R"({"assessments":[)";
  for (std::size_t i = 0; i < n; ++i) body += i ? ",{}" : "{}";
  return body + "]}";
}
std::string Totals(std::size_t n) {
  // pupils is set to n because an assessment may not hold more totals than pupils present. With
  // fewer pupils the body would be refused with 400 before or instead of the 413 that the limit
  // test looks for.
  std::string body = R"({"assessments":[{"pupils":)" + std::to_string(n) + R"(,"totals":[)";
  for (std::size_t i = 0; i < n; ++i) body += i ? ",0" : "0";
  return body + "]}]}";
}
// A body of exactly n bytes: a small request padded with blanks.
std::string BodyOfBytes(std::size_t n) {
  std::string body = R"({"year":"2026/2027"})";
  // JSON allows blanks after the value, so the padding changes the size but not the meaning. n
  // must be at least the 20 bytes of the request, since a smaller n would cut it off.
  body.resize(n, ' ');
  return body;
}

// Each limit is tested as a pair: the value at the limit is accepted, and the next one is refused
// with 413. An off-by-one in the parser, such as >= in place of >, fails the first of the pair.
TEST(ParseSummary, TakesEveryLimitUpToItAndRefusesOnePast) {
  struct Case {
    const char* name;
    std::string body;
    int status;  // 0: accepted
    const char* mentions;
  } cases[] = {
      {"the most assessments", Assessments(kMaxSummaryAssessments), 0, ""},
      {"one assessment more", Assessments(kMaxSummaryAssessments + 1), 413, "too many assessments"},
      {"the most totals", Totals(kMaxSummaryTotals), 0, ""},
      {"one total more", Totals(kMaxSummaryTotals + 1), 413, "too many totals"},
      {"the largest body", BodyOfBytes(kMaxSummaryBodyBytes), 0, ""},
      {"one byte more", BodyOfBytes(kMaxSummaryBodyBytes + 1), 413,
       "the body is larger than 33554432 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto summary = ParseSummary(c.body);
    if (c.status == 0) {
      // The message is evaluated only if the check fails, as gtest skips the streamed part
      // otherwise. That matters because error() may be called only on a result without a value.
      EXPECT_TRUE(summary.has_value()) << summary.error().message;
      continue;
    }
    // ASSERT and not EXPECT, since the lines below call error(). It leaves the whole test, so the
    // cases after a wrongly accepted body are not run.
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error().status, c.status);
    EXPECT_NE(summary.error().message.find(c.mentions), std::string::npos)
        << summary.error().message;
  }
}

// The totals count over all assessments together, not per assessment.
TEST(ParseSummary, CountsTheTotalsOfAllAssessmentsTogether) {
  // Each half is within the limit, but the two together exceed it by one or two. For a limit of
  // 1000, half is 501 and the sum 1002; for 1001, half is 501 again and the sum is still 1002.
  const std::size_t half = kMaxSummaryTotals / 2 + 1;
  // The pupils match the totals, which keeps the assessment valid by itself and leaves the common
  // count as the sole reason to refuse.
  json assessment = {{"pupils", half}, {"totals", std::vector<int>(half, 1)}};
  // The inner braces become a JSON array, because their elements are objects; nlohmann makes an
  // object only from a list of pairs that start with a string.
  auto summary = ParseSummary(json{{"assessments", {assessment, assessment}}}.dump());
  ASSERT_FALSE(summary.has_value());
  EXPECT_EQ(summary.error().status, 413);
  EXPECT_NE(summary.error().message.find("too many totals"), std::string::npos);
}

// The largest summary the bot may send, every member of every assessment
// given: within the service's own bounds on a body's values.
TEST(ParseSummary, AcceptsTheLargestSummaryWithEveryMemberGiven) {
  // Integer division, so the totals of all assessments together come to the limit or slightly
  // below it, never above.
  const std::size_t per = kMaxSummaryTotals / kMaxSummaryAssessments;
  // per + 3 pupils less 3 absent leaves exactly per present, the highest number of totals this
  // assessment may hold.
  json assessment = {{"teacher", "Aigul Sarsenova"},
                     {"template", "СОР 1 Алгебра"},
                     {"grade", "7"},
                     {"class", "7A"},
                     {"date", "2026-10-20"},
                     {"pupils", per + 3},
                     {"absent", 3},
                     {"max", 25},
                     {"totals", std::vector<int>(per, 18)}};
  json labels = json::object();
  for (const auto& label : kSummaryLabelKeys) labels[std::string(label.key)] = "word";
  json body = {{"year", "2026/2027"},
               {"quarter", "2"},
               {"exam", "СОР"},
               {"grade", "7"},
               {"date", "2027-01-03"},
               {"labels", labels},
               {"assessments", json::array()}};
  for (std::size_t i = 0; i < kMaxSummaryAssessments; ++i)
    body["assessments"].push_back(assessment);
  auto summary = ParseSummary(body.dump());
  ASSERT_TRUE(summary.has_value()) << summary.error().message;
  EXPECT_EQ(summary->assessments.size(), kMaxSummaryAssessments);
  EXPECT_EQ(summary->assessments.back().totals.size(), per);
}

TEST(ParseSummary, RefusesBadBodiesNamingWhereButNeverWhat) {
  // "Secret" stands for what a member held: it must never be repeated in the
  // answer, which the service logs.
  const std::string one = R"({"assessments":[{"pupils":3,)";
  const std::string later = R"({"assessments":[{},{},)";
  struct Case {
    const char* name;
    std::string body;
    int status;
    // A fragment of the message, enough to pin the path and the kind of fault. With 3 pupils and 1
    // absent, for instance, 2 are present, so a list of 3 totals is refused with both members
    // named.
    const char* mentions;
  } cases[] = {
      {"not JSON", "Secret", 400, "not valid JSON"},
      {"a list at the top", R"(["Secret"])", 400, "must be a JSON object"},
      {"the year a number", R"({"year":2026})", 400, "year is a number, not a string"},
      {"the quarter a list", R"({"quarter":["Secret"]})", 400, "quarter is an array"},
      {"the exam too long", R"({"exam":")" + std::string(40000, 'x') + R"("})", 400,
       "exam is longer than 32767 bytes"},
      {"the grade an object", R"({"grade":{"Secret":1}})", 400, "grade is an object"},
      {"the date a name", R"({"date":"Secret"})", 400, "date must be a day"},
      {"a date that does not exist", R"({"date":"2027-02-30"})", 400, "date must be a day"},
      {"the assessments an object", R"({"assessments":{"Secret":1}})", 400,
       "assessments must be a list, not an object"},
      {"an assessment a text", later + R"("Secret"]})", 400,
       "assessments[2] is a string, not an object"},
      {"a teacher a number", later + R"({"teacher":7}]})", 400,
       "assessments[2].teacher is a number"},
      {"a template too long", later + R"({"template":")" + std::string(40000, 'x') + R"("}]})", 400,
       "assessments[2].template is longer"},
      {"a class a boolean", later + R"({"class":true}]})", 400,
       "assessments[2].class is a boolean"},
      {"a grade a number", later + R"({"grade":7}]})", 400, "assessments[2].grade is a number"},
      {"an assessment's date a name", later + R"({"date":"Secret"}]})", 400,
       "assessments[2].date must be a day"},
      {"the pupils a text", later + R"({"pupils":"Secret"}]})", 400,
       "assessments[2].pupils is a string, not a number"},
      {"the pupils below zero", later + R"({"pupils":-1}]})", 400,
       "assessments[2].pupils is below zero"},
      {"the absent below zero", later + R"({"pupils":3,"absent":-1}]})", 400,
       "assessments[2].absent is below zero"},
      {"the pupils a fraction", later + R"({"pupils":2.5}]})", 400,
       "assessments[2].pupils is not a whole number"},
      {"the maximum a text", later + R"({"max":"25"}]})", 400, "assessments[2].max is a string"},
      {"more absent than pupils", later + R"({"pupils":3,"absent":4}]})", 400,
       "assessments[2].absent is more than assessments[2].pupils"},
      {"the totals a number", one + R"("totals":18}]})", 400,
       "assessments[0].totals must be a list, not a number"},
      {"a total a text", one + R"("totals":[18,"Secret"]}]})", 400,
       "assessments[0].totals[1] is a string, not a number"},
      {"a total a fraction", one + R"("totals":[18.5]}]})", 400,
       "assessments[0].totals[0] is not a whole number"},
      {"a total beyond 64 bits", one + R"("totals":[9223372036854775808]}]})", 400,
       "assessments[0].totals[0] is beyond the 64-bit range"},
      {"more totals than pupils present", one + R"("absent":1,"totals":[1,2,3]}]})", 400,
       "assessments[0].totals has more numbers than assessments[0].pupils less "
       "assessments[0].absent"},
      {"the labels a list", R"({"labels":["Secret"]})", 400, "labels must be an object"},
      {"a label a number", R"({"labels":{"subtotal":5}})", 400, "labels.subtotal is a number"},
      {"a label too long", R"({"labels":{"unfinished":")" + std::string(201, 'x') + R"("}})", 400,
       "labels.unfinished is longer than 200 bytes"},
      {"nested ever deeper", std::string(10000, '[') + std::string(10000, ']'), 400,
       "nested deeper than 32 levels"},
      {"millions of tiny values",
       R"({"Secret":[)" +
           [] {
             // Builds kMaxSummaryValues + 1 zeros, one past the limit, under a member the parser
             // does not know: ignored members count too. At two bytes a value the body stays far
             // below the size limit, so the value count is what refuses it.
             std::string zeros = "0";
             for (std::size_t i = 0; i < kMaxSummaryValues; ++i) zeros += ",0";
             return zeros;
           }() +
           "]}",
       413, "more than 1000000 values"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto summary = ParseSummary(c.body);
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error().status, c.status);
    EXPECT_NE(summary.error().message.find(c.mentions), std::string::npos)
        << summary.error().message;
    // Checked for every case, though only some bodies contain the word; for those, echoing the
    // faulty value or an unknown key would fail here.
    EXPECT_EQ(summary.error().message.find("Secret"), std::string::npos) << summary.error().message;
  }
}

}  // namespace
}  // namespace sheet
