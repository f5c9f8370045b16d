/*
 * Grants one member one role on one project by reading the project's whole IAM policy, editing it
 * in memory and writing it back. Reconcile runs the steps in order: MapToCloud checks the
 * document, FindExisting reads the live policy, BuildOperations lets AddExpectedMembers merge the
 * two, and the resulting operation sends the policy when it runs. The JSON converters carry fields
 * this code does not model through Rest, so the etag that was read goes back with the write and an
 * edit made in between is refused.
 */
#include "cli/drellocal/iampolicymember/reconciler.h"

#include <algorithm>

#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/reconcile/controller_support.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/log.h"
#include "platform/rest/client.h"

namespace cli::drellocal::iampolicymember {

namespace log = platform::log;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;

namespace {

platform::Result<platform::rest::Client> NewClient(reconcile::Context& ctx) {
  return kesh::CloudResourceManagerClient(reconcile::ClientsOf(ctx.Sync()), ctx.RunContext());
}

// Exact, case-sensitive comparison: two spellings of one member count as two members.
bool Contains(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

// A condition that is present but null counts as no condition.
bool Binding::Conditional() const {
  auto c = Rest.find("condition");
  return c != Rest.end() && !c->is_null();
}

void to_json(json& j, const Binding& b) {
  // Rest goes in first so that the typed role and members win over keys of the same name in it.
  j = b.Rest.is_object() ? b.Rest : json::object();
  j["role"] = b.Role;
  j["members"] = b.Members;
}

void from_json(const json& j, Binding& b) {
  // Starting from a fresh record keeps nothing of an earlier value when b is reused; input that is
  // not an object yields an empty binding.
  b = Binding{};
  if (!j.is_object()) return;
  b.Rest = j;
  // Role and members are held in their own fields alone; a copy left in Rest would go stale once
  // Members grows.
  b.Rest.erase("role");
  b.Rest.erase("members");
  if (auto r = j.find("role"); r != j.end() && r->is_string()) b.Role = r->get<std::string>();
  if (auto m = j.find("members"); m != j.end() && m->is_array())
    for (const json& v : *m)
      if (v.is_string()) b.Members.push_back(v.get<std::string>());
}

void to_json(json& j, const Policy& p) {
  j = p.Rest.is_object() ? p.Rest : json::object();
  // An empty list is left out, so a policy read with "bindings": [] is written without the key.
  if (!p.Bindings.empty()) j["bindings"] = p.Bindings;
}

void from_json(const json& j, Policy& p) {
  p = Policy{};
  if (!j.is_object()) return;
  p.Rest = j;
  p.Rest.erase("bindings");
  // Each element goes through the Binding converter above, which keeps its condition in Rest.
  if (auto b = j.find("bindings"); b != j.end() && b->is_array()) p.Bindings = b->get<std::vector<Binding>>();
}

void Register() {
  reconcile::Register(generic::ManagedGroup("iam"), "IAMPolicyMember", std::make_shared<Reconciler>());
}

std::vector<reconcile::FieldError> Reconciler::Validate(reconcile::Context& ctx, generic::Object& obj) {
  return reconcile::ValidateMetadata(ctx, obj);
}

// Checks stop at the first failure, in the order member, role, resourceRef, kind, external, so a
// document with several mistakes reports one at a time.
platform::Result<std::any> Reconciler::MapToCloud(reconcile::Context&, generic::Object& obj) {
  std::string member = obj.FindString({"spec", "member"});
  if (member.empty()) return Fail("spec.member is required");
  std::string role = obj.FindString({"spec", "role"});
  if (role.empty()) return Fail("spec.role is required");
  projectPolicy expected;
  // Rest keeps its default, an empty object, so the expected binding is unconditional.
  expected.Policy.Bindings.push_back(Binding{role, {member}});
  std::optional<generic::SubObject> ref = obj.FindObject({"spec", "resourceRef"});
  if (!ref) return Fail("spec.resourceRef is required");
  std::string kind = ref->FindString({"kind"});
  if (kind.empty()) return Fail("spec.resourceRef.kind is required");
  if (kind != "Project") return Fail(Errorf("spec.resourceRef.kind %q is not handled", kind));
  expected.Project = ref->FindString({"external"});
  if (expected.Project.empty())
    return Fail("spec.resourceRef.external is required (only external is currently supported");
  return std::any(std::move(expected));
}

platform::Result<projectPolicy> FindExisting(reconcile::Context& ctx, const projectPolicy& expected) {
  auto client = NewClient(ctx);
  if (!client) return Fail(Errorf("error building cloudresourcemanager client: %v", client.error()));
  // Asking for the newest version shows conditional bindings as they are, so
  // that they are written back unchanged.
  auto got = client->Call(platform::Context::Background(), "projects.getIamPolicy",
                          {.path = {{"resource", expected.Project}}, .body = GetPolicyRequest()});
  // A failed read must not pass for an empty policy: the write replaces the whole policy, so the
  // existing bindings would be lost.
  if (!got) return Fail(Errorf("unable to fetch IAM policy for project %q: %v", expected.Project, got.error()));
  return projectPolicy{expected.Project, got->get<Policy>()};
}

bool AddExpectedMembers(Policy& live, const std::vector<Binding>& expected) {
  // The expected members per role, in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> want;
  // Bindings of the same role are merged first: viewer [a] and viewer [a, b] become one entry,
  // viewer [a, b]. A vector rather than a map keeps the order in which roles were first asked for.
  for (const Binding& b : expected) {
    auto it = std::find_if(want.begin(), want.end(), [&](const auto& w) { return w.first == b.Role; });
    if (it == want.end()) it = want.insert(want.end(), {b.Role, {}});
    for (const std::string& m : b.Members)
      if (!Contains(it->second, m)) it->second.push_back(m);
  }

  bool changed = false;
  std::vector<std::string> held;
  for (Binding& b : live.Bindings) {
    // A conditional binding grants its role only sometimes: it neither holds
    // the role for the member nor is it widened.
    if (b.Conditional()) continue;
    // The role is noted even when nothing has to be added, which keeps the last loop from creating
    // a second binding for it.
    held.push_back(b.Role);
    for (const auto& [role, members] : want) {
      if (role != b.Role) continue;
      for (const std::string& m : members) {
        if (Contains(b.Members, m)) continue;
        b.Members.push_back(m);
        log::Infof("adding binding %s %s", role, m);
        changed = true;
      }
    }
  }
  // Roles in want are distinct, so held need not be updated as bindings are appended here.
  for (const auto& [role, members] : want) {
    if (Contains(held, role)) continue;
    live.Bindings.push_back(Binding{role, members});
    log::Infof("adding bindings %s %v", role, members);
    changed = true;
  }
  // Set on a change alone, so a policy that already matches is not altered just to raise its
  // version. It goes into Rest because that is where to_json takes it from.
  if (changed) live.Rest["version"] = kPolicyVersion;
  return changed;
}

nlohmann::json GetPolicyRequest() { return json{{"options", {{"requestedPolicyVersion", kPolicyVersion}}}}; }

platform::Result<reconcile::Operations> Reconciler::BuildOperations(const std::any& expected_any,
                                                                     const std::any& actual_any) {
  // The pointer form of any_cast gives null on a wrong or empty value instead of throwing.
  const projectPolicy* expected = std::any_cast<projectPolicy>(&expected_any);
  if (!expected) return Fail("expected record is not a projectPolicy");
  const projectPolicy* actual = std::any_cast<projectPolicy>(&actual_any);
  // Works on a copy, since AddExpectedMembers edits in place and the caller's record is const.
  projectPolicy live = actual ? *actual : projectPolicy{expected->Project, {}};
  const bool changed = AddExpectedMembers(live.Policy, expected->Policy.Bindings);
  if (!changed) {
    log::V(4).Infof("project IAM policy for %s matches expected", live.Project);
    return reconcile::Operations{};
  }
  log::Infof("Updating IAM policy");
  auto op = std::make_shared<SetIAMPolicyOperation>();
  op->Project = live.Project;
  op->Policy = std::move(live.Policy);
  return reconcile::Operations{op};
}

platform::Status Reconciler::Reconcile(reconcile::Context& ctx, generic::Object& obj) {
  TV_TRY(std::any expected, MapToCloud(ctx, obj));
  // The reference cast would throw on another type, but MapToCloud puts a projectPolicy in the
  // value whenever it succeeds.
  TV_TRY(projectPolicy live, FindExisting(ctx, std::any_cast<const projectPolicy&>(expected)));
  TV_TRY(reconcile::Operations ops, BuildOperations(expected, std::any(std::move(live))));
  return ctx.RunOps(ops);
}

// Describes the operation, with the project beside the request; Run builds its own body, where the
// project is in the path instead.
json SetIAMPolicyOperation::ToJSON() const {
  return json{{"project", Project}, {"setIamPolicyRequest", {{"policy", Policy}}}};
}

// Sends the policy as planned, without reading it again or retrying. If the policy has changed
// since the read, the etag no longer matches and the call's error is returned.
platform::Status SetIAMPolicyOperation::Run(reconcile::Context& ctx) {
  TV_TRY(platform::rest::Client client, NewClient(ctx));
  log::Infof("updating iam policy for project %v", Project);
  auto set = client.Call(platform::Context::Background(), "projects.setIamPolicy",
                         {.path = {{"resource", Project}}, .body = json{{"policy", Policy}}});
  if (!set) return Fail(Errorf("error updating IAM policy: %v", set.error()));
  log::Infof("updated IAM policy for project %s", Project);
  return platform::Ok();
}

}  // namespace cli::drellocal::iampolicymember
