/*
 * Keeps two process-wide maps keyed by group and kind, one for controllers and one for bare
 * validation functions. They are filled and searched independently, so a kind may be in one and
 * not the other. Neither map has a lock, so registration has to be finished before other threads
 * start looking things up.
 */
#include "cli/pkg/reconcile/registry.h"

#include <map>

#include "platform/log.h"

namespace cli::reconcile {
namespace {

// A function-local static is built on first use, so Register works even when called from another
// file's static initializer.
std::map<generic::GroupKind, std::shared_ptr<Interface>>& Reconcilers() {
  static std::map<generic::GroupKind, std::shared_ptr<Interface>> registry;
  return registry;
}

std::map<generic::GroupKind, Checks>& AllChecks() {
  static std::map<generic::GroupKind, Checks> registry;
  return registry;
}

}  // namespace

void Register(const std::string& group, const std::string& kind, std::shared_ptr<Interface> controller) {
  // try_emplace leaves an existing entry untouched, which is how a duplicate is noticed.
  auto [it, inserted] = Reconcilers().try_emplace(generic::GroupKind{group, kind}, std::move(controller));
  if (!inserted) platform::log::Fatalf("found duplicate reconciler for %s/%s", group, kind);
}

std::shared_ptr<Interface> FindReconciler(const generic::GroupKind& gk) {
  auto it = Reconcilers().find(gk);
  if (it == Reconcilers().end()) {
    platform::log::V(2).Infof("no reconciler registered for %s/%s", gk.Group, gk.Kind);
    return nullptr;
  }
  return it->second;
}

bool HasReconciler(const generic::GroupKind& gk) { return Reconcilers().contains(gk); }

std::shared_ptr<Interface> ReplaceReconcilerForTesting(const generic::GroupKind& gk,
                                                       std::shared_ptr<Interface> controller) {
  auto& registry = Reconcilers();
  std::shared_ptr<Interface> previous;
  if (auto it = registry.find(gk); it != registry.end()) {
    previous = std::move(it->second);
    registry.erase(it);
  }
  // A null controller leaves the key absent instead of mapping it to null, so HasReconciler then
  // answers false.
  if (controller) registry.emplace(gk, std::move(controller));
  return previous;
}

void RegisterChecks(const std::string& group, const std::string& kind, Checks checks) {
  auto [it, inserted] = AllChecks().try_emplace(generic::GroupKind{group, kind}, checks);
  if (!inserted) platform::log::Fatalf("found duplicate checks for %s/%s", group, kind);
}

Checks FindChecks(const generic::GroupKind& gk) {
  auto it = AllChecks().find(gk);
  return it == AllChecks().end() ? nullptr : it->second;
}

}  // namespace cli::reconcile
