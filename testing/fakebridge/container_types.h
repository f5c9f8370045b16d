// Container cluster and node-pool resource types for tests of the export
// road, until the provider's own types take their place: a few fields of
// each, the importers' id forms and ids, and reads of the container API's
// "v1beta1" objects through the provider's request layer (so a fake cloud
// behind ZENTARA_CONTAINER_BETA_CUSTOM_ENDPOINT serves them).
//
//   AddContainerTypes(*provider);   // after the provider is configured
//
// Cloud objects read (fields the fake cloud may hold):
//   cluster:   name, description, network, location, resourceLabels,
//              currentNodeVersion, endpoint, nodePools[].name
//   node pool: name, initialNodeCount, version, config.machineType,
//              config.diskSizeGb
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/provider.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/import.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"

namespace torvane_testing::fakebridge {

namespace containerdetail {

// Builds two resource types, each from a schema, an importer and a read. The importer turns an id
// into fields and then sets one canonical id; read puts those fields into a URL, fetches the
// object and copies the keys it finds back into the resource data. The importers and reads begin
// with ConfigOf, so they fail early when the meta holds no config. A null JSON value from Get
// means that the object is gone, and read ends there without an error.
inline platform::Result<const provider::core::Config*> ConfigOf(const platform::vz::Meta& meta) {
  const auto* config = platform::vz::MetaAs<provider::core::Config>(meta);
  if (!config) return platform::Fail("the provider is not configured");
  return config;
}

// GETs the object at the template; a 404 clears the id (gone).
inline platform::Result<nlohmann::json> Get(platform::vz::ResourceData& d, const provider::core::Config& config,
                                            const std::string& url_template, const std::string& what) {
  // The placeholders are filled from the resource data and the config, so the fields that the
  // template names must be set before this call. With project p1, location z1 and name c1, the
  // cluster path ends in projects/p1/locations/z1/clusters/c1.
  TV_TRY(std::string url, provider::core::replaceVars(d, &config, url_template));
  TV_TRY(std::string project, provider::core::getProject(d, config));
  auto got = provider::core::sendRequest(config, "GET", project, url, std::nullopt);
  if (!got) {
    // Errors other than not-found leave the function here. Getting past this line means the
    // failure was absorbed, and the null below tells the caller so.
    TV_TRY_STATUS(provider::core::handleNotFoundError(got.error(), d, platform::Sprintf("%s %q", what, d.Id())));
    return nlohmann::json(nullptr);
  }
  return std::move(*got);
}

// A key the object lacks leaves the field as it was rather than clearing it. The contains check
// must come before obj[key], because operator[] on a const JSON object requires the key to exist.
inline platform::Status SetIfPresent(platform::vz::ResourceData& d, const char* field, const nlohmann::json& obj,
                                     const char* key) {
  if (!obj.is_object() || !obj.contains(key)) return platform::Ok();
  return d.Set(field, obj[key]);
}

}  // namespace containerdetail

inline platform::vz::Resource ContainerClusterType() {
  namespace vz = platform::vz;
  using containerdetail::ConfigOf;
  using containerdetail::SetIfPresent;
  vz::Resource t;
  // Read does not write name, location, project or remove_default_node_pool, so these keep what
  // the configuration or the importer gave them.
  t.schema = {{"name", vz::String().Required().ForceNew()},
              {"location", vz::String().Optional().Computed().ForceNew()},
              {"project", vz::String().Optional().Computed().ForceNew()},
              {"description", vz::String().Optional().ForceNew()},
              {"network", vz::String().Optional().Computed().ForceNew()},
              {"resource_labels", vz::MapOf(vz::String()).Optional()},
              {"node_version", vz::String().Optional().Computed()},
              {"remove_default_node_pool", vz::Bool().Optional()},
              {"node_pool", vz::ListOf(vz::SchemaMap{{"name", vz::String().Optional().Computed()}})
                                .Optional()
                                .Computed()},
              {"endpoint", vz::String().Computed()}};
  t.importer = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    TV_TRY(const provider::core::Config* config, ConfigOf(meta));
    // The zones and locations forms both capture into location. No group can match a slash, so the
    // short forms differ by their number of parts: p1/z1/c1 names a project, while z1/c1 does not,
    // and the project then comes from getProject.
    TV_TRY_STATUS(provider::core::parseImportId({"projects/(?P<project>[^/]+)/zones/(?P<location>[^/]+)/clusters/(?P<name>[^/]+)",
                                                 "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/clusters/(?P<name>[^/]+)",
                                                 "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<name>[^/]+)",
                                                 "(?P<location>[^/]+)/(?P<name>[^/]+)"},
                                                d, *config));
    TV_TRY(std::string project, provider::core::getProject(d, *config));
    std::string location = d.Get("location").get<std::string>();
    TV_TRY_STATUS(d.Set("location", location));
    // Every accepted form ends in the same id: projects/p1/zones/z1/clusters/c1 also becomes
    // projects/p1/locations/z1/clusters/c1.
    d.SetId(platform::Sprintf("projects/%s/locations/%s/clusters/%s", project, location,
                              d.Get("name").get<std::string>()));
    return platform::Ok();
  };
  t.read = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    TV_TRY(const provider::core::Config* config, ConfigOf(meta));
    TV_TRY(nlohmann::json c, containerdetail::Get(d, *config,
                                                  "{{ContainerBetaBasePath}}projects/{{project}}/locations/{{location}}/clusters/{{name}}",
                                                  "Container Cluster"));
    // This check has to precede the code below, which treats c as an object.
    if (c.is_null()) return platform::Ok();
    // Pairs of schema field and API key. Two differ by more than case or underscores would suggest
    // at a glance: node_version is filled from currentNodeVersion, and resource_labels from
    // resourceLabels. The first Set that fails ends the read.
    for (auto [field, key] : {std::pair{"description", "description"}, {"network", "network"},
                              {"resource_labels", "resourceLabels"}, {"node_version", "currentNodeVersion"},
                              {"endpoint", "endpoint"}})
      TV_TRY_STATUS(SetIfPresent(d, field, c, key));
    // Starts as an empty array and is set in any case, so a cluster without nodePools empties the
    // field, unlike the fields that go through SetIfPresent. Pools a and b give two entries that
    // hold only a name; a pool without one gets an empty name.
    nlohmann::json pools = nlohmann::json::array();
    if (c.contains("nodePools"))
      for (const nlohmann::json& p : c["nodePools"]) pools.push_back({{"name", p.value("name", "")}});
    return d.Set("node_pool", pools);
  };
  return t;
}

