/*
 * Describes the firewall rule resource and supplies the functions its tables point to. On create
 * and on update the encoder adds logConfig to the body built from the fields. The allow and deny
 * sets use one hash and one case-blind comparison, which have to agree on what counts as the same
 * rule. Stored state of schema version 0 goes through the migration functions at the end, which
 * renumber the port keys of allow blocks before the state is used as version 1.
 */
#include "provider/network/resource_compute_firewall.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/logging.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/validation.h"

namespace provider::network {

using namespace core;
using nlohmann::json;

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char can hold.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Assigning the whole member replaces any logConfig already in the body, so the result depends
// only on enable_logging in the resource data.
platform::Result<json> resourceComputeFirewallEncoder(platform::vz::ResourceData& d, const Config&, json body) {
  body["logConfig"] = expandComputeFirewallLogConfig(d);
  return body;
}

// Both allow and deny nest these fields. A change of letter case in protocol is suppressed here
// and ignored by the set hash; dropping either one would let "TCP" against "tcp" show up as a
// change.
constexpr Field kRuleFields[] = {
    {.key = "protocol", .flags = F::Required, .api = "IPProtocol", .suppress = compareCaseInsensitive},
    {.key = "ports", .kind = Kind::kList, .flags = F::Optional | F::Unordered},
};
constexpr std::string_view kAllowDeny[] = {"allow", "deny"};
// The conflict lists below mirror each other: if one field names another, the other names it back.
// Keep both sides in step when adding a pair. Tags and service accounts exclude each other, except
// that source_tags may stand with target_tags.
constexpr std::string_view kDestinationConflicts[] = {"source_ranges", "source_tags"};
constexpr std::string_view kSourceRangeConflicts[] = {"destination_ranges"};
constexpr std::string_view kAccountConflicts[] = {"source_tags", "target_tags"};
constexpr std::string_view kSourceTagConflicts[] = {"destination_ranges", "source_service_accounts",
                                                    "target_service_accounts"};
constexpr std::string_view kTargetTagConflicts[] = {"source_service_accounts", "target_service_accounts"};
constexpr std::string_view kDirections[] = {"INGRESS", "EGRESS", ""};
// Only name and direction are ForceNew; the other configurable fields change through the PATCH.
// Direction is also Computed, so a value chosen by the service is kept when the configuration has
// none.
constexpr Field kFirewallFields[] = {
    {.key = "allow", .kind = Kind::kSet, .flags = F::Optional, .api = "allowed", .nested = kRuleFields,
     .set_hash = resourceComputeFirewallRuleHash, .exactly_one_of = kAllowDeny},
    {.key = "deny", .kind = Kind::kSet, .flags = F::Optional, .api = "denied", .nested = kRuleFields,
     .set_hash = resourceComputeFirewallRuleHash, .exactly_one_of = kAllowDeny},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    // An emptied description goes as "" in the whole-rule PATCH, which
    // keeps what it lacks.
    {.key = "description", .flags = F::Optional},
    {.key = "destination_ranges", .kind = Kind::kSet, .flags = F::Optional | F::Computed,
     .conflicts = kDestinationConflicts},
    {.key = "direction", .flags = F::Optional | F::Computed | F::ForceNew, .validate = OneOf(kDirections)},
    {.key = "disabled", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent},
    // Sent by the encoder as {"enable": ...} whatever its value; read only
    // from a logConfig that holds a member.
    {.key = "enable_logging", .kind = Kind::kBool, .flags = F::Optional, .api = "logConfig.enable"},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Validator(validateVELTName)},
    {.key = "network", .flags = F::Required, .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("networks"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "priority", .kind = Kind::kInt, .flags = F::Optional | F::AlwaysSent, .def = DefaultInt(1000),
     .validate = IntBetween(0, 65535)},
    {.key = "source_ranges", .kind = Kind::kSet, .flags = F::Optional | F::Computed,
     .conflicts = kSourceRangeConflicts},
    {.key = "source_service_accounts", .kind = Kind::kSet, .flags = F::Optional, .max_items = 10,
     .conflicts = kAccountConflicts},
    {.key = "source_tags", .kind = Kind::kSet, .flags = F::Optional, .conflicts = kSourceTagConflicts},
    {.key = "target_service_accounts", .kind = Kind::kSet, .flags = F::Optional, .max_items = 10,
     .conflicts = kAccountConflicts},
    {.key = "target_tags", .kind = Kind::kSet, .flags = F::Optional, .conflicts = kTargetTagConflicts},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// Tried against the import id from the full path down to the bare name, which leaves the project
// to be found elsewhere.
constexpr std::string_view kFirewallImport[] = {
    "projects/(?P<project>[^/]+)/global/firewalls/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
constexpr Hooks kFirewallHooks{.encoder = resourceComputeFirewallEncoder,
                               .migrate_state = resourceComputeFirewallMigrateState};

}  // namespace

// With update_uses_encoder the PATCH also passes through the encoder, without which a change of
// enable_logging would not get its logConfig from there. The schema_version of 1 belongs with the
// migrate_state hook: raising it calls for a further step in that function.
constexpr ResourceDescriptor kComputeFirewall{
    .type = "zentara_compute_firewall",
    .service = "Compute",
    .thing = "Firewall",
    .fields = kFirewallFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/firewalls",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/firewalls/{{name}}",
    .id = "projects/{{project}}/global/firewalls/{{name}}",
    .update = UpdateForm::kWholeObject,
    .update_uses_encoder = true,
    .wait = {WaitKind::kCompute},
    .import_patterns = kFirewallImport,
    .hooks = &kFirewallHooks,
    .schema_version = 1,
};

// The text is built in a fixed form, so that equal rules give equal text. A missing or non-string
// protocol adds nothing before the first "-", missing ports add nothing after it, and a rule that
// is not an object gives an empty text.
std::string firewallRuleHashText(const json& rule) {
  std::string text;
  if (rule.is_object()) {
    if (auto p = rule.find("protocol"); p != rule.end() && p->is_string()) text += Lower(p->get<std::string>());
    text += "-";
    if (auto ports = rule.find("ports"); ports != rule.end() && ports->is_array()) {
      std::vector<std::string> sorted;
      for (const json& port : *ports)
        if (!port.is_null()) sorted.push_back(valueText(port));
      // The sort is by text, not by number: "1000" comes before "80". Only a stable order matters
      // for the hash.
      std::sort(sorted.begin(), sorted.end());
      for (const std::string& port : sorted) text += port + "-";
    }
  }
  return text;
}

int resourceComputeFirewallRuleHash(const json& rule) { return hashString(firewallRuleHashText(rule)); }

// Takes the signature of a suppress function; the key and the resource data play no part in the
// answer.
bool compareCaseInsensitive(const std::string&, const std::string& old, const std::string& neu,
                            const platform::vz::ResourceDataAccess*) {
  return Lower(old) == Lower(neu);
}

// Comparing with json(true) turns anything but a true boolean, null included, into false instead
// of failing on a conversion.
json expandComputeFirewallLogConfig(platform::vz::ResourceData& d) {
  return json{{"enable", d.Get("enable_logging") == json(true)}};
}

platform::Result<platform::vz::InstanceState> resourceComputeFirewallMigrateState(int version,
                                                                                  platform::vz::InstanceState state,
                                                                                  const Config*) {
  // Emptiness is checked before the version, so an empty state is returned as it is whatever
  // version comes with it.
  if (state.Empty()) {
    logPrintf("[DEBUG] Empty InstanceState; nothing to migrate.");
    return state;
  }
  if (version == 0) {
    logPrintf("[INFO] Found Compute Firewall State v0; migrating to v1");
    return migrateFirewallStateV0toV1(std::move(state));
  }
  // Version 0 is the one version with a step here; any other, 1 included, is an error.
  return platform::Fail(platform::Errorf("Unexpected schema version: %d", version));
}

platform::Result<platform::vz::InstanceState> migrateFirewallStateV0toV1(platform::vz::InstanceState state) {
  logPrintf("[DEBUG] Attributes before migration: %#v", state.attributes);
  std::vector<std::string> keys;
  for (const auto& [k, v] : state.attributes) keys.push_back(k);
  // Positions are handed out in this order, so sorting makes the result repeatable. It is text
  // order: a hash of 1000 comes before 505.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, std::string>> added;
  std::map<long long, int> seen;  // port entries met so far, by rule code
  for (const std::string& k : keys) {
    // The counts and protocols keep their keys, since renumbering changes neither the number of
    // ports nor the rule code. Whatever else starts with "allow." must be a port entry.
    if (!k.starts_with("allow.") || k == "allow.#" || k.ends_with(".ports.#") || k.ends_with(".protocol")) continue;
    std::vector<std::string> parts;
    // Splits the key at its dots; the last part is added before the loop ends, so
    // allow.101.ports.505 gives four parts.
    for (size_t at = 0;;) {
      size_t dot = k.find('.', at);
      parts.push_back(k.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
      if (dot == std::string::npos) break;
      at = dot + 1;
    }
    long long code = 0;
    const std::string& second = parts.size() > 1 ? parts[1] : k;
    auto [end, ec] = std::from_chars(second.data(), second.data() + second.size(), code);
    // The end pointer must reach the end of the part, or a code such as "12a" would be accepted as
    // 12.
    if (parts.size() != 4 || ec != std::errc() || end != second.data() + second.size())
      return platform::Fail(platform::Errorf("migration error: found port key in unexpected format: %s", k));
    // A code not met before starts at 0 in the map, and the post-increment gives each rule its own
    // run of positions 0, 1, 2.
    added.emplace_back(platform::Sprintf("allow.%d.ports.%d", code, seen[code]++), state.attributes.at(k));
    removed.push_back(k);
  }
  // Old keys go before new ones are written. An old key may equal a new one, such as
  // allow.101.ports.0, and erasing last would then delete a migrated entry.
  for (const std::string& k : removed) state.attributes.erase(k);
  for (auto& [k, v] : added) state.attributes[k] = std::move(v);
  logPrintf("[DEBUG] Attributes after migration: %#v", state.attributes);
  return state;
}

}  // namespace provider::network
