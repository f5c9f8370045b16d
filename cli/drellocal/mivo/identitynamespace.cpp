#include "cli/drellocal/mivo/identitynamespace.h"

#include "cli/pkg/reconcile/context.h"

namespace cli::drellocal::mivo {

std::vector<reconcile::FieldError> IdentityNamespaceReconciler::Validate(reconcile::Context& ctx,
                                                                              generic::Object& obj) {
  std::vector<reconcile::FieldError> out = reconcile::ValidateMetadata(ctx, obj);
  out.push_back(reconcile::Invalid("kind", "IdentityNamespace",
                                        "kind:IdentityNamespace is deprecated as it should no longer be needed"));
  return out;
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
