/*
 * Turns a security policy's configuration into calls on the beta compute client and the service's
 * answers back into state. Create, update and delete send a call through SecurityPolicyCall and
 * then block in SecurityPolicyWait until the returned operation ends. Create and update finish
 * with a read, so the stored values come from the service. A rule is identified by its priority:
 * the plan check refuses duplicates, and the update relies on that when it compares the old set
 * with the new one.
 */
#include "provider/lb_global/resource_compute_security_policy.h"

#include <set>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/vz/set.h"
#include "platform/vz/validation.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::lb_global {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;
using provider::core::logPrintf;

namespace {

// Create and import both build the id from this template, so a policy has one id however it
// entered the state: project "p" and name "sp" give "projects/p/global/securityPolicies/sp".
constexpr const char* kComputeSecurityPolicyIdTemplate = "projects/{{project}}/global/securityPolicies/{{name}}";

// Both clients are checked here, so SecurityPolicyCall and SecurityPolicyWait can dereference them
// unchecked. A method that makes calls has to get its config through this function first.
Result<const core::Config*> SecurityPolicyConfigOf(const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientComputeBeta || !config->clientCompute) return Fail("the provider is not configured");
  return config;
}

// The policy's calls go to the beta client; the project and the policy's
// name fill every path.
Result<json> SecurityPolicyCall(const core::Config& config, std::string_view method, const std::string& project,
                                const std::string& name, std::optional<json> body = std::nullopt,
                                std::multimap<std::string, std::string> query = {}) {
  platform::rest::Params path = {{"project", project}};
  // An empty name means that the policy does not exist yet: the insert addresses the collection
  // and carries the name in its body instead.
  if (!name.empty()) path["securityPolicy"] = name;
  return config.clientComputeBeta->Call(config.context, method,
                                        {.path = std::move(path), .query = std::move(query), .body = std::move(body)});
}

// Every wait takes the operation's time-out in whole minutes, never less
// than one; operations are read on the v1 client.
Status SecurityPolicyWait(const core::Config& config, const json& op, const std::string& project,
                          const std::string& activity, platform::Duration timeout) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, config.clientCompute->rest(), op, project, activity,
                                        core::WaitMinutes(timeout));
}

// Gives a reference in every case, to a shared null when the block is no object or lacks the key,
// so lookups can be chained without checks. Otherwise the reference points into the block and is
// good only while that block lives unchanged.
const json& SecurityPolicyMember(const Value& block, const char* key) {
  static const json* null = new json();
  if (!block.is_object()) return *null;
  auto it = block.find(key);
  return it == block.end() ? *null : *it;
}

// The first block of a list of at most one, or null.
const Value* SecurityPolicyFirstBlock(const Value& list) {
  // A list whose first element is null counts as having no block, like an empty list. The returned
  // pointer refers into the list, so the list must outlive it.
  if (!list.is_array() || list.empty() || list[0].is_null()) return nullptr;
  return &list[0];
}

// A missing or non-integer priority reads as 0, the same as a configured 0. The duplicate check,
// the update's comparison and the request body all use this value, so they agree on which rule is
// which.
std::int64_t SecurityPolicyRulePriority(const Value& rule) {
  const json& p = SecurityPolicyMember(rule, "priority");
  return p.is_number_integer() ? p.get<std::int64_t>() : 0;
}

}  // namespace

std::optional<json> expandSecurityPolicyMatchConfig(const Value& config) {
  const Value* first = SecurityPolicyFirstBlock(config);
  if (!first) return std::nullopt;
  // The ranges are passed on as written; the mapping function returns its argument unchanged.
  std::vector<std::string> ranges =
      core::convertAndMapStringArr(SecurityPolicyMember(*first, "src_ip_ranges"), [](std::string s) { return s; });
  return json{{"srcIpRanges", ranges}};
}

