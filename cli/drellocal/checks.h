// The validation of the kinds that have a controller, apart from the
// controllers: vet runs it in the launcher, which links no controller (they
// reach the cloud), and each controller's Validate is the same function.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/generic/objects.h"
#include "cli/pkg/reconcile/validate.h"

namespace cli::reconcile {
class Context;
}

namespace cli::drellocal {

// Enters the checks of every controller's kind into the registry of checks
// (reconcile::RegisterChecks); later calls do nothing.
void RegisterChecks();

namespace mivo {
std::string ContainerGroup();
// The apiVersion the container kinds expect.
std::string ExpectedAPIVersion();
// The workload identity namespace of a project.
std::string ExpectedIdentityNamespace(const std::string& ns);
// The identity block of a document: spec.workloadIdentityConfig, else (when
// `fallback`) the deprecated spec.workloadIdentity.
std::optional<generic::SubObject> IdentityBlock(const generic::Object& obj, bool fallback);

std::vector<reconcile::FieldError> ValidateCluster(reconcile::Context& ctx, const generic::Object& obj);
std::vector<reconcile::FieldError> ValidateNodePool(reconcile::Context& ctx, const generic::Object& obj);
std::vector<reconcile::FieldError> ValidateIdentityNamespace(reconcile::Context& ctx, const generic::Object& obj);
}  // namespace mivo

namespace cloudservice {
std::string ServiceGroup();
std::vector<reconcile::FieldError> ValidateService(reconcile::Context& ctx, const generic::Object& obj);
}  // namespace cloudservice

namespace sourcerepo {
std::vector<reconcile::FieldError> ValidateRepo(reconcile::Context& ctx, const generic::Object& obj);
}  // namespace sourcerepo

}  // namespace cli::drellocal
