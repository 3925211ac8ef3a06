// The template store against a real PostgreSQL ($TEST_DATABASE_URL).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "db/templates.h"
#include "support/store_test.h"

namespace {

constexpr std::int64_t kTeacher = 5'000'000'001;  // needs more than 32 bits
constexpr std::int64_t kOtherTeacher = 42;

// The helpers write rows through the store's own statements, in the two steps a template is made
// in: AddHeader stores the name and header under a reserved ID, StoreCriteria adds the criteria,
// and AddComplete runs both. A failed statement is recorded as a test failure, but the helper
// still returns.
class TemplateStoreTest : public testsupport::StoreTest {
 protected:
  std::int64_t AddHeader(std::int64_t user, std::string name,
                         models::Header header = {"7", "1", "BSB"}) {
    auto id = db::NextTemplateID(pool());
    EXPECT_TRUE(id) << id.error().Logged();
    models::Template tmpl;
    // EXPECT_TRUE lets the helper go on after a failed reservation, so value_or is needed: a
    // failed result has no value to read, and the insert is then tried with ID 0.
    tmpl.ID = id.value_or(0);
    tmpl.Name = std::move(name);
    tmpl.UserID = user;
    tmpl.Header = std::move(header);
    auto stored = pool().Query(db::AddTemplateStageFirst(tmpl));
    EXPECT_TRUE(stored) << stored.error().Logged();
    return tmpl.ID;
  }

  // The name the second step returns, or nothing when it stored nothing.
  std::optional<std::string> StoreCriteria(std::int64_t user, std::int64_t id,
                                           const std::vector<std::string>& criteria) {
    models::Template tmpl;
    tmpl.ID = id;
    tmpl.UserID = user;
    tmpl.Criteria = models::ReadCriteria(criteria);
    auto stored = pool().Query(db::AddTemplateStageSecond(tmpl));
    EXPECT_TRUE(stored) << stored.error().Logged();
    // Zero rows from a query that succeeded mean no template matched both the ID and the user. A
    // failed query gives nullopt too, but has already been recorded as a failure above.
    if (!stored || stored->size() == 0) return std::nullopt;
    return stored->Text(0, 0).value_or("");
  }

  // Whether a deletion took a row; a failure is a test failure.
  bool MustDelete(const db::Statement& statement) {
    auto rows = pool().Query(statement);
    EXPECT_TRUE(rows) << rows.error().Logged();
    return rows && rows->affected() == 1;
  }

  std::int64_t AddComplete(std::int64_t user, std::string name,
                           const std::vector<std::string>& criteria = {"Writing 10"}) {
    std::int64_t id = AddHeader(user, std::move(name));
    EXPECT_TRUE(StoreCriteria(user, id, criteria));
    return id;
  }

