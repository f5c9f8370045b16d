#include "provider/core/pubsub_utils.h"

#include <re2/re2.h>

#include "platform/format.h"
#include "provider/core/regexp.h"

namespace provider::core {

std::string getComputedSubscriptionName(const std::string& project, const std::string& subscription) {
  static const re2::RE2& re = mustCompile("projects\\/.*\\/subscriptions\\/.*");
  if (regexpFind(re, subscription)) return subscription;
  return platform::Sprintf("projects/%s/subscriptions/%s", project, subscription);
}

std::string getComputedTopicName(const std::string& project, const std::string& topic) {
  static const re2::RE2& re = mustCompile("projects\\/.*\\/topics\\/.*");
  if (regexpFind(re, topic)) return topic;
  return platform::Sprintf("projects/%s/topics/%s", project, topic);
}

}  // namespace provider::core
