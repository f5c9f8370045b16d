/*
 * Brings one service account in line with its document, then grants it its project roles. The
 * account is looked up first and is created, updated or left alone depending on the answer. Only
 * after that step succeeds are the roles passed to the project policy update, since the member
 * they name has to exist.
 */
#include "cli/drellocal/iam_policy.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kesh/iamadmin/client.h"
#include "cli/pkg/objdiff/objdiff.h"
#include "platform/log.h"

namespace cli::drellocal {

namespace log = platform::log;
using platform::Errorf;
using platform::Fail;

platform::Status ReconcileIAMServiceAccount(reconcile::Context& ctx, generic::Object& obj) {
  const std::string account_id = obj.Name();
  const std::string display_name = obj.FindString({"spec", "displayName"});
  const std::string project = obj.Namespace();

  const kesh::iamadmin::ServiceAccount desired{.name = ServiceAccountResourceName(account_id, project),
                                               .project_id = project,
                                               .email = ServiceAccountEmail(account_id, project),
                                               .display_name = display_name};

  auto client = IAMClient(ctx);
  if (!client) return Fail(Errorf("error building IAM client: %v", client.error()));
  auto existing = client->GetServiceAccount(ctx.RunContext(), desired.name);
  // Not found is the one error let through, because it selects the create branch below.
  if (!existing && !kesh::IsNotFound(existing.error()))
    return Fail(Errorf("error querying for IAM ServiceAccount %q: %v", account_id, existing.error()));

  if (existing) {
    // These fields are empty in `desired`, so they are blanked in a copy before comparing. A
    // stored etag of "e1" would otherwise count as a change on each run and cause a needless
    // update.
    kesh::iamadmin::ServiceAccount have = *existing;
    have.unique_id.clear();
    have.etag.clear();
    have.oauth2_client_id.clear();
    TV_TRY(objdiff::Changes changes, objdiff::CompareObjects(have, desired));
    if (changes.empty()) {
      log::V(4).Infof("existing object matches for %s", desired.name);
    } else {
      log::V(2).Infof("not equal:\nhave %+v\nwant %+v", have, desired);
      auto updated = client->UpdateServiceAccount(ctx.RunContext(), desired);
      if (!updated) return Fail(Errorf("error patching IAM ServiceAccount: %v", updated.error()));
      log::Infof("updated IAM ServiceACcount %s", account_id);
    }
  } else {
    auto created = client->CreateServiceAccount(ctx.RunContext(), "projects/" + project, account_id,
                                                kesh::iamadmin::ServiceAccount{.display_name = display_name});
    if (!created) return Fail(Errorf("error creating IAM ServiceAccount: %v", created.error()));
    log::Infof("created IAM ServiceAccount %s", account_id);
  }

  const std::string member = "serviceAccount:" + desired.email;
  std::vector<RoleMember> roles;
  // A role listed twice is passed on twice; the policy update adds the member once.
  for (const std::string& role : obj.FindStringList({"spec", "projectRoles"})) roles.push_back({role, member});
  // Without roles the project policy is not even read, so such an account needs no access to it.
  if (roles.empty()) return platform::Ok();
  return UpdateProjectIamPolicy(ctx, project, roles);
}

}  // namespace cli::drellocal
