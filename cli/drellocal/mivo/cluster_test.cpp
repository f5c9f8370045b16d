#include "cli/drellocal/mivo/cluster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cli/drellocal/drellocal.h"
#include "cli/drellocal/mivo/fake_container_test.h"
#include "cli/drellocal/mivo/identitynamespace.h"
#include "cli/drellocal/mivo/nodepool.h"
#include "cli/drellocal/mivo/ops.h"
#include "cli/pkg/deprecation/warning.h"
#include "cli/pkg/reconcile/context.h"
#include "testing/log_capture.h"
#include "testing/stubs/stub_program.h"

namespace cli::drellocal::mivo {
namespace {

namespace fs = std::filesystem;
using reconcile::FieldError;
using reconcile::SyncContext;
using torvane_testing::LogCapture;
using torvane_testing::stubs::StubProgram;

const std::string kAPIVersion = generic::ManagedGroup("container") + "/v1beta1";
const std::string kLink = "https://container.zentaraapis.com/v1/projects/proj/locations/zo-a/clusters/c1";
const std::string kFQN = "projects/proj/locations/zo-a/clusters/c1";
const std::string kIdentity = "proj.svc.id.zentara.com";

std::string Annotations(const std::string& id = "bootstrap://") {
  return "  annotations: {" + generic::ClusterAnnotationKey() + ": '" + id + "'}\n";
}

std::string ClusterDoc(const std::string& spec, const std::string& ns = "proj") {
  return "apiVersion: " + kAPIVersion + "\nkind: ContainerCluster\nmetadata:\n  name: c1\n" +
         (ns.empty() ? "" : "  namespace: " + ns + "\n") + Annotations() + "spec:\n  location: zo-a\n" + spec;
}

std::string PoolDoc(const std::string& name, const std::string& spec, const std::string& ns = "proj",
                    const std::string& id = "bootstrap://") {
  return "apiVersion: " + kAPIVersion + "\nkind: ContainerNodePool\nmetadata:\n  name: " + name +
         "\n  namespace: " + ns + "\n" + Annotations(id) + "spec:\n" + spec;
}

const std::string kPool = PoolDoc("pool", "  clusterRef: {name: c1}\n  initialNodeCount: 1\n");

// A run with the documents loaded; the first document is the cluster.
struct Loaded {
  explicit Loaded(const std::string& text, bool alpha = true) {
    auto docs = generic::Parse(text);
    EXPECT_TRUE(docs) << docs.error().Message();
    EXPECT_TRUE(sc.AddObjects(*docs));
    sc.AlphaCompatible = alpha;
    doc = docs->front();
    tracker = *sc.GetTracker(*doc);
  }
  platform::Result<Cluster> Map() {
    reconcile::Context ctx(sc, *tracker);
    return ClusterReconciler().MapCluster(ctx, *doc);
  }
  std::vector<FieldError> Validate() {
    reconcile::Context ctx(sc, *tracker);
    return ClusterReconciler().Validate(ctx, *doc);
  }
  SyncContext sc;
  generic::ObjectPtr doc;
  reconcile::Tracker* tracker = nullptr;
};

// Deprecation notices are written one by one while this lives.
struct ShowDeprecations {
  ShowDeprecations() {
    setenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS", "1", 1);
    deprecation::ResetForTest();
  }
  ~ShowDeprecations() { unsetenv("TORVANECLI_SHOW_DEPRECATION_WARNINGS"); }
};

// The record of a document that sets only its location (no node pools).
Cluster Defaults() {
  Cluster c;
  c.Name = "c1";
  c.Location = "zo-a";
  c.LegacyAbac = LegacyAbac{};
  c.MasterAuth = MasterAuth{};
  c.MasterAuth->ClientCertificateConfig = ClientCertificateConfig{};
  c.NetworkConfig = NetworkConfig{};
  c.LoggingService = "logging.zentaraapis.com/kubernetes";
  c.MonitoringService = "monitoring.zentaraapis.com/kubernetes";
  c.AddonsConfig = AddonsConfig{};
  c.AddonsConfig->KubernetesDashboard = AddonDisabled{true};
  c.AddonsConfig->NetworkPolicyConfig = AddonDisabled{true};
  c.DatabaseEncryption = DatabaseEncryption{"DECRYPTED"};
  c.AuthenticatorGroupsConfig = AuthenticatorGroupsConfig{};
  c.IpAllocationPolicy = IpAllocationPolicy{};
  c.IpAllocationPolicy->UseIpAliases = true;
  c.MaintenancePolicy = MaintenancePolicy{};
  c.MasterAuthorizedNetworksConfig = MasterAuthorizedNetworksConfig{};
  c.PrivateClusterConfig = PrivateClusterConfig{};
  c.NetworkPolicy = NetworkPolicy{};
  c.WorkloadIdentityConfig = WorkloadIdentityConfig{};
  c.ShieldedNodes = ShieldedNodes{};
  c.SelfLink = kLink;
  return c;
}

TEST(ClusterValidation, FindingsInOrder) {
  Loaded bad(ClusterDoc("  ipAllocationPolicy: {useIpAliases: false}\n"
                        "  workloadIdentity: {identityNamespace: other.svc}\n"
                        "  masterAuth: {username: admin}\n  clusterTelemetry: {type: ENABLED}\n",
                        ""));
  bad.doc->SetAPIVersion(generic::ManagedGroup("container") + "/v1alpha1");
  auto findings = bad.Validate();
  std::vector<FieldError> want = {
      reconcile::Required("metadata.namespace", "namespace must contain project name for VRASK objects"),
      reconcile::InvalidBool("spec.ipAllocationPolicy.useIpAliases", false,
                             "Support for spec.ipAllocationPolicy.useIpAliases is deprecated"),
      reconcile::Invalid("spec.workloadIdentity", "identityNamespace: other.svc\n",
                              "spec.workloadIdentity is deprecated; please use spec.workloadIdentityConfig"),
      reconcile::Invalid("spec.workloadIdentityConfig.identityNamespace", "other.svc",
                              "spec.workloadIdentityConfig.identityNamespace should be .svc.id.zentara.com"),
      reconcile::Invalid("spec.masterAuth.username", "admin",
                              "support for spec.masterAuth.username is deprecated and will be removed in the future"),
      reconcile::Invalid("spec.clusterTelemetry", "",
                              "spec.clusterTelemetry is deprecated and will be removed in the future"),
      reconcile::Invalid("apiVersion", generic::ManagedGroup("container") + "/v1alpha1",
                              "expected apiVersion was " + kAPIVersion)};
  // The metadata checks may come first; the cluster's own follow them.
  ASSERT_GE(findings.size(), want.size());
  EXPECT_EQ(std::vector<FieldError>(findings.end() - want.size(), findings.end()), want);
  // vet prints the boolean as it is, and text values quoted.
  EXPECT_EQ((findings.end() - want.size() + 1)->String(),
            "spec.ipAllocationPolicy.useIpAliases: Invalid value: false: "
            "Support for spec.ipAllocationPolicy.useIpAliases is deprecated");
  EXPECT_EQ((findings.end() - want.size() + 4)->String(),
            "spec.masterAuth.username: Invalid value: \"admin\": "
            "support for spec.masterAuth.username is deprecated and will be removed in the future");

  // The current identity block with the expected namespace is clean, and
  // the deprecated block is not looked at when the current one is there.
  Loaded good(ClusterDoc("  workloadIdentityConfig: {identityNamespace: " + kIdentity +
                         "}\n  workloadIdentity: {identityNamespace: x}\n  masterAuth: {password: pw}\n"));
  EXPECT_EQ(good.Validate(), std::vector<FieldError>{});
}

TEST(ClusterMapping, DefaultsAndDocumentValues) {
  struct Case {
    std::string name;
    std::string spec;
    std::function<void(Cluster&)> want;  // applied to Defaults()
    std::vector<std::string> notices;    // deprecation notices written
  } cases[] = {
      {"nothing set", "", [](Cluster&) {}, {}},
      {"scalar fields and labels",
       "  minMasterVersion: '1.29'\n  loggingService: ''\n  monitoringService: mon\n  enableKubernetesAlpha: true\n"
       "  network: net\n  subnetwork: sub\n  labels: {a: '[PROJECT_ID]-x-[PROJECT_ID]', b: plain}\n"
       "  releaseChannel: {channel: RAPID}\n  nodeConfig: {machineType: big}\n  maintenancePolicy: {x: y}\n",
       [](Cluster& c) {
         c.CurrentMasterVersion = "1.29";
         c.LoggingService = "";
         c.MonitoringService = "mon";
         c.EnableKubernetesAlpha = true;
         c.Network = "net";
         c.Subnetwork = "sub";
         c.ResourceLabels = {{"a", "proj-x-proj"}, {"b", "plain"}};
         c.ReleaseChannel = ReleaseChannel{"RAPID"};
       },
       {}},
      {"empty release channel, private and authorized networks",
       "  releaseChannel: {channel: ''}\n"
       "  privateClusterConfig: {enablePrivateNodes: true, masterIpv4CidrBlock: 172.16.0.0/28}\n"
       "  masterAuthorizedNetworksConfig: {enabled: true, cidrBlocks: [{cidrBlock: 10.0.0.0/8}]}\n",
       [](Cluster& c) {
         c.PrivateClusterConfig->EnablePrivateNodes = true;
         c.PrivateClusterConfig->MasterIpv4CidrBlock = "172.16.0.0/28";
         c.MasterAuthorizedNetworksConfig->Enabled = true;
       },
       {}},
      {"useIpAliases false and secondary ranges",
       "  ipAllocationPolicy: {useIpAliases: false, clusterSecondaryRangeName: pods, servicesSecondaryRangeName: ''}\n",
       [](Cluster& c) {
         c.IpAllocationPolicy->UseIpAliases = false;
         c.IpAllocationPolicy->ClusterSecondaryRangeName = "pods";
       },
       {"spec.ipAllocationPolicy.useIpAliases is deprecated", "spec.ipAllocationPolicy.useIpAliases=false is deprecated"}},
      {"identity namespace other than the project's",
       "  workloadIdentityConfig: {identityNamespace: other.svc.id.zentara.com}\n",
       [](Cluster& c) { c.WorkloadIdentityConfig->IdentityNamespace = kIdentity; },
       {"using identityNamespace=\"" + kIdentity +
        "\" instead of \"other.svc.id.zentara.com\"; this is deprecated and will not be allowed in future versions"}},
      {"both identity blocks: the current one only",
       "  workloadIdentityConfig: {identityNamespace: " + kIdentity + "}\n  workloadIdentity: {identityNamespace: x}\n",
       [](Cluster& c) { c.WorkloadIdentityConfig->IdentityNamespace = kIdentity; },
       {}},
      {"deprecated identity block", "  workloadIdentity: {identityNamespace: " + kIdentity + "}\n",
       [](Cluster& c) { c.WorkloadIdentityConfig->IdentityNamespace = kIdentity; },
       {"ContainerCluster.spec.workloadIdentity is deprecated; please use spec.workloadIdentityConfig"}},
      {"addons",
       "  addonsConfig:\n    httpLoadBalancing: {}\n    kubernetesDashboard: {disabled: false}\n"
       "    istioConfig: {disabled: true}\n    tessaryConfig: off\n",
       [](Cluster& c) {
         c.AddonsConfig->HttpLoadBalancing = AddonDisabled{false};
         c.AddonsConfig->KubernetesDashboard = AddonDisabled{false};
         c.AddonsConfig->IstioConfig = AddonDisabled{true};
       },
       {}},
      {"master auth with a password only", "  masterAuth: {password: s3cret}\n",
       [](Cluster& c) {
         c.MasterAuth = MasterAuth{};
         c.MasterAuth->Password = "s3cret";
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded run(ClusterDoc(c.spec));
    ShowDeprecations show;
    LogCapture log;
    auto got = run.Map();
    ASSERT_TRUE(got) << got.error().Message();
    Cluster want = Defaults();
    c.want(want);
    EXPECT_EQ(*got, want) << platform::Sprintf("%+v", *got);
    for (const std::string& n : c.notices) EXPECT_TRUE(log.Has(n)) << n << "\n" << log.All();
    if (c.notices.empty()) {
      EXPECT_FALSE(log.Has("deprecated")) << log.All();
    }
  }
}

TEST(ClusterMapping, Failures) {
  struct Case {
    std::string name;
    std::string text;
    bool alpha;
    std::string want;
  } cases[] = {
      {"no namespace", ClusterDoc("", ""), true, "metadata.namespace must contain project name for VRASK objects"},
      {"useIpAliases outside alpha-compatible runs", ClusterDoc("  ipAllocationPolicy: {useIpAliases: true}\n"), false,
       "spec.ipAllocationPolicy.useIpAliases is only supported with alpha-compatability"},
      {"a node pool that does not map", ClusterDoc("") + "---\n" + PoolDoc("bad", "  clusterRef: {name: c1}\n  location: zo-b\n"),
       true, "cluster \"c1\" has different spec.location \"zo-a\" from our spec.location \"zo-b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded run(c.text, c.alpha);
    auto got = run.Map();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
  // Outside alpha-compatible runs a foreign identity namespace is kept.
  Loaded strict(ClusterDoc("  workloadIdentityConfig: {identityNamespace: other}\n  workloadIdentity: {identityNamespace: x}\n"),
                false);
  auto got = strict.Map();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->WorkloadIdentityConfig->IdentityNamespace, "other");
}

TEST(ClusterMapping, EmbeddedNodePools) {
  Loaded run(ClusterDoc("") + "---\n" + PoolDoc("p1", "  clusterRef: {name: c1}\n  autoscaling: {minNodeCount: 3}\n") +
             "---\n" + PoolDoc("external", "  clusterRef: {external: " + kFQN + "}\n  location: zo-a\n") + "---\n" +
             PoolDoc("elsewhere", "  clusterRef: {name: c1}\n", "other") + "---\n" +
             PoolDoc("remote", "  clusterRef: {name: c1}\n", "proj", "mivo://x/y/z") + "---\n" +
             PoolDoc("sibling", "  clusterRef: {name: c2}\n") + "---\n" +
             PoolDoc("p2", "  clusterRef: {name: c1}\n  initialNodeCount: 2\n  autoscaling: {minNodeCount: 5}\n"));
  LogCapture log;
  auto got = run.Map();
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->NodePools.size(), 2u);
  EXPECT_EQ(got->NodePools[0].Name, "p1");
  EXPECT_EQ(got->NodePools[0].InitialNodeCount, 3);
  EXPECT_EQ(got->NodePools[1].Name, "p2");
  EXPECT_EQ(got->NodePools[1].InitialNodeCount, 2);
  EXPECT_EQ(got->NodePools[0].SelfLink, kLink + "/nodePools/p1");
  // Only the pool named by an external reference is warned about.
  std::size_t warnings = 0;
  for (const std::string& l : log.Lines()) warnings += l.find("ignoring node pool where spec.clusterRef.name is not set") != std::string::npos;
  EXPECT_EQ(warnings, 1u) << log.All();
}

TEST(ClusterRecord, NormalizationAndNames) {
  Cluster live = Defaults();
  live.LoggingService = "";
  live.MonitoringService = "";
  live.DatabaseEncryption->State = "";
  live.Status = "RUNNING";
  live.Endpoint = "1.2.3.4";
  live.MasterAuth->ClusterCaCertificate = "CA";
  live.MasterAuth->Username = "kept";
  live.PrivateClusterConfig->PublicEndpoint = "5.6.7.8";
  live.PrivateClusterConfig->PeeringName = "peer";
  live.CurrentNodeCount = 3;
  live.NodeConfig = NodeConfig{};
  live.Locations = {"zo-a"};
  live.LabelFingerprint = "fp";
  live.IpAllocationPolicy.reset();
  normalizeCluster(live);
  Cluster want = Defaults();
  want.SelfLink.clear();
  want.LoggingService = "logging.zentaraapis.com";
  want.MonitoringService = "monitoring.zentaraapis.com";
  want.IpAllocationPolicy = IpAllocationPolicy{};
  want.MasterAuth->Username = "kept";
  want.PrivateClusterConfig->PeeringName = "peer";
  EXPECT_EQ(live, want) << platform::Sprintf("%+v", live);

  struct Case {
    std::string link, fqn, project;
  } cases[] = {
      {kLink, kFQN, "proj"},
      {"container.zentaraapis.com/v1/projects/p/locations/l/clusters/c", "projects/p/locations/l/clusters/c", "p"},
      {kLink + "/extra", "", ""},
      {"https://container.zentaraapis.com/v1/projects/proj/locations/zo-a/clusters", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    Cluster rec;
    rec.SelfLink = c.link;
    auto fqn = clusterFQN(rec);
    auto project = projectForCluster(rec);
    if (c.fqn.empty()) {
      ASSERT_FALSE(fqn);
      ASSERT_FALSE(project);
      EXPECT_EQ(fqn.error().Message(), platform::Sprintf("cannot parse fqn from cluster selfLink %q", c.link));
      EXPECT_EQ(project.error().Message(), platform::Sprintf("cannot parse project from cluster selfLink %q", c.link));
    } else {
      EXPECT_EQ(*fqn, c.fqn);
      EXPECT_EQ(*project, c.project);
    }
  }
}

// The live record of a cluster made from Defaults(), as the cloud returns it.
Cluster Live() {
  Cluster c = Defaults();
  c.Status = "RUNNING";
  c.Endpoint = "1.2.3.4";
  c.LabelFingerprint = "fp1";
  c.MasterAuth->ClusterCaCertificate = "CA";
  c.Locations = {"zo-a-1"};
  c.CurrentNodeCount = 3;
  c.NodePools = {NodePool{}};
  c.NodePools[0].Name = "cloud-side";
  c.SelfLink = "https://container.zentaraapis.com/v1beta1/projects/proj/zones/zo-a/clusters/c1";
  return c;
}

std::vector<std::string> JSONs(const reconcile::Operations& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) out.push_back(op->ToJSON().dump());
  return out;
}

TEST(ClusterPlanning, OperationsForEachChange) {
  const std::string name = R"("name":")" + kFQN + R"(")";
  struct Case {
    std::string name;
    std::function<void(Cluster& expected, Cluster& live)> change;
    std::vector<std::string> want;  // each operation's JSON
    std::string log;                // a line the plan writes ("" for none)
  } cases[] = {
      {"matching", [](Cluster& e, Cluster&) { e.NodePools = {NodePool{}}; }, {}, "existing object matches for " + kFQN},
      {"version, logging and monitoring in one update",
       [](Cluster& e, Cluster& l) {
         e.CurrentMasterVersion = "1.30";
         l.CurrentMasterVersion = "1.29";
         e.LoggingService = "";
         e.MonitoringService = "mon";
       },
       {R"({"updateCluster":{)" + name +
        R"(,"update":{"desiredLoggingService":"logging.zentaraapis.com","desiredMasterVersion":"1.30","desiredMonitoringService":"mon"}}})"},
       ""},
      {"master version removed from the document", [](Cluster&, Cluster& l) { l.CurrentMasterVersion = "1.29"; }, {},
       "cluster master version is not set for cluster " + kFQN},
      {"identity and addon: two updates, identity first",
       [](Cluster& e, Cluster&) {
         e.WorkloadIdentityConfig->IdentityNamespace = kIdentity;
         e.AddonsConfig->HttpLoadBalancing = AddonDisabled{true};
       },
       {R"({"updateCluster":{)" + name + R"(,"update":{"desiredWorkloadIdentityConfig":{"identityNamespace":")" + kIdentity +
            R"("}}}})",
        R"({"updateCluster":{)" + name + R"(,"update":{"desiredAddonsConfig":{"httpLoadBalancing":{"disabled":true}}}}})"},
       "UpdateCluster "},
      {"addon that the document leaves out", [](Cluster&, Cluster& l) { l.AddonsConfig->IstioConfig = AddonDisabled{true}; },
       {}, ""},
      {"useIpAliases change", [](Cluster&, Cluster& l) { l.IpAllocationPolicy->UseIpAliases = false; }, {},
       "ignoring useIpAlias change; cannot be applied to existing clusters"},
      {"network and ranges that the document leaves empty",
       [](Cluster&, Cluster& l) {
         l.Network = "default";
         l.Subnetwork = "default";
         l.IpAllocationPolicy->ClusterSecondaryRangeName = "pods";
         l.IpAllocationPolicy->ServicesSecondaryRangeName = "svcs";
       },
       {}, "ignoring unspecified IpAllocationPolicy.ClusterSecondaryRangeName"},
      {"user name and labels",
       [](Cluster& e, Cluster& l) {
         e.MasterAuth->Username = "admin";
         e.ResourceLabels = {{"env", "prod"}};
         l.ResourceLabels = {{"env", "dev"}};
       },
       {R"({"setMasterAuth":{"action":"SET_USERNAME",)" + name + R"(,"update":{"username":"admin"}}})",
        R"({"setLabels":{"labelFingerprint":"fp1",)" + name + R"(,"resourceLabels":{"env":"prod"}}})"},
       ""},
      {"generated password", [](Cluster&, Cluster& l) { l.MasterAuth->Password = "generated-pw"; }, {},
       "ignoring generated MasterAuth.Password"},
      {"peering name of a private cluster",
       [](Cluster& e, Cluster& l) {
         e.PrivateClusterConfig->EnablePrivateNodes = true;
         l.PrivateClusterConfig->EnablePrivateNodes = true;
         l.PrivateClusterConfig->PeeringName = "peer-1";
       },
       {}, "existing object matches for " + kFQN},
      {"addresses the cloud chose",
       [](Cluster&, Cluster& l) {
         l.NetworkConfig->Network = "projects/proj/global/networks/default";
         l.NetworkConfig->Subnetwork = "projects/proj/regions/zo/subnetworks/default";
         l.IpAllocationPolicy->ServicesIpv4Cidr = "10.0.0.0/20";
         l.IpAllocationPolicy->ServicesIpv4CidrBlock = "10.0.0.0/20";
         l.IpAllocationPolicy->ClusterIpv4Cidr = "10.4.0.0/14";
         l.IpAllocationPolicy->ClusterIpv4CidrBlock = "10.4.0.0/14";
       },
       {}, "ignoring unspecified NetworkConfig.Subnetwork"},
      {"node range size", [](Cluster&, Cluster& l) { l.NodeIpv4CidrSize = 24; }, {},
       "ignoring unspecified NodeIpv4CidrSize"},
      {"maintenance policy version", [](Cluster&, Cluster& l) { l.MaintenancePolicy->ResourceVersion = "e3b0c442"; },
       {}, "ignoring MaintenancePolicy.ResourceVersion"},
      {"tier settings", [](Cluster&, Cluster& l) { l.TierSettings = TierSettings{}; }, {},
       "ignoring deprecated TierSettings changes"},
      {"pod security policy", [](Cluster&, Cluster& l) { l.PodSecurityPolicyConfig = PodSecurityPolicyConfig{}; }, {},
       "ignoring pod security policy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cluster expected = Defaults(), live = Live();
    c.change(expected, live);
    for (bool strict : {false, true}) {
      reconcile::StrictChangeDetection = strict;
      LogCapture log(2);
      auto ops = ClusterReconciler().PlanOperations(expected, live);
      reconcile::StrictChangeDetection = false;
      ASSERT_TRUE(ops) << ops.error().Message();
      EXPECT_EQ(JSONs(*ops), c.want);
      if (!c.log.empty()) {
        EXPECT_TRUE(log.Has(c.log)) << log.All();
      }
      EXPECT_FALSE(log.Has("unsupported change")) << log.All();
      EXPECT_FALSE(log.Has("generated-pw")) << log.All();
    }
  }
}

