/*
 * Implements the create, read, update and delete of a Hadrin cluster and builds the schema they
 * work from. Each operation first obtains the configured client, the project and the short region.
 * A create sends the expanded configuration, and an update fills a sparse record from a table that
 * pairs changed keys with mask paths; both drop empty members, wait for the returned operation and
 * finish with the read, which rewrites the state from the service's answer. Changes that an update
 * cannot carry are either marked ForceNew in the schema or refused by the custom diff while
 * planning.
 */
#include "provider/analytics/resource_hadrin_cluster.h"

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/timefmt.h"
#include "platform/vz/diff.h"
#include "platform/vz/hash.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/core/api_clients.h"
#include "provider/core/client_operations.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::analytics {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Diagnostics;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// The key groups: a present block none of whose group's keys is set is
// refused.
const std::vector<std::string> kClusterConfigKeys = {
    "cluster_config.0.staging_bucket",        "cluster_config.0.kesh_cluster_config",
    "cluster_config.0.master_config",         "cluster_config.0.worker_config",
    "cluster_config.0.preemptible_worker_config", "cluster_config.0.security_config",
    "cluster_config.0.software_config",       "cluster_config.0.initialization_action",
    "cluster_config.0.encryption_config",     "cluster_config.0.autoscaling_config",
    "cluster_config.0.lifecycle_config",
};

// Joins the parts as they are and adds no dot, so either the prefix must end with one or each key
// must begin with one. Both styles occur below.
std::vector<std::string> HadrinPrefixed(const std::string& prefix, std::initializer_list<const char*> keys) {
  std::vector<std::string> out;
  for (const char* k : keys) out.push_back(prefix + k);
  return out;
}

// Like the other key vectors this one is filled during static initialization, so the schema must
// not be built from another file's static initializer, where the vectors might still be empty.
const std::vector<std::string> kKeshClusterConfigKeys =
    HadrinPrefixed("cluster_config.0.kesh_cluster_config.0.", {"zone", "network", "subnetwork", "tags", "service_account",
                                                         "service_account_scopes", "internal_ip_only", "metadata"});
const std::vector<std::string> kPreemptibleWorkerKeys = {"cluster_config.0.preemptible_worker_config.0.num_instances",
                                                         "cluster_config.0.preemptible_worker_config.0.disk_config"};
// A disk_config satisfies the group check of the block around it, but must still set one of its
// own three keys, hence a separate list.
const std::vector<std::string> kPreemptibleWorkerDiskConfigKeys =
    HadrinPrefixed("cluster_config.0.preemptible_worker_config.0.disk_config.0.",
             {"num_local_ssds", "boot_disk_size_gb", "boot_disk_type"});
const std::vector<std::string> kClusterSoftwareConfigKeys =
    HadrinPrefixed("cluster_config.0.software_config.0.", {"image_version", "override_properties", "optional_components"});
// idle_start_time is left out because it is computed and cannot be configured.
const std::vector<std::string> kLifecycleKeys = {"cluster_config.0.lifecycle_config.0.idle_delete_ttl",
                                                 "cluster_config.0.lifecycle_config.0.auto_delete_time"};

// resolveHadrinImageVersion: the leftmost match counts.
const RE2& HadrinImageVersionPattern() {
  // Compiled once, on the first call. "1.3.7-deb9" gives 1, 3, 7 and deb9; "1.3-deb9" leaves
  // Subminor empty, and "1.3" leaves both optional groups empty. No group can contain a dot, a
  // hyphen or white space.
  static const RE2 re(
      R"((?P<Major>[^\s.-]+)\.(?P<Minor>[^\s.-]+)(?:\.(?P<Subminor>[^\s.-]+))?(?:\-(?P<Distr>[^\s.-]+))?)");
  return re;
}

// The fields that no update request carries: a change of one of them would
// be planned, "applied" without a request, and planned again forever.
struct HadrinFixedField {
  std::string_view changed;  // the key whose change is looked at
  std::string_view named;    // the key the refusal names
};
// These keys have neither ForceNew in the schema nor a row in kHadrinMaskTable. A new field that
// lacks both needs a row here. Blocks such as security_config are watched as a whole, so adding or
// removing the block counts as a change too, while the message names the key inside it.
constexpr HadrinFixedField kHadrinFixedFields[] = {
    {"cluster_config.0.master_config.0.num_instances", "cluster_config.0.master_config.0.num_instances"},
    {"cluster_config.0.security_config", "cluster_config.0.security_config.0.kerberos_config"},
    {"cluster_config.0.software_config.0.optional_components",
     "cluster_config.0.software_config.0.optional_components"},
    {"cluster_config.0.encryption_config", "cluster_config.0.encryption_config.0.kms_key_name"},
    {"cluster_config.0.autoscaling_config", "cluster_config.0.autoscaling_config.0.policy_uri"},
};

