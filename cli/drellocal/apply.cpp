/*
 * Applies the documents of a directory to their clusters. A run loads the objects, reconciles the
 * bootstrap ones first, then groups the rest by cluster id and takes the clusters one after
 * another. For each cluster it sends CRDs before everything else, both sorted by type and then
 * namespace, as YAML through kubectl. The first error ends the run, and what was applied before it
 * stays applied.
 */
#include "cli/drellocal/apply.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/drellocal/drellocal.h"
#include "cli/drellocal/dry_run.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kubectl/apply.h"
#include "cli/pkg/reconcile/clusters.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/vanter/accesstoken.h"
#include "platform/fs/fd.h"
#include "platform/log.h"

namespace cli::drellocal {
namespace {

// Larger than any table index, so types and namespaces that are not listed sort last.
constexpr int kUnlisted = 10'000'000;

// The index is the rank, so the order of the lines matters: "/Namespace" (2) goes before
// "/ServiceAccount" (3) and "apps/Deployment" (14). Keys are group, slash, kind; the core group is
// empty, hence the leading slash.
constexpr std::string_view kTypePriority[] = {
    "apiextensions.k8s.io/CustomResourceDefinition",
    "admissionregistration.k8s.io/MutatingWebhookConfiguration",
    "/Namespace",
    "/ServiceAccount",
    "rbac.authorization.k8s.io/ClusterRole",
    "rbac.authorization.k8s.io/Role",
    "rbac.authorization.k8s.io/ClusterRoleBinding",
    "rbac.authorization.k8s.io/RoleBinding",
    "/Service",
    "/ConfigMap",
    "/Secret",
    "autoscaling/HorizontalPodAutoscaler",
    "policy/PodDisruptionBudget",
    "/DaemonSet",
    "apps/Deployment",
    "extensions/Deployment",
    "/StatefulSet",
};

// The empty entry ranks objects without a namespace first among those of the same type.
constexpr std::string_view kNamespacePriority[] = {"", "kube-system", "istio-system", "istio-control",
                                                   "knative-serving"};

template <size_t N>
int PositionIn(const std::string_view (&table)[N], std::string_view key) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == key) return static_cast<int>(i);
  return kUnlisted;
}

int TypePriority(const generic::Object& obj) {
  std::string key = obj.Group() + "/" + obj.Kind();
  int p = PositionIn(kTypePriority, key);
  if (p == kUnlisted) platform::log::V(4).Infof("unknown type for typePriority: %q", key);
  return p;
}

int NamespacePriority(const generic::Object& obj) {
  std::string ns = obj.Namespace();
  int p = PositionIn(kNamespacePriority, ns);
  if (p == kUnlisted) platform::log::V(4).Infof("unknown namespace for priority: %q", ns);
  return p;
}

void Write(const RunEnvironment& env, std::string_view text) {
  platform::fs::Writer& out = env.out ? *env.out : platform::fs::Stdout();
  (void)out.Write(text);
}

}  // namespace

bool IsCRD(const generic::Object& obj) {
  return obj.Group() == "apiextensions.k8s.io" && obj.Kind() == "CustomResourceDefinition";
}

// Type decides and namespace only breaks ties: a Service in kube-system (8, 1) comes before a
// ConfigMap with no namespace (9, 0). Objects equal in both have no guaranteed order.
void simpleSort(std::vector<generic::ObjectPtr>& objects) {
  std::sort(objects.begin(), objects.end(), [](const generic::ObjectPtr& a, const generic::ObjectPtr& b) {
    int ta = TypePriority(*a), tb = TypePriority(*b);
    if (ta != tb) return ta < tb;
    return NamespacePriority(*a) < NamespacePriority(*b);
  });
}

platform::Status run(const platform::Context& ctx, const commands::apply::ApplyOptions& options) {
  return run(ctx, options, {});
}

platform::Status run(const platform::Context& ctx, const commands::apply::ApplyOptions& options,
                     const RunEnvironment& env) {
  // A dry run leaves here, before clients are created or anything is reconciled by this function.
  if (options.DryRun) return DryRun(ctx, options, env.out);
  reconcile::SyncContext sc;
  // However the run ends, its documents are left to the end of the process.
  reconcile::KeptUntilExit keep(sc);
  sc.Clients = std::make_shared<kesh::Clients>();
  sc.Clients->TokenSource = std::make_shared<vanter::TokenSource>();
  sc.Context = ctx;
  sc.AlphaCompatible = true;

  // The registry lives as long as the process; fill it once.
  static std::once_flag registered;
  std::call_once(registered, Register);
  if (auto st = LoadObjectsFromPath(sc, options.Dir, nullptr); !st)
    return platform::Fail(platform::Errorf("error loading from %s: %w", options.Dir, st.error()));

  if (auto st = ReconcileBootstrapObjects(sc); !st)
    return platform::Fail(platform::Errorf("error reconciling objects: %w", st.error()));

  // Cluster ids in the order their first document was loaded.
  std::vector<std::string> order;
  // The map iterates by sorted id, so order separately keeps the load order. Documents for
  // clusters b, a, b give order {b, a}, with two objects under b.
  std::map<std::string, std::vector<generic::ObjectPtr>> by_cluster;
  for (const generic::ObjectPtr& obj : sc.Universe) {
    // These were already handled by ReconcileBootstrapObjects above.
    if (IsBootstrap(*obj)) continue;
    std::string id = obj->ClusterID();
    auto [it, added] = by_cluster.try_emplace(id);
    if (added) order.push_back(id);
    it->second.push_back(obj);
  }

  // A clock or progress output set in env wins over the one carried by the context.
  platform::Clock& clock = env.clock ? *env.clock : poll::ClockOf(ctx);
  poll::Output progress = env.progress ? env.progress : poll::OutputOf(ctx);
  for (const std::string& id : order) {
    // CRDs go in an apply of their own, ahead of the others, because custom resources need their
    // definitions to exist in the cluster first.
    auto [crds, others] = generic::ObjectList(by_cluster[id]).Split(IsCRD);
    simpleSort(crds.MutableItems());
    simpleSort(others.MutableItems());
    auto cluster = reconcile::ConnectToCluster(sc, id, clock, progress);
    if (!cluster) return platform::Fail(platform::Errorf("error connecting to cluster %q: %w", id, cluster.error()));
    for (const auto* part : {&crds, &others}) {
      // A cluster may have no CRDs, or nothing else; kubectl is then not called with an empty
      // manifest.
      if (part->empty()) continue;
      TV_TRY(std::string manifest, part->ToYAML());
      TV_TRY_STATUS(kubectl::Apply(ctx, cluster->RESTConfig(), "", manifest));
    }
  }

  // Reached only when every cluster went through, and also when there was none to apply to.
  Write(env, "Reconciliation completed successfully\n");
  return platform::Ok();
}

}  // namespace cli::drellocal
