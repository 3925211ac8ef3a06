/*
 * Checks how shares draw on one budget of 100 bytes: a refused growth changes nothing, and leaving
 * the scope returns the bytes.
 */
#include <gtest/gtest.h>

#include <utility>

#include "sheet/byte_budget.h"

namespace sheet {
namespace {

TEST(ByteBudget, SharesTakeWhatIsLeftAndGiveItBackWhenTheyGo) {
  ByteBudget budget(100);
  {
    ByteShare first(budget);
    ASSERT_TRUE(first.GrowTo(60));
    ByteShare second(budget);
    EXPECT_FALSE(second.GrowTo(41)) << "past what is left";
    EXPECT_EQ(second.bytes(), 0u) << "a refused share keeps what it had";
    EXPECT_TRUE(second.GrowTo(30));
    EXPECT_TRUE(second.GrowTo(40)) << "a share grows by the difference only";
    EXPECT_TRUE(second.GrowTo(10)) << "never shrinks";
    EXPECT_EQ(budget.left(), 0u);
    // Both objects end at the closing brace, so only one may return the 60 bytes.
    ByteShare moved = std::move(first);
    EXPECT_EQ(budget.left(), 0u) << "a moved share is given back once";
  }
  EXPECT_EQ(budget.left(), 100u);
}

}  // namespace
}  // namespace sheet