Status hadrinClusterFixedFieldsCustomDiff(platform::vz::ResourceDiff& d, const Meta&) {
  // Without an id there is no cluster yet and all values are still open. Without this exit a first
  // create that sets, say, the number of masters would be refused as a change.
  if (d.Id().empty()) return platform::Ok();
  // The first changed row in table order ends the check, so a plan with several such changes
  // reports one of them at a time.
  for (const HadrinFixedField& f : kHadrinFixedFields)
    if (d.HasChange(f.changed)) return Fail(Errorf("%s cannot be changed on an existing cluster", f.named));
  return platform::Ok();
}

// One update-mask row: a changed key puts its member into the record.
enum class HadrinMaskMember : std::uint8_t { kLabels, kWorkers, kSecondaryWorkers, kIdleTtl, kAutoDelete };
// The key is the path in the configuration, the member selects the case in
// resourceHadrinClusterUpdate, and the path goes into the updateMask as written. The path uses the
// API's own naming, so preemptible_worker_config appears there as secondary_worker_config.
struct HadrinMaskRow {
  std::string_view key;
  HadrinMaskMember member;
  std::string_view path;
};
// The order of the two lifecycle rows matters. The idle_delete_ttl case assigns a new
// lifecycleConfig and the auto_delete_time case adds to it; with the rows swapped, a change of
// both would lose the auto-delete time from the body while the mask still named it.
constexpr HadrinMaskRow kHadrinMaskTable[] = {
    {"labels", HadrinMaskMember::kLabels, "labels"},
    {"cluster_config.0.worker_config.0.num_instances", HadrinMaskMember::kWorkers,
     "config.worker_config.num_instances"},
    {"cluster_config.0.preemptible_worker_config.0.num_instances", HadrinMaskMember::kSecondaryWorkers,
     "config.secondary_worker_config.num_instances"},
    {"cluster_config.0.lifecycle_config.0.idle_delete_ttl", HadrinMaskMember::kIdleTtl,
     "config.lifecycle_config.idle_delete_ttl"},
    {"cluster_config.0.lifecycle_config.0.auto_delete_time", HadrinMaskMember::kAutoDelete,
     "config.lifecycle_config.auto_delete_time"},
};

// Keys whose values are maps of the API (labels, metadata, properties): left
// out when empty, as every empty member is; other objects are records,
// which are sent even when empty.
bool HadrinIsMapMember(const std::string& key) {
  // Goes by the bare key name at whatever depth it occurs. A map member missing from this list
  // would be treated as a record: entries with empty values would be removed from it, and it would
  // be sent even when empty.
  return key == "labels" || key == "metadata" || key == "properties";
}

// The record as the client encodes it: no member whose value is empty.
void PruneHadrinRecord(json& record) {
  // The loop header has no step because the end of the body either erases the member or moves on.
  for (auto it = record.begin(); it != record.end();) {
    json& v = *it;
    // Maps are not entered, so a label whose value is the empty string survives. Records are
    // entered but never removed: {"workerConfig": {"numInstances": 0}} becomes {"workerConfig":
    // {}}.
    if (v.is_object() && !HadrinIsMapMember(it.key())) PruneHadrinRecord(v);
    if (v.is_array())
      for (json& e : v)
        if (e.is_object()) PruneHadrinRecord(e);
    // Zero, false and the empty string count as empty here, so such a value cannot reach the
    // service through a pruned body. Array elements stay in place even when they end up as empty
    // records; an array is dropped only if it has no elements.
    const bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
                       (v.is_boolean() && !v.get<bool>()) || (v.is_number_integer() && v.get<std::int64_t>() == 0) ||
                       (v.is_number_float() && v.get<double>() == 0) || (v.is_array() && v.empty()) ||
                       (v.is_object() && v.empty() && HadrinIsMapMember(it.key()));
    // erase returns the iterator after the removed member; advancing the old one after an erase
    // would be undefined behaviour.
    it = empty ? record.erase(it) : std::next(it);
  }
}

