/*
 * Runs the attachment resource against a fake cloud and checks the request bodies, the
 * provisioning wait around create and delete, and the plan's limits on the VLAN tag. Reads are
 * scripted by replacing the fake's get handler with one that steps through a list of states, so
 * the number of reads decides when a wait ends.
 */
#include "provider/network/resource_compute_interconnect_attachment.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::DebugLog;
using nettest::StartCompute;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// No region is given, so the r1 in the expected paths comes from the provider settings of the
// fixture.
const json kConfig = {{"name", "att1"}, {"router", "rt1"}, {"interconnect", "ic1"}, {"description", "d"}};
const char* kPath = "compute/v1/projects/p/regions/r1/interconnectAttachments/att1";

// The state the fake reports on reads: the stored object with `states`
// taking turns (the last one repeated).
void ReportStates(EngineFixture& f, std::vector<std::string> states) {
  // The handler outlives this function and may be copied, so the counter lives behind a shared
  // pointer rather than in a local.
  auto served = std::make_shared<size_t>(0);
  f.cloud->Handle("interconnectAttachments.get", [states, served](const Recorded&, FakeCloud& cloud) {
    auto stored = cloud.Resource(kPath);
    if (!stored) return Answer::Error(404, "not found", "notFound");
    json o = *stored;
    // With two states, reads 0, 1 and 2 use indexes 0, 1 and 1. The list must not be empty, or
    // size() - 1 would wrap around.
    o["state"] = states[std::min(*served, states.size() - 1)];
    // The region is served as a full link while the field keeps only the name, so an unchanged
    // region must survive the conversion.
    o["region"] = "https://www.zentaraapis.com/compute/v1/projects/p/regions/r1";
    ++*served;
    return Answer::JSON(o);
  });
}

// Covers one attachment through its create, an update in place and a plan that would replace it;
// the later steps build on the state left by the first.
TEST(InterconnectAttachmentTest, CreateEndsOnTheFirstStateThatIsNotUnprovisioned) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeInterconnectAttachment));
  ReportStates(f, {"UNPROVISIONED", "PENDING_PARTNER"});
  DebugLog debug;
  auto applied = f.h->Apply(kConfig);
  ASSERT_TRUE(applied) << applied.error().Message();
  // The bare router name is expanded to a regional path, while the interconnect goes out exactly
  // as configured.
  EXPECT_EQ(f.Sent("interconnectAttachments.create"),
            (json{{"name", "att1"},
                  {"adminEnabled", true},
                  {"interconnect", "ic1"},
                  {"description", "d"},
                  {"router", "projects/p/regions/r1/routers/rt1"}}));
  // The first read says UNPROVISIONED and the second PENDING_PARTNER, which ends the wait; the
  // third is the read that closes the create.
  EXPECT_EQ(f.Calls("interconnectAttachments.get").size(), 3u) << "two waiting reads and the final read";
  EXPECT_TRUE(debug.log.Has("InterconnectAttachment \"att1\" has state \"PENDING_PARTNER\".")) << debug.log.All();
  EXPECT_EQ(f.h->Attr("state"), "PENDING_PARTNER");

  // In place: admin_enabled false, a cleared description; a region change replaces.
  f.cloud->ClearRequests();
  json off = kConfig;
  off["admin_enabled"] = false;
  off.erase("description");
  ASSERT_TRUE(f.h->Apply(off));
  // A removed description is sent as an empty text, since leaving it out of a PATCH would keep the
  // old one. The unchanged region is there because of its InUpdate flag.
  EXPECT_EQ(f.Sent("interconnectAttachments.patch"),
            (json{{"adminEnabled", false}, {"description", ""}, {"region", "projects/p/global/regions/r1"}}));
  json moved = off;
  moved["region"] = "r2";
  auto plan = f.h->Plan(moved);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->RequiresNew());
}

// A tag of 0 is not sent, and the cloud takes 2 to 4094 only: the plan
// refuses what the attachment would never hold.
TEST(InterconnectAttachmentTest, AVlanTagOutsideTheCloudsRangeIsRefused) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeInterconnectAttachment));
  // Both ends of the range and their outer neighbours are tried, plus 0. Only plans are made, so
  // nothing is created between rounds.
  for (int tag : {0, 1, 4095, 2, 4094}) {
    SCOPED_TRACE(tag);
    json config = kConfig;
    config["vlan_tag8021q"] = tag;
    auto plan = f.h->Plan(config);
    if (tag >= 2 && tag <= 4094) {
      EXPECT_TRUE(plan) << plan.error().Message();
    } else {
      ASSERT_FALSE(plan);
      EXPECT_NE(plan.error().Message().find(
                    platform::Sprintf("expected vlan_tag8021q to be in the range (2 - 4094), got %d", tag)),
                std::string::npos)
          << plan.error().Message();
    }
  }
}

TEST(InterconnectAttachmentTest, StillUnprovisionedAtTheTimeoutFailsAndKeepsTheId) {
  EngineFixture f;
  ASSERT_TRUE(StartCompute(f, kComputeInterconnectAttachment));
  // The single state is repeated for every read, so only the timeout can end the wait.
  ReportStates(f, {"UNPROVISIONED"});
  auto failed = f.h->Apply(kConfig);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "Error waiting for InterconnectAttachment \"att1\" to be provisioned: \"InterconnectAttachment \\\"att1\\\" "
            "has state \\\"UNPROVISIONED\\\".\"");
  // The attachment exists in the cloud although the create failed, so losing its id would leave it
  // unmanaged.
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/r1/interconnectAttachments/att1");

  // Delete waits the same way first, and sends nothing while it stays.
  f.cloud->ClearRequests();
  auto deleted = f.h->Destroy();
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(f.Calls("interconnectAttachments.delete").empty());
  // Installing the handler again starts a fresh counter, so this delete sees one waiting read
  // before ACTIVE lets it go on.
  ReportStates(f, {"UNPROVISIONED", "ACTIVE"});
  EXPECT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Calls("interconnectAttachments.delete").size(), 1u);
}

}  // namespace
}  // namespace provider::network