std::optional<json> expandSecurityPolicyMatch(const Value& match) {
  const Value* first = SecurityPolicyFirstBlock(match);
  if (!first) return std::nullopt;
  json out = json::object();
  const json& versioned = SecurityPolicyMember(*first, "versioned_expr");
  // A rule matched by expression alone has empty text here after a read, see flattenMatch. Leaving
  // empty text out keeps that state value from being sent as an expression name.
  if (versioned.is_string() && !versioned.get<std::string>().empty()) out["versionedExpr"] = versioned;
  if (auto config = expandSecurityPolicyMatchConfig(SecurityPolicyMember(*first, "config"))) out["config"] = *config;
  // The block nested in a one-element list becomes a plain object: [{"expression": "x"}] is sent
  // as {"expression": "x"}. With empty expression text the "expr" object is still sent, with no
  // members.
  if (const Value* expr = SecurityPolicyFirstBlock(SecurityPolicyMember(*first, "expr"))) {
    const json& expression = SecurityPolicyMember(*expr, "expression");
    json e = json::object();
    if (expression.is_string() && !expression.get<std::string>().empty()) e["expression"] = expression;
    out["expr"] = std::move(e);
  }
  return out;
}

json expandSecurityPolicyRule(const Value& rule) {
  json out = json::object();
  const json& description = SecurityPolicyMember(rule, "description");
  // Sent even when empty, because the same object is the body of patchRule: a merging patch
  // without the member would leave the old description in place.
  out["description"] = description.is_string() ? description.get<std::string>() : std::string();
  if (std::int64_t priority = SecurityPolicyRulePriority(rule); priority != 0) out["priority"] = priority;
  const json& action = SecurityPolicyMember(rule, "action");
  if (action.is_string() && !action.get<std::string>().empty()) out["action"] = action;
  const json& preview = SecurityPolicyMember(rule, "preview");
  // A plain false is sent for the same reason, so that a rule can be taken out of preview by a
  // patch.
  out["preview"] = preview.is_boolean() && preview.get<bool>();
  if (auto match = expandSecurityPolicyMatch(SecurityPolicyMember(rule, "match"))) out["match"] = *match;
  return out;
}

namespace {

Result<Value> flattenMatchConfig(const core::AnswerView& match) {
  // No config in the answer gives an empty list rather than a list with one empty block. The
  // latter would differ from a configuration that has only an expression and would show up as a
  // change in the next plan.
  if (!match.Has("config")) return Value::array();
  TV_TRY(core::AnswerView config, match.Object("config"));
  TV_TRY(std::vector<std::string> ranges, config.Texts("srcIpRanges"));
  // The schema models a nested object as a list of at most one block, so the single object is
  // wrapped in an array here. This reverses expandSecurityPolicyMatchConfig.
  return Value::array({{{"src_ip_ranges", ranges}}});
}

Result<Value> flattenMatch(const core::AnswerView& rule) {
  if (!rule.Has("match")) return Value::array();
  TV_TRY(core::AnswerView match, rule.Object("match"));
  TV_TRY(std::string versioned, match.Text("versionedExpr"));
  TV_TRY(Value config, flattenMatchConfig(match));
  Value expr = Value::array();
  if (match.Has("expr")) {
    TV_TRY(core::AnswerView e, match.Object("expr"));
    TV_TRY(std::string expression, e.Text("expression"));
    expr.push_back({{"expression", expression}});
  }
  // The result has all three members, whichever form of match the rule uses; an unused one holds
  // empty text or an empty list.
  return Value::array({{{"versioned_expr", versioned}, {"config", std::move(config)}, {"expr", std::move(expr)}}});
}

}  // namespace

