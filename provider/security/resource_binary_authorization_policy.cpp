/*
 * Describes a project's admission policy to the resource engine and converts its rules between
 * blocks and the service's JSON. On the way out the custom expanders complete attestor names and
 * turn the set of cluster rules into an object keyed by cluster; on the way back a flattener turns
 * that object into rule blocks again. Create, update and delete are all a PUT to one URL, and the
 * hooks supply what this needs: an explicit empty rule object on update and the default policy as
 * the body of a delete. The rule hash decides which cluster rules count as the same set item.
 */
#include "provider/security/resource_binary_authorization_policy.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/hash.h"
#include "platform/vz/resource_data.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::security {

using namespace core;
using nlohmann::json;

namespace {

constexpr std::string_view kEvaluationModes[] = {"ALWAYS_ALLOW", "REQUIRE_ATTESTATION", "ALWAYS_DENY"};
constexpr std::string_view kEnforcementModes[] = {"ENFORCED_BLOCK_AND_AUDIT_LOG", "DRYRUN_AUDIT_LOG_ONLY"};
// The empty string is listed so that a mode written out as empty passes validation like the two
// real ones.
constexpr std::string_view kGlobalEvaluationModes[] = {"ENABLE", "DISABLE", ""};

// Declared ahead because the field table below refers to these functions, while their bodies come
// after it.
platform::Result<DescValue> expandClusterRules(const DescValue& v, platform::vz::ResourceData& d, const Config& c);
DescValue flattenClusterRules(const DescValue& v, platform::vz::ResourceData& d, const Config& c);
platform::Result<DescValue> expandDefaultRule(const DescValue& v, platform::vz::ResourceData& d, const Config& c);

constexpr Field kWhitelistFields[] = {
    {.key = "name_pattern", .flags = F::Required,
     .description = "An image name, registry/path/to/image; a trailing * is a wildcard, allowed only after the "
                    "registry."},
};
// The expander, the flattener and the hash text each name these four fields themselves. A new
// field has to be added to all three, and adding it to the hash text changes the set codes of
// stored rules.
constexpr Field kClusterRuleFields[] = {
    {.key = "cluster", .flags = F::Required,
     .description = "The cluster's key: its location (a zone or a region), a point and its id."},
    {.key = "evaluation_mode", .flags = F::Required, .validate = OneOf(kEvaluationModes),
     .description = "How the rule is evaluated: ALWAYS_ALLOW, REQUIRE_ATTESTATION or ALWAYS_DENY."},
    {.key = "require_attestations_by", .kind = Kind::kSet, .flags = F::Optional,
     .suppress = compareSelfLinkOrResourceName, .set_hash = selfLinkNameHash,
     .description = "The attestors that must attest to an image, bare or projects/*/attestors/*; each must exist. "
                    "Needed exactly when evaluation_mode is REQUIRE_ATTESTATION."},
    {.key = "enforcement_mode", .flags = F::Required, .validate = OneOf(kEnforcementModes),
     .description = "What a denied pod creation does: ENFORCED_BLOCK_AND_AUDIT_LOG or DRYRUN_AUDIT_LOG_ONLY."},
};
// These are the cluster rule's fields without the cluster. They have an expander of their own,
// which leaves out members that are unset instead of sending them empty.
constexpr Field kDefaultRuleFields[] = {
    {.key = "evaluation_mode", .flags = F::Required, .validate = OneOf(kEvaluationModes),
     .description = "How the rule is evaluated: ALWAYS_ALLOW, REQUIRE_ATTESTATION or ALWAYS_DENY."},
    {.key = "require_attestations_by", .kind = Kind::kSet, .flags = F::Optional,
     .suppress = compareSelfLinkOrResourceName, .set_hash = selfLinkNameHash,
     .description = "The attestors that must attest to an image, bare or projects/*/attestors/*; each must exist. "
                    "Needed exactly when evaluation_mode is REQUIRE_ATTESTATION."},
    {.key = "enforcement_mode", .flags = F::Required, .validate = OneOf(kEnforcementModes),
     .description = "What a denied pod creation does: ENFORCED_BLOCK_AND_AUDIT_LOG or DRYRUN_AUDIT_LOG_ONLY."},
};
// The cluster rules need a function in each direction because the service keeps them as an object,
// not a list. The default rule is a list held to exactly one block, so just its expander is
// custom.
constexpr Field kPolicyFields[] = {
    {.key = "description", .flags = F::Optional, .description = "A description of the policy."},
    {.key = "global_policy_evaluation_mode", .flags = F::Optional | F::Computed,
     .validate = OneOf(kGlobalEvaluationModes),
     .description = "ENABLE or DISABLE the service's global policy for common system images; images it does not "
                    "cover fall to this policy."},
    {.key = "admission_whitelist_patterns", .kind = Kind::kList, .flags = F::Optional, .nested = kWhitelistFields,
     .description = "Image-name patterns always admitted, whatever the rules say."},
    {.key = "cluster_admission_rules", .kind = Kind::kSet, .flags = F::Optional, .nested = kClusterRuleFields,
     .set_hash = binaryAuthorizationClusterRuleHash, .expand = CustomExpand(expandClusterRules),
     .flatten = CustomFlatten(flattenClusterRules),
     .description = "Rules of single clusters in place of the default rule; at most one per cluster."},
    {.key = "default_admission_rule", .kind = Kind::kList, .flags = F::Required, .nested = kDefaultRuleFields,
     .min_items = 1, .max_items = 1, .expand = CustomExpand(expandDefaultRule),
     .description = "The rule of every cluster without a rule of its own."},
};
// Anchored: searched anywhere, "folders/../projects/victim" would name the
// policy of another project.
constexpr std::string_view kPolicyImport[] = {"^projects/(?P<project>[^/]+)$", "^(?P<project>[^/]+)$"};

// Attestor names in full: a name holding "projects/.../attestors/..." as it
// is, any other in the policy's project (looked up only when needed).
platform::Result<json> ExpandAttestors(const json& v, platform::vz::ResourceData& d, const Config& c) {
  // The match is partial and needs both parts. With project p1, "att1" becomes
  // "projects/p1/attestors/att1", while "projects/p2/attestors/att1" stays as it is.
  static const re2::RE2& full = mustCompile("projects/(.+)/attestors/(.+)");
  // Items that aren't strings are dropped, and a missing list gives no names and so an empty
  // result.
  std::vector<std::string> names;
  if (v.is_array())
    for (const json& n : v)
      if (n.is_string()) names.push_back(n.get<std::string>());
  std::string project;
  // For an empty list any_of is false, so a rule without attestors doesn't need a project. When
  // the lookup is skipped, project stays empty and is not used below, as each name is already
  // full.
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return !re2::RE2::PartialMatch(n, full); })) {
    TV_TRY(project, getProjectFromSchema("project", d, c));
  }
  json out = json::array();
  for (const std::string& n : names)
    out.push_back(re2::RE2::PartialMatch(n, full) ? n : platform::Sprintf("projects/%s/attestors/%s", project, n));
  return out;
}

