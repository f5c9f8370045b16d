// Completion of pubsub topic and subscription names.
#pragma once

#include <string>

namespace provider::core {

// The value when it already reads "projects/.../subscriptions/...", else
// "projects/{project}/subscriptions/{subscription}".
std::string getComputedSubscriptionName(const std::string& project, const std::string& subscription);
// The value when it already reads "projects/.../topics/...", else
// "projects/{project}/topics/{topic}".
std::string getComputedTopicName(const std::string& project, const std::string& topic);
// The full name "projects/{p}/topics/{t}" that a topic text names, for a
// request that takes no other form: a link ends in it, the short form
// "{p}/{t}" keeps its project; other texts as getComputedTopicName
// completes them.
std::string pubsubTopicFullName(const std::string& project, const std::string& topic);

}  // namespace provider::core
