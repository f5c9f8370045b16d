/*
 * Runs asset names through NewFromAsset and checks the JSON skeleton, or the error text, that
 * comes back. Each test builds a Fixture, which holds a mapping loader and a configured provider
 * of fake container and bucket types; its Skeleton method passes both to the call under test.
 * Tests may change the provider's types before asking for a skeleton, as the import id test does
 * when it wraps the importers to record their input. Two helpers, trimServiceHostName and
 * applyHacks, are also called directly, to pin cases that are awkward to see through a whole
 * skeleton.
 */
#include "bridge/pkg/resourceskeleton/resourceskeleton.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bridge/pkg/krmtovz/resource.h"
#include "bridge/pkg/servicemapping/servicemappingloader/servicemappingloader.h"
#include "platform/vz/provider.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "testing/fakebridge/container_types.h"

namespace bridge::resourceskeleton {
namespace {

namespace vz = platform::vz;
using nlohmann::json;

// A bucket type whose importer takes the id as the name and reports a
// project of its own.
vz::Resource BucketType() {
  vz::Resource t;
  t.schema = {{"name", vz::String().Required().ForceNew()},
              {"project", vz::String().Optional().Computed().ForceNew()},
              {"labels", vz::MapOf(vz::String()).Optional()},
              {"force_destroy", vz::Bool().Optional()}};
  // The importer always writes the fixed project "from-state", so a test can tell a project that
  // came from the import apart from one that came from the asset's ancestors.
  t.importer = [](vz::ResourceData& d, const vz::Meta&) -> platform::Status {
    TV_TRY_STATUS(d.Set("name", d.Id()));
    return d.Set("project", "from-state");
  };
  return t;
}

// Provider set-up shared by the tests. The configure callback captures this, so a Fixture has to
// stay where it was built while the provider may still call it; the tests keep it as a local
// variable and never copy it.
struct Fixture {
  std::shared_ptr<provider::core::Config> config = std::make_shared<provider::core::Config>();
  vz::Provider provider;
  servicemappingloader::ServiceMappingLoader loader = *servicemappingloader::ServiceMappingLoader::New();