Result<Value> flattenSecurityPolicyRules(const core::AnswerView& policy) {
  TV_TRY(std::vector<core::AnswerView> rules, policy.Objects("rules"));
  Value out = Value::array();
  for (const core::AnswerView& rule : rules) {
    TV_TRY(std::string description, rule.Text("description"));
    // A rule with priority 0 is sent without the member, so it has to read back as 0 for the next
    // plan to stay empty.
    TV_TRY(std::int64_t priority, rule.Int("priority"));
    TV_TRY(std::string action, rule.Text("action"));
    TV_TRY(bool preview, rule.Bool("preview"));
    TV_TRY(Value match, flattenMatch(rule));
    out.push_back({{"description", description},
                   {"priority", priority},
                   {"action", action},
                   {"preview", preview},
                   {"match", std::move(match)}});
  }
  return out;
}

// Describes the fields and attaches the methods of this file. A changed name or project replaces
// the policy, since both are part of its path; the update handles the other two settable fields,
// description and rule. "rule" is both optional and computed, so a configuration without rules
// accepts those the service adds itself.
std::shared_ptr<platform::vz::Resource> resourceComputeSecurityPolicy() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // The false passed to StringInSlice makes the comparison case-sensitive: "src_ips_v1" is refused
  // at plan time.
  SchemaMap match = {
      {"versioned_expr", String().Optional().Validate(StringInSlice({"SRC_IPS_V1"}, false))},
      {"config", ListOf(SchemaMap{{"src_ip_ranges", SetOf(String()).Required().MinItems(1).MaxItems(5)}})
                     .Optional()
                     .MaxItems(1)},
      {"expr", ListOf(SchemaMap{{"expression", String().Required()}}).Optional().MaxItems(1)},
  };
  // This schema also decides the hash of a rule that the update uses to find changed rules, so a
  // field added here takes part in that comparison too.
  SchemaMap rule = {
      {"action", String().Required().Validate(StringInSlice({"allow", "deny(403)", "deny(404)", "deny(502)"}, false))},
      {"priority", Int().Required()},
      {"match", ListOf(std::move(match)).Required().MaxItems(1)},
      {"description", String().Optional()},
      {"preview", Bool().Optional()},
  };
  r->schema = {
      {"name", String().Required().ForceNew().Validate(core::validateVELTName)},
      {"description", String().Optional()},
      {"project", String().Optional().Computed().ForceNew()},
      {"rule", SetOf(std::move(rule)).Optional().Computed()},
      {"fingerprint", String().Computed()},
      {"self_link", String().Computed()},
  };
  r->create = resourceComputeSecurityPolicyCreate;
  r->read = resourceComputeSecurityPolicyRead;
  r->update = resourceComputeSecurityPolicyUpdate;
  r->delete_ = resourceComputeSecurityPolicyDelete;
  r->importer = resourceSecurityPolicyStateImporter;
  r->customize_diff = rulesCustomizeDiff;
  // These are the defaults behind d.Timeout("create") and its siblings in the methods below.
  r->timeouts.create = std::chrono::minutes(4);
  r->timeouts.update = std::chrono::minutes(4);
  r->timeouts.delete_ = std::chrono::minutes(4);
  return r;
}

Status rulesCustomizeDiff(platform::vz::ResourceDiff& d, const Meta&) {
  // The rules form a set of whole blocks, so 1000 "allow" and 1000 "deny(403)" are two different
  // elements and the set alone would keep both. The insert into "seen" fails for the second 1000.
  // The update depends on this check, since it addresses rules by priority.
  std::set<std::int64_t> seen;
  const Value rules = d.Get("rule");
  if (!rules.is_array()) return platform::Ok();
  for (const Value& rule : rules)
    if (!seen.insert(SecurityPolicyRulePriority(rule)).second)
      return Fail("Two rules have the same priority, please update one of the priorities to be different.");
  return platform::Ok();
}

