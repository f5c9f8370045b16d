/*
 * Pins down how a cloud asset is traced to its service mapping and to one resource entry in it.
 * The host before the slash of the asset type picks the mapping, the kind after it narrows the
 * entries, and the asset's name, matched against patterns made from the entries' id templates,
 * decides between those left. The first test runs that whole path over the built-in mappings; the
 * next two take its steps alone, with small hand-made entries where match order and bad patterns
 * matter. The last one fixes the JSON form of an asset.
 */
#include "bridge/pkg/velttokrm/asset/asset.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"

namespace bridge::asset {
namespace {

using servicemappingloader::ServiceMappingLoader;

// The loader is built on the first call and shared by reference afterwards, so tests must treat it
// as read-only. The check inside is an EXPECT because a fatal ASSERT returns without a value,
// which a lambda that returns the loader cannot do.
const ServiceMappingLoader& BuiltIn() {
  static const ServiceMappingLoader loader = [] {
    auto l = ServiceMappingLoader::New();
    EXPECT_TRUE(l) << l.error().What();
    return std::move(*l);
  }();
  return loader;
}

TEST(AssetTest, FindsTheMappingAndEntryOfAnAsset) {
  // Rows that fail on the type, host or kind use this bare project as their name: those errors are
  // reported before any name is matched.
  const std::string compute = "//compute.zentaraapis.com/projects/p";
  struct Case {
    const char* name;
    std::string asset_type;
    std::string asset_name;
    std::string want_entry;  // empty: want_error
    // The default lets rows that expect an entry leave the error out; the loop takes a non-empty
    // text here as the sign that the lookup must fail.
    std::string want_error = "";
  } cases[] = {
      {"global address", "compute.zentaraapis.com/GlobalAddress", compute + "/global/addresses/a",
       "zentara_compute_global_address"},
      {"global address named by its region", "compute.zentaraapis.com/GlobalAddress", compute + "/regions/r1/addresses/a",
       "zentara_compute_address"},
      {"regional backend service", "compute.zentaraapis.com/RegionBackendService",
       compute + "/regions/r1/backendServices/b", "zentara_compute_region_backend_service"},
      // Once the prefix is gone only the name decides.
      {"regional kind with a global name", "compute.zentaraapis.com/RegionBackendService",
       compute + "/global/backendServices/b", "zentara_compute_backend_service"},
      {"backend service named neither way", "compute.zentaraapis.com/RegionBackendService", compute + "/b", "",
       "unable to find a match resource config for asset name '//compute.zentaraapis.com/projects/p/b'"},
      {"zonal disk", "compute.zentaraapis.com/Disk", compute + "/zones/z1/disks/d", "zentara_compute_disk"},
      {"role", "iam.zentaraapis.com/Role", "//iam.zentaraapis.com/projects/p/roles/r", "zentara_project_iam_custom_role"},
      {"instance is never the from-template entry", "compute.zentaraapis.com/Instance",
       compute + "/zones/z1/instances/vm", "zentara_compute_instance"},
      {"cluster", "container.zentaraapis.com/Cluster", "//container.zentaraapis.com/projects/p/locations/l/clusters/c",
       "zentara_container_cluster"},
      {"node pool", "container.zentaraapis.com/NodePool",
       "//container.zentaraapis.com/projects/p/locations/l/clusters/c/nodePools/np", "zentara_container_node_pool"},
      {"bucket", "storage.zentaraapis.com/Bucket", "//storage.zentaraapis.com/b", "zentara_storage_bucket"},
      {"no slash", "compute.zentaraapis.com", compute, "",
       "unexpected format for asset type value 'compute.zentaraapis.com': expected "
       "'service.zentaraapis.com/ResourceKind'"},
      {"two slashes", "compute.zentaraapis.com/v1/Disk", compute, "",
       "unexpected format for asset type value 'compute.zentaraapis.com/v1/Disk': expected "
       "'service.zentaraapis.com/ResourceKind'"},
      {"unknown host", "nowhere.zentaraapis.com/Disk", compute, "",
       "error getting service mapping: unable to get service mapping: no mapping with service host name "
       "'nowhere.zentaraapis.com' found"},
      // The message names the kind as the asset gave it.
      {"kind without entry", "compute.zentaraapis.com/GlobalWidget", compute, "",
       "no resource config found in 'compute.vrask.torvane.dev' for 'GlobalWidget'"},
      {"full entry kind is not an asset kind", "compute.zentaraapis.com/ComputeDisk", compute, "",
       "no resource config found in 'compute.vrask.torvane.dev' for 'ComputeDisk'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ancestors stays empty, as the lookup gets by on name and type.
    auto got = GetServiceMappingAndResourceConfig(BuiltIn(), Asset{.Name = c.asset_name, .AssetType = c.asset_type});
    if (!c.want_error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().What(), c.want_error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ(got->ResourceConfig.name, c.want_entry);
    // The host is the type up to its slash: for "compute.zentaraapis.com/Disk" the slash is at
    // index 23, so the first 23 characters are compared.
    EXPECT_EQ(got->ServiceMapping.spec.serviceHostName, c.asset_type.substr(0, c.asset_type.find('/')));
  }
}

TEST(AssetTest, KindsAndPatterns) {
  // A leading "Global" or "Region" is dropped and the rest lower-cased. "Role" becomes
  // "customrole" only as the whole kind: "GlobalRole" gives plain "role", and "RoleBinding" keeps
  // its own name.
  const std::pair<const char*, const char*> kinds[] = {
      {"GlobalAddress", "address"}, {"RegionBackendService", "backendservice"}, {"Role", "customrole"},
      {"GlobalRole", "role"},       {"Cluster", "cluster"},                     {"RoleBinding", "rolebinding"},
      {"", ""},
  };
  for (const auto& [in, want] : kinds) EXPECT_EQ(getResourceKind(in), want) << in;

  const std::pair<const char*, const char*> patterns[] = {
      {"projects/{{project}}/regions/{{region}}/addresses/{{name}}", "projects.*/regions.*/addresses.*"},
      // Only a placeholder after "/" is replaced; the rest keeps its meaning.
      {"{{project}}/{{location}}/{{name}}", "{{project}}.*.*"},
      {"projects/{{project}}/global/networks/{{network}}:{{service}}", "projects.*/global/networks.*:{{service}}"},
      {"", ""},
  };
  for (const auto& [in, want] : patterns) EXPECT_EQ(idTemplateToRegex(in), want) << in;
}

TEST(AssetTest, MatchingTheNameAgainstIdTemplates) {
  v1alpha1::ResourceConfig plain, broken, dotted;
  plain.name = "plain";
  plain.idTemplate = "things/{{name}}";
  // Kept unescaped: the template's characters are pattern syntax.
  broken.name = "broken";
  broken.idTemplate = "things(/{{name}}";
  dotted.name = "dotted";
  dotted.idTemplate = "a.c/{{name}}";

  // Entries are tried in order and the first match ends the search, so the pattern of "broken",
  // which cannot compile, does no harm behind "plain".
  auto first = matchAssetNameToRC("//h/things/t1", {plain, broken});
  ASSERT_TRUE(first) << first.error().What();
  EXPECT_EQ(first->name, "plain");

  // With "plain" not matching, the search reaches "broken", whose template becomes "things(.*"
  // with a group left open. The compile error ends the lookup instead of counting as no match.
  auto bad = matchAssetNameToRC("//h/other/t1", {plain, broken});
  ASSERT_FALSE(bad);
  // Only the start is compared, which leaves the remainder of the regex library's message free to
  // vary.
  EXPECT_TRUE(bad.error().What().starts_with("error compiling 'things(.*' to regex: missing )")) << bad.error().What();

  // "a.c/{{name}}" becomes "a.c.*", whose dot accepts the "b" of "abc". The host in front of it
  // does not prevent the match.
  auto any_char = matchAssetNameToRC("//h/abc/x", {dotted});
  ASSERT_TRUE(any_char) << any_char.error().What();
  EXPECT_EQ(any_char->name, "dotted");

  auto none = matchAssetNameToRC("//h/other/t1", {plain});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().What(), "unable to find a match resource config for asset name '//h/other/t1'");
}

TEST(AssetTest, JSONKeys) {
  Asset a{.Name = "//h/x", .AssetType = "h/Kind", .Ancestors = {"projects/1"}};
  nlohmann::json j = a;
  // Comparing the whole object also rules out extra keys. Only the asset type has a snake-case
  // key; the other two keep their member names. The parentheses keep the macro from splitting its
  // argument at the commas inside the braces.
  EXPECT_EQ(j, (nlohmann::json{{"Name", "//h/x"}, {"asset_type", "h/Kind"}, {"Ancestors", {"projects/1"}}}));
  Asset back = j.get<Asset>();
  EXPECT_EQ(back.Name, a.Name);
  EXPECT_EQ(back.AssetType, a.AssetType);
  EXPECT_EQ(back.Ancestors, a.Ancestors);
  EXPECT_EQ(ResourceManagerAPIGroupName, "resourcemanager.vrask.torvane.dev");
}

}  // namespace
}  // namespace bridge::asset