Result<const core::Config*> HadrinConfig(const Meta& meta) {
  // Each of the four operations starts here, so a provider without settings or without a Hadrin
  // client ends in an error message and not in a null dereference.
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  if (!config->clientHadrinBeta) return Fail("the Hadrin client is not configured");
  return config;
}

std::string HadrinClusterText(const ResourceData& d, const char* key) { return core::Text(d, key); }

}  // namespace

// The region may be written as a path or a link. Using its last segment in all operations keeps
// request paths, the cluster id and the stored region in one form, and lets the create compare it
// with "global".
std::string hadrinRegion(const platform::vz::ResourceDataAccess& d) {
  return std::string(core::lastPathSegment(core::Text(d, "region")));
}

namespace {

// Dereferences without a check. Callers must have obtained the config from HadrinConfig, which
// returns an error when the client is null.
core::api::HadrinV1beta2& HadrinClient(const core::Config& config) { return *config.clientHadrinBeta; }

// The path parameters shared by the get, patch and delete calls. The create passes just project
// and region, because its cluster name travels in the body.
platform::rest::Params HadrinClusterPath(const std::string& project, const std::string& region, const std::string& name) {
  return {{"projectId", project}, {"region", region}, {"clusterName", name}};
}

// The result is an object even when no labels are set. The create leaves an empty one out; the
// update assigns it, and pruning then drops it while the mask still names "labels".
json HadrinLabels(const ResourceData& d) {
  json out = json::object();
  for (const auto& [k, v] : core::expandStringMap(d, "labels")) out[k] = v;
  return out;
}

// The same block sits under the master, worker and preemptible groups. The keys are absolute paths
// that differ for each parent, so the caller supplies them, and it also adds the group check of
// the enclosing block to the returned schema.
platform::vz::Schema DiskConfigSchema(const std::vector<std::string>& keys) {
  using namespace platform::vz;
  return ListOf(SchemaMap{
                    {"num_local_ssds", Int().Optional().Computed().ForceNew().AtLeastOneOf(keys)},
                    {"boot_disk_size_gb",
                     Int().Optional().Computed().ForceNew().AtLeastOneOf(keys).Validate(IntAtLeast(10))},
                    {"boot_disk_type", String()
                                           .Optional()
                                           .ForceNew()
                                           .AtLeastOneOf(keys)
                                           .Default("pd-standard")
                                           .Validate(StringInSlice({"pd-standard", "pd-ssd", ""}, false))},
                })
      .Optional()
      .Computed()
      .MaxItems(1);
}

// An accelerator by its type's name and its count: a type given as a link
// is the one the service reads back by name.
int hadrinAcceleratorHash(const platform::vz::Value& item) {
  // Not a well-formed element; it gets a fixed hash and the lookups below, which would throw on a
  // value that is not an object, are avoided.
  if (!item.is_object()) return 0;
  const json type = item.value("accelerator_type", json(""));
  const json count = item.value("accelerator_count", json(0));
  std::string name = type.is_string() ? type.get<std::string>() : std::string();
  // Keeps what follows the last slash. A type written as "zones/z/acceleratorTypes/gpu-a" with
  // count 2 is hashed as "gpu-a-2-", the same as the bare "gpu-a", so both forms are the same
  // element of the set. A name without a slash is used whole.
  if (std::size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  return platform::vz::HashString(Sprintf("%s-%d-", name, count.is_number_integer() ? count.get<std::int64_t>() : 0));
}

// The master or worker group block, its key groups built from its key.
platform::vz::Schema instanceConfigSchema(const std::string& parent) {
  using namespace platform::vz;
  // For the parent "master_config" this yields "cluster_config.0.master_config". It has no
  // trailing dot, so the key lists below begin with ".0." themselves.
  const std::string p = "cluster_config.0." + parent;
  const std::vector<std::string> keys =
      HadrinPrefixed(p, {".0.num_instances", ".0.image_uri", ".0.machine_type", ".0.min_cpu_platform", ".0.disk_config",
                   ".0.accelerators"});
  const std::vector<std::string> diskKeys =
      HadrinPrefixed(p, {".0.disk_config.0.num_local_ssds", ".0.disk_config.0.boot_disk_size_gb",
                   ".0.disk_config.0.boot_disk_type"});
  // num_instances is the one configurable scalar here without ForceNew. For workers a change goes
  // out through kHadrinMaskTable, for masters it is refused by kHadrinFixedFields. instance_names
  // is computed and therefore belongs to no key group.
  return ListOf(SchemaMap{
                    {"num_instances", Int().Optional().Computed().AtLeastOneOf(keys)},
                    {"image_uri", String().Optional().Computed().ForceNew().AtLeastOneOf(keys)},
                    {"machine_type", String()
                                         .Optional()
                                         .Computed()
                                         .ForceNew()
                                         .AtLeastOneOf(keys)
                                         .DiffSuppress(core::compareResourceNames)},
                    {"min_cpu_platform", String().Optional().Computed().ForceNew().AtLeastOneOf(keys)},
                    {"disk_config", DiskConfigSchema(diskKeys).AtLeastOneOf(keys)},
                    {"accelerators", SetOf(SchemaMap{
                                               {"accelerator_type", String().Required().ForceNew().DiffSuppress(core::compareResourceNames)},
                                               {"accelerator_count", Int().Required().ForceNew()},
                                           })
                                         .Optional()
                                         .ForceNew()
                                         .AtLeastOneOf(keys)
                                         .SetHash(hadrinAcceleratorHash)},
                    {"instance_names", ListOf(String()).Computed()},
                })
      .Optional()
      .Computed()
      .MaxItems(1)
      .AtLeastOneOf(kClusterConfigKeys);
}

// Brings each scope to its canonical spelling before it is stored. A value that is not a string is
// turned into its JSON text first, so the function has a string to work on in either case.
std::string HadrinScopeState(const platform::vz::Value& v) {
  return core::canonicalizeServiceScope(v.is_string() ? v.get<std::string>() : v.dump());
}

// None of these keys is ForceNew, since a change anywhere in security_config of an existing
// cluster is refused by the custom diff. Within a Kerberos block kms_key_uri and
// root_principal_password_uri are required. Passwords are not given as such: the keys hold the
// URIs of encrypted files.
platform::vz::SchemaMap KerberosSchema() {
  using namespace platform::vz;
  return {
      {"cross_realm_trust_admin_server",
       String().Optional().Description("The admin server (IP or host name) of the remote trusted realm.")},
      {"cross_realm_trust_kdc", String().Optional().Description("The KDC (IP or host name) of the remote trusted realm.")},
      {"cross_realm_trust_realm",
       String().Optional().Description("The remote realm the cluster's KDC trusts in a cross-realm trust.")},
      {"cross_realm_trust_shared_password_uri",
       String().Optional().Description(
           "The storage URI of a KMS-encrypted file with the password shared by the cluster's realm and the remote "
           "realm.")},
      {"enable_kerberos", Bool().Optional().Description("Whether the cluster is kerberized.")},
      {"kdc_db_key_uri",
       String().Optional().Description("The storage URI of a KMS-encrypted file with the master key of the KDC database.")},
      {"key_password_uri",
       String().Optional().Description("The storage URI of a KMS-encrypted file with the password of the given key.")},
      {"keystore_uri",
       String().Optional().Description(
           "The storage URI of the SSL keystore; without it the service uses a self-signed certificate.")},
      {"keystore_password_uri",
       String().Optional().Description(
           "The storage URI of a KMS-encrypted file with the password of the given keystore.")},
      {"kms_key_uri", String().Required().Description("The URI of the KMS key that encrypts the sensitive files.")},
      {"realm",
       String().Optional().Description(
           "The name of the cluster's Kerberos realm; without it the upper-cased domain of the host names.")},
      {"root_principal_password_uri",
       String().Required().Description(
           "The storage URI of a KMS-encrypted file with the root principal's password.")},
      {"tgt_lifetime_hours", Int().Optional().Description("The lifetime of the ticket-granting ticket, in hours.")},
      {"truststore_password_uri",
       String().Optional().Description(
           "The storage URI of a KMS-encrypted file with the password of the given truststore.")},
      {"truststore_uri",
       String().Optional().Description(
           "The storage URI of the SSL truststore; without it the service uses a self-signed certificate.")},
  };
}

// The block occurs at most once, which is why the key paths in this file use index 0. When adding
// a member, settle how a change is handled: ForceNew for a replacement, a row in kHadrinMaskTable
// with its case in the update, or a row in kHadrinFixedFields for a refusal.
platform::vz::Schema ClusterConfigSchema() {
  using namespace platform::vz;
  const std::vector<std::string>& kesh = kKeshClusterConfigKeys;
  // staging_bucket and override_properties are the user's input; bucket and properties are purely
  // computed. Keeping them as separate keys lets the service report its own values without their
  // looking like a change of the configuration.
  SchemaMap fields{
      {"staging_bucket", String().Optional().ForceNew().AtLeastOneOf(kClusterConfigKeys)},
      {"bucket", String().Computed()},
      {"kesh_cluster_config",
       ListOf(SchemaMap{
                  // Sent as written, read by its last segment: its name, path
                  // and link are one zone.
                  {"zone",
                   String().Optional().Computed().ForceNew().AtLeastOneOf(kesh).DiffSuppress(core::CompareLocationForms())},
                  {"network", String()
                                  .Optional()
                                  .Computed()
                                  .ForceNew()
                                  .AtLeastOneOf(kesh)
                                  .ConflictsWith({"cluster_config.0.kesh_cluster_config.0.subnetwork"})
                                  .DiffSuppress(core::compareSelfLinkOrResourceName)},
                  {"subnetwork", String()
                                     .Optional()
                                     .ForceNew()
                                     .AtLeastOneOf(kesh)
                                     .ConflictsWith({"cluster_config.0.kesh_cluster_config.0.network"})
                                     .DiffSuppress(core::compareSelfLinkOrResourceName)},
                  {"tags", SetOf(String()).Optional().ForceNew().AtLeastOneOf(kesh)},
                  {"service_account", String().Optional().ForceNew().AtLeastOneOf(kesh)},
                  {"service_account_scopes", SetOf(String().StateFunc(HadrinScopeState))
                                                 .Optional()
                                                 .Computed()
                                                 .ForceNew()
                                                 .AtLeastOneOf(kesh)
                                                 .SetHash(core::stringScopeHashcode)},
                  {"internal_ip_only", Bool().Optional().ForceNew().AtLeastOneOf(kesh).Default(false)},
                  {"metadata", MapOf(String()).Optional().ForceNew().AtLeastOneOf(kesh)},
              })
           .Optional()
           .Computed()
           .MaxItems(1)
           .AtLeastOneOf(kClusterConfigKeys)},
      {"master_config", instanceConfigSchema("master_config")},
      {"worker_config", instanceConfigSchema("worker_config")},
      {"preemptible_worker_config",
       ListOf(SchemaMap{
                  {"num_instances", Int().Optional().Computed().AtLeastOneOf(kPreemptibleWorkerKeys)},
                  {"disk_config", DiskConfigSchema(kPreemptibleWorkerDiskConfigKeys).AtLeastOneOf(kPreemptibleWorkerKeys)},
                  {"instance_names", ListOf(String()).Computed()},
              })
           .Optional()
           .Computed()
           .MaxItems(1)
           .AtLeastOneOf(kClusterConfigKeys)},
      {"security_config", ListOf(SchemaMap{{"kerberos_config", ListOf(KerberosSchema())
                                                                    .Required()
                                                                    .MaxItems(1)
                                                                    .Description("Kerberos related configuration")}})
                              .Optional()
                              .MaxItems(1)
                              .Description("Security related configuration")},
      {"software_config",
       ListOf(SchemaMap{
                  {"image_version", String()
                                        .Optional()
                                        .Computed()
                                        .ForceNew()
                                        .AtLeastOneOf(kClusterSoftwareConfigKeys)
                                        .DiffSuppress(hadrinImageVersionDiffSuppress)},
                  {"override_properties",
                   MapOf(String()).Optional().ForceNew().AtLeastOneOf(kClusterSoftwareConfigKeys)},
                  {"properties", MapOf(String()).Computed()},
                  {"optional_components",
                   SetOf(String().Validate(StringInSlice({"COMPONENT_UNSPECIFIED", "ANACONDA", "DRUID", "HIVE_WEBHCAT",
                                                          "JUPYTER", "KERBEROS", "PRESTO", "ZEPPELIN", "ZOOKEEPER"},
                                                         false)))
                       .Optional()
                       .AtLeastOneOf(kClusterSoftwareConfigKeys)},
              })
           .Optional()
           .Computed()
           .MaxItems(1)
           .AtLeastOneOf(kClusterConfigKeys)},
      {"initialization_action", ListOf(SchemaMap{
                                           {"script", String().Required().ForceNew()},
                                           {"timeout_sec", Int().Optional().Default(300).ForceNew()},
                                       })
                                    .Optional()
                                    .ForceNew()
                                    .AtLeastOneOf(kClusterConfigKeys)},
      {"encryption_config", ListOf(SchemaMap{{"kms_key_name", String().Required()}})
                                .Optional()
                                .MaxItems(1)
                                .AtLeastOneOf(kClusterConfigKeys)},
      {"autoscaling_config",
       ListOf(SchemaMap{{"policy_uri", String().Required()}}).Optional().MaxItems(1).AtLeastOneOf(kClusterConfigKeys)},
      {"lifecycle_config",
       ListOf(SchemaMap{
                  {"idle_delete_ttl", String().Optional().AtLeastOneOf(kLifecycleKeys)},
                  {"idle_start_time", String().Computed()},
                  {"auto_delete_time", String()
                                           .Optional()
                                           .AtLeastOneOf(kLifecycleKeys)
                                           .DiffSuppress(core::timestampDiffSuppress(platform::kRFC3339NanoLayout))},
              })
           .Optional()
           .MaxItems(1)
           .AtLeastOneOf(kClusterConfigKeys)},
  };
  // Optional and computed together: a configuration without the block takes over what the read
  // reports instead of planning its removal.
  return ListOf(std::move(fields)).Optional().Computed().MaxItems(1);
}

}  // namespace

// All failed checks are collected, so the user sees them in one go: "1a-" breaks both the
// first-letter and the last-character rule. A value that is not a string is treated as empty,
// which fails the three pattern checks.
Diagnostics validateHadrinClusterName(const json& v, const std::string& key) {
  Diagnostics out;
  const std::string value = v.is_string() ? v.get<std::string>() : std::string();
  // The character set and the two ends are tested separately so that each has its own message. The
  // static patterns are compiled once and reused by later calls.
  static const RE2 chars("^[a-z0-9-]+$"), first("^[a-z]"), last("[a-z0-9]$");
  if (value.size() > 55) out.errors.push_back(Errorf("%q cannot be longer than 55 characters", key));
  if (!RE2::PartialMatch(value, chars))
    out.errors.push_back(Errorf("%q can only contain lowercase letters, numbers and hyphens", key));
  if (!RE2::PartialMatch(value, first)) out.errors.push_back(Errorf("%q must start with a letter", key));
  if (!RE2::PartialMatch(value, last)) out.errors.push_back(Errorf("%q must end with a number or a letter", key));
  return out;
}

// Fills the parts from the first place in the text where the pattern fits, so surrounding text
// does not cause a failure. "preview" is an error, because a major and a minor part joined by a
// dot are the minimum.
Result<hadrinImageVersion> parseHadrinImageVersion(const std::string& version) {
  hadrinImageVersion v;
  re2::StringPiece input(version);
  if (!RE2::FindAndConsume(&input, HadrinImageVersionPattern(), &v.major, &v.minor, &v.subminor, &v.osName))
    return Fail(Errorf("invalid image version %q", version));
  return v;
}

// Returns true when the configured version is satisfied by the running one, so that no difference
// is planned. The comparison is one-sided: "1.3" in the configuration accepts a cluster at
// "1.3.7-deb9", but a configured "1.3.7" does not accept a stored "1.3". Since image_version is
// ForceNew, returning false for two differing texts leads to a new cluster.
bool hadrinImageVersionDiffSuppress(const std::string&, const std::string& old_value, const std::string& new_value,
                                    const platform::vz::ResourceDataAccess*) {
  Result<hadrinImageVersion> oldV = parseHadrinImageVersion(old_value);
  // A version that cannot be parsed, including the empty one before the first create, leaves the
  // difference standing.
  if (!oldV) return false;
  Result<hadrinImageVersion> newV = parseHadrinImageVersion(new_value);
  if (!newV) return false;
  if (newV->major != oldV->major || newV->minor != oldV->minor) return false;
  // A part the configuration leaves out accepts any value. Configured "1.3-deb9" matches
  // "1.3.7-deb9", while "1.3.5-deb9" does not.
  if (!newV->subminor.empty() && newV->subminor != oldV->subminor) return false;
  if (newV->osName.empty()) return true;
  return newV->osName == oldV->osName;
}

// Builds the full cluster record, starts the create and waits for its operation. The id is set
// between the two, and the state is filled by the read at the end.
Status resourceHadrinClusterCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, HadrinConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string region = hadrinRegion(d);
  json cluster = {{"clusterName", HadrinClusterText(d, "name")}, {"projectId", project}};
  TV_TRY(cluster["config"], expandClusterConfig(d, *config));
  if (json labels = HadrinLabels(d); !labels.empty()) cluster["labels"] = std::move(labels);
  // Stops before any request is sent. The region has already been shortened, so a region written
  // as a path ending in "global" is caught as well.
  if (region == "global" && cluster["config"]["keshClusterConfig"].value("zoneUri", "").empty())
    return Fail("zone is mandatory when region is set to 'global'");
  PruneHadrinRecord(cluster);
  // Pruning removes a config that is null, though not one that is an empty record. This puts it
  // back so that the request has the member in either case.
  if (!cluster.contains("config")) cluster["config"] = json::object();