// Sends the policy with its rules in one insert, stores the id, waits, and then reads. The id has
// to be set before the wait: if the wait runs out, the policy may still come into being, and the
// state must be able to find it.
Status resourceComputeSecurityPolicyCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, SecurityPolicyConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string name = core::Text(d, "name");

  json policy = {{"name", name}};
  if (std::string description = core::Text(d, "description"); !description.empty())
    policy["description"] = description;
  // With no rules configured the member is left out altogether instead of being sent as an empty
  // list.
  if (Value rules = d.Get("rule"); rules.is_array() && !rules.empty()) {
    json out = json::array();
    for (const Value& rule : rules) out.push_back(expandSecurityPolicyRule(rule));
    policy["rules"] = std::move(out);
  }

  logPrintf("[DEBUG] SecurityPolicy insert request: %#v", policy);
  auto op = SecurityPolicyCall(*config, "securityPolicies.insert", project, "", policy);
  if (!op) return Fail(platform::Errorf("Error creating SecurityPolicy: %w", op.error()));

  auto id = core::replaceVars(d, config, kComputeSecurityPolicyIdTemplate);
  if (!id) return Fail(platform::Errorf("Error constructing id: %w", id.error()));
  // From here on a failure can leave the resource in the state.
  d.SetId(*id);

  if (Status waited = SecurityPolicyWait(*config, *op, project, Sprintf("Creating SecurityPolicy %q", name),
                                         d.Timeout("create"));
      !waited) {
    // A wait that ran out keeps the id (and what finds the policy again);
    // only an operation that finished with an error clears it.
    core::ClearIdIfOperationFailed(d, waited.error());
    if (!d.Id().empty()) core::KeepPlannedValues(d);
    return waited;
  }
  return resourceComputeSecurityPolicyRead(d, meta);
}

Status resourceComputeSecurityPolicyRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, SecurityPolicyConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string name = core::Text(d, "name");

  auto found = SecurityPolicyCall(*config, "securityPolicies.get", project, name);
  // Failed gets go to the shared handler, which is given the resource data as well as the error.
  if (!found) return core::handleNotFoundError(found.error(), d, Sprintf("SecurityPolicy %q", d.Id()));

  // The whole answer is decoded before the first Set, so an answer with a member of the wrong kind
  // ends the read with the state still as it was.
  TV_TRY(core::AnswerView policy, core::AnswerView::Of("SecurityPolicy", *found));
  // The name asked for stands in when the answer has none.
  TV_TRY(std::string readName, policy.Text("name", name));
  TV_TRY(std::string description, policy.Text("description"));
  TV_TRY(Value rules, flattenSecurityPolicyRules(policy));
  TV_TRY(std::string fingerprint, policy.Text("fingerprint"));
  // The beta client answers with a beta link; it is converted to the v1 form before it is stored.
  TV_TRY(std::string selfLink, policy.Text("selfLink"));

  (void)d.Set("name", readName);
  (void)d.Set("description", description);
  if (Status set = d.Set("rule", rules); !set) return set;
  (void)d.Set("fingerprint", fingerprint);
  (void)d.Set("project", project);
  (void)d.Set("self_link", core::ConvertSelfLinkToV1(selfLink));
  return platform::Ok();
}

