// Reading columns out of a result: text[] literals and NULLs, without a server.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"

namespace {

using Texts = std::vector<std::string>;

// The lists pick out what array syntax treats specially: commas, braces, quotes, backslashes,
// outer spaces and the word NULL. An empty list and a list holding one empty text must also stay
// distinct.
TEST(TextArrayTest, EveryListComesBackUnchangedFromItsLiteral) {
  const Texts cases[] = {
      {},
      {""},
      {"Grade 11"},
      {"11", "Quarter 2", "Exam"},
      {"a,b", "{braces}", "q\"uote", "back\\slash", "\\\"", ""},
      {"NULL", "null", "  spaced  ", "line\nbreak", "tab\there"},
      {"Кириллица", "📚 Classes", "’"},
  };
  for (const auto& items : cases) {
    SCOPED_TRACE(testing::PrintToString(items));
    db::Param literal = db::TextArray(items);
    // Stops the test before the literal is dereferenced; an empty Param has no text to parse.
    ASSERT_TRUE(literal.has_value());
    auto parsed = db::ParseTextArray(*literal);
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(*parsed, items);
  }
}

// Elements may come bare or quoted, mixed in one literal. Inside quotes a backslash makes the next
// character literal, so the array text "a\\b" reads as a\b and "c\"d" as c"d.
TEST(TextArrayTest, ReadsTheFormsPostgresqlWrites) {
  struct Case {
    const char* literal;
    Texts items;
  } cases[] = {
      {"{}", {}},
      {"{a}", {"a"}},
      {"{11,\"Quarter 2\",Exam}", {"11", "Quarter 2", "Exam"}},
      {"{\"\",\"\"}", {"", ""}},
      {"{\"NULL\"}", {"NULL"}},
      {"{\"a\\\\b\",\"c\\\"d\"}", {"a\\b", "c\"d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    auto parsed = db::ParseTextArray(c.literal);
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(*parsed, c.items);
  }
}

// A bare NULL is refused because a list of plain strings cannot hold it, whereas the quoted "NULL"
// above is an ordinary text. Nested arrays and characters after a closing quote fail as well, and
// the failure is a database error, not a partial list.
TEST(TextArrayTest, RefusesWhatIsNotAListOfTexts) {
  for (const char* literal :
       {"", "{", "}", "a,b", "{a", "{\"open}", "{a,NULL}", "{{a},{b}}", "{\"a\"b}"}) {
    SCOPED_TRACE(literal);
    auto parsed = db::ParseTextArray(literal);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, common::ErrorKind::kDatabase);
  }
}

// A result built by hand: one row whose columns hold the given values (nullopt is NULL).
db::Rows OneRow(const std::vector<std::optional<std::string>>& values) {
  // libpq accepts a null connection here, which is what makes a result possible without a server.
  // The unique_ptr owns it until Rows takes it over.
  std::unique_ptr<PGresult, db::PGresultDeleter> result(
      PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
  std::vector<std::string> names;
  std::vector<PGresAttDesc> attributes(values.size());
  // All names are stored before any pointer to them is taken. Growing the vector moves its
  // strings, and a pointer into a short string would then dangle.
  for (std::size_t i = 0; i < values.size(); ++i) names.push_back("c" + std::to_string(i));
  for (std::size_t i = 0; i < values.size(); ++i) {
    attributes[i] = PGresAttDesc{};
    attributes[i].name = names[i].data();
    // In PostgreSQL -1 marks a type of variable length, as text is.
    attributes[i].typlen = -1;
  }
  // Columns must be set before values, since PQsetvalue checks the column number against them.
  // libpq copies the descriptions, so the local names may go out of scope afterwards.
  EXPECT_TRUE(
      PQsetResultAttrs(result.get(), static_cast<int>(attributes.size()), attributes.data()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string copy = values[i].value_or("");
    // Row 0 does not exist until the first call: PQsetvalue appends a row when the index equals
    // the current row count. A null pointer with length -1 stores NULL, while an empty text has
    // length 0 and stays a value.
    EXPECT_TRUE(PQsetvalue(result.get(), 0, static_cast<int>(i), values[i] ? copy.data() : nullptr,
                           values[i] ? static_cast<int>(copy.size()) : -1));
  }
  return db::Rows(std::move(result));
}

// The empty bytes come from a NULL without an error, so a caller of Json cannot tell NULL from an
// empty value. The other readers report NULL as a failure.
TEST(RowsTest, ANullJsonColumnReadsAsEmptyBytesAndAnyOtherNullFails) {
  db::Rows rows = OneRow({std::nullopt, "[10, 8, 5]", std::nullopt, "{a,b}"});
  EXPECT_EQ(rows.Json(0, 0), "");
  EXPECT_EQ(rows.Json(0, 1), "[10, 8, 5]");
  EXPECT_FALSE(rows.Int64(0, 0));
  EXPECT_FALSE(rows.Text(0, 2));
  EXPECT_FALSE(rows.TextArray(0, 2));
  EXPECT_FALSE(rows.Bool(0, 0));
  auto header = rows.TextArray(0, 3);
  ASSERT_TRUE(header) << header.error().text;
  EXPECT_EQ(*header, (Texts{"a", "b"}));
}

// The error of a read that must fail; an empty error when it did not.
template <class T>
common::Error ErrorOf(const common::Result<T>& read) {
  return read ? common::Error() : read.error();
}

TEST(RowsTest, AValueThatCannotBeReadNamesItsColumnAndTable) {
  db::Rows rows = OneRow({std::nullopt, "12abc", "yes", "{a"});
  // The reads run while this table is being built, before set_table is called, so these messages
  // name the column alone.
  struct {
    const char* what;
    common::Error error;
    std::string text;
  } cases[] = {
      {"a NULL", ErrorOf(rows.Text(0, 0)), R"(column "c0" is NULL)"},
      {"not an integer", ErrorOf(rows.Int64(0, 1)), R"(column "c1" is not an integer: "12abc")"},
      {"not a boolean", ErrorOf(rows.Bool(0, 2)), R"(column "c2" is not a boolean: "yes")"},
      {"not a list", ErrorOf(rows.TextArray(0, 3)), R"(column "c3" is not a list of texts: "{a")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.error.kind, common::ErrorKind::kDatabase);
    EXPECT_EQ(c.error.text, c.text);
  }
  // The table name is added to errors of reads made after this call.
  rows.set_table("classes");
  EXPECT_EQ(ErrorOf(rows.Int64(0, 0)).text, R"(column "c0" of table classes is NULL)");
}

TEST(RowsTest, ReadsIntegersStrictlyAndRefusesAColumnBeyondTheRow) {
  db::Rows rows = OneRow({"-9223372036854775808", "12abc", "t"});
  // The smallest 64-bit value must parse without overflow. The fallback 0 turns a failed read into
  // a mismatch here, so no separate check is needed.
  EXPECT_EQ(rows.Int64(0, 0).value_or(0), INT64_MIN);
  EXPECT_FALSE(rows.Int64(0, 1));
  EXPECT_EQ(rows.Bool(0, 2).value_or(false), true);
  // The row has columns 0 to 2 and the result has row 0, so column 3 and, below, row 1 lie just
  // past the end and must give an error.
  EXPECT_FALSE(rows.Int64(0, 3));
  EXPECT_FALSE(rows.Text(1, 0));
}

}  // namespace