  // Counts the rows of all users, so a change to another teacher's rows shows too. The expected
  // numbers rely on an empty table when a test starts.
  std::int64_t Count() { return std::stoll(Scalar("SELECT count(*) FROM templates")); }
};

TEST_F(TemplateStoreTest, UserWithoutTemplatesGetsAnEmptyListAndNoError) {
  // With another teacher's row in the table, an empty list proves that the read filters by user,
  // not merely that nothing is stored.
  AddComplete(kOtherTeacher, "Not yours");
  auto templates = db::GetTemplatesByUserID(pool(), kTeacher);
  ASSERT_TRUE(templates) << templates.error().text;
  EXPECT_TRUE(templates->empty());
}

TEST_F(TemplateStoreTest, HeaderComesBackFromBothReadsAsTheSameTextsInOrder) {
  // Commas, quotes, braces, backslashes, blanks at the edges, an empty text and the bare word NULL
  // need quoting or escaping in a PostgreSQL array literal, or they come back changed. "+007"
  // would lose its sign and zeros if it were read as a number on the way.
  const std::vector<models::Header> headers = {
      {"11", "3", "1-BSB"},
      {"+007", "first, \"second\"", "{CHSB}"},
      {"NULL", "", "back\\slash"},
      {" 6 ", "четверть", "exam\ttype"},
  };
  for (const auto& header : headers) {
    SCOPED_TRACE(header.quarter);
    std::int64_t id = AddHeader(kTeacher, "Name with, comma", header);
    auto one = db::GetTemplateByUserID(pool(), kTeacher, id);
    ASSERT_TRUE(one) << one.error().text;
    EXPECT_EQ(one->Header, header);
    EXPECT_EQ(one->Name, "Name with, comma");
    EXPECT_EQ(one->UserID, kTeacher);
    auto all = db::GetTemplatesByUserID(pool(), kTeacher);
    ASSERT_TRUE(all) << all.error().text;
    ASSERT_FALSE(all->empty());
    // Each pass adds a row with a higher ID, so the newest template is the last in the ascending
    // list. Comparing it whole with the single lookup checks that both reads fill the same fields.
    EXPECT_EQ(all->back(), *one);
  }
}

TEST_F(TemplateStoreTest, TemplateBetweenTheTwoStepsIsListedAndFoundWithEmptyCriteria) {
  std::int64_t id = AddHeader(kTeacher, "Half made");
  auto all = db::GetTemplatesByUserID(pool(), kTeacher);
  ASSERT_TRUE(all) << all.error().text;
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().ID, id);
  EXPECT_EQ(all->front().Criteria, std::nullopt);
  auto one = db::GetTemplateByUserID(pool(), kTeacher, id);
  ASSERT_TRUE(one) << one.error().text;
  EXPECT_EQ(one->Criteria, std::nullopt);
}

TEST_F(TemplateStoreTest, SecondStepStoresCriteriaReturnsTheNameAndASecondCallReplacesThem) {
  std::int64_t id = AddHeader(kTeacher, "Essay <B&W>");
  // The second list is shorter, one criterion after three, so criteria that were appended or
  // merged rather than replaced would show in the comparison.
  for (const std::vector<std::string>& criteria :
       {std::vector<std::string>{"Writing 10", " Speaking 10 ", "<Tags>&co 5"},
        std::vector<std::string>{"Grammar -5"}}) {
    EXPECT_EQ(StoreCriteria(kTeacher, id, criteria), "Essay <B&W>");
    auto stored = db::GetTemplateByUserID(pool(), kTeacher, id);
    ASSERT_TRUE(stored) << stored.error().text;
    // The expected value passes through the same ReadCriteria as the stored one, so this checks
    // storing and reading back, not how a criterion's text is parsed.
    EXPECT_EQ(stored->Criteria, models::ReadCriteria(criteria));
  }
}

TEST_F(TemplateStoreTest, SecondStepForATemplateTheUserDoesNotHaveReturnsNoRowAndChangesNothing) {
  std::int64_t mine = AddHeader(kTeacher, "Mine");
  std::int64_t theirs = AddHeader(kOtherTeacher, "Theirs");
  const struct {
    const char* name;
    std::int64_t id;
  } cases[] = {{"another user's template", theirs}, {"an ID that never existed", mine + 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StoreCriteria(kTeacher, c.id, {"Writing 10"}), std::nullopt);
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM templates WHERE criteria IS NOT NULL"), "0");
}

TEST_F(TemplateStoreTest, LookupOfATemplateTheUserDoesNotHaveFailsWithTheMissingTemplateText) {
  // The expected text below names ID 1, so this must be the first template reserved in the test,
  // with the numbering started afresh before it. A template added above this line would shift the
  // number.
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
    // A foreign template gives the same kind and form of error as an ID that was never used, so
    // the answer does not reveal that the ID is taken.
    EXPECT_EQ(found.error().kind, common::ErrorKind::kNoRow);
    EXPECT_EQ(found.error().text, c.text);
  }
}

