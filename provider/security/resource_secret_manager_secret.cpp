#include "provider/security/resource_secret_manager_secret.h"

#include <nlohmann/json.hpp>

namespace provider::security {

using namespace core;
using platform::Result;

namespace {

// Automatic replication is an empty object; off sends nothing.
Result<DescValue> expandSecretManagerSecretReplicationAutomatic(const DescValue& v, platform::vz::ResourceData&,
                                                                const Config&) {
  if (v.is_boolean() && v.get<bool>()) return DescValue::object();
  return DescValue(nullptr);
}

// The user-managed block: its non-null replicas, each with its location
// when that is not empty.
DescValue expandSecretManagerSecretReplicationUserManaged(const DescValue& v) {
  if (!v.is_array() || v.empty() || !v[0].is_object()) return DescValue(nullptr);
  DescValue replicas = DescValue::array();
  if (auto list = v[0].find("replicas"); list != v[0].end() && list->is_array())
    for (const DescValue& r : *list) {
      if (!r.is_object()) continue;
      DescValue replica = DescValue::object();
      if (auto loc = r.find("location"); loc != r.end() && loc->is_string() && !loc->get<std::string>().empty())
        replica["location"] = *loc;
      replicas.push_back(std::move(replica));
    }
  DescValue out = DescValue::object();
  if (!replicas.empty()) out["replicas"] = std::move(replicas);
  return out;
}

// The policy block: automatic as an empty object (which still counts as a
// value), user-managed as its replicas; an empty list gives nothing.
Result<DescValue> expandSecretManagerSecretReplication(const DescValue& v, platform::vz::ResourceData& d,
                                                       const Config& c) {
  if (!v.is_array() || v.empty() || !v[0].is_object()) return DescValue(nullptr);
  const DescValue& block = v[0];
  DescValue out = DescValue::object();
  if (auto automatic = block.find("automatic"); automatic != block.end()) {
    TV_TRY(DescValue a, expandSecretManagerSecretReplicationAutomatic(*automatic, d, c));
    if (!a.is_null()) out["automatic"] = std::move(a);
  }
  if (auto managed = block.find("user_managed"); managed != block.end()) {
    DescValue m = expandSecretManagerSecretReplicationUserManaged(*managed);
    if (!m.is_null()) out["userManaged"] = std::move(m);
  }
  return out;
}

// Any value the service gives under "automatic" (normally {}) means on.
DescValue flattenSecretManagerSecretReplicationAutomatic(const DescValue& v, platform::vz::ResourceData&,
                                                         const Config&) {
  return DescValue(!v.is_null());
}

constexpr std::string_view kSecretManagerSecretReplicationKinds[] = {"replication.0.automatic",
                                                                     "replication.0.user_managed"};

constexpr Field kSecretManagerSecretReplicaFields[] = {
    {.key = "location", .flags = F::Required | F::ForceNew,
     .description = "A location that holds a copy of the secret's versions."},
};
constexpr Field kSecretManagerSecretUserManagedFields[] = {
    {.key = "replicas", .kind = Kind::kList, .flags = F::Required | F::ForceNew | F::Unordered,
     .nested = kSecretManagerSecretReplicaFields, .min_items = 1,
     .description = "The locations that hold copies."},
};
constexpr Field kSecretManagerSecretReplicationFields[] = {
    {.key = "automatic", .kind = Kind::kBool, .flags = F::Optional | F::ForceNew,
     .flatten = CustomFlatten(flattenSecretManagerSecretReplicationAutomatic),
     .exactly_one_of = kSecretManagerSecretReplicationKinds,
     .description = "Replicate the secret's versions without restriction."},
    {.key = "user_managed", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kSecretManagerSecretUserManagedFields, .max_items = 1,
     .exactly_one_of = kSecretManagerSecretReplicationKinds,
     .description = "Replicate the secret's versions only to the listed locations."},
};

constexpr Field kSecretManagerSecretFields[] = {
    {.key = "secret_id", .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The secret's id within its project."},
    {.key = "replication", .kind = Kind::kList, .flags = F::Required | F::ForceNew,
     .nested = kSecretManagerSecretReplicationFields, .min_items = 1, .max_items = 1,
     .expand = CustomExpand(expandSecretManagerSecretReplication),
     .description = "Where the secret's versions are kept; fixed when the secret is made."},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional, .description = "Labels of the secret."},
    {.key = "create_time", .flags = F::OutputOnly, .description = "When the secret was made."},
    {.key = "name", .flags = F::OutputOnly,
     .description = "The secret's resource name, projects/{project}/secrets/{secret_id}."},
};

constexpr MaskRow kSecretManagerSecretMasks[] = {{"labels", "labels"}};

constexpr std::string_view kSecretManagerSecretImport[] = {
    "projects/(?P<project>[^/]+)/secrets/(?P<secret_id>[^/]+)",
    "(?P<project>[^/]+)/(?P<secret_id>[^/]+)",
    "(?P<secret_id>[^/]+)",
};

}  // namespace

constexpr ResourceDescriptor kSecretManagerSecret{
    .type = "zentara_secret_manager_secret",
    .service = "SecretManager",
    .thing = "Secret",
    .fields = kSecretManagerSecretFields,
    .create_url = "{{SecretManagerBasePath}}projects/{{project}}/secrets?secretId={{secret_id}}",
    .read_url = "{{SecretManagerBasePath}}projects/{{project}}/secrets/{{secret_id}}",
    .id = "projects/{{project}}/secrets/{{secret_id}}",
    .update = UpdateForm::kMaskFromChanges,
    .mask_table = kSecretManagerSecretMasks,
    .import_patterns = kSecretManagerSecretImport,
};

}  // namespace provider::security
