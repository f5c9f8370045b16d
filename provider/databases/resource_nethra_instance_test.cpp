/*
 * Drives the Nethra instance descriptor through plan, apply and import against a fake cloud, and
 * checks both the requests sent and the state kept. Each test starts its own fixture with project
 * p and zone z, which the short ids rely on. The first test is one sequence: create, then updates
 * that each build on the state the previous step left.
 */
#include "provider/databases/resource_nethra_instance.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::databases {
namespace {

using core::EngineFixture;
using nlohmann::json;

constexpr const char* kNethraInstanceId = "projects/p/locations/z/instances/n";

::testing::AssertionResult StartNethraInstance(EngineFixture& f) {
  return f.Start(kNethraInstance, {{"NethraBasePath", "nethra/v1/"}}, {{"zone", "z"}});
}

// The merge is shallow: a key in `extra` replaces the whole top-level value. An override of
// file_shares must therefore repeat the share's name, not just give the new capacity.
json NethraInstanceConfig(const json& extra = json::object()) {
  json c = {{"name", "n"},
            {"zone", "z"},
            {"tier", "PREMIUM"},
            {"file_shares", {{{"name", "share"}, {"capacity_gb", 1024}}}},
            {"networks", {{{"network", "default"}, {"modes", {"MODE_IPV4"}}}}}};
  c.update(extra);
  return c;
}

TEST(NethraInstance, CreateNamesByTheQueryAndUpdatesMaskTheChangedFields) {
  EngineFixture f;
  ASSERT_TRUE(StartNethraInstance(f));
  auto applied = f.h->Apply(NethraInstanceConfig({{"description", "files"}}));
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("instances.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].path, "/nethra/v1/projects/p/locations/z/instances");
  EXPECT_EQ(core::Query(creates[0], "instanceId"), "n");
  // The body carries neither name nor zone: the name travels as the instanceId query parameter and
  // the zone in the path.
  EXPECT_EQ(json::parse(creates[0].body),
            (json{{"description", "files"},
                  {"tier", "PREMIUM"},
                  {"fileShares", {{{"name", "share"}, {"capacityGb", 1024}}}},
                  {"networks", {{{"network", "default"}, {"modes", {"MODE_IPV4"}}}}}}));
  EXPECT_EQ(f.h->State()->id, kNethraInstanceId);
  auto again = f.h->Plan(NethraInstanceConfig({{"description", "files"}}));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());

  // The rows run in order on the same instance. The second keeps the capacity of 2048 set by the
  // first, so dropping the description is its only change; with 1024 its mask would name
  // fileShares too.
  const struct {
    const char* name;
    json config;
    std::string mask;
    json body;
  } updates[] = {
      {"a new capacity sends the whole share",
       NethraInstanceConfig({{"description", "files"}, {"file_shares", {{{"name", "share"}, {"capacity_gb", 2048}}}}}),
       "fileShares",
       {{"description", "files"}, {"fileShares", {{{"name", "share"}, {"capacityGb", 2048}}}}}},
      {"a cleared description is in the mask only",
       NethraInstanceConfig({{"file_shares", {{{"name", "share"}, {"capacity_gb", 2048}}}}}),
       "description",
       {{"fileShares", {{{"name", "share"}, {"capacityGb", 2048}}}}}},
  };
  for (const auto& u : updates) {
    SCOPED_TRACE(u.name);
    f.cloud->ClearRequests();
    auto updated = f.h->Apply(u.config);
    ASSERT_TRUE(updated) << updated.error().Message();
    auto patches = f.Calls("instances.patch");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].path, std::string("/nethra/v1/") + kNethraInstanceId);
    // The mask, not the body, tells what changes. The first row's body still holds the unchanged
    // description, and the second's has no description at all, so only the mask shows that it is
    // cleared.
    EXPECT_EQ(core::Query(patches[0], "updateMask"), u.mask);
    EXPECT_EQ(json::parse(patches[0].body), u.body);
    auto after = f.h->Plan(u.config);
    ASSERT_TRUE(after) << after.error().Message();
    EXPECT_TRUE(after->Empty());
  }

  // A new name is a new instance.
  auto renamed = f.h->Plan(NethraInstanceConfig({{"name", "m"}}));
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_TRUE(renamed->RequiresNew());
  auto badTier = f.h->Plan(NethraInstanceConfig({{"tier", "premium"}}));
  EXPECT_FALSE(badTier) << "the tier takes its values in their case";
}

TEST(NethraInstance, ImportsTakeTheProvidersProjectAndZoneAndCapacityReadsFromText) {
  EngineFixture f;
  ASSERT_TRUE(StartNethraInstance(f));
  // The stored capacity is the text "2560", and the import must turn it into the number 2560. The
  // address and etag are values that only the service supplies.
  f.cloud->Put(std::string("nethra/v1/") + kNethraInstanceId,
               {{"name", kNethraInstanceId},
                {"tier", "STANDARD"},
                {"fileShares", {{{"name", "share"}, {"capacityGb", "2560"}}}},
                {"networks", {{{"network", "default"}, {"modes", {"MODE_IPV4"}}, {"ipAddresses", {"10.0.0.2"}}}}},
                {"etag", "e1"}});
  // The shorter forms leave out leading parts: "z/n" lacks the project and "n" the zone as well,
  // yet each must end in the same full id.
  for (const char* import : {kNethraInstanceId, "p/z/n", "z/n", "n"}) {
    SCOPED_TRACE(import);
    auto imported = f.h->Import(import);
    ASSERT_TRUE(imported) << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, kNethraInstanceId);
    EXPECT_EQ(f.h->Get("file_shares")[0]["capacity_gb"], 2560);
    EXPECT_EQ(f.h->Get("networks")[0]["ip_addresses"], (json{"10.0.0.2"}));
    EXPECT_EQ(f.h->Attr("etag"), "e1");
  }
}

}  // namespace
}  // namespace provider::databases
