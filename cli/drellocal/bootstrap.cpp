#include <array>
#include <mutex>

#include "cli/drellocal/drellocal.h"
#include "cli/drellocal/checks.h"
#include "cli/drellocal/clusterapi.h"
#include "cli/drellocal/cloudservice/reconciler.h"
#include "cli/drellocal/iam_policy.h"
#include "cli/drellocal/iampolicymember/reconciler.h"
#include "cli/drellocal/mivo/mivo.h"
#include "cli/drellocal/peering/peering.h"
#include "cli/drellocal/sourcerepo/reconciler.h"
#include "cli/drellocal/veltproject/reconciler.h"
#include "cli/pkg/reconcile/registry.h"
#include "platform/log.h"

namespace cli::drellocal {

namespace log = platform::log;
using platform::Errorf;
using platform::Fail;

namespace {

struct Step {
  std::string group;
  const char* kind;
};

// The bootstrap kinds in the order they are reconciled.
const std::vector<Step>& BootstrapOrder() {
  static const std::vector<Step> steps = {
      {generic::ManagedGroup("resourcemanager"), "Project"},
      {std::string(generic::kManagedResourceGroupSuffix), "CloudService"},
      {generic::ManagedGroup("serviceusage"), "Service"},
      {generic::ManagedGroup("iam"), "IAMServiceAccount"},
      {generic::ManagedGroup("container"), "ContainerCluster"},
      {generic::ManagedGroup("container"), "ContainerNodePool"},
      {generic::ManagedGroup("iam"), "IAMPolicyMember"},
      {std::string(generic::kManagedResourceGroupSuffix), "SourceRepo"},
      {generic::ManagedGroup("networking"), "Peering"},
      {generic::ManagedGroup("iam"), "IAMPolicy"},
      {"cluster.x-k8s.io", "Cluster"},
      {"install.istio.io", "IstioOperator"},
  };
  return steps;
}

// API versions that are bootstrap documents whatever their cluster id while
// legacy cluster targeting is on.
const std::vector<std::string>& LegacyBootstrapVersions() {
  static const std::vector<std::string> versions = {
      "install.istio.io/v1alpha1",
      std::string(generic::kManagedResourceGroupSuffix) + "/v1alpha1",
      generic::ManagedGroup("iam") + "/v1alpha1",
      generic::ManagedGroup("identity") + "/v1alpha2",
      generic::ManagedGroup("container") + "/v1alpha1",
      generic::ManagedGroup("container") + "/v1alpha2",
      generic::ManagedGroup("networking") + "/v1alpha1",
      generic::ManagedGroup("serviceusage") + "/v1alpha1",
  };
  return versions;
}

std::string HumanName(const generic::Object& obj) { return obj.HumanIdentifier(); }

platform::Status NotInstalled(const generic::Object& obj) {
  return Fail(Errorf("no handler installed for %s/%s", obj.Group(), obj.Kind()));
}

platform::Status ReconcileGroupKind(reconcile::SyncContext& sc, const std::string& group,
                                    const std::string& kind) {
  for (const generic::ObjectPtr& obj : FindObjectsOfGroupKind(sc, group, kind)) {
    if (!IsBootstrap(*obj)) continue;
    auto tracker = sc.GetTracker(*obj);
    if (!tracker) return Fail(Errorf("unable to get tracker for %s: %v", HumanName(*obj), tracker.error()));
    auto handled = ReconcileBootstrapObject(sc, **tracker, *obj);
    if (!handled) return Fail(Errorf("error reconciling %s: %v", HumanName(*obj), handled.error()));
  }
  return platform::Ok();
}

}  // namespace

Handlers& BootstrapHandlers() {
  static Handlers handlers;
  return handlers;
}

bool IsBootstrap(const generic::Object& obj) {
  if (generic::LegacyClusterTargeting) {
    const auto& legacy = LegacyBootstrapVersions();
    if (std::find(legacy.begin(), legacy.end(), obj.APIVersion()) != legacy.end()) return true;
  }
  std::string id = obj.ClusterID();
  if (id.empty()) {
    generic::WarnDeprecated(
        platform::Sprintf("object does not have ClusterID, assuming bootstrap: %s", obj.HumanIdentifier()));
    return true;
  }
  if (id == "bootstrap://") return true;
  log::V(2).Infof("skipping object with non-bootstrap ClusterID: %s", obj.HumanIdentifier());
  return false;
}

std::vector<generic::ObjectPtr> FindObjectsOfGroupKind(reconcile::SyncContext& sc, const std::string& group,
                                                       const std::string& kind) {
  return sc.Universe.WithGroupKind(generic::GroupKind{group, kind}).Items();
}

platform::Result<bool> ReconcileBootstrapObject(reconcile::SyncContext& sc, reconcile::Tracker& tracker,
                                                generic::Object& obj) {
  std::string group = obj.Group(), kind = obj.Kind();
  log::Infof("reconcile %s/%s %s", group, kind, obj.Name());
  reconcile::Context ctx(sc, tracker);
  const std::string iam = generic::ManagedGroup("iam");
  const Handler* handler = nullptr;
  Handlers& h = BootstrapHandlers();
  if (group == "cluster.x-k8s.io" && kind == "Cluster") handler = &h.ClusterAPICluster;
  else if (group == iam && kind == "IAMPolicy") handler = &h.IAMPolicy;
  else if (group == iam && kind == "IAMServiceAccount") handler = &h.IAMServiceAccount;
  else if (group == "install.istio.io" && kind == "IstioOperator")
    return Fail(Errorf("IstioOperator is no longer supported by torvane-cli; as it only installs unsupported istio versions"));
  if (handler) {
    platform::Status s = *handler ? (*handler)(ctx, obj) : NotInstalled(obj);
    if (!s) return Fail(s.error());
    tracker.Done = true;
    return true;
  }
  if (sc.UseDREL(obj)) return sc.Reconcile(obj);
  log::Infof("ignoring object of kind %q/%q", group, kind);
  return false;
}

platform::Status ReconcileBootstrapObjects(reconcile::SyncContext& sc) {
  for (const Step& step : BootstrapOrder()) TV_TRY_STATUS(ReconcileGroupKind(sc, step.group, step.kind));
  return platform::Ok();
}

void Register() {
  Handlers& handlers = BootstrapHandlers();
  handlers.IAMServiceAccount = ReconcileIAMServiceAccount;
  handlers.IAMPolicy = ReconcileIAMPolicy;
  handlers.ClusterAPICluster = ReconcileClusterAPICluster;
  // The registry refuses a second registration, so the controllers are
  // entered once per process however often this runs (vet and the tests
  // call it again).
  RegisterChecks();
  static std::once_flag registered;
  std::call_once(registered, [] {
    veltproject::Register();
    cloudservice::Register();
    mivo::Register();
    iampolicymember::Register();
    sourcerepo::Register();
    reconcile::Register(generic::ManagedGroup("networking"), "Peering", std::make_shared<peering::Reconciler>());
  });
}

}  // namespace cli::drellocal
