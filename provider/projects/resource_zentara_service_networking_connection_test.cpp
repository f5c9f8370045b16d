/*
 * Drives the connection resource through a harness against a fake cloud and checks both the state
 * it leaves and the requests it sends. The fixture holds project p-one with the number 4242,
 * because the API is sent the network under the project number while the configuration and the
 * state keep it as written. Tests of later steps first apply the connection and clear the recorded
 * requests, so the requests they look at belong to the step under test. Failures come from
 * scripted answers, an edited state or a project taken out of the fake.
 */
#include "provider/projects/resource_zentara_service_networking_connection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/core/written_out_resources.h"
#include "provider/projects/group_cloud_test.h"
#include "provider/projects/project_cloud_test.h"
#include "testing/log_capture.h"

namespace provider::projects {
namespace {

using namespace projecttest;
using ::testing::HasSubstr;

// The bare name "n" as the API must receive it. 4242 is the number SetUp gives p-one, so the two
// have to change together.
const std::string kNetworkName = "projects/4242/global/networks/n";

class ConnectionTest : public GroupTest {
 protected:
  void SetUp() override {
    GroupTest::SetUp();
    projects.emplace(*cloud);
    projects->PutProject({{"projectId", "p-one"}, {"name", "P one"}, {"projectNumber", "4242"}});
    networking.emplace(*cloud);
    harness.emplace(MakeHarness("zentara_service_networking_connection",
                                core::BuildWrittenOutResource("zentara_service_networking_connection",
                                                              serviceNetworkingConnectionOperations())));
  }
  // One test sets VZ_LOG for the whole process. Unsetting it here, not at that test's end, also
  // covers a run that an assertion cut short.
  void TearDown() override { (void)platform::Unsetenv("VZ_LOG"); }
  // Members of extra replace whole top-level members: a reserved_peering_ranges of {"range-c"}
  // gives one range, not three.
  static json Config(json extra = json::object()) {
    json c = {{"network", "n"}, {"service", "services/s"}, {"reserved_peering_ranges", {"range-a", "range-b"}}};
    c.update(extra);
    return c;
  }
  void Created() {
    auto applied = harness->Apply(Config());
    ASSERT_TRUE(applied) << applied.error().What();
    // Drops the create's requests, so that index 0 in Calls or Requests is the first request of
    // the step that follows.
    cloud->ClearRequests();
  }

