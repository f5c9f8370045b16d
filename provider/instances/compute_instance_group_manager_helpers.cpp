/*
 * Holds what instance group manager resources share: schema blocks, conversions between
 * configuration and API JSON, a type check of the service's answers, and the waits for operations
 * and for a stable group. The expand functions build request JSON from configured blocks, and the
 * flatten functions turn an answer back into blocks of the same shape. Both sides read through
 * small lookup helpers that give a null for a missing level and 0 for a missing integer, so an
 * absent member needs no special case. A regional flag adds the few members that a zonal manager
 * does not have.
 */
#include "provider/instances/compute_instance_group_manager_helpers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <set>

#include "platform/json.h"
#include "platform/format.h"
#include "platform/vz/resource.h"
#include "platform/vz/validation.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/service_operations.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::instances {

using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::ResourceData;
using platform::vz::Value;
using provider::core::logPrintf;

namespace igm {

int WaitMinutes(const ResourceData& d, std::string_view op) { return core::WaitMinutes(d.Timeout(op)); }

Status WaitOperation(const core::Config& config, const json& op, const std::string& project,
                     std::string_view activity, int minutes) {
  // Uses the beta client without testing it, so the config should come from `ConfigOf`, which
  // refuses one that lacks it.
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, config.clientComputeBeta->rest(), op, project, activity, minutes);
}

// On success neither the pointer nor its beta client is null, so callers need to test only the
// result.
Result<const core::Config*> ConfigOf(const platform::vz::Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config || !config->clientComputeBeta) return Fail("the provider is not configured");
  return config;
}

// Integers come as numbers, or as decimal text for 64-bit members.
std::int64_t IntOf(const json& v) {
  // The integer test has to come before the general number test, which is true for integers as
  // well and would send large values through a double and lose digits.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) return platform::Int64OfDouble(v.get<double>()).value_or(0);
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    std::int64_t out = 0;
    // Reads the leading digits and ignores the rest: "300" gives 300 and "12x" gives 12. Empty
    // text, text without digits and a number too large for 64 bits leave `out` at 0.
    std::from_chars(s.data(), s.data() + s.size(), out);
    return out;
  }
  return 0;
}

Status SetOrFail(ResourceData& d, std::string_view key, const Value& v) {
  if (Status s = d.Set(key, v); !s) return Fail(Sprintf("Error setting %s in state: %s", key, s.error()));
  return platform::Ok();
}

json LinksV1(const json& links) {
  json out = json::array();
  if (!links.is_array()) return out;
  // Elements that are not text are dropped, so the result can be shorter than the input.
  for (const json& l : links)
    if (l.is_string()) out.push_back(core::ConvertSelfLinkToV1(l.get<std::string>()));
  return out;
}

namespace {
using core::Want;
// Paths start at the manager: "[]" stands for the elements of a list and "{}" for the values of an
// object, as `disks` is keyed by device name. `autoDelete` is text because it holds a rule such as
// "NEVER", not a flag.
constexpr core::MemberCheck kManagerMembers[] = {
    {"baseInstanceName", Want::kText},
    {"name", Want::kText},
    {"zone", Want::kText},
    {"description", Want::kText},
    {"targetSize", Want::kInt},
    {"targetPools", Want::kTexts},
    {"namedPorts[].name", Want::kText},
    {"namedPorts[].port", Want::kInt},
    {"statefulPolicy.preservedState.disks{}.autoDelete", Want::kText},
    {"fingerprint", Want::kText},
    {"instanceGroup", Want::kText},
    {"selfLink", Want::kText},
    {"autoHealingPolicies[].healthCheck", Want::kText},
    {"autoHealingPolicies[].initialDelaySec", Want::kInt},
    {"versions[].name", Want::kText},
    {"versions[].instanceTemplate", Want::kText},
    {"versions[].targetSize.percent", Want::kInt},
    {"versions[].targetSize.fixed", Want::kInt},
    {"updatePolicy.maxSurge.fixed", Want::kInt},
    {"updatePolicy.maxSurge.percent", Want::kInt},
    {"updatePolicy.maxUnavailable.fixed", Want::kInt},
    {"updatePolicy.maxUnavailable.percent", Want::kInt},
    {"updatePolicy.minReadySec", Want::kInt},
    {"updatePolicy.minimalAction", Want::kText},
    {"updatePolicy.type", Want::kText},
};
// Checked on top of the common members, and for regional managers only.
constexpr core::MemberCheck kRegionalManagerMembers[] = {
    {"region", Want::kText},
    {"distributionPolicy.zones[].zone", Want::kText},
    {"updatePolicy.instanceRedistributionType", Want::kText},
};
}  // namespace