  Result<json> op = HadrinClient(*config).Call(config->context, "projects.regions.clusters.create",
                                         {.path = {{"projectId", project}, {"region", region}}, .body = cluster});
  // A refused call leaves the id unset, so no cluster is recorded in the state.
  if (!op) return Fail(Errorf("Error creating Hadrin cluster: %s", op.error()));
  const std::string name = cluster.value("clusterName", "");
  // Set before the wait, so that a cluster whose creation outlasts the timeout stays in the state
  // and can be read, changed or deleted later.
  d.SetId(Sprintf("projects/%s/regions/%s/clusters/%s", project, region, name));
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  if (Status st = core::hadrinClusterOperationWait(env, HadrinClient(*config).rest(), std::any(*op),
                                                   "creating Hadrin cluster", core::WaitMinutes(d.Timeout("create")));
      !st) {
    // An operation that ended in an error made no cluster; one still running
    // when the wait ran out may yet make it, and the next read finds it by
    // the configured name and region.
    core::ClearIdIfOperationFailed(d, st.error());
    // A remaining id means the cluster may still appear, so the planned values are kept along with
    // it. The error is returned in both cases and the create counts as failed.
    if (!d.Id().empty()) core::KeepPlannedValues(d);
    return st;
  }
  logPrintf("[INFO] Hadrin cluster %s has been created", name);
  return resourceHadrinClusterRead(d, meta);
}

