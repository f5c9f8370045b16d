/*
 * Turns the texts that name logging parents and their children into checked parts and back, and
 * wraps calls to the logging client and reads of its answers. Both id parsers go through
 * parseChildId and differ only in pattern and wording. Failures come back as Result or Status
 * values, which callers pass on with TV_TRY. Two helpers return pointers to objects that the
 * caller or the configuration owns.
 */
#include "provider/observability/logging_utils.h"

#include <algorithm>

#include "platform/format.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/regexp.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::observability {

using platform::Fail;
using platform::Result;
using platform::Sprintf;

namespace {

const std::string kResourceTypes[] = {"billingAccounts", "folders", "organizations", "projects"};

// The three groups of `pattern` in `id`, or the parse and resource-type
// errors of `what` ("sink", "exclusion").
Result<LoggingChildId> parseChildId(const std::string& id, std::string_view pattern, std::string_view what) {
  std::vector<std::string> m = core::regexpFindSubmatch(core::mustCompile(pattern), id);
  // Four entries are the whole match and three groups. For "folders/123/sinks/s" the groups are
  // "folders", "123" and "s".
  if (m.size() != 4) return Fail(Sprintf("unable to parse logging %s id %#v", what, id));
  // The first group is greedy and takes any leading text too: "x/folders/123/sinks/s" yields
  // "x/folders", which is refused here.
  if (std::ranges::find(kResourceTypes, m[1]) == std::end(kResourceTypes))
    return Fail(Sprintf("Logging resource type %s is not valid. Valid resource types: %#v", m[1],
                        loggingSinkResourceTypes()));
  return LoggingChildId{m[1], m[2], m[3]};
}

}  // namespace

std::span<const std::string> loggingSinkResourceTypes() { return kResourceTypes; }

std::string LoggingChildId::parent() const { return Sprintf("%s/%s", resourceType, resourceId); }

std::string LoggingSinkId::canonicalId() const { return Sprintf("%s/%s/sinks/%s", resourceType, resourceId, name); }

std::string LoggingExclusionId::canonicalId() const {
  return Sprintf("%s/%s/exclusions/%s", resourceType, resourceId, name);
}

Result<LoggingSinkId> parseLoggingSinkId(const std::string& id) {
  TV_TRY(LoggingChildId parsed, parseChildId(id, "(.+)/(.+)/sinks/(.+)", "sink"));
  // The parsed base moves into the derived struct by aggregate initialization, so LoggingSinkId
  // must stay without constructors of its own.
  return LoggingSinkId{std::move(parsed)};
}

Result<LoggingExclusionId> parseLoggingExclusionId(const std::string& id) {
  TV_TRY(LoggingChildId parsed, parseChildId(id, "(.+)/(.+)/exclusions/(.+)", "exclusion"));
  return LoggingExclusionId{std::move(parsed)};
}

Result<std::string> loggingParentId(LoggingParentIdForm form, std::string_view field, std::string_view collection,
                                    const platform::vz::ResourceDataAccess& d, const core::Config& config) {
  // This form reads "project" whatever field and collection say; the other two forms share the
  // line below.
  if (form == LoggingParentIdForm::kProject) return core::getProjectFromSchema("project", d, config);
  return core::ParentIdOf(collection, core::Text(d, field));
}

platform::Status checkLoggingPathValue(std::string_view what, std::string_view value) {
  const char* found = nullptr;
  // The byte is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and count as
  // control characters.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) found = "a control character";
    else if (c == '?') found = "\"?\"";
    else if (c == '#') found = "\"#\"";
    if (found) break;
  }
  // Walks the elements between slashes: "a/../b" gives "a", then ".." and stops. Only a whole
  // element counts, so "a..b" passes. The bound includes value.size(), where a trailing slash
  // leaves an empty last element.
  for (size_t b = 0; !found && b <= value.size();) {
    size_t e = std::min(value.find('/', b), value.size());
    if (value.substr(b, e - b) == "..") found = "a \"..\" path element";
    b = e + 1;
  }
  if (!found) return platform::Ok();
  return Fail(Sprintf("invalid value for %s: %s is not allowed in a URL path", what, found));
}

Result<const core::api::LoggingV2*> loggingClient(const core::Config& config) {
  if (!config.clientLogging) return Fail("the logging client is not configured");
  // The pointer is borrowed: the client stays owned by config.
  return config.clientLogging.get();
}

platform::Status sendLogging(const core::Config& config, const core::api::LoggingV2& client, const std::string& method,
                             const platform::rest::CallArgs& args) {
  // The answer is dropped, but a failed call still returns its error from here.
  TV_TRY(nlohmann::json answer, client.Call(config.context, method, args));
  (void)answer;
  return platform::Ok();
}

Result<const nlohmann::json*> AnswerObject(const nlohmann::json& answer, std::string_view what) {
  if (!answer.is_object()) return Fail(Sprintf("unexpected answer for %s: %v", what, answer));
  // Points into the caller's answer, which must outlive the result.
  return &answer;
}

platform::vz::Value AnswerMember(const nlohmann::json& object, std::string_view key, platform::vz::Value absent) {
  if (!object.is_object()) return absent;
  auto it = object.find(key);
  // Only null counts as missing; false, 0 and "" are returned as they are.
  if (it == object.end() || it->is_null()) return absent;
  return *it;
}

}  // namespace provider::observability
