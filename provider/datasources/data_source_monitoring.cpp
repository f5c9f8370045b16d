/*
 * Looks up one monitoring object by listing with a filter and accepting the result only when
 * exactly one entry matches. For a notification channel the lookup runs before the generated read:
 * it turns the configured fields into a filter, finds the channel and sets its name as the id the
 * read then works from. For a service the listed entry itself fills the state: common fields
 * first, then a step supplied by the kind of service. Both paths share one paging helper, whose
 * result holds no entry, one, or more than one, and each caller turns the first and last cases
 * into its own error.
 */
#include "provider/datasources/data_source_monitoring.h"

#include <array>
#include <set>
#include <string_view>
#include <vector>

#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/rest/pages.h"
#include "platform/vz/resource_data.h"
#include "provider/core/datasource_helpers.h"
#include "provider/datasources/datasource_common.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/observability/resource_monitoring_custom_service.h"
#include "provider/observability/resource_monitoring_notification_channel.h"

namespace provider::datasources {

namespace {

using nlohmann::json;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::Resource;
using platform::vz::ResourceData;

// The channel's filter: display name, type, then each label and user label,
// joined by " AND ".
std::string ChannelFilter(const ResourceData& d, const std::string& displayName, const std::string& type) {
  // With display_name "x" and labels {k: v} the terms are display_name="x" and labels.k="v",
  // joined as display_name="x" AND labels.k="v". The term order is fixed by this code, not by the
  // configuration.
  std::vector<std::string> terms;
  if (!displayName.empty()) terms.push_back(Sprintf("display_name=\"%s\"", displayName));
  if (!type.empty()) terms.push_back(Sprintf("type=\"%s\"", type));
  for (const char* map : {"labels", "user_labels"}) {
    json entries = d.Get(map);
    // An unset map is not an object and adds no term.
    if (!entries.is_object()) continue;
    for (auto it = entries.begin(); it != entries.end(); ++it)
      terms.push_back(Sprintf("%s.%s=\"%s\"", map, it.key(), core::valueText(it.value())));
  }
  std::string joined;
  for (const std::string& t : terms) joined += (joined.empty() ? "" : " AND ") + t;
  return joined;
}

// The entries under `member` of every page of the list at `url`, following
// "nextPageToken" (a repeated token, or more pages than the bound, is an
// error); stops once it holds two, which is already too many for a lookup.
// A page without the member adds nothing.
Result<json> MonitoringListPages(const core::Config& config, const std::string& project, const std::string& url,
                                 const char* member, const std::vector<core::RetryErrorPredicateFunc>& retry = {}) {
  json out = json::array();
  TV_TRY_STATUS(platform::rest::FollowPages(
      "the list at " + platform::http::RedactURL(url), [&](const std::string& token) -> Result<std::string> {
        std::string next = url;
        // The first request carries no token. Later ones add it to the original url rather than to
        // the previous page's, so the filter stays and only one pageToken is present.
        if (!token.empty()) {
          TV_TRY(next, core::addQueryParams(url, {{"pageToken", token}}));
        }
        TV_TRY(json page, core::sendRequest(config, "GET", project, next, std::nullopt, retry));
        // An empty token ends the paging, so a body that is not an object finishes the list with
        // what was gathered so far.
        if (!page.is_object()) return std::string();
        if (auto it = page.find(member); it != page.end() && it->is_array()) {
          for (json& e : *it) out.push_back(std::move(e));
        }
        // The check follows the whole page's append, so the array can hold more than two entries.
        // Callers may test for "more than one" but must not read the size as the number of
        // matches.
        if (out.size() > 1) return std::string();
        return core::nextPageToken(page);
      }));
  return out;
}

// Runs before the channel type's own read and leaves the name and the id set for it. Any failure
// here ends the read before the channel itself is requested.
Status LocateChannel(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string url, core::replaceVars(d, &config, "{{MonitoringBasePath}}projects/{{project}}/notificationChannels"));
  std::string displayName = core::Text(d, "display_name"), type = core::Text(d, "type");
  // Labels alone are not enough to search by; this is refused before any request is sent.
  if (displayName.empty() && type.empty())
    return platform::Fail("At least one of display_name or type must be provided");
  std::string filter = ChannelFilter(d, displayName, type);
  // The filter is added after the url template has been expanded, so braces inside a configured
  // value are not taken for placeholders.
  TV_TRY(url, core::addQueryParams(url, {{"filter", filter}}));
  TV_TRY(std::string project, core::getProject(d, config));
  Result<json> listed = MonitoringListPages(config, project, url, "notificationChannels");
  if (!listed) return platform::Fail(platform::Errorf("Error retrieving NotificationChannels: %w", listed.error()));
  const json& channels = *listed;
  if (channels.empty())
    return platform::Fail(Sprintf("No NotificationChannel found using filter: %s", filter));
  if (channels.size() > 1)
    return platform::Fail(Sprintf("Found more than one 1 NotificationChannel matching specified filter: %s", filter));
  std::string name = memberText(channels[0], "name");
  TV_TRY_STATUS(d.Set("name", name));
  d.SetId(name);
  return platform::Ok();
}

}  // namespace

