// The instance administration client against the loopback fake.
//
// The fake is built from the same .proto files as the clients, so a call
// through it agrees with the client whatever the fields' numbers are: these
// tests see no numbering fault. The numbering is checked against bytes
// written out by hand in provider/databases/lorrix_wire_test.cpp.
#include "provider/databases/lorrix_instance_admin_client.h"

#include <atomic>
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "platform/format.h"
#include "platform/grpc/status.h"
#include "provider/databases/lorrix_test_support.h"

namespace provider::databases::lorrix {
namespace {

using namespace lorrixtest;
using namespace std::chrono_literals;
using platform::Duration;

// Runs an InstanceAdminClient against a fake service and checks the calls it sends, the errors it
// gives and the state it leaves behind. The fixture opens a client for each test on a fake clock,
// so a wait of an hour takes no real hour, and numbers its tokens so that a call can be matched to
// the one it carried. The tests script the fake with failures or stored instances, call the
// client, then read the fake's call log. Steps reduces that log to method and cluster names, which
// lets the update test compare the order of changes.
class LorrixClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TrustFake(fake);
    client = Open();
  }

  std::unique_ptr<InstanceAdminClient> Open() {
    InstanceAdminClient::Options o;
    o.channel.endpoint = fake.Endpoint();
    o.channel.user_agent = "lorrix-test/1";
    // Numbers the tokens tok-1, tok-2 and so on, one for each time the source is asked. The lambda
    // captures the fixture, so the client must not outlive it.
    o.channel.token_source = [this]() -> platform::Result<std::string> {
      return platform::Sprintf("tok-%d", ++tokens);
    };
    o.project = "p";
    o.clock = &clock;
    auto c = InstanceAdminClient::New(std::move(o));
    EXPECT_TRUE(c) << c.error().What();
    // EXPECT_TRUE does not stop the test, so a failed open has to return something: null.
    return c ? std::move(*c) : nullptr;
  }

  static InstanceConfig Config(std::vector<ClusterConfig> clusters) {
    // Overwrites the instance id of each cluster, so what the cases write there has no effect.
    for (ClusterConfig& c : clusters) c.instance_id = "i";
    return {"i", "Eye", InstanceType::kProduction, std::move(clusters)};
  }

  // Each call as "Method cluster" (the cluster it names, if any).
  std::vector<std::string> Steps() const {
    std::vector<std::string> out;
    for (const Call& c : fake.Calls()) {
      std::string step = c.method;
      // The first key found wins, and the id runs up to the closing quote: a name ending in
      // instances/i/clusters/b gives "UpdateCluster b", while ListClusters, which names only the
      // instance, stays bare.
      for (std::string_view key : {"clusters/", "cluster_id: \""}) {
        size_t at = c.request.find(key);
        if (at == std::string::npos) continue;
        at += key.size();
        step += " " + c.request.substr(at, c.request.find('"', at) - at);
        break;
      }
      out.push_back(step);
    }
    return out;
  }

  // Declared before client and so destroyed after it: the client holds a pointer to the clock and,
  // through its token source, uses the counter below.
  torvane_testing::FakeClock clock;
  Fake fake;
  std::atomic<int> tokens{0};
  std::unique_ptr<InstanceAdminClient> client;
  platform::Context ctx = platform::Context::Background();
};

TEST_F(LorrixClientTest, WaitsPollOnTheClockUntilDoneAndDismissUnavailable) {
  // The operation is done at its third answered poll. The poll that fails as unavailable comes on
  // top, which makes four GetOperation calls.
  fake.SetOperationPolls(3);
  fake.FailNext("GetOperation", Code::kUnavailable, "busy");
  bool accepted = false;
  ASSERT_TRUE(client->CreateInstance(ctx, Config({{"i", "a", "za", 1}}), 20min, [&] { accepted = true; }));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"CreateInstance", "GetOperation", "GetOperation",
                                                      "GetOperation", "GetOperation"}));
  // The unavailable answer does not reset the doubling; the next pause is 2 s as after any other
  // poll.
  EXPECT_EQ(clock.Sleeps(), (std::vector<Duration>{1s, 2s, 4s, 8s}));
  // One connection, a token asked for each call, none kept.
  EXPECT_EQ(Peers(fake.Calls()).size(), 1u);
  // One create and four polls.
  EXPECT_EQ(tokens.load(), 5);
  EXPECT_EQ(fake.Calls().back().authorization, "Bearer tok-5");
  // The expected text ends in a blank because gRPC appends its own agent text after the given one.
  EXPECT_TRUE(fake.Calls().back().user_agent.starts_with("lorrix-test/1 "));
}

