/*
 * Runs three project-level resources (a shared-VPC host, a service project's attachment to it and
 * a project's default network tier) through apply, refresh, import and destroy against a fake
 * compute API. SharedVpcServiceProjectStart registers all three types in one fixture and stores
 * three plain projects, so a test begins with no host enabled and nothing attached. The tests then
 * alter the cloud behind the resource's back, with Put for a stored project or Script for a
 * prepared answer, and check the state, the error text, the log and the request paths. An
 * alteration has to come just before the call it is meant for, and a DebugLog has to exist before
 * the call whose messages it is to hold.
 */
#include "provider/network/resource_compute_shared_vpc_service_project.h"

#include <gtest/gtest.h>

#include "provider/core/written_out_resources.h"
#include "provider/network/compute_projects_cloud_test.h"
#include "provider/network/network_test_support.h"
#include "provider/network/resource_compute_project_default_network_tier.h"
#include "provider/network/resource_compute_shared_vpc_host_project.h"

namespace provider::network {
namespace {

using nettest::HandWrittenFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

// These names are both the keys of the table given to Start and the way a test picks its harness
// with `f[...]`, so the two uses must stay the same string.
constexpr const char* kHost = "zentara_compute_shared_vpc_host_project";
constexpr const char* kService = "zentara_compute_shared_vpc_service_project";
constexpr const char* kTier = "zentara_compute_project_default_network_tier";

// Projects as the fake compute API keeps them (v1 and beta see one store),
// with the stand-in's project calls.
::testing::AssertionResult SharedVpcServiceProjectStart(HandWrittenFixture& f) {
  // The host and service types join a record defined in core to operations from this directory;
  // the tier type comes as one finished resource.
  auto ok = f.Start({{kHost, *core::BuildWrittenOutResource(kHost, sharedVpcHostProjectOperations())},
                     {kService, *core::BuildWrittenOutResource(kService, sharedVpcServiceProjectOperations())},
                     {kTier, *resourceComputeProjectDefaultNetworkTier()}});
  // A failed start goes back before `f.cloud` is used, and the caller's ASSERT_TRUE reports it.
  if (!ok) return ok;
  // The records hold a name and nothing else: without `xpnProjectStatus` no project is a host yet,
  // and without `xpnHost` svc is attached nowhere.
  for (const char* p : {"host-1", "host-2", "svc"}) f.cloud->Put(std::string("projects/") + p, {{"name", p}});
  // Nothing reads this local: it is built for what its constructor does to the cloud, and it is
  // gone before a test makes its first call.
  nettest::ComputeProjectsCloud projects(*f.cloud);
  return ok;
}

// One host goes through its stages in order: enabled, dropped by a refresh, imported again,
// disabled, then refused. Each stage starts from what the one before left, so the blocks cannot
// change places.
TEST(SharedVpcHostProjectTest, EnableReadAndDisable) {
  HandWrittenFixture f;
  ASSERT_TRUE(SharedVpcServiceProjectStart(f));
  auto& h = f[kHost];
  ASSERT_TRUE(h.Apply({{"project", "host-1"}}));
  EXPECT_EQ(f.Calls("projects.enableXpnHost").front().path, "/compute/beta/projects/host-1/enableXpnHost");
  EXPECT_EQ(h.State()->id, "host-1");
  ASSERT_TRUE(h.Refresh());
  EXPECT_TRUE(h.Exists());

  // No longer a host: dropped with its warning.
  nettest::DebugLog log;
  // The record is copied, changed in one field and stored again; the import step below sets the
  // same copy back to HOST.
  json p = *f.cloud->Resource("projects/host-1");
  p["xpnProjectStatus"] = "UNSPECIFIED_XPN_PROJECT_STATUS";
  f.cloud->Put("projects/host-1", p);
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
  EXPECT_NE(log.log.All().find("[WARN] Removing Shared VPC host resource \"host-1\" because it's not enabled "
                               "server-side"),
            std::string::npos);

  // Imported by its id; kept while a host.
  p["xpnProjectStatus"] = "HOST";
  f.cloud->Put("projects/host-1", p);
  // The refresh above left no state, so the import can start without clearing it first.
  ASSERT_TRUE(h.Import("host-1"));
  EXPECT_EQ(h.Attr("project"), "host-1");
  ASSERT_TRUE(h.Destroy());
  // The status field disappearing from the stored project shows that the destroy reached the API
  // and did not merely forget the state.
  EXPECT_FALSE(f.cloud->Resource("projects/host-1")->contains("xpnProjectStatus"));

  f.cloud->Script({.method = "projects.enableXpnHost"}, Answer::Error(403, "denied", "forbidden"));
  auto refused = h.Apply({{"project", "host-1"}});
  ASSERT_FALSE(refused);
  // `rfind` with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text; what follows it is left open.
  EXPECT_EQ(refused.error().Message().rfind("Error enabling Shared VPC Host \"host-1\": ", 0), 0u);
  EXPECT_FALSE(h.Exists());
}

// Each case attaches svc to host-1, alters the cloud and refreshes once. `kept` says whether the
// record survives that refresh, `error` is the start of its message and `log` a part of the log.
// An empty `error` demands success, while an empty `log` checks nothing.
TEST(SharedVpcServiceProjectTest, AttachAndTheReadsCases) {
  const struct {
    const char* name;
    std::function<void(HandWrittenFixture&)> change;
    bool kept;
    const char* error;  // "" when the read succeeds
    const char* log;
  } cases[] = {
      {"same host", [](HandWrittenFixture&) {}, true, "", ""},
      {"another host",
       [](HandWrittenFixture& f) {
         // svc is still attached, but the record stands for host-1/svc: the read compares the host
         // it finds with the one in state and drops the record without an error.
         json s = *f.cloud->Resource("projects/svc");
         s["xpnHost"] = "host-2";
         f.cloud->Put("projects/svc", s);
       },
       false, "", "[WARN] Removing shared VPC service. Expected associated host project to be 'host-1', got 'host-2'"},
      {"no host",
       [](HandWrittenFixture& f) {
         // With the field erased the lookup still succeeds but names no host, which counts as a
         // mismatch with an empty name, not as a 404.
         json s = *f.cloud->Resource("projects/svc");
         s.erase("xpnHost");
         f.cloud->Put("projects/svc", s);
       },
       false, "", "[WARN] Removing shared VPC service. Expected associated host project to be 'host-1', got ''"},
      {"not found",
       [](HandWrittenFixture& f) {
         // Of the error codes scripted in this table only the 404 drops the record, and it does so
         // with a message of its own.
         f.cloud->Script({.method = "projects.getXpnHost"}, Answer::Error(404, "gone", "notFound"));
       },
       false, "", "[WARN] Removing shared VPC service. The service project is not associated with any host"},
      // A refused lookup says nothing about the attachment: it stays.
      {"forbidden",
       [](HandWrittenFixture& f) {
         f.cloud->Script({.method = "projects.getXpnHost"}, Answer::Error(403, "denied", "forbidden"));
       },
       true, "Error reading Shared VPC service project \"host-1/svc\": ", ""},
      {"unavailable",
       [](HandWrittenFixture& f) {
         f.cloud->Script({.method = "projects.getXpnHost"}, Answer::Error(400, "bad", "invalid"));
       },
       true, "Error reading Shared VPC service project \"host-1/svc\": ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so that neither a changed project nor a scripted answer reaches
    // the next one.
    HandWrittenFixture f;
    ASSERT_TRUE(SharedVpcServiceProjectStart(f));
    auto& h = f[kService];
    ASSERT_TRUE(h.Apply({{"host_project", "host-1"}, {"service_project", "svc"}}));
    // The body names the service project and the path names the host; swapping them would ask svc
    // to take host-1 as its member.
    EXPECT_EQ(f.Sent("projects.enableXpnResource"), (json{{"xpnResource", {{"id", "svc"}, {"type", "PROJECT"}}}}));
    EXPECT_EQ(f.Calls("projects.enableXpnResource").front().path, "/compute/beta/projects/host-1/enableXpnResource");
    EXPECT_EQ(h.State()->id, "host-1/svc");
    // Made after the attach and before the refresh, so the refresh is the first read to see it.
    c.change(f);
    nettest::DebugLog log;
    auto st = h.Refresh();
    if (*c.error) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message().rfind(c.error, 0), 0u) << st.error().Message();
    } else {
      ASSERT_TRUE(st) << st.error().Message();
    }
    EXPECT_EQ(h.Exists(), c.kept);
    if (*c.log) {
      EXPECT_NE(log.log.All().find(c.log), std::string::npos) << log.log.All();
    }
    // The lookup asks the service project, on v1, while the attach goes to the host on beta. This
    // holds for the failing cases too, since the request is recorded whatever its answer.
    EXPECT_EQ(f.Calls("projects.getXpnHost").back().path, "/compute/v1/projects/svc/getXpnHost");
  }
}

// An operation that ended with an error shows that nothing was attached, so no record is kept. A
// wait that gave up shows nothing either way: the record stays, so that a later refresh or destroy
// can still deal with the attachment.
TEST(SharedVpcServiceProjectTest, OnlyAnAttachThatFinishedWithAnErrorLeavesNothing) {
  const struct {
    const char* name;
    torvane_testing::fakecloud::OperationScript op;
    bool kept;
    const char* error;
  } cases[] = {
      {"failed", {.polls = 0, .error = {{"errors", {{{"code", "DENIED"}, {"message", "not a host"}}}}}}, false, "not a host"},
      {"still running", {.never = true}, true, "Enabling Shared VPC Resource"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandWrittenFixture f;
    ASSERT_TRUE(SharedVpcServiceProjectStart(f));
    // Set before the apply, because the attach call inside it is what starts the operation.
    f.cloud->ScriptOperation(c.op);
    auto st = f[kService].Apply({{"host_project", "host-1"}, {"service_project", "svc"}});
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Message().find(c.error), std::string::npos) << st.error().Message();
    EXPECT_EQ(f[kService].Exists(), c.kept);
  }
  // The attach call itself refused: its error as it is, nothing kept.
  HandWrittenFixture f;
  ASSERT_TRUE(SharedVpcServiceProjectStart(f));
  f.cloud->Script({.method = "projects.enableXpnResource"}, Answer::Error(403, "denied", "forbidden"));
  auto st = f[kService].Apply({{"host_project", "host-1"}, {"service_project", "svc"}});
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("denied"), std::string::npos);
  EXPECT_FALSE(f[kService].Exists());
}

