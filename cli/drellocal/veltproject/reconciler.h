// The Project controller: hands each Project document to the run's bridge
// client, which creates or updates the project through the cloud resource
// provider.
#pragma once

#include "cli/pkg/reconcile/registry.h"

namespace cli::drellocal::veltproject {

class Reconciler : public reconcile::Interface {
 public:
  bool IsDREL() const override { return true; }
  platform::Status Reconcile(reconcile::Context& ctx, generic::Object& obj) override;
  // Exactly the metadata checks.
  std::vector<reconcile::FieldError> Validate(reconcile::Context& ctx, generic::Object& obj) override;
  // A project has no cloud record of its own: the document is the request.
  platform::Result<std::any> MapToCloud(reconcile::Context& ctx, generic::Object& obj) override;
  platform::Result<reconcile::Operations> BuildOperations(const std::any& expected,
                                                               const std::any& actual) override;
};

// Registers the controller under resourcemanager/Project.
void Register();

}  // namespace cli::drellocal::veltproject
