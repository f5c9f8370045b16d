/*
 * Brings a MIVO cluster in line with its document. MapCluster builds the expected record,
 * FindExisting reads the live one, PlanOperations turns the difference into one create or a list
 * of updates, and Reconcile runs them and reads the cluster again for its peering name. The
 * planner works by elimination: steps erase the change paths they handle or ignore, and what is
 * left goes to ReportUnsupportedChanges. The cluster's identity comes from SelfLink, which
 * normalizeCluster clears, so names must be taken from the record before it is normalized.
 */
#include "cli/drellocal/mivo/cluster.h"

#include <chrono>
#include <memory>

#include "cli/drellocal/checks.h"
#include "cli/drellocal/mivo/nodepool.h"
#include "cli/drellocal/mivo/ops.h"
#include "cli/drellocal/mivo/selflink.h"
#include "cli/pkg/deprecation/warning.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/poll/poll.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/vanter/vanter.h"
#include "platform/constants.h"
#include "platform/log.h"
#include "platform/rest/client.h"

namespace cli::drellocal::mivo {

namespace log = platform::log;
using objdiff::Changes;
using reconcile::FieldError;
using reconcile::Operations;
using platform::Errorf;
using platform::Fail;

namespace {

constexpr const char* kNoNamespace = "metadata.namespace must contain project name for VRASK objects";

std::string ServiceHost() { return std::string(platform::rest::kServiceHostSuffix); }

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again: "a" to "aa" turns "aba" into "aabaa". The pattern must not be empty, as it would
// match at each position.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The addon blocks of a document and the sub-records they map to, in the
// order they are read.
struct AddonBlock {
  // The key under spec.addonsConfig.
  const char* block;
  std::optional<AddonDisabled> AddonsConfig::*member;
};
constexpr AddonBlock kAddonBlocks[] = {
    {"tessaryConfig", &AddonsConfig::TessaryConfig},
    {"horizontalPodAutoscaling", &AddonsConfig::HorizontalPodAutoscaling},
    {"httpLoadBalancing", &AddonsConfig::HttpLoadBalancing},
    {"istioConfig", &AddonsConfig::IstioConfig},
    {"kubernetesDashboard", &AddonsConfig::KubernetesDashboard},
    {"networkPolicyConfig", &AddonsConfig::NetworkPolicyConfig},
};

// The addons in the order the planner takes them, with their change paths.
struct AddonPath {
  // Given without the "AddonsConfig." prefix, which reconcileAddons puts in front.
  const char* path;
  std::optional<AddonDisabled> AddonsConfig::*member;
};
constexpr AddonPath kAddonPaths[] = {
    {"HorizontalPodAutoscaling", &AddonsConfig::HorizontalPodAutoscaling},
    {"HttpLoadBalancing", &AddonsConfig::HttpLoadBalancing},
    {"KubernetesDashboard", &AddonsConfig::KubernetesDashboard},
    {"NetworkPolicyConfig", &AddonsConfig::NetworkPolicyConfig},
    {"IstioConfig", &AddonsConfig::IstioConfig},
    {"TessaryConfig", &AddonsConfig::TessaryConfig},
};

// Change paths that are ignored while the expected record leaves them empty,
// row by row, left before right, with the test for that.
struct UnspecifiedPath {
  // The full path, spelled as the comparison names it; a misspelt one would simply not match.
  const char* path;
  bool (*unspecified)(const Cluster& expected);
};
// Guards the dereference in the range rows below: it is tested first, and || stops there when the
// policy is absent.
bool NoRanges(const Cluster& e) { return !e.IpAllocationPolicy; }
// If the live cluster reports a network and the document names none, the "Network" change is
// dropped. If the document names a different one, the change stays and ends up with
// ReportUnsupportedChanges. The lambdas capture nothing, which lets them be stored as plain
// function pointers.
constexpr UnspecifiedPath kUnspecifiedPaths[] = {
    {"Network", [](const Cluster& e) { return e.Network.empty(); }},
    {"NetworkConfig.Network", [](const Cluster& e) { return !e.NetworkConfig || e.NetworkConfig->Network.empty(); }},
    {"Subnetwork", [](const Cluster& e) { return e.Subnetwork.empty(); }},
    {"NetworkConfig.Subnetwork",
     [](const Cluster& e) { return !e.NetworkConfig || e.NetworkConfig->Subnetwork.empty(); }},
    {"IpAllocationPolicy.ServicesIpv4Cidr",
     [](const Cluster& e) { return NoRanges(e) || e.IpAllocationPolicy->ServicesIpv4Cidr.empty(); }},
    {"IpAllocationPolicy.ServicesIpv4CidrBlock",
     [](const Cluster& e) { return NoRanges(e) || e.IpAllocationPolicy->ServicesIpv4CidrBlock.empty(); }},
    {"IpAllocationPolicy.ClusterIpv4Cidr",
     [](const Cluster& e) { return NoRanges(e) || e.IpAllocationPolicy->ClusterIpv4Cidr.empty(); }},
    {"IpAllocationPolicy.ClusterIpv4CidrBlock",
     [](const Cluster& e) { return NoRanges(e) || e.IpAllocationPolicy->ClusterIpv4CidrBlock.empty(); }},
    {"IpAllocationPolicy.ServicesSecondaryRangeName",
     [](const Cluster& e) { return NoRanges(e) || e.IpAllocationPolicy->ServicesSecondaryRangeName.empty(); }},
    {"IpAllocationPolicy.ClusterSecondaryRangeName",
     [](const Cluster& e) { return NoRanges(e) || e.IpAllocationPolicy->ClusterSecondaryRangeName.empty(); }},
    {"NodeIpv4CidrSize", [](const Cluster& e) { return e.NodeIpv4CidrSize == 0; }},
};

template <class T>
void RemoveIfEmpty(std::optional<T>& sub) {
  // Drops a sub-record that equals a default-constructed one, undoing for the create request what
  // populateStructuresCluster filled in.
  if (sub && *sub == T{}) sub.reset();
}

}  // namespace

std::vector<FieldError> ClusterReconciler::Validate(reconcile::Context& ctx, generic::Object& obj) {
  return ValidateCluster(ctx, obj);
}

// Defaults are set first and the document's values are laid over them, so the order of the blocks
// matters. Fails on an empty namespace, on useIpAliases without alpha compatibility, and when one
// of the cluster's node pools cannot be mapped.
platform::Result<Cluster> ClusterReconciler::MapCluster(reconcile::Context& ctx, const generic::Object& obj) const {
  const bool alpha = ctx.Sync().AlphaCompatible;
  std::string name = obj.Name();
  std::string ns = obj.Namespace();
  // The namespace serves as the project: it goes into labels, the expected identity namespace and
  // the self link.
  if (ns.empty()) return Fail(Errorf(kNoNamespace));

  Cluster c;
  c.Name = name;
  c.Location = obj.FindString({"spec", "location"});
  c.CurrentMasterVersion = obj.FindString({"spec", "minMasterVersion"});
  c.LegacyAbac = LegacyAbac{};
  c.MasterAuth = MasterAuth{};
  c.NetworkConfig = NetworkConfig{};
  c.LoggingService = "logging." + ServiceHost() + "/kubernetes";
  c.MonitoringService = "monitoring." + ServiceHost() + "/kubernetes";
  c.AddonsConfig = AddonsConfig{};
  // These two addons start out disabled; a block for either in the document replaces the value
  // further down.
  c.AddonsConfig->KubernetesDashboard = AddonDisabled{true};
  c.AddonsConfig->NetworkPolicyConfig = AddonDisabled{true};
  c.DatabaseEncryption = DatabaseEncryption{"DECRYPTED"};
  // Has to come before the document is read: the private cluster, authorized networks and workload
  // identity blocks below write through these sub-records without testing them.
  populateStructuresCluster(c);

  // Presence decides, not content: an explicit empty string replaces the default, and
  // normalizeCluster later turns it into the service address without "/kubernetes".
  if (obj.Has({"spec", "loggingService"})) c.LoggingService = obj.FindString({"spec", "loggingService"});
  if (obj.Has({"spec", "monitoringService"})) c.MonitoringService = obj.FindString({"spec", "monitoringService"});
  // In namespace "p" the value "team-[PROJECT_ID]" becomes "team-p"; keys are taken as they are.
  for (auto& [k, v] : obj.FindMapStringString({"spec", "labels"})) c.ResourceLabels[k] = ReplaceAll(v, "[PROJECT_ID]", ns);
  c.EnableKubernetesAlpha = obj.FindBool({"spec", "enableKubernetesAlpha"});
  if (obj.Has({"spec", "network"})) c.Network = obj.FindString({"spec", "network"});
  if (obj.Has({"spec", "subnetwork"})) c.Subnetwork = obj.FindString({"spec", "subnetwork"});
  if (auto pc = obj.FindObject({"spec", "privateClusterConfig"})) {
    c.PrivateClusterConfig->EnablePrivateNodes = pc->FindBool({"enablePrivateNodes"});
    c.PrivateClusterConfig->EnablePrivateEndpoint = pc->FindBool({"enablePrivateEndpoint"});
    c.PrivateClusterConfig->MasterIpv4CidrBlock = pc->FindString({"masterIpv4CidrBlock"});
  }
  if (auto man = obj.FindObject({"spec", "masterAuthorizedNetworksConfig"}))
    c.MasterAuthorizedNetworksConfig->Enabled = man->FindBool({"enabled"});

  // Warns only where the old block is the one in play: the new block is absent and alpha
  // compatibility is on.
  if (!obj.FindObject({"spec", "workloadIdentityConfig"}) && alpha && obj.FindObject({"spec", "workloadIdentity"}))
    deprecation::Warningf("ContainerCluster.spec.workloadIdentity is deprecated; please use spec.workloadIdentityConfig");
  if (auto block = IdentityBlock(obj, alpha)) {
    std::string given = block->FindString({"identityNamespace"});
    std::string want = ExpectedIdentityNamespace(ns);
    if (!given.empty() && given != want && alpha) {
      deprecation::Warningf(
          "using identityNamespace=%q instead of %q; this is deprecated and will not be allowed in future versions", want,
          given);
      given = want;
    }
    c.WorkloadIdentityConfig->IdentityNamespace = given;
  }

  if (std::string channel = obj.FindString({"spec", "releaseChannel", "channel"}); !channel.empty())
    c.ReleaseChannel = ReleaseChannel{channel};

  c.IpAllocationPolicy = IpAllocationPolicy{};
  // IP aliases are on unless the document says otherwise.
  c.IpAllocationPolicy->UseIpAliases = true;
  if (obj.Has({"spec", "ipAllocationPolicy", "useIpAliases"})) {
    deprecation::Warningf("spec.ipAllocationPolicy.useIpAliases is deprecated");
    // Without alpha compatibility the mere presence of the field is an error, even when it is set
    // to true.
    if (!alpha) return Fail(Errorf("spec.ipAllocationPolicy.useIpAliases is only supported with alpha-compatability"));
    c.IpAllocationPolicy->UseIpAliases = obj.FindBool({"spec", "ipAllocationPolicy", "useIpAliases"});
    if (!c.IpAllocationPolicy->UseIpAliases) deprecation::Warningf("spec.ipAllocationPolicy.useIpAliases=false is deprecated");
  }
  if (std::string r = obj.FindString({"spec", "ipAllocationPolicy", "clusterSecondaryRangeName"}); !r.empty())
    c.IpAllocationPolicy->ClusterSecondaryRangeName = r;
  if (std::string r = obj.FindString({"spec", "ipAllocationPolicy", "servicesSecondaryRangeName"}); !r.empty())
    c.IpAllocationPolicy->ServicesSecondaryRangeName = r;

  // Only blocks present in the document are written, so an absent one keeps the default set above.
  for (const AddonBlock& a : kAddonBlocks) {
    if (auto block = obj.FindObject({"spec", "addonsConfig", a.block}))
      (*c.AddonsConfig).*a.member = AddonDisabled{block->FindBool({"disabled"})};
  }

  if (auto ma = obj.FindObject({"spec", "masterAuth"})) {
    // Starting afresh also drops the empty client certificate config filled in above;
    // normalizeCluster puts it back before the comparison.
    c.MasterAuth = MasterAuth{};
    c.MasterAuth->Username = ma->FindString({"username"});
    c.MasterAuth->Password = ma->FindString({"password"});
  }

  // clusterFQN and projectForCluster take this link apart again and insist on eight parts, so its
  // shape must not change on its own.
  c.SelfLink = "https://container." + ServiceHost() + "/v1/projects/" + ns + "/locations/" + c.Location + "/clusters/" +
               name;
  TV_TRY_STATUS(addNodePools(ctx, obj, c));
  return c;
}

platform::Result<std::any> ClusterReconciler::MapToCloud(reconcile::Context& ctx, generic::Object& obj) {
  TV_TRY(Cluster c, MapCluster(ctx, obj));
  return std::any(std::move(c));
}

// Collects the node pools of the same cluster ID and namespace whose clusterRef names this
// cluster. The list is stored after the loop, so a pool that fails to map leaves the cluster
// record untouched.
platform::Status ClusterReconciler::addNodePools(reconcile::Context& ctx, const generic::Object& obj,
                                                 Cluster& cluster) const {
  generic::ObjectList pools = ctx.Sync()
                                  .Universe.WithGroupKind(generic::GroupKind{ContainerGroup(), "ContainerNodePool"})
                                  .WithClusterID(obj.ClusterID())
                                  .WithNamespace(obj.Namespace());
  std::vector<NodePool> out;
  NodePoolReconciler mapper;
  for (const generic::ObjectPtr& pool : pools) {
    std::string ref = pool->FindString({"spec", "clusterRef", "name"});
    if (ref.empty()) {
      log::Warningf("ignoring node pool where spec.clusterRef.name is not set");
      continue;
    }
    if (ref != obj.Name()) continue;
    TV_TRY(NodePool np, mapper.MapNodePool(ctx, *pool));
    // An autoscaled pool without a count starts at its minimum: minimum 3 and count 0 give 3,
    // while an explicit count of 5 stays 5.
    if (np.InitialNodeCount == 0 && np.Autoscaling) np.InitialNodeCount = np.Autoscaling->MinNodeCount;
    out.push_back(std::move(np));
  }
  cluster.NodePools = std::move(out);
  return platform::Ok();
}

// Returns the live cluster once it has no pending operations, or nothing when it does not exist. A
// read error ends the wait at once.
platform::Result<std::optional<Cluster>> ClusterReconciler::FindExisting(reconcile::Context& ctx,
                                                                         const Cluster& expected) const {
  using namespace std::chrono_literals;
  const platform::Context& run = ctx.RunContext();
  if (!ctx.Sync().Clients) return Fail(Errorf("error building mivo client: no cloud client options"));
  TV_TRY(platform::rest::Client client, ctx.Sync().Clients->MIVOClient(run));
  TV_TRY(std::string name, clusterFQN(expected));


  // Filled by the polling function through its reference capture, so it holds the result of the
  // last round.
  std::optional<Cluster> found;
  poll::Options options{.Description = "waiting for MIVO cluster to finish pending operations",
                             .Timeout = std::chrono::duration_cast<platform::Duration>(20min)};
  TV_TRY_STATUS(poll::For(
      run, options,
      [&]() -> platform::Result<bool> {
        auto got = client.Call(run, "projects.locations.clusters.get", {.path = {{"name", name}}});
        if (!got) {
          if (kesh::IsNotFound(got.error())) {
            // Clears what an earlier round may have read: a cluster deleted during the wait must
            // count as absent.
            found.reset();
            return true;
          }
          return Fail(Errorf("error querying for MIVO cluster %s: %v", name, got.error()));
        }
        auto live = FromWire<Cluster>(*got);
        if (!live) return Fail(Errorf("error querying for MIVO cluster %s: %v", name, live.error()));
        found = std::move(*live);
        // A status other than RECONCILING ends the wait, including one that reports a problem.
        return found->Status != "RECONCILING";
      }));
  return found;
}

// The type-erased way into PlanOperations, which Reconcile calls directly with its typed records.
platform::Result<Operations> ClusterReconciler::BuildOperations(const std::any& expected, const std::any& actual) {
  const Cluster* want = Held<Cluster>(expected);
  if (!want) return Fail(Errorf("expected record is not a cluster"));
  TV_TRY(std::optional<Cluster> live, HeldLive<Cluster>(actual, "cluster"));
  return PlanOperations(*want, live);
}

// Makes no cloud call: it works on copies and returns the operations in the order they are to run.
// No live record means a create; otherwise the two records are compared.
platform::Result<Operations> ClusterReconciler::PlanOperations(const Cluster& expected,
                                                               const std::optional<Cluster>& actual) const {
  // Both names are read from the caller's record, because normalizeCluster empties SelfLink in the
  // copy.
  TV_TRY(std::string fqn, clusterFQN(expected));
  TV_TRY(std::string project, projectForCluster(expected));

  Cluster e;
  generic::JSONClone(expected, e);
  // The pools of an existing cluster are not planned here; they are needed only for the create
  // request.
  if (actual) e.NodePools.clear();
  normalizeCluster(e);

  Operations ops;
  if (!actual) {
    if (e.NodePools.empty()) return Fail(Errorf("can't create cluster with no node pools"));
    // The request is trimmed in a second copy, since e.Location is still needed for the parent
    // below.
    Cluster c = e;
    c.Location.clear();
    c.Locations.clear();
    for (NodePool& np : c.NodePools) np.Locations.clear();
    // The service reads the version to create the cluster at from its
    // initial version; the current one is only what it reports, so a
    // version sent there alone would be ignored and then planned as an
    // upgrade by the next run.
    c.InitialClusterVersion = c.CurrentMasterVersion;
    RemoveIfEmpty(c.AuthenticatorGroupsConfig);
    RemoveIfEmpty(c.LegacyAbac);
    RemoveIfEmpty(c.MaintenancePolicy);
    RemoveIfEmpty(c.NetworkConfig);
    RemoveIfEmpty(c.NetworkPolicy);
    RemoveIfEmpty(c.PrivateClusterConfig);
    RemoveIfEmpty(c.ShieldedNodes);
    auto op = std::make_shared<CreateClusterOperation>();
    op->Request.Parent = "projects/" + project + "/locations/" + e.Location;
    op->Request.Cluster = std::move(c);
    ops.push_back(op);
    return ops;
  }

  Cluster live = *actual, want = e;
  live.NodePools.clear();
  want.NodePools.clear();
  // Both sides get the same treatment, so fields the service reports, such as Status or Endpoint,
  // are empty on both and cannot show up as changes.
  normalizeCluster(live);
  normalizeCluster(want);
  // The peering name is the cloud's own (no document sets it): comparing it
  // would make every private cluster differ from its document.
  live.PrivateClusterConfig->PeeringName.clear();
  want.PrivateClusterConfig->PeeringName.clear();
  TV_TRY(Changes changes, objdiff::CompareObjects(live, want));
  // Must run before the changes are logged below or passed to ReportUnsupportedChanges, so that
  // passwords and keys do not end up in the output.
  MaskSecretChanges(changes);
  if (changes.empty()) {
    log::Infof("existing object matches for %s", fqn);
    return ops;
  }

  for (const auto& [path, change] : changes) log::V(2).Infof("detected change: %+v", ChangeFields{change});

  // erase returns the number of entries removed, so one call both tests for the change and marks
  // it as dealt with.
  if (changes.erase("IpAllocationPolicy.UseIpAliases"))
    log::Warningf("ignoring useIpAlias change; cannot be applied to existing clusters");
  if (changes.erase("TierSettings")) log::V(2).Infof("ignoring deprecated TierSettings changes");
  for (const UnspecifiedPath& u : kUnspecifiedPaths) {
    // The path is erased only when the document is silent about it; a value the document does give
    // remains a change.
    if (changes.contains(u.path) && u.unspecified(e)) {
      log::V(2).Infof("ignoring unspecified %s", u.path);
      changes.erase(u.path);
    }
  }

  // Gathers the version, logging and monitoring changes into one request, which is queued further
  // down if at least one of them was set.
  auto update = std::make_shared<UpdateClusterOperation>();
  update->Request.Name = fqn;
  update->Request.Update = ClusterUpdate{};
  bool marked = false;
  // If the document gives no version, a difference from the live one is dropped with a warning
  // instead of being sent as an empty version.
  if (changes.erase("CurrentMasterVersion")) {
    if (!e.CurrentMasterVersion.empty()) {
      update->Request.Update->DesiredMasterVersion = e.CurrentMasterVersion;
      marked = true;
    } else {
      log::Warningf("cluster master version is not set for cluster %s", fqn);
    }
  }
  if (changes.erase("LoggingService")) {
    update->Request.Update->DesiredLoggingService = e.LoggingService;
    marked = true;
  }
  if (changes.erase("MonitoringService")) {
    update->Request.Update->DesiredMonitoringService = e.MonitoringService;
    marked = true;
  }

  // The change may be listed for the sub-record as a whole or for its field. In the second line
  // erase stands on the left of || so that it runs even when the first path was found.
  bool identity = changes.erase("WorkloadIdentityConfig") > 0;
  identity = changes.erase("WorkloadIdentityConfig.IdentityNamespace") > 0 || identity;
  if (identity) {
    auto op = std::make_shared<UpdateClusterOperation>();
    op->Request.Name = fqn;
    op->Request.Update = ClusterUpdate{};
    op->Request.Update->DesiredWorkloadIdentityConfig = e.WorkloadIdentityConfig;
    log::Infof("UpdateCluster %v", op->String());
    ops.push_back(op);
  }

  if (changes.erase("PodSecurityPolicyConfig")) log::V(2).Infof("ignoring pod security policy");

  // Takes the addon paths out of changes as well, so it has to run before the unsupported ones are
  // reported.
  TV_TRY(std::shared_ptr<reconcile::Operation> addons, reconcileAddons(fqn, e, live, changes));
  if (addons) ops.push_back(addons);

  if (marked) {
    log::V(2).Infof("UpdateCluster %v", update->String());
    ops.push_back(update);
  }

  // Sends the user name alone. A password change is not sent here; the next step drops it if the
  // document gives no password.
  if (e.MasterAuth && changes.erase("MasterAuth.Username")) {
    auto op = std::make_shared<SetMasterAuthOperation>();
    op->Request.Name = fqn;
    op->Request.Action = "SET_USERNAME";
    op->Request.Update = MasterAuth{};
    op->Request.Update->Username = e.MasterAuth->Username;
    ops.push_back(op);
  }
  // The order of the tests matters: erase comes last, so a password the document does set stays in
  // the map and is reported as unsupported.
  if (e.MasterAuth && e.MasterAuth->Password.empty() && changes.erase("MasterAuth.Password"))
    log::V(2).Infof("ignoring generated MasterAuth.Password");
  if (e.MaintenancePolicy && e.MaintenancePolicy->ResourceVersion.empty() &&
      changes.erase("MaintenancePolicy.ResourceVersion"))
    log::V(2).Infof("ignoring MaintenancePolicy.ResourceVersion");
  // Sends the complete expected label map, not just the labels that differ.
  if (changes.erase("ResourceLabels")) {
    auto op = std::make_shared<SetLabelsCall>();
    op->Request.Name = fqn;
    op->Request.ResourceLabels = e.ResourceLabels;
    // Taken from actual because normalizeCluster has cleared the fingerprint in the live copy.
    op->Request.LabelFingerprint = actual->LabelFingerprint;
    ops.push_back(op);
  }

  // Sees just the changes that no step above has erased. An error from it discards the operations
  // planned so far, so none of them run.
  TV_TRY_STATUS(ReportUnsupportedChanges(changes));
  return ops;
}

// Puts the addon changes into a single update that names only the addons that differ. Returns a
// null pointer when there is nothing to send.
platform::Result<std::shared_ptr<reconcile::Operation>> ClusterReconciler::reconcileAddons(
    const std::string& fqn, const Cluster& expected, const Cluster& /*actual*/, Changes& changes) const {
  ClusterUpdate update;
  update.DesiredAddonsConfig = AddonsConfig{};
  bool marked = false;
  for (const AddonPath& a : kAddonPaths) {
    std::string path = std::string("AddonsConfig.") + a.path;
    bool changed = changes.erase(path) > 0;
    // Both path forms have to be erased, so the call comes before || and is not skipped when the
    // first form was found.
    changed = changes.erase(path + ".Disabled") > 0 || changed;
    // An addon the document does not set is passed over, yet its change is already erased: a live
    // Istio config without a block in the document leads to neither an update nor an error.
    if (!changed || !expected.AddonsConfig || !((*expected.AddonsConfig).*a.member)) continue;
    (*update.DesiredAddonsConfig).*a.member = (*expected.AddonsConfig).*a.member;
    marked = true;
  }
  if (!marked) return std::shared_ptr<reconcile::Operation>();
  auto op = std::make_shared<UpdateClusterOperation>();
  op->Request.Name = fqn;
  op->Request.Update = std::move(update);
  log::V(2).Infof("UpdateCluster %v", op->Request);
  return std::shared_ptr<reconcile::Operation>(op);
}

platform::Status ClusterReconciler::Reconcile(reconcile::Context& ctx, generic::Object& obj) {
  // Refused before the first cloud call, so nothing has been changed at this point.
  if (obj.FindBool({"spec", "removeDefaultNodePool"})) return Fail(Errorf("removeDefaultNodePool not yet implemented"));
  TV_TRY(Cluster expected, MapCluster(ctx, obj));
  TV_TRY(std::optional<Cluster> live, FindExisting(ctx, expected));
  TV_TRY(Operations ops, PlanOperations(expected, live));
  TV_TRY_STATUS(ctx.RunOps(ops));

  // The second read waits for the cluster to settle and picks up what the service assigned, such
  // as the peering name of a cluster just created.
  TV_TRY(live, FindExisting(ctx, expected));
  if (!live) {
    TV_TRY(std::string fqn, clusterFQN(expected));
    return Fail(Errorf("cluster %s was not found after its operations ran", fqn));
  }
  std::string peering = live->PrivateClusterConfig ? live->PrivateClusterConfig->PeeringName : "";

  // The status goes into the tracked document when there is one, otherwise into the object passed
  // in.
  generic::Object& doc = ctx.GetTracker().Object ? *ctx.GetTracker().Object : obj;
  nlohmann::json& map = doc.Map();
  // A status that is missing or not an object is replaced; an existing object keeps its other
  // keys.
  if (!map.contains("status") || !map["status"].is_object()) map["status"] = nlohmann::json::object();
  nlohmann::json& status = map["status"];
  if (!status.contains("privateClusterConfig") || !status["privateClusterConfig"].is_object())
    status["privateClusterConfig"] = nlohmann::json::object();
  status["privateClusterConfig"]["peeringName"] = peering;

  // Comes last, so the peering name is already in the status if writing the credentials fails.
  return vanter::WriteMIVOCredentials(ctx.RunContext(), obj.Namespace(), live->Location, expected.Name);
}

namespace {

// The caller supplies the message, which needs one placeholder for the link.
platform::Result<std::vector<std::string>> ClusterLinkParts(const Cluster& c, const char* format) {
  std::vector<std::string> parts = SelfLinkParts(c.SelfLink);
  // For the link MapCluster builds, the eight parts are the host, "v1", "projects", the project,
  // "locations", the location, "clusters" and the name.
  if (parts.size() != 8) return Fail(Errorf(format, c.SelfLink));
  return parts;
}

}  // namespace

platform::Result<std::string> clusterFQN(const Cluster& c) {
  TV_TRY(std::vector<std::string> parts, ClusterLinkParts(c, "cannot parse fqn from cluster selfLink %q"));
  // Leaves out the host and "v1", which gives projects/p/locations/l/clusters/c, the name the API
  // calls use.
  return JoinParts(parts, 2, parts.size());
}

platform::Result<std::string> projectForCluster(const Cluster& c) {
  TV_TRY(std::vector<std::string> parts, ClusterLinkParts(c, "cannot parse project from cluster selfLink %q"));
  return parts[3];
}

// Fills in missing sub-records and leaves existing ones as they are, so calling it again changes
// nothing. Parents come before their children: MasterAuth before its client certificate config,
// AddonsConfig before its network policy entry.
void populateStructuresCluster(Cluster& c) {
  if (!c.MasterAuth) c.MasterAuth = MasterAuth{};
  if (!c.AuthenticatorGroupsConfig) c.AuthenticatorGroupsConfig = AuthenticatorGroupsConfig{};
  if (!c.MasterAuth->ClientCertificateConfig) c.MasterAuth->ClientCertificateConfig = ClientCertificateConfig{};
  if (!c.AddonsConfig) c.AddonsConfig = AddonsConfig{};
  if (!c.AddonsConfig->NetworkPolicyConfig) c.AddonsConfig->NetworkPolicyConfig = AddonDisabled{};
  if (!c.IpAllocationPolicy) c.IpAllocationPolicy = IpAllocationPolicy{};
  if (!c.MaintenancePolicy) c.MaintenancePolicy = MaintenancePolicy{};
  if (!c.MasterAuthorizedNetworksConfig) c.MasterAuthorizedNetworksConfig = MasterAuthorizedNetworksConfig{};
  if (!c.NetworkConfig) c.NetworkConfig = NetworkConfig{};
  if (!c.PrivateClusterConfig) c.PrivateClusterConfig = PrivateClusterConfig{};
  if (!c.NetworkPolicy) c.NetworkPolicy = NetworkPolicy{};
  if (!c.WorkloadIdentityConfig) c.WorkloadIdentityConfig = WorkloadIdentityConfig{};
  if (!c.DatabaseEncryption) c.DatabaseEncryption = DatabaseEncryption{};
  if (!c.ShieldedNodes) c.ShieldedNodes = ShieldedNodes{};
}

// Brings a record into the form used for comparing: defaults are written out and fields that are
// not to be compared are emptied. Normalizing a record twice gives the same result, which
// PlanOperations relies on.
void normalizeCluster(Cluster& c) {
  // Has to come first, since the lines below write through these sub-records without testing them.
  populateStructuresCluster(c);
  if (c.LoggingService.empty()) c.LoggingService = "logging." + ServiceHost();
  if (c.MonitoringService.empty()) c.MonitoringService = "monitoring." + ServiceHost();
  if (c.DatabaseEncryption->State.empty()) c.DatabaseEncryption->State = "DECRYPTED";
  c.MasterAuth->ClusterCaCertificate.clear();
  c.Endpoint.clear();
  c.InstanceGroupUrls.clear();
  c.CreateTime.clear();
  c.Status.clear();
  c.StatusMessage.clear();
  // After this line clusterFQN and projectForCluster fail on the record, because an empty link
  // does not have eight parts.
  c.SelfLink.clear();
  c.Locations.clear();
  c.Conditions.clear();
  c.PrivateClusterConfig->PrivateEndpoint.clear();
  c.PrivateClusterConfig->PublicEndpoint.clear();
  // PlanOperations sets this field again for a create, after normalizing; set earlier, it would be
  // lost here.
  c.InitialClusterVersion.clear();
  c.Zone.clear();
  c.PrivateCluster = false;
  c.MasterIpv4CidrBlock.clear();
  c.ClusterTelemetry.reset();
  c.ServicesIpv4Cidr.clear();
  c.ClusterIpv4Cidr.clear();
  c.LabelFingerprint.clear();
  c.DefaultMaxPodsConstraint.reset();
  c.NodeConfig.reset();
  c.CurrentNodeVersion.clear();
  c.CurrentNodeCount = 0;
}

// Overwrites both values but keeps the entry, so the change is still seen and handled while its
// content is hidden. The bare "MasterAuth" path is included because a change of the whole
// sub-record would carry the password with it.
void MaskSecretChanges(Changes& changes) {
  for (const char* path : {"MasterAuth", "MasterAuth.Password", "MasterAuth.ClientKey"}) {
    if (auto it = changes.find(path); it != changes.end()) {
      it->second.Actual = kSecretMask;
      it->second.Expected = kSecretMask;
    }
  }
}

}  // namespace cli::drellocal::mivo
