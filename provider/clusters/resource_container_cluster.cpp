/*
 * Builds the schema and the resource object of a cluster and registers it beside its sibling
 * container types. Shared key lists and blocks feed the schema's conflict and at-least-one rules,
 * and the diff-suppress functions decide which differences between stored and planned values count
 * as changes. A custom diff adds a check across two fields that a single field's validator cannot
 * make. The shared pieces are function-local statics, built on first use and never freed, and the
 * hook at the end builds them at provider start.
 */
#include "provider/clusters/resource_container_cluster.h"

#include <re2/re2.h>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/vz/validation.h"
#include "provider/clusters/block_values.h"
#include "provider/clusters/node_config.h"
#include "provider/clusters/resource_container_analysis_note.h"
#include "provider/clusters/resource_container_registry.h"
#include "provider/core/config_loading.h"
#include "provider/core/package_values.h"
#include "provider/core/provider_tables.h"
#include "provider/core/regexp.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"

namespace provider::clusters {

using namespace platform::vz;
using platform::Errorf;
using platform::Status;

// Paths of the add-on blocks of which addons_config must hold at least one. Addon() attaches this
// list to each add-on it makes, so a new add-on has to be entered both in the schema and here.
// kubernetes_dashboard is absent because its schema entry is marked removed, so it does not count
// towards the rule.
const std::vector<std::string>& addonsConfigKeys() {
  // Allocated once and never deleted, so the returned reference stays valid even while other
  // statics are being destroyed at exit.
  static const auto* keys = new std::vector<std::string>{
      "addons_config.0.http_load_balancing",
      "addons_config.0.horizontal_pod_autoscaling",
      "addons_config.0.network_policy_config",
      "addons_config.0.istio_config",
      "addons_config.0.tessary_config",
      "addons_config.0.dns_cache_config",
      "addons_config.0.kesh_persistent_disk_csi_driver_config",
  };
  return *keys;
}

// The two address fields of ip_allocation_policy, which both range-name fields list as conflicts.
// The rule also works crosswise: cluster_ipv4_cidr_block together with
// services_secondary_range_name is refused, not just two settings for the same range.
const std::vector<std::string>& ipAllocationCidrBlockFields() {
  static const auto* keys = new std::vector<std::string>{"ip_allocation_policy.0.cluster_ipv4_cidr_block",
                                                         "ip_allocation_policy.0.services_ipv4_cidr_block"};
  return *keys;
}

// The other side of the same rule: the address fields list these names as conflicts. A field added
// to one list also needs the opposite list in its own ConflictsWith.
const std::vector<std::string>& ipAllocationRangeFields() {
  static const auto* keys = new std::vector<std::string>{"ip_allocation_policy.0.cluster_secondary_range_name",
                                                         "ip_allocation_policy.0.services_secondary_range_name"};
  return *keys;
}

const std::shared_ptr<const SchemaMap>& cidrBlockConfig() {
  static const auto* block = new std::shared_ptr<const SchemaMap>(BlockOf({
      {"cidr_block", String().Required().Validate(CIDRNetwork(0, 32))},
      {"display_name", String().Optional()},
  }));
  return *block;
}

// The ranges form a set, so listing them in another order is no change.
const std::shared_ptr<const SchemaMap>& networkConfig() {
  // The lambda is called on the spot, which leaves room for the separate assignment of `block`
  // inside a static initializer that runs once.
  static const auto* block = new std::shared_ptr<const SchemaMap>([] {
    Schema cidrBlocks = Schema::Of(ValueType::kSet).Optional();
    cidrBlocks.block = cidrBlockConfig();
    return BlockOf({{"cidr_blocks", std::move(cidrBlocks)}});
  }());
  return *block;
}

namespace {

// Shared by subnetwork_name and node_ipv4_cidr_block, which have the same replacement.
const char kRemovedSubnetworkMessage[] =
    "This field is removed as of 3.0.0. Define an explicit zentara_compute_subnetwork and use subnetwork instead.";

// A list of blocks whose element schema is a shared description.
Schema ListOfShared(const std::shared_ptr<const SchemaMap>& block) {
  // Assigning the pointer makes the list refer to the given description instead of building
  // another.
  Schema s = Schema::Of(ValueType::kList);
  s.block = block;
  return s;
}

// For "logging" this gives "logging." followed by the platform's host suffix.
std::string ServiceName(std::string_view service) {
  return platform::Sprintf("%s.%s", service, platform::constants::ServiceHostSuffix);
}

// One of the service name, the name followed by "/kubernetes", or "none".
Schema ObservabilityService(std::string_view service) {
  // The default and the accepted values all derive from this one name, so the default passes its
  // own validation whatever the host suffix is.
  const std::string name = ServiceName(service);
  return String().Optional().Default(name + "/kubernetes").Validate(StringInSlice({name, name + "/kubernetes", "none"}, false));
}

// An add-on switched off by a required `disabled`, or on by `enabled`.
Schema Addon(std::string_view flag, SchemaMap extra = {}) {
  // The flag joins the fields the caller passed: istio_config ends up with both `auth` and
  // `disabled`. Being required, it makes a block that is present say outright whether the add-on
  // is on or off.
  extra.emplace(std::string(flag), Bool().Required());
  return ListOf(std::move(extra)).Optional().Computed().MaxItems(1).AtLeastOneOf(addonsConfigKeys());
}

// Returns the whole field map by value; resourceContainerCluster() keeps the one copy it builds. A
// change to a ForceNew field replaces the cluster, so adding or dropping that mark alters what an
// edit does to a running one. Fields marked Removed stay in the map so that a configuration still
// setting them gets the message.
SchemaMap buildClusterSchema() {
  // Both windows carry this list in ExactlyOneOf, so a maintenance_policy block has either the
  // daily or the recurring window; neither or both is an error.
  const std::vector<std::string> windows = {"maintenance_policy.0.daily_maintenance_window",
                                            "maintenance_policy.0.recurring_window"};
  // A master_auth block must set at least one of these. The certificates and the client key are
  // left out because they are computed and cannot be configured.
  const std::vector<std::string> masterAuthKeys = {"master_auth.0.password", "master_auth.0.username",
                                                   "master_auth.0.client_certificate_config"};
  return SchemaMap{
      {"name", String().Required().ForceNew().Validate(validateContainerClusterName)},
      {"operation", String().Computed()},
      {"location", String().Optional().Computed().ForceNew()},
      {"region", String().Optional().Computed().Removed("Use location instead")},
      {"zone", String().Optional().Computed().Removed("Use location instead")},
      {"node_locations", SetOf(String()).Optional().Computed()},
      {"addons_config",
       ListOf(SchemaMap{
                  {"http_load_balancing", Addon("disabled")},
                  {"horizontal_pod_autoscaling", Addon("disabled")},
                  {"kubernetes_dashboard",
                   ListOf(SchemaMap{{"disabled", Bool().Optional()}})
                       .Optional()
                       .Computed()
                       .MaxItems(1)
                       .Removed("The Kubernetes Dashboard addon is removed for clusters on MIVO.")},
                  {"network_policy_config", Addon("disabled")},
                  {"istio_config",
                   Addon("disabled", {{"auth", String()
                                                   .Optional()
                                                   .Validate(StringInSlice({"AUTH_NONE", "AUTH_MUTUAL_TLS"}, false))
                                                   .DiffSuppress(core::emptyOrDefaultStringSuppress("AUTH_NONE"))}})},
                  {"tessary_config", Addon("disabled")},
                  {"dns_cache_config", Addon("enabled")},
                  {"kesh_persistent_disk_csi_driver_config", Addon("enabled")},
              })
           .Optional()
           .Computed()
           .MaxItems(1)},
      {"cluster_autoscaling",
       ListOf(SchemaMap{
                  {"enabled", Bool().Required()},
                  {"resource_limits", ListOf(SchemaMap{
                                                 {"resource_type", String().Required()},
                                                 {"minimum", Int().Optional()},
                                                 {"maximum", Int().Optional()},
                                             })
                                          .Optional()},
                  {"auto_provisioning_defaults",
                   ListOf(SchemaMap{
                              {"oauth_scopes",
                               ListOf(String()).Optional().Computed().DiffSuppress(containerClusterAddedScopesSuppress)},
                              {"service_account", String().Optional().Default("default")},
                          })
                       .Optional()
                       .Computed()
                       .MaxItems(1)},
                  {"autoscaling_profile", String().Optional().Default("BALANCED").Validate(
                                              StringInSlice({"BALANCED", "OPTIMIZE_UTILIZATION"}, false))},
              })
           .Optional()
           .Computed()
           .MaxItems(1)},
      {"cluster_ipv4_cidr", String()
                                .Optional()
                                .Computed()
                                .ForceNew()
                                .Validate(core::orEmpty(core::validateRFC1918Network(8, 32)))
                                .ConflictsWith({"ip_allocation_policy"})},
      {"description", String().Optional().ForceNew()},
      {"enable_binary_authorization", Bool().Optional().Default(false)},
      {"enable_kubernetes_alpha", Bool().Optional().ForceNew().Default(false)},
      {"enable_brell", Bool().Optional().ForceNew().Default(false)},
      {"enable_legacy_abac", Bool().Optional().Default(false)},
      {"enable_shielded_nodes", Bool().Optional().Default(false)},
      {"authenticator_groups_config",
       ListOf(SchemaMap{{"security_group", String().Required().ForceNew()}}).Optional().Computed().ForceNew().MaxItems(1)},
      {"initial_node_count", Int().Optional().ForceNew()},
      {"logging_service", ObservabilityService("logging")},
      {"maintenance_policy",
       ListOf(SchemaMap{
                  {"daily_maintenance_window",
                   ListOf(SchemaMap{
                              {"start_time", String()
                                                 .Required()
                                                 .Validate(core::validateRFC3339Time)
                                                 .DiffSuppress(core::rfc3339TimeDiffSuppress)},
                              {"duration", String().Computed()},
                          })
                       .Optional()
                       .MaxItems(1)
                       .ExactlyOneOf(windows)},
                  {"recurring_window",
                   ListOf(SchemaMap{
                              {"start_time", String().Required().Validate(core::validateRFC3339Date)},
                              {"end_time", String().Required().Validate(core::validateRFC3339Date)},
                              {"recurrence", String().Required().DiffSuppress(rfc5545RecurrenceDiffSuppress)},
                          })
                       .Optional()
                       .MaxItems(1)
                       .ExactlyOneOf(windows)},
              })
           .Optional()
           .MaxItems(1)},
      {"master_auth",
       ListOf(SchemaMap{
                  {"password", String().Optional().Sensitive().AtLeastOneOf(masterAuthKeys)},
                  {"username", String().Optional().AtLeastOneOf(masterAuthKeys)},
                  {"client_certificate_config",
                   ListOf(SchemaMap{{"issue_client_certificate", Bool().Required().ForceNew()}})
                       .Optional()
                       .Computed()
                       .ForceNew()
                       .MaxItems(1)
                       .AtLeastOneOf(masterAuthKeys)},
                  {"client_certificate", String().Computed()},
                  {"client_key", String().Computed().Sensitive()},
                  {"cluster_ca_certificate", String().Computed()},
              })
           .Optional()
           .Computed()
           .MaxItems(1)},
      // A block given, with or without ranges, turns the restriction on.
      {"master_authorized_networks_config", ListOfShared(networkConfig()).Optional().MaxItems(1).PresenceIsSetting()},
      {"min_master_version", String().Optional()},
      {"monitoring_service", ObservabilityService("monitoring")},
      {"network", String().Optional().ForceNew().Default("default").DiffSuppress(
                      core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
      {"network_policy",
       ListOf(SchemaMap{
                  {"enabled", Bool().Required()},
                  {"provider", String()
                                   .Optional()
                                   .Default("PROVIDER_UNSPECIFIED")
                                   .Validate(StringInSlice({"PROVIDER_UNSPECIFIED", "CALICO"}, false))
                                   .DiffSuppress(networkPolicyProviderSuppress)},
              })
           .Optional()
           .Computed()
           .MaxItems(1)},
      {"node_config", schemaNodeConfig()},
      {"node_pool", ListOfShared(schemaNodePool()).Optional().Computed().ForceNew().Unordered()},
      {"node_version", String().Optional().Computed()},
      {"pod_security_policy_config", ListOf(SchemaMap{{"enabled", Bool().Required()}})
                                         .Optional()
                                         .MaxItems(1)
                                         .DiffSuppress(podSecurityPolicyCfgSuppress)},
      {"project", String().Optional().Computed().ForceNew()},
      {"subnetwork", String().Optional().Computed().ForceNew().DiffSuppress(
                         core::CompareReferenceForms(core::compareSelfLinkOrResourceName))},
      {"endpoint", String().Computed()},
      {"instance_group_urls", ListOf(String()).Computed()},
      {"master_version", String().Computed()},
      {"services_ipv4_cidr", String().Computed()},
      {"ip_allocation_policy",
       ListOf(SchemaMap{
                  {"cluster_ipv4_cidr_block", String()
                                                  .Optional()
                                                  .Computed()
                                                  .ForceNew()
                                                  .ConflictsWith(ipAllocationRangeFields())
                                                  .DiffSuppress(cidrOrSizeDiffSuppress)},
                  {"services_ipv4_cidr_block", String()
                                                   .Optional()
                                                   .Computed()
                                                   .ForceNew()
                                                   .ConflictsWith(ipAllocationRangeFields())
                                                   .DiffSuppress(cidrOrSizeDiffSuppress)},
                  {"cluster_secondary_range_name",
                   String().Optional().Computed().ForceNew().ConflictsWith(ipAllocationCidrBlockFields())},
                  {"services_secondary_range_name",
                   String().Optional().Computed().ForceNew().ConflictsWith(ipAllocationCidrBlockFields())},
                  {"subnetwork_name", String().Optional().Computed().Removed(kRemovedSubnetworkMessage)},
                  {"node_ipv4_cidr_block", String().Optional().Computed().Removed(kRemovedSubnetworkMessage)},
              })
           .Optional()
           .ForceNew()
           .MaxItems(1)
           .ConflictsWith({"cluster_ipv4_cidr"})},
      {"remove_default_node_pool", Bool().Optional()},
      {"private_cluster_config",
       ListOf(SchemaMap{
                  {"enable_private_endpoint",
                   Bool().Required().ForceNew().DiffSuppress(containerClusterPrivateClusterConfigSuppress)},
                  {"enable_private_nodes",
                   Bool().Optional().ForceNew().DiffSuppress(containerClusterPrivateClusterConfigSuppress)},
                  {"master_ipv4_cidr_block",
                   String().Optional().ForceNew().Validate(core::orEmpty(CIDRNetwork(28, 28)))},
                  {"peering_name", String().Computed()},
                  {"private_endpoint", String().Computed()},
                  {"public_endpoint", String().Computed()},
              })
           .Optional()
           .Computed()
           .MaxItems(1)
           .DiffSuppress(containerClusterPrivateClusterConfigSuppress)},
      {"resource_labels", MapOf(String()).Optional()},
      {"label_fingerprint", String().Computed()},
      {"default_max_pods_per_node", Int().Optional().Computed().ForceNew()},
      {"vertical_pod_autoscaling", ListOf(SchemaMap{{"enabled", Bool().Required()}})
                                       .Optional()
                                       .MaxItems(1)
                                       .DiffSuppress(verticalPodAutoscalingSuppress)},
      {"release_channel",
       ListOf(SchemaMap{
                  {"channel", String()
                                  .Required()
                                  .ForceNew()
                                  .Validate(StringInSlice({"UNSPECIFIED", "RAPID", "REGULAR", "STABLE"}, false))
                                  .DiffSuppress(core::emptyOrDefaultStringSuppress("UNSPECIFIED"))},
              })
           .Optional()
           .Computed()
           .ForceNew()
           .MaxItems(1)},
      {"workload_identity_config",
       ListOf(SchemaMap{{"identity_namespace", String().Required()}}).Optional().MaxItems(1)},
      {"brell_ipv4_cidr_block", String().Computed()},
      {"database_encryption",
       ListOf(SchemaMap{
                  {"state", String().Required().ForceNew().Validate(StringInSlice({"ENCRYPTED", "DECRYPTED"}, false))},
                  {"key_name", String().Optional().ForceNew()},
              })
           .Optional()
           .Computed()
           .ForceNew()
           .MaxItems(1)},
      {"resource_usage_export_config",
       ListOf(SchemaMap{
                  {"enable_network_egress_metering", Bool().Optional().Default(false)},
                  {"enable_resource_consumption_metering", Bool().Optional().Default(true)},
                  {"stavrum_destination",
                   ListOf(SchemaMap{{"dataset_id", String().Required()}}).Required().MaxItems(1)},
              })
           .Optional()
           .MaxItems(1)},
      {"enable_intranode_visibility", Bool().Optional().Default(false)},
  };
}

}  // namespace

// Each call returns a new Resource, filled from a schema map that is built on the first call only.
// The registry receives this function itself, and the start hook at the end calls it as well.
std::shared_ptr<Resource> resourceContainerCluster() {
  static const auto* schema = new SchemaMap(buildClusterSchema());
  auto r = std::make_shared<Resource>();
  r->schema = *schema;
  // The version and migrate_state belong together: a higher version needs a migration for states
  // stored under the lower one.
  r->schema_version = 1;
  r->migrate_state = resourceContainerClusterMigrateState;
  r->create = resourceContainerClusterCreate;
  r->check_create = resourceContainerClusterCheckCreate;
  r->read = resourceContainerClusterRead;
  r->update = resourceContainerClusterUpdate;
  r->delete_ = resourceContainerClusterDelete;
  r->importer = resourceContainerClusterStateImporter;
  // All joins two plan-time checks into the single hook the resource has; a further check belongs
  // in this list.
  r->customize_diff = All({containerClusterEmptyGuestAccelerator, containerClusterPrivateClusterConfigCustomDiff});
  r->timeouts.create = std::chrono::minutes(40);
  r->timeouts.update = std::chrono::minutes(60);
  r->timeouts.delete_ = std::chrono::minutes(40);
  // The cluster's answers carry the master password and the client key:
  // traffic dumps mask them.
  core::AddSecretMembers({"password", "clientKey"});
  return r;
}

// The first three types are registered with the function that builds their Resource, the analysis
// note with its constexpr descriptor, which needs no such function.
Status RegisterResources(core::Registry& registry) {
  TV_TRY_STATUS(registry.AddResource("zentara_container_cluster", resourceContainerCluster));
  TV_TRY_STATUS(registry.AddResource("zentara_container_node_pool", resourceContainerNodePool));
  TV_TRY_STATUS(registry.AddResource("zentara_container_registry", resourceContainerRegistry));
  return registry.AddGenerated(kContainerAnalysisNote);
}

// Gathers each broken rule instead of stopping at the first, so "Prod_" gets three errors: a
// forbidden character, a bad first letter and a bad last one. Just a value that is not a string
// ends early.
Diagnostics validateContainerClusterName(const Value& v, const std::string& k) {
  Diagnostics d;
  if (!v.is_string()) {
    d.errors.push_back(Errorf("expected type of %s to be string", k));
    return d;
  }
  // Separate patterns give each rule its own message. The statics run mustCompile once, on the
  // first call. The + needs at least one character, so an empty name fails all three patterns.
  static const re2::RE2& charset = core::mustCompile("^[a-z0-9-]+$");
  static const re2::RE2& first = core::mustCompile("^[a-z]");
  static const re2::RE2& last = core::mustCompile("[a-z0-9]$");
  // Must come after the is_string check, because get_ref cannot hand out a string from a value of
  // another type.
  const std::string& value = v.get_ref<const std::string&>();
  // Forty characters pass and forty-one do not. size() counts bytes, which equals characters for a
  // name that passes the charset rule.
  if (value.size() > 40) d.errors.push_back(Errorf("%q cannot be longer than 40 characters", k));
  if (!core::regexpFind(charset, value))
    d.errors.push_back(Errorf("%q can only contain lowercase letters, numbers and hyphens", k));
  if (!core::regexpFind(first, value)) d.errors.push_back(Errorf("%q must start with a letter", k));
  // "web-" passes the two patterns before this one and fails only here.
  if (!core::regexpFind(last, value)) d.errors.push_back(Errorf("%q must end with a number or a letter", k));
  return d;
}

// A weekly rule that names all seven days repeats as often as a daily one, so this pair is no
// change. The match is exact and works in one direction: another order of days, an added part such
// as INTERVAL=2, or a stored FREQ=DAILY against a configured weekly rule all remain differences.
bool rfc5545RecurrenceDiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                                   const ResourceDataAccess*) {
  return old == "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU" && neu == "FREQ=DAILY";
}

bool cidrOrSizeDiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                            const ResourceDataAccess*) {
  // A configured size ("/14") matches the range the server chose for it.
  return !neu.empty() && neu.front() == '/' && old.ends_with(neu);
}

namespace {

// Null and values of other types count as not true, so an unset switch equals one set to false.
bool isTrue(const Value& v) { return v.is_boolean() && v.get<bool>(); }

}  // namespace

// Treats each private switch as unchanged when neither its old nor its new value is true. Adding a
// block with both switches false to a cluster stored without one therefore suppresses both
// switches and the block's count. The old and new strings passed in are ignored, because the
// answer for the count depends on both switches at once.
bool containerClusterPrivateClusterConfigSuppress(const std::string& k, const std::string&, const std::string&,
                                                  const ResourceDataAccess* d) {
  // A null d, or one that is not an Accessor, gives null here. Without both sides to compare, the
  // difference is kept.
  const auto* view = dynamic_cast<const Accessor*>(d);
  if (!view) return false;
  auto [oldEndpoint, newEndpoint] = view->GetChange("private_cluster_config.0.enable_private_endpoint");
  // Stored true against planned false is not suppressed, nor is true on both sides; only two
  // values that are not true are.
  bool suppressEndpoint = !isTrue(oldEndpoint) && !isTrue(newEndpoint);
  auto [oldNodes, newNodes] = view->GetChange("private_cluster_config.0.enable_private_nodes");
  bool suppressNodes = !isTrue(oldNodes) && !isTrue(newNodes);

  if (k == "private_cluster_config.0.enable_private_endpoint") return suppressEndpoint;
  if (k == "private_cluster_config.0.enable_private_nodes") return suppressNodes;
  // The count may be hidden only when neither switch matters. If enable_private_nodes goes from
  // unset to true, hiding the count would lose the added block while a switch inside it changes.
  if (k == "private_cluster_config.#") return suppressEndpoint && suppressNodes;
  // Other keys of the block, such as master_ipv4_cidr_block, keep their differences.
  return false;
}

namespace {

// A removed one-element block of a single `enabled` switch that is stored
// off: the cluster has the feature off either way.
bool offBlockRemoved(const std::string& field, const std::string& k, const std::string& old, const std::string& neu,
                     const ResourceDataAccess* d) {
  // A block that goes away has its count planned as "0", or as no value
  // when the whole collection leaves the state.
  if (k != field + ".#" || old != "1" || (neu != "0" && !neu.empty())) return false;
  // The count strings say only that a block went away; whether it was off has to be read from the
  // values.
  const auto* view = dynamic_cast<const Accessor*>(d);
  if (!view) return false;
  // The block is gone from the configuration, so the current value is the
  // stored block.
  auto [stored, planned] = view->GetChange(field);
  // The planned block wins if it still holds an element, otherwise the stored one is used. If both
  // are empty, e is null and the removal is not suppressed.
  const Value& current = hasElement(planned) ? planned : stored;
  const Value* e = firstElement(current);
  // For vertical_pod_autoscaling with its count going from "1" to "0", a stored enabled = false
  // gives true and the removal is hidden. A stored enabled = true gives false, so the removal
  // stays in the plan.
  return e && !boolAt(e, "enabled");
}

}  // namespace

// Can suppress only the key "pod_security_policy_config.#". A change of `enabled` inside a block
// that stays is still reported.
bool podSecurityPolicyCfgSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                  const ResourceDataAccess* d) {
  return offBlockRemoved("pod_security_policy_config", k, old, neu, d);
}

