#include "cli/drellocal/mivo/identitynamespace.h"

#include "cli/pkg/reconcile/context.h"

namespace cli::drellocal::mivo {

std::vector<pkg::reconcile::FieldError> IdentityNamespaceReconciler::Validate(pkg::reconcile::Context& ctx,
                                                                              generic::Object& obj) {
  std::vector<pkg::reconcile::FieldError> out = pkg::reconcile::ValidateMetadata(ctx, obj);
  out.push_back(pkg::reconcile::Invalid("kind", "IdentityNamespace",
                                        "kind:IdentityNamespace is deprecated as it should no longer be needed"));
  return out;
}

platform::Result<std::any> IdentityNamespaceReconciler::MapToCloud(pkg::reconcile::Context&, generic::Object& obj) {
  if (obj.Namespace().empty())
    return platform::Fail(platform::Errorf("metadata.namespace must contain project name for VRASK objects"));
  return std::any(IdentityNamespaceInfo{obj.Namespace()});
}

platform::Result<IdentityNamespaceInfo> IdentityNamespaceReconciler::FindExisting(
    pkg::reconcile::Context&, const IdentityNamespaceInfo& expected) const {
  return expected;
}

platform::Result<pkg::reconcile::Operations> IdentityNamespaceReconciler::BuildOperations(const std::any&,
                                                                                          const std::any&) {
  return pkg::reconcile::Operations{};
}

platform::Status IdentityNamespaceReconciler::Reconcile(pkg::reconcile::Context& ctx, generic::Object& obj) {
  TV_TRY_STATUS(MapToCloud(ctx, obj));
  return ctx.RunOps({});
}

}  // namespace cli::drellocal::mivo
