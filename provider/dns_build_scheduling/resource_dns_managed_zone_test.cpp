/*
 * Runs the managed zone descriptor through the resource engine against a fake cloud and checks
 * both the requests that go out and the state that is read back. Start has to come first in a
 * test, since it gives the fixture the descriptor and the two base paths. After that a test
 * applies a configuration, looks at the recorded request, in places edits the stored zone behind
 * the engine's back, and then refreshes or plans. Those edits use one fixed path, so they reach
 * only project p and the name that the Zone helper gives.
 */
#include "provider/dns_build_scheduling/resource_dns_managed_zone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::dns_build_scheduling {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::HasSubstr;

constexpr const char* kZonePath = "dns/v1/projects/p/managedZones/z1";

// The two fields that the configurations here share, with extra laid over them. A key in extra
// replaces the one of the same name whole; nested objects are not merged.
json Zone(json extra = json::object()) {
  json c = {{"name", "z1"}, {"dns_name", "example.com."}};
  c.update(extra);
  return c;
}

class ManagedZoneTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE leaves the function with a plain return. The second base path
  // is needed for the namespace URL of the service directory block.
  void Start() {
    ASSERT_TRUE(f.Start(kDNSManagedZone,
                        {{"DNSBasePath", "dns/v1/"}, {"ServiceDirectoryBasePath", "servicedirectory/v1/"}}));
  }
  // The stored zone with one member changed (null removes it).
  void Store(const std::string& member, const json& value) {
    // The whole zone is copied, changed and put back, so it must have been created before. The
    // engine learns of the edit only at its next read, which is why the tests refresh afterwards.
    json stored = *f.cloud->Resource(kZonePath);
    if (value.is_null())
      stored.erase(member);
    else
      stored[member] = value;
    f.cloud->Put(kZonePath, stored);
  }
  EngineFixture f;
};

TEST_F(ManagedZoneTest, TheCreateBodyCarriesWhatTheServiceNeedsAndReadsBackWithoutADiff) {
  Start();
  // A block is a list of objects, hence the extra pair of braces: the value of dnssec_config is an
  // array holding one object, not the object itself.
  const json config = Zone({{"visibility", "private"},
                            {"reverse_lookup", true},
                            {"dnssec_config", {{{"state", "on"}}}},
                            {"service_directory_config",
                             {{{"namespace", {{{"namespace_url", "projects/p/locations/l1/namespaces/n1"}}}}}}}});
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json sent = f.Sent("managedZones.create");
  EXPECT_EQ(sent["reverseLookupConfig"], json::object()) << sent.dump();
  // The configuration gives only the state; the kind has to be added on the way out.
  EXPECT_EQ(sent["dnssecConfig"], (json{{"kind", "dns#managedZoneDnsSecConfig"}, {"state", "on"}}));
  EXPECT_EQ(sent["serviceDirectoryConfig"]["namespace"]["namespaceUrl"],
            f.cloud->URL() + "servicedirectory/v1/projects/p/locations/l1/namespaces/n1");
  EXPECT_EQ(sent["description"], "Managed by Varozudaz");
  EXPECT_EQ(f.h->State()->id, "projects/p/managedZones/z1");
  EXPECT_EQ(f.h->Attr("reverse_lookup"), "true");
  EXPECT_EQ(f.h->Attr("service_directory_config.0.namespace.0.namespace_url"),
            "projects/p/locations/l1/namespaces/n1");
  // The round-trip check: a field that reads back differently from how it was written would show
  // up here as a change.
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  // False sends nothing; a zone without the member reads false.
  Store("reverseLookupConfig", nullptr);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("reverse_lookup"), "false");
}

TEST_F(ManagedZoneTest, VisibilityReadsPublicWhenAbsentAndLetterCaseIsNoChange) {
  Start();
  ASSERT_TRUE(f.h->Apply(Zone()));
  EXPECT_EQ(f.Sent("managedZones.create")["visibility"], "public");
  Store("visibility", nullptr);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("visibility"), "public");
  auto same = f.h->Plan(Zone());
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty());

  ASSERT_TRUE(f.h->Apply(Zone({{"visibility", "private"}})));
  // Only the stored text changes case. The comparison of state and configuration ignores case,
  // while the check of the configured value does not, so the same PRIVATE is refused further down
  // when the configuration itself has it.
  Store("visibility", "PRIVATE");
  ASSERT_TRUE(f.h->Refresh());
  auto cased = f.h->Plan(Zone({{"visibility", "private"}}));
  ASSERT_TRUE(cased);
  EXPECT_TRUE(cased->Empty());
  auto refused = f.h->Plan(Zone({{"visibility", "PRIVATE"}}));
  EXPECT_FALSE(refused) << "the configured value is checked as written";
}

