/*
 * Runs the Brell node descriptor through the engine against a fake cloud, and checks the requests
 * sent, the state kept and the plans that follow. StartBrell starts a fixture and BrellNodeConfig
 * gives the configuration; Apply then creates or changes the node, and later Plan or Refresh calls
 * work against what that left behind. An answer or operation has to be scripted before the Apply
 * that meets it. The last test calls the scheduling suppressor directly, without a fixture.
 */
#include "provider/messaging_healthcare/resource_brell_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::OperationScript;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The id and the path must stay in step with each other and with the zone and name in
// BrellNodeConfig: the path is the base path `brell/v1/` followed by the id. The id is also the
// full name the service gives the node.
constexpr const char* kBrellNodeId = "projects/p/locations/z1/nodes/n";
constexpr const char* kBrellNodePath = "brell/v1/projects/p/locations/z1/nodes/n";

// The node's relative name, as the service gives it; operations done after
// two polls.
::testing::AssertionResult StartBrell(EngineFixture& f, json settings = json::object()) {
  // The create sends the short name `n`, while the service answers with the full path, so the fake
  // has to fill in `name` itself rather than echo the body.
  f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) { r.server_fields.push_back("name"); };
  return f.Start(kBrellNode, {{"BRELLBasePath", "brell/v1/"}}, std::move(settings), 2);
}

// The smallest configuration the tests apply. Keys in `extra` replace those of the same name and
// leave the others alone, so `{{"plavik_version", "2.0"}}` gives a node that differs in its
// version only.
json BrellNodeConfig(json extra = json::object()) {
  json c = {{"name", "n"},
            {"zone", "z1"},
            {"accelerator_type", "v8"},
            {"plavik_version", "1.0"},
            {"cidr_block", "10.2.0.0/29"}};
  // The merge is shallow: a nested value in `extra` replaces the whole value under its key.
  c.update(extra);
  return c;
}

