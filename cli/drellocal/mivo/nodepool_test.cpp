/*
 * Checks the node-pool controller step by step, then as a whole run. The step tests load YAML
 * through Loaded and compare mapping, validation and planning with records built from Defaults()
 * and Live(), where each case changes only what it is about. The NodePoolRun tests write documents
 * to a temporary directory, send them through the bootstrap driver and inspect what the fake API
 * received. Strict change detection is a global flag, so a test that switches it on has to switch
 * it off before an assertion can end the test.
 */
#include "cli/drellocal/mivo/nodepool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/drellocal/drellocal.h"
#include "cli/drellocal/mivo/fake_container_test.h"
#include "cli/drellocal/mivo/ops.h"
#include "cli/pkg/reconcile/context.h"
#include "testing/log_capture.h"

namespace cli::drellocal::mivo {
namespace {

namespace fs = std::filesystem;
using reconcile::FieldError;
using reconcile::SyncContext;
using torvane_testing::LogCapture;

const std::string kAPIVersion = generic::ManagedGroup("container") + "/v1beta1";
// The link that mapping builds for the test node pool. Host and version are written out, so a
// change to either in the mapping shows up here.
const std::string kLink = "https://container.zentaraapis.com/v1/projects/proj/locations/zo-a/clusters/c1/nodePools/pool";
// kLink without its host and version, which is the form nodePoolFQN returns and the requests
// carry.
const std::string kPool = "projects/proj/locations/zo-a/clusters/c1/nodePools/pool";

// The line is indented to sit under metadata in both kinds of document. Cluster and node pool need
// the same id, or the lookup of the cluster finds nothing.
std::string Annotations(const std::string& id = "bootstrap://") {
  return "  annotations: {" + generic::ClusterAnnotationKey() + ": '" + id + "'}\n";
}

// An empty location writes another spec field in its place, so the document still has a spec but
// no spec.location.
std::string ClusterDoc(const std::string& name = "c1", const std::string& location = "zo-a",
                       const std::string& ns = "proj", const std::string& id = "bootstrap://") {
  return "apiVersion: " + kAPIVersion + "\nkind: ContainerCluster\nmetadata:\n  name: " + name + "\n  namespace: " + ns +
         "\n" + Annotations(id) + "spec:\n" + (location.empty() ? "  network: n\n" : "  location: " + location + "\n");
}

// `spec` is YAML text that brings its own two-space indent and final newline. An empty `ns` leaves
// the namespace line out altogether.
std::string PoolDoc(const std::string& spec, const std::string& ns = "proj") {
  return "apiVersion: " + kAPIVersion + "\nkind: ContainerNodePool\nmetadata:\n  name: pool\n" +
         (ns.empty() ? "" : "  namespace: " + ns + "\n") + Annotations() + "spec:\n" + spec;
}

// A run with the documents loaded; the last document is the node pool.
struct Loaded {
  // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
  // allow.
  explicit Loaded(const std::string& text) {
    auto docs = generic::Parse(text);
    EXPECT_TRUE(docs) << docs.error().Message();
    EXPECT_TRUE(sc.AddObjects(*docs));
    // Lets mapping read the deprecated spec.locations; without it that case would fall back to the
    // cluster's location.
    sc.AlphaCompatible = true;
    // The order of the documents in the text matters: a cluster document goes before the node
    // pool.
    pool = docs->back();
    tracker = *sc.GetTracker(*pool);
  }
  // Maps with a new context on each call, over the documents loaded by the constructor.
  platform::Result<NodePool> Map() {
    reconcile::Context ctx(sc, *tracker);
    return NodePoolReconciler().MapNodePool(ctx, *pool);
  }
  SyncContext sc;
  generic::ObjectPtr pool;
  reconcile::Tracker* tracker = nullptr;
};

// The record of a document that sets nothing beyond its cluster.
NodePool Defaults() {
  NodePool np;
  np.Name = "pool";
  np.Locations = {"zo-a"};
  np.SelfLink = kLink;
  np.Autoscaling = NodePoolAutoscaling{};
  np.Management = NodeManagement{};
  np.UpgradeSettings = UpgradeSettings{1, 0};
  np.Config = NodeConfig{};
  NodeConfig& c = *np.Config;
  c.MachineType = "n1-standard-1";
  c.DiskSizeGb = 100;
  c.DiskType = "pd-standard";
  c.ImageType = "COS";
  c.ServiceAccount = "default";
  // Mapping sorts the scopes, so this matches only as long as the default list is in ascending
  // order.
  c.OauthScopes = defaultOauthScopes();
  c.Metadata = {{"disable-legacy-endpoints", "true"}};
  c.WorkloadMetadataConfig = WorkloadMetadataConfig{};
  c.ShieldedInstanceConfig = ShieldedInstanceConfig{};
  return np;
}

// Each case lists the spec text and the edits that turn Defaults() into the expected record. The
// whole record is compared, so a field that changes by accident fails the case too.
TEST(NodePoolMapping, DefaultsAndDocumentValues) {
  // The prefix is spelled out instead of calling OAuthScopePrefix(), which would make the check
  // agree with itself.
  const std::string s = "https://www.zentaraapis.com/auth/";
  EXPECT_EQ(defaultOauthScopes(),
            (std::vector<std::string>{s + "devstorage.read_only", s + "logging.write", s + "monitoring",
                                      s + "service.management.readonly", s + "servicecontrol", s + "trace.append"}));
  struct Case {
    std::string name;
    std::string spec;
    std::function<void(NodePool&)> want;  // applied to Defaults()
  } cases[] = {
      {"no node configuration", "  clusterRef: {name: c1}\n", [](NodePool&) {}},
      {"node configuration",
       "  clusterRef: {name: c1}\n  nodeConfig:\n    machineType: e2-medium\n    imageType: ubuntu\n"
       "    diskSizeGb: 50\n    diskType: pd-ssd\n    tags: [a, b]\n    preemptible: true\n"
       "    serviceAccount: 'sa@[PROJECT_ID].iam.example/[PROJECT_ID]'\n    oauthScopes: [z, a]\n"
       "    metadata: {k: v}\n    minCpuPlatform: Fast\n    labels: {ignored: yes}\n"
       "    workloadMetadataConfig: {nodeMetadata: SECURE}\n",
       [](NodePool& np) {
         // The document also sets labels, which mapping does not read, so nothing here stands for
         // it.
         NodeConfig& c = *np.Config;
         c.MachineType = "e2-medium";
         c.ImageType = "UBUNTU";
         c.DiskSizeGb = 50;
         c.DiskType = "pd-ssd";
         c.Tags = {"a", "b"};
         c.Preemptible = true;
         // The placeholder occurs twice in the document, and both are replaced.
         c.ServiceAccount = "sa@proj.iam.example/proj";
         // Given as [z, a]; the mapped record has them sorted.
         c.OauthScopes = {"a", "z"};
         c.Metadata = {{"k", "v"}};
         c.MinCpuPlatform = "Fast";
         c.WorkloadMetadataConfig = WorkloadMetadataConfig{"SECURE"};
         // Follows from the nodeConfig block being there, not from a value in it.
         c.ShieldedInstanceConfig->EnableIntegrityMonitoring = true;
       }},
      {"empty metadata and image type keep the defaults",
       "  clusterRef: {name: c1}\n  nodeConfig: {metadata: {}, imageType: ''}\n",
       [](NodePool& np) { np.Config->ShieldedInstanceConfig->EnableIntegrityMonitoring = true; }},
      {"spec.workloadMetadataConfig wins over the node configuration's",
       "  clusterRef: {name: c1}\n  nodeConfig: {workloadMetadataConfig: {nodeMetadata: SECURE}}\n"
       "  workloadMetadataConfig: {nodeMetadata: EXPOSE}\n",
       [](NodePool& np) {
         // The node configuration says SECURE; the value directly under spec is applied later and
         // replaces it.
         np.Config->WorkloadMetadataConfig = WorkloadMetadataConfig{"EXPOSE"};
         np.Config->ShieldedInstanceConfig->EnableIntegrityMonitoring = true;
       }},
      {"counts, version, management, upgrade settings, locations",
       "  clusterRef: {name: c1}\n  version: '1.29'\n  initialNodeCount: 3\n  autoscaling: {maxNodeCount: 5}\n"
       "  management: {autoRepair: true}\n  upgradeSettings: {maxUnavailable: 2}\n  nodeLocations: [zo-b, zo-c]\n",
       [](NodePool& np) {
         np.Version = "1.29";
         np.InitialNodeCount = 3;
         // autoscaling has only maxNodeCount: the block itself enables it, and the missing minimum
         // reads as 0.
         np.Autoscaling = NodePoolAutoscaling{true, 0, 5};
         // The first value is autoUpgrade and the second autoRepair; only the latter is in the
         // document.
         np.Management = NodeManagement{false, true};
         // Only maxUnavailable is given, so the surge keeps its default of 1.
         np.UpgradeSettings = UpgradeSettings{1, 2};
         // Given locations replace the cluster's zo-a; they are not added to it.
         np.Locations = {"zo-b", "zo-c"};
       }},
      {"deprecated locations in an alpha-compatible run", "  clusterRef: {name: c1}\n  locations: [zo-d]\n",
       [](NodePool& np) { np.Locations = {"zo-d"}; }},
      {"external reference with its own location",
       "  clusterRef: {external: projects/other/locations/zo-a/clusters/c1}\n  location: zo-a\n", [](NodePool&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The external reference needs no cluster document.
    Loaded run((c.name.starts_with("external") ? "" : ClusterDoc() + "---\n") + PoolDoc(c.spec));
    // Started after loading, so that only what mapping writes is captured.
    LogCapture log;
    auto got = run.Map();
    ASSERT_TRUE(got) << got.error().Message();
    NodePool want = Defaults();
    c.want(want);
    EXPECT_EQ(*got, want) << platform::Sprintf("%+v", *got);
    // Checked for each case, so the warning must also stay away where the deprecated field is not
    // used. The cases are told apart by the start of their names.
    EXPECT_EQ(log.Has("ContainerNodePool.spec.locations is deprecated; please use spec.nodeLocations"),
              c.name.starts_with("deprecated"));
  }
}

// Covers the ways mapping can fail before a record exists. The messages are compared in full
// because they tell the user which field of which document to mend.
TEST(NodePoolMapping, FindsTheClusterOrFails) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  } cases[] = {
      {"no namespace", ClusterDoc() + "---\n" + PoolDoc("  clusterRef: {name: c1}\n", ""),
       "metadata.namespace must contain project name for VRASK objects"},
      {"no reference", ClusterDoc() + "---\n" + PoolDoc("  location: zo-a\n"),
       "spec.clusterRef.name or spec.clusterRef.external is required"},
      {"external reference without a location and without its cluster",
       PoolDoc("  clusterRef: {external: projects/proj/locations/zo-a/clusters/c1}\n"),
       "no clusters found matching name proj/c1 with " + generic::ClusterAnnotationKey() + " bootstrap://"},
      {"cluster in another namespace", ClusterDoc("c1", "zo-a", "other") + "---\n" + PoolDoc("  clusterRef: {name: c1}\n"),
       "no clusters found matching name proj/c1 with " + generic::ClusterAnnotationKey() + " bootstrap://"},
      {"cluster of another cluster id",
       ClusterDoc("c1", "zo-a", "proj", "mivo://x/y/z") + "---\n" + PoolDoc("  clusterRef: {name: c1}\n"),
       "no clusters found matching name proj/c1 with " + generic::ClusterAnnotationKey() + " bootstrap://"},
      {"cluster without location", ClusterDoc("c1", "") + "---\n" + PoolDoc("  clusterRef: {name: c1}\n"),
       "cluster \"c1\" did not specify spec.location"},
      {"different location", ClusterDoc() + "---\n" + PoolDoc("  clusterRef: {name: c1}\n  location: zo-b\n"),
       "cluster \"c1\" has different spec.location \"zo-a\" from our spec.location \"zo-b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded run(c.text);
    auto got = run.Map();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
  // An external reference with a location of its own does not consult the
  // cluster document, whatever location that gives.
  Loaded ext(ClusterDoc("c1", "zo-z") + "---\n" +
          PoolDoc("  clusterRef: {external: c1}\n  location: zo-a\n"));
  // The reference is a plain "c1" without a slash, so the whole text is taken as the cluster's
  // name.
  auto got = ext.Map();
  ASSERT_TRUE(got) << got.error().Message();
  // The link says zo-a, from the node pool, although the loaded cluster document says zo-z.
  EXPECT_EQ(got->SelfLink, kLink);
}

// One document earns three findings at once, which shows that validation goes on after the first.
// An external reference maps well but is still a finding here, since validation asks for the name.
TEST(NodePoolValidation, Findings) {
  Loaded run(PoolDoc("  clusterRef: {external: c1}\n  locations: [a]\n"));
  // Changed after loading, so the document is parsed and registered under the usual version.
  run.pool->SetAPIVersion(generic::ManagedGroup("container") + "/v1alpha1");
  reconcile::Context ctx(run.sc, *run.tracker);
  auto findings = NodePoolReconciler().Validate(ctx, *run.pool);
  // The list is compared as a whole, so the order of the findings counts as well.
  EXPECT_EQ(findings,
            (std::vector<FieldError>{
                reconcile::Required("spec.clusterRef.name", "spec.clusterRef.name must be set to name of cluster"),
                reconcile::Invalid("spec.locations", "",
                                        "Support for spec.locations is deprecated; please use spec.nodeLocations"),
                reconcile::Invalid("apiVersion", generic::ManagedGroup("container") + "/v1alpha1",
                                        "expected apiVersion was " + kAPIVersion)}));
  Loaded good(PoolDoc("  clusterRef: {name: c1}\n"));
  reconcile::Context gctx(good.sc, *good.tracker);
  EXPECT_TRUE(NodePoolReconciler().Validate(gctx, *good.pool).empty());
}

TEST(NodePoolFQN, NeedsTenParts) {
  NodePool np;
  np.SelfLink = kLink;
  auto name = nodePoolFQN(np);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, kPool);
  // These split into 8 parts (no node pool), 11 parts (one too many) and the empty link; the
  // message must quote each one as given.
  for (const char* bad : {"https://container.zentaraapis.com/v1/projects/proj/locations/zo-a/clusters/c1",
                          "https://h/v1/projects/p/locations/l/clusters/c/nodePools/n/x", ""}) {
    np.SelfLink = bad;
    auto got = nodePoolFQN(np);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), platform::Sprintf("cannot parse NodePool selfLink %q", bad));
  }
}

// The live record of a node pool made from Defaults(), as the cloud returns
// it: its own status fields, no upgrade settings reported until set.
NodePool Live() {
  // The upgrade settings of Defaults() are kept, so a plan sees a difference there only when a
  // case makes one.
  NodePool np = Defaults();
  np.Status = "RUNNING";
  // This and the other fields that differ from Defaults() are cleared or sorted by
  // normalizeNodePool. If it missed one, the "matching" case would fail.
  np.InitialNodeCount = 3;
  np.InstanceGroupUrls = {"https://compute/ig"};
  np.PodIpv4CidrSize = 24;
  np.Conditions = {StatusCondition{"X", "y"}};
  // The reversed order checks that the scopes are compared as a set rather than as a sequence.
  std::reverse(np.Config->OauthScopes.begin(), np.Config->OauthScopes.end());
  np.Locations = {"zo-q"};
  // Has another version and "zones" in place of "locations", so the plan must take its names from
  // the expected record and not from this link.
  np.SelfLink = "https://container.zentaraapis.com/v1beta1/projects/proj/zones/zo-a/clusters/c1/nodePools/pool";
  return np;
}

// Each case edits a matching pair of records and lists the operations as JSON text. Keys are in
// alphabetical order and zero values are left out: upgrade settings {1, 0} appear as
// {"maxSurge":1}.
TEST(NodePoolPlanning, OperationsForEachChange) {
  struct Case {
    std::string name;
    std::function<void(NodePool& expected, NodePool& live)> change;
    std::vector<std::string> want;  // each operation's JSON
    std::string log;                // a line the plan writes ("" for none)
  } cases[] = {
      {"matching", [](NodePool&, NodePool&) {}, {}, "existing object matches for " + kPool},
      {"max node count",
       [](NodePool& e, NodePool& l) {
         // Only the maximum differs, yet the request carries the whole autoscaling record.
         e.Autoscaling = NodePoolAutoscaling{true, 1, 5};
         l.Autoscaling = NodePoolAutoscaling{true, 1, 3};
       },
       {R"({"setNodePoolAutoscaling":{"autoscaling":{"enabled":true,"maxNodeCount":5,"minNodeCount":1},"name":")" + kPool + R"("}})"},
       ""},
      {"no upgrade settings reported",
       [](NodePool&, NodePool& l) { l.UpgradeSettings.reset(); },
       {R"({"updateNodePool":{"name":")" + kPool + R"(","upgradeSettings":{"maxSurge":1}}})"}, ""},
      {"version and node metadata in one update",
       [](NodePool& e, NodePool& l) {
         // Two differences, but one updateNodePool request holds them both.
         e.Version = "1.30";
         l.Version = "1.29";
         e.Config->WorkloadMetadataConfig->NodeMetadata = "SECURE";
       },
       {R"({"updateNodePool":{"name":")" + kPool + R"(","nodeVersion":"1.30","workloadMetadataConfig":{"nodeMetadata":"SECURE"}}})"},
       ""},
      {"version removed from the document", [](NodePool&, NodePool& l) { l.Version = "1.29"; }, {},
       "version is not set for nodepool " + kPool},
      {"node metadata removed from the document",
       [](NodePool&, NodePool& l) { l.Config->WorkloadMetadataConfig->NodeMetadata = "SECURE"; }, {},
       "ignoring change to Config.WorkloadMetadataConfig.NodeMetadata: "
       "Change[Path=Config.WorkloadMetadataConfig.NodeMetadata,Actual=\"SECURE\",Expected=\"\"]"},
      {"pod limit the document does not set",
       [](NodePool&, NodePool& l) { l.MaxPodsConstraint = MaxPodsConstraint{110}; }, {},
       "ignoring unspecified MaxPodsConstraint"},
      {"management", [](NodePool& e, NodePool&) { e.Management = NodeManagement{true, true}; },
       {R"({"setNodePoolManagement":{"management":{"autoRepair":true,"autoUpgrade":true},"name":")" + kPool + R"("}})"},
       ""},
      {"everything, in the fixed order",
       [](NodePool& e, NodePool& l) {
         // Touches the four groups of settings at once. The upgrade settings go in a request of
         // their own, ahead of the one with the version.
         e.Management = NodeManagement{true, false};
         e.Autoscaling = NodePoolAutoscaling{true, 0, 2};
         e.Version = "1.30";
         l.UpgradeSettings = UpgradeSettings{2, 0};
       },
       {R"({"updateNodePool":{"name":")" + kPool + R"(","upgradeSettings":{"maxSurge":1}}})",
        R"({"updateNodePool":{"name":")" + kPool + R"(","nodeVersion":"1.30"}})",
        R"({"setNodePoolAutoscaling":{"autoscaling":{"enabled":true,"maxNodeCount":2},"name":")" + kPool + R"("}})",
        R"({"setNodePoolManagement":{"management":{"autoUpgrade":true},"name":")" + kPool + R"("}})"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodePool expected = Defaults(), live = Live();
    c.change(expected, live);
    // Each change in this table is either applied or deliberately ignored, so the plan must be the
    // same in both modes.
    for (bool strict : {false, true}) {
      reconcile::StrictChangeDetection = strict;
      // Level 2 is needed because the notices about ignored changes are written with log::V(2).
      LogCapture log(2);
      auto ops = NodePoolReconciler().PlanOperations(expected, live);
      // Reset before the assertion, which would otherwise leave the flag on for later tests when
      // it fails.
      reconcile::StrictChangeDetection = false;
      ASSERT_TRUE(ops) << ops.error().Message();
      std::vector<std::string> got;
      for (const auto& op : *ops) got.push_back(op->ToJSON().dump());
      EXPECT_EQ(got, c.want);
      if (!c.log.empty()) {
        EXPECT_TRUE(log.Has(c.log)) << log.All();
      }
      // Shows that the planner took each difference out of the change map, the ignored ones
      // included.
      EXPECT_FALSE(log.Has("unsupported change")) << log.All();
    }
  }
}

// Covers the plan without a live record, then changes that no operation can carry, in both
// detection modes, and last the std::any form.
TEST(NodePoolPlanning, CreateAndUnsupportedChanges) {
  NodePool expected = Defaults();
  expected.Autoscaling = NodePoolAutoscaling{true, 2, 4};
  auto ops = NodePoolReconciler().PlanOperations(expected, std::nullopt);
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 1u);
  auto* create = dynamic_cast<CreateNodePoolOperation*>((*ops)[0].get());
  ASSERT_NE(create, nullptr);
  // The cluster's name: the node pool's name without its last two parts.
  EXPECT_EQ(create->Request.Parent, "projects/proj/locations/zo-a/clusters/c1");
  NodePool sent = expected;
  // The document gives no count, so the create request starts with the autoscaling minimum of 2.
  sent.InitialNodeCount = 2;
  EXPECT_EQ(create->Request.NodePool, sent);
  // A given count stays.
  expected.InitialNodeCount = 7;
  ops = NodePoolReconciler().PlanOperations(expected, std::nullopt);
  ASSERT_TRUE(ops);
  EXPECT_EQ(dynamic_cast<CreateNodePoolOperation*>((*ops)[0].get())->Request.NodePool->InitialNodeCount, 7);

  // Machine type and tags are settings that the planner has no operation for.
  NodePool want = Defaults(), live = Live();
  want.Config->MachineType = "e2-medium";
  want.Config->Tags = {"t"};
  {
    LogCapture log;
    ops = NodePoolReconciler().PlanOperations(want, live);
    ASSERT_TRUE(ops) << ops.error().Message();
    // Without strict detection the planner logs the changes and still succeeds, here with nothing
    // to do.
    EXPECT_TRUE(ops->empty());
    EXPECT_TRUE(log.Has("unsupported change: {Path:Config.MachineType Actual:n1-standard-1 Expected:e2-medium}"))
        << log.All();
    EXPECT_TRUE(log.Has("unsupported change: {Path:Config.Tags Actual:[] Expected:[t]}")) << log.All();
  }
  // The same two records now fail the plan, and the error names both changes in the order of their
  // paths.
  reconcile::StrictChangeDetection = true;
  LogCapture log;
  ops = NodePoolReconciler().PlanOperations(want, live);
  reconcile::StrictChangeDetection = false;
  ASSERT_FALSE(ops);
  EXPECT_EQ(ops.error().Message(),
            "unsupported changes: map[Config.MachineType:Change[Path=Config.MachineType,Actual=\"n1-standard-1\","
            "Expected=\"e2-medium\"] Config.Tags:Change[Path=Config.Tags,Actual=\"[]\",Expected=\"[t]\"]]");

  // The interface form takes the records as values.
  NodePoolReconciler r;
  // An empty std::any stands for "no live node pool", so the plan is the one create operation.
  auto via = r.BuildOperations(std::any(Defaults()), std::any());
  ASSERT_TRUE(via);
  EXPECT_EQ(via->size(), 1u);
  // The expected value holds an int, which is refused rather than read as a node pool.
  EXPECT_FALSE(r.BuildOperations(std::any(1), std::any()));
}

// From a directory through the bootstrap driver, against the fake API.
class NodePoolRun : public ::testing::Test {
 protected:
  // Registers the controllers only when none serves the kind yet, since the registry outlives a
  // single test. The test is skipped if a controller of another type holds the place.
  void SetUp() override {
    const generic::GroupKind gk{generic::ManagedGroup("container"), "ContainerNodePool"};
    if (!reconcile::FindReconciler(gk)) drellocal::Register();
    if (!std::dynamic_pointer_cast<NodePoolReconciler>(reconcile::FindReconciler(gk)))
      GTEST_SKIP() << "another controller serves node pools in this process";
    // mkdtemp writes the final name into the buffer it is given, so the template has to be a
    // mutable string.
    std::string tmpl = (fs::temp_directory_path() / "nodepool-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    // The fake holds the cluster that ClusterDoc() describes, so the run leaves the cluster alone
    // and the only changing requests come from the node pool.
    fake.cloud->Put("v1beta1/projects/proj/locations/zo-a/clusters/c1", FakeContainer::MatchingCluster("proj", "zo-a", "c1"));
    fake.StubVanter();
  }
  void TearDown() override {
    std::error_code ec;
    // `dir` is still empty if SetUp skipped the test. The error_code form keeps a failed removal
    // from throwing.
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // Does one complete run. The SyncContext is new each time, so a second call learns about the
  // node pool only from the fake API, as a separate process would.
  platform::Status Apply(const std::string& spec) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is loaded. A second Apply overwrites both files.
    std::ofstream(fs::path(dir) / "cluster.yaml") << ClusterDoc();
    std::ofstream(fs::path(dir) / "pool.yaml") << PoolDoc(spec);
    SyncContext sc;
    fake.Prepare(sc);
    TV_TRY_STATUS(drellocal::LoadObjectsFromPath(sc, dir));
    return drellocal::ReconcileBootstrapObjects(sc);
  }

  FakeContainer fake{2};
  std::string dir;
};

// The first run creates the node pool; the second sees it with extra fields from the cloud and
// must send only the one change.
TEST_F(NodePoolRun, CreatesThenChangesAutoscaling) {
  {
    LogCapture log;
    ASSERT_TRUE(Apply("  clusterRef: {name: c1}\n  autoscaling: {minNodeCount: 1, maxNodeCount: 3}\n")) << log.All();
  }
  auto creates = fake.Calls("projects.locations.clusters.nodePools.create");
  ASSERT_EQ(creates.size(), 1u);
  // The request goes to v1beta1 although the record's own link says v1, because only the name is
  // taken from that link.
  EXPECT_EQ(creates[0].path, "/v1beta1/projects/proj/locations/zo-a/clusters/c1/nodePools");
  NodePool want = Defaults();
  want.Autoscaling = NodePoolAutoscaling{true, 1, 3};
  // The document gives no count, so the minimum of 1 is sent.
  want.InitialNodeCount = 1;
  EXPECT_EQ(json::parse(creates[0].body),
            (json{{"parent", "projects/proj/locations/zo-a/clusters/c1"}, {"nodePool", ToWire(want)}}));
  // The progress line is redrawn after a carriage return, so the text behind the last one is its
  // final state.
  EXPECT_EQ(fake.progress.substr(fake.progress.rfind('\r') + 1), "creating mivo NodePool: done\n");
  EXPECT_NE(fake.progress.find("creating mivo NodePool: running ."), std::string::npos);
  // The run waits for the create operation and polls it twice before reporting it as done.
  EXPECT_EQ(fake.Calls("projects.locations.operations.get").size(), 2u);

  // The cloud now reports it, with fields of its own; only maxNodeCount changes.
  auto stored = *fake.cloud->Resource("v1beta1/" + kPool);
  stored["status"] = "RUNNING";
  stored["selfLink"] = "https://container.zentaraapis.com/v1beta1/" + kPool;
  stored["instanceGroupUrls"] = {"https://ig"};
  stored["config"]["shieldedInstanceConfig"]["enableSecureBoot"] = true;
  // The count comes as a string inside the JSON. The document sets no such limit, so the plan has
  // to ignore it.
  stored["maxPodsConstraint"] = {{"maxPodsPerNode", "110"}};
  fake.cloud->Put("v1beta1/" + kPool, stored);
  // Forgets the requests of the first run, or its create would be counted below.
  fake.cloud->ClearRequests();
  LogCapture log(2);
  ASSERT_TRUE(Apply("  clusterRef: {name: c1}\n  autoscaling: {minNodeCount: 1, maxNodeCount: 5}\n")) << log.All();
  std::vector<std::string> changing;
  // Reads are left out: looking up the cluster and the node pool is expected, and only requests
  // that change something matter.
  for (const auto& r : fake.cloud->Requests())
    if (r.http_method != "GET") changing.push_back(r.method);
  EXPECT_EQ(changing, (std::vector<std::string>{"projects.locations.clusters.nodePools.setAutoscaling"}));
  // The operation is logged as YAML before it runs, with the keys in alphabetical order.
  EXPECT_TRUE(log.Has("running operation:\nsetNodePoolAutoscaling:\n  autoscaling:\n    enabled: true\n"
                      "    maxNodeCount: 5\n    minNodeCount: 1\n  name: " + kPool + "\n"))
      << log.All();
  EXPECT_FALSE(log.Has("unsupported change")) << log.All();
  // Confirms that the new maximum reached the stored resource, not just that a request was sent.
  EXPECT_EQ((*fake.cloud->Resource("v1beta1/" + kPool))["autoscaling"]["maxNodeCount"], 5);
}

// The create request itself is accepted, and the failure comes only while waiting for its
// operation.
TEST_F(NodePoolRun, AFailedOperationEndsTheRunWithItsMessage) {
  fake.cloud->SetOperationPolls(0);
  // The answer says DONE but carries a statusMessage, and that message is what marks the operation
  // as failed.
  fake.cloud->Script({.method = "projects.locations.operations.get"},
                     Answer::JSON({{"name", "x"}, {"status", "DONE"}, {"statusMessage", "Insufficient regional quota"}}));
  LogCapture log;
  auto s = Apply("  clusterRef: {name: c1}\n");
  ASSERT_FALSE(s);
  // The message is built from the outside in: the document's kind, namespace and name, then the
  // step that failed, then the cloud's own text.
  EXPECT_EQ(s.error().Message(),
            "error reconciling ContainerNodePool:proj/pool: error waiting for nodePool creation: Insufficient regional quota");
}

}  // namespace
}  // namespace cli::drellocal::mivo