// Finds the cluster by the configured project, region and name, not by parsing the id. Create and
// update both end here, so computed values reach the state in one place.
Status resourceHadrinClusterRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, HadrinConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string region = hadrinRegion(d);
  const std::string name = HadrinClusterText(d, "name");
  Result<json> got = HadrinClient(*config).Call(config->context, "projects.regions.clusters.get",
                                          {.path = HadrinClusterPath(project, region, name)});
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Hadrin Cluster %q", name));
  // An answer that is not an object is replaced by an empty record, because value() throws on
  // other JSON types.
  const json cluster = got->is_object() ? *got : json::object();
  (void)d.Set("name", cluster.value("clusterName", json("")).is_string() ? cluster.value("clusterName", json(""))
                                                                         : json(""));
  (void)d.Set("project", project);
  (void)d.Set("region", region);
  // The default covers an absent member; the type check after it covers one that is present but
  // null or otherwise not an object.
  json labels = cluster.value("labels", json::object());
  (void)d.Set("labels", labels.is_object() ? labels : json::object());
  TV_TRY(json cfg, flattenClusterConfig(d, cluster.value("config", json::object())));
  // Unlike the plain keys above, a failure to store this nested block ends the read with an error.
  TV_TRY_STATUS(d.Set("cluster_config", cfg));
  return platform::Ok();
}

