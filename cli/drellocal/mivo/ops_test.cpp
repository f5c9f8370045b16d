/*
 * Runs the operations and their wait against a fake cloud, a fake clock and a captured progress
 * output. WaitTest prepares a sync context that reaches the fake, and Reply queues the answers
 * that the next polls receive. The tests then compare what came out: the recorded requests, the
 * stored resources, the log lines and the progress bytes, which Shown and Screen take apart. Where
 * no reply is queued, the fake finishes an operation by the first poll, so the successful runs
 * need no script and the replies serve to stage statuses and failures.
 */
#include "cli/drellocal/mivo/ops.h"

#include <gtest/gtest.h>

#include "cli/drellocal/mivo/fake_container_test.h"
#include "platform/rest/client.h"
#include "testing/log_capture.h"

namespace cli::drellocal::mivo {
namespace {

using torvane_testing::LogCapture;
using torvane_testing::fakecloud::Match;

// What a terminal shows after the progress text: each carriage return
// starts the line over.
std::string Screen(const std::string& out) {
  // A carriage return drops the line here, where a real terminal would only write over it. A
  // leftover from a longer text would thus go unseen, which is why the test of the dots looks for
  // the blanks separately. Text after the last line feed is kept as an unfinished line.
  std::string line, all;
  for (char c : out) {
    if (c == '\r') line.clear();
    else if (c == '\n') all += line + "\n", line.clear();
    else line += c;
  }
  return all + line;
}

// The texts shown, in order (each text follows "\r<blanks>\r").
std::vector<std::string> Shown(const std::string& out) {
  std::vector<std::string> texts;
  std::size_t at = 0;
  // Needs the carriage returns in pairs. In "\r\rd: pending\r<10 blanks>\rd: done\n" the first
  // pair is at 0 and 1, and the text runs from 2 up to the return at 12. The search goes on from
  // 12 itself, because that return opens the next pair. The line feed ends the last text, and no
  // further return is found.
  while ((at = out.find('\r', at)) != std::string::npos) {
    std::size_t second = out.find('\r', at + 1);
    std::size_t end = out.find_first_of("\r\n", second + 1);
    texts.push_back(out.substr(second + 1, end == std::string::npos ? std::string::npos : end - second - 1));
    at = end == std::string::npos ? out.size() : end;
  }
  return texts;
}

// Builds the record that a request is answered with. Status stays unset, since waitForOp takes the
// status from its own polls and not from this record.
Operation Op(const std::string& name, const std::string& self_link, const std::string& location,
             const std::string& zone = "") {
  Operation op;
  op.Name = name;
  op.SelfLink = self_link;
  op.Location = location;
  op.Zone = zone;
  return op;
}

// The members are public because the case table in Failures holds lambdas that reach them through
// a plain WaitTest reference, which protected members would not allow.
class WaitTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Has to come first: it fills the context, and the next line already uses the Clients in it.
    fake.Prepare(sc);
    auto c = sc.Clients->MIVOClient(sc.Context);
    ASSERT_TRUE(c) << c.error().What();
    client.emplace(std::move(*c));
  }
  // The API's record of a started operation in project p, location l.
  Operation Started(const std::string& id = "operation-1") {
    // Only the project is read from this link. The poll's path is built anew, so the host and the
    // rest of the link do not steer it.
    return Op(id, fake.cloud->URL() + "v1beta1/projects/p/locations/l/operations/" + id, "l");
  }
  // Answers are used up in the order they were queued, each for `times` polls, so a test writes a
  // run of statuses as successive calls.
  void Reply(const json& op, int times = 1) {
    fake.cloud->Script({.method = "projects.locations.operations.get"}, Answer::JSON(op), times);
  }

  // Declared before the context and the client, and so destroyed after them.
  FakeContainer fake;
  reconcile::SyncContext sc;
  std::optional<platform::rest::Client> client;
};

TEST_F(WaitTest, DoneAtTheFirstPollEndsTheLineWithoutSleeping) {
  Reply({{"name", "operation-1"}, {"status", "DONE"}});
  ASSERT_TRUE(waitForOp(sc.Context, *client, "creating mivo NodePool", Started()));
  // The first text has nothing to blank out, so its two carriage returns stand side by side.
  EXPECT_EQ(fake.progress, "\r\rcreating mivo NodePool: done\n");
  // The wait sleeps only after a status that is still in progress.
  EXPECT_TRUE(fake.clock.Sleeps().empty());
  auto polls = fake.Calls("projects.locations.operations.get");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].path, "/v1beta1/projects/p/locations/l/operations/operation-1");
}

