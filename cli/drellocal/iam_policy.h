// The IAM kinds that the bootstrap driver handles itself: service accounts
// with their project roles, and the access policies on service accounts.
// Both only add members and bindings; nothing is ever removed.
#pragma once

#include <string>
#include <vector>

#include "cli/generic/objects.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/error.h"

namespace cli::kesh {
struct Clients;
namespace iamadmin {
class Client;
}
}  // namespace cli::kesh

namespace cli::drellocal {

// One member to hold one role.
struct RoleMember {
  std::string Role;
  std::string Member;
  bool operator==(const RoleMember&) const = default;
};

// "ID@PROJECT." + the service-account e-mail domain.
std::string ServiceAccountEmail(const std::string& account_id, const std::string& project);
// "projects/PROJECT/serviceAccounts/EMAIL".
std::string ServiceAccountResourceName(const std::string& account_id, const std::string& project);

// The IAM administration client of the run ("error building iamadmin client: %w").
platform::Result<kesh::iamadmin::Client> IAMClient(reconcile::Context& ctx);

// Ensures the service account and grants it the roles of spec.projectRoles.
platform::Status ReconcileIAMServiceAccount(reconcile::Context& ctx, generic::Object& obj);
// Adds the members of spec.bindings to the policy of the account that
// spec.resourceRef names.
platform::Status ReconcileIAMPolicy(reconcile::Context& ctx, generic::Object& obj);

// Read-modify-write of a service account's policy: each member is added to
// the first binding of its role (or a new binding at the end) when missing.
// Unchanged policies are not written.
platform::Status UpdateServiceAccountIamPolicy(reconcile::Context& ctx, const std::string& resource,
                                               const std::vector<RoleMember>& roles);
// Read-modify-write of a project's policy, with the additions of the
// policy-member controller: every unconditional binding of a role gets the
// expected members it lacks; roles without one get a new binding. A member
// named twice for one role is added once; conditional bindings are left as
// they are and the policy is read and written at the version that keeps them.
platform::Status UpdateProjectIamPolicy(reconcile::Context& ctx, const std::string& project,
                                        const std::vector<RoleMember>& roles);

}  // namespace cli::drellocal