// `IntOf` reads a value of the wrong kind, such as a bool or a list, as 0, which would look like a
// real setting in the state. Checking the answer before it is flattened turns such a value into an
// error.
platform::Status CheckManagerAnswer(const json& manager, bool regional) {
  TV_TRY(core::AnswerView m, core::AnswerView::Of("InstanceGroupManager", manager));
  TV_TRY_STATUS(m.Check(kManagerMembers));
  if (regional) TV_TRY_STATUS(m.Check(kRegionalManagerMembers));
  return platform::Ok();
}

}  // namespace igm

namespace {

// Returns a reference into `obj` or to one shared null, so `obj` must outlive the result and must
// not be a temporary. Because a null is accepted as input, calls can be nested: a missing outer
// member simply gives null for the inner one.
const json& Member(const json& obj, std::string_view key) {
  static const json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// A missing key, a null and a real 0 all give 0, so a caller cannot tell an unset number from
// zero.
std::int64_t IntKey(const Value& block, std::string_view key) { return igm::IntOf(Member(block, key)); }

std::string Upper(std::string s) {
  // `toupper` is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The first block of a list of at most one, or null.
const Value& FirstBlock(const Value& list) {
  // A list whose first element is null, as an empty block can be, counts as having no block.
  static const Value kNull;
  if (!list.is_array() || list.empty() || !list[0].is_object()) return kNull;
  return list[0];
}

// {percent: p, fixed: null} when p > 0, else {fixed: f, percent: null}.
json FixedOrPercent(std::int64_t fixed, std::int64_t percent) {
  // Both members are present in either case. The update merges into the stored record, so going
  // from 3 fixed to 20 percent has to send "fixed" as null, or the old 3 would stay beside the new
  // percentage. With both at 0 the result is a fixed 0.
  if (percent > 0) return {{"percent", percent}, {"fixed", nullptr}};
  return {{"fixed", fixed}, {"percent", nullptr}};
}

}  // namespace

platform::vz::SchemaMap instanceGroupManagerVersionBlock() {
  using namespace platform::vz;
  // The schema lets a `target_size` hold both numbers; `expandVersions` then uses the percentage
  // if it is at least 1.
  return {
      {"name", String().Optional()},
      {"instance_template", String().Required()
                                .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkRelativePaths))},
      {"target_size", ListOf(SchemaMap{{"fixed", Int().Optional()},
                                       {"percent", Int().Optional().Validate(IntBetween(0, 100))}})
                          .Optional()
                          .MaxItems(1)},
  };
}

platform::vz::SchemaMap instanceGroupManagerNamedPortBlock() {
  using namespace platform::vz;
  return {{"name", String().Required()}, {"port", Int().Required()}};
}

platform::vz::SchemaMap instanceGroupManagerAutoHealingBlock() {
  using namespace platform::vz;
  return {{"health_check", String().Required()
                               .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkRelativePaths))},
          {"initial_delay_sec", Int().Required().Validate(IntBetween(0, 3600))}};
}

platform::vz::SchemaMap instanceGroupManagerStatefulDiskBlock() {
  using namespace platform::vz;
  // The rule is accepted in any case and kept upper-cased, as the API takes it.
  return {{"device_name", String().Required()},
          {"delete_rule", String()
                              .Optional()
                              .Default("NEVER")
                              .Validate(StringInSlice({"NEVER", "ON_PERMANENT_INSTANCE_DELETION"}, true))
                              .StateFunc([](const Value& v) { return Upper(v.is_string() ? v.get<std::string>() : ""); })}};
}