platform::Result<DescValue> expandClusterRules(const DescValue& v, platform::vz::ResourceData& d, const Config& c) {
  // An empty set ends as {}, not null.
  json out = json::object();
  if (!v.is_array()) return out;
  for (const json& rule : v) {
    if (!rule.is_object()) continue;
    TV_TRY(json attestors, ExpandAttestors(rule.value("require_attestations_by", json()), d, c));
    // No attestors go as null, as the service takes an empty list.
    out[rule.value("cluster", std::string())] = {
        {"evaluationMode", rule.value("evaluation_mode", json(""))},
        {"requireAttestationsBy", attestors.empty() ? json(nullptr) : attestors},
        {"enforcementMode", rule.value("enforcement_mode", json(""))}};
  }
  return out;
}

DescValue flattenClusterRules(const DescValue& v, platform::vz::ResourceData&, const Config&) {
  // Null passes through, so that an absent object stays distinct from an empty one, which gives an
  // empty list. Other values that aren't objects also give an empty list.
  if (!v.is_object()) return v.is_null() ? v : json::array();
  json out = json::array();
  // The order in which the clusters come out doesn't matter, since the field is a set.
  for (const auto& [cluster, rule] : v.items()) {
    json item = {{"cluster", cluster}};
    if (rule.is_object()) {
      // Members are copied one by one if the service sent them, so a missing one stays unset in
      // the block. A null attestor list is treated as missing too, the counterpart of the null
      // that expandClusterRules sends.
      if (rule.contains("evaluationMode")) item["evaluation_mode"] = rule["evaluationMode"];
      if (rule.contains("enforcementMode")) item["enforcement_mode"] = rule["enforcementMode"];
      if (rule.contains("requireAttestationsBy") && !rule["requireAttestationsBy"].is_null())
        item["require_attestations_by"] = rule["requireAttestationsBy"];
    }
    out.push_back(std::move(item));
  }
  return out;
}

platform::Result<DescValue> expandDefaultRule(const DescValue& v, platform::vz::ResourceData& d, const Config& c) {
  // No block gives null; the field's minimum of one item makes the block mandatory in a
  // configuration.
  if (!v.is_array() || v.empty() || !v[0].is_object()) return json(nullptr);
  const json& rule = v[0];
  json out = json::object();
  if (!isEmptyValue(rule.value("evaluation_mode", json()))) out["evaluationMode"] = rule["evaluation_mode"];
  TV_TRY(json attestors, ExpandAttestors(rule.value("require_attestations_by", json()), d, c));
  // Unlike in a cluster rule, an empty attestor list is left out here rather than sent as null.
  if (!attestors.empty()) out["requireAttestationsBy"] = attestors;
  if (!isEmptyValue(rule.value("enforcement_mode", json()))) out["enforcementMode"] = rule["enforcement_mode"];
  return out;
}

