// What the log sinks, log exclusions and log bucket settings share: the four
// kinds of parent of the logging service, the ids of sinks and exclusions,
// the check of values that go into request paths unescaped, and checked
// reads of the service's answers.
//
//   TV_TRY(LoggingSinkId id, parseLoggingSinkId("folders/123/sinks/s"));
//   id.parent();       // "folders/123"
//   id.canonicalId();  // "folders/123/sinks/s"
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/rest/client.h"
#include "platform/vz/types.h"

namespace provider::core {
struct Config;
namespace api {
class LoggingV2;
}
}  // namespace provider::core

namespace provider::observability {

// The collection words of the logging service's parents, in this order:
// "billingAccounts", "folders", "organizations", "projects".
std::span<const std::string> loggingSinkResourceTypes();

// A sink or an exclusion of one parent: the parent's collection word, its id
// (without the word) and the child's short name.
struct LoggingChildId {
  std::string resourceType;
  std::string resourceId;
  std::string name;

  // "%s/%s" of type and id, such as "folders/123".
  std::string parent() const;
};

struct LoggingSinkId : LoggingChildId {
  // "folders/123/sinks/my-sink"
  std::string canonicalId() const;
};

struct LoggingExclusionId : LoggingChildId {
  // "folders/123/exclusions/no-debug"
  std::string canonicalId() const;
};

// "(.+)/(.+)/sinks/(.+)", matched anywhere in the text. No match: "unable to
// parse logging sink id %#v"; a first group that is no collection word:
// "Logging resource type %s is not valid. Valid resource types: %#v".
platform::Result<LoggingSinkId> parseLoggingSinkId(const std::string& id);
// The same over "(.+)/(.+)/exclusions/(.+)" ("unable to parse logging
// exclusion id %#v").
platform::Result<LoggingExclusionId> parseLoggingExclusionId(const std::string& id);

// How a create finds the id of the parent from the parent field `field`.
enum class LoggingParentIdForm {
  kAsConfigured,       // the field's value, its path or link read as its id
  kWithoutCollection,  // the same (a value stored without its "<collection>/")
  kProject,            // the project field, else the provider's project
};
platform::Result<std::string> loggingParentId(LoggingParentIdForm form, std::string_view field,
                                              std::string_view collection, const platform::vz::ResourceDataAccess& d,
                                              const core::Config& config);

// A value that a request path takes unescaped (a parent, a name, an id) must
// not move the request elsewhere: no "?", "#", control byte or ".." element.
// The error names `what`: "invalid value for %s: %s is not allowed in a URL
// path".
platform::Status checkLoggingPathValue(std::string_view what, std::string_view value);

// The typed logging client of the configuration, or "the logging client is
// not configured".
platform::Result<const core::api::LoggingV2*> loggingClient(const core::Config& config);
// One call of the typed logging client whose answer is not needed.
platform::Status sendLogging(const core::Config& config, const core::api::LoggingV2& client, const std::string& method,
                             const platform::rest::CallArgs& args);

// An answer of the service that must be an object; anything else is
// "unexpected answer for %s: %v".
platform::Result<const nlohmann::json*> AnswerObject(const nlohmann::json& answer, std::string_view what);

// A member of an answer object as a field value: the member, or `absent`
// when it is missing or null. Its type is checked by the field's store.
platform::vz::Value AnswerMember(const nlohmann::json& object, std::string_view key, platform::vz::Value absent);

}  // namespace provider::observability
