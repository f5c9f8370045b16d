// The controller of the deprecated IdentityNamespace kind: vet reports it as
// deprecated, and reconciling it does no cloud work.
#pragma once

#include <any>
#include <string>
#include <vector>

#include "cli/pkg/reconcile/registry.h"

namespace cli::drellocal::mivo {

struct IdentityNamespaceInfo {
  std::string Project;  // "project"
  static constexpr const char* kGoType = "mivo.IdentityNamespaceInfo";
  auto GoFields() const { return std::make_tuple(platform::Field("Project", Project)); }
  bool operator==(const IdentityNamespaceInfo&) const = default;
};

class IdentityNamespaceReconciler : public reconcile::Interface {
 public:
  bool IsDREL() const override { return true; }
  platform::Status Reconcile(reconcile::Context& ctx, generic::Object& obj) override;
  std::vector<reconcile::FieldError> Validate(reconcile::Context& ctx, generic::Object& obj) override;
  // Holds an IdentityNamespaceInfo.
  platform::Result<std::any> MapToCloud(reconcile::Context& ctx, generic::Object& obj) override;
  // Always none.
  platform::Result<reconcile::Operations> BuildOperations(const std::any& expected,
                                                               const std::any& actual) override;
  // A copy of the expected record; the cloud is not asked.
  platform::Result<IdentityNamespaceInfo> FindExisting(reconcile::Context& ctx,
                                                       const IdentityNamespaceInfo& expected) const;
};

}  // namespace cli::drellocal::mivo