TEST(ClusterPlanning, UnsupportedChangesAndSecrets) {
  Cluster expected = Defaults(), live = Live();
  expected.EnableKubernetesAlpha = true;
  expected.MasterAuth->Password = "new-pw";
  live.MasterAuth->Password = "old-pw";
  live.MasterAuth->ClientKey = "KEY-PEM";
  {
    LogCapture log(2);
    auto ops = ClusterReconciler().PlanOperations(expected, live);
    ASSERT_TRUE(ops) << ops.error().Message();
    EXPECT_TRUE(ops->empty());
    EXPECT_TRUE(log.Has("unsupported change: {Path:EnableKubernetesAlpha Actual:false Expected:true}")) << log.All();
    EXPECT_TRUE(log.Has("unsupported change: {Path:MasterAuth.Password Actual:<redacted> Expected:<redacted>}"))
        << log.All();
    EXPECT_TRUE(log.Has("detected change: {Path:MasterAuth.ClientKey Actual:<redacted> Expected:<redacted>}"))
        << log.All();
    for (const char* secret : {"new-pw", "old-pw", "KEY-PEM"}) EXPECT_FALSE(log.Has(secret)) << log.All();
  }
  reconcile::StrictChangeDetection = true;
  LogCapture log(2);
  auto ops = ClusterReconciler().PlanOperations(expected, live);
  reconcile::StrictChangeDetection = false;
  ASSERT_FALSE(ops);
  EXPECT_EQ(ops.error().Message(),
            "unsupported changes: map[EnableKubernetesAlpha:Change[Path=EnableKubernetesAlpha,Actual=\"false\","
            "Expected=\"true\"] MasterAuth.ClientKey:Change[Path=MasterAuth.ClientKey,Actual=\"<redacted>\","
            "Expected=\"<redacted>\"] MasterAuth.Password:Change[Path=MasterAuth.Password,Actual=\"<redacted>\","
            "Expected=\"<redacted>\"]]");
}

