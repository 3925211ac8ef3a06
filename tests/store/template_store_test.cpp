#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "db/pool.h"
#include "db/templates.h"
#include "support/store_test.h"

namespace {

constexpr std::int64_t kTeacher = 5'000'000'001;  // needs more than 32 bits
constexpr std::int64_t kOtherTeacher = 42;

template <class T>
std::optional<common::ErrorKind> FailureKind(const common::Result<T>& result) {
  if (result) return std::nullopt;
  return result.error().kind;
}

class TemplateStoreTest : public testsupport::StoreTest {
 protected:
  std::int64_t AddHeader(std::int64_t user, std::string name,
                         std::vector<std::string> header = {"7", "1", "BSB"}) {
    models::Template tmpl;
    tmpl.Name = std::move(name);
    tmpl.UserID = user;
    tmpl.Header = std::move(header);
    auto id = db::AddTemplateStageFirst(pool(), tmpl);
    EXPECT_TRUE(id) << id.error().text;
    return id.value_or(0);
  }

  std::int64_t AddComplete(std::int64_t user, std::string name,
                           const std::vector<std::string>& criteria = {"Writing 10"}) {
    std::int64_t id = AddHeader(user, std::move(name));
    models::Template tmpl;
    tmpl.ID = id;
    tmpl.UserID = user;
    tmpl.Criteria = common::json::EncodeStringArray(criteria);
    auto stored = db::AddTemplateStageSecond(pool(), tmpl);
    EXPECT_TRUE(stored) << stored.error().text;
    return id;
  }

  std::int64_t Count() { return std::stoll(Scalar("SELECT count(*) FROM templates")); }
};

TEST_F(TemplateStoreTest, UserWithoutTemplatesGetsAnEmptyListAndNoError) {
  AddComplete(kOtherTeacher, "Not yours");
  auto templates = db::GetTemplatesByUserID(pool(), kTeacher);
  ASSERT_TRUE(templates) << templates.error().text;
  EXPECT_TRUE(templates->empty());
}

TEST_F(TemplateStoreTest, HeaderComesBackFromBothReadsAsTheSameTextsInOrder) {
  const std::vector<std::vector<std::string>> headers = {
      {"11", "3", "1-BSB"},
      {"+007", "first, \"second\"", "{CHSB}"},
      {"NULL", "", "back\\slash"},
      {" 6 ", "четверть", "exam\ttype"},
  };
  for (const auto& header : headers) {
    SCOPED_TRACE(header[1]);
    std::int64_t id = AddHeader(kTeacher, "Name with, comma", header);
    auto one = db::GetTemplateByUserID(pool(), kTeacher, id);
    ASSERT_TRUE(one) << one.error().text;
    EXPECT_EQ(one->Header, header);
    EXPECT_EQ(one->Name, "Name with, comma");
    EXPECT_EQ(one->UserID, kTeacher);
    auto all = db::GetTemplatesByUserID(pool(), kTeacher);
    ASSERT_TRUE(all) << all.error().text;
    ASSERT_FALSE(all->empty());
    EXPECT_EQ(all->back(), *one);
  }
}

TEST_F(TemplateStoreTest, TemplateBetweenTheTwoStepsIsListedAndFoundWithEmptyCriteria) {
  std::int64_t id = AddHeader(kTeacher, "Half made");
  auto all = db::GetTemplatesByUserID(pool(), kTeacher);
  ASSERT_TRUE(all) << all.error().text;
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().ID, id);
  EXPECT_EQ(all->front().Criteria, "");
  EXPECT_EQ(all->front().ClassID, 0);
  auto one = db::GetTemplateByUserID(pool(), kTeacher, id);
  ASSERT_TRUE(one) << one.error().text;
  EXPECT_EQ(one->Criteria, "");
}

TEST_F(TemplateStoreTest, SecondStepStoresCriteriaReturnsTheNameAndASecondCallReplacesThem) {
  std::int64_t id = AddHeader(kTeacher, "Essay <B&W>");
  models::Template tmpl;
  tmpl.ID = id;
  tmpl.UserID = kTeacher;
  for (const std::vector<std::string>& criteria :
       {std::vector<std::string>{"Writing 10", " Speaking 10 ", "<Tags>&co 5"},
        std::vector<std::string>{"Grammar -5"}}) {
    tmpl.Criteria = common::json::EncodeStringArray(criteria);
    auto name = db::AddTemplateStageSecond(pool(), tmpl);
    ASSERT_TRUE(name) << name.error().text;
    EXPECT_EQ(*name, "Essay <B&W>");
    auto stored = db::GetTemplateByUserID(pool(), kTeacher, id);
    ASSERT_TRUE(stored) << stored.error().text;
    auto decoded = common::json::DecodeStringArray(stored->Criteria);
    ASSERT_TRUE(decoded) << decoded.error().text;
    EXPECT_EQ(*decoded, criteria);
  }
}

