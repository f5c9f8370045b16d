/*
 * Holds the documents of one run, each with a tracker found by its key, and sends them to the
 * controller registered for their group and kind. AddObjects fills the tracker table, the load
 * order and the Universe together. The other calls build the same key again to find a tracker.
 * Reconcile marks a tracker Done once its controller succeeds, and After turns a tracker that is
 * not Done into a BlockedOn error, so dependents can tell when to go ahead.
 */
#include "cli/pkg/reconcile/context.h"

#include <cstring>
#include <new>

#include "cli/pkg/reconcile/registry.h"
#include "platform/env.h"
#include "platform/log.h"

namespace cli::reconcile {

namespace log = platform::log;
using platform::Errorf;
using platform::Fail;

bool StrictChangeDetection = false;

void InitStrictMode() {
  // Only emptiness is tested, so a value of "0" turns strict mode on too. Neither flag is ever set
  // back here.
  if (!platform::Getenv("TORVANECLI_STRICT_MODE").empty()) {
    StrictChangeDetection = true;
    generic::LegacyClusterTargeting = false;
  }
}

namespace {

// group "/" kind ":" cluster id ":" namespace ":" name, in one allocation.
std::string JoinKey(std::string_view group, std::string_view kind, std::string_view cluster_id, std::string_view ns,
                    std::string_view name) {
  std::string key;
  // The 4 is for the separators, one slash and three colons: apps/Deployment::ns:web takes 4 + 4 +
  // 10 + 0 + 2 + 3 = 23 characters.
  key.reserve(4 + group.size() + kind.size() + cluster_id.size() + ns.size() + name.size());
  key.append(group).append(1, '/').append(kind);
  // An empty part still gets its colon, so the parts keep their places: a Project p with nothing
  // else set is /Project:::p.
  for (std::string_view part : {cluster_id, ns, name}) key.append(1, ':').append(part);
  return key;
}

}  // namespace

std::string ToKey(const generic::Object& obj) {
  // Made for every document of a run.
  if (std::optional<generic::PlainIdentity> id = generic::ReadPlainIdentity(obj))
    return JoinKey(id->group, id->kind, id->cluster_id, id->ns, id->name);
  // In the key's order, each accessor with its warnings.
  std::string group = obj.Group();
  std::string kind = obj.Kind();
  std::string cluster_id = obj.ClusterID();
  std::string ns = obj.Namespace();
  // The other parts are already in locals. Five accessor calls as arguments would run in an
  // unspecified order, and so would their warnings.
  return JoinKey(group, kind, cluster_id, ns, obj.Name());
}

platform::Status SyncContext::AddObjects(const std::vector<generic::ObjectPtr>& objects) {
  std::lock_guard lock(mutex_);
  if (!trackers_) trackers_.emplace();
  for (const generic::ObjectPtr& obj : objects) {
    std::string key = ToKey(*obj);
    // The key leaves out the API version, so apps/v1 and apps/v1beta1 of one Deployment collide.
    // The test comes before the allocation, so a duplicate leaves nothing to free.
    if (trackers_->contains(std::string_view(key))) return Fail(Errorf("duplicate object with key %q", key));
    // The tracker and its key's text in one allocation.
    void* block = ::operator new(sizeof(Tracker) + key.size());
    char* text = static_cast<char*>(block) + sizeof(Tracker);
    std::memcpy(text, key.data(), key.size());
    // Key points into the tracker's own block. The set moves only the owning pointer when it
    // rehashes, so both the view and the raw pointer in load_order_ stay valid.
    auto* tracker = new (block) Tracker{std::string_view(text, key.size()), false, obj};
    trackers_->insert(TrackerPtr(tracker));
    load_order_.push_back(tracker);
    Universe.Append(obj);
  }
  return platform::Ok();
}

void SyncContext::FreeTracker::operator()(Tracker* t) const {
  // The block came from ::operator new with extra room for the text, so the destructor is run by
  // hand and the raw memory is returned separately.
  t->~Tracker();
  ::operator delete(t);
}

void SyncContext::KeepUntilExit() {
  // Never destroyed, and reachable until the end: nothing in it is freed.
  struct Kept {
    std::vector<generic::ObjectList> documents;
    std::vector<Trackers> trackers;
  };
  static Kept* kept = new Kept;
  static std::mutex kept_mutex;
  std::lock_guard lock(mutex_);
  // The kept store is shared by every context, so the context's own mutex does not cover it.
  std::lock_guard kept_lock(kept_mutex);
  kept->documents.push_back(std::move(Universe));
  Universe = generic::ObjectList();
  if (trackers_) kept->trackers.push_back(std::move(*trackers_));
  // A moved-from optional still holds a value. Resetting it makes FindTracker return null and lets
  // AddObjects start a new table.
  trackers_.reset();
  load_order_ = {};
}

Tracker* SyncContext::FindTracker(const generic::Object& obj) {
  if (!trackers_) return nullptr;
  auto it = trackers_->find(std::string_view(ToKey(obj)));
  return it == trackers_->end() ? nullptr : it->get();
}

platform::Result<Tracker*> SyncContext::GetTracker(const generic::Object& obj) {
  if (Tracker* t = FindTracker(obj)) return t;
  return Fail(Errorf("object %q not registered", ToKey(obj)));
}

platform::Result<Tracker*> SyncContext::After(const generic::Object& obj) {
  // An unregistered document fails with "not registered", without a BlockedOn payload, so it is
  // not mistaken for one worth waiting for.
  TV_TRY(Tracker * t, GetTracker(obj));
  if (t->Done) return t;
  return Fail(platform::Error("blockedOn{" + std::string(t->Key) + "}").WithPayload(BlockedOn{t}));
}

bool SyncContext::UseDREL(const generic::Object& obj) {
  generic::GroupKind gk = obj.GetGroupKind();
  if (auto c = FindReconciler(gk)) return c->IsDREL();
  const std::string iam = generic::ManagedGroup("iam");
  if (gk.Group == "install.istio.io" && gk.Kind == "IstioOperator") {
    log::V(2).Infof("TODO: refactor IstioOperator into provider pattern");
    return true;
  }
  if (gk.Group == iam && gk.Kind == "IAMPolicy") {
    log::V(2).Infof("TODO: refactor IAMPolicy into provider pattern");
    return true;
  }
  if (gk.Group == iam && gk.Kind == "IAMServiceAccount") {
    log::V(2).Infof("TODO: refactor IAMServiceAccount into provider pattern");
    return true;
  }
  return false;
}

platform::Result<bool> SyncContext::Reconcile(generic::Object& obj) {
  auto c = FindReconciler(obj.GetGroupKind());
  // No controller is a successful false, not an error, and is decided before the tracker is looked
  // up.
  if (!c) return false;
  TV_TRY(Tracker * t, GetTracker(obj));
  reconcile::Context ctx(*this, *t);
  TV_TRY_STATUS(c->Reconcile(ctx, obj));
  // Reached only on success; after an error the document keeps blocking its dependents.
  t->Done = true;
  return true;
}

std::vector<FieldError> SyncContext::Validate(generic::Object& obj) {
  generic::GroupKind gk = obj.GetGroupKind();
  Tracker* t = FindTracker(obj);
  if (!t) log::Fatalf("unable to get tracker for %v", obj.HumanIdentifier());
  return Validate(obj, *t, gk);
}

std::vector<FieldError> SyncContext::Validate(generic::Object& obj, Tracker& tracker, const generic::GroupKind& gk) {
  // A registered controller validates its kind; where none is linked (the
  // launcher), the same checks do.
  Checks checks = HasReconciler(gk) ? nullptr : FindChecks(gk);
  // Looked up only when no linked checks were chosen. A kind with neither still gets the metadata
  // checks below.
  auto c = checks ? nullptr : FindReconciler(gk);
  reconcile::Context ctx(*this, tracker);
  if (checks) return checks(ctx, obj);
  if (c) return c->Validate(ctx, obj);
  log::V(2).Infof("no reconciler registered for %s", gk.String());
  return ValidateMetadata(ctx, obj);
}

platform::Result<std::any> SyncContext::MapToCloud(generic::Object& obj) {
  generic::GroupKind gk = obj.GetGroupKind();
  auto c = FindReconciler(gk);
  if (!c) return Fail(Errorf("no reconciler registered for %s", gk.String()));
  TV_TRY(Tracker * t, GetTracker(obj));
  reconcile::Context ctx(*this, *t);
  return c->MapToCloud(ctx, obj);
}

platform::Result<Operations> SyncContext::BuildOperations(const generic::Object& obj, const std::any& expected,
                                                          const std::any& actual) {
  generic::GroupKind gk = obj.GetGroupKind();
  auto c = FindReconciler(gk);
  if (!c) return Fail(Errorf("no reconciler registered for %s", gk.String()));
  return c->BuildOperations(expected, actual);
}

}  // namespace cli::reconcile