TEST(ClusterPlanning, Create) {
  Cluster expected = Defaults();
  auto none = ClusterReconciler().PlanOperations(expected, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "can't create cluster with no node pools");

  expected.CurrentMasterVersion = "1.29";
  expected.MasterAuth->Password = "pw-1";
  expected.PrivateClusterConfig->EnablePrivateNodes = true;
  expected.NodePools = {NodePool{}};
  expected.NodePools[0].Name = "pool";
  expected.NodePools[0].Locations = {"zo-a"};
  expected.NodePools[0].SelfLink = kLink + "/nodePools/pool";
  auto ops = ClusterReconciler().PlanOperations(expected, std::nullopt);
  ASSERT_TRUE(ops) << ops.error().Message();
  ASSERT_EQ(ops->size(), 1u);
  auto* create = dynamic_cast<CreateClusterOperation*>((*ops)[0].get());
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->Request.Parent, "projects/proj/locations/zo-a");
  Cluster sent = *create->Request.Cluster;
  EXPECT_EQ(sent.Location, "");
  EXPECT_EQ(sent.SelfLink, "");
  EXPECT_EQ(sent.NodePools[0].Locations, std::vector<std::string>{});
  EXPECT_EQ(sent.NodePools[0].SelfLink, kLink + "/nodePools/pool");
  // The service creates the cluster at its initial version; the current one
  // is what it reports.
  EXPECT_EQ(sent.CurrentMasterVersion, "1.29");
  EXPECT_EQ(sent.InitialClusterVersion, "1.29");
  EXPECT_EQ(sent.MasterAuth->Password, "pw-1");
  // Empty sub-records that the API rejects are left out; the others go.
  EXPECT_FALSE(sent.LegacyAbac || sent.NetworkConfig || sent.MaintenancePolicy || sent.ShieldedNodes ||
               sent.NetworkPolicy || sent.AuthenticatorGroupsConfig);
  EXPECT_TRUE(sent.PrivateClusterConfig && sent.MasterAuthorizedNetworksConfig && sent.WorkloadIdentityConfig);
  EXPECT_EQ(create->ToJSON().dump().find("pw-1"), std::string::npos);

  // The interface form takes the records as values.
  ClusterReconciler r;
  auto same = r.BuildOperations(std::any(Defaults()), std::any(std::optional<Cluster>(Live())));
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_TRUE(same->empty());
  auto wrong = r.BuildOperations(std::any(Defaults()), std::any(1));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "live record is not a cluster");
}