// Makes up to one patch for the description and then one call per rule that was added, changed or
// dropped. Calls that succeeded before a failure stay applied, as nothing is rolled back.
Status resourceComputeSecurityPolicyUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, SecurityPolicyConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string name = core::Text(d, "name");
  const std::string activity = Sprintf("Updating SecurityPolicy %q", name);
  // This limit holds for one wait, not for the whole update: with four minutes, three rule calls
  // may take up to twelve.
  const platform::Duration timeout = d.Timeout("update");

  // One call and its wait; the first failure ends the update.
  auto step = [&](std::string_view method, std::optional<json> body,
                  std::multimap<std::string, std::string> query) -> Status {
    auto op = SecurityPolicyCall(*config, method, project, name, std::move(body), std::move(query));
    if (!op) return Fail(platform::Errorf("Error updating SecurityPolicy %q: %w", name, op.error()));
    return SecurityPolicyWait(*config, *op, project, activity, timeout);
  };

  if (d.HasChange("description")) {
    // The fingerprint comes from the last read. The description is patched before the rules
    // because writes to the rules give the policy a new fingerprint, and the stored one would then
    // be out of date.
    json patch = {{"description", core::Text(d, "description")}, {"fingerprint", core::Text(d, "fingerprint")}};
    TV_TRY_STATUS(step("securityPolicies.patch", patch, {}));
  }

  if (d.HasChange("rule")) {
    auto [o, n] = d.GetChange("rule");
    const platform::vz::Schema& field = d.Fields().at("rule");
    std::set<std::int64_t> oldPriorities;
    // Hashes of whole rules, used to tell an unchanged rule from one that kept its priority but
    // differs elsewhere.
    std::set<int> oldCodes;
    if (o.is_array())
      for (const Value& rule : o) {
        oldPriorities.insert(SecurityPolicyRulePriority(rule));
        oldCodes.insert(platform::vz::HashSetItem(field, rule));
      }

    // Additions and changes first, so that a rule moved to another priority
    // exists under the new one before the old one goes.
    std::set<std::int64_t> planned;
    if (n.is_array())
      for (const Value& rule : n) {
        const std::int64_t priority = SecurityPolicyRulePriority(rule);
        planned.insert(priority);
        // Going from 1000 "allow", 2000 "allow" to 1000 "deny(403)", 2000 "allow": 1000 is known
        // but its hash is new, so it is patched; 2000 matches in both and causes no call.
        if (!oldPriorities.contains(priority)) {
          TV_TRY_STATUS(step("securityPolicies.addRule", expandSecurityPolicyRule(rule), {}));
        } else if (!oldCodes.contains(platform::vz::HashSetItem(field, rule))) {
          TV_TRY_STATUS(
              step("securityPolicies.patchRule", expandSecurityPolicyRule(rule), {{"priority", std::to_string(priority)}}));
        }
      }
    if (o.is_array())
      for (const Value& rule : o) {
        const std::int64_t priority = SecurityPolicyRulePriority(rule);
        // Rules whose priority is still planned were patched or left alone above. Moving a rule
        // from 1000 to 2000 has added 2000 by now, so 1000 is removed here.
        if (planned.contains(priority)) continue;
        TV_TRY_STATUS(step("securityPolicies.removeRule", std::nullopt, {{"priority", std::to_string(priority)}}));
      }
  }
  // Besides the rules, this read stores the new fingerprint, which the next description patch
  // needs.
  return resourceComputeSecurityPolicyRead(d, meta);
}

Status resourceComputeSecurityPolicyDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, SecurityPolicyConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  auto op = SecurityPolicyCall(*config, "securityPolicies.delete", project, core::Text(d, "name"));
  if (!op) {
    // A policy removed outside is deleted: it leaves the state.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[DEBUG] SecurityPolicy %q is already gone", core::Text(d, "name"));
      // An empty id takes the resource out of the state.
      d.SetId("");
      return platform::Ok();
    }
    return Fail(platform::Errorf("Error deleting SecurityPolicy: %w", op.error()));
  }
  // A failed wait returns before the id is cleared, so the policy stays in the state and a later
  // destroy can try again.
  TV_TRY_STATUS(SecurityPolicyWait(*config, *op, project, "Deleting SecurityPolicy", d.Timeout("delete")));
  d.SetId("");
  return platform::Ok();
}

Status resourceSecurityPolicyStateImporter(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, SecurityPolicyConfigOf(meta));
  // The named groups fill the fields "project" and "name". The last form has no project, so the
  // provider's own is used: with provider project "p", "s" means policy "s" in "p".
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/global/securityPolicies/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"},
                                    d, *config));
  // The id is rebuilt from the fields, so the short forms end up stored as the full path too. The
  // importer fetches nothing itself.
  auto id = core::replaceVars(d, config, kComputeSecurityPolicyIdTemplate);
  if (!id) return Fail(platform::Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::lb_global