TEST_F(TemplateStoreTest, ListFollowsAscendingIDAndHoldsOnlyTheUsersTemplates) {
  // The names run B, A, C while the IDs rise, and the second template has no criteria. Ordering by
  // name or leaving out half-made templates would therefore break the checks below.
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

TEST_F(TemplateStoreTest, ANameOrAHeaderChangedTakesOnlyTheOwnersTemplateAndKeepsTheRest) {
  std::int64_t mine = AddComplete(kTeacher, "СОР 1", {"Понимание прочитанного 5"});
  std::int64_t theirs = AddComplete(kOtherTeacher, "Theirs");
  auto before = db::GetTemplateByUserID(pool(), kOtherTeacher, theirs);
  ASSERT_TRUE(before) << before.error().text;

  models::Template changed;
  changed.ID = mine;
  changed.UserID = kTeacher;
  changed.Name = "СОР 2, \"жаңа\"";
  changed.Header = {"8", "3", "СОР"};
  for (const auto& statement :
       {db::UpdateTemplateName(changed), db::UpdateTemplateHeader(changed)}) {
    auto done = pool().Query(statement);
    ASSERT_TRUE(done) << done.error().Logged();
    EXPECT_EQ(done->affected(), 1);
  }
  auto after = db::GetTemplateByUserID(pool(), kTeacher, mine);
  ASSERT_TRUE(after) << after.error().text;
  EXPECT_EQ(after->Name, changed.Name);
  EXPECT_EQ(after->Header, changed.Header);
  // The changed template holds no criteria, so an update that wrote the whole template instead of
  // one column would have cleared them.
  EXPECT_EQ(after->Criteria, models::ReadCriteria({"Понимание прочитанного 5"}));

  // Another teacher's ID in the statement changes nothing.
  changed.ID = theirs;
  for (const auto& statement :
       {db::UpdateTemplateName(changed), db::UpdateTemplateHeader(changed)}) {
    auto done = pool().Query(statement);
    ASSERT_TRUE(done) << done.error().Logged();
    EXPECT_EQ(done->affected(), 0);
  }
  EXPECT_EQ(db::GetTemplateByUserID(pool(), kOtherTeacher, theirs), before);
}

TEST_F(TemplateStoreTest, DeleteRemovesOnceThenReportsNothingDeletedAndSparesOtherUsers) {
  std::int64_t mine = AddComplete(kTeacher, "Mine");
  std::int64_t theirs = AddComplete(kOtherTeacher, "Theirs");

  // The foreign deletion runs first, while that row still exists, so false can come only from the
  // owner condition. Both arguments are plain integers, template ID first and user second;
  // swapping them would compile unnoticed.
  EXPECT_FALSE(MustDelete(db::DeleteTemplate(theirs, kTeacher)));
  EXPECT_TRUE(MustDelete(db::DeleteTemplate(mine, kTeacher)));
  EXPECT_FALSE(MustDelete(db::DeleteTemplate(mine, kTeacher)));

  EXPECT_EQ(Count(), 1);
  EXPECT_TRUE(db::GetTemplateByUserID(pool(), kOtherTeacher, theirs));
}

TEST_F(TemplateStoreTest, DeletingAnIncompleteTemplateNeverTakesAFinishedOrForeignOne) {
  std::int64_t complete = AddComplete(kTeacher, "Complete");
  std::int64_t theirs = AddHeader(kOtherTeacher, "Theirs, incomplete");
  std::int64_t incomplete = AddHeader(kTeacher, "Incomplete");
  // The cases run in this order and share the table: the last one counts on the row having been
  // deleted by the one before it.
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
    EXPECT_EQ(MustDelete(db::DeleteIncompleteTemplate(c.id, kTeacher)), c.deleted);
  }
  EXPECT_TRUE(db::GetTemplateByUserID(pool(), kTeacher, complete));
  EXPECT_TRUE(db::GetTemplateByUserID(pool(), kOtherTeacher, theirs));
  EXPECT_EQ(Count(), 2);
}

