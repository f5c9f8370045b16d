#include <algorithm>

#include "platform/constants.h"
#include "platform/format.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/endpoints.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/datasources/data_source_version_lookups.h"
#include "provider/datasources/datasource_common.h"

namespace provider::datasources {

using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

namespace {

// The elements of a page's list member: none when the page leaves it out (as
// an empty list is answered), an error when it is not a list of objects.
Result<std::vector<json>> VersionListEntries(const json& page, std::string_view member) {
  std::vector<json> out;
  if (!page.is_object()) return platform::Fail(platform::Sprintf("the answer is not an object: %s", page.dump()));
  auto it = page.find(member);
  if (it == page.end() || it->is_null()) return out;
  if (!it->is_array()) return platform::Fail(platform::Sprintf("the answer's %q is not a list", member));
  for (const json& e : *it) {
    if (!e.is_object()) return platform::Fail(platform::Sprintf("an entry of the answer's %q is not an object", member));
    out.push_back(e);
  }
  return out;
}

json VersionListMember(const json& entry, std::string_view key) {
  auto it = entry.find(key);
  return it == entry.end() ? json() : *it;
}

void VersionListStamp(ResourceData& d, const core::Config& config) { d.SetId(timeStampId(runClock(config).Now())); }

}  // namespace

Result<std::vector<json>> flattenZentaraComposerImageVersions(const json& page) {
  TV_TRY(std::vector<json> entries, VersionListEntries(page, "imageVersions"));
  std::vector<json> out;
  for (const json& e : entries) {
    json python = VersionListMember(e, "supportedPythonVersions");
    out.push_back({{"image_version_id", VersionListMember(e, "imageVersionId")},
                   {"supported_python_versions", python.is_null() ? json::array() : python}});
  }
  return out;
}

Result<std::vector<json>> flattenUptimeCheckIpsList(const json& page) {
  TV_TRY(std::vector<json> entries, VersionListEntries(page, "uptimeCheckIps"));
  std::vector<json> out;
  for (const json& e : entries)
    out.push_back({{"region", VersionListMember(e, "region")},
                   {"location", VersionListMember(e, "location")},
                   {"ip_address", VersionListMember(e, "ipAddress")}});
  return out;
}

Result<std::vector<json>> flattenBrellTensorflowVersions(const json& page) {
  TV_TRY(std::vector<json> entries, VersionListEntries(page, "tensorflowVersions"));
  std::vector<json> out;
  for (const json& e : entries) {
    json version = VersionListMember(e, "version");
    if (!version.is_string()) return platform::Fail("an entry of the answer's \"tensorflowVersions\" has no text version");
    out.push_back(std::move(version));
  }
  return out;
}

std::string uptimeCheckIpsURL(const core::Config& config) {
  if (!config.MonitoringBasePath.empty() && config.MonitoringBasePath != core::MonitoringDefaultBasePath) {
    std::string base = config.MonitoringBasePath;
    if (!base.ends_with('/')) base += '/';
    return base + "uptimeCheckIps";
  }
  return platform::Sprintf("https://monitoring.%s/v3/uptimeCheckIps", platform::constants::ServiceHostSuffix);
}

Status dataSourceZentaraComposerImageVersionsRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string region, core::getRegionFromSchema("region", "zone", d, *config));
  TV_TRY(std::string url,
         core::replaceVarsRecursive(d, config, "{{ComposerBasePath}}projects/{{project}}/locations/{{region}}/imageVersions",
                                    0));
  auto versions = core::paginatedListRequest(project, url, *config, flattenZentaraComposerImageVersions);
  if (!versions) return platform::Fail(platform::Errorf("Error listing Composer image versions: %w", versions.error()));
  core::logPrintf("[DEBUG] Received Composer Image Versions: %q", json(*versions));
  (void)d.Set("image_versions", json(*versions));
  (void)d.Set("region", region);
  (void)d.Set("project", project);
  VersionListStamp(d, *config);
  return platform::Ok();
}

std::shared_ptr<platform::vz::Resource> dataSourceZentaraContainerEngineVersions() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"project", String().Optional()},
      {"location", String().Optional()},
      {"version_prefix", String().Optional()},
      {"zone", String().Optional().Computed().Removed("Use location instead")},
      {"region", String().Optional().Computed().Removed("Use location instead")},
      {"default_cluster_version", String().Computed()},
      {"latest_master_version", String().Computed()},
      {"latest_node_version", String().Computed()},
      {"valid_master_versions", ListOf(String()).Computed()},
      {"valid_node_versions", ListOf(String()).Computed()},
  };
  r->read = dataSourceZentaraContainerEngineVersionsRead;
  return r;
}

Status dataSourceZentaraContainerEngineVersionsRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientContainerBeta) return platform::Fail("the provider's beta cluster client is not configured");
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string location, core::getLocation(d, *config));
  if (location.empty())
    return platform::Fail("Cannot determine location: set location in this data source or at provider-level");
  auto server = config->clientContainerBeta->Call(
      config->context, "projects.locations.getServerConfig",
      {.path = {{"name", platform::Sprintf("projects/%s/locations/%s", project, location)}}});
  if (!server)
    return platform::Fail(platform::Errorf("Error retrieving available container cluster versions: %w", server.error()));
  const std::string prefix = core::Text(d, "version_prefix");
  auto matching = [&](std::string_view member) {
    json out = json::array();
    auto it = server->find(member);
    if (it != server->end() && it->is_array())
      for (const json& v : *it)
        if (v.is_string() && v.get<std::string>().starts_with(prefix)) out.push_back(v);
    return out;
  };
  const json masters = matching("validMasterVersions"), nodes = matching("validNodeVersions");
  (void)d.Set("valid_master_versions", masters);
  (void)d.Set("valid_node_versions", nodes);
  if (!masters.empty()) (void)d.Set("latest_master_version", masters[0]);
  if (!nodes.empty()) (void)d.Set("latest_node_version", nodes[0]);
  (void)d.Set("default_cluster_version", memberText(*server, "defaultClusterVersion"));
  VersionListStamp(d, *config);
  return platform::Ok();
}

Status dataSourceZentaraMonitoringUptimeCheckIpsRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  auto ips = core::paginatedListRequest("", uptimeCheckIpsURL(*config), *config, flattenUptimeCheckIpsList);
  if (!ips) return platform::Fail(platform::Errorf("Error retrieving monitoring uptime check ips: %w", ips.error()));
  if (Status st = d.Set("uptime_check_ips", json(*ips)); !st)
    return platform::Fail(platform::Errorf("Error retrieving monitoring uptime check ips: %w", st.error()));
  VersionListStamp(d, *config);
  return platform::Ok();
}

Status dataSourceBrellTensorFlowVersionsRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string zone, core::getZone(d, *config));
  TV_TRY(std::string url, core::replaceVarsRecursive(
                              d, config, "{{BRELLBasePath}}projects/{{project}}/locations/{{zone}}/tensorflowVersions", 0));
  auto entries = core::paginatedListRequest(project, url, *config, flattenBrellTensorflowVersions);
  if (!entries) return platform::Fail(platform::Errorf("Error listing BRELL Tensorflow versions: %w", entries.error()));
  std::vector<std::string> versions;
  for (const json& v : *entries) versions.push_back(v.get<std::string>());
  std::sort(versions.begin(), versions.end());
  core::logPrintf("[DEBUG] Received Zentara BRELL Tensorflow Versions: %q", versions);
  (void)d.Set("versions", json(versions));
  (void)d.Set("zone", zone);
  (void)d.Set("project", project);
  VersionListStamp(d, *config);
  return platform::Ok();
}

}  // namespace provider::datasources