platform::vz::SchemaMap instanceGroupManagerUpdatePolicyBlock(bool regional) {
  using namespace platform::vz;
  // The ConflictsWith paths are absolute, so this block has to sit in the schema under the key
  // `update_policy`. The fixed limits are also Computed: when left out of the configuration they
  // take the service's value without showing a change.
  SchemaMap m = {
      {"minimal_action", String().Required().Validate(StringInSlice({"RESTART", "REPLACE"}, false))},
      {"type", String().Required().Validate(StringInSlice({"OPPORTUNISTIC", "PROACTIVE"}, false))},
      {"max_surge_fixed", Int().Optional().Computed().ConflictsWith({"update_policy.0.max_surge_percent"})},
      {"max_surge_percent",
       Int().Optional().ConflictsWith({"update_policy.0.max_surge_fixed"}).Validate(IntBetween(0, 100))},
      {"max_unavailable_fixed",
       Int().Optional().Computed().ConflictsWith({"update_policy.0.max_unavailable_percent"})},
      {"max_unavailable_percent",
       Int().Optional().ConflictsWith({"update_policy.0.max_unavailable_fixed"}).Validate(IntBetween(0, 100))},
      {"min_ready_sec", Int().Optional().Validate(IntBetween(0, 3600))},
  };
  // An empty value is allowed and treated as equal to "PROACTIVE", so leaving the key out does not
  // show a difference when the service answers with that default. `expandUpdatePolicy` leaves an
  // empty value out of the request.
  if (regional)
    m.emplace("instance_redistribution_type",
              String()
                  .Optional()
                  .Validate(StringInSlice({"PROACTIVE", "NONE", ""}, false))
                  .DiffSuppress(core::emptyOrDefaultStringSuppress("PROACTIVE")));
  return m;
}

// A missing or empty list gives an empty array rather than null.
json getNamedPortsBeta(const Value& ports) {
  json out = json::array();
  if (!ports.is_array()) return out;
  for (const Value& p : ports) {
    if (!p.is_object()) continue;
    json port = {{"name", core::memberText(p, "name")}, {"port", IntKey(p, "port")}};
    out.push_back(std::move(port));
  }
  return out;
}

// The port goes through `IntOf`, so a port given as the text "8080" is stored as the number 8080.
Value flattenNamedPortsBeta(const json& ports) {
  Value out = Value::array();
  if (!ports.is_array()) return out;
  for (const json& p : ports)
    out.push_back({{"name", core::memberText(p, "name")}, {"port", igm::IntOf(Member(p, "port"))}});
  return out;
}

json expandAutoHealingPolicies(const Value& policies) {
  json out = json::array();
  if (!policies.is_array()) return out;
  for (const Value& p : policies) {
    if (!p.is_object()) continue;
    json policy = json::object();
    if (std::string hc = core::memberText(p, "health_check"); !hc.empty()) policy["healthCheck"] = hc;
    // A delay of 0 is left out of the request; `flattenAutoHealingPolicies` reads a missing delay
    // as 0, so the configured value and the state still agree.
    if (std::int64_t delay = IntKey(p, "initial_delay_sec"); delay != 0) policy["initialDelaySec"] = delay;
    out.push_back(std::move(policy));
  }
  return out;
}

Value flattenAutoHealingPolicies(const json& policies) {
  Value out = Value::array();
  if (!policies.is_array()) return out;
  for (const json& p : policies)
    out.push_back({{"health_check", core::memberText(p, "healthCheck")},
                   {"initial_delay_sec", igm::IntOf(Member(p, "initialDelaySec"))}});
  return out;
}

// Turns the list of blocks into an object keyed by device name: device "data" with rule "never"
// becomes {"preservedState": {"disks": {"data": {"autoDelete": "NEVER"}}}}. Of two blocks for the
// same device the later would win, which is why `statefulDiskDevicesDiff` refuses duplicates.
// Without any disk the result is nullopt, and the caller decides what to send.
std::optional<json> expandStatefulPolicy(const Value& disks) {
  json map = json::object();
  if (disks.is_array())
    for (const Value& disk : disks) {
      if (!disk.is_object()) continue;
      map[core::memberText(disk, "device_name")] = {{"autoDelete", Upper(core::memberText(disk, "delete_rule"))}};
    }
  if (map.empty()) return std::nullopt;
  return json{{"preservedState", {{"disks", std::move(map)}}}};
}

