// Sending JSON requests to the cloud's REST APIs and filling URL templates.
//
//   TV_TRY(std::string url, replaceVars(d, config,
//          "{{ComputeBasePath}}projects/{{project}}/global/networks/{{name}}"));
//   TV_TRY(json res, sendRequest(config, "GET", project, url, std::nullopt));
//
// Requests carry the provider's user agent, "Content-Type: application/json",
// "alt=json" and, with the user-project override on and a project given,
// "X-Zent-User-Project". Whole calls are retried under the retry rules.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/types.h"
#include "provider/core/retry_transport.h"

namespace provider::core {

struct Config;

// The retry budget of sendRequest.
inline constexpr platform::Duration DefaultRequestTimeout = std::chrono::minutes(5);

// Sends one request; `timeout` is the retry budget (zero: one hour). The
// decoded answer, or null for a 204 answer.
platform::Result<nlohmann::json> sendRequestWithTimeout(
    const Config& config, const std::string& method, const std::string& project, const std::string& rawurl,
    const std::optional<nlohmann::json>& body, platform::Duration timeout,
    const std::vector<RetryErrorPredicateFunc>& errorRetryPredicates = {});
platform::Result<nlohmann::json> sendRequest(const Config& config, const std::string& method,
                                             const std::string& project, const std::string& rawurl,
                                             const std::optional<nlohmann::json>& body,
                                             const std::vector<RetryErrorPredicateFunc>& errorRetryPredicates = {});

// The body as it is sent: sorted members, "<", ">" and "&" escaped, a final
// line feed.
std::string encodeRequestBody(const nlohmann::json& body);

// Sets each parameter to exactly its one value; the query is re-encoded in
// sorted key order.
platform::Result<std::string> addQueryParams(const std::string& rawurl, const std::map<std::string, std::string>& params);

// Fills "{{name}}" placeholders: project, project_id_or_project, region and
// zone from the resource and the provider; "{{%name}}" with the field's value
// escaped as one path segment; in an id or lock key (a text that is no URL),
// "{{~name}}" with the value whole, any text but control bytes (a name that
// every URL takes escaped); other names from the resource's fields, else
// from the provider's base-path fields ("{{ComputeBasePath}}"), else empty.
// Values that bring placeholders are expanded again, at most 11 passes.
platform::Result<std::string> replaceVars(const platform::vz::ResourceDataAccess& d, const Config* config,
                                          const std::string& linkTmpl);
platform::Result<std::string> replaceVarsRecursive(const platform::vz::ResourceDataAccess& d, const Config* config,
                                                   const std::string& linkTmpl, int depth);

// The names whose values fill the path of a URL template (a template that
// begins with a base path or a scheme; none for ids and lock keys), in
// order, each once, without the "%" or "+" of its placeholder: the fields
// of "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks/{{%name}}?x={{y}}"
// are project, zone and name.
std::vector<std::string> urlPathPlaceholders(std::string_view tmpl);

// Whether a value is left out of a request body: absent, false, zero, or an
// empty text, list or map.
bool isEmptyValue(const platform::vz::Value& v);

// The project of a planned change: its "project", else the provider's.
platform::Result<std::string> getProjectFromDiff(const platform::vz::ResourceDataAccess& d, const Config& config);

// A 404 on read means the object is gone: the id is cleared and no error
// returned. Other errors become "Error reading %s: %s".
platform::Status handleNotFoundError(const platform::Error& err, platform::vz::ResourceDataAccess& d,
                                     const std::string& resource);

// Tests on the innermost API error of the chain.
bool isZentaraApiErrorWithCode(const platform::Error& err, int errCode);
bool isApiNotEnabledError(const platform::Error& err);
bool isFailedPreconditionError(const platform::Error& err);
bool isConflictError(const platform::Error& err);

// Runs f under the provider-wide lock of lockKey.
platform::Status lockedCall(const std::string& lockKey, const std::function<platform::Status()>& f);
std::string getRouterLockName(const std::string& region, const std::string& router);

// GETs every page of a list, following "nextPageToken" (through
// platform::rest::FollowPages: a repeated token, or a list that does not end
// within its page bound, is an error), and gathers the flattener's items of
// each page.
platform::Result<std::vector<nlohmann::json>> paginatedListRequest(
    const std::string& project, const std::string& baseUrl, const Config& config,
    const std::function<platform::Result<std::vector<nlohmann::json>>(const nlohmann::json& page)>& flattener);

// The "nextPageToken" text of a page, or "" (none, or not a text).
std::string nextPageToken(const nlohmann::json& page);

// The self link of an interconnect attachment: a value with "/" as it is, a
// bare name read through the compute client.
platform::Result<std::string> getInterconnectAttachmentLink(const Config& config, const std::string& project,
                                                            const std::string& region, const std::string& ic);

// The state migration of a resource type whose stored data did not change
// with its version: the state as it is.
platform::Result<platform::vz::InstanceState> migrateStateNoop(int v, platform::vz::InstanceState is,
                                                               const std::any& meta);

}  // namespace provider::core
