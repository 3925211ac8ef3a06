// Inputs that the fuzz targets under fuzz/ once found to break a parser,
// kept so that the fixes stay in place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"

namespace {

TEST(SplitRegression, AnEmptySeparatorGivesTheTextBackWholeInsteadOfLoopingForever) {
  EXPECT_EQ(common::Split("a_b", ""), std::vector<std::string>{"a_b"});
  EXPECT_EQ(common::Split("", ""), std::vector<std::string>{""});
}

}  // namespace