// Each of the three configurations is created and then planned against all three, nine pairs in
// total. A replacement is due exactly when the blocks sent differ, which holds for four pairs: the
// true flag against either of the others, in both directions.
TEST(BrellNode, AFalsePreemptibleFlagEqualsNoBlockAndATrueOneReplacesWhenFlipped) {
  const struct {
    const char* name;
    json scheduling;  // null: no block
    json sent;        // the create body's schedulingConfig (null: none)
  } cases[] = {
      {"no block", nullptr, nullptr},
      {"a false flag", json::array({{{"preemptible", false}}}), nullptr},
      {"a true flag", json::array({{{"preemptible", true}}}), {{"preemptible", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case makes its first Apply a create, with no node left over from the
    // case before.
    EngineFixture f;
    ASSERT_TRUE(StartBrell(f));
    json config = BrellNodeConfig();
    if (!c.scheduling.is_null()) config["scheduling_config"] = c.scheduling;
    auto applied = f.h->Apply(config);
    ASSERT_TRUE(applied) << applied.error().Message();
    const json body = f.Sent("nodes.create");
    // `body` is const, and indexing a const json object by a key it lacks is undefined, so
    // `contains` comes first. A missing block then compares as null, which is how the table writes
    // "none".
    EXPECT_EQ(body.contains("schedulingConfig") ? body["schedulingConfig"] : json(nullptr), c.sent);
    EXPECT_EQ(body["name"], "n");
    EXPECT_EQ(core::Query(f.Calls("nodes.create").at(0), "nodeId"), "n");
    EXPECT_EQ(f.h->State()->id, kBrellNodeId);
    EXPECT_EQ(f.h->Attr("name"), "n") << "the last segment of the service's name";
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->Empty()) << "nothing to do against what the service stored";
    // The other two configurations: the false flag and no block agree.
    for (const auto& other : cases) {
      // Starts again from the plain configuration rather than from `config`, so the block of the
      // outer case does not leak into the "no block" plan.
      json changed = BrellNodeConfig();
      if (!other.scheduling.is_null()) changed["scheduling_config"] = other.scheduling;
      auto p = f.h->Plan(changed);
      ASSERT_TRUE(p);
      EXPECT_EQ(p->RequiresNew(), other.sent != c.sent) << "against " << other.name;
    }
  }
}

// Covers the one change made in place. The successful run goes POST, two polls, GET; after it come
// two ways to fail, an accepted request whose operation ends in an error and a request refused at
// once.
TEST(BrellNode, ANewVersionAloneIsOneReimageAndItsFailureKeepsTheOldVersion) {
  EngineFixture f;
  ASSERT_TRUE(StartBrell(f));
  ASSERT_TRUE(f.h->Apply(BrellNodeConfig()));
  // Drops the requests of the create, so that the reimage is the first entry of the trace and the
  // counts below cover the update alone.
  f.cloud->ClearRequests();
  auto applied = f.h->Apply(BrellNodeConfig({{"plavik_version", "2.0"}}));
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_FALSE(applied->RequiresNew());
  const auto trace = messagingtest::Trace(*f.cloud);
  // Guards `front()` and `back()` below, which are undefined on an empty trace.
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace.front(), "POST /" + std::string(kBrellNodePath) + ":reimage");
  EXPECT_EQ(trace.back(), "GET /" + std::string(kBrellNodePath)) << "the read after the wait";
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& l) { return l.starts_with("POST"); }), 1);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& l) { return l.find("operations/") != std::string::npos; }), 2)
      << "the wait polls the operation until done";
  // The body holds the new version and no other field. The extra parentheses keep the preprocessor
  // from splitting the macro's arguments at the comma inside the braces.
  EXPECT_EQ(json::parse(f.cloud->Requests().front().body), (json{{"plavikVersion", "2.0"}}));
  EXPECT_EQ(f.h->Attr("plavik_version"), "2.0");

  // An operation that fails, and a request the service refuses: the state
  // keeps the version the node runs, so the next plan proposes it again.
  f.cloud->ScriptOperation({.error = {{"code", 9}, {"message", "image broken"}}});
  auto failed = f.h->Apply(BrellNodeConfig({{"plavik_version", "3.0"}}));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), HasSubstr("image broken"));
  EXPECT_EQ(f.h->Attr("plavik_version"), "2.0");
  // Here the POST itself gets the 400, so no operation starts and the error carries the update
  // prefix with the node's id.
  f.cloud->Script({.http_method = "POST", .path = "/" + std::string(kBrellNodePath) + ":reimage"},
                  Answer::Error(400, "bad version"));
  auto refused = f.h->Apply(BrellNodeConfig({{"plavik_version", "3.0"}}));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(),
              ::testing::StartsWith("Error updating Node \"" + std::string(kBrellNodeId) + "\": "));
  EXPECT_EQ(f.h->Attr("plavik_version"), "2.0");
  EXPECT_FALSE(f.h->Plan(BrellNodeConfig({{"plavik_version", "3.0"}}))->Empty());
}

// The port arrives once as the text "443" and once as the number 443, and both must read as the
// integer 443. The empty endpoint between them yields no block, and the other two keep their
// order.
TEST(BrellNode, EndpointPortsReadAsIntegersInTheServicesOrder) {
  EngineFixture f;
  ASSERT_TRUE(StartBrell(f));
  ASSERT_TRUE(f.h->Apply(BrellNodeConfig()));
  // Edits a copy of the stored node and puts it back, so that the refresh sees new endpoints on an
  // otherwise unchanged node.
  json node = *f.cloud->Resource(kBrellNodePath);
  node["networkEndpoints"] = json::array({{{"ipAddress", "10.2.0.2"}, {"port", "443"}},
                                          json::object(),
                                          {{"ipAddress", "10.2.0.3"}, {"port", 443}}});
  f.cloud->Put(kBrellNodePath, node);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("network_endpoints"),
            (json{{{"ip_address", "10.2.0.2"}, {"port", 443}}, {{"ip_address", "10.2.0.3"}, {"port", 443}}}));
}

