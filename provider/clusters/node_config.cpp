/*
 * Describes the node configuration block and the node pool fields to the plan engine, and converts
 * the block to and from the API record. Expansion drops zero-count accelerators and the server may
 * add a scope, so stored state can differ from the configuration with no real change behind it;
 * the plan-time checks recognise such differences and take them out of the plan. The scope
 * suppressor is wired in through the field description, while the accelerator checks work on a
 * whole ResourceDiff. Scope lists and descriptions live in function-local statics, which a
 * start-up hook at the end builds early.
 */
#include "provider/clusters/node_config.h"

#include <algorithm>
#include <set>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/validation.h"
#include "provider/clusters/block_values.h"
#include "provider/core/package_values.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::clusters {

using namespace platform::vz;

// The static holds a pointer that is not deleted, so no destructor runs at exit and references
// handed out stay valid until the process ends. C++ runs the initialiser once even when several
// threads race for the first call.
const std::string& MonitoringWriteScope() {
  static const auto* s = new std::string(platform::Sprintf("%smonitoring.write", platform::constants::OAuthScopePrefix));
  return *s;
}

const std::vector<std::string>& defaultOauthScopes() {
  // The lambda runs on the first call only and puts the scope prefix before each short path.
  // Callers share this one const vector, so code that wants a different list copies it first, as
  // expandNodeConfig does by assignment.
  static const auto* scopes = [] {
    auto* out = new std::vector<std::string>;
    for (const char* path : {"devstorage.read_only", "logging.write", "monitoring", "service.management.readonly",
                             "servicecontrol", "trace.append"})
      out->push_back(platform::Sprintf("%s%s", platform::constants::OAuthScopePrefix, path));
    return out;
  }();
  return *scopes;
}

