/*
 * Checks that cancelling a context reaches its descendants but not its parent, and that the
 * earlier of two nested deadlines holds.
 */
#include "platform/context.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Context, CancellationReachesChildrenAndCallbacks) {
  Context root = Context::Background();
  auto [parent, cancel] = root.WithCancel();
  Context child = parent.WithValue<int>(7);
  int called = 0;
  child.OnCancel([&] { ++called; });
  EXPECT_FALSE(child.Cancelled());
  cancel();
  EXPECT_TRUE(child.Cancelled());
  EXPECT_TRUE(parent.Cancelled());
  EXPECT_FALSE(root.Cancelled());
  EXPECT_EQ(called, 1);
  // A second cancel must not run the callbacks again, so the count stays at 1.
  cancel();
  EXPECT_EQ(called, 1);
  child.OnCancel([&] { ++called; });  // already cancelled: runs at once
  EXPECT_EQ(called, 2);
  ASSERT_NE(child.Value<int>(), nullptr);
  EXPECT_EQ(*child.Value<int>(), 7);
  EXPECT_EQ(root.Value<int>(), nullptr);
}

TEST(Context, DeadlineIsTheEarliest) {
  Context root = Context::Background();
  TimePoint t1(std::chrono::seconds(100)), t2(std::chrono::seconds(50));
  EXPECT_FALSE(root.Deadline());
  // Both nesting orders are tried, so neither the inner nor the outer deadline can win by position
  // alone.
  EXPECT_EQ(*root.WithDeadline(t1).WithDeadline(t2).Deadline(), t2);
  EXPECT_EQ(*root.WithDeadline(t2).WithDeadline(t1).Deadline(), t2);
}

}  // namespace
}  // namespace platform
