/*
 * Passes a Project document to the run's bridge client and reports only whether applying it
 * worked. Reconcile does all the work itself, so the mapping and operation methods return empty
 * results to satisfy the interface.
 */
#include "cli/drellocal/veltproject/reconciler.h"

#include "bridge/pkg/velttokrm/veltclient/client.h"
#include "cli/pkg/reconcile/context.h"

namespace cli::drellocal::veltproject {


void Register() {
  reconcile::Register(generic::ManagedGroup("resourcemanager"), "Project", std::make_shared<Reconciler>());
}

std::vector<reconcile::FieldError> Reconciler::Validate(reconcile::Context& ctx, generic::Object& obj) {
  return reconcile::ValidateMetadata(ctx, obj);
}

platform::Result<std::any> Reconciler::MapToCloud(reconcile::Context&, generic::Object&) { return std::any(); }

platform::Result<reconcile::Operations> Reconciler::BuildOperations(const std::any&, const std::any&) {
  return reconcile::Operations{};
}

platform::Status Reconciler::Reconcile(reconcile::Context& ctx, generic::Object& obj) {
  // A failure to get the client is returned as it is; only a failed Apply gets the "error
  // reconciling project" prefix.
  TV_TRY(auto client, ctx.Sync().VarozudazVELT());
  // The document's own map goes to the bridge; what it hands back is not
  // used.
  auto applied = client->Apply(obj.Map());
  // %w keeps the bridge's error reachable through Unwrap.
  if (!applied) return platform::Fail(platform::Errorf("error reconciling project: %w", applied.error()));
  return platform::Ok();
}

}  // namespace cli::drellocal::veltproject