// Nine polls in all. The pending one uses up the single dot, so the six running polls, numbers two
// to seven, show two, three, four, five, one and two dots. The aborting poll advances the count as
// well but shows none.
TEST_F(WaitTest, DotsAdvanceOnEveryPollWhateverTheStatus) {
  Reply({{"status", "PENDING"}});
  Reply({{"status", "RUNNING"}}, 6);
  Reply({{"status", "ABORTING"}});
  Reply({{"status", "DONE"}});
  ASSERT_TRUE(waitForOp(sc.Context, *client, "d", Started()));
  EXPECT_EQ(Shown(fake.progress), (std::vector<std::string>{"d: pending", "d: running ..", "d: running ...",
                                                             "d: running ....", "d: running .....", "d: running .",
                                                             "d: running ..", "d: aborting", "d: done"}));
  // Each text blanks out the one before it.
  EXPECT_NE(fake.progress.find("\r" + std::string(std::string("d: running ..").size(), ' ') + "\rd: running ..."),
            std::string::npos);
  EXPECT_EQ(Screen(fake.progress), "d: done\n");
  // One sleep between each two of the nine polls, and none after the last.
  EXPECT_EQ(fake.clock.Sleeps().size(), 8u);
  EXPECT_EQ(fake.clock.Sleeps()[0], std::chrono::seconds(1));
}

TEST_F(WaitTest, TheZoneStandsInForAnEmptyLocation) {
  Reply({{"status", "DONE"}});
  // The link says zones/zo-a, yet the poll is expected under locations/zo-a: the zone field
  // replaces the empty location, and only the project comes from the link.
  Operation op = Op("operation-z", "https://x/v1beta1/projects/p2/zones/zo-a/operations/operation-z", "", "zo-a");
  ASSERT_TRUE(waitForOp(sc.Context, *client, "d", op));
  auto polls = fake.Calls("projects.locations.operations.get");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].path, "/v1beta1/projects/p2/locations/zo-a/operations/operation-z");
}

TEST_F(WaitTest, Failures) {
  // `script` queues the answer to the case's poll, and does nothing where the wait must fail
  // before it polls. `want` is compared as a prefix, since the text after "error polling for
  // operation: " comes from the client.
  struct Case {
    std::string name;
    std::function<void(WaitTest&)> script;
    Operation op;
    std::string want;
  } cases[] = {
      {"done with a status message", [](WaitTest& t) { t.Reply({{"status", "DONE"}, {"statusMessage", "quota exceeded"}}); },
       Started(), "quota exceeded"},
      {"done with an error record",
       [](WaitTest& t) { t.Reply({{"status", "DONE"}, {"error", {{"code", 9}, {"message", "node pool is broken"}}}}); },
       Started(), "node pool is broken"},
      {"done with an error code only", [](WaitTest& t) { t.Reply({{"status", "DONE"}, {"error", {{"code", 13}}}}); },
       Started(), "operation failed with error code 13"},
      {"unknown status", [](WaitTest& t) { t.Reply({{"name", "operation-1"}, {"status", "STOPPING"}}); }, Started(),
       "unknown operation status {operation-1    STOPPING  <nil>}"},
      {"empty status", [](WaitTest& t) { t.Reply(json::object()); }, Started(), "unknown operation status {      <nil>}"},
      {"failed poll",
       [](WaitTest& t) {
         t.fake.cloud->Script({.method = "projects.locations.operations.get"}, Answer::Error(403, "denied", "forbidden"));
       },
       Started(), "error polling for operation: "},
      {"self link without project", [](WaitTest&) {}, Op("o", "https://x/v1/zones/z", "l"),
       "cannot find project in operation self link \"https://x/v1/zones/z\""},
      // Each part of the operation's full name is one segment: nothing the
      // answer holds takes the poll to another path.
      {"a name of two segments", [](WaitTest&) {}, Op("x/y", "https://x/v1beta1/projects/p/locations/l/operations/o", "l"),
       "invalid value for operation name: \"/\" is not allowed in a URL path"},
      {"a name with a query", [](WaitTest&) {},
       Op("o?alt=media", "https://x/v1beta1/projects/p/locations/l/operations/o", "l"),
       "invalid value for operation name: \"?\" is not allowed in a URL path"},
      {"a location of segments", [](WaitTest&) {},
       Op("o", "https://x/v1beta1/projects/p/locations/l/operations/o", "l/clusters/c"),
       "invalid value for operation location: \"/\" is not allowed in a URL path"},
      {"a project with a query", [](WaitTest&) {}, Op("o", "https://x/v1beta1/projects/p?x/locations/l", "l"),
       "invalid value for operation project: \"?\" is not allowed in a URL path"},
  };
  // The cases share one fake, so progress and recorded calls add up over the loop. A script must
  // queue just what its own case uses, or the rest would answer the next one. The six polls
  // counted at the end are three finished failures, two unknown statuses and one refused poll; the
  // link without a project and the four bad parts add none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.script(*this);
    auto s = waitForOp(sc.Context, *client, "d", c.op);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Message().starts_with(c.want)) << s.error().Message();
  }
  // A failing operation still ends its progress line.
  EXPECT_NE(fake.progress.find("d: done\n"), std::string::npos);
  // The refused parts were never polled.
  EXPECT_EQ(fake.Calls("projects.locations.operations.get").size(), 6u);
}