TEST(IdentityNamespace, VetOnly) {
  auto docs = generic::Parse("apiVersion: " + generic::ManagedGroup("identity") +
                             "/v1alpha1\nkind: IdentityNamespace\nmetadata:\n  name: n\n  namespace: proj\n" +
                             Annotations());
  ASSERT_TRUE(docs);
  SyncContext sc;
  ASSERT_TRUE(sc.AddObjects(*docs));
  reconcile::Context ctx(sc, **sc.GetTracker(*docs->front()));
  IdentityNamespaceReconciler r;
  auto findings = r.Validate(ctx, *docs->front());
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings.back(), reconcile::Invalid("kind", "IdentityNamespace",
                                                     "kind:IdentityNamespace is deprecated as it should no longer be needed"));
  auto mapped = r.MapToCloud(ctx, *docs->front());
  ASSERT_TRUE(mapped);
  EXPECT_EQ(std::any_cast<IdentityNamespaceInfo>(*mapped).Project, "proj");
  EXPECT_TRUE(r.Reconcile(ctx, *docs->front()));
  docs->front()->SetNamespace("");
  auto bad = r.MapToCloud(ctx, *docs->front());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "metadata.namespace must contain project name for VRASK objects");
}

// From a directory through the bootstrap driver, against the fake API and a
// stub cloud tool.
class ClusterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const generic::GroupKind gk{generic::ManagedGroup("container"), "ContainerCluster"};
    if (!reconcile::FindReconciler(gk)) drellocal::Register();
    if (!std::dynamic_pointer_cast<ClusterReconciler>(reconcile::FindReconciler(gk)))
      GTEST_SKIP() << "another controller serves clusters in this process";
    std::string tmpl = (fs::temp_directory_path() / "cluster-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    auto stub = StubProgram::Create(
        "vanter", {{.argv = {"container", "clusters", "get-credentials", "--project=proj", "--region=zo-a", "c1"}}});
    ASSERT_TRUE(stub) << stub.error().Message();
    vanter = std::move(*stub);
    const char* p = std::getenv("PATH");
    old_path = p ? p : "";
    setenv("PATH", (vanter->Dir() + ":" + old_path).c_str(), 1);
  }
  void TearDown() override {
    if (vanter) setenv("PATH", old_path.c_str(), 1);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  platform::Status Apply(const std::string& text) {
    std::ofstream(fs::path(dir) / "cluster.yaml") << text;
    sc = std::make_unique<SyncContext>();
    fake.Prepare(*sc);
    TV_TRY_STATUS(drellocal::LoadObjectsFromPath(*sc, dir));
    return drellocal::ReconcileBootstrapObjects(*sc);
  }
  // The cluster document of the last run.
  generic::ObjectPtr Document() {
    for (const auto& o : sc->Universe)
      if (o->Kind() == "ContainerCluster") return o;
    return nullptr;
  }
  std::vector<std::string> Changing() {
    std::vector<std::string> out;
    for (const auto& r : fake.cloud->Requests())
      if (r.http_method != "GET") out.push_back(r.method);
    return out;
  }

  FakeContainer fake{1};
  std::unique_ptr<StubProgram> vanter;
  std::unique_ptr<SyncContext> sc;
  std::string old_path, dir;
};