TEST_F(ManagedZoneTest, AnUpdateIsOnePatchThatSendsEmptiedLabelsAndRemovedBlocks) {
  Start();
  ASSERT_TRUE(f.h->Apply(Zone({{"labels", {{"team", "a"}}},
                               {"forwarding_config",
                                {{{"target_name_servers", {{{"ipv4_address", "10.0.0.1"}}}}}}}})));
  // This configuration drops the labels and the forwarding block of the first one. A PATCH leaves
  // members it does not mention as they are, so both must go out as empty objects to be cleared.
  auto updated = f.h->Apply(Zone({{"description", "zone one"}}));
  ASSERT_TRUE(updated) << updated.error().Message();
  EXPECT_FALSE(updated->RequiresNew());
  ASSERT_EQ(f.Calls("managedZones.patch").size(), 1u);
  const json sent = f.Sent("managedZones.patch");
  EXPECT_EQ(sent["labels"], json::object()) << sent.dump();
  EXPECT_EQ(sent["forwardingConfig"], json::object()) << sent.dump();
  EXPECT_EQ(sent["description"], "zone one");
  EXPECT_FALSE(sent.contains("name")) << "force-new fields stay out of the PATCH";
  auto settled = f.h->Plan(Zone({{"description", "zone one"}}));
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_TRUE(settled->Empty()) << "the emptied labels read back as none";
  // A removed block may read back as null or as an empty list; either means there is none.
  const auto forwarding = f.h->Get("forwarding_config");
  EXPECT_TRUE(forwarding.is_null() || forwarding.empty()) << forwarding.dump();
}

TEST_F(ManagedZoneTest, NetworksAreKnownByNameButTwoOfOneNameInTwoProjectsAreRefused) {
  Start();
  const std::string url = "https://www.zentaraapis.com/compute/v1/projects/p/global/networks/net1";
  auto visible = [](json networks) {
    return Zone({{"visibility", "private"}, {"private_visibility_config", {{{"networks", networks}}}}});
  };
  ASSERT_TRUE(f.h->Apply(visible({{{"network_url", url}}})));
  auto bare = f.h->Plan(visible({{{"network_url", "net1"}}}));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->Empty()) << "a bare name against the stored link of that network";

  // The same last segment, net1, but in project q instead of p. A comparison by name cannot tell
  // the two apart, so the error has to give both links in full.
  const std::string other = "https://www.zentaraapis.com/compute/v1/projects/q/global/networks/net1";
  // Forgets the requests of the first apply, so that the final check counts the refused one alone.
  f.cloud->ClearRequests();
  auto refused = f.h->Apply(visible({{{"network_url", url}}, {{"network_url", other}}}));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), HasSubstr(url));
  EXPECT_THAT(refused.error().Message(), HasSubstr(other));
  EXPECT_TRUE(f.cloud->Requests().empty()) << "refused before any request";
}

TEST_F(ManagedZoneTest, ThreeImportFormsGiveOneIdAndAGoneZoneIsDeleted) {
  Start();
  ASSERT_TRUE(f.h->Apply(Zone()));
  // The form z1 carries no project, yet it must end with project p and the same id as the longest
  // form.
  for (const char* id : {"projects/p/managedZones/z1", "p/z1", "z1"}) {
    SCOPED_TRACE(id);
    auto h = f.Another();
    ASSERT_TRUE(h.Import(id));
    EXPECT_EQ(h.State()->id, "projects/p/managedZones/z1");
    EXPECT_EQ(h.Attr("dns_name"), "example.com.");
    EXPECT_EQ(h.Attr("project"), "p");
  }
  // The zone disappears from the cloud while the state still holds it, so the DELETE meets a 404.
  f.cloud->Remove(kZonePath);
  ASSERT_TRUE(f.h->Destroy()) << "a 404 on delete counts as deleted";
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::dns_build_scheduling