TEST_F(TemplateStoreTest, ManyMoreLookupsThanPooledConnectionsAllSucceed) {
  std::int64_t id = AddComplete(kTeacher, "Often read");
  // Each pass makes one lookup that finds a row and one that finds none, 100 in all. A connection
  // not handed back after either outcome would soon leave the pool short.
  for (int i = 0; i < 50; ++i) {
    auto found = db::GetTemplateByUserID(pool(), kTeacher, id);
    ASSERT_TRUE(found) << "lookup " << i << ": " << found.error().text;
    auto missing = db::GetTemplateByUserID(pool(), kTeacher, id + 1);
    ASSERT_FALSE(missing);
    ASSERT_EQ(missing.error().kind, common::ErrorKind::kNoRow) << "lookup " << i;
  }
}

TEST_F(TemplateStoreTest, ReservedIDsAreNewEachTimeAndNeverThoseOfStoredTemplates) {
  std::int64_t stored = AddComplete(kTeacher, "Stored");
  // Two reservations with nothing stored between them must still differ. With stored at 1, taking
  // the highest stored ID plus one would give 2 both times and fail the second comparison.
  auto first = db::NextTemplateID(pool());
  auto second = db::NextTemplateID(pool());
  ASSERT_TRUE(first) << first.error().Logged();
  ASSERT_TRUE(second) << second.error().Logged();
  EXPECT_GT(*first, stored);
  EXPECT_GT(*second, *first);
  // A reservation left unused (the header never stored) costs nothing but its number.
  EXPECT_EQ(Count(), 1);
  // A template stored under a reservation keeps it.
  models::Template tmpl;
  tmpl.ID = *second;
  tmpl.Name = "Reserved";
  tmpl.UserID = kTeacher;
  tmpl.Header = {"7", "1", "BSB"};
  ASSERT_TRUE(pool().Query(db::AddTemplateStageFirst(tmpl)));
  auto found = db::GetTemplateByUserID(pool(), kTeacher, *second);
  ASSERT_TRUE(found) << found.error().Logged();
  EXPECT_EQ(found->Name, "Reserved");
}

TEST_F(TemplateStoreTest, EveryOperationReturnsTheDatabaseErrorWhenTheServerIsUnreachable) {
  auto unreachable = db::Pool::Create("host=127.0.0.1 port=1 connect_timeout=2");
  ASSERT_TRUE(unreachable) << unreachable.error().text;
  // From here on pool() leads to the unreachable server, so the results gathered in the table
  // below must come after this line. Creating the pool succeeded because it contacts no server.
  pool_ = *unreachable;
  models::Template tmpl{
      .ID = 1, .Name = "n", .UserID = kTeacher, .Header = {"1", "2", "3"}, .Criteria = {{}}};
  // Brings results of different types to one: nullopt for success, a copy of the error otherwise.
  // A successful result has no error to read, hence the check.
  auto error = [](const auto& result) {
    return result ? std::optional<common::Error>() : std::optional<common::Error>(result.error());
  };
  const struct {
    const char* name;
    std::optional<common::Error> failure;
    const char* context;
  } cases[] = {
      {"GetTemplatesByUserID", error(db::GetTemplatesByUserID(pool(), kTeacher)),
       "reading the templates"},
      {"GetTemplateByUserID", error(db::GetTemplateByUserID(pool(), kTeacher, 1)),
       "reading a template"},
      {"NextTemplateID", error(db::NextTemplateID(pool())), "reserving a template's ID"},
      {"AddTemplateStageFirst", error(pool().Query(db::AddTemplateStageFirst(tmpl))),
       "storing a template's header"},
      {"AddTemplateStageSecond", error(pool().Query(db::AddTemplateStageSecond(tmpl))),
       "storing a template's criteria"},
      {"DeleteTemplate", error(pool().Query(db::DeleteTemplate(1, kTeacher))),
       "deleting a template"},
      {"DeleteIncompleteTemplate", error(pool().Query(db::DeleteIncompleteTemplate(1, kTeacher))),
       "deleting a half-made template"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.failure);
    // An unreachable server must not look like a missing template, which has the kind kNoRow, and
    // connection_lost tells it apart from a statement that the server refused.
    EXPECT_EQ(c.failure->kind, common::ErrorKind::kDatabase);
    EXPECT_TRUE(c.failure->connection_lost);
    EXPECT_EQ(c.failure->context, c.context);
  }
}

}  // namespace