TEST(SharedVpcServiceProjectTest, ImportAndDetach) {
  HandWrittenFixture f;
  ASSERT_TRUE(SharedVpcServiceProjectStart(f));
  auto& h = f[kService];
  // The attachment is written straight into the store, so the import does not lean on an earlier
  // apply. `s` is used again below to attach svc anew for each detach.
  json s = *f.cloud->Resource("projects/svc");
  s["xpnHost"] = "host-1";
  f.cloud->Put("projects/svc", s);
  ASSERT_TRUE(h.Import("host-1/svc"));
  EXPECT_EQ(h.Attr("host_project"), "host-1");
  EXPECT_EQ(h.Attr("service_project"), "svc");
  h.SetState(std::nullopt);
  // The import itself succeeds, yet leaves no record: its read finds host-1 where the id says
  // host-2.
  ASSERT_TRUE(h.Import("host-2/svc"));
  EXPECT_FALSE(h.Exists()) << "another host's project is not this attachment";
  h.SetState(std::nullopt);
  // An id has exactly two parts, host and service; a third is an error and not ignored.
  auto bad = h.Import("host-1/svc/x");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Message().find("Error parsing resource ID host-1/svc/x"), std::string::npos);

  // A detach refused because nothing is attached counts as done, but only when the code is 400 and
  // the reason is `invalidResourceUsage`. The last two cases each change one of the two, and both
  // must fail. No answer means the fake handles the call itself.
  const struct {
    const char* name;
    std::optional<Answer> answer;
    const char* error;
  } detaches[] = {
      {"detached", std::nullopt, ""},
      {"already detached", Answer::Error(400, "not attached", "invalidResourceUsage"), ""},
      {"another refusal", Answer::Error(400, "bad", "invalid"), "Error disabling Shared VPC Resource \"svc\": "},
      {"forbidden", Answer::Error(403, "denied", "invalidResourceUsage"), "Error disabling Shared VPC Resource \"svc\": "},
  };
  for (const auto& c : detaches) {
    SCOPED_TRACE(c.name);
    // An earlier case may have detached svc or, after a refusal, left its record in state; both
    // are reset before the next import.
    f.cloud->Put("projects/svc", s);
    h.SetState(std::nullopt);
    ASSERT_TRUE(h.Import("host-1/svc"));
    ASSERT_TRUE(h.Exists());
    if (c.answer) f.cloud->Script({.method = "projects.disableXpnResource"}, *c.answer);
    auto st = h.Destroy();
    if (*c.error) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message().rfind(c.error, 0), 0u) << st.error().Message();
    } else {
      EXPECT_TRUE(st) << st.error().Message();
      EXPECT_FALSE(h.Exists());
    }
  }
  EXPECT_EQ(f.Sent("projects.disableXpnResource"), (json{{"xpnResource", {{"id", "svc"}, {"type", "PROJECT"}}}}));
  EXPECT_EQ(f.Calls("projects.disableXpnResource").back().path, "/compute/beta/projects/host-1/disableXpnResource");
}

