/*
 * Converts virtual-machine configuration blocks to compute API records and back, and decides
 * whether a scheduling block changed. The expand functions take a value or read the resource data
 * by path, and the flatten functions take API answers. Both go through the same small readers,
 * which turn an absent member into empty text, false or an empty list, so sparse input still
 * converts. Errors arise from a malformed scheduling block or a network link that cannot be
 * parsed. The interface converters build on those for access configs and alias ranges.
 */
#include "provider/instances/compute_instance_helpers.h"

#include <set>
#include <tuple>
#include <vector>

#include "platform/format.h"
#include "platform/vz/validation.h"
#include "provider/core/field_helpers.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/validation.h"

namespace provider::instances {

using platform::Fail;
using platform::Sprintf;

namespace {

// Null becomes empty text, so callers treat unset and "" alike. Strings come back without JSON
// quotes, and other kinds of value go through `valueText`.
std::string Str(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return core::valueText(v);
}

// A member of a configuration block or an API record, as text ("" when
// absent).
std::string InstanceHelpersMember(const json& obj, std::string_view key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it == obj.end() ? std::string() : Str(*it);
}

// Reads leniently and without failing: the texts "true" and "1" count as true, while "TRUE", the
// number 1 and null all give false.
bool Flag(const json& obj, std::string_view key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  if (it == obj.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_string()) return it->get<std::string>() == "true" || it->get<std::string>() == "1";
  return false;
}

// Returns a reference into `obj` or to a shared empty list, so callers can loop without a copy.
// `obj` must outlive the result; a null or non-array member reads as empty.
const json& Items(const json& obj, std::string_view key) {
  static const json kEmpty = json::array();
  if (!obj.is_object()) return kEmpty;
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : kEmpty;
}

// Sets a member unless its text is empty (the typed clients leave empty
// members out).
void PutText(json& rec, std::string_view key, const std::string& value) {
  if (!value.empty()) rec[std::string(key)] = value;
}

// The result may refer to `v` itself, so do not keep it beyond the life of a temporary argument.
const json& AsList(const Value& v) {
  static const json kEmpty = json::array();
  return v.is_array() ? v : kEmpty;
}

// A node affinity as a comparable value: key, operator and the set of values.
using Affinity = std::tuple<std::string, std::string, std::set<std::string>>;
// Sets at both levels make order and duplicates irrelevant: values [a, b] and [b, a] under the
// same key and operator compare equal.
std::set<Affinity> AffinitySet(const Value& affinities) {
  std::set<Affinity> out;
  for (const Value& a : AsList(affinities)) {
    std::set<std::string> values;
    for (const Value& v : Items(a, "values")) values.insert(Str(v));
    out.emplace(InstanceHelpersMember(a, "key"), InstanceHelpersMember(a, "operator"), std::move(values));
  }
  return out;
}

// The first block of a list value, or an empty block.
Value InstanceHelpersFirstBlock(const Value& list) {
  if (list.is_array() && !list.empty() && list[0].is_object()) return list[0];
  return Value::object();
}

// Keeps an absent key (null) distinct from false or "", which `Flag` and `InstanceHelpersMember`
// would merge.
Value MemberOrNull(const Value& block, std::string_view key) {
  auto it = block.find(key);
  return it == block.end() ? Value() : *it;
}

}  // namespace

std::shared_ptr<const platform::vz::SchemaMap> instanceSchedulingNodeAffinitiesElemSchema() {
  using namespace platform::vz;
  return BlockOf({
      {"key", String().Required().ForceNew()},
      {"operator", String().Required().ForceNew().Validate(StringInSlice({"IN", "NOT_IN"}, false))},
      {"values", SetOf(String()).Required().ForceNew()},
  });
}

// A block that lacks a key is not the same as no block. [{"preemptible": true}] gives
// `automaticRestart` false, `preemptible` true, an empty `onHostMaintenance` and an empty
// `nodeAffinities`, whereas [] gives `automaticRestart` true and nothing else.
Result<json> expandScheduling(const Value& value) {
  json rec = json::object();
  if (value.is_null() || (value.is_array() && value.empty())) {
    rec["automaticRestart"] = true;
    return rec;
  }
  // A null element fails here too, because it is not an object. After this check `value[0]` can be
  // read freely.
  if (!value.is_array() || value.size() != 1 || !value[0].is_object() || value[0].empty())
    return Fail("expected exactly one scheduling block");
  const Value& block = value[0];
  rec["automaticRestart"] = Flag(block, "automatic_restart");
  rec["preemptible"] = Flag(block, "preemptible");
  // Assigned directly rather than through `PutText`, so an empty text is still sent.
  rec["onHostMaintenance"] = InstanceHelpersMember(block, "on_host_maintenance");
  json affinities = json::array();
  for (const Value& a : Items(block, "node_affinities")) {
    json values = json::array();
    for (const Value& v : Items(a, "values")) values.push_back(Str(v));
    json na = json::object();
    PutText(na, "key", InstanceHelpersMember(a, "key"));
    PutText(na, "operator", InstanceHelpersMember(a, "operator"));
    // Inside an affinity empty members are left out, unlike the list itself, which is sent even
    // when it is empty.
    if (!values.empty()) na["values"] = std::move(values);
    affinities.push_back(std::move(na));
  }
  rec["nodeAffinities"] = std::move(affinities);
  return rec;
}

Value flattenScheduling(const json& scheduling) {
  Value block = Value::object();
  block["on_host_maintenance"] = InstanceHelpersMember(scheduling, "onHostMaintenance");
  block["preemptible"] = Flag(scheduling, "preemptible");
  // A missing or null `automaticRestart` leaves the key out of the block, since storing false
  // would make an unreported setting look switched off.
  if (scheduling.is_object())
    if (auto it = scheduling.find("automaticRestart"); it != scheduling.end() && !it->is_null())
      block["automatic_restart"] = Flag(scheduling, "automaticRestart");
  Value affinities = Value::array();
  for (const json& a : Items(scheduling, "nodeAffinities")) {
    Value values = Value::array();
    for (const json& v : Items(a, "values")) values.push_back(Str(v));
    affinities.push_back({{"key", InstanceHelpersMember(a, "key")}, {"operator", InstanceHelpersMember(a, "operator")}, {"values", values}});
  }
  block["node_affinities"] = std::move(affinities);
  // An empty record still yields one block, with empty text, false and an empty affinity list.
  return Value::array({std::move(block)});
}

// A block without any settings still counts: it becomes a record holding just the type, which
// requests an access config with nothing else specified.
json expandAccessConfigs(const Value& configs) {
  json out = json::array();
  for (const Value& c : AsList(configs)) {
    json rec = {{"type", "ONE_TO_ONE_NAT"}};
    PutText(rec, "natIP", InstanceHelpersMember(c, "nat_ip"));
    PutText(rec, "networkTier", InstanceHelpersMember(c, "network_tier"));
    const std::string ptr = InstanceHelpersMember(c, "public_ptr_domain_name");
    if (!ptr.empty()) {
      // The flag and the name are sent together, and `flattenAccessConfigs` relies on the flag to
      // decide whether to read the name back.
      rec["setPublicPtr"] = true;
      rec["publicPtrDomainName"] = ptr;
    }
    out.push_back(std::move(rec));
  }
  return out;
}

// Each range gives one record in the same position, even when both of its texts are empty and the
// record is {}.
json expandAliasIpRanges(const Value& ranges) {
  json out = json::array();
  for (const Value& r : AsList(ranges)) {
    json rec = json::object();
    PutText(rec, "ipCidrRange", InstanceHelpersMember(r, "ip_cidr_range"));
    PutText(rec, "subnetworkRangeName", InstanceHelpersMember(r, "subnetwork_range_name"));
    out.push_back(std::move(rec));
  }
  return out;
}

// Stops at the first interface that fails, so a caller gets records for all interfaces or an
// error, not a partial list.
Result<json> expandNetworkInterfaces(const ResourceDataAccess& d, const core::Config& config) {
  const Value configs = d.Get("network_interface");
  json out = json::array();
  for (size_t i = 0; i < AsList(configs).size(); ++i) {
    // Fields are read by path, such as "network_interface.0.network", because the subnetwork
    // parser takes the path of its project field rather than a value.
    const std::string prefix = Sprintf("network_interface.%d.", i);
    const std::string network = Str(d.Get(prefix + "network"));
    const std::string subnetwork = Str(d.Get(prefix + "subnetwork"));
    if (network.empty() && subnetwork.empty()) return Fail("exactly one of network or subnetwork must be provided");

    Result<core::GlobalFieldValue> nf = core::ParseNetworkFieldValue(network, d, config);
    if (!nf) return Fail(Sprintf("cannot determine self_link for network %q: %s", network, nf.error()));
    // Both parsers run even if one of the two texts is empty, and `PutText` below drops whichever
    // link comes out empty.
    Result<core::RegionalFieldValue> sf =
        core::ParseSubnetworkFieldValueWithProjectField(subnetwork, prefix + "subnetwork_project", d, config);
    if (!sf) return Fail(Sprintf("cannot determine self_link for subnetwork %q: %s", subnetwork, sf.error()));

    json rec = json::object();
    PutText(rec, "network", nf->RelativeLink());
    PutText(rec, "subnetwork", sf->RelativeLink());
    PutText(rec, "networkIP", Str(d.Get(prefix + "network_ip")));
    json access = expandAccessConfigs(d.Get(prefix + "access_config"));
    // An empty list is left out of the record, so an interface without access configs carries no
    // `accessConfigs` member.
    if (!access.empty()) rec["accessConfigs"] = std::move(access);
    json aliases = expandAliasIpRanges(d.Get(prefix + "alias_ip_range"));
    if (!aliases.empty()) rec["aliasIpRanges"] = std::move(aliases);
    out.push_back(std::move(rec));
  }
  return out;
}

// The address is returned beside the blocks so that `flattenNetworkInterfaces` need not search
// them again.
std::pair<Value, std::string> flattenAccessConfigs(const json& accessConfigs) {
  Value out = Value::array();
  std::string natIP;
  // The conditional yields a temporary copy of the list, which the range-for keeps alive for the
  // whole loop.
  for (const json& ac : accessConfigs.is_array() ? accessConfigs : json::array()) {
    Value m = {{"nat_ip", InstanceHelpersMember(ac, "natIP")}, {"network_tier", InstanceHelpersMember(ac, "networkTier")}};
    // Without the flag the key stays absent from the block, even if the record holds a domain
    // name.
    if (Flag(ac, "setPublicPtr")) m["public_ptr_domain_name"] = InstanceHelpersMember(ac, "publicPtrDomainName");
    if (natIP.empty()) natIP = InstanceHelpersMember(ac, "natIP");
    out.push_back(std::move(m));
  }
  return {std::move(out), natIP};
}

Value flattenAliasIpRange(const json& ranges) {
  Value out = Value::array();
  for (const json& r : ranges.is_array() ? ranges : json::array())
    out.push_back({{"ip_cidr_range", InstanceHelpersMember(r, "ipCidrRange")},
                   {"subnetwork_range_name", InstanceHelpersMember(r, "subnetworkRangeName")}});
  return out;
}

Result<FlattenedNetworkInterfaces> flattenNetworkInterfaces(const ResourceDataAccess& d, const core::Config& config,
                                                            const json& interfaces) {
  FlattenedNetworkInterfaces out;
  for (const json& iface : interfaces.is_array() ? interfaces : json::array()) {
    auto [access, natIP] = flattenAccessConfigs(Items(iface, "accessConfigs"));
    const std::string subnetwork = InstanceHelpersMember(iface, "subnetwork");
    // The link is parsed for its project and region; the block itself stores the link in v1 form.
    TV_TRY(core::RegionalFieldValue sf, core::ParseSubnetworkFieldValue(subnetwork, d, config));
    Value m = {{"network_ip", InstanceHelpersMember(iface, "networkIP")},
               {"network", core::ConvertSelfLinkToV1(InstanceHelpersMember(iface, "network"))},
               {"subnetwork", core::ConvertSelfLinkToV1(subnetwork)},
               {"subnetwork_project", sf.Project},
               {"access_config", std::move(access)},
               {"alias_ip_range", flattenAliasIpRange(Items(iface, "aliasIpRanges"))}};
    if (std::string name = InstanceHelpersMember(iface, "name"); !name.empty()) m["name"] = name;
    out.interfaces.push_back(std::move(m));

    // Region and external address are overwritten on each pass, while the internal address keeps
    // its first non-empty value. With natIP A on the first interface and none on the second,
    // `externalIP` ends up empty.
    out.region = sf.Region;
    if (out.internalIP.empty()) out.internalIP = InstanceHelpersMember(iface, "networkIP");
    out.externalIP = natIP;
  }
  return out;
}

json expandServiceAccounts(const Value& configs) {
  json out = json::array();
  for (const Value& c : AsList(configs)) {
    std::string email = InstanceHelpersMember(c, "email");
    std::vector<std::string> scopes;
    for (const Value& s : Items(c, "scopes")) scopes.push_back(Str(s));
    // The placeholder is not undone on reading: `flattenServiceAccounts` returns whatever email
    // the record holds.
    json rec = {{"email", email.empty() ? std::string("default") : email}};
    // With no scopes the member is left out rather than sent as an empty list.
    if (!scopes.empty()) rec["scopes"] = core::canonicalizeServiceScopes(scopes);
    out.push_back(std::move(rec));
  }
  return out;
}

Value flattenServiceAccounts(const json& accounts) {
  Value out = Value::array();
  for (const json& a : accounts.is_array() ? accounts : json::array()) {
    Value scopes = Value::array();
    for (const json& s : Items(a, "scopes")) scopes.push_back(Str(s));
    out.push_back({{"email", InstanceHelpersMember(a, "email")}, {"scopes", std::move(scopes)}});
  }
  return out;
}

std::optional<json> resourceInstanceTags(const ResourceDataAccess& d) {
  const Value tags = d.Get("tags");
  // Null and empty differ: null gives no record, while an empty list gives a record without
  // `items` but with the fingerprint if there is one. That lets a caller tell cleared tags from
  // absent ones.
  if (tags.is_null()) return std::nullopt;
  json rec = json::object();
  json items = json::array();
  for (const Value& t : AsList(tags)) items.push_back(Str(t));
  if (!items.empty()) rec["items"] = std::move(items);
  PutText(rec, "fingerprint", Str(d.Get("tags_fingerprint")));
  return rec;
}

std::optional<json> expandShieldedVmConfigs(const ResourceDataAccess& d) {
  // Must come before the reads below, which address block 0 by path.
  if (!d.GetOk("shielded_instance_config").second) return std::nullopt;
  // Anything that is not a boolean, such as null for an unset key, counts as false, so all three
  // members have a value.
  auto flag = [&](std::string_view key) {
    const Value v = d.Get(Sprintf("shielded_instance_config.0.%s", key));
    return v.is_boolean() && v.get<bool>();
  };
  return json{{"enableSecureBoot", flag("enable_secure_boot")},
              {"enableVtpm", flag("enable_vtpm")},
              {"enableIntegrityMonitoring", flag("enable_integrity_monitoring")}};
}

std::optional<json> expandDisplayDevice(const ResourceDataAccess& d) {
  const Value v = d.Get("enable_display");
  // False and unset give the same result, so this record cannot express switching the display off.
  if (!v.is_boolean() || !v.get<bool>()) return std::nullopt;
  return json{{"enableDisplay", true}};
}

bool schedulingHasChange(const platform::vz::Accessor& d) {
  // A cheap exit when the framework sees no difference; the comparison below filters out
  // differences that are merely a matter of affinity order.
  if (!d.HasChange("scheduling")) return false;
  auto [o, n] = d.GetChange("scheduling");
  const Value oldBlock = InstanceHelpersFirstBlock(o), newBlock = InstanceHelpersFirstBlock(n);
  // Compared as raw values, so null and false differ: removing a block that held `preemptible`
  // false counts as a change, because the missing block reads as {}.
  for (std::string_view key : {"automatic_restart", "preemptible", "on_host_maintenance"})
    if (MemberOrNull(oldBlock, key) != MemberOrNull(newBlock, key)) return true;
  // Here null and an empty list are equal, since `AffinitySet` turns both into an empty set.
  return AffinitySet(MemberOrNull(oldBlock, "node_affinities")) !=
         AffinitySet(MemberOrNull(newBlock, "node_affinities"));
}

}  // namespace provider::instances