  Fixture() {
    config->Project = "default-project";
    torvane_testing::fakebridge::AddContainerTypes(provider);
    // Of the types the tests name, the compute network is not added here, and the "type missing
    // from the provider" case relies on that.
    provider.resources["zentara_storage_bucket"] = BucketType();
    provider.configure = [this](vz::ResourceData&, const vz::Provider&) -> platform::Result<vz::Meta> {
      return vz::Meta(config);
    };
    // Runs last, once the types and the callback are in place. It is an EXPECT because the ASSERT
    // macros return from the function and cannot be used in a constructor.
    EXPECT_TRUE(provider.Configure({}));
  }
  platform::Result<json> Skeleton(const asset::Asset& a) { return NewFromAsset(a, loader, provider); }
};

const std::string kHost = "container.zentaraapis.com";
// Built from kHost while the program starts, so it must stay below kHost: variables in one source
// file are initialised in the order they are written.
const std::string kCluster = "//" + kHost + "/projects/p/locations/l/clusters/c";

// Builds an expected skeleton. The API group and the project annotation "p" are fixed, so it fits
// only container kinds whose asset name lies under projects/p.
json Doc(const std::string& kind, const std::string& name, json spec) {
  return {{"apiVersion", "container.vrask.torvane.dev/v1beta1"},
          {"kind", kind},
          {"metadata", {{"name", name}, {"annotations", {{"vrask.torvane.dev/project-id", "p"}}}}},
          {"spec", std::move(spec)}};
}

TEST(ResourceSkeletonTest, ClustersAndNodePools) {
  Fixture f;
  struct Case {
    const char* name;
    asset::Asset asset;
    json want;
  } cases[] = {
      {"cluster", {.Name = kCluster, .AssetType = kHost + "/Cluster"}, Doc("ContainerCluster", "c", {{"location", "l"}})},
      // The pool names its cluster by the importer's field, as an external reference.
      {"node pool",
       {.Name = kCluster + "/nodePools/np", .AssetType = kHost + "/NodePool"},
       Doc("ContainerNodePool", "np", {{"location", "l"}, {"clusterRef", {{"external", "c"}}}})},
      // The zone form names the same object.
      {"cluster by zone",
       {.Name = "//" + kHost + "/projects/p/zones/l/clusters/c", .AssetType = kHost + "/Cluster"},
       Doc("ContainerCluster", "c", {{"location", "l"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = f.Skeleton(c.asset);
    // Stops the test on a failure, because the lines below dereference the result.
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ(*got, c.want);
    EXPECT_FALSE((*got)["metadata"].contains("namespace"));
  }
}

TEST(ResourceSkeletonTest, Failures) {
  Fixture f;
  struct Case {
    const char* name;
    asset::Asset asset;
    std::string want_prefix;
  } cases[] = {
      // The lookup's error comes back unchanged.
      {"bad asset type", {.Name = kCluster, .AssetType = "Cluster"},
       "unexpected format for asset type value 'Cluster': expected 'service.zentaraapis.com/ResourceKind'"},
      {"name the importer refuses", {.Name = "//" + kHost + "/c", .AssetType = kHost + "/Cluster"},
       "error importing resource name to VZ state: error importing resource: Import id \"c\" doesn't match any of the "
       "accepted formats"},
      {"type missing from the provider", {.Name = "//compute.zentaraapis.com/projects/p/global/networks/n",
                                          .AssetType = "compute.zentaraapis.com/Network"},
       "error importing resource name to VZ state: error importing resource: unknown resource type: "
       "zentara_compute_network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = f.Skeleton(c.asset);
    ASSERT_FALSE(got);
    // Only the start is compared, so the importer's list of accepted formats, which follows the
    // expected text, can change without touching this test.
    EXPECT_TRUE(got.error().What().starts_with(c.want_prefix)) << got.error().What();
  }
}

TEST(ResourceSkeletonTest, ImportIdIsTheNameBelowTheMappingsHost) {
  const struct {
    const char* name;
    const char* host;
    const char* want;
  } cases[] = {
      {"//container.h/projects/p/locations/l/clusters/c", "container.h", "projects/p/locations/l/clusters/c"},
      {"//other.h/projects/p", "container.h", "//other.h/projects/p"},
      {"//container.h", "container.h", "//container.h"},
      {"container.h/projects/p", "container.h", "container.h/projects/p"},
      {"//container.hx/projects/p", "container.h", "//container.hx/projects/p"},
  };
  // The host is cut off only when the name starts with "//", the host and a "/".
  // "//container.hx/projects/p" therefore stays whole although "//container.h" is a prefix of it,
  // and so does the bare "//container.h".
  for (const auto& c : cases) EXPECT_EQ(trimServiceHostName(c.name, c.host), c.want) << c.name;

  // What the importers are given: the name below the host, and a name under
  // another host whole.
  Fixture f;
  std::vector<std::string> seen;
  for (const char* type : {"zentara_container_cluster", "zentara_container_node_pool"}) {
    // A reference, so that the wrapper assigned below replaces the importer inside the provider
    // that Skeleton uses.
    vz::Resource& t = f.provider.resources[type];
    // The old importer is copied into inner before the assignment overwrites it, and the wrapper
    // then calls that copy.
    t.importer = [&seen, inner = t.importer](vz::ResourceData& d, const vz::Meta& meta) -> platform::Status {
      seen.push_back(d.Id());
      return inner(d, meta);
    };
  }
  const std::string other = "//other.zentaraapis.com/projects/p/locations/l/clusters/c";
  for (const asset::Asset& a : {asset::Asset{.Name = kCluster, .AssetType = kHost + "/Cluster"},
                                asset::Asset{.Name = kCluster + "/nodePools/np", .AssetType = kHost + "/NodePool"},
                                asset::Asset{.Name = other, .AssetType = kHost + "/Cluster"}}) {
    auto got = f.Skeleton(a);
    ASSERT_TRUE(got) << got.error().What();
  }
  // The third asset shows that a name under a foreign host reaches the importer uncut, and that
  // the import still succeeds.
  EXPECT_EQ(seen, (std::vector<std::string>{"projects/p/locations/l/clusters/c",
                                            "projects/p/locations/l/clusters/c/nodePools/np", other}));
}

TEST(ResourceSkeletonTest, BucketTakesItsProjectFromTheAncestors) {
  Fixture f;
  const struct {
    const char* name;
    std::vector<std::string> ancestors;
    // The ancestor is taken over with its prefix: the annotation reads "projects/123", not "123".
    std::string want_project;
  } cases[] = {
      {"folder then project", {"folders/1", "projects/123"}, "projects/123"},
      {"the last project wins", {"projects/1", "folders/2", "projects/2"}, "projects/2"},
      {"no project ancestor", {"folders/1", "organizations/9"}, "from-state"},
      {"none", {}, "from-state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = f.Skeleton({.Name = "//storage.zentaraapis.com/b1", .AssetType = "storage.zentaraapis.com/Bucket",
                           .Ancestors = c.ancestors});
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ((*got)["apiVersion"], "storage.vrask.torvane.dev/v1beta1");
    EXPECT_EQ((*got)["kind"], "StorageBucket");
    EXPECT_EQ((*got)["metadata"]["name"], "b1");
    EXPECT_EQ((*got)["metadata"]["annotations"], (json{{"vrask.torvane.dev/project-id", c.want_project}}));
  }
  // Other kinds keep the state's project whatever the ancestors say.
  auto cluster = f.Skeleton({.Name = kCluster, .AssetType = kHost + "/Cluster", .Ancestors = {"projects/123"}});
  ASSERT_TRUE(cluster) << cluster.error().What();
  EXPECT_EQ((*cluster)["metadata"]["annotations"], (json{{"vrask.torvane.dev/project-id", "p"}}));

  // Calls the step by itself on a resource with no annotations, to show that the project
  // annotation is created when there is none to replace.
  krmtovz::Resource r;
  r.Kind = "StorageBucket";
  applyHacks({.Ancestors = {"projects/7"}}, r);
  EXPECT_EQ(r.ObjectMeta.Annotations, (std::map<std::string, std::string>{{"vrask.torvane.dev/project-id", "projects/7"}}));
}

}  // namespace
}  // namespace bridge::resourceskeleton