// Suppresses in two cases: the provider differs only as empty against PROVIDER_UNSPECIFIED, or the
// planned policy is switched off. The first needs nothing but the two strings and so is tried
// before the view is asked for.
bool networkPolicyProviderSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                   const ResourceDataAccess* d) {
  // The suppress function is made once and kept, instead of being built again for each key
  // compared.
  static const auto* unspecified = new SchemaDiffSuppressFunc(core::emptyOrDefaultStringSuppress("PROVIDER_UNSPECIFIED"));
  if ((*unspecified)(k, old, neu, d)) return true;
  // A policy that is off sends no provider, and the cluster reads it back
  // unspecified: the configured one is nothing to change.
  const auto* view = dynamic_cast<const Accessor*>(d);
  if (!view) return false;
  auto [stored, planned] = view->GetChange("network_policy.0.enabled");
  // With enabled = false, a configured "CALICO" against a stored "PROVIDER_UNSPECIFIED" is
  // suppressed; with enabled = true it shows. A planned value that is not a boolean, such as null,
  // keeps the difference, and the stored switch plays no part.
  return planned.is_boolean() && !planned.get<bool>();
}

// Goes by the stored switch like the pod security check: dropping a block that was on remains a
// change.
bool verticalPodAutoscalingSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                    const ResourceDataAccess* d) {
  return offBlockRemoved("vertical_pod_autoscaling", k, old, neu, d);
}