// The shorter forms lean on the provider's settings: `z1/n` takes the project from them, and `n`
// takes both project and zone. All four must end in the same full id.
TEST(BrellNode, ImportsTakeTheProvidersProjectAndZone) {
  EngineFixture f;
  ASSERT_TRUE(StartBrell(f, {{"project", "p"}, {"zone", "z1"}}));
  // The node is put straight into the cloud and never applied, so the version checked below can
  // only come from the read that follows the import.
  f.cloud->Put(kBrellNodePath, {{"name", kBrellNodeId}, {"plavikVersion", "1.0"}});
  for (const char* id : {"projects/p/locations/z1/nodes/n", "p/z1/n", "z1/n", "n"}) {
    auto st = f.h->Import(id);
    ASSERT_TRUE(st) << id << ": " << st.error().Message();
    EXPECT_EQ(f.h->State()->id, kBrellNodeId) << id;
    EXPECT_EQ(f.h->Attr("zone"), "z1") << id;
    EXPECT_EQ(f.h->Attr("name"), "n") << id;
    EXPECT_EQ(f.h->Attr("plavik_version"), "1.0") << id;
  }
}

// The id ends in the node's name, so when the create's answer gives none, the configured `n` has
// to survive for the id to come out whole.
TEST(BrellNode, ACreateWithoutOperationOrNameKeepsTheConfiguredName) {
  const struct {
    const char* name;
    bool operation;  // the create's answer is an operation (whose result lacks the name)
  } cases[] = {{"no operation", false}, {"a result without name", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(StartBrell(f));
    // The create's answer is scripted below, so the node is placed beforehand for the read after
    // the create to find.
    f.cloud->Put(kBrellNodePath, {{"name", kBrellNodeId}, {"plavikVersion", "1.0"}});
    f.cloud->Script({.method = "nodes.create"},
                    Answer::JSON(c.operation ? f.cloud->NewOperation("projects/p/locations/z1/operations",
                                                                     {{"plavikVersion", "1.0"}})
                                             : json{{"plavikVersion", "1.0"}}));
    auto applied = f.h->Apply(BrellNodeConfig());
    ASSERT_TRUE(applied) << applied.error().Message();
    EXPECT_EQ(f.h->State()->id, kBrellNodeId);
    EXPECT_EQ(f.h->Attr("name"), "n");
  }
}

// Separates two failed creates. An operation that never finishes may still produce the node, so
// its id stays in the state; one that finished with an error leaves nothing to track.
TEST(BrellNode, ACreateWhoseWaitRunsOutKeepsTheNode) {
  EngineFixture f;
  ASSERT_TRUE(StartBrell(f));
  f.cloud->ScriptOperation({.never = true});
  auto applied = f.h->Apply(BrellNodeConfig());
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().Message(), ::testing::StartsWith("Error waiting to create Node: "));
  ASSERT_TRUE(f.h->Exists()) << "only an operation that finished with an error clears the id";
  EXPECT_EQ(f.h->State()->id, kBrellNodeId);

  // The first fixture still holds a node in its state, so the second case needs its own to start
  // as a create.
  EngineFixture g;
  ASSERT_TRUE(StartBrell(g));
  g.cloud->ScriptOperation({.error = {{"code", 8}, {"message", "no capacity"}}});
  ASSERT_FALSE(g.h->Apply(BrellNodeConfig()));
  EXPECT_FALSE(g.h->Exists());
}

// The data argument is null throughout, so the flag must be judged from the key and the two values
// alone. The last line repeats the values of the first, "" to "false", under a key outside the
// block, where they remain a change.
TEST(BrellNode, TheSchedulingSuppressorByKey) {
  EXPECT_TRUE(compareBrellNodeSchedulingConfig("scheduling_config.0.preemptible", "", "false", nullptr));
  EXPECT_FALSE(compareBrellNodeSchedulingConfig("scheduling_config.0.preemptible", "", "true", nullptr));
  EXPECT_FALSE(compareBrellNodeSchedulingConfig("scheduling_config.0.preemptible", "true", "false", nullptr));
  EXPECT_FALSE(compareBrellNodeSchedulingConfig("scheduling_config.#", "0", "1", nullptr)) << "no data: a change";
  EXPECT_FALSE(compareBrellNodeSchedulingConfig("labels.%", "", "false", nullptr));
}

}  // namespace
}  // namespace provider::messaging_healthcare