// Refuses a repeated device while planning, before `expandStatefulPolicy` could fold the two
// blocks into one and lose a rule.
Status statefulDiskDevicesDiff(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta) {
  (void)meta;
  const Value disks = d.Get("stateful_disk");
  if (!disks.is_array()) return platform::Ok();
  std::set<std::string> seen;
  for (const Value& disk : disks) {
    // A block whose device name is missing or not text is skipped, as there is nothing to compare
    // yet.
    if (!disk.is_object() || !disk.contains("device_name") || !disk["device_name"].is_string()) continue;
    const std::string device = disk["device_name"].get<std::string>();
    // `insert` reports false in `second` when the name is already in the set, so the first repeat
    // ends the check.
    if (!seen.insert(device).second)
      return Fail(Sprintf("stateful_disk: device_name %q is given more than once; give each device one delete_rule",
                          device));
  }
  return platform::Ok();
}

// The blocks follow the order of the answer's object, which need not be the order in the
// configuration. A policy without preserved disks gives an empty list.
Value flattenStatefulPolicy(const json& policy) {
  Value out = Value::array();
  const json& disks = Member(Member(policy, "preservedState"), "disks");
  if (!disks.is_object()) return out;
  for (const auto& [device, disk] : disks.items())
    out.push_back({{"device_name", device}, {"delete_rule", core::memberText(disk, "autoDelete")}});
  return out;
}

json expandVersions(const Value& versions) {
  json out = json::array();
  if (!versions.is_array()) return out;
  for (const Value& v : versions) {
    if (!v.is_object()) continue;
    json version = json::object();
    if (std::string name = core::memberText(v, "name"); !name.empty()) version["name"] = name;
    if (std::string tmpl = core::memberText(v, "instance_template"); !tmpl.empty()) version["instanceTemplate"] = tmpl;
    json size = json::object();
    if (const Value& ts = FirstBlock(Member(v, "target_size")); !ts.is_null()) {
      // The percentage wins when it is at least 1: fixed 2 with percent 50 sends only {"percent":
      // 50}. Otherwise the fixed number is sent, 0 included, so a block with both at 0 gives
      // {"fixed": 0}.
      if (std::int64_t percent = IntKey(ts, "percent"); percent >= 1)
        size["percent"] = percent;
      else
        size["fixed"] = IntKey(ts, "fixed");
    }
    // A version without a `target_size` block sends an empty object here, which differs from the
    // fixed 0 of a block that holds zeros.
    version["targetSize"] = std::move(size);
    out.push_back(std::move(version));
  }
  return out;
}

Value flattenVersions(const json& versions) {
  Value out = Value::array();
  if (!versions.is_array()) return out;
  for (const json& v : versions) {
    Value size = Value::array();
    const json& ts = Member(v, "targetSize");
    // Only a size above 0 makes a block, and the percentage is tried first as in `expandVersions`.
    // A version whose size is missing or 0 gets an empty `target_size` list.
    if (std::int64_t percent = igm::IntOf(Member(ts, "percent")); percent > 0)
      size.push_back({{"percent", percent}});
    else if (std::int64_t fixed = igm::IntOf(Member(ts, "fixed")); fixed > 0)
      size.push_back({{"fixed", fixed}});
    // The template link is converted so that the state keeps the v1 form even if the answer's link
    // names another API version.
    out.push_back({{"name", core::memberText(v, "name")},
                   {"instance_template", core::ConvertSelfLinkToV1(core::memberText(v, "instanceTemplate"))},
                   {"target_size", std::move(size)}});
  }
  return out;
}

json expandUpdatePolicy(const Value& policies, bool regional) {
  json out = json::object();
  const Value& p = FirstBlock(policies);
  // Without a block the result is an empty object, so the limits and the wait below are not sent
  // at all.
  if (p.is_null()) return out;
  if (std::string a = core::memberText(p, "minimal_action"); !a.empty()) out["minimalAction"] = a;
  if (std::string t = core::memberText(p, "type"); !t.empty()) out["type"] = t;
  if (regional)
    if (std::string r = core::memberText(p, "instance_redistribution_type"); !r.empty())
      out["instanceRedistributionType"] = r;
  // Takes the percentage when it is above 0, else the fixed number, so a surge with neither set
  // goes out as a fixed 0.
  out["maxSurge"] = FixedOrPercent(IntKey(p, "max_surge_fixed"), IntKey(p, "max_surge_percent"));
  out["maxUnavailable"] = FixedOrPercent(IntKey(p, "max_unavailable_fixed"), IntKey(p, "max_unavailable_percent"));
  // Always sent, 0 too: the manager's update merges the record, so a wait
  // set back to 0 that stayed out would keep the old one.
  out["minReadySec"] = IntKey(p, "min_ready_sec");
  return out;
}

