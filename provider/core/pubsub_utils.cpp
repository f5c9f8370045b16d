/*
 * Expands the forms in which a Pub/Sub topic or subscription may be given into full "projects/..."
 * names.
 */
#include "provider/core/pubsub_utils.h"

#include <re2/re2.h>

#include "platform/format.h"
#include "provider/core/regexp.h"

namespace provider::core {

std::string getComputedSubscriptionName(const std::string& project, const std::string& subscription) {
  static const re2::RE2& re = mustCompile("projects\\/.*\\/subscriptions\\/.*");
  // A full name is returned unchanged, so its own project wins over `project`; "s" under "p"
  // becomes "projects/p/subscriptions/s".
  if (regexpFind(re, subscription)) return subscription;
  return platform::Sprintf("projects/%s/subscriptions/%s", project, subscription);
}

std::string getComputedTopicName(const std::string& project, const std::string& topic) {
  static const re2::RE2& re = mustCompile("projects\\/.*\\/topics\\/.*");
  if (regexpFind(re, topic)) return topic;
  return platform::Sprintf("projects/%s/topics/%s", project, topic);
}

std::string pubsubTopicFullName(const std::string& project, const std::string& topic) {
  // Allows one segment between host and "projects/": "//h/v1/projects/p/topics/t" gives
  // "projects/p/topics/t".
  static const re2::RE2& link = mustCompile("^(?:[a-z]+:)?//[^/]+/(?:[^/]+/)?(projects/[^/]+/topics/[^/]+)$");
  if (auto m = regexpFindSubmatch(link, topic); !m.empty()) return m[1];
  // "{project}/{topic}", the short form the topic's own types take (a
  // topic's name holds no "/"): under `project` it would name no topic.
  static const re2::RE2& short_form = mustCompile("^([^/]+)/([^/]+)$");
  // Must precede the fallback, which would turn "q/t" into "projects/p/topics/q/t". Full names
  // have three slashes, so they don't match here.
  if (auto m = regexpFindSubmatch(short_form, topic); !m.empty())
    return platform::Sprintf("projects/%s/topics/%s", m[1], m[2]);
  return getComputedTopicName(project, topic);
}

}  // namespace provider::core
