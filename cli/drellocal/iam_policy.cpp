/*
 * Edits IAM policies by reading the current one, adding the role and member pairs it lacks, and
 * writing it back only when something was added. A policy document is checked and flattened into
 * such pairs before a client is built, then passed to the service-account update, which talks to
 * the IAM administration client. Project policies go through the REST resource manager instead and
 * leave the merging to the policy-member code. Both updates take their clients from the run's sync
 * context, and a failed read or write ends them with an error and no second attempt.
 */
#include "cli/drellocal/iam_policy.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cli/drellocal/iampolicymember/reconciler.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kesh/iamadmin/client.h"
#include "platform/constants.h"
#include "platform/log.h"

namespace cli::drellocal {

namespace log = platform::log;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;

namespace {

// The fallback is a function static, so the returned reference stays valid when the run has no
// Clients of its own.
const kesh::Clients& ClientsOf(reconcile::Context& ctx) {
  static const kesh::Clients none;
  return ctx.Sync().Clients ? *ctx.Sync().Clients : none;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not expanded again. `from` must not be empty: an empty match is found at every position.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

std::string ServiceAccountEmail(const std::string& account_id, const std::string& project) {
  return account_id + "@" + project + "." + std::string(platform::constants::ServiceAccountEmailDomain);
}

std::string ServiceAccountResourceName(const std::string& account_id, const std::string& project) {
  return "projects/" + project + "/serviceAccounts/" + ServiceAccountEmail(account_id, project);
}

platform::Result<kesh::iamadmin::Client> IAMClient(reconcile::Context& ctx) {
  const kesh::Clients& clients = ClientsOf(ctx);
  auto options = kesh::ChannelOptionsFrom(clients.GRPCClientOptions(ctx.RunContext(), "iam"),
                                          kesh::iamadmin::kDefaultEndpoint);
  auto client = kesh::iamadmin::Client::New(std::move(options));
  if (!client) return Fail(Errorf("error building iamadmin client: %w", client.error()));
  return client;
}

platform::Status ReconcileIAMPolicy(reconcile::Context& ctx, generic::Object& obj) {
  const std::string project = obj.Namespace();
  const std::string ref_name = obj.FindString({"spec", "resourceRef", "name"});
  const std::string ref_kind = obj.FindString({"spec", "resourceRef", "kind"});
  const std::string ref_version = obj.FindString({"spec", "resourceRef", "apiVersion"});
  // The slash makes the group match as a whole, while whatever version follows it is accepted. A
  // bare "v1" fails here.
  if (!ref_version.starts_with(generic::ManagedGroup("iam") + "/"))
    return Fail(Errorf("unexpected resourceRef.apiVersion %q", ref_version));
  if (ref_kind != "IAMServiceAccount") return Fail(Errorf("unexpected resourceRef.kind %q", ref_kind));
  const std::string resource = ServiceAccountResourceName(ref_name, project);

  // The pairs are gathered in full before the first call, so a binding without a role fails the
  // document with nothing written, even when valid bindings precede it.
  std::vector<RoleMember> roles;
  for (const generic::SubObject& binding : obj.FindList({"spec", "bindings"})) {
    std::string role = binding.FindString({"role"});
    if (role.empty()) return Fail("role is required");
    for (const std::string& member : binding.FindStringList({"members"}))
      roles.push_back({role, ReplaceAll(member, "[PROJECT_ID]", project)});
  }
  return UpdateServiceAccountIamPolicy(ctx, resource, roles);
}

platform::Status UpdateServiceAccountIamPolicy(reconcile::Context& ctx, const std::string& resource,
                                               const std::vector<RoleMember>& roles) {
  auto client = IAMClient(ctx);
  if (!client) return Fail(Errorf("error building IAM client: %v", client.error()));
  auto policy = client->GetIamPolicy(ctx.RunContext(), resource);
  if (!policy) return Fail(Errorf("error querying policy for %q: %v", resource, policy.error()));

  bool changed = false;
  // The policy is edited in place, so later pairs see earlier additions. With roles/owner absent
  // and user:o listed twice for it, the first pair appends a binding and the second finds the
  // member there.
  for (const RoleMember& rm : roles) {
    auto it = std::find_if(policy->bindings.begin(), policy->bindings.end(),
                           [&](const kesh::iamadmin::Binding& b) { return b.role == rm.Role; });
    if (it == policy->bindings.end()) {
      policy->bindings.push_back({.role = rm.Role, .members = {rm.Member}});
      changed = true;
    } else if (!Contains(it->members, rm.Member)) {
      it->members.push_back(rm.Member);
      changed = true;
    }
  }
  if (!changed) {
    log::Infof("policy matches expected for %v", resource);
    return platform::Ok();
  }
  log::Infof("Updating IAM policy for %q", resource);
  // The policy goes back whole, not as a list of additions, so whatever was read with it must stay
  // in `policy` up to this call.
  auto written = client->SetIamPolicy(ctx.RunContext(), resource, *policy);
  if (!written) return Fail(Errorf("error updating IAM policy for %q: %v", resource, written.error()));
  log::Infof("updated IAM policy for %q", resource);
  return platform::Ok();
}

platform::Status UpdateProjectIamPolicy(reconcile::Context& ctx, const std::string& project,
                                        const std::vector<RoleMember>& roles) {
  // The REST calls are not tied to the run's cancellation.
  const platform::Context background = platform::Context::Background();
  TV_TRY(platform::rest::Client client, kesh::CloudResourceManagerClient(ClientsOf(ctx), background));
  auto read = client.Call(background, "projects.getIamPolicy",
                          {.path = {{"resource", project}}, .body = iampolicymember::GetPolicyRequest()});
  if (!read) return Fail(Errorf("unable to fetch IAM policy for project %q: %v", project, read.error()));
  auto policy = read->get<iampolicymember::Policy>();

  // The same additions as the policy-member controller plans.
  std::vector<iampolicymember::Binding> expected;
  // One binding per pair is enough: a role repeated here is merged by AddExpectedMembers, which
  // edits `policy` and returns false when it had nothing to add.
  for (const RoleMember& rm : roles) expected.push_back({rm.Role, {rm.Member}});
  if (!iampolicymember::AddExpectedMembers(policy, expected)) {
    log::V(4).Infof("project IAM policy for %s matches expected", project);
    return platform::Ok();
  }
  log::Infof("Updating IAM policy");
  auto written = client.Call(background, "projects.setIamPolicy",
                             {.path = {{"resource", project}}, .body = json{{"policy", policy}}});
  if (!written) return Fail(Errorf("error updating IAM policy: %v", written.error()));
  log::Infof("updated IAM policy for project %s", project);
  return platform::Ok();
}

}  // namespace cli::drellocal