TEST(ProjectFromSelfLink, TakesTheSegmentAfterProjects) {
  struct Case {
    const char* link;
    const char* want;  // null: an error
  } cases[] = {
      {"https://container.zentaraapis.com/v1beta1/projects/123/zones/z/operations/o", "123"},
      {"projects/p/locations/l", "p"},
      {"https://h/projects//x", ""},
      {"https://h/v1/projects/p", nullptr},
      {"https://h/v1/zones/z", nullptr},
  };
  // An empty `want` differs from a null one. "projects//x" holds a project segment of length zero
  // and succeeds, while "projects/p" at the end of a link has no closing slash and fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    auto got = projectFromSelfLink(c.link);
    // An expected error leaves no value to compare, so the case stops before `got` is
    // dereferenced.
    if (!c.want) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

// The node-pool operations against the fake: the call, its log line and its
// failure texts.
TEST_F(WaitTest, NodePoolOperationsSendTheirRequests) {
  const std::string pool = "projects/p/locations/l/clusters/c/nodePools/np";
  // The pool must exist before the updates below can change it, and its presence later makes the
  // create call fail.
  fake.cloud->Put("v1beta1/" + pool, {{"name", "np"}});
  reconcile::Tracker tracker;
  reconcile::Context ctx(sc, tracker);
  // The operations log at verbosity 2, so a lower level would capture none of the lines checked
  // below.
  LogCapture log(2);

  // The three operations are filled and run once here, then copied by the failure cases further
  // down, which send the same requests again.
  UpdateNodePoolOperation update;
  update.Request.Name = pool;
  update.Request.NodeVersion = "1.30";
  ASSERT_TRUE(update.Run(ctx)) << log.All();
  SetNodePoolAutoscalingOperation autoscaling;
  autoscaling.Request.Name = pool;
  autoscaling.Request.Autoscaling = NodePoolAutoscaling{true, 1, 5};
  ASSERT_TRUE(autoscaling.Run(ctx)) << log.All();
  SetNodePoolManagementOperation management;
  management.Request.Name = pool;
  management.Request.Management = NodeManagement{true, false};
  ASSERT_TRUE(management.Run(ctx)) << log.All();

  auto stored = fake.cloud->Resource("v1beta1/" + pool);
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["version"], "1.30");
  EXPECT_EQ((*stored)["autoscaling"], (json{{"enabled", true}, {"minNodeCount", 1}, {"maxNodeCount", 5}}));
  // Only autoUpgrade is stored: the false second field is left out of the request.
  EXPECT_EQ((*stored)["management"], (json{{"autoUpgrade", true}}));
  auto calls = fake.Calls("projects.locations.clusters.nodePools.setAutoscaling");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].path, "/v1beta1/" + pool + ":setAutoscaling");
  EXPECT_EQ(json::parse(calls[0].body), (json{{"name", pool}, {"autoscaling", {{"enabled", true}, {"minNodeCount", 1}, {"maxNodeCount", 5}}}}));
  // This line is logged with %+v, which names the fields; the two after it use %v and show bare
  // values.
  EXPECT_TRUE(log.Has("UpdateNodePool: {Name:" + pool + " NodeVersion:1.30 WorkloadMetadataConfig:<nil> UpgradeSettings:<nil>}"));
  EXPECT_TRUE(log.Has("updating nodePool autoscaling: {" + pool + " {true 1 5}}"));
  EXPECT_TRUE(log.Has("updating nodePool management: {" + pool + " {true false}}"));
  EXPECT_EQ(Shown(fake.progress), (std::vector<std::string>{"updating MIVO NodePool: done",
                                                             "updating MIVO NodePool autoscaling: done",
                                                             "updating MIVO NodePool management: done"}));

  struct Case {
    std::string name;
    // Makes the operation when its case runs; the three wait cases copy the objects filled above.
    std::function<std::unique_ptr<reconcile::Operation>()> make;
    std::string want;
  } cases[] = {
      {"create call",
       [] {
         auto op = std::make_unique<CreateNodePoolOperation>();
         op->Request.Parent = "projects/p/locations/l/clusters/c";
         op->Request.NodePool = NodePool();
         op->Request.NodePool->Name = "np";
         return op;
       },
       "error creating nodePool: "},
      {"update wait", [&] { return std::make_unique<UpdateNodePoolOperation>(update); },
       "error waiting for nodePool update: broken"},
      {"autoscaling wait", [&] { return std::make_unique<SetNodePoolAutoscalingOperation>(autoscaling); },
       "error waiting for nodePool autoscaling update: broken"},
      {"management wait", [&] { return std::make_unique<SetNodePoolManagementOperation>(management); },
       "error waiting for nodePool management: broken"},
  };
  // The create finds the node pool there already; the others finish broken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The create case fails at the call itself and never polls, so it does not use this reply. All
    // the replies are alike, so one left over cannot change the result of a later case.
    Reply({{"status", "DONE"}, {"statusMessage", "broken"}});
    auto s = c.make()->Run(ctx);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Message().starts_with(c.want)) << s.error().Message();
    fake.cloud->ClearRequests();
  }
}