  // Optional because they can only be built in SetUp, on the cloud. Members are destroyed in
  // reverse order, so the harness goes before the two fakes.
  std::optional<ProjectCloud> projects;
  std::optional<NetworkingCloud> networking;
  std::optional<platform::vz::Harness> harness;
};

TEST_F(ConnectionTest, Ids) {
  EXPECT_EQ((connectionId{"n", "services/s"}.Id()), "n:services%2Fs");
  // Query escaping turns "/" into "%2F" and a space into "+", which leaves the joining ":" as the
  // only one in the id.
  EXPECT_EQ((connectionId{"projects/p/global/networks/n", "s v"}.Id()), "projects%2Fp%2Fglobal%2Fnetworks%2Fn:s+v");
  struct Case {
    std::string id;
    std::string network, service, error;
  };
  // An id must split into exactly two non-empty parts at ":", and each part must unescape: "a:b:c"
  // gives three parts, and "%zz" is no hex escape.
  const Case cases[] = {
      {"n:services%2Fs", "n", "services/s", ""},
      {"projects%2Fp%2Fglobal%2Fnetworks%2Fn:s+v", "projects/p/global/networks/n", "s v", ""},
      // The bridge's form leaves the slashes as they are.
      {"projects/p/global/networks/n:services/s", "projects/p/global/networks/n", "services/s", ""},
      {"n", "", "", "Failed to parse service networking connection id, value: n"},
      {"a:b:c", "", "", "Failed to parse service networking connection id, value: a:b:c"},
      {":s", "", "", "Failed to parse service networking connection id, empty network"},
      {"n:", "", "", "Failed to parse service networking connection id, empty service"},
      {"n%zz:s", "", "", "Failed to parse service networking connection id, invalid network, err: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto parsed = parseConnectionId(c.id);
    // An empty error marks a case that must parse; the others stop here, since a failed result has
    // no parts to compare.
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed);
      EXPECT_THAT(parsed.error().What(), HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().What();
    EXPECT_EQ(parsed->Network, c.network);
    EXPECT_EQ(parsed->Service, c.service);
  }
  EXPECT_EQ(formatParentService("s"), "services/s");
  EXPECT_EQ(formatParentService("services/s"), "services/s");
}

TEST_F(ConnectionTest, CreateNamesTheNetworkByTheProjectNumber) {
  auto applied = harness->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().What();
  // The plan reads the project's number as the create does, then the create.
  EXPECT_EQ(Trace(), (Strings{"GET /v1/projects/p-one", "GET /v1/projects/p-one", "PATCH /v1/services/s/connections/-",
                              "wait", "GET /v1/projects/p-one", "GET /v1/services/s/connections"}));
  Recorded patch = Calls("services.connections.patch").at(0);
  // The ranges are the one thing the mask names, although the body carries the network too.
  EXPECT_EQ(Query(patch, "updateMask"), "reservedPeeringRanges");
  EXPECT_EQ(Query(patch, "force"), "true");
  EXPECT_EQ(Body(patch), json({{"network", kNetworkName}, {"reservedPeeringRanges", {"range-a", "range-b"}}}));
  EXPECT_EQ(Query(Calls("services.connections.list").at(0), "network"), kNetworkName);
  // The id is built from the network as configured, "n", and not from the numbered name that went
  // to the API.
  EXPECT_EQ(harness->State()->id, "n:services%2Fs");
  EXPECT_EQ(harness->Attr("peering"), NetworkingCloud::kPeering);
  EXPECT_EQ(harness->Attr("network"), "n");

  // The service written without its prefix is the same service.
  for (const json& same : {Config(), Config({{"service", "s"}})}) {
    auto again = harness->Plan(same);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
  }
  // The plan looks up the number of the project it is given, so p-two must exist for its case to
  // reach a replacement instead of an error.
  projects->PutProject({{"projectId", "p-two"}, {"name", "P two"}, {"projectNumber", "4343"}});
  for (const json& other : {Config({{"network", "m"}}), Config({{"service", "services/t"}}), Config({{"service", "t"}}),
                            Config({{"project", "p-two"}})}) {
    auto replaced = harness->Plan(other);
    ASSERT_TRUE(replaced) << replaced.error().What();
    // "t" is tried beside "services/t" to show that ignoring a lacking prefix does not hide a real
    // change of service.
    EXPECT_TRUE(replaced->RequiresNew()) << other.dump();
  }
  // A project that is not there gives no number: the replacement is refused
  // before the old connection goes.
  auto nowhere = harness->Plan(Config({{"project", "p-nowhere"}}));
  ASSERT_FALSE(nowhere);
  EXPECT_THAT(nowhere.error().What(), HasSubstr("Failed to retrieve project, pid: p-nowhere"));
}

// An operation that ends in an error leaves nothing in the state. One still unfinished when the
// wait ends keeps the id, because the connection may yet come into being and would otherwise be
// lost track of.
TEST_F(ConnectionTest, ACreateWaitThatRunsOutKeepsTheId) {
  struct Case {
    const char* name;
    Answer poll;
    // How many polls get the answer: one is enough for a finished operation, while the unfinished
    // one has to be repeated until the wait gives up.
    int times;
    bool kept;
  };
  const Case cases[] = {
      {"failed", Answer::JSON({{"name", "operations/failed"}, {"done", true}, {"error", {{"code", 9}, {"message", "no range"}}}}),
       1, false},
      // Last: the answers the wait leaves over stay scripted.
      {"ran out", Answer::JSON({{"name", "operations/slow"}, {"done", false}}), 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no state, Apply is a create in each case, whatever the case before it left.
    harness->SetState(std::nullopt);
    cloud->Script({.method = "operations.get"}, c.poll, c.times);
    auto applied = harness->Apply(Config());
    ASSERT_FALSE(applied);
    EXPECT_EQ(harness->Exists(), c.kept);
    if (c.kept) {
      EXPECT_EQ(harness->State()->id, "n:services%2Fs");
    }
  }
}

TEST_F(ConnectionTest, ARangeChangeAloneForcesThePatch) {
  Created();
  auto applied = harness->Apply(Config({{"reserved_peering_ranges", {"range-c"}}}));
  ASSERT_TRUE(applied) << applied.error().What();
  Recorded patch = Calls("services.connections.patch").at(0);
  EXPECT_EQ(patch.path, "/v1/services/s/connections/-");
  EXPECT_EQ(Query(patch, "force"), "true");
  EXPECT_EQ(Query(patch, "updateMask"), "reservedPeeringRanges");
  // The new list replaces the old one whole; range-a and range-b are not merged in.
  EXPECT_EQ(Body(patch)["reservedPeeringRanges"], json({"range-c"}));
  EXPECT_EQ(harness->Attr("reserved_peering_ranges.0"), "range-c");
}

TEST_F(ConnectionTest, DeleteRemovesThePeeringAndWaitsOnCompute) {
  Created();
  // The removal goes to the compute API under the numbered network name. Its answer is an
  // operation, which gives the delete something to wait for.
  cloud->Script({.http_method = "POST", .path = "/compute/v1/" + kNetworkName + "/removePeering"},
                Answer::JSON(cloud->NewOperation("", json::object())));
  platform::Status destroyed = harness->Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();
  EXPECT_EQ(Trace(), (Strings{"GET /v1/projects/p-one", "POST /compute/v1/" + kNetworkName + "/removePeering", "wait"}));
  Recorded remove = cloud->Requests()[1];
  // The peering is removed by its own name, which the read after the create put in the state.
  EXPECT_EQ(Body(remove), json({{"name", NetworkingCloud::kPeering}}));
  EXPECT_EQ(cloud->Requests()[2].method, "globalOperations.get");
  // The wait names the project by its id, p-one, although the removal's path carries the number
  // 4242.
  EXPECT_EQ(cloud->Requests()[2].params.at("project"), "p-one");
  EXPECT_FALSE(harness->Exists());

  // A peering that is gone already is removed.
  harness->SetState(std::nullopt);
  // The first destroy emptied the state, so a connection has to be applied again before the 404
  // case.
  Created();
  cloud->Script({.http_method = "POST", .path = "/compute/v1/" + kNetworkName + "/removePeering"}, NotFound("peering"));
  destroyed = harness->Destroy();
  ASSERT_TRUE(destroyed) << destroyed.error().What();
  EXPECT_FALSE(harness->Exists());
}

TEST_F(ConnectionTest, ANetworkNameThatWouldSteerTheRemovalIsRefused) {
  Created();
  platform::vz::InstanceState state = *harness->State();
  // Destroy works from the state and takes no configuration, so the bad name is planted there. In
  // a URL the "?" would start the query and push "/removePeering" out of the path.
  state.attributes["network"] = "projects/p-one/global/networks/n?x";
  harness->SetState(state);
  platform::Status destroyed = harness->Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_THAT(destroyed.error().What(), HasSubstr("invalid value for network: \"?\" is not allowed in a URL path"));
  // The refusal must come before the removal is sent; reads such as the project lookup are
  // allowed.
  for (const Recorded& r : cloud->Requests()) EXPECT_NE(r.http_method, "POST") << r.target;
}

TEST_F(ConnectionTest, AnUnlistedConnectionIsDropped) {
  // "[WARNING]" is no level of the provider's log: it shows with everything.
  ASSERT_TRUE(platform::Setenv("VZ_LOG", "TRACE"));
  Created();
  // Removes the connection behind the provider's back. The fake takes the service without its
  // prefix and the network by its numbered name.
  networking->RemoveConnection("s", kNetworkName);
  // Capturing starts after the create, so a match can only come from the refresh.
  torvane_testing::LogCapture log(3);
  ASSERT_TRUE(harness->Refresh());
  EXPECT_FALSE(harness->Exists());
  EXPECT_TRUE(log.Has("[WARNING] Failed to find Service Networking Connection, network: n service: services/s"))
      << log.All();
}

TEST_F(ConnectionTest, ImportOfEitherIdForm) {
  // Put straight into the fake, so that the import has to fill the ranges from the read: the id
  // carries only the network and the service.
  networking->PutConnection("s", {{"network", kNetworkName}, {"reservedPeeringRanges", {"r"}}, {"peering", "p"}});
  for (const char* id : {"projects/p-one/global/networks/n:services/s", "projects%2Fp-one%2Fglobal%2Fnetworks%2Fn:services%2Fs"}) {
    SCOPED_TRACE(id);
    harness->SetState(std::nullopt);
    ASSERT_TRUE(harness->Import(id));
    // Both forms end in the same unescaped link; the network keeps the form given in the id and is
    // not shortened to "n".
    EXPECT_EQ(harness->Attr("network"), "projects/p-one/global/networks/n");
    EXPECT_EQ(harness->Attr("service"), "services/s");
    EXPECT_EQ(harness->Attr("reserved_peering_ranges.0"), "r");
    // The bare name in a configuration matches the link read back.
    auto plan = harness->Plan(Config({{"reserved_peering_ranges", {"r"}}}));
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
  }
  // A full link brings its own ":", which the parser refuses.
  auto full = harness->Import("https://www.zentaraapis.com/compute/v1/projects/p-one/global/networks/n:services/s");
  ASSERT_FALSE(full);
  EXPECT_THAT(full.error().What(), HasSubstr("Failed to parse service networking connection id, value: "));
}

TEST_F(ConnectionTest, NetworkNameFailures) {
  struct Case {
    const char* name;
    // Provider settings for the case's own harness; a null project leaves the provider without a
    // default one.
    json settings;
    // Runs before the harness is built. The second case removes p-one and nothing puts it back, so
    // a case that needs the project must stand before it.
    std::function<void()> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"no project", {{"project", nullptr}}, [] {},
       "Failed to find Service Networking Connection, err: Failed to retrieve network field value, err: project: "
       "required field is not set"},
      {"project unknown", json::object(), [&] { cloud->Remove(ProjectCloud::ProjectKey("p-one")); },
       "Failed to find Service Networking Connection, err: Failed to retrieve project, pid: p-one, err: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto h = MakeHarness("zentara_service_networking_connection",
                         core::BuildWrittenOutResource("zentara_service_networking_connection",
                                                       serviceNetworkingConnectionOperations()),
                         c.settings);
    auto applied = h.Apply(Config());
    ASSERT_FALSE(applied);
    EXPECT_THAT(applied.error().What(), HasSubstr(c.error));
    // The network name is worked out before the patch, so a failure there must leave the API
    // untouched.
    EXPECT_TRUE(Calls("services.connections.patch").empty());
  }
}

}  // namespace
}  // namespace provider::projects
