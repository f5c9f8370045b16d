// The IAM policy-member controller: makes sure that one member holds one
// role on one project. It is additive: it adds missing members and bindings
// to the project's live policy and never removes anything.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/pkg/reconcile/registry.h"

namespace cli::drellocal::iampolicymember {

// The policy version read and written: the one under which conditional
// bindings are shown and kept.
inline constexpr int kPolicyVersion = 3;

// One binding of a project's IAM policy.
struct Binding {
  std::string Role;
  std::vector<std::string> Members;
  // Every other member of the API's binding (its condition above all), kept
  // as read.
  nlohmann::json Rest = nlohmann::json::object();

  // Whether the binding grants its role only under a condition.
  bool Conditional() const;
};

// A project's IAM policy record (Resource Manager v1). Only the bindings are
// read and changed; everything else (version, audit configurations, etag)
// travels in Rest.
struct Policy {
  std::vector<Binding> Bindings;
  nlohmann::json Rest = nlohmann::json::object();
};
void to_json(nlohmann::json& j, const Binding& b);
void from_json(const nlohmann::json& j, Binding& b);
void to_json(nlohmann::json& j, const Policy& p);
void from_json(const nlohmann::json& j, Policy& p);

// The cloud record of an IAMPolicyMember document.
struct projectPolicy {
  std::string Project;
  iampolicymember::Policy Policy;
};

class SetIAMPolicyOperation : public reconcile::Operation {
 public:
  std::string Project;
  // The set-policy request's only field: the whole policy.
  iampolicymember::Policy Policy;

  platform::Status Run(reconcile::Context& ctx) override;
  // {"project": ..., "setIamPolicyRequest": {"policy": {...}}}
  nlohmann::json ToJSON() const override;
};

class Reconciler : public reconcile::Interface {
 public:
  bool IsDREL() const override { return true; }
  platform::Status Reconcile(reconcile::Context& ctx, generic::Object& obj) override;
  // Exactly the metadata checks; the kind's fields are checked by MapToCloud.
  std::vector<reconcile::FieldError> Validate(reconcile::Context& ctx, generic::Object& obj) override;
  // Holds a projectPolicy with one binding: the document's role and member.
  platform::Result<std::any> MapToCloud(reconcile::Context& ctx, generic::Object& obj) override;
  // expected and actual hold projectPolicy records; actual may be empty (an
  // empty policy). A role counts as held only through a binding without a
  // condition; a member is added to those, or to a new unconditional binding.
  platform::Result<reconcile::Operations> BuildOperations(const std::any& expected,
                                                               const std::any& actual) override;
};

// Registers the controller under iam/IAMPolicyMember.
void Register();

// Adds to a live policy what the expected bindings ask for: each expected
// member joins every unconditional binding of its role that lacks it, and a
// role without an unconditional binding gets a new one with its expected
// members (each member once). Logs each addition; a changed policy is marked
// with the version above. Returns whether anything was added.
bool AddExpectedMembers(Policy& live, const std::vector<Binding>& expected);

// The body of a getIamPolicy call that reads the policy at the version above.
nlohmann::json GetPolicyRequest();

// The project's live policy (read at the version above).
platform::Result<projectPolicy> FindExisting(reconcile::Context& ctx, const projectPolicy& expected);

}  // namespace cli::drellocal::iampolicymember