// An update always carries the cluster rules, {} for none, so that a PUT
// without rules clears them.
platform::Result<DescValue> encodePolicyUpdate(platform::vz::ResourceData&, const Config&, DescValue body) {
  // A body that already has rules is left alone; the {} is added when the member is missing.
  if (body.is_object() && !body.contains("clusterAdmissionRules")) body["clusterAdmissionRules"] = json::object();
  return body;
}

// The delete is a PUT and so needs a body, built for the project the resource or the provider
// names.
platform::Result<std::optional<DescValue>> policyDeleteBody(platform::vz::ResourceData& d, const Config& c) {
  TV_TRY(std::string project, getProject(d, c));
  return std::optional<DescValue>(defaultBinaryAuthorizationPolicy(project));
}

// Each hook serves one request: the encoder completes an update's body, and the other supplies the
// delete's.
constexpr Hooks kPolicyHooks{.update_encoder = encodePolicyUpdate, .delete_body = policyDeleteBody};

}  // namespace

namespace {
// The maker's registry host, its system images' path, the wildcard.
constexpr std::string_view kSystemImagePattern = "zentaracr.io/zentara-containers/*";
// Stops the build if the registry host constant changes and the pattern isn't changed with it.
static_assert(kSystemImagePattern.starts_with(platform::constants::RegistryTokenHost));
}  // namespace

std::string BinaryAuthorizationSystemImagePattern() { return std::string(kSystemImagePattern); }

// This is a complete policy, as the PUT replaces the whole object. The name holds the project's
// full path, and the array has one object with the system image pattern.
DescValue defaultBinaryAuthorizationPolicy(const std::string& project) {
  return json{{"name", platform::Sprintf("projects/%s/policy", project)},
              {"admissionWhitelistPatterns", json::array({{{"namePattern", BinaryAuthorizationSystemImagePattern()}}})},
              {"defaultAdmissionRule",
               {{"evaluationMode", "ALWAYS_ALLOW"}, {"enforcementMode", "ENFORCED_BLOCK_AND_AUDIT_LOG"}}}};
}

// For cluster "us-central1-a.c1", REQUIRE_ATTESTATION, DRYRUN_AUDIT_LOG_ONLY and the attestors
// "att1" and "projects/p1/attestors/att1" the text is
// "cluster:us-central1-a.c1;enforcement_mode:DRYRUN_AUDIT_LOG_ONLY;evaluation_mode:REQUIRE_ATTESTATION;require_attestations_by:{att1;};".
std::string binaryAuthorizationClusterRuleHashText(const DescValue& rule) {
  // A missing field and one that isn't a string both read as empty, so an unset field hashes like
  // an empty one.
  auto text = [&](const char* key) {
    const json v = rule.is_object() ? rule.value(key, json()) : json();
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  std::string out = "cluster:" + text("cluster") + ";enforcement_mode:" + text("enforcement_mode") +
                    ";evaluation_mode:" + text("evaluation_mode") + ";require_attestations_by:{";
  // The names' last segments as a set: one per set code, ordered by the
  // code's decimal text.
  std::vector<std::pair<std::string, std::string>> names;
  const json attestors = rule.is_object() ? rule.value("require_attestations_by", json()) : json();
  if (attestors.is_array())
    for (const json& n : attestors) {
      if (!n.is_string()) continue;
      // Cutting to the last segment makes a bare name from the configuration and the full name the
      // service returns give the same text.
      std::string last = GetResourceNameFromSelfLink(n.get<std::string>());
      std::string code = platform::vz::SetCodeText(hashString(last));
      // Duplicates are found by code, not by name, and the first name with a code is kept.
      if (std::none_of(names.begin(), names.end(), [&](const auto& p) { return p.first == code; }))
        names.emplace_back(std::move(code), std::move(last));
    }
  // The codes are compared as text, not as numbers: "10" sorts before "9". Sorting them
  // numerically would change the text and with it the stored codes.
  std::sort(names.begin(), names.end());
  for (const auto& [code, name] : names) out += name + ";";
  out += "};";
  return out;
}

// Equal texts give equal codes, so a rule keeps its place in the set when its attestors are merely
// reordered or written in full.
int binaryAuthorizationClusterRuleHash(const DescValue& rule) {
  return hashString(binaryAuthorizationClusterRuleHashText(rule));
}

// The URL is the same for creating and reading because the policy exists at a fixed place in each
// project. That is also why the create is a PUT and the id is just the project, in the form the
// first import pattern accepts.
constexpr ResourceDescriptor kBinaryAuthorizationPolicy{
    .type = "zentara_binary_authorization_policy",
    .service = "BinaryAuthorization",
    .thing = "Policy",
    .fields = kPolicyFields,
    .create_url = "{{BinaryAuthorizationBasePath}}projects/{{project}}/policy",
    .read_url = "{{BinaryAuthorizationBasePath}}projects/{{project}}/policy",
    .id = "projects/{{project}}",
    .create_method = "PUT",
    .update_method = "PUT",
    .delete_method = "PUT",
    .update = UpdateForm::kWholeObject,
    .import_patterns = kPolicyImport,
    .hooks = &kPolicyHooks,
};

}  // namespace provider::security