// The order matters. The create makes cluster "c", which the update, the master authentication and
// the labels then change. The failures come last and reuse the same objects, and the second create
// fails just because the first one succeeded.
TEST_F(WaitTest, ClusterOperations) {
  const std::string name = "projects/p/locations/l/clusters/c";
  reconcile::Tracker tracker;
  reconcile::Context ctx(sc, tracker);
  LogCapture log(2);

  CreateClusterOperation create;
  create.Request.Parent = "projects/p/locations/l";
  create.Request.Cluster = Cluster();
  create.Request.Cluster->Name = "c";
  create.Request.Cluster->MasterAuth = MasterAuth();
  create.Request.Cluster->MasterAuth->Username = "admin";
  create.Request.Cluster->MasterAuth->Password = "s3cret-pw";
  create.Request.Cluster->NodePools = {NodePool()};
  create.Request.Cluster->NodePools[0].Name = "np";
  // The verbose log shows the operation masked; the cloud gets the password.
  ASSERT_TRUE(sc.Context.Value<WaitEnvironment>());
  // Goes through RunOps instead of Run, because the "running operation" log line with the printed
  // form is written there. The operation is a copy, so `create` stays available for the failures
  // below.
  reconcile::Operations ops{std::make_shared<CreateClusterOperation>(create)};
  ASSERT_TRUE(ctx.RunOps(ops)) << log.All();
  EXPECT_TRUE(log.Has("running operation:\ncreateCluster:\n  cluster:\n    masterAuth:\n      password: <redacted>\n"
                      "      username: admin\n"))
      << log.All();
  EXPECT_TRUE(log.Has("started MIVO cluster c"));
  EXPECT_FALSE(log.Has("s3cret-pw")) << log.All();
  auto sent = fake.Calls("projects.locations.clusters.create");
  ASSERT_EQ(sent.size(), 1u);
  // The other half of the masking: the log shows the mask, while the request body is encoded from
  // the untouched Request and carries the real password.
  EXPECT_EQ(json::parse(sent[0].body)["cluster"]["masterAuth"]["password"], "s3cret-pw");
  EXPECT_EQ(json::parse(sent[0].body)["cluster"]["nodePools"][0]["name"], "np");

  UpdateClusterOperation update;
  update.Request.Name = name;
  update.Request.Update = ClusterUpdate();
  update.Request.Update->DesiredMasterVersion = "1.30";
  // The keys come out in alphabetical order, and fields that were not set are missing.
  EXPECT_EQ(update.String(), R"({"updateCluster":{"name":")" + name + R"(","update":{"desiredMasterVersion":"1.30"}}})");
  ASSERT_TRUE(update.Run(ctx)) << log.All();
  SetMasterAuthOperation auth;
  auth.Request.Name = name;
  auth.Request.Action = "SET_USERNAME";
  auth.Request.Update = MasterAuth();
  auth.Request.Update->Username = "root";
  ASSERT_TRUE(auth.Run(ctx)) << log.All();
  // The outermost braces are the operation, whose GoFields gives Request as its one field; the
  // next pair is the request and the innermost its Update.
  EXPECT_TRUE(log.Has("SetMasterAuthOperation {{" + name + " SET_USERNAME {root  <nil>  }}}")) << log.All();
  SetLabelsCall labels;
  labels.Request.Name = name;
  labels.Request.ResourceLabels = {{"team", "a"}};
  labels.Request.LabelFingerprint = "fp";
  ASSERT_TRUE(labels.Run(ctx)) << log.All();
  auto stored = *fake.cloud->Resource("v1beta1/" + name);
  EXPECT_EQ(stored["currentMasterVersion"], "1.30");
  EXPECT_EQ(stored["masterAuth"]["username"], "root");
  EXPECT_EQ(stored["resourceLabels"], (json{{"team", "a"}}));
  // One "done" for each operation in the order they ran, with no pending or running text between
  // them.
  EXPECT_EQ(Shown(fake.progress),
            (std::vector<std::string>{"creating mivo cluster: done", "updating mivo cluster: done",
                                      "updating master authentication: done",
                                      "setting mivo cluster resource labels: done"}));

  // Failures: a failed label request is an error too.
  fake.cloud->Script({.method = "projects.locations.clusters.setResourceLabels"},
                     Answer::Error(412, "Labels could not be set due to fingerprint mismatch", "conditionNotMet"));
  // The scripted 412 refuses the request itself, so the failure carries the call's text and no
  // operation is waited for.
  auto s = labels.Run(ctx);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("error setting mivo cluster resource labels: ")) << s.error().Message();
  EXPECT_NE(s.error().Message().find("fingerprint mismatch"), std::string::npos) << s.error().Message();
  // This time the request is accepted and its operation ends with a message, so the same object
  // fails with the text for the wait.
  Reply({{"status", "DONE"}, {"statusMessage", "no"}});
  s = labels.Run(ctx);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "error waiting for labels to be applied to cluster: no");
  Reply({{"status", "DONE"}, {"statusMessage", "no"}});
  s = update.Run(ctx);
  ASSERT_FALSE(s);
  // The cluster update has no text of its own for a failed wait, so the operation's message
  // arrives without a prefix.
  EXPECT_EQ(s.error().Message(), "no");
  s = create.Run(ctx);  // exists already
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("error creating MIVO cluster c: ")) << s.error().Message();
  // A name with a format verb in it must come back unchanged in the failure. It does because Run
  // doubles the "%" before the name enters the format.
  create.Request.Cluster->Name = "odd%sname";
  fake.cloud->Script({.method = "projects.locations.clusters.create"}, Answer::Error(400, "bad name", "invalid"));
  s = create.Run(ctx);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("error creating MIVO cluster odd%sname: ")) << s.error().Message();
}