inline platform::vz::Resource ContainerNodePoolType() {
  namespace vz = platform::vz;
  using containerdetail::ConfigOf;
  using containerdetail::SetIfPresent;
  vz::Resource t;
  // node_config is a list limited to one item, which is how a single nested block is modelled;
  // read has to wrap its object in an array to match.
  t.schema = {{"name", vz::String().Optional().Computed().ForceNew()},
              {"location", vz::String().Optional().Computed().ForceNew()},
              {"project", vz::String().Optional().Computed().ForceNew()},
              {"cluster", vz::String().Required().ForceNew()},
              {"initial_node_count", vz::Int().Optional().Computed().ForceNew()},
              {"node_count", vz::Int().Optional().Computed()},
              {"version", vz::String().Optional().Computed()},
              {"node_config", vz::ListOf(vz::SchemaMap{{"machine_type", vz::String().Optional().Computed().ForceNew()},
                                                       {"disk_size_gb", vz::Int().Optional().Computed().ForceNew()}})
                                  .Optional()
                                  .Computed()
                                  .MaxItems(1)}};
  t.importer = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    TV_TRY(const provider::core::Config* config, ConfigOf(meta));
    // The three-part form here is location/cluster/name, whereas the cluster importer reads three
    // parts as project/location/name. So z1/c1/np1 means pool np1 of cluster c1 in z1, and a
    // leading project makes it four parts.
    TV_TRY_STATUS(provider::core::parseImportId(
        {"projects/(?P<project>[^/]+)/zones/(?P<location>[^/]+)/clusters/(?P<cluster>[^/]+)/nodePools/(?P<name>[^/]+)",
         "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/clusters/(?P<cluster>[^/]+)/nodePools/(?P<name>[^/]+)",
         "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<cluster>[^/]+)/(?P<name>[^/]+)",
         "(?P<location>[^/]+)/(?P<cluster>[^/]+)/(?P<name>[^/]+)"},
        d, *config));
    // This is the path that read appends to the base path, so the id and the URL name the same
    // object. Change both together.
    TV_TRY(std::string id, provider::core::replaceVars(
                               d, config, "projects/{{project}}/locations/{{location}}/clusters/{{cluster}}/nodePools/{{name}}"));
    d.SetId(id);
    return platform::Ok();
  };
  t.read = [](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
    TV_TRY(const provider::core::Config* config, ConfigOf(meta));
    TV_TRY(nlohmann::json p,
           containerdetail::Get(d, *config,
                                "{{ContainerBetaBasePath}}projects/{{project}}/locations/{{location}}/clusters/{{cluster}}/nodePools/{{name}}",
                                "Container NodePool"));
    if (p.is_null()) return platform::Ok();
    TV_TRY_STATUS(SetIfPresent(d, "initial_node_count", p, "initialNodeCount"));
    TV_TRY_STATUS(SetIfPresent(d, "version", p, "version"));
    // The count comes from initialNodeCount as well, so an object with 3 there gives 3 in both
    // initial_node_count and node_count.
    if (p.contains("initialNodeCount")) TV_TRY_STATUS(d.Set("node_count", p["initialNodeCount"]));
    if (p.contains("config")) {
      // Inside this block the name config means the new JSON object and hides the provider config
      // pointer declared above.
      nlohmann::json config = nlohmann::json::object();
      if (p["config"].contains("machineType")) config["machine_type"] = p["config"]["machineType"];
      if (p["config"].contains("diskSizeGb")) config["disk_size_gb"] = p["config"]["diskSizeGb"];
      // A config with neither key still sets one empty block, while an object with no config
      // leaves node_config untouched.
      TV_TRY_STATUS(d.Set("node_config", nlohmann::json::array({config})));
    }
    return platform::Ok();
  };
  return t;
}

// Both types under their provider names, replacing what the table had.
inline void AddContainerTypes(platform::vz::Provider& p) {
  // insert_or_assign matters here: a plain insert would keep an entry already stored under the
  // name.
  p.resources.insert_or_assign("zentara_container_cluster", ContainerClusterType());
  p.resources.insert_or_assign("zentara_container_node_pool", ContainerNodePoolType());
}

}  // namespace torvane_testing::fakebridge
