#include "cli/drellocal/mivo/identitynamespace.h"

#include "cli/drellocal/checks.h"

#include "cli/pkg/reconcile/context.h"

namespace cli::drellocal::mivo {

std::vector<reconcile::FieldError> IdentityNamespaceReconciler::Validate(reconcile::Context& ctx,
                                                                         generic::Object& obj) {
  return ValidateIdentityNamespace(ctx, obj);
}

platform::Result<std::any> IdentityNamespaceReconciler::MapToCloud(reconcile::Context&, generic::Object& obj) {
  if (obj.Namespace().empty())
    return platform::Fail(platform::Errorf("metadata.namespace must contain project name for VRASK objects"));
  return std::any(IdentityNamespaceInfo{obj.Namespace()});
}

platform::Result<IdentityNamespaceInfo> IdentityNamespaceReconciler::FindExisting(
    reconcile::Context&, const IdentityNamespaceInfo& expected) const {
  return expected;
}

platform::Result<reconcile::Operations> IdentityNamespaceReconciler::BuildOperations(const std::any&,
                                                                                          const std::any&) {
  return reconcile::Operations{};
}

platform::Status IdentityNamespaceReconciler::Reconcile(reconcile::Context& ctx, generic::Object& obj) {
  TV_TRY_STATUS(MapToCloud(ctx, obj));
  return ctx.RunOps({});
}

}  // namespace cli::drellocal::mivo