// Private nodes need an address range for the master. The range's own validator accepts an empty
// string and cannot see enable_private_nodes, so the combination is caught here, while planning
// and before a cluster is created.
platform::Status containerClusterPrivateClusterConfigCustomDiff(ResourceDiff& d, const Meta&) {
  static constexpr std::string_view kCidr = "private_cluster_config.0.master_ipv4_cidr_block";
  // Kept in a named local because e is a pointer obtained from it and is used after this
  // statement.
  const Value config = d.Get("private_cluster_config");
  const Value* e = firstElement(config);
  // Without a block, or with private nodes off, the range stays optional and there is nothing to
  // check.
  if (!e || !boolAt(e, "enable_private_nodes")) return platform::Ok();
  // A range taken from another resource may still be unknown while planning. Testing this before
  // GetOk keeps an unknown value from being reported as a missing one.
  if (!d.NewValueKnown(kCidr)) return platform::Ok();
  auto [cidr, ok] = d.GetOk(kCidr);
  // Not set, not a string and empty all count as missing, so master_ipv4_cidr_block = "" is
  // refused once private nodes are on.
  if (!ok || !cidr.is_string() || cidr.get_ref<const std::string&>().empty())
    return platform::Fail(platform::Error("master_ipv4_cidr_block must be set if enable_private_nodes == true"));
  return platform::Ok();
}

namespace {

// Fills the lazy statics at provider start, so later calls find them ready. The variable exists
// for its initializer alone, hence maybe_unused.
[[maybe_unused]] const bool kClusterBuilt = core::AtProviderStart([] {
  addonsConfigKeys();
  ipAllocationCidrBlockFields();
  ipAllocationRangeFields();
  networkConfig();
  // Building the schema also reaches the key lists and blocks above, and each static is still
  // initialized just once, so the order of these calls is free. The returned Resource is dropped;
  // the cached schema and the registered secret member names remain.
  resourceContainerCluster();
});

}  // namespace

}  // namespace provider::clusters
