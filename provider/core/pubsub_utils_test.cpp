#include "provider/core/pubsub_utils.h"

#include <gtest/gtest.h>

namespace provider::core {
namespace {

TEST(PubsubNameTest, Completion) {
  EXPECT_EQ(getComputedSubscriptionName("p", "projects/o/subscriptions/s"), "projects/o/subscriptions/s");
  EXPECT_EQ(getComputedSubscriptionName("p", "s"), "projects/p/subscriptions/s");
  EXPECT_EQ(getComputedSubscriptionName("p", "projects/o/topics/t"), "projects/p/subscriptions/projects/o/topics/t");
  EXPECT_EQ(getComputedTopicName("p", "projects/o/topics/t"), "projects/o/topics/t");
  EXPECT_EQ(getComputedTopicName("p", "t"), "projects/p/topics/t");
}

}  // namespace
}  // namespace provider::core
