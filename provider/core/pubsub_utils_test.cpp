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

// Every form of one topic names it in full where a request takes nothing
// else; the short form keeps its own project, never becomes a name under
// the subscription's.
TEST(PubsubNameTest, TopicForms) {
  struct Case {
    std::string topic, computed, full;
  } cases[] = {
      {"t", "projects/p/topics/t", "projects/p/topics/t"},
      {"o/t", "projects/p/topics/o/t", "projects/o/topics/t"},
      {"projects/o/topics/t", "projects/o/topics/t", "projects/o/topics/t"},
      {"https://pubsub.example.com/v1/projects/o/topics/t", "https://pubsub.example.com/v1/projects/o/topics/t",
       "projects/o/topics/t"},
      {"//pubsub.example.com/projects/o/topics/t", "//pubsub.example.com/projects/o/topics/t",
       "projects/o/topics/t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getComputedTopicName("p", c.topic), c.computed) << c.topic;
    EXPECT_EQ(pubsubTopicFullName("p", c.topic), c.full) << c.topic;
  }
}

}  // namespace
}  // namespace provider::core
