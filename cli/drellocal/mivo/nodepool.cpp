/*
 * Maps a document to a node-pool record, looks up the live counterpart and turns their differences
 * into operations. Reconcile runs these as MapNodePool, FindExisting and PlanOperations, then
 * hands the plan to the context. The record's SelfLink carries its identity through the chain:
 * mapping builds it, and the two later steps derive the resource name from it by nodePoolFQN.
 * PlanOperations removes each difference it handles from the change map, and what is left counts
 * as unsupported. MapToCloud and BuildOperations wrap the same steps in std::any.
 */
#include "cli/drellocal/mivo/nodepool.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "cli/drellocal/checks.h"
#include "cli/drellocal/mivo/ops.h"
#include "cli/drellocal/mivo/selflink.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/constants.h"
#include "platform/log.h"
#include "platform/rest/client.h"

namespace cli::drellocal::mivo {

namespace log = platform::log;
using reconcile::FieldError;
using reconcile::Operations;
using platform::Errorf;
using platform::Fail;

namespace {


// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty: an empty pattern matches at each position and the loop
// would not end.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast where plain char is
  // signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The node settings a mapped record starts from.
void SetNodeDefaults(NodeConfig& c) {
  c.MachineType = "n1-standard-1";
  c.DiskSizeGb = 100;
  c.DiskType = "pd-standard";
  c.ImageType = "COS";
  c.ServiceAccount = "default";
  c.OauthScopes = defaultOauthScopes();
  c.Metadata = {{"disable-legacy-endpoints", "true"}};
}

// Lays spec.nodeConfig over the defaults already in `c`. A key tested with Has replaces the
// default even when its value is empty; imageType and metadata keep the default when they come out
// empty.
void ApplyNodeConfig(const generic::SubObject& nc, const std::string& ns, NodeConfig& c) {
  if (nc.Has({"machineType"})) c.MachineType = nc.FindString({"machineType"});
  if (std::string image = nc.FindString({"imageType"}); !image.empty()) c.ImageType = Upper(image);
  if (nc.Has({"diskSizeGb"})) c.DiskSizeGb = nc.FindInt64({"diskSizeGb"});
  if (nc.Has({"diskType"})) c.DiskType = nc.FindString({"diskType"});
  if (nc.Has({"tags"})) c.Tags = nc.FindStringList({"tags"});
  if (nc.Has({"preemptible"})) c.Preemptible = nc.FindBool({"preemptible"});
  if (nc.Has({"serviceAccount"})) c.ServiceAccount = ReplaceAll(nc.FindString({"serviceAccount"}), "[PROJECT_ID]", ns);
  if (nc.Has({"workloadMetadataConfig"}))
    c.WorkloadMetadataConfig = WorkloadMetadataConfig{nc.FindString({"workloadMetadataConfig", "nodeMetadata"})};
  // A given list replaces the default scopes; the two are not merged.
  if (nc.Has({"oauthScopes"})) c.OauthScopes = nc.FindStringList({"oauthScopes"});
  if (auto md = nc.FindMapStringString({"metadata"}); !md.empty()) c.Metadata = std::move(md);
  if (nc.Has({"minCpuPlatform"})) c.MinCpuPlatform = nc.FindString({"minCpuPlatform"});
}

// The location of the node pool's cluster: its own spec.location, checked
// against the cluster document's unless the cluster is named by an external
// reference and the node pool gives its location.
platform::Result<std::string> ClusterLocation(reconcile::Context& ctx, const generic::Object& obj,
                                              const std::string& ns, const std::string& cluster, bool external) {
  std::string location = obj.FindString({"spec", "location"});
  if (external && !location.empty()) return location;
  // The node pool's own cluster ID narrows the search too, so a cluster of the same name under
  // another ID is not found.
  generic::ObjectList found = ctx.Sync()
                                  .Universe.WithGroupKind(generic::GroupKind{ContainerGroup(), "ContainerCluster"})
                                  .WithClusterID(obj.ClusterID())
                                  .WithNamespace(ns)
                                  .WithName(cluster);
  if (found.size() > 1) return Fail(Errorf("multiple clusters found matching name %s/%s", ns, cluster));
  if (found.empty())
    return Fail(Errorf("no clusters found matching name %s/%s with %s %s", ns, cluster, generic::ClusterAnnotationKey(),
                       obj.ClusterID()));
  std::string theirs = found.Items()[0]->FindString({"spec", "location"});
  if (theirs.empty()) return Fail(Errorf("cluster %q did not specify spec.location", cluster));
  // A node pool without a location takes the cluster's; one that says "zo-b" under a cluster in
  // "zo-a" is refused.
  if (!location.empty() && location != theirs)
    return Fail(Errorf("cluster %q has different spec.location %q from our spec.location %q", cluster, theirs, location));
  return theirs;
}

}  // namespace

std::string OAuthScopePrefix() { return std::string(platform::constants::OAuthScopePrefix); }

// The order is also the ascending one, so the sort in MapNodePool leaves an unchanged default list
// as it is.
std::vector<std::string> defaultOauthScopes() {
  std::vector<std::string> out;
  for (const char* s : {"devstorage.read_only", "logging.write", "monitoring", "service.management.readonly",
                        "servicecontrol", "trace.append"})
    out.push_back(OAuthScopePrefix() + s);
  return out;
}

std::vector<FieldError> NodePoolReconciler::Validate(reconcile::Context& ctx, generic::Object& obj) {
  return ValidateNodePool(ctx, obj);
}

// The namespace serves as the project, both in the link and in the service account. Beyond the
// node pool's own document, only the run's loaded documents are consulted, through
// ClusterLocation.
platform::Result<NodePool> NodePoolReconciler::MapNodePool(reconcile::Context& ctx,
                                                           const generic::Object& obj) const {
  std::string ns = obj.Namespace();
  if (ns.empty()) return Fail(Errorf("metadata.namespace must contain project name for VRASK objects"));

  NodePool np;
  np.Name = obj.Name();
  // The sub-records are created up front because the lines below dereference them without a check.
  np.Autoscaling = NodePoolAutoscaling{};
  np.Management = NodeManagement{};
  np.Config = NodeConfig{};
  np.Config->WorkloadMetadataConfig = WorkloadMetadataConfig{};
  np.Config->ShieldedInstanceConfig = ShieldedInstanceConfig{};

  std::string cluster = obj.FindString({"spec", "clusterRef", "name"});
  bool external = false;
  if (cluster.empty()) {
    std::string ref = obj.FindString({"spec", "clusterRef", "external"});
    // Keeps what follows the last slash: "projects/p/locations/l/clusters/c1" gives "c1", and a
    // plain "c1" stays whole. An empty reference, or one that ends in a slash, gives an empty
    // name, which the check below rejects.
    cluster = ref.substr(ref.rfind('/') == std::string::npos ? 0 : ref.rfind('/') + 1);
    external = true;
  }
  if (cluster.empty()) return Fail(Errorf("spec.clusterRef.name or spec.clusterRef.external is required"));

  TV_TRY(std::string location, ClusterLocation(ctx, obj, ns, cluster, external));

  np.Locations = obj.FindStringList({"spec", "nodeLocations"});
  // The old field is read only when nodeLocations is empty, so nodeLocations wins when both are
  // set.
  if (np.Locations.empty() && ctx.Sync().AlphaCompatible) {
    np.Locations = obj.FindStringList({"spec", "locations"});
    if (!np.Locations.empty())
      log::Warningf("ContainerNodePool.spec.locations is deprecated; please use spec.nodeLocations");
  }
  if (np.Locations.empty()) np.Locations = {location};

  np.Version = obj.FindString({"spec", "version"});
  // The presence of the block switches autoscaling on, whatever it holds: {maxNodeCount: 5} gives
  // enabled, minimum 0, maximum 5.
  if (auto as = obj.FindObject({"spec", "autoscaling"})) {
    np.Autoscaling->Enabled = true;
    np.Autoscaling->MinNodeCount = as->FindInt64({"minNodeCount"});
    np.Autoscaling->MaxNodeCount = as->FindInt64({"maxNodeCount"});
  }
  if (obj.Has({"spec", "initialNodeCount"})) np.InitialNodeCount = obj.FindInt64({"spec", "initialNodeCount"});

  // Each field falls back on its own: maxUnavailable 2 without maxSurge gives {1, 2}.
  np.UpgradeSettings = UpgradeSettings{1, 0};
  if (auto us = obj.FindObject({"spec", "upgradeSettings"})) {
    if (us->Has({"maxSurge"})) np.UpgradeSettings->MaxSurge = us->FindInt64({"maxSurge"});
    if (us->Has({"maxUnavailable"})) np.UpgradeSettings->MaxUnavailable = us->FindInt64({"maxUnavailable"});
  }

  // The defaults must come first, or they would overwrite what ApplyNodeConfig takes from the
  // document.
  SetNodeDefaults(*np.Config);
  if (auto nc = obj.FindObject({"spec", "nodeConfig"})) {
    ApplyNodeConfig(*nc, ns, *np.Config);
    // Set only for a document that has a nodeConfig block, even an empty one that changes nothing
    // else.
    np.Config->ShieldedInstanceConfig->EnableIntegrityMonitoring = true;
  }
  if (auto m = obj.FindObject({"spec", "management"}))
    np.Management = NodeManagement{m->FindBool({"autoUpgrade"}), m->FindBool({"autoRepair"})};
  // Runs after ApplyNodeConfig so that this value wins over the one inside nodeConfig.
  if (auto wm = obj.FindObject({"spec", "workloadMetadataConfig"}))
    np.Config->WorkloadMetadataConfig->NodeMetadata = wm->FindString({"nodeMetadata"});
  // The create request is built from this record without normalizing it, so the scopes get their
  // fixed order here.
  std::sort(np.Config->OauthScopes.begin(), np.Config->OauthScopes.end());
  // nodePoolFQN splits this link by position, so the number and order of its segments must stay as
  // they are.
  np.SelfLink = "https://container." + std::string(platform::rest::kServiceHostSuffix) + "/v1/projects/" + ns +
                "/locations/" + location + "/clusters/" + cluster + "/nodePools/" + np.Name;
  return np;
}

platform::Result<std::any> NodePoolReconciler::MapToCloud(reconcile::Context& ctx, generic::Object& obj) {
  TV_TRY(NodePool np, MapNodePool(ctx, obj));
  return std::any(std::move(np));
}

platform::Result<std::optional<NodePool>> NodePoolReconciler::FindExisting(reconcile::Context& ctx,
                                                                           const NodePool& expected) const {
  const platform::Context& run = ctx.RunContext();
  if (!ctx.Sync().Clients) return Fail(Errorf("error building mivo client: no cloud client options"));
  TV_TRY(platform::rest::Client client, ctx.Sync().Clients->MIVOClient(run));
  TV_TRY(std::string name, nodePoolFQN(expected));
  auto got = client.Call(run, "projects.locations.clusters.nodePools.get", {.path = {{"name", name}}});
  if (!got) {
    // Only a not-found answer means that there is no node pool. Treating other errors the same way
    // would make PlanOperations plan a create for a node pool that may exist.
    if (kesh::IsNotFound(got.error())) return std::optional<NodePool>();
    return Fail(Errorf("error querying for MIVO node pool %s: %v", name, got.error()));
  }
  auto live = FromWire<NodePool>(*got);
  if (!live) return Fail(Errorf("error querying for MIVO node pool %s: %v", name, live.error()));
  return std::optional<NodePool>(std::move(*live));
}

platform::Result<Operations> NodePoolReconciler::BuildOperations(const std::any& expected, const std::any& actual) {
  const NodePool* want = Held<NodePool>(expected);
  if (!want) return Fail(Errorf("expected record is not a node pool"));
  TV_TRY(std::optional<NodePool> live, HeldLive<NodePool>(actual, "node pool"));
  return PlanOperations(*want, live);
}

// Without a live record the plan is a single create. Otherwise the operations come in a fixed
// order: upgrade settings, version with node metadata, autoscaling, management. If the leftover
// changes make the plan fail, none of the operations is returned.
platform::Result<Operations> NodePoolReconciler::PlanOperations(const NodePool& expected,
                                                                const std::optional<NodePool>& actual) const {
  TV_TRY(std::string name, nodePoolFQN(expected));
  std::vector<std::string> parts = SelfLinkParts(name);
  // The first six of the name's eight parts name the cluster: "projects/P/locations/L/clusters/C".
  std::string parent = JoinParts(parts, 0, 6);

  if (!actual) {
    NodePool c = expected;
    // A node pool without a count starts at the autoscaling minimum: count 0 with minimum 2 sends
    // 2, while a count of 7 stays.
    if (c.InitialNodeCount == 0 && c.Autoscaling && c.Autoscaling->MinNodeCount != 0)
      c.InitialNodeCount = c.Autoscaling->MinNodeCount;
    auto op = std::make_shared<CreateNodePoolOperation>();
    op->Request.Parent = parent;
    op->Request.NodePool = std::move(c);
    return Operations{op};
  }

  // Normalizing clears fields such as SelfLink, so it works on copies, and `name` is derived
  // before it.
  NodePool live = *actual, want = expected;
  normalizeNodePool(live);
  normalizeNodePool(want);
  TV_TRY(objdiff::Changes changes, objdiff::CompareObjects(live, want));
  Operations ops;
  if (changes.empty()) {
    log::Infof("existing object matches for %s", name);
    return ops;
  }
  auto take = [&](std::initializer_list<const char*> paths) {
    bool any = false;
    // The erase stands before `|| any` so that it runs for each path. With the operands swapped,
    // the first hit would leave the later paths in the map, to be reported as unsupported.
    for (const char* p : paths) any = changes.erase(p) > 0 || any;
    return any;
  };

  // The record's own path is listed beside its fields because normalizeNodePool does not fill in
  // missing upgrade settings, so a live record without them can differ as a whole.
  if (take({"UpgradeSettings", "UpgradeSettings.MaxSurge", "UpgradeSettings.MaxUnavailable"})) {
    auto op = std::make_shared<UpdateNodePoolOperation>();
    op->Request.Name = name;
    op->Request.UpgradeSettings = expected.UpgradeSettings;
    ops.push_back(op);
  }

  // Version and node metadata share this request, which is queued only if one of them put
  // something into it.
  auto update = std::make_shared<UpdateNodePoolOperation>();
  update->Request.Name = name;
  bool marked = false;
  // The change is taken out even when the document names no version, so that a live version is not
  // reported as unsupported.
  if (take({"Version"})) {
    if (!expected.Version.empty()) {
      update->Request.NodeVersion = expected.Version;
      marked = true;
    } else {
      log::V(2).Infof("version is not set for nodepool %s", name);
    }
  }
  // Looked up rather than taken, since the log line needs the change itself; it is erased only
  // after that.
  if (auto it = changes.find("Config.WorkloadMetadataConfig.NodeMetadata"); it != changes.end()) {
    std::string metadata = want.Config->WorkloadMetadataConfig->NodeMetadata;
    if (!metadata.empty()) {
      update->Request.WorkloadMetadataConfig = WorkloadMetadataConfig{metadata};
      marked = true;
    } else {
      log::V(2).Infof("ignoring change to Config.WorkloadMetadataConfig.NodeMetadata: %v", it->second);
    }
    changes.erase(it);
  }
  if (marked) ops.push_back(update);

  if (take({"Autoscaling", "Autoscaling.Enabled", "Autoscaling.MinNodeCount", "Autoscaling.MaxNodeCount"})) {
    auto op = std::make_shared<SetNodePoolAutoscalingOperation>();
    op->Request.Name = name;
    op->Request.Autoscaling = expected.Autoscaling;
    ops.push_back(op);
  }
  // MapNodePool does not set this field, so a live limit would otherwise show up as a change on
  // each run.
  if (take({"MaxPodsConstraint"})) log::V(2).Infof("ignoring unspecified MaxPodsConstraint");
  if (take({"Management", "Management.AutoRepair", "Management.AutoUpgrade"})) {
    auto op = std::make_shared<SetNodePoolManagementOperation>();
    op->Request.Name = name;
    op->Request.Management = expected.Management;
    ops.push_back(op);
  }

  // Must follow the handling above, which empties the map of what it knows. Under strict detection
  // a leftover fails the plan; otherwise it is logged and the plan stands.
  TV_TRY_STATUS(ReportUnsupportedChanges(changes));
  return ops;
}

platform::Status NodePoolReconciler::Reconcile(reconcile::Context& ctx, generic::Object& obj) {
  TV_TRY(NodePool expected, MapNodePool(ctx, obj));
  TV_TRY(std::optional<NodePool> live, FindExisting(ctx, expected));
  TV_TRY(Operations ops, PlanOperations(expected, live));
  return ctx.RunOps(ops);
}

platform::Result<std::string> nodePoolFQN(const NodePool& np) {
  std::vector<std::string> parts = SelfLinkParts(np.SelfLink);
  if (parts.size() != 10) return Fail(Errorf("cannot parse NodePool selfLink %q", np.SelfLink));
  // The parts are the host, the API version and the eight parts of the name; starting at index 2
  // drops the first two.
  return JoinParts(parts, 2, parts.size());
}

void normalizeNodePool(NodePool& np) {
  if (!np.Autoscaling) np.Autoscaling = NodePoolAutoscaling{};
  if (!np.Config) np.Config = NodeConfig{};
  if (!np.Config->WorkloadMetadataConfig) np.Config->WorkloadMetadataConfig = WorkloadMetadataConfig{};
  if (!np.Management) np.Management = NodeManagement{};
  if (!np.Config->ShieldedInstanceConfig) np.Config->ShieldedInstanceConfig = ShieldedInstanceConfig{};
  std::sort(np.Config->OauthScopes.begin(), np.Config->OauthScopes.end());
  np.SelfLink.clear();
  np.Status.clear();
  np.StatusMessage.clear();
  // The count and the locations matter only at creation: cleared on both sides, a later edit of
  // them in the document yields no operation.
  np.InitialNodeCount = 0;
  np.InstanceGroupUrls.clear();
  np.PodIpv4CidrSize = 0;
  np.Locations.clear();
  np.Conditions.clear();
}

}  // namespace cli::drellocal::mivo