TEST_F(ClusterRun, CreatesThenMatchesThenUpdates) {
  const std::string doc = ClusterDoc("  minMasterVersion: '1.29'\n  masterAuth: {password: hunter2-secret}\n") +
                          "---\n" + kPool;
  LogCapture log(2);
  ASSERT_TRUE(Apply(doc)) << log.All();
  EXPECT_EQ(Changing(), std::vector<std::string>{"projects.locations.clusters.create"});
  auto creates = fake.Calls("projects.locations.clusters.create");
  ASSERT_EQ(creates.size(), 1u);
  json sent = json::parse(creates[0].body);
  EXPECT_EQ(sent["parent"], "projects/proj/locations/zo-a");
  EXPECT_EQ(sent["cluster"]["masterAuth"]["password"], "hunter2-secret");
  EXPECT_EQ(sent["cluster"]["nodePools"][0]["name"], "pool");
  EXPECT_EQ(sent["cluster"]["currentMasterVersion"], "1.29");
  EXPECT_EQ(sent["cluster"]["initialClusterVersion"], "1.29");
  EXPECT_FALSE(log.Has("hunter2-secret")) << log.All();
  EXPECT_FALSE(fake.progress.find("hunter2-secret") != std::string::npos);
  EXPECT_TRUE(log.Has("<redacted>")) << log.All();
  EXPECT_EQ(Document()->Map()["status"], (json{{"privateClusterConfig", {{"peeringName", ""}}}}));
  EXPECT_EQ(vanter->Calls().size(), 1u);

  // The cloud now reports the cluster with fields of its own and a peering.
  std::string path = "v1beta1/" + kFQN;
  auto stored = *fake.cloud->Resource(path);
  EXPECT_EQ(stored["location"], "zo-a");
  stored["status"] = "RUNNING";
  stored["endpoint"] = "1.2.3.4";
  stored["selfLink"] = "https://container.zentaraapis.com/v1beta1/" + kFQN;
  stored["labelFingerprint"] = "fp";
  stored["legacyAbac"] = json::object();
  stored["networkConfig"] = json::object();
  stored["masterAuth"] = {{"clusterCaCertificate", "CA"}, {"password", "hunter2-secret"}};
  stored["privateClusterConfig"] = {{"peeringName", "peer-1"}};
  stored["network"] = "default";
  stored["nodePools"][0]["status"] = "RUNNING";
  fake.cloud->Put(path, stored);
  fake.cloud->ClearRequests();
  {
    LogCapture again(2);
    ASSERT_TRUE(Apply(doc)) << again.All();
    EXPECT_EQ(Changing(), std::vector<std::string>{});
    EXPECT_TRUE(again.Has("existing object matches for " + kFQN)) << again.All();
    EXPECT_EQ(Document()->FindString({"status", "privateClusterConfig", "peeringName"}), "peer-1");
    EXPECT_EQ(vanter->Calls().size(), 2u);
  }

  // A new master version and new labels: one update and one label call.
  fake.cloud->ClearRequests();
  LogCapture changed(2);
  ASSERT_TRUE(Apply(ClusterDoc("  minMasterVersion: '1.30'\n  masterAuth: {password: hunter2-secret}\n"
                               "  labels: {team: a}\n") +
                    "---\n" + kPool))
      << changed.All();
  EXPECT_EQ(Changing(), (std::vector<std::string>{"projects.locations.clusters.update",
                                                  "projects.locations.clusters.setResourceLabels"}));
  auto stored2 = *fake.cloud->Resource(path);
  EXPECT_EQ(stored2["currentMasterVersion"], "1.30");
  EXPECT_EQ(stored2["resourceLabels"], (json{{"team", "a"}}));
}