TEST_F(LorrixClientTest, WaitsEndAtTheLimitOnAFailedOperationOrAFailedPoll) {
  // OperationFailed is expected in the middle case alone: there the operation itself ended in an
  // error, while the others ran out of time or could not be polled.
  struct Case {
    const char* name;
    std::function<void(Fake&)> script;
    std::string error;
    bool operationFailed;
  } cases[] = {
      {"never done", [](Fake& f) { f.SetOperationPolls(Fake::kNever); },
       "operation operations/1 did not finish within 1h0m0s", false},
      {"failed", [](Fake& f) { f.FailNextOperation("CreateInstance", Code::kFailedPrecondition, "zone full"); },
       "rpc error: code = FailedPrecondition desc = zone full", true},
      {"poll refused", [](Fake& f) { f.FailNext("GetOperation", Code::kPermissionDenied, "no"); },
       "error polling operation operations/3: rpc error: code = PermissionDenied desc = no", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Set again for each case, before its script, so that the kNever of the first case does not
    // carry over.
    fake.SetOperationPolls(1);
    c.script(fake);
    auto start = clock.Steady();
    InstanceConfig config = Config({{"i", "a", "za", 1}});
    // Each case creates an instance of its own: i1, i2 and i3. The operations are numbered across
    // the cases too, hence operations/3 in the last error.
    config.instance_id = platform::Sprintf("i%d", ++n);
    platform::Status st = client->CreateInstance(ctx, config, 1h);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().What(), c.error) << c.name;
    EXPECT_EQ(st.error().Find<OperationFailed>() != nullptr, c.operationFailed) << c.name;
    if (std::string_view(c.name) == "never done") {
      // The wait ends exactly at the limit: pauses of 1, 2, 4 and 8 s make 15 s, 358 more of 10 s
      // reach 3595 s, and the last one is cut to 5 s.
      EXPECT_EQ(clock.Steady() - start, 1h);
    }
  }
}

TEST_F(LorrixClientTest, UpdateSynchronisesClustersInOrder) {
  // In the first case a is configured with zero nodes and keeps its 3, b goes from 1 to 4, and c
  // is deleted before d is created because three clusters exist at that point.
  struct Case {
    const char* name;
    std::vector<Fake::Cluster> existing;
    std::vector<ClusterConfig> configured;
    std::vector<std::string> steps;
    std::vector<Fake::Cluster> after;
  } cases[] = {
      {"resize, delete first, then create",
       {{"a", "za", 3}, {"b", "zb", 1}, {"c", "zc", 1}},
       {{"i", "a", "za", 0}, {"i", "b", "zb", 4}, {"i", "d", "zd", 2}},
       {"ListClusters", "PartialUpdateInstance", "UpdateCluster b", "DeleteCluster c", "CreateCluster d"},
       {{"a", "za", 3}, {"b", "zb", 4}, {"d", "zd", 2}}},
      {"the last cluster goes after a new one exists",
       {{"a", "za", 3}},
       {{"i", "b", "zb", 2, StorageType::kHdd}},
       {"ListClusters", "PartialUpdateInstance", "CreateCluster b", "DeleteCluster a"},
       {{"b", "zb", 2, "HDD"}}},
      {"two for two",
       {{"a", "za", 1}, {"b", "zb", 1}},
       {{"i", "c", "zc", 1}, {"i", "d", "zd", 1}},
       {"ListClusters", "PartialUpdateInstance", "DeleteCluster a", "CreateCluster c", "DeleteCluster b",
        "CreateCluster d"},
       {{"c", "zc", 1}, {"d", "zd", 1}}},
      {"same count, nothing to resize",
       {{"a", "za", 3}},
       {{"i", "a", "za", 3}},
       {"ListClusters", "PartialUpdateInstance"},
       {{"a", "za", 3}}},
  };
  for (const Case& c : cases) {
    // Starts from another display name and type, so the checks below show that the update changed
    // both.
    fake.PutInstance({"p", "i", "old", "DEVELOPMENT", c.existing});
    // Drops the calls of the earlier case, so Steps sees one update at a time.
    fake.ClearCalls();
    ASSERT_TRUE(client->UpdateInstance(ctx, Config(c.configured), 20min)) << c.name;
    EXPECT_EQ(Steps(), c.steps) << c.name;
    auto stored = fake.GetInstance("p", "i");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->clusters, c.after) << c.name;
    EXPECT_EQ(stored->display_name, "Eye");
    EXPECT_EQ(stored->type, "PRODUCTION");
  }
  // The log still holds the last case: call 0 is ListClusters and call 1 the instance update,
  // which was sent although no cluster changed.
  EXPECT_EQ(fake.Calls().at(1).request,
            "instance { name: \"projects/p/instances/i\" display_name: \"Eye\" type: PRODUCTION } "
            "update_mask { paths: \"display_name\" paths: \"type\" }");
}

