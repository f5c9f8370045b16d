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

}  // namespace provider::core