TEST_F(TemplateStoreTest, SecondStepForATemplateTheUserDoesNotHaveFailsAndChangesNothing) {
  std::int64_t mine = AddHeader(kTeacher, "Mine");
  std::int64_t theirs = AddHeader(kOtherTeacher, "Theirs");
  const struct {
    const char* name;
    std::int64_t id;
  } cases[] = {{"another user's template", theirs}, {"an ID that never existed", mine + 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    models::Template tmpl;
    tmpl.ID = c.id;
    tmpl.UserID = kTeacher;
    tmpl.Criteria = R"(["Writing 10"])";
    auto name = db::AddTemplateStageSecond(pool(), tmpl);
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().kind, common::ErrorKind::kNoRow);
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM templates WHERE criteria IS NOT NULL"), "0");
}

TEST_F(TemplateStoreTest, LookupOfATemplateTheUserDoesNotHaveFailsWithTheMissingTemplateText) {
  std::int64_t theirs = AddComplete(kOtherTeacher, "Theirs");
  const struct {
    const char* name;
    std::int64_t id;
    const char* text;
  } cases[] = {
      {"another user's template", theirs, "template with ID1doesn't exist"},
      {"an ID that never existed", 12, "template with ID12doesn't exist"},
      {"a negative ID", -5, "template with ID-5doesn't exist"},
      {"the largest ID", std::numeric_limits<std::int64_t>::max(),
       "template with ID9223372036854775807doesn't exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = db::GetTemplateByUserID(pool(), kTeacher, c.id);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind, common::ErrorKind::kNoRow);
    EXPECT_EQ(found.error().text, c.text);
  }
}

TEST_F(TemplateStoreTest, ListFollowsAscendingIDAndHoldsOnlyTheUsersTemplates) {
  std::int64_t first = AddComplete(kTeacher, "B first");
  AddComplete(kOtherTeacher, "Theirs");
  std::int64_t second = AddHeader(kTeacher, "A second");
  std::int64_t third = AddComplete(kTeacher, "C third");
  auto all = db::GetTemplatesByUserID(pool(), kTeacher);
  ASSERT_TRUE(all) << all.error().text;
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].ID, first);
  EXPECT_EQ((*all)[1].ID, second);
  EXPECT_EQ((*all)[2].ID, third);
  for (const auto& tmpl : *all) EXPECT_EQ(tmpl.UserID, kTeacher);
}

TEST_F(TemplateStoreTest, DeleteRemovesOnceThenReportsNothingDeletedAndSparesOtherUsers) {
  std::int64_t mine = AddComplete(kTeacher, "Mine");
  std::int64_t theirs = AddComplete(kOtherTeacher, "Theirs");

  auto foreign = db::DeleteTemplate(pool(), theirs, kTeacher);
  ASSERT_TRUE(foreign) << foreign.error().text;
  EXPECT_FALSE(*foreign);

  auto first = db::DeleteTemplate(pool(), mine, kTeacher);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_TRUE(*first);
  auto again = db::DeleteTemplate(pool(), mine, kTeacher);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_FALSE(*again);

  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(db::GetTemplateByUserID(pool(), kOtherTeacher, theirs));
}

TEST_F(TemplateStoreTest, DeletingAnIncompleteTemplateNeverTakesAFinishedOrForeignOne) {
  std::int64_t complete = AddComplete(kTeacher, "Complete");
  std::int64_t theirs = AddHeader(kOtherTeacher, "Theirs, incomplete");
  std::int64_t incomplete = AddHeader(kTeacher, "Incomplete");
  const struct {
    const char* name;
    std::int64_t id;
    bool deleted;
  } cases[] = {
      {"the user's finished template", complete, false},
      {"another user's incomplete template", theirs, false},
      {"the user's incomplete template", incomplete, true},
      {"the same template again", incomplete, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto deleted = db::DeleteIncompleteTemplate(pool(), c.id, kTeacher);
    ASSERT_TRUE(deleted) << deleted.error().text;
    EXPECT_EQ(*deleted, c.deleted);
  }
  EXPECT_TRUE(db::GetTemplateByUserID(pool(), kTeacher, complete));
  EXPECT_TRUE(db::GetTemplateByUserID(pool(), kOtherTeacher, theirs));
  EXPECT_EQ(Count(), 2);
}

TEST_F(TemplateStoreTest, ManyMoreLookupsThanPooledConnectionsAllSucceed) {
  std::int64_t id = AddComplete(kTeacher, "Often read");
  for (int i = 0; i < 50; ++i) {
    auto found = db::GetTemplateByUserID(pool(), kTeacher, id);
    ASSERT_TRUE(found) << "lookup " << i << ": " << found.error().text;
    auto missing = db::GetTemplateByUserID(pool(), kTeacher, id + 1);
    ASSERT_FALSE(missing);
    ASSERT_EQ(missing.error().kind, common::ErrorKind::kNoRow) << "lookup " << i;
  }
}

TEST_F(TemplateStoreTest, EveryOperationReturnsTheDatabaseErrorWhenTheServerIsUnreachable) {
  auto unreachable = db::Pool::Create("host=127.0.0.1 port=1 connect_timeout=2");
  ASSERT_TRUE(unreachable) << unreachable.error().text;
  pool_ = *unreachable;
  models::Template tmpl{
      .ID = 1, .Name = "n", .UserID = kTeacher, .Header = {"1", "2", "3"}, .Criteria = "[]"};
  const struct {
    const char* name;
    std::optional<common::ErrorKind> failure;
  } cases[] = {
      {"GetTemplatesByUserID", FailureKind(db::GetTemplatesByUserID(pool(), kTeacher))},
      {"GetTemplateByUserID", FailureKind(db::GetTemplateByUserID(pool(), kTeacher, 1))},
      {"AddTemplateStageFirst", FailureKind(db::AddTemplateStageFirst(pool(), tmpl))},
      {"AddTemplateStageSecond", FailureKind(db::AddTemplateStageSecond(pool(), tmpl))},
      {"DeleteTemplate", FailureKind(db::DeleteTemplate(pool(), 1, kTeacher))},
      {"DeleteIncompleteTemplate", FailureKind(db::DeleteIncompleteTemplate(pool(), 1, kTeacher))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.failure, common::ErrorKind::kDatabase);
  }
}

}  // namespace
