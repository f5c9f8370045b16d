// The cluster configuration of zentara_hadrin_cluster: the `cluster_config`
// block to the API's configuration record (create) and back (read).
#include <cstdint>

#include "platform/json.h"
#include "platform/format.h"
#include "platform/timefmt.h"
#include "platform/vz/types.h"
#include "provider/analytics/resource_hadrin_cluster.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/logging.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::analytics {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::vz::ResourceDataAccess;
using provider::core::logPrintf;

namespace {

// A missing key and a value of another kind both read as "", so callers can't tell an unset text
// from an empty one; the expand functions send "" in either case unless they test for it.
std::string HadrinText(const json& block, std::string_view key) {
  auto it = block.find(key);
  return it != block.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Whole numbers pass through, other numbers go through Int64OfDouble, and whatever can't be
// converted gives 0. A number held as text also gives 0 here, while HadrinIntAt, used on the
// answer, parses such text.
std::int64_t HadrinInt(const json& block, std::string_view key) {
  auto it = block.find(key);
  if (it == block.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number()) return platform::Int64OfDouble(it->get<double>()).value_or(0);
  return 0;
}

bool HadrinBool(const json& block, std::string_view key) {
  auto it = block.find(key);
  return it != block.end() && it->is_boolean() && it->get<bool>();
}

// The texts of a list or set value, missing items skipped.
json HadrinTexts(const json& block, std::string_view key) {
  json out = json::array();
  auto it = block.find(key);
  if (it == block.end() || !it->is_array()) return out;
  for (const json& v : *it)
    if (v.is_string()) out.push_back(v);
  return out;
}

// A map value with its values as texts.
json HadrinTextMap(const json& block, std::string_view key) {
  // Starting from an object rather than a null value makes an absent map go out as {}. Values that
  // aren't texts are written as their JSON form, so true becomes "true" and 5 becomes "5".
  json out = json::object();
  auto it = block.find(key);
  if (it == block.end() || !it->is_object()) return out;
  for (auto m = it->begin(); m != it->end(); ++m) out[m.key()] = m->is_string() ? m->get<std::string>() : m->dump();
  return out;
}

// The first block of a list value, or null when it has none or it is empty.
json HadrinFirst(const json& v) {
  // A list such as [{}] or [null] counts as no block, the same as []. The expand functions rely on
  // this null to leave a whole record out of the request.
  if (!v.is_array() || v.empty() || !v[0].is_object() || v[0].empty()) return nullptr;
  return v[0];
}

// The block's first element at `path`, when there is one and it is not empty.
json configOptions(const ResourceDataAccess& d, const std::string& path) {
  auto [v, ok] = d.GetOk(path);
  if (!ok) return nullptr;
  return HadrinFirst(v);
}

std::string HadrinLastSegment(const std::string& s) {
  // Reduces a path or link to its final name: "projects/p/zones/us-central1-a" gives
  // "us-central1-a". Text without a slash comes back whole, and text ending in a slash gives "".
  std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// An answer's member of the kind the read wants, or its empty form: an
// answer lacking a record reads as an empty one.
const json& HadrinMember(const json& record, std::string_view key) {
  // The result is a reference, either into `record` or to this static null, which outlives the
  // call. The caller must keep `record` alive while using it, so don't pass a temporary and hold
  // on to the result.
  static const json null;
  if (!record.is_object()) return null;
  auto it = record.find(key);
  return it == record.end() ? null : *it;
}
// Returns a copy, unlike HadrinMember, and turns a missing or wrongly typed member into {}.
// Flatten functions given this result therefore fill in their empty forms instead of having to
// test for null.
json HadrinRecordAt(const json& record, std::string_view key) {
  const json& v = HadrinMember(record, key);
  return v.is_object() ? v : json::object();
}
json HadrinTextAt(const json& record, std::string_view key) {
  const json& v = HadrinMember(record, key);
  return v.is_string() ? v : json("");
}
json HadrinIntAt(const json& record, std::string_view key) {
  const json& v = HadrinMember(record, key);
  if (v.is_number_integer()) return v;
  // A number no 64-bit integer holds stays as it came, for the store to
  // refuse it naming the field.
  if (v.is_number_float()) {
    if (const std::optional<std::int64_t> n = platform::Int64OfDouble(v.get<double>())) return *n;
    return v;
  }
  // The JSON form of protobuf writes 64-bit integers as texts, so "500" has to read as 500.
  if (v.is_string()) {
    try {
      std::size_t used = 0;
      std::int64_t n = std::stoll(v.get<std::string>(), &used, 10);
      // The whole text must be digits stoll consumed: for "12h" it stops after 2 of 3 characters
      // and the result falls through to 0. Empty or out-of-range text makes stoll throw, which the
      // catch turns into the same 0.
      if (used == v.get_ref<const std::string&>().size()) return n;
    } catch (...) {
    }
  }
  return 0;
}
json HadrinBoolAt(const json& record, std::string_view key) {
  const json& v = HadrinMember(record, key);
  return v.is_boolean() ? v : json(false);
}
json HadrinListAt(const json& record, std::string_view key) {
  const json& v = HadrinMember(record, key);
  return v.is_array() ? v : json::array();
}
json HadrinMapAt(const json& record, std::string_view key) {
  const json& v = HadrinMember(record, key);
  return v.is_object() ? v : json::object();
}

// Null means no usable disk block, and callers then omit diskConfig entirely. When the block
// exists all three members are sent, with 0 or "" for those unset. `group` must be an object,
// because value() throws on any other kind.
json expandDiskConfig(const json& group) {
  json disk = HadrinFirst(group.value("disk_config", json::array()));
  if (disk.is_null()) return nullptr;
  return {{"bootDiskSizeGb", HadrinInt(disk, "boot_disk_size_gb")},
          {"numLocalSsds", HadrinInt(disk, "num_local_ssds")},
          {"bootDiskType", HadrinText(disk, "boot_disk_type")}};
}

// Without the block the result is an empty record, not an error, and expandClusterConfig still
// sends it. Failure comes from a network or subnetwork that can't be parsed, and the error quotes
// the text as configured.
Result<json> expandKeshClusterConfig(const ResourceDataAccess& d, const core::Config& config) {
  json out = json::object();
  json cfg = configOptions(d, "cluster_config.0.kesh_cluster_config");
  if (cfg.is_null()) return out;
  const std::string zone = HadrinText(cfg, "zone");
  out["zoneUri"] = zone;
  // An empty network or subnetwork is left out of the record rather than sent as "". A set one is
  // sent as the relative link built from the parsed value, whichever accepted form was configured.
  if (std::string network = HadrinText(cfg, "network"); !network.empty()) {
    Result<core::GlobalFieldValue> nf = core::parseGlobalFieldValue("networks", network, "project", d, config, true);
    if (!nf) return Fail(Errorf("cannot determine self_link for network %q: %s", network, nf.error()));
    out["networkUri"] = nf->RelativeLink();
  }
  if (std::string subnetwork = HadrinText(cfg, "subnetwork"); !subnetwork.empty()) {
    // Parsing is given the names of the region and zone fields to draw on. The result is then
    // adjusted before its link is built: with region "global", zone "us-central1-a" and a bare
    // name, the link uses the zone's region. A subnetwork text containing "regions/" keeps its own
    // region, and without a zone "global" stays.
    Result<core::RegionalFieldValue> sf =
        core::parseRegionalFieldValue("subnetworks", subnetwork, "project", "region", "zone", d, config, true);
    if (!sf) return Fail(Errorf("cannot determine self_link for subnetwork %q: %s", subnetwork, sf.error()));
    // A cluster in the "global" region still runs in the zone's region: a
    // bare subnetwork name is that region's.
    if (sf->Region == "global" && subnetwork.find("regions/") == std::string::npos && !zone.empty())
      sf->Region = core::getRegionFromZone(HadrinLastSegment(zone));
    out["subnetworkUri"] = sf->RelativeLink();
  }
  out["tags"] = HadrinTexts(cfg, "tags");
  out["serviceAccount"] = HadrinText(cfg, "service_account");
  // Each scope is canonicalized on the way out, while flattenKeshClusterConfig copies the answer's
  // scopes as they come. The stored list can therefore be spelled differently from the configured
  // one.
  json scopes = json::array();
  for (const json& s : HadrinTexts(cfg, "service_account_scopes"))
    scopes.push_back(core::canonicalizeServiceScope(s.get<std::string>()));
  out["serviceAccountScopes"] = std::move(scopes);
  out["internalIpOnly"] = HadrinBool(cfg, "internal_ip_only");
  out["metadata"] = HadrinTextMap(cfg, "metadata");
  return out;
}

// Shared by the master and worker groups. The machine type is cut to its last segment here and
// again in flattenInstanceGroupConfig, so a full link and a bare name end up as the same text.
json expandInstanceGroupConfig(const json& group) {
  json out = {{"numInstances", HadrinInt(group, "num_instances")},
              {"machineTypeUri", HadrinLastSegment(HadrinText(group, "machine_type"))},
              {"minCpuPlatform", HadrinText(group, "min_cpu_platform")},
              {"imageUri", HadrinText(group, "image_uri")}};
  if (json disk = expandDiskConfig(group); !disk.is_null()) out["diskConfig"] = std::move(disk);
  // Begins as an array so that a group without accelerators sends [] and not null. Items that
  // aren't objects are skipped.
  json accelerators = json::array();
  if (auto it = group.find("accelerators"); it != group.end() && it->is_array())
    for (const json& a : *it)
      if (a.is_object())
        accelerators.push_back({{"acceleratorTypeUri", HadrinText(a, "accelerator_type")},
                                {"acceleratorCount", HadrinInt(a, "accelerator_count")}});
  out["accelerators"] = std::move(accelerators);
  return out;
}

// Secondary workers send just a count and an optional disk record. The isPreemptible flag is added
// afterwards by expandClusterConfig, which knows when it applies.
json expandPreemptibleInstanceGroupConfig(const json& group) {
  json out = {{"numInstances", HadrinInt(group, "num_instances")}};
  if (json disk = expandDiskConfig(group); !disk.is_null()) out["diskConfig"] = std::move(disk);
  return out;
}

// Pairs of block key and API member, walked by both expandKerberosConfig and
// flattenKerberosConfig. A new text setting added here is carried in both directions;
// enable_kerberos and tgt_lifetime_hours are handled apart because they aren't texts.
constexpr std::pair<std::string_view, std::string_view> kKerberosTexts[] = {
    {"cross_realm_trust_admin_server", "crossRealmTrustAdminServer"},
    {"cross_realm_trust_kdc", "crossRealmTrustKdc"},
    {"cross_realm_trust_realm", "crossRealmTrustRealm"},
    {"cross_realm_trust_shared_password_uri", "crossRealmTrustSharedPasswordUri"},
    {"kdc_db_key_uri", "kdcDbKeyUri"},
    {"key_password_uri", "keyPasswordUri"},
    {"keystore_uri", "keystoreUri"},
    {"keystore_password_uri", "keystorePasswordUri"},
    {"kms_key_uri", "kmsKeyUri"},
    {"realm", "realm"},
    {"root_principal_password_uri", "rootPrincipalPasswordUri"},
    {"truststore_password_uri", "truststorePasswordUri"},
    {"truststore_uri", "truststoreUri"},
};

json expandKerberosConfig(const json& block) {
  json out = {{"enableKerberos", HadrinBool(block, "enable_kerberos")},
              {"tgtLifetimeHours", HadrinInt(block, "tgt_lifetime_hours")}};
  for (const auto& [key, api] : kKerberosTexts) out[std::string(api)] = HadrinText(block, key);
  return out;
}

json expandSecurityConfig(const json& block) {
  // A security block with no usable Kerberos block still sends a full kerberosConfig:
  // enableKerberos false, lifetime 0 and every text "".
  json kerberos = HadrinFirst(block.value("kerberos_config", json::array()));
  return {{"kerberosConfig", expandKerberosConfig(kerberos.is_null() ? json::object() : kerberos)}};
}

// The configured override_properties go out as the API's `properties`. The read doesn't reverse
// this mapping; see flattenSoftwareConfig.
json expandSoftwareConfig(const json& block) {
  return {{"properties", HadrinTextMap(block, "override_properties")},
          {"imageVersion", HadrinText(block, "image_version")},
          {"optionalComponents", HadrinTexts(block, "optional_components")}};
}

json expandInitializationActions(const json& list) {
  json out = json::array();
  for (const json& a : list) {
    if (!a.is_object()) continue;
    // The timeout is sent as a duration text, so 300 becomes "300s" and an unset one "0s";
    // extractInitTimeout turns it back into seconds on read. The actions keep their configured
    // order.
    out.push_back({{"executableFile", HadrinText(a, "script")},
                   {"executionTimeout", platform::Sprintf("%ds", HadrinInt(a, "timeout_sec"))}});
  }
  return out;
}

json flattenDiskConfig(const json& group) {
  const json& disk = HadrinMember(group, "diskConfig");
  // A group without disk data gives one empty block, [{}], not an empty list. HadrinFirst reads
  // that form as no block, so expanding it again sends no diskConfig.
  if (!disk.is_object()) return json::array({json::object()});
  return json::array({{{"boot_disk_size_gb", HadrinIntAt(disk, "bootDiskSizeGb")},
                       {"num_local_ssds", HadrinIntAt(disk, "numLocalSsds")},
                       {"boot_disk_type", HadrinTextAt(disk, "bootDiskType")}}});
}

json flattenKeshClusterConfig(const json& kesh) {
  json out = {{"tags", HadrinListAt(kesh, "tags")},
              {"service_account", HadrinTextAt(kesh, "serviceAccount")},
              {"zone", HadrinLastSegment(HadrinTextAt(kesh, "zoneUri").get<std::string>())},
              {"internal_ip_only", HadrinBoolAt(kesh, "internalIpOnly")},
              {"metadata", HadrinMapAt(kesh, "metadata")}};
  // Network, subnetwork and scopes are set just when the answer has them, so their keys stay
  // absent otherwise. The members above are written regardless, with empty forms for what is
  // missing. The zone is shortened to its name, but the network links stay as answered.
  if (std::string n = HadrinTextAt(kesh, "networkUri"); !n.empty()) out["network"] = n;
  if (std::string s = HadrinTextAt(kesh, "subnetworkUri"); !s.empty()) out["subnetwork"] = s;
  if (json scopes = HadrinListAt(kesh, "serviceAccountScopes"); !scopes.empty()) out["service_account_scopes"] = scopes;
  return json::array({out});
}

json flattenAccelerators(const json& list) {
  json out = json::array();
  for (const json& a : list) {
    if (!a.is_object()) continue;
    out.push_back({{"accelerator_type", HadrinLastSegment(HadrinTextAt(a, "acceleratorTypeUri").get<std::string>())},
                   {"accelerator_count", HadrinIntAt(a, "acceleratorCount")}});
  }
  return out;
}

// Even a null group yields one block, holding nothing but an empty disk_config.
json flattenInstanceGroupConfig(const json& group) {
  json out = json::object();
  if (group.is_object()) {
    out = {{"num_instances", HadrinIntAt(group, "numInstances")},
           {"machine_type", HadrinLastSegment(HadrinTextAt(group, "machineTypeUri").get<std::string>())},
           {"min_cpu_platform", HadrinTextAt(group, "minCpuPlatform")},
           {"image_uri", HadrinTextAt(group, "imageUri")},
           {"instance_names", HadrinListAt(group, "instanceNames")},
           {"accelerators", flattenAccelerators(HadrinListAt(group, "accelerators"))}};
  }
  // Has to follow the assignment above, which replaces the whole object and would drop a
  // disk_config set earlier.
  out["disk_config"] = flattenDiskConfig(group);
  return json::array({out});
}

json flattenPreemptibleInstanceGroupConfig(const ResourceDataAccess& d, const json& group) {
  // When the answer carries no secondary worker record, the block already held in `d` is kept as
  // it is, so its configured values don't vanish on read. With nothing held either, the result is
  // a block containing just an empty disk_config.
  if (!group.is_object()) {
    json held = d.Get("cluster_config.0.preemptible_worker_config");
    logPrintf("[DEBUG] state of preemptible is %#v", held);
    if (held.is_array() && !held.empty() && held[0].is_object()) return json::array({held[0]});
  }
  json out = json::object();
  if (group.is_object()) {
    out["num_instances"] = HadrinIntAt(group, "numInstances");
    out["instance_names"] = HadrinListAt(group, "instanceNames");
  }
  out["disk_config"] = flattenDiskConfig(group);
  return json::array({out});
}

json flattenSoftwareConfig(const ResourceDataAccess& d, const json& sw) {
  // The answer's `properties` map fills the `properties` field, and nothing in it is used to tell
  // which entries were configured. The overrides are therefore carried over from `d`; taking them
  // from the answer would mix in properties the configuration doesn't name.
  json overrides = d.Get("cluster_config.0.software_config.0.override_properties");
  return json::array({{{"image_version", HadrinTextAt(sw, "imageVersion")},
                       {"optional_components", HadrinListAt(sw, "optionalComponents")},
                       {"properties", HadrinMapAt(sw, "properties")},
                       {"override_properties", overrides.is_object() ? overrides : json::object()}}});
}

json flattenKerberosConfig(const json& k) {
  json out = {{"enable_kerberos", HadrinBoolAt(k, "enableKerberos")}, {"tgt_lifetime_hours", HadrinIntAt(k, "tgtLifetimeHours")}};
  for (const auto& [key, api] : kKerberosTexts) out[std::string(key)] = HadrinTextAt(k, api);
  return json::array({out});
}

Result<json> flattenInitializationActions(const json& list) {
  json out = json::array();
  for (const json& a : list) {
    json action = {{"script", HadrinTextAt(a, "executableFile")}};
    // An action without a timeout gets no timeout_sec key, rather than 0. One that can't be parsed
    // fails the whole list, and with it flattenClusterConfig.
    if (std::string t = HadrinTextAt(a, "executionTimeout"); !t.empty()) {
      TV_TRY(std::int64_t seconds, extractInitTimeout(t));
      action["timeout_sec"] = seconds;
    }
    out.push_back(std::move(action));
  }
  return out;
}

}  // namespace

Result<std::int64_t> extractInitTimeout(const std::string& timeout) {
  TV_TRY(platform::Duration d, platform::ParseDuration(timeout));
  // The cast truncates toward zero and doesn't round, so "1.9s" gives 1.
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// Each optional section is added when its block is present and not empty, so an unset section is
// absent from the request. keshClusterConfig is the exception: it is sent even when empty. An
// error from its network fields ends the whole expansion.
Result<json> expandClusterConfig(const ResourceDataAccess& d, const core::Config& config) {
  json conf = {{"keshClusterConfig", json::object()}};
  if (auto [bucket, ok] = d.GetOk("cluster_config.0.staging_bucket"); ok && bucket.is_string())
    conf["configBucket"] = bucket;
  TV_TRY(conf["keshClusterConfig"], expandKeshClusterConfig(d, config));
  if (json cfg = configOptions(d, "cluster_config.0.security_config"); !cfg.is_null())
    conf["securityConfig"] = expandSecurityConfig(cfg);
  if (json cfg = configOptions(d, "cluster_config.0.software_config"); !cfg.is_null())
    conf["softwareConfig"] = expandSoftwareConfig(cfg);
  if (auto [actions, ok] = d.GetOk("cluster_config.0.initialization_action"); ok && actions.is_array())
    conf["initializationActions"] = expandInitializationActions(actions);
  if (json cfg = configOptions(d, "cluster_config.0.encryption_config"); !cfg.is_null())
    conf["encryptionConfig"] = {{"keshPdKmsKeyName", HadrinText(cfg, "kms_key_name")}};
  if (json cfg = configOptions(d, "cluster_config.0.autoscaling_config"); !cfg.is_null())
    conf["autoscalingConfig"] = {{"policyUri", HadrinText(cfg, "policy_uri")}};
  // Both texts are sent once the block exists, "" standing for the one not set. The block's
  // idle_start_time is filled by the read and isn't sent.
  if (json cfg = configOptions(d, "cluster_config.0.lifecycle_config"); !cfg.is_null())
    conf["lifecycleConfig"] = {{"idleDeleteTtl", HadrinText(cfg, "idle_delete_ttl")},
                               {"autoDeleteTime", HadrinText(cfg, "auto_delete_time")}};
  if (json cfg = configOptions(d, "cluster_config.0.master_config"); !cfg.is_null()) {
    logPrintf("[INFO] got master_config");
    conf["masterConfig"] = expandInstanceGroupConfig(cfg);
  }
  if (json cfg = configOptions(d, "cluster_config.0.worker_config"); !cfg.is_null()) {
    logPrintf("[INFO] got worker config");
    conf["workerConfig"] = expandInstanceGroupConfig(cfg);
  }
  if (json cfg = configOptions(d, "cluster_config.0.preemptible_worker_config"); !cfg.is_null()) {
    logPrintf("[INFO] got preemptible worker config");
    conf["secondaryWorkerConfig"] = expandPreemptibleInstanceGroupConfig(cfg);
    // The flag needs a positive count: 2 instances send isPreemptible true, while 0 sends the
    // record without it. This must come after the assignment above, which replaces the record.
    if (HadrinInt(cfg, "num_instances") > 0) conf["secondaryWorkerConfig"]["isPreemptible"] = true;
  }
  return conf;
}

Result<json> flattenClusterConfig(const ResourceDataAccess& d, const json& answer) {
  // An answer that isn't an object reads as an empty record. The local copy also has to live to
  // the end of the function, since the HadrinMember references below point into it.
  const json cfg = answer.is_object() ? answer : json::object();
  // Create sends staging_bucket as configBucket, but the read stores the answer's configBucket in
  // `bucket` and keeps staging_bucket from `d`. A bucket that wasn't configured thus shows up in
  // `bucket` while staging_bucket stays "".
  json staging = d.Get("cluster_config.0.staging_bucket");
  json data = {{"staging_bucket", staging.is_string() ? staging : json("")},
               {"bucket", HadrinTextAt(cfg, "configBucket")},
               {"kesh_cluster_config", flattenKeshClusterConfig(HadrinRecordAt(cfg, "keshClusterConfig"))},
               {"security_config", json::array()},
               {"software_config", flattenSoftwareConfig(d, HadrinRecordAt(cfg, "softwareConfig"))},
               {"master_config", flattenInstanceGroupConfig(HadrinMember(cfg, "masterConfig"))},
               {"worker_config", flattenInstanceGroupConfig(HadrinMember(cfg, "workerConfig"))},
               {"preemptible_worker_config",
                flattenPreemptibleInstanceGroupConfig(d, HadrinMember(cfg, "secondaryWorkerConfig"))},
               {"encryption_config", json::array()},
               {"autoscaling_config", json::array()},
               {"lifecycle_config", json::array()}};
  // The security, encryption, autoscaling and lifecycle lists start empty and gain a block just
  // when the answer has that record, unlike the group and software lists, which get a block either
  // way.
  if (const json& sec = HadrinMember(cfg, "securityConfig"); sec.is_object())
    data["security_config"] =
        json::array({{{"kerberos_config", flattenKerberosConfig(HadrinRecordAt(sec, "kerberosConfig"))}}});
  if (const json& enc = HadrinMember(cfg, "encryptionConfig"); enc.is_object())
    data["encryption_config"] = json::array({{{"kms_key_name", HadrinTextAt(enc, "keshPdKmsKeyName")}}});
  if (const json& as = HadrinMember(cfg, "autoscalingConfig"); as.is_object())
    data["autoscaling_config"] = json::array({{{"policy_uri", HadrinTextAt(as, "policyUri")}}});
  if (const json& lc = HadrinMember(cfg, "lifecycleConfig"); lc.is_object())
    data["lifecycle_config"] = json::array({{{"idle_delete_ttl", HadrinTextAt(lc, "idleDeleteTtl")},
                                             {"auto_delete_time", HadrinTextAt(lc, "autoDeleteTime")},
                                             {"idle_start_time", HadrinTextAt(lc, "idleStartTime")}}});
  // With no actions in the answer the key is left out of the block altogether, not set to an empty
  // list.
  if (json actions = HadrinListAt(cfg, "initializationActions"); !actions.empty()) {
    TV_TRY(data["initialization_action"], flattenInitializationActions(actions));
  }
  return json::array({data});
}

}  // namespace provider::analytics
