// An error's words for the log: what each layer it crossed was doing, added
// up, never in the text a teacher may read.

#include "common/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

common::Result<int> Inner() {
  return common::Fail(common::ErrorKind::kDatabase, "FATAL: terminating connection");
}

common::Result<int> Middle() {
  ASSIGN_OR_RETURN(int value, Inner(), "reading a class");
  return value;
}

common::Status Outer() {
  RETURN_IF_ERROR(Middle(), "showing a class card");
  return {};
}

TEST(ErrorContext, EachLayerAddsItsWordsAfterTheInnerOnesForTheLogOnly) {
  auto done = Outer();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text, "FATAL: terminating connection");
  EXPECT_EQ(done.error().Logged(),
            "FATAL: terminating connection (while reading a class, while showing a class card)");
}

TEST(ErrorContext, ALayerWithoutWordsAddsNothing) {
  auto read = Middle();
  ASSERT_FALSE(read);
  common::Error error = read.error();
  error.AddContext("");
  EXPECT_EQ(error.Logged(), "FATAL: terminating connection (while reading a class)");
}

}  // namespace