std::shared_ptr<Resource> dataSourceMonitoringNotificationChannel() {
  static constexpr std::array<std::string_view, 5> optional{"display_name", "project", "type", "labels",
                                                            "user_labels"};
  return core::BuildGeneratedDataSource(observability::kMonitoringNotificationChannel,
                                        {.optional = optional, .before_read = LocateChannel});
}

// The data source is built on the first call and reused by later ones; the language makes that
// initialisation happen once even with concurrent callers.
Status dataSourceMonitoringNotificationChannelRead(ResourceData& d, const Meta& meta) {
  static const std::shared_ptr<Resource> source = dataSourceMonitoringNotificationChannel();
  return source->read(d, meta);
}

// ---- Monitoring services found by a filter ----

platform::vz::CrudFunc dataSourceMonitoringServiceTypeReadFromList(std::string filter,
                                                                   monitoringServiceTypeStateSetter step) {
  // The closure owns the filter and the step, because it runs long after the factory call has
  // returned.
  return [filter = std::move(filter), step = std::move(step)](ResourceData& d, const Meta& meta) -> Status {
    TV_TRY(const core::Config* config, core::ConfigOf(meta));
    TV_TRY(std::string project, core::getProject(d, *config));
    // The filter is expanded before it is escaped, since escaping first would hide the {{...}}
    // placeholders. With module_id "m", the ambrin template becomes ambrin.module_id="m", and that
    // text is then escaped into the query.
    TV_TRY(std::string expanded, core::replaceVars(d, config, filter));
    TV_TRY(std::string url,
           core::replaceVars(d, config,
                             "{{MonitoringBasePath}}projects/{{project}}/services?filter=" +
                                 platform::http::QueryEscape(expanded)));
    Result<json> listed = MonitoringListPages(*config, project, url, "services", {core::isMonitoringRetryableError});
    if (!listed)
      return platform::Fail(platform::Errorf("unable to list Monitoring Service for data source: %v", listed.error()));
    const json& services = *listed;
    if (services.size() > 1) return platform::Fail("more than one Monitoring Services with given identifier found");
    // An entry that is not an object counts as no match, so the member lookups below can rely on
    // an object.
    if (services.empty() || !services[0].is_object())
      return platform::Fail("no Monitoring Services found for data source");
    const json& service = services[0];

    std::string name = memberText(service, "name");
    // Telemetry is a list of at most one block: a missing or empty member gives an empty list, not
    // a block with a blank resource_name.
    json telemetry = json::array();
    if (auto t = service.find("telemetry"); t != service.end() && t->is_object() && !t->empty())
      telemetry.push_back({{"resource_name", memberText(*t, "resourceName")}});
    // Each assignment runs only if the one before succeeded, so the first failure is the one
    // reported below.
    Status set = d.Set("project", project);
    if (set) set = d.Set("display_name", memberText(service, "displayName"));
    if (set) set = d.Set("telemetry", telemetry);
    // "projects/p/services/svc-1" gives the service_id "svc-1".
    if (set) set = d.Set("service_id", std::string(core::lastPathSegment(name)));
    // The kind's step comes after the common fields and before the id, so a failing step leaves
    // the id unset by this read.
    if (set) set = step(service, d, *config);
    if (!set) return platform::Fail(platform::Errorf("Error reading Service: %w", set.error()));
    TV_TRY_STATUS(d.Set("name", name));
    d.SetId(name);
    return platform::Ok();
  };
}

std::shared_ptr<Resource> dataSourceMonitoringServiceType(platform::vz::SchemaMap typeSchema, std::string filter,
                                                          monitoringServiceTypeStateSetter step) {
  auto r = std::make_shared<Resource>();
  r->schema = std::move(typeSchema);
  platform::vz::SchemaMap derived =
      core::datasourceSchemaFromResourceSchema(core::BuildGeneratedResource(observability::kMonitoringCustomService)->schema);
  // `project` is opened in the derived map before the merge, because the merge replaces any entry
  // of the same name in the kind's own schema.
  core::addOptionalFieldsToSchema(derived, {"project"});
  for (auto& [key, field] : derived) r->schema.insert_or_assign(key, std::move(field));
  r->read = dataSourceMonitoringServiceTypeReadFromList(std::move(filter), std::move(step));
  return r;
}

// A service without a filled "ambrin" member is not an error: module_id then keeps its configured
// value.
Status dataSourceMonitoringServiceAmbrinRead(const json& service, ResourceData& d, const core::Config&) {
  auto it = service.find("ambrin");
  if (it == service.end() || !it->is_object() || it->empty()) return platform::Ok();
  return d.Set("module_id", memberText(*it, "moduleId"));
}

// module_id is required because the filter template reads it; without a value there would be
// nothing to select one module by.
std::shared_ptr<Resource> dataSourceMonitoringServiceAmbrin() {
  return dataSourceMonitoringServiceType(
      platform::vz::SchemaMap{{"module_id", platform::vz::String().Required()}}, "ambrin.module_id=\"{{module_id}}\"",
      dataSourceMonitoringServiceAmbrinRead);
}

}  // namespace provider::datasources
