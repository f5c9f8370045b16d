// The regional and the global address.
#include "provider/network/resource_compute_address.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"
#include "provider/network/resource_compute_global_address.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::StartCompute;
using nlohmann::json;

TEST(AddressTest, LabelsGoInTheInsertAndThroughSetLabelsWithTheFingerprintJustRead) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeAddress));
  ASSERT_TRUE(f.h->Apply({{"name", "a1"}, {"region", "r2"}, {"labels", {{"env", "prod"}}}}));
  EXPECT_EQ(f.Sent("addresses.create"), (json{{"name", "a1"},
                                              {"addressType", "EXTERNAL"},
                                              {"labels", {{"env", "prod"}}},
                                              {"region", "projects/p/global/regions/r2"}}));
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"addresses.create", "operations.get", "addresses.get",
                                                   "addresses.setLabels", "operations.get", "addresses.get"}));
  auto set = f.Calls("addresses.setLabels");
  EXPECT_EQ(set[0].path, "/compute/v1/projects/p/regions/r2/addresses/a1/setLabels");
  json labels = json::parse(set[0].body);
  EXPECT_EQ(labels["labels"], (json{{"env", "prod"}}));
  EXPECT_TRUE(labels["labelFingerprint"].is_string() && !labels["labelFingerprint"].get<std::string>().empty());
  EXPECT_EQ(f.h->Attr("region"), "r2");

  // A labels-only change is one setLabels with the stored fingerprint.
  const std::string fingerprint = f.h->Attr("label_fingerprint");
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"name", "a1"}, {"region", "r2"}, {"labels", {{"env", "dev"}}}}));
  EXPECT_EQ(f.Methods(),
            (std::vector<std::string>{"addresses.setLabels", "operations.get", "addresses.get"}));
  EXPECT_EQ(f.Sent("addresses.setLabels"), (json{{"labels", {{"env", "dev"}}}, {"labelFingerprint", fingerprint}}));

  // Removing every label sends the fingerprint alone.
  const std::string current = f.h->Attr("label_fingerprint");
  ASSERT_TRUE(f.h->Apply({{"name", "a1"}, {"region", "r2"}}));
  EXPECT_EQ(f.Sent("addresses.setLabels"), (json{{"labelFingerprint", current}}));
  EXPECT_EQ(f.cloud->Resource("compute/v1/projects/p/regions/r2/addresses/a1")->value("labels", json::object()),
            json::object());
  auto plan = f.h->Plan({{"name", "a1"}, {"region", "r2"}});
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());

  auto replaced = f.h->Plan({{"name", "a1"}, {"region", "r2"}, {"description", "d"}});
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->RequiresNew()) << "any other change replaces the address";
}

TEST(AddressTest, WithoutLabelsNoSetLabelsCallAndTheTypeReadsAsExternal) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeAddress));
  ASSERT_TRUE(f.h->Apply({{"name", "a1"}, {"subnetwork", "sub1"}, {"address_type", "INTERNAL"}}));
  EXPECT_TRUE(f.Calls("addresses.setLabels").empty());
  EXPECT_EQ(f.Sent("addresses.create")["subnetwork"], "projects/p/regions/r1/subnetworks/sub1");
  json stored = *f.cloud->Resource("compute/v1/projects/p/regions/r1/addresses/a1");
  stored.erase("addressType");
  stored["subnetwork"] = "https://www.zentaraapis.com/compute/beta/projects/p/regions/r1/subnetworks/sub1";
  f.cloud->Put("compute/v1/projects/p/regions/r1/addresses/a1", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("address_type"), "EXTERNAL") << "an absent type is the default";
  EXPECT_EQ(f.h->Attr("subnetwork"), "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1/subnetworks/sub1")
      << "beta links read as v1";
}

TEST(AddressTest, RegionalNamesAreCheckedBeforeAnyRequest) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeAddress));
  const std::string ok63 = "a" + std::string(61, 'b') + "9";
  const struct {
    std::string name;
    bool ok;
  } cases[] = {{ok63, true}, {ok63 + "c", false}, {"Abc", false}, {"1abc", false}, {"abc-", false}};
  for (const auto& c : cases) {
    auto plan = f.h->Plan({{"name", c.name}});
    EXPECT_EQ(bool(plan), c.ok) << c.name;
  }
  EXPECT_TRUE(f.Methods().empty());
}

TEST(GlobalAddressTest, TheDefaultsOfTypeAndVersionPlanNothing) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeGlobalAddress));
  ASSERT_TRUE(f.h->Apply({{"name", "Any_Name"}, {"network", "default"}, {"purpose", "VPC_PEERING"}}))
      << "the global type sends any name unchecked";
  // The cloud reports no type and no version; the stored text is empty.
  json stored = *f.cloud->Resource("compute/v1/projects/p/global/addresses/Any_Name");
  stored.erase("addressType");
  stored["prefixLength"] = "16";
  f.cloud->Put("compute/v1/projects/p/global/addresses/Any_Name", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("address_type"), "");
  EXPECT_EQ(f.h->Get("prefix_length"), 16);

  const json base = {{"name", "Any_Name"}, {"network", "default"}, {"purpose", "VPC_PEERING"}, {"prefix_length", 16}};
  const struct {
    json extra;
    bool replaces;
  } cases[] = {
      {json::object(), false},
      {{{"address_type", "EXTERNAL"}}, false},
      {{{"address_type", "INTERNAL"}}, true},
      {{{"ip_version", "IPV4"}}, false},
      {{{"ip_version", "IPV6"}}, true},
  };
  for (const auto& c : cases) {
    json config = base;
    config.update(c.extra);
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_EQ(plan->RequiresNew(), c.replaces) << c.extra.dump();
    if (!c.replaces) {
      EXPECT_TRUE(plan->Empty()) << c.extra.dump();
    }
  }
}

}  // namespace
}  // namespace provider::network