TEST_F(LorrixClientTest, UpdateFailuresNameTheStepAndTheProgress) {
  // The update lists the clusters, updates the instance, resizes a, deletes b while two clusters
  // exist, and then creates c. Each case fails one step further than the one before, and from the
  // cluster steps on the message lists what was already done.
  struct Case {
    const char* method;
    bool operation;  // the step's operation fails, not its call
    std::string error;
  } cases[] = {
      {"ListClusters", false,
       "failed to list the clusters of instance \"i\": rpc error: code = Unavailable desc = down"},
      {"PartialUpdateInstance", true, "failed to update instance \"i\": rpc error: code = Unavailable desc = down"},
      {"UpdateCluster", false,
       "failed to update cluster \"a\" (done so far: instance updated, resized [], created [], deleted []): "
       "rpc error: code = Unavailable desc = down"},
      {"DeleteCluster", false,
       "failed to delete cluster \"b\" (done so far: instance updated, resized [a], created [], deleted []): "
       "rpc error: code = Unavailable desc = down"},
      {"CreateCluster", true,
       "failed to create cluster \"c\" (done so far: instance updated, resized [a], created [], deleted [b]): "
       "rpc error: code = Unavailable desc = down"},
  };
  for (const Case& c : cases) {
    // Puts a and b back with one node each, since an earlier case may have stopped halfway through
    // its changes.
    fake.PutInstance({"p", "i", "Eye", "PRODUCTION", {{"a", "za", 1}, {"b", "zb", 1}}});
    if (c.operation) {
      fake.FailNextOperation(c.method, Code::kUnavailable, "down");
    } else {
      fake.FailNext(c.method, Code::kUnavailable, "down");
    }
    platform::Status st = client->UpdateInstance(ctx, Config({{"i", "a", "za", 5}, {"i", "c", "zc", 1}}), 20min);
    ASSERT_FALSE(st) << c.method;
    EXPECT_EQ(st.error().What(), c.error) << c.method;
    // The code can still be read through the added text. Unavailable ends the update here, whereas
    // a poll that fails with it is simply repeated.
    EXPECT_EQ(platform::grpc::CodeOf(st.error()), Code::kUnavailable) << c.method;
  }
}

TEST_F(LorrixClientTest, ClustersFollowPagesAndAnswersAreChecked) {
  // Stored as c, a, b but expected by id: at two clusters a page, the first call brings a and b
  // and the second brings c.
  fake.PutInstance({"p", "i", "Eye", "PRODUCTION", {{"c", "zc", 1, "HDD"}, {"a", "za", 2}, {"b", "zb", 3}}});
  fake.SetPageSize(2);
  auto clusters = client->Clusters(ctx, "i");
  ASSERT_TRUE(clusters) << clusters.error().What();
  EXPECT_EQ(*clusters, (std::vector<ClusterInfo>{{"a", "za", 2, StorageType::kSsd},
                                                 {"b", "zb", 3, StorageType::kSsd},
                                                 {"c", "zc", 1, StorageType::kHdd}}));
  EXPECT_EQ(fake.Methods(), (std::vector<std::string>{"ListClusters", "ListClusters"}));
  EXPECT_EQ(fake.Calls().at(1).request, "parent: \"projects/p/instances/i\" page_token: \"page-2\"");

  // Clusters the service could not list would read as gone.
  fake.SetUnreachableZones({"zb"});
  fake.ClearCalls();
  clusters = client->Clusters(ctx, "i");
  ASSERT_FALSE(clusters);
  EXPECT_EQ(clusters.error().What(),
            "listing the clusters of projects/p/instances/i: the service could not reach the locations "
            "[projects/p/locations/zb]");
  EXPECT_EQ(fake.Methods(), std::vector<std::string>{"ListClusters"});
  fake.SetUnreachableZones({});

  // The call itself succeeds here; it is the check of the answer that turns the negative count
  // into an error.
  fake.PutInstance({"p", "i", "Eye", "PRODUCTION", {{"a", "za", -1}}});
  clusters = client->Clusters(ctx, "i");
  ASSERT_FALSE(clusters);
  EXPECT_EQ(clusters.error().What(), "cluster \"a\": the service answered with -1 serve nodes");

  // An unknown instance comes back as an error that keeps the service's NotFound code, not as an
  // empty result.
  auto missing = client->GetInstance(ctx, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(platform::grpc::CodeOf(missing.error()), Code::kNotFound);
}

TEST_F(LorrixClientTest, EveryClientHasAConnectionOfItsOwnUntilClosed) {
  fake.PutInstance({"p", "i", "Eye", "PRODUCTION", {{"a", "za", 1}}});
  ASSERT_TRUE(client->GetInstance(ctx, "i"));
  auto other = Open();
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->GetInstance(ctx, "i"));
  ASSERT_TRUE(client->GetInstance(ctx, "i"));
  // Calls 0 and 2 come from the first client and call 1 from the other, so comparing peers tells
  // their connections apart.
  std::vector<Call> calls = fake.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[0].peer, calls[1].peer);
  EXPECT_EQ(calls[0].peer, calls[2].peer);

  client->Close();
  auto closed = client->GetInstance(ctx, "i");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().What(), "the Lorrix instance administration client is closed");
  // Still three: the closed client fails the call before anything reaches the fake.
  EXPECT_EQ(fake.Calls().size(), 3u);
}

}  // namespace
}  // namespace provider::databases::lorrix