// The tier is a setting of a project that exists anyway: applying sets it, changing it sets it
// again, and destroying only forgets it.
TEST(ProjectDefaultNetworkTierTest, SetChangedInPlaceWithAFourMinuteWaitAndForgotten) {
  HandWrittenFixture f;
  ASSERT_TRUE(SharedVpcServiceProjectStart(f));
  auto& h = f[kTier];
  ASSERT_TRUE(h.Apply({{"network_tier", "PREMIUM"}, {"project", "svc"}}));
  EXPECT_EQ(f.Sent("projects.setDefaultNetworkTier"), (json{{"networkTier", "PREMIUM"}}));
  EXPECT_EQ(h.State()->id, "svc");
  EXPECT_EQ(h.Attr("network_tier"), "PREMIUM");

  auto plan = h.Plan({{"network_tier", "STANDARD"}, {"project", "svc"}});
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->RequiresNew());
  ASSERT_TRUE(h.Apply({{"network_tier", "STANDARD"}, {"project", "svc"}}));
  // Two calls and an unchanged id: the new tier went out as a second set call on the same project.
  EXPECT_EQ(f.Calls("projects.setDefaultNetworkTier").size(), 2u);
  EXPECT_EQ(h.Attr("network_tier"), "STANDARD");
  EXPECT_EQ(h.State()->id, "svc");

  // The wait gives up after four minutes (the type declares no timeouts).
  f.cloud->ScriptOperation({.never = true});
  // The call now only starts an operation, and the script above keeps that operation from
  // finishing, so the apply can end in no other way than by its wait running out.
  f.cloud->Handle("projects.setDefaultNetworkTier", [](const auto&, auto& cloud) {
    return Answer::JSON(cloud.NewOperation("", json::object()));
  });
  // Read from the fixture's clock after the earlier applies, so the difference covers this wait
  // alone. The upper bound would catch a fall back to a longer wait.
  const auto before = f.clock.Now();
  auto stuck = h.Apply({{"network_tier", "PREMIUM"}, {"project", "svc"}});
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().Message().rfind("SetDefaultNetworkTier failed: ", 0), 0u) << stuck.error().Message();
  EXPECT_GE(f.clock.Now() - before, std::chrono::minutes(4));
  EXPECT_LT(f.clock.Now() - before, std::chrono::minutes(5));

  // Cleared so that the empty list below speaks for the destroy alone.
  f.cloud->ClearRequests();
  nettest::DebugLog log;
  ASSERT_TRUE(h.Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  // The tag here is [WARNING], while the shared-VPC messages use [WARN]; the search needs the
  // exact text.
  EXPECT_NE(log.log.All().find("[WARNING] Default Network Tier will be only removed from Varozudaz state, but will be "
                               "left intact on VELT."),
            std::string::npos);
  // Tier names are matched with their case, so the lower-case form already fails at plan time.
  EXPECT_FALSE(h.Plan({{"network_tier", "premium"}}));
}

}  // namespace
}  // namespace provider::network
