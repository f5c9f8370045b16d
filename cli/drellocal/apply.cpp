#include "cli/drellocal/apply.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/drellocal/drellocal.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kubectl/apply.h"
#include "cli/pkg/reconcile/clusters.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/vanter/accesstoken.h"
#include "platform/fs/fd.h"
#include "platform/log.h"

namespace cli::drellocal {
namespace {

constexpr int kUnlisted = 10'000'000;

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

// Text held to the end of a run, in blocks of 2 MiB, each at an address of
// that alignment and marked for the kernel's large pages. Where the kernel
// offers them (transparent huge pages in "madvise" or "always" mode) a block
// takes one page fault rather than 512, and those faults were most of what
// holding the few MiB that a large directory prints cost; elsewhere a block
// takes its pages one by one, as any buffer does.
class HeldText {
 public:
  void Append(std::string_view text) {
    while (!text.empty()) {
      if (used_ == kBlock) AddBlock();
      const std::size_t n = std::min(text.size(), kBlock - used_);
      std::memcpy(blocks_.back().get() + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  // Each piece of the text, in order.
  template <class F>
  void Each(F f) const {
    for (std::size_t i = 0; i < blocks_.size(); ++i)
      f(std::string_view(blocks_[i].get(), i + 1 == blocks_.size() ? used_ : kBlock));
  }

 private:
  static constexpr std::size_t kBlock = 2 << 20;
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  void AddBlock() {
    auto* p = static_cast<char*>(std::aligned_alloc(kBlock, kBlock));
    if (!p) throw std::bad_alloc();
    blocks_.emplace_back(p);
    (void)::madvise(p, kBlock, MADV_HUGEPAGE);  // a hint: without it, small pages
    used_ = 0;
  }

  std::vector<std::unique_ptr<char[], Free>> blocks_;
  std::size_t used_ = kBlock;  // of the last block
};

}  // namespace

bool IsCRD(const generic::Object& obj) {
  return obj.Group() == "apiextensions.k8s.io" && obj.Kind() == "CustomResourceDefinition";
}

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
  reconcile::SyncContext sc;
  // However the run ends, its documents are left to the end of the process.
  struct KeepDocuments {
    reconcile::SyncContext& sc;
    ~KeepDocuments() { sc.KeepUntilExit(); }
  } keep{sc};
  sc.Clients = std::make_shared<kesh::Clients>();
  sc.Clients->TokenSource = std::make_shared<vanter::TokenSource>();
  sc.Context = ctx;
  sc.DryRun = options.DryRun;
  sc.AlphaCompatible = true;

  // The registry lives as long as the process; fill it once.
  static std::once_flag registered;
  std::call_once(registered, Register);
  // A dry run prints the documents as loaded, in their order, and changes
  // none of them: each one's text is made as its file is read, straight
  // from the document as read, and its Object holds only what loading reads
  // further (its key), so the run holds a text per document rather than a
  // tree. The texts go out at the end (the run stops before printing
  // anything at a file that does not load), held meanwhile in large blocks;
  // each one is made in a string that every document reuses.
  HeldText printed;
  std::string text;
  bool first = true;
  generic::DocumentReader print;
  if (options.DryRun)
    print = [&printed, &text, &first](const generic::ReadDocument& doc) {
      text.assign(first ? "" : "---\n");
      first = false;
      doc.AppendYAML(text);
      text += "\n";
      printed.Append(text);
      return doc.Identity();
    };
  if (auto st = LoadObjectsFromPath(sc, options.Dir, print); !st)
    return platform::Fail(platform::Errorf("error loading from %s: %w", options.Dir, st.error()));

  if (options.DryRun) {
    printed.Each([&env](std::string_view piece) { Write(env, piece); });
    return platform::Ok();
  }

  if (auto st = ReconcileBootstrapObjects(sc); !st)
    return platform::Fail(platform::Errorf("error reconciling objects: %w", st.error()));

  // Cluster ids in the order their first document was loaded.
  std::vector<std::string> order;
  std::map<std::string, std::vector<generic::ObjectPtr>> by_cluster;
  for (const generic::ObjectPtr& obj : sc.Universe) {
    if (IsBootstrap(*obj)) continue;
    std::string id = obj->ClusterID();
    auto [it, added] = by_cluster.try_emplace(id);
    if (added) order.push_back(id);
    it->second.push_back(obj);
  }

  platform::Clock& clock = env.clock ? *env.clock : poll::ClockOf(ctx);
  poll::Output progress = env.progress ? env.progress : poll::OutputOf(ctx);
  for (const std::string& id : order) {
    auto [crds, others] = generic::ObjectList(by_cluster[id]).Split(IsCRD);
    simpleSort(crds.MutableItems());
    simpleSort(others.MutableItems());
    auto cluster = reconcile::ConnectToCluster(sc, id, clock, progress);
    if (!cluster) return platform::Fail(platform::Errorf("error connecting to cluster %q: %w", id, cluster.error()));
    for (const auto* part : {&crds, &others}) {
      if (part->empty()) continue;
      TV_TRY(std::string manifest, part->ToYAML());
      TV_TRY_STATUS(kubectl::Apply(ctx, cluster->RESTConfig(), "", manifest));
    }
  }

  Write(env, "Reconciliation completed successfully\n");
  return platform::Ok();
}

}  // namespace cli::drellocal