// Sends one patch with the changed keys from kHadrinMaskTable and waits for its operation. Keys
// outside the table do not arrive here as changes to send: the plan has already refused them or
// turned them into a replacement.
Status resourceHadrinClusterUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, HadrinConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string region = hadrinRegion(d);
  const std::string name = HadrinClusterText(d, "name");
  json cluster = {{"clusterName", name}, {"projectId", project}, {"config", json::object()}};
  // This reference stays valid while "labels" is added to the cluster, because nlohmann::json
  // keeps object members in a std::map by default. It is not used again after the loop, when
  // pruning alters the record.
  json& conf = cluster["config"];
  std::string mask;
  for (const HadrinMaskRow& row : kHadrinMaskTable) {
    if (!d.HasChange(row.key)) continue;
    const json value = d.Get(row.key);
    switch (row.member) {
      case HadrinMaskMember::kLabels:
        // The whole map is sent, not just the changed entries, since the mask names "labels" as a
        // unit.
        cluster["labels"] = HadrinLabels(d);
        break;
      case HadrinMaskMember::kWorkers:
        conf["workerConfig"] = {{"numInstances", value}};
        break;
      case HadrinMaskMember::kSecondaryWorkers:
        conf["secondaryWorkerConfig"] = {{"numInstances", value}};
        break;
      case HadrinMaskMember::kIdleTtl:
        conf["lifecycleConfig"] = {{"idleDeleteTtl", value}};
        break;
      case HadrinMaskMember::kAutoDelete:
        // The object already exists if the idle time changed as well, and its idleDeleteTtl must
        // be kept.
        if (!conf.contains("lifecycleConfig")) conf["lifecycleConfig"] = json::object();
        conf["lifecycleConfig"]["autoDeleteTime"] = value;
        break;
    }
    // The comma goes in front of each path but the first: changed labels and a new worker count
    // give "labels,config.worker_config.num_instances".
    if (!mask.empty()) mask += ",";
    mask += row.path;
  }
  // When none of the table's keys changed there is nothing to send, and the update consists of the
  // read alone.
  if (!mask.empty()) {
    // A member that was changed to an empty value disappears from the body, but its path stays in
    // the mask. Scaling secondary workers to 0 sends an empty secondaryWorkerConfig together with
    // config.secondary_worker_config.num_instances.
    PruneHadrinRecord(cluster);
    if (!cluster.contains("config")) cluster["config"] = json::object();
    TV_TRY(json op, HadrinClient(*config).Call(config->context, "projects.regions.clusters.patch",
                                         {.path = HadrinClusterPath(project, region, name),
                                          .query = {{"updateMask", mask}},
                                          .body = cluster}));
    core::OperationEnv env = core::RequestOperationEnvFor(*config);
    // An operation that fails or outlasts the update timeout returns its error here, and the read
    // below is skipped.
    TV_TRY_STATUS(core::hadrinClusterOperationWait(env, HadrinClient(*config).rest(), std::any(op),
                                                   "updating Hadrin cluster ", core::WaitMinutes(d.Timeout("update"))));
    logPrintf("[INFO] Hadrin cluster %s has been updated ", d.Id());
  }
  return resourceHadrinClusterRead(d, meta);
}