TEST(OperationYAML, TheRequestUnderItsOneKey) {
  SetNodePoolAutoscalingOperation op;
  op.Request.Name = "projects/p/locations/l/clusters/c/nodePools/np";
  // The minimum of 0 is left out of the YAML below, while the maximum of 4 is printed. The keys
  // follow in alphabetical order, not in the order of the fields.
  op.Request.Autoscaling = NodePoolAutoscaling{true, 0, 4};
  auto yaml = reconcile::OperationToYAML(op);
  ASSERT_TRUE(yaml) << yaml.error().Message();
  EXPECT_EQ(*yaml,
            "setNodePoolAutoscaling:\n"
            "  autoscaling:\n"
            "    enabled: true\n"
            "    maxNodeCount: 4\n"
            "  name: projects/p/locations/l/clusters/c/nodePools/np\n");

  // Settings that are present but empty must stay visible as {}, unlike settings that were never
  // set, which are left out as the node version is here.
  UpdateNodePoolOperation empty_settings;
  empty_settings.Request.Name = "n";
  empty_settings.Request.UpgradeSettings = UpgradeSettings{};
  EXPECT_EQ(empty_settings.ToJSON(), (json{{"updateNodePool", {{"name", "n"}, {"upgradeSettings", json::object()}}}}));
}

}  // namespace
}  // namespace cli::drellocal::mivo