Value flattenUpdatePolicy(const json& policy, bool regional) {
  Value out = Value::array();
  if (!policy.is_object()) return out;
  const json& surge = Member(policy, "maxSurge");
  const json& unavailable = Member(policy, "maxUnavailable");
  // Numbers missing from the answer become 0: {"maxSurge": {"percent": 20}} gives a fixed 0 and a
  // percent 20. `FixedOrPercent` reads that pair as 20 percent again, so the round trip keeps the
  // choice.
  Value block = {{"max_surge_fixed", igm::IntOf(Member(surge, "fixed"))},
                 {"max_surge_percent", igm::IntOf(Member(surge, "percent"))},
                 {"max_unavailable_fixed", igm::IntOf(Member(unavailable, "fixed"))},
                 {"max_unavailable_percent", igm::IntOf(Member(unavailable, "percent"))},
                 {"min_ready_sec", igm::IntOf(Member(policy, "minReadySec"))},
                 {"minimal_action", core::memberText(policy, "minimalAction")},
                 {"type", core::memberText(policy, "type")}};
  // The zonal schema does not declare this key, so it is added for regional managers only.
  if (regional) block["instance_redistribution_type"] = core::memberText(policy, "instanceRedistributionType");
  out.push_back(std::move(block));
  return out;
}

platform::vz::StateRefreshFunc waitForInstancesRefreshFunc(getInstanceManagerFunc getter, ResourceData& d,
                                                           const core::Config& config) {
  // The getter is moved into the function, but `d` and `config` are held by reference and must
  // outlive it. Each call fetches the manager afresh and maps it to "created", "creating" or
  // "error".
  return [getter = std::move(getter), &d, &config]() -> platform::vz::Refreshed {
    Result<std::optional<json>> manager = getter(d, config);
    if (!manager) {
      logPrintf("[WARNING] Error in fetching manager while waiting for instances to come up: %s\n", manager.error());
      return {.result = {}, .state = "error", .error = manager.error()};
    }
    const std::string name = core::Text(d, "name");
    // Nothing to test: the wait ends instead of polling a group that is gone.
    if (!*manager)
      return {.result = {},
              .state = "error",
              .error = platform::Error(Sprintf("Instance group manager %q is gone while waiting for its instances",
                                               name))};
    // The service leaves out a false `isStable` (and then an empty
    // `status`): a group that is not stable yet.
    const json& stable = Member(Member(**manager, "status"), "isStable");
    if (stable.is_null()) return {.result = false, .state = "creating", .error = std::nullopt};
    // A status that is present but not a bool is an error rather than "creating", as waiting
    // longer would not explain it.
    if (!stable.is_boolean())
      return {.result = {},
              .state = "error",
              .error = platform::Error(
                  Sprintf("Instance group manager %q reports no stability status to wait for", name))};
    if (stable.get<bool>()) return {.result = true, .state = "created", .error = std::nullopt};
    return {.result = false, .state = "creating", .error = std::nullopt};
  };
}

Status waitForStableInstanceGroupManager(getInstanceManagerFunc getter, ResourceData& d,
                                         const core::Config& config) {
  platform::vz::StateChangeConf conf;
  // The refresh function fills `.error` whenever it reports "error", and that is what ends the
  // wait; the state name is listed here only as one the wait knows.
  conf.pending = {"creating", "error"};
  conf.target = {"created"};
  conf.refresh = waitForInstancesRefreshFunc(std::move(getter), d, config);
  // The limit is the create timeout, whichever operation calls this.
  conf.timeout = d.Timeout("create");
  // `env` supplies the clock and has to live until the wait returns. The refresh function's
  // references stay valid too, because the wait finishes inside this call.
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  Result<std::any> waited = conf.WaitForState(*env.clock);
  if (!waited) return Fail(waited.error());
  return platform::Ok();
}

}  // namespace provider::instances