// Requests the deletion and waits for it. The id is cleared on two paths only: when the service
// answers 404, and after the operation has finished.
Status resourceHadrinClusterDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, HadrinConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  const std::string region = hadrinRegion(d);
  const std::string name = HadrinClusterText(d, "name");
  logPrintf("[DEBUG] Deleting Hadrin cluster %s", name);
  Result<json> op = HadrinClient(*config).Call(config->context, "projects.regions.clusters.delete",
                                         {.path = HadrinClusterPath(project, region, name)});
  if (!op) {
    // A cluster that is already gone is deleted.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[WARN] Removing %s because it's gone", Sprintf("Hadrin Cluster %q", name));
      d.SetId("");
      return platform::Ok();
    }
    // Other errors leave the id in place, so the cluster remains in the state and the delete can
    // be repeated.
    return Fail(op.error());
  }
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  // A wait that fails or runs out returns before the id is cleared, as the cluster may still
  // exist.
  TV_TRY_STATUS(core::hadrinClusterOperationWait(env, HadrinClient(*config).rest(), std::any(*op), "deleting Hadrin cluster",
                                                 core::WaitMinutes(d.Timeout("delete"))));
  // Logged before the id is cleared, because the message takes the name from it.
  logPrintf("[INFO] Hadrin cluster %s has been deleted", d.Id());
  d.SetId("");
  return platform::Ok();
}

// Ties the schema to the operations. The schema builders read the key vectors at the top of the
// file, and each call builds a new Resource that the caller shares ownership of.
std::shared_ptr<platform::vz::Resource> resourceHadrinCluster() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"name", String().Required().ForceNew().Validate(validateHadrinClusterName)},
      {"project", String().Optional().Computed().ForceNew()},
      {"region", String().Optional().ForceNew().Default("global").DiffSuppress(core::CompareLocationForms())},
      {"labels", MapOf(String()).Optional().Computed()},
      {"cluster_config", ClusterConfigSchema()},
  };
  r->create = resourceHadrinClusterCreate;
  r->read = resourceHadrinClusterRead;
  r->update = resourceHadrinClusterUpdate;
  r->delete_ = resourceHadrinClusterDelete;
  // Runs while planning, so a change to a fixed field is reported before the update is called.
  r->customize_diff = hadrinClusterFixedFieldsCustomDiff;
  // These are the limits that the operations look up with d.Timeout when they wait; a read has
  // none because it follows no operation.
  r->timeouts.create = std::chrono::minutes(20);
  r->timeouts.update = std::chrono::minutes(20);
  r->timeouts.delete_ = std::chrono::minutes(20);
  return r;
}

}  // namespace provider::analytics