TEST_F(ClusterRun, WaitsWhileReconcilingAndRefusesBeforeAnyCall) {
  json live = FakeContainer::MatchingCluster("proj", "zo-a", "c1");
  fake.cloud->Put("v1beta1/" + kFQN, live);
  live["status"] = "RECONCILING";
  fake.cloud->Script({.method = "projects.locations.clusters.get"}, Answer::JSON(live), 3);
  LogCapture log(2);
  ASSERT_TRUE(Apply(ClusterDoc(""))) << log.All();
  EXPECT_TRUE(log.Has("existing object matches for " + kFQN)) << log.All();
  // Three reconciling answers, then the stored cluster for each of the two reads.
  EXPECT_EQ(fake.Calls("projects.locations.clusters.get").size(), 5u);
  EXPECT_NE(fake.progress.find("waiting for MIVO cluster to finish pending operations"), std::string::npos);
  EXPECT_EQ(Changing(), std::vector<std::string>{});

  fake.cloud->ClearRequests();
  auto s = Apply(ClusterDoc("  removeDefaultNodePool: true\n"));
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Message().find("removeDefaultNodePool not yet implemented"), std::string::npos)
      << s.error().Message();
  EXPECT_TRUE(fake.cloud->Requests().empty());

  fake.cloud->Remove("v1beta1/" + kFQN);
  s = Apply(ClusterDoc(""));
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Message().find("can't create cluster with no node pools"), std::string::npos)
      << s.error().Message();
}

}  // namespace
}  // namespace cli::drellocal::mivo