namespace {

// Gives each configured scope the form kept in state, so that an alias such as compute-ro and its
// full URL become the same text. expandNodeConfig applies the same canonical form to what it
// sends, which keeps state and request in step.
std::string canonicalScopeState(const Value& v) { return core::canonicalizeServiceScope(core::valueText(v)); }

// image_type is the one top-level field here without ForceNew, so a change of it alone can be an
// update, while a change of another field replaces the resource. Optional with Computed lets a
// value chosen by the server stand when the configuration is silent; tags and min_cpu_platform are
// Optional alone. For oauth_scopes the state function settles the spelling of an element, the hash
// its place in the set, and the suppressor the comparison of the whole set.
Schema buildSchemaNodeConfig() {
  SchemaMap fields{
      {"disk_size_gb", Int().Optional().Computed().ForceNew().Validate(IntAtLeast(10))},
      {"disk_type", String().Optional().Computed().ForceNew().Validate(StringInSlice({"pd-standard", "pd-ssd"}, false))},
      {"guest_accelerator",
       ListOf(SchemaMap{
                  {"count", Int().Required().ForceNew()},
                  {"type", String().Required().ForceNew().DiffSuppress(
                               core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
              })
           .Optional()
           .Computed()
           .ForceNew()
           .AttrMode()},
      {"image_type", String().Optional().Computed()},
      {"labels", MapOf(String()).Optional().Computed().ForceNew()},
      {"local_ssd_count", Int().Optional().Computed().ForceNew().Validate(IntAtLeast(0))},
      {"machine_type", String().Optional().Computed().ForceNew()},
      {"metadata", MapOf(String()).Optional().Computed().ForceNew()},
      {"min_cpu_platform", String().Optional().ForceNew()},
      {"oauth_scopes", SetOf(String().StateFunc(canonicalScopeState))
                           .Optional()
                           .Computed()
                           .ForceNew()
                           .SetHash(core::stringScopeHashcode)
                           .DiffSuppress(containerClusterAddedScopesSuppress)},
      {"preemptible", Bool().Optional().ForceNew().Default(false)},
      {"service_account", String().Optional().Computed().ForceNew()},
      {"tags", ListOf(String()).Optional().ForceNew().Unordered()},
      {"shielded_instance_config", ListOf(SchemaMap{
                                              {"enable_secure_boot", Bool().Optional().ForceNew().Default(false)},
                                              {"enable_integrity_monitoring", Bool().Optional().ForceNew().Default(true)},
                                          })
                                       .Optional()
                                       .Computed()
                                       .ForceNew()
                                       .MaxItems(1)},
      {"taint", ListOf(SchemaMap{
                           {"key", String().Required().ForceNew()},
                           {"value", String().Required().ForceNew()},
                           {"effect", String().Required().ForceNew().Validate(StringInSlice(
                                          {"NO_SCHEDULE", "PREFER_NO_SCHEDULE", "NO_EXECUTE"}, false))},
                       })
                    .Optional()
                    .Computed()
                    .ForceNew()
                    .AttrMode()
                    .Unordered()},
      {"workload_metadata_config",
       ListOf(SchemaMap{
                  {"node_metadata", String().Required().ForceNew().Validate(StringInSlice(
                                        {"UNSPECIFIED", "SECURE", "EXPOSE", "MIVO_METADATA_SERVER"}, false))},
              })
           .Optional()
           .ForceNew()
           .MaxItems(1)},
      {"sandbox_config",
       ListOf(SchemaMap{{"sandbox_type", String().Required().Validate(StringInSlice({"vessik"}, false))}})
           .Optional()
           .ForceNew()
           .MaxItems(1)},
      {"boot_disk_kms_key", String().Optional().ForceNew()},
  };
  // MaxItems(1) is why paths into the block use index 0, as in node_config.0.disk_type.
  return ListOf(std::move(fields)).Optional().Computed().ForceNew().MaxItems(1);
}

// The builder takes an initial count of 0 as none (the pool starts with
// `node_count`, which the service then answers as its initial count): a
// configured 0 keeps the count the pool was made with, as leaving the
// field out does.
bool initialNodeCountSuppress(const std::string&, const std::string& old, const std::string& neu,
                              const ResourceDataAccess*) {
  // With 3 stored and 0 configured the change is suppressed. With nothing stored, old is empty and
  // the 0 stays in the plan. A configured 5 over a stored 3 is still a change, and the field is
  // ForceNew.
  return neu == "0" && !old.empty();
}

// The node_config entry is a copy of the shared Schema that keeps the same block pointer, so it is
// not a second description. Fields without ForceNew, such as node_count, version and management,
// can change in place.
SchemaMap buildSchemaNodePool() {
  return SchemaMap{
      // A block given turns autoscaling on, whatever its counts.
      {"autoscaling", ListOf(SchemaMap{
                                 {"min_node_count", Int().Required().Validate(IntAtLeast(0))},
                                 {"max_node_count", Int().Required().Validate(IntAtLeast(1))},
                             })
                          .Optional()
                          .MaxItems(1)
                          .PresenceIsSetting()},
      {"max_pods_per_node", Int().Optional().Computed().ForceNew()},
      {"node_locations", SetOf(String()).Optional().Computed()},
      {"upgrade_settings", ListOf(SchemaMap{
                                      {"max_surge", Int().Required().Validate(IntAtLeast(0))},
                                      {"max_unavailable", Int().Required().Validate(IntAtLeast(0))},
                                  })
                               .Optional()
                               .Computed()
                               .MaxItems(1)},
      {"initial_node_count", Int().Optional().Computed().ForceNew().DiffSuppress(initialNodeCountSuppress)},
      {"instance_group_urls", ListOf(String()).Computed()},
      {"management", ListOf(SchemaMap{
                                {"auto_repair", Bool().Optional().Default(false)},
                                {"auto_upgrade", Bool().Optional().Default(false)},
                            })
                         .Optional()
                         .Computed()
                         .MaxItems(1)},
      {"name", String().Optional().Computed().ForceNew()},
      // Only the create's choice of a name reads the prefix: no read gives it back.
      {"name_prefix", String().Optional().Computed().ForceNew().NeverRead()},
      {"node_config", schemaNodeConfig()},
      {"node_count", Int().Optional().Computed().Validate(IntAtLeast(0))},
      {"version", String().Optional().Computed()},
  };
}

}  // namespace

// schemaNodePool calls this while it builds its own map; the function-local static makes that work
// whichever of the two is asked for first.
const Schema& schemaNodeConfig() {
  static const auto* s = new Schema(buildSchemaNodeConfig());
  return *s;
}

const std::shared_ptr<const SchemaMap>& schemaNodePool() {
  // Handing out a reference to one shared pointer lets each user of the pool fields hold the same
  // map, which can be checked by comparing addresses.
  static const auto* m = new std::shared_ptr<const SchemaMap>(BlockOf(buildSchemaNodePool()));
  return *m;
}

// Scopes have two outcomes: no block gives the defaults, while a given block replaces them even
// when it names no scopes. Optional sub-records are set only when their list has an element. The
// value should come from planned data, where schema defaults are already filled in: an absent
// enable_integrity_monitoring reads as false here although its schema default is true.
NodeConfig expandNodeConfig(const Value& configured) {
  NodeConfig nc;
  nc.OauthScopes = defaultOauthScopes();
  if (!hasElement(configured)) return nc;

  // The block was given: every key counts, an absent one as its zero value.
  const Value* e = firstElement(configured);
  nc.MachineType = textAt(e, "machine_type");
  nc.DiskSizeGb = intAt(e, "disk_size_gb");
  nc.DiskType = textAt(e, "disk_type");
  nc.LocalSsdCount = intAt(e, "local_ssd_count");
  nc.ServiceAccount = textAt(e, "service_account");
  nc.ImageType = textAt(e, "image_type");
  nc.MinCpuPlatform = textAt(e, "min_cpu_platform");
  nc.BootDiskKmsKey = textAt(e, "boot_disk_kms_key");

  for (const Value& item : listAt(e, "guest_accelerator")) {
    std::int64_t count = intAt(&item, "count");
    // An entry with count 0 means no accelerator and is skipped, so [0 of b, 1 of a] sends only
    // the entry for a. The stored list then comes back shorter than the configured one, which
    // dropZeroCountAccelerators allows for at plan time.
    if (count == 0) continue;
    AcceleratorConfig a;
    a.AcceleratorCount = count;
    a.AcceleratorType = textAt(&item, "type");
    nc.Accelerators.push_back(std::move(a));
  }

  // Removes the defaults assigned at the top; without this they would be sent along with the
  // configured scopes.
  nc.OauthScopes.clear();
  for (const std::string& scope : core::convertStringSet(listAt(e, "oauth_scopes")))
    nc.OauthScopes.push_back(core::canonicalizeServiceScope(scope));

  nc.Metadata = textMapAt(e, "metadata");
  nc.Labels = textMapAt(e, "labels");
  nc.Tags = core::convertStringArr(listAt(e, "tags"));

  // An empty list leaves the optional unset, which keeps "not configured" distinct from
  // "configured with both members false".
  if (const Value& shielded = listAt(e, "shielded_instance_config"); hasElement(shielded)) {
    const Value* s = firstElement(shielded);
    // Both members always go out: a false integrity monitoring (whose
    // default is true) must reach the server.
    ShieldedInstanceConfig& sc = nc.ShieldedInstanceConfig.emplace();
    sc.EnableSecureBoot = boolAt(s, "enable_secure_boot");
    sc.EnableIntegrityMonitoring = boolAt(s, "enable_integrity_monitoring");
    sc.ForceSendFields = {"EnableSecureBoot", "EnableIntegrityMonitoring"};
  }

  for (const Value& t : listAt(e, "taint")) {
    NodeTaint& taint = nc.Taints.emplace_back();
    taint.Key = textAt(&t, "key");
    taint.Value = textAt(&t, "value");
    taint.Effect = textAt(&t, "effect");
  }

  if (const Value& wm = listAt(e, "workload_metadata_config"); hasElement(wm))
    nc.WorkloadMetadataConfig.emplace().NodeMetadata = textAt(firstElement(wm), "node_metadata");

  if (const Value& sb = listAt(e, "sandbox_config"); hasElement(sb))
    nc.SandboxConfig.emplace().SandboxType = textAt(firstElement(sb), "sandbox_type");

  nc.Preemptible = boolAt(e, "preemptible");
  return nc;
}

// Mirrors expandNodeConfig: each optional sub-record becomes a list of zero or one block, the
// shape its field description expects. The keys must match the names in buildSchemaNodeConfig, so
// a new field has to be added in the schema, the expansion and here.
Value flattenNodeConfig(const std::optional<NodeConfig>& c) {
  Value out = Value::array();
  if (!c) return out;
  auto textMap = [](const std::map<std::string, std::string>& m) {
    Value v = Value::object();
    for (const auto& [k, s] : m) v[k] = s;
    return v;
  };
  Value accelerators = Value::array();
  for (const AcceleratorConfig& a : c->Accelerators)
    accelerators.push_back({{"count", a.AcceleratorCount}, {"type", a.AcceleratorType}});
  Value taints = Value::array();
  for (const NodeTaint& t : c->Taints) taints.push_back({{"key", t.Key}, {"value", t.Value}, {"effect", t.Effect}});
  Value shielded = Value::array();
  if (c->ShieldedInstanceConfig)
    shielded.push_back({{"enable_secure_boot", c->ShieldedInstanceConfig->EnableSecureBoot},
                        {"enable_integrity_monitoring", c->ShieldedInstanceConfig->EnableIntegrityMonitoring}});
  Value workload = Value::array();
  if (c->WorkloadMetadataConfig) workload.push_back({{"node_metadata", c->WorkloadMetadataConfig->NodeMetadata}});
  Value sandbox = Value::array();
  if (c->SandboxConfig) sandbox.push_back({{"sandbox_type", c->SandboxConfig->SandboxType}});

  Value block = {
      {"machine_type", c->MachineType},
      {"disk_size_gb", c->DiskSizeGb},
      {"disk_type", c->DiskType},
      {"local_ssd_count", c->LocalSsdCount},
      {"service_account", c->ServiceAccount},
      {"image_type", c->ImageType},
      {"min_cpu_platform", c->MinCpuPlatform},
      {"boot_disk_kms_key", c->BootDiskKmsKey},
      {"preemptible", c->Preemptible},
      {"metadata", textMap(c->Metadata)},
      {"labels", textMap(c->Labels)},
      {"tags", c->Tags},
      {"guest_accelerator", std::move(accelerators)},
      {"taint", std::move(taints)},
      {"shielded_instance_config", std::move(shielded)},
      {"workload_metadata_config", std::move(workload)},
      {"sandbox_config", std::move(sandbox)},
  };
  // With no scopes in the record the key is left out of the block altogether, not stored as an
  // empty list.
  if (!c->OauthScopes.empty()) block["oauth_scopes"] = c->OauthScopes;
  out.push_back(std::move(block));
  return out;
}

namespace {

// Drops the planned change of the accelerator list at `key` when the
// configured list is the stored one with zero-count entries inserted.
platform::Status dropZeroCountAccelerators(ResourceDiff& d, std::string_view key) {
  // Without a planned change of the list there is nothing to drop (and no
  // need to build the planned value).
  if (d.GetChangedKeysPrefix(key).empty()) return platform::Ok();
  auto [oldValue, newValue] = d.GetChange(key);
  // A missing old list counts as empty, so a configuration of only zero-count entries over nothing
  // stored can still be cleared. The conditional yields a temporary, and binding it to a const
  // reference keeps it alive to the end of the function.
  const Value& olds = oldValue.is_array() ? oldValue : Value::array();
  // Inserting entries makes a list longer, so equal lengths cannot be the case looked for. An
  // empty or missing new list is a removal, and its change stays in the plan.
  if (!newValue.is_array() || newValue.empty() || newValue.size() == olds.size()) return platform::Ok();

  // The new list must be the old one with zero-count entries inserted.
  size_t j = 0;
  bool sawZero = false;
  // Walks the new list while j marks the next stored entry to match. With [1 of a] stored and [0
  // of b, 1 of a] configured, the first item is skipped, the second matches and moves j to 1, and
  // the change is cleared.
  for (const Value& item : newValue) {
    if (intAt(&item, "count") == 0) {
      sawZero = true;
      continue;
    }
    // A further non-zero entry with no stored one left to match is a real addition.
    if (j >= olds.size()) return platform::Ok();
    const Value& old = olds[j];
    // Order matters: the non-zero entries must match the stored ones one by one, in count and in
    // type.
    if (intAt(&item, "count") != intAt(&old, "count") || textAt(&item, "type") != textAt(&old, "type"))
      return platform::Ok();
    ++j;
  }
  // If j stops short of the end, a stored entry has gone. With [1 of a, 1 of c] stored and [1 of
  // a, 0 of b, 0 of b] configured, j ends at 1 of 2 and the change is kept.
  if (sawZero && j == olds.size()) return d.Clear(key);
  return platform::Ok();
}

}  // namespace

platform::Status resourceNodeConfigEmptyGuestAccelerator(ResourceDiff& d, const Meta&) {
  return dropZeroCountAccelerators(d, "node_config.0.guest_accelerator");
}

// Runs the check on the cluster's own block first, then once for each listed pool.
platform::Status containerClusterEmptyGuestAccelerator(ResourceDiff& d, const Meta& meta) {
  TV_TRY_STATUS(resourceNodeConfigEmptyGuestAccelerator(d, meta));
  // The pools listed in the cluster are created from the same expansion, so
  // their zero-count accelerators never come back either; without this a
  // listed pool's list differs on every plan and replaces the cluster.
  const Value pools = d.Get("node_pool");
  if (!pools.is_array()) return platform::Ok();
  // The index goes into the flat key, so the second pool is checked under
  // node_pool.1.node_config.0.guest_accelerator. Pools with no planned change there return at the
  // helper's first test.
  for (size_t i = 0; i < pools.size(); ++i)
    TV_TRY_STATUS(dropZeroCountAccelerators(d, platform::Sprintf("node_pool.%d.node_config.0.guest_accelerator", i)));
  return platform::Ok();
}

namespace {

// The flat key of the `oauth_scopes` field that `k` lies under
// ("node_config.0.oauth_scopes.1234" -> "node_config.0.oauth_scopes").
std::string scopesFieldOf(std::string_view k) {
  size_t pos = 0;
  while (true) {
    size_t dot = k.find('.', pos);
    size_t end = dot == std::string_view::npos ? k.size() : dot;
    // Compares whole segments between dots, so a longer name that merely contains oauth_scopes
    // does not match. The result runs from the start of the key to the end of that segment, and a
    // key with no such segment gives an empty string.
    if (k.substr(pos, end - pos) == "oauth_scopes") return std::string(k.substr(0, end));
    if (dot == std::string_view::npos) return std::string();
    pos = dot + 1;
  }
}

}  // namespace

// Called for a single flat key, such as one set element or the element count, but decides on the
// whole field that key belongs to. The keys of one field therefore get the same answer, and a
// field is not left half suppressed. Taking the field from the key also keeps the node scopes and
// the auto-provisioning scopes apart, so a difference allowed in one does not hide a change in the
// other.
bool containerClusterAddedScopesSuppress(const std::string& k, const std::string&, const std::string&,
                                         const ResourceDataAccess* d) {
  // The interface passed in is narrowed to Accessor because GetChange is needed. A null pointer or
  // another implementation gives null here, and the change is then kept.
  const auto* view = dynamic_cast<const Accessor*>(d);
  std::string field = scopesFieldOf(k);
  if (!view || field.empty()) return false;
  auto [o, n] = view->GetChange(field);
  if (o.is_null() || n.is_null()) return false;

  std::vector<std::string> olds = core::convertStringArr(o);
  // Builds what the server would hold: the configured scopes plus the monitoring-write one. Being
  // a set, it counts that scope once even if the configuration names it too.
  std::set<std::string> scopes = {MonitoringWriteScope()};
  for (std::string& s : core::convertStringArr(n)) scopes.insert(std::move(s));
  // Sizes are compared first because olds may hold repeats. With write, x stored and x configured,
  // both sides have 2 entries and match; with write, x, x stored it is 3 against 2, a change. When
  // the sizes agree and each expected scope is found, olds can hold neither an extra nor a
  // repeated one.
  if (scopes.size() != olds.size()) return false;
  return std::all_of(scopes.begin(), scopes.end(),
                     [&](const std::string& s) { return std::find(olds.begin(), olds.end(), s) != olds.end(); });
}

namespace {

// The shared descriptions exist before any resource function runs.
[[maybe_unused]] const bool kBuilt = core::AtProviderStart([] {
  // The results are dropped; the calls matter only for running the one-time initialisers. Their
  // order is free, since a function that needs another's static builds it on demand.
  MonitoringWriteScope();
  defaultOauthScopes();
  schemaNodeConfig();
  schemaNodePool();
});

}  // namespace

}  // namespace provider::clusters
