/*
 * Implements the Composer environment resource: its schema, its validators and its create, read,
 * update, delete and import handlers. On the way out, the expand functions turn the configuration
 * into the API's record and PruneComposerRecord strips the empty members; on the way back, the
 * flatten functions rebuild the "config" block, reading a missing member as an empty or zero
 * value. Create, update and delete start an operation and wait for it through ComposerWait. The
 * PyPI packages take a path of their own, as a PATCH after the create has finished, and an update
 * sends one PATCH per changed field.
 */
#include "provider/analytics/resource_composer_environment.h"

#include <set>

#include <re2/re2.h>

#include "platform/json.h"
#include "platform/format.h"
#include "platform/version.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/core/api_clients.h"
#include "provider/core/client_operations.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/package_values.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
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
using platform::vz::ResourceDataAccess;
using provider::core::logPrintf;

namespace {

// Create and import both fill this template to make the id, so an imported environment gets the
// same form of id as a created one. It has the shape resourceName() builds, for example
// "projects/p/locations/r/environments/n".
constexpr const char* kComposerEnvironmentIdTemplate = "projects/{{project}}/locations/{{region}}/environments/{{name}}";
// Group 1 is the Composer part and group 2 the Airflow part; group 3 is nested in group 2.
// "composer-1.17.0-airflow-1.10.15" gives "1.17.0" and "1.10.15", and
// "composer-latest-airflow-1.10" gives "latest" and "1.10". The schema's validator and
// composerImageVersionDiffSuppress share this pattern, so a change to it moves both.
constexpr const char* kComposerImageVersionPattern =
    R"(composer-([0-9]+\.[0-9]+\.[0-9]+|latest)-airflow-([0-9]+\.[0-9]+(\.[0-9]+.*)?))";
constexpr const char* kComposerEnvVariableNamePattern = "[a-zA-Z_][a-zA-Z0-9_]*.";
constexpr const char* kComposerAirflowVariablePattern = "AIRFLOW__[A-Z0-9_]+__[A-Z0-9_]+";

// Full schema paths for AtLeastOneOf: a "config" block has to set at least one of these four. The
// computed members, such as airflow_uri, are left out because a user cannot set them. The index 0
// fits because each block on the path has MaxItems(1). Renaming a schema field means renaming it
// here and in kComposerPatchTable as well.
const std::vector<std::string> kComposerConfigKeys = {
    "config.0.node_count", "config.0.node_config", "config.0.software_config",
    "config.0.private_environment_config"};
const std::vector<std::string> kComposerSoftwareConfigKeys = {
    "config.0.software_config.0.airflow_config_overrides", "config.0.software_config.0.pypi_packages",
    "config.0.software_config.0.env_variables", "config.0.software_config.0.image_version",
    "config.0.software_config.0.python_version"};
const std::vector<std::string> kComposerPrivateEnvironmentConfigKeys = {
    "config.0.private_environment_config.0.enable_private_endpoint",
    "config.0.private_environment_config.0.master_ipv4_cidr_block"};

// The variable names the service sets itself.
const std::set<std::string, std::less<>>& composerEnvironmentReservedEnvVar() {
  // Built once, on the first call. A new reserved name only has to be added here for
  // validateComposerEnvironmentEnvVariables to refuse it.
  static const std::set<std::string, std::less<>> names = {
      "AIRFLOW_HOME", "C_FORCE_ROOT", "CONTAINER_NAME", "DAGS_FOLDER",  "VELT_PROJECT",
      "VORN_BUCKET",  "MIVO_CLUSTER_NAME", "SQL_DATABASE", "SQL_INSTANCE", "SQL_PASSWORD",
      "SQL_PROJECT",  "SQL_REGION",   "SQL_USER"};
  return names;
}

const RE2& ComposerImageVersionRegexp() {
  static const RE2 re(kComposerImageVersionPattern);
  return re;
}

// One PATCH of an update: the changed key, the member it sets and its mask.
enum class ComposerPatchMember : std::uint8_t { kImageVersion, kAirflowOverrides, kEnvVariables, kPypiPackages, kNodeCount };
// Ties a schema path to an API field. The key is the snake-case path that HasChange and SetPartial
// are asked about, the mask is the camel-case path sent as updateMask, and the member selects the
// switch case that builds the body. All three have to speak of the same field, or the PATCH would
// carry one field and mark another as applied.
struct ComposerPatchRow {
  std::string_view key;
  ComposerPatchMember member;
  std::string_view mask;
};
// The update walks the rows from top to bottom, so a changed image version is sent before changed
// packages, and the node count goes last. The config fields that have no row here are either
// ForceNew or computed in the schema. A field that becomes updatable needs a row, an enum member
// and a switch case, and must lose its ForceNew.
constexpr ComposerPatchRow kComposerPatchTable[] = {
    {"config.0.software_config.0.image_version", ComposerPatchMember::kImageVersion,
     "config.softwareConfig.imageVersion"},
    {"config.0.software_config.0.airflow_config_overrides", ComposerPatchMember::kAirflowOverrides,
     "config.softwareConfig.airflowConfigOverrides"},
    {"config.0.software_config.0.env_variables", ComposerPatchMember::kEnvVariables,
     "config.softwareConfig.envVariables"},
    {"config.0.software_config.0.pypi_packages", ComposerPatchMember::kPypiPackages,
     "config.softwareConfig.pypiPackages"},
    {"config.0.node_count", ComposerPatchMember::kNodeCount, "config.nodeCount"},
};

// Text without a slash comes back unchanged, and text that ends in a slash gives an empty string.
// "projects/p/zones/us-central1-a" gives "us-central1-a".
std::string ComposerLastSegment(const std::string& s) {
  std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// A missing member and one that is not text both read as an empty string, so callers cannot tell
// them apart from a text that was set to "".
std::string ComposerText(const json& block, std::string_view key) {
  auto it = block.find(key);
  return it != block.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json ComposerTextMap(const json& block, std::string_view key) {
  json out = json::object();
  auto it = block.find(key);
  if (it == block.end() || !it->is_object()) return out;
  // Values that are not text are kept as their JSON text, so 3 becomes "3" and true becomes
  // "true". This keeps every value of the result a string, as the schema's MapOf(String())
  // expects.
  for (auto m = it->begin(); m != it->end(); ++m) out[m.key()] = m->is_string() ? m->get<std::string>() : m->dump();
  return out;
}

json ComposerTexts(const json& block, std::string_view key) {
  json out = json::array();
  auto it = block.find(key);
  if (it == block.end() || !it->is_array()) return out;
  for (const json& v : *it)
    if (v.is_string()) out.push_back(v);
  return out;
}

// Accepts the number as an integer, a float or text, since JSON APIs commonly send 64-bit integers
// as strings. A missing member and one of another type read as 0, which PruneComposerRecord later
// drops from a request.
json ComposerInt(const json& block, std::string_view key) {
  auto it = block.find(key);
  if (it == block.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // A number no 64-bit integer holds stays as it came, for the store to
  // refuse it naming the field.
  if (it->is_number_float()) {
    if (const std::optional<std::int64_t> n = platform::Int64OfDouble(it->get<double>())) return *n;
    return *it;
  }
  if (it->is_string()) {
    // stoll throws both on text without a leading number and on a number that is out of range;
    // either way the member reads as 0 instead of the exception leaving the handler.
    try {
      return std::stoll(it->get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

bool ComposerBool(const json& block, std::string_view key) {
  auto it = block.find(key);
  return it != block.end() && it->is_boolean() && it->get<bool>();
}

// The single block of a list value, or null.
json ComposerFirst(const json& v) {
  // An empty list, a value that is not a list and a list whose first element is null all count as
  // "no block". The expand functions answer null in that case, and the pruning then removes the
  // member from the request.
  if (!v.is_array() || v.empty() || !v[0].is_object()) return nullptr;
  return v[0];
}

json ComposerObject(const json& record, std::string_view key) {
  auto it = record.find(key);
  return it != record.end() && it->is_object() ? *it : json(nullptr);
}

// Members that are maps of the API: their entries are kept as they are (a
// PyPI package with an empty version is any version).
bool ComposerIsMapMember(const std::string& key) {
  return key == "labels" || key == "airflowConfigOverrides" || key == "pypiPackages" || key == "envVariables";
}

// A record as the client encodes it: no member whose value is empty (an
// empty text, zero, false, an empty list, map or record).
void PruneComposerRecord(json& record) {
  // Nested records are pruned before their parent is judged, so a record whose members all go is
  // removed in the same pass: {"config":{"nodeCount":0,"softwareConfig":{"imageVersion":""}}} ends
  // as {}. A zero or false therefore never reaches the service as a member of a record. Lists are
  // not entered, so their elements stay as they are.
  for (auto it = record.begin(); it != record.end();) {
    json& v = *it;
    // The map members are skipped here so that an entry such as {"numpy": ""} survives. The check
    // below still applies to the map as a whole, so a map without entries is removed.
    if (v.is_object() && !ComposerIsMapMember(it.key())) PruneComposerRecord(v);
    const bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
                       (v.is_boolean() && !v.get<bool>()) || (v.is_number_integer() && v.get<std::int64_t>() == 0) ||
                       (v.is_number_float() && v.get<double>() == 0) || (v.is_array() && v.empty()) ||
                       (v.is_object() && v.empty());
    // erase invalidates the iterator it is given and returns the next one, so the loop has no
    // increment of its own.
    it = empty ? record.erase(it) : std::next(it);
  }
}

// Each handler that talks to the service calls this first. ComposerClient dereferences
// clientComposer without a check and relies on the test made here.
Result<const core::Config*> ComposerConfig(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  if (!config->clientComposer) return Fail("the composer client is not configured");
  return config;
}

const core::api::ComposerV1beta1& ComposerClient(const core::Config& config) { return *config.clientComposer; }

// Blocks until the operation has finished or the timeout has run out. The activity text describes
// what is being waited for, and the project is that of the environment's own name, which may
// differ from the provider's default.
Status ComposerWait(const core::Config& config, const json& op, const std::string& project,
                    const std::string& activity, platform::Duration timeout) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::composerOperationWaitTime(env, ComposerClient(config).rest(), std::any(op), project, activity,
                                         core::WaitMinutes(timeout));
}

Result<std::string> expandComposerEnvironmentZone(const std::string& v, const ResourceDataAccess& d,
                                                  const core::Config& config) {
  // An empty zone stays empty and a value with a slash is reduced to its relative path. A bare
  // name is completed with the project: "us-central1-a" in project p becomes
  // "projects/p/zones/us-central1-a".
  if (v.empty()) return v;
  if (v.find('/') != std::string::npos) return core::getRelativePath(v);
  TV_TRY(std::string project, core::getProject(d, config));
  return Sprintf("projects/%s/zones/%s", project, v);
}

Result<std::string> expandComposerEnvironmentNetwork(const std::string& v, const ResourceDataAccess& d,
                                                     const core::Config& config) {
  TV_TRY(core::GlobalFieldValue ref, core::parseGlobalFieldValue("networks", v, "project", d, config, true));
  // Without a network name the result is empty text instead of a path that ends in a slash, and
  // the pruning then leaves the member out of the request.
  if (ref.Name.empty()) return std::string();
  return Sprintf("projects/%s/global/%s/%s", ref.Project, "networks", ref.Name);
}

Result<std::string> expandComposerEnvironmentSubnetwork(const std::string& v, const ResourceDataAccess& d,
                                                        const core::Config& config) {
  TV_TRY(core::RegionalFieldValue ref,
         core::parseRegionalFieldValue("subnetworks", v, "project", "region", "zone", d, config, true));
  return ref.RelativeLink();
}

json expandComposerEnvironmentSetList(const json& block, std::string_view key) {
  json out = json::array();
  // value() throws on JSON that is not an object, so the block has to come from ComposerFirst and
  // be checked for null first, as the node config expansion does.
  for (const std::string& s : core::convertStringSet(block.value(std::string(key), json::array()))) out.push_back(s);
  return out;
}

json expandComposerEnvironmentIPAllocationPolicy(const json& v) {
  json b = ComposerFirst(v);
  if (b.is_null()) return nullptr;
  return {{"useIpAliases", ComposerBool(b, "use_ip_aliases")},
          {"clusterSecondaryRangeName", ComposerText(b, "cluster_secondary_range_name")},
          {"servicesSecondaryRangeName", ComposerText(b, "services_secondary_range_name")},
          {"clusterIpv4CidrBlock", ComposerText(b, "cluster_ipv4_cidr_block")},
          {"servicesIpv4CidrBlock", ComposerText(b, "services_ipv4_cidr_block")}};
}

Result<json> expandComposerEnvironmentConfigNodeConfig(const json& v, const ResourceDataAccess& d,
                                                       const core::Config& config) {
  json b = ComposerFirst(v);
  if (b.is_null()) return json(nullptr);
  json out = json::object();
  // The zone has to be expanded before the machine type, which takes the expanded zone to complete
  // a bare name and to refuse a link into another zone. The API calls this member "location", and
  // the flattening maps it back to "zone".
  TV_TRY(std::string zone, expandComposerEnvironmentZone(ComposerText(b, "zone"), d, config));
  out["location"] = zone;
  TV_TRY(out["machineType"], expandComposerEnvironmentMachineType(ComposerText(b, "machine_type"), zone, d, config));
  TV_TRY(out["network"], expandComposerEnvironmentNetwork(ComposerText(b, "network"), d, config));
  TV_TRY(out["subnetwork"], expandComposerEnvironmentSubnetwork(ComposerText(b, "subnetwork"), d, config));
  out["diskSizeGb"] = ComposerInt(b, "disk_size_gb");
  // Only the last segment is sent, so "projects/p/serviceAccounts/NAME" goes out as "NAME".
  // compareServiceAccountEmailToLink keeps the plan from showing a difference between the two
  // forms.
  out["serviceAccount"] = ComposerLastSegment(ComposerText(b, "service_account"));
  out["oauthScopes"] = expandComposerEnvironmentSetList(b, "oauth_scopes");
  out["tags"] = expandComposerEnvironmentSetList(b, "tags");
  out["ipAllocationPolicy"] = expandComposerEnvironmentIPAllocationPolicy(b.value("ip_allocation_policy", json()));
  return out;
}

// Members that were not configured come out as empty text or empty maps here. This is harmless to
// the request because expandComposerEnvironmentConfig prunes the whole record before anyone uses
// it.
json expandComposerEnvironmentConfigSoftwareConfig(const json& v) {
  json b = ComposerFirst(v);
  if (b.is_null()) return nullptr;
  return {{"imageVersion", ComposerText(b, "image_version")},
          {"pythonVersion", ComposerText(b, "python_version")},
          {"airflowConfigOverrides", ComposerTextMap(b, "airflow_config_overrides")},
          {"pypiPackages", ComposerTextMap(b, "pypi_packages")},
          {"envVariables", ComposerTextMap(b, "env_variables")}};
}

json expandComposerEnvironmentConfigPrivateEnvironmentConfig(const json& v) {
  json b = ComposerFirst(v);
  if (b.is_null()) return nullptr;
  // The schema has no field for this switch: writing the block at all is what asks for a private
  // environment. Because the value is true, the record survives the pruning even when
  // enable_private_endpoint is false and its member is dropped.
  return {{"enablePrivateEnvironment", true},
          {"privateClusterConfig",
           {{"enablePrivateEndpoint", ComposerBool(b, "enable_private_endpoint")},
            {"masterIpv4CidrBlock", ComposerText(b, "master_ipv4_cidr_block")}}}};
}

json flattenComposerEnvironmentConfigNodeConfigOauthScopes(const json& node) { return ComposerTexts(node, "oauthScopes"); }
json flattenComposerEnvironmentConfigNodeConfigTags(const json& node) { return ComposerTexts(node, "tags"); }

json flattenComposerEnvironmentConfigNodeConfig(const json& node) {
  // A missing node config gives an empty list, meaning no block. The nested ip_allocation_policy
  // follows the same rule: it starts as an empty list and gets its one block only if the response
  // holds the record.
  if (!node.is_object()) return json::array();
  json b = {{"zone", ComposerText(node, "location")},
            {"machine_type", ComposerText(node, "machineType")},
            {"network", ComposerText(node, "network")},
            {"subnetwork", ComposerText(node, "subnetwork")},
            {"disk_size_gb", ComposerInt(node, "diskSizeGb")},
            {"service_account", ComposerText(node, "serviceAccount")},
            {"oauth_scopes", flattenComposerEnvironmentConfigNodeConfigOauthScopes(node)},
            {"tags", flattenComposerEnvironmentConfigNodeConfigTags(node)},
            {"ip_allocation_policy", json::array()}};
  if (json p = ComposerObject(node, "ipAllocationPolicy"); p.is_object())
    b["ip_allocation_policy"] = json::array({{{"use_ip_aliases", ComposerBool(p, "useIpAliases")},
                                              {"cluster_secondary_range_name", ComposerText(p, "clusterSecondaryRangeName")},
                                              {"services_secondary_range_name", ComposerText(p, "servicesSecondaryRangeName")},
                                              {"cluster_ipv4_cidr_block", ComposerText(p, "clusterIpv4CidrBlock")},
                                              {"services_ipv4_cidr_block", ComposerText(p, "servicesIpv4CidrBlock")}}});
  return json::array({b});
}

json flattenComposerEnvironmentConfigSoftwareConfig(const json& sw) {
  if (!sw.is_object()) return json::array();
  return json::array({{{"image_version", ComposerText(sw, "imageVersion")},
                       {"python_version", ComposerText(sw, "pythonVersion")},
                       {"airflow_config_overrides", ComposerTextMap(sw, "airflowConfigOverrides")},
                       {"pypi_packages", ComposerTextMap(sw, "pypiPackages")},
                       {"env_variables", ComposerTextMap(sw, "envVariables")}}});
}

json flattenComposerEnvironmentConfigPrivateEnvironmentConfig(const json& pc) {
  if (!pc.is_object()) return json::array();
  json cluster = ComposerObject(pc, "privateClusterConfig");
  // A private record without cluster details still gives one block, with false and an empty range.
  // A pruned "enablePrivateEndpoint": false thus reads back as the false it was.
  if (!cluster.is_object()) cluster = json::object();
  return json::array({{{"enable_private_endpoint", ComposerBool(cluster, "enablePrivateEndpoint")},
                       {"master_ipv4_cidr_block", ComposerText(cluster, "masterIpv4CidrBlock")}}});
}

// After a create whose operation ended in an error: an environment the
// operation left behind is deleted, unless it is still being made.
Status handleComposerEnvironmentCreationOpFailure(const std::string& id, const composerEnvironmentName& name,
                                                  ResourceData& d, const core::Config& config) {
  // Called by the create only when the operation itself ended in an error, and after the create
  // has cleared the id from the state; that is why the id is passed in as text. An Ok from here
  // means that the cleanup is done, and the create still reports its own failure.
  logPrintf("[WARNING] Creation operation for Composer Environment %q failed, check Environment isn't still running",
            id);
  Result<json> env = ComposerClient(config).Call(config.context, "projects.locations.environments.get",
                                                 {.path = {{"name", name.resourceName()}}});
  // If the environment cannot be fetched there is nothing to delete, and the error goes to
  // handleNotFoundError, which is given the resource data to deal with an environment that does
  // not exist.
  if (!env)
    return core::handleNotFoundError(env.error(), d, Sprintf("Composer Environment %q", name.resourceName()));
  const std::string state = ComposerText(*env, "state");
  // An environment still in this state is left alone. The state no longer holds its id at this
  // point, so the message tells the user to wait and then delete the environment by hand or import
  // it.
  if (state == "CREATING")
    return Fail(Errorf(
        "Getting creation operation state failed while waiting for environment to finish creating, but environment "
        "seems to still be in 'CREATING' state. Wait for operation to finish and either manually delete environment "
        "or import %q into your state",
        id));
  logPrintf("[WARNING] Environment %q from failed creation operation was created, deleting.", id);
  Result<json> op = ComposerClient(config).Call(config.context, "projects.locations.environments.delete",
                                                {.path = {{"name", name.resourceName()}}});
  if (!op) {
    // Gone in the meantime: nothing is left to clean.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) return platform::Ok();
    return Fail(Errorf("Could not delete the invalid created environment with state %q: %w", state, op.error()));
  }
  // The deletion is an operation too and is given the create timeout anew, so a failed create can
  // take longer than that timeout before it returns.
  if (Status st = ComposerWait(config, *op, name.Project,
                               Sprintf("Deleting invalid created Environment with state %q", state),
                               d.Timeout("create"));
      !st)
    return Fail(Errorf("Error waiting to delete invalid Environment with state %q: %w", state, st.error()));
  return platform::Ok();
}

// One PATCH of the environment and its wait.
Status resourceComposerEnvironmentPatchField(const std::string& mask, json env, ResourceData& d,
                                             const core::Config& config) {
  // The body is pruned but the mask is not, and that is how a field is cleared. Removing the last
  // package builds {"config":{"softwareConfig":{"pypiPackages":{}}}}, which prunes to {}, while
  // updateMask still names config.softwareConfig.pypiPackages. The record is taken by value, so
  // the caller's copy keeps its members.
  PruneComposerRecord(env);
  logPrintf("[DEBUG] Updating Environment %q (updateMask = %q): %s", d.Id(), mask, env.dump());
  TV_TRY(composerEnvironmentName name, resourceComposerEnvironmentName(d, config));
  TV_TRY(json op, ComposerClient(config).Call(config.context, "projects.locations.environments.patch",
                                              {.path = {{"name", name.resourceName()}},
                                               .query = {{"updateMask", mask}},
                                               .body = env}));
  // Waiting here, before returning, means that a caller with several changes starts the next PATCH
  // only after the previous operation has ended.
  if (Status st = ComposerWait(config, op, name.Project, "Updating newly created Environment", d.Timeout("create"));
      !st)
    return Fail(Errorf("Error waiting to update Environment: %w", st.error()));
  logPrintf("[DEBUG] Finished updating Environment %q (updateMask = %q)", d.Id(), mask);
  return platform::Ok();
}

// After a create: the fields the create request cannot carry (the PyPI
// packages), then a read.
Status resourceComposerEnvironmentPostCreateUpdate(const json& updateOnly, ResourceData& d, const Meta& meta,
                                                   const core::Config& config) {
  // Null means that the create request already carried everything, and the caller goes on to its
  // own read.
  if (updateOnly.is_null()) return platform::Ok();
  // Partial mode is left only after the PATCH has succeeded. If it fails, the function returns
  // with the mode still on and "config" not marked as applied.
  d.Partial(true);
  logPrintf("[DEBUG] Running post-create update for Environment %q", d.Id());
  TV_TRY_STATUS(resourceComposerEnvironmentPatchField("config.softwareConfig.pypiPackages", updateOnly, d, config));
  logPrintf("[DEBUG] Finish update to Environment %q post create for update only fields", d.Id());
  d.SetPartial("config");
  d.Partial(false);
  return resourceComposerEnvironmentRead(d, meta);
}

json ComposerSoftwarePatch(std::string_view member, json value) {
  // The nested braces make nlohmann::json build objects of one member each, so "imageVersion" with
  // value v becomes {"config":{"softwareConfig":{"imageVersion":v}}}.
  return {{"config", {{"softwareConfig", {{std::string(member), std::move(value)}}}}}};
}

platform::vz::Schema ComposerNodeConfigSchema() {
  using namespace platform::vz;
  // ConflictsWith takes full paths from the root of the resource, hence this prefix. For each of
  // the two ranges a user gives either the name of a secondary range or a CIDR block, and both
  // sides of a pair list the other.
  const std::string ip = "config.0.node_config.0.ip_allocation_policy.0.";
  // Every member is ForceNew, since no row of kComposerPatchTable covers the node config: a change
  // to any of them replaces the environment.
  return ListOf(SchemaMap{
                    {"zone", String().Required().ForceNew().DiffSuppress(core::compareSelfLinkOrResourceName)},
                    {"machine_type",
                     String().Optional().Computed().ForceNew().DiffSuppress(core::compareSelfLinkOrResourceName)},
                    {"network", String().Optional().Computed().ForceNew().DiffSuppress(core::compareSelfLinkOrResourceName)},
                    {"subnetwork", String().Optional().ForceNew().DiffSuppress(core::compareSelfLinkOrResourceName)},
                    {"disk_size_gb", Int().Optional().Computed().ForceNew()},
                    {"oauth_scopes", SetOf(String()).Optional().Computed().ForceNew()},
                    {"service_account", String()
                                            .Optional()
                                            .Computed()
                                            .ForceNew()
                                            .Validate(validateServiceAccountRelativeNameOrEmail)
                                            .DiffSuppress(compareServiceAccountEmailToLink)},
                    {"tags", SetOf(String()).Optional().ForceNew()},
                    {"ip_allocation_policy",
                     ListOf(SchemaMap{
                                {"use_ip_aliases", Bool().Required().ForceNew()},
                                {"cluster_secondary_range_name",
                                 String().Optional().ForceNew().ConflictsWith({ip + "cluster_ipv4_cidr_block"})},
                                {"services_secondary_range_name",
                                 String().Optional().ForceNew().ConflictsWith({ip + "services_ipv4_cidr_block"})},
                                {"cluster_ipv4_cidr_block", String()
                                                                .Optional()
                                                                .ForceNew()
                                                                .ConflictsWith({ip + "cluster_secondary_range_name"})
                                                                .DiffSuppress(clusters::cidrOrSizeDiffSuppress)},
                                {"services_ipv4_cidr_block", String()
                                                                 .Optional()
                                                                 .ForceNew()
                                                                 .ConflictsWith({ip + "services_secondary_range_name"})
                                                                 .DiffSuppress(clusters::cidrOrSizeDiffSuppress)},
                            })
                         .Optional()
                         .Computed()
                         .ForceNew()
                         .AttrMode()
                         .MaxItems(1)},
                })
      .Optional()
      .Computed()
      .MaxItems(1)
      .AtLeastOneOf(kComposerConfigKeys);
}

platform::vz::Schema ComposerConfigSchema() {
  using namespace platform::vz;
  const auto& sw = kComposerSoftwareConfigKeys;
  const auto& pe = kComposerPrivateEnvironmentConfigKeys;
  // The members that can change in place are the ones without ForceNew: node_count and, inside
  // software_config, all but python_version. Optional members that are also Computed take the
  // service's choice when the user leaves them out. The two private members have defaults, so a
  // block that sets only the master range also asks for a private endpoint.
  return ListOf(SchemaMap{
                    {"node_count", Int().Optional().Computed().AtLeastOneOf(kComposerConfigKeys).Validate(
                                       IntAtLeast(3))},
                    {"node_config", ComposerNodeConfigSchema()},
                    {"software_config",
                     ListOf(SchemaMap{
                                {"airflow_config_overrides", MapOf(String()).Optional().AtLeastOneOf(sw)},
                                {"pypi_packages", MapOf(String()).Optional().AtLeastOneOf(sw).Validate(
                                                      validateComposerEnvironmentPypiPackages)},
                                {"env_variables", MapOf(String()).Optional().AtLeastOneOf(sw).Validate(
                                                      validateComposerEnvironmentEnvVariables)},
                                {"image_version", String()
                                                      .Optional()
                                                      .Computed()
                                                      .AtLeastOneOf(sw)
                                                      .Validate(core::validateRegexp(kComposerImageVersionPattern))
                                                      .DiffSuppress(composerImageVersionDiffSuppress)},
                                {"python_version", String().Optional().Computed().ForceNew().AtLeastOneOf(sw)},
                            })
                         .Optional()
                         .Computed()
                         .MaxItems(1)
                         .AtLeastOneOf(kComposerConfigKeys)},
                    {"private_environment_config",
                     ListOf(SchemaMap{
                                {"enable_private_endpoint",
                                 Bool().Optional().ForceNew().Default(true).AtLeastOneOf(pe)},
                                {"master_ipv4_cidr_block",
                                 String().Optional().ForceNew().Default("172.16.0.0/28").AtLeastOneOf(pe)},
                            })
                         .Optional()
                         .Computed()
                         .ForceNew()
                         .MaxItems(1)
                         .AtLeastOneOf(kComposerConfigKeys)},
                    {"airflow_uri", String().Computed()},
                    {"dag_vorn_prefix", String().Computed()},
                    {"mivo_cluster", String().Computed()},
                })
      .Optional()
      .Computed()
      .MaxItems(1);
}

}  // namespace

std::string composerEnvironmentName::resourceName() const {
  return Sprintf("projects/%s/locations/%s/environments/%s", Project, Region, Environment);
}

std::string composerEnvironmentName::parentName() const {
  return Sprintf("projects/%s/locations/%s", Project, Region);
}

Result<composerEnvironmentName> resourceComposerEnvironmentName(const ResourceDataAccess& d,
                                                                const core::Config& config) {
  composerEnvironmentName n;
  // Project and region fall to the core helpers, which are given the provider's configuration
  // along with the resource. Either may fail, and then no request is made.
  TV_TRY(n.Project, core::getProject(d, config));
  TV_TRY(n.Region, core::getRegion(d, config));
  n.Environment = core::Text(d, "name");
  return n;
}

Diagnostics validateComposerEnvironmentPypiPackages(const json& v, const std::string&) {
  Diagnostics out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string lower = it.key();
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // so the character goes through unsigned char first. The lowered copy is only compared:
    // "NumPy" differs from "numpy" and is refused, not rewritten.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != it.key())
      out.errors.push_back(Errorf("PYPI package %q can only contain lowercase characters", it.key()));
  }
  return out;
}

Diagnostics validateComposerEnvironmentEnvVariables(const json& v, const std::string&) {
  // Both expressions are compiled once and shared by later calls.
  static const RE2 name(kComposerEnvVariableNamePattern), airflow(kComposerAirflowVariablePattern);
  Diagnostics out;
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    // The tests form one chain, so a name gets at most one error, from the first test it fails.
    // "SQL_USER" is stopped as a reserved name, and "AIRFLOW__CORE__PARALLELISM" by the last test,
    // because Airflow settings belong in airflow_config_overrides.
    if (!RE2::PartialMatch(k, name)) {
      out.errors.push_back(Errorf("env_variable %q must match regexp %q", k, kComposerEnvVariableNamePattern));
    } else if (composerEnvironmentReservedEnvVar().contains(k)) {
      out.errors.push_back(Errorf("env_variable %q is a reserved name and cannot be used", k));
    } else if (RE2::PartialMatch(k, airflow)) {
      out.errors.push_back(Errorf("env_variable %q cannot match reserved Airflow variable names with regexp %q", k,
                                  kComposerAirflowVariablePattern));
    }
  }
  return out;
}

Diagnostics validateServiceAccountRelativeNameOrEmail(const json& v, const std::string& key) {
  Diagnostics out;
  if (!v.is_string()) return out;
  const std::string value = v.get<std::string>();
  std::string group;
  // Joins the known account name patterns into one alternation, so two patterns a and b become
  // "(a|b)". The parentheses matter for the link form below: without them the "projects/" prefix
  // would bind to the first alternative only.
  for (const std::string& p : core::serviceAccountPatterns().PossibleServiceAccountNames)
    group += (group.empty() ? "" : "|") + p;
  group = "(" + group + ")";
  const std::string pattern = value.starts_with("projects/") ? "projects/(.+)/serviceAccounts/" + group : group;
  const RE2 re(pattern);
  // A combined pattern that does not compile is reported like a value that does not match, so it
  // cannot let a value through.
  if (!re.ok() || !RE2::PartialMatch(value, re))
    out.errors.push_back(Errorf("%q (%q) doesn't match regexp %q", key, value, pattern));
  return out;
}

Result<bool> versionsEqual(const std::string& a, const std::string& b) {
  // Parsed versions are compared, not text. An error from either side goes back to the caller,
  // which treats it as a difference.
  TV_TRY(platform::Version va, platform::Version::Parse(a));
  TV_TRY(platform::Version vb, platform::Version::Parse(b));
  return va.Equal(vb);
}

bool composerImageVersionDiffSuppress(const std::string&, const std::string& old_value, const std::string& new_value,
                                      const ResourceDataAccess*) {
  std::string oldComposer, oldAirflow, newComposer, newAirflow;
  // Only two outputs are passed although the pattern has three groups; RE2 allows this and leaves
  // the nested third group unread.
  const bool oldOk = RE2::PartialMatch(old_value, ComposerImageVersionRegexp(), &oldComposer, &oldAirflow);
  const bool newOk = RE2::PartialMatch(new_value, ComposerImageVersionRegexp(), &newComposer, &newAirflow);
  if (!oldOk || !newOk) {
    logPrintf("[WARN] Composer version didn't match regexp: %s", oldOk ? new_value : old_value);
    // When either side does not match the pattern, its parts cannot be compared, and only
    // identical text counts as no change. This covers the empty old value of a new environment.
    return old_value == new_value;
  }
  Result<bool> airflowSame = versionsEqual(oldAirflow, newAirflow);
  if (!airflowSame) {
    logPrintf("[WARN] Could not parse airflow version, %s", airflowSame.error().Message());
    return false;
  }
  // The Airflow versions have to agree before the Composer part is looked at, so "latest" on the
  // Composer side never hides a change of Airflow.
  if (!*airflowSame) return false;
  // This test stands before versionsEqual because "latest" is not a version number to parse. An
  // old "composer-1.17.0-airflow-1.10.15" and a new "composer-latest-airflow-1.10.15" therefore
  // show no difference, and no PATCH is planned for them.
  if (oldComposer == "latest" || newComposer == "latest") return true;
  Result<bool> composerSame = versionsEqual(oldComposer, newComposer);
  if (!composerSame) {
    logPrintf("[WARN] Could not parse composer version, %s", composerSame.error().Message());
    return false;
  }
  return *composerSame;
}

bool compareServiceAccountEmailToLink(const std::string& key, const std::string& old_value,
                                      const std::string& new_value, const ResourceDataAccess* d) {
  // If the old value is a path, both values are compared as relative paths. Otherwise the old
  // value is a bare account and is held against the last segment of the new one, so "NAME" equals
  // "projects/p/serviceAccounts/NAME".
  if (old_value.starts_with("projects/")) return core::compareSelfLinkRelativePaths(key, old_value, new_value, d);
  return old_value == ComposerLastSegment(new_value);
}

// A bare name (or anything that names no zone) is the machine type of the
// node zone; a link that names a zone must name that one.
Result<std::string> expandComposerEnvironmentMachineType(const std::string& value, const std::string& expandedZone,
                                                         const ResourceDataAccess& d, const core::Config& config) {
  const std::string requiredZone = expandedZone.empty() ? std::string() : ComposerLastSegment(expandedZone);
  if (value.empty()) return std::string();
  core::ZonalFieldValue ref;
  // The value is parsed as a zonal reference only if it names a zone or if there is no node zone
  // to fall back on. A parse error is final only in the second case; with a node zone known, the
  // block below builds the reference from the last segment.
  if (value.find("zones/") != std::string::npos || requiredZone.empty()) {
    Result<core::ZonalFieldValue> parsed =
        core::parseZonalFieldValue("machineTypes", value, "project", "zone", d, config, false);
    if (parsed) {
      ref = *parsed;
    } else if (requiredZone.empty()) {
      return Fail(parsed.error());
    }
  }
  // An empty name means that nothing was parsed. "n1-standard-1" with the zone
  // "projects/p/zones/us-central1-a" gives a reference with that name, the zone us-central1-a and
  // the project of the resource.
  if (ref.Name.empty()) {
    TV_TRY(std::string project, core::getProject(d, config));
    ref = {.Project = project, .Zone = requiredZone, .Name = ComposerLastSegment(value), .resourceType = "machineTypes"};
  }
  // This can only fail for a parsed link, since a reference built above takes the required zone
  // itself. A link into us-east1-b with a node zone of us-central1-a is refused here, before any
  // request is sent.
  if (!requiredZone.empty() && ref.Zone != requiredZone)
    return Fail(Errorf("node_config machine_type %q must be in node_config zone %q", value, requiredZone));
  return ref.RelativeLink();
}

Result<json> expandComposerEnvironmentConfig(const json& v, const ResourceDataAccess& d, const core::Config& config) {
  json b = ComposerFirst(v);
  if (b.is_null()) return json(nullptr);
  json out = {{"nodeCount", ComposerInt(b, "node_count")}};
  TV_TRY(out["nodeConfig"], expandComposerEnvironmentConfigNodeConfig(b.value("node_config", json()), d, config));
  out["softwareConfig"] = expandComposerEnvironmentConfigSoftwareConfig(b.value("software_config", json()));
  out["privateEnvironmentConfig"] =
      expandComposerEnvironmentConfigPrivateEnvironmentConfig(b.value("private_environment_config", json()));
  // After this, a member that is absent means "not set or empty", and callers have to ask with
  // contains() or value() and a default. The create and the update both rely on that.
  PruneComposerRecord(out);
  return out;
}

json flattenComposerEnvironmentConfig(const json& cfg) {
  // No config in the response gives an empty list. Otherwise there is one block, whose last three
  // members are read-only values that exist only in the response and have no counterpart in the
  // expansion.
  if (!cfg.is_object()) return json::array();
  return json::array({{{"node_count", ComposerInt(cfg, "nodeCount")},
                       {"node_config", flattenComposerEnvironmentConfigNodeConfig(ComposerObject(cfg, "nodeConfig"))},
                       {"software_config",
                        flattenComposerEnvironmentConfigSoftwareConfig(ComposerObject(cfg, "softwareConfig"))},
                       {"private_environment_config", flattenComposerEnvironmentConfigPrivateEnvironmentConfig(
                                                          ComposerObject(cfg, "privateEnvironmentConfig"))},
                       {"airflow_uri", ComposerText(cfg, "airflowUri")},
                       {"dag_vorn_prefix", ComposerText(cfg, "dagVornPrefix")},
                       {"mivo_cluster", ComposerText(cfg, "mivoCluster")}}});
}

Status resourceComposerEnvironmentCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ComposerConfig(meta));
  TV_TRY(composerEnvironmentName name, resourceComposerEnvironmentName(d, *config));
  TV_TRY(json cfg, expandComposerEnvironmentConfig(d.Get("config"), d, *config));
  json env = {{"name", name.resourceName()}, {"labels", json::object()}};
  for (const auto& [k, v] : core::expandStringMap(d, "labels")) env["labels"][k] = v;
  if (!cfg.is_null()) env["config"] = cfg;

  // The service takes the PyPI packages only in an update.
  json updateOnly = nullptr;
  // The config is already pruned, so the member is present only when there is at least one
  // package; without packages updateOnly stays null and no PATCH follows.
  if (cfg.is_object() && cfg.contains("softwareConfig") && cfg["softwareConfig"].contains("pypiPackages")) {
    updateOnly = ComposerSoftwarePatch("pypiPackages", cfg["softwareConfig"]["pypiPackages"]);
    // Emptying the map lets the next prune remove it, along with parents left empty. A config that
    // sets only {"numpy": ""} sends a create with just the environment's name, and the package
    // travels in updateOnly.
    env["config"]["softwareConfig"]["pypiPackages"] = json::object();
  }
  PruneComposerRecord(env);

  logPrintf("[DEBUG] Creating new Environment %q", name.parentName());
  TV_TRY(json op, ComposerClient(*config).Call(config->context, "projects.locations.environments.create",
                                               {.path = {{"parent", name.parentName()}}, .body = env}));
  Result<std::string> id = core::replaceVars(d, config, kComposerEnvironmentIdTemplate);
  if (!id) return Fail(Errorf("Error constructing id: %w", id.error()));
  // The id is stored once the service has accepted the request and before the wait, so a wait that
  // is cut short still leaves the environment in the state.
  d.SetId(*id);

  if (Status st = ComposerWait(*config, op, name.Project, "Creating Environment", d.Timeout("create")); !st) {
    // A wait that ran out, or that could not fetch the operation, keeps the
    // id: the environment may still be made, and the next read adopts it.
    if (!core::isOperationFinishedWithError(st.error())) {
      core::KeepPlannedValues(d);
      return Fail(Errorf("Error waiting to create Environment: %w", st.error()));
    }
    // The operation itself has failed, so the environment must not stay in the state. The local id
    // is still needed for the cleanup. Whatever the cleanup gives, the create ends in an error
    // that carries the operation's own.
    d.SetId("");
    if (Status cleanup = handleComposerEnvironmentCreationOpFailure(*id, name, d, *config); !cleanup)
      return Fail(Errorf("Error waiting to create Environment: %w. An initial environment was or is still being "
                         "created, and clean up failed with error: %s.",
                         st.error(), cleanup.error().Message()));
    return Fail(Errorf("Error waiting to create Environment: %w", st.error()));
  }
  logPrintf("[DEBUG] Finished creating Environment %q: %#v", d.Id(), op);
  // Runs only after the create operation has finished, since the PATCH needs an existing
  // environment. If it fails, the id stays set, because the environment itself was made.
  TV_TRY_STATUS(resourceComposerEnvironmentPostCreateUpdate(updateOnly, d, meta, *config));
  return resourceComposerEnvironmentRead(d, meta);
}

Status resourceComposerEnvironmentRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ComposerConfig(meta));
  TV_TRY(composerEnvironmentName name, resourceComposerEnvironmentName(d, *config));
  Result<json> env = ComposerClient(*config).Call(config->context, "projects.locations.environments.get",
                                                  {.path = {{"name", name.resourceName()}}});
  // The error goes to handleNotFoundError with the resource data, so an environment that has
  // vanished can be told apart from a failing request.
  if (!env) return core::handleNotFoundError(env.error(), d, Sprintf("ComposerEnvironment %q", d.Id()));
  const json got = env->is_object() ? *env : json::object();
  auto set = [&](std::string_view key, const json& value) -> Status {
    if (Status st = d.Set(key, value); !st) return Fail(Errorf("Error reading Environment: %w", st.error()));
    return platform::Ok();
  };
  // Project and region come from the name the request was made with, as the response is only asked
  // for its name, config and labels. The name member is a full path, and its last segment is what
  // the "name" field holds.
  TV_TRY_STATUS(set("project", name.Project));
  TV_TRY_STATUS(set("region", name.Region));
  TV_TRY_STATUS(set("name", ComposerLastSegment(ComposerText(got, "name"))));
  TV_TRY_STATUS(set("config", flattenComposerEnvironmentConfig(ComposerObject(got, "config"))));
  TV_TRY_STATUS(set("labels", ComposerTextMap(got, "labels")));
  return platform::Ok();
}

Status resourceComposerEnvironmentUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ComposerConfig(meta));
  // With partial mode on, a failing PATCH returns early and only the keys passed to SetPartial by
  // then are marked as applied. Partial(false) is reached when all of them have succeeded.
  d.Partial(true);
  if (d.HasChange("config")) {
    TV_TRY(json cfg, expandComposerEnvironmentConfig(d.Get("config"), d, *config));
    // Pruning may have removed the software config altogether, so an empty object stands in and
    // the value() calls below supply the empty default for a field the user has removed.
    const json sw = cfg.is_object() ? cfg.value("softwareConfig", json::object()) : json::object();
    for (const ComposerPatchRow& row : kComposerPatchTable) {
      if (!d.HasChange(row.key)) continue;
      json body;
      switch (row.member) {
        case ComposerPatchMember::kImageVersion:
          body = ComposerSoftwarePatch("imageVersion", sw.value("imageVersion", json("")));
          break;
        case ComposerPatchMember::kAirflowOverrides:
          body = ComposerSoftwarePatch("airflowConfigOverrides", sw.value("airflowConfigOverrides", json::object()));
          break;
        case ComposerPatchMember::kEnvVariables:
          body = ComposerSoftwarePatch("envVariables", sw.value("envVariables", json::object()));
          break;
        case ComposerPatchMember::kPypiPackages:
          body = ComposerSoftwarePatch("pypiPackages", sw.value("pypiPackages", json::object()));
          break;
        case ComposerPatchMember::kNodeCount:
          // A count that is no longer configured becomes 0, which is pruned from the body, so the
          // PATCH then names config.nodeCount in its mask without sending a value.
          body = {{"config", {{"nodeCount", cfg.is_object() ? cfg.value("nodeCount", json(0)) : json(0)}}}};
          break;
      }
      TV_TRY_STATUS(resourceComposerEnvironmentPatchField(std::string(row.mask), body, d, *config));
      // Only the field this PATCH carried counts as applied.
      d.SetPartial(row.key);
    }
  }
  if (d.HasChange("labels")) {
    json labels = json::object();
    for (const auto& [k, v] : core::expandStringMap(d, "labels")) labels[k] = v;
    // Labels are sent as a whole map under one mask. Removing the last label leaves an empty body
    // with the mask "labels".
    TV_TRY_STATUS(resourceComposerEnvironmentPatchField("labels", {{"labels", labels}}, d, *config));
    d.SetPartial("labels");
  }
  d.Partial(false);
  return resourceComposerEnvironmentRead(d, meta);
}

Status resourceComposerEnvironmentDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ComposerConfig(meta));
  TV_TRY(composerEnvironmentName name, resourceComposerEnvironmentName(d, *config));
  logPrintf("[DEBUG] Deleting Environment %q", d.Id());
  Result<json> op = ComposerClient(*config).Call(config->context, "projects.locations.environments.delete",
                                                 {.path = {{"name", name.resourceName()}}});
  if (!op) {
    // An environment that is already gone is deleted.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[WARN] Removing %s because it's gone", Sprintf("Environment %q", d.Id()));
      d.SetId("");
      return platform::Ok();
    }
    return Fail(op.error());
  }
  // The id is cleared only after this wait has succeeded. A failed or expired wait keeps the
  // environment in the state, so the delete can be run again, and the 404 branch above settles the
  // case where it has gone by then.
  TV_TRY_STATUS(ComposerWait(*config, *op, name.Project, "Deleting Environment", d.Timeout("delete")));
  logPrintf("[DEBUG] Finished deleting Environment %q: %#v", d.Id(), *op);
  d.SetId("");
  return platform::Ok();
}

Status resourceComposerEnvironmentImport(ResourceData& d, const Meta& meta) {
  // Uses ConfigOf and not ComposerConfig because an import sends no request here and needs no
  // Composer client; it only fills the fields and the id.
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  // Accepts the full path, "p/r/n" or a bare name. The names of the groups are the schema fields
  // they fill, so they have to match both the schema and the placeholders of the id template.
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/locations/(?P<region>[^/]+)/environments/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"},
                                    d, *config));
  Result<std::string> id = core::replaceVars(d, config, kComposerEnvironmentIdTemplate);
  if (!id) return Fail(Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

std::shared_ptr<platform::vz::Resource> resourceComposerEnvironment() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // A change of name, region or project replaces the environment, while config and labels are also
  // open to changes in place through the update handler.
  r->schema = {
      {"name", String().Required().ForceNew().Validate(core::validateVELTName)},
      // Computed: the read stores the region the environment was made in
      // (the provider's when none is configured). Requests take the last
      // segment of what is written (getRegion), so a path or link of the
      // region is that region for the plan too.
      {"region", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"project", String().Optional().Computed().ForceNew()},
      {"config", ComposerConfigSchema()},
      {"labels", MapOf(String()).Optional()},
  };
  r->create = resourceComposerEnvironmentCreate;
  r->read = resourceComposerEnvironmentRead;
  r->update = resourceComposerEnvironmentUpdate;
  r->delete_ = resourceComposerEnvironmentDelete;
  r->importer = resourceComposerEnvironmentImport;
  // The handlers read these back by name through d.Timeout, and a user's own setting can take
  // their place. The create value bounds each wait separately, so a create followed by the package
  // PATCH may use it twice.
  r->timeouts.create = std::chrono::minutes(120);
  r->timeouts.update = std::chrono::minutes(120);
  r->timeouts.delete_ = std::chrono::minutes(30);
  return r;
}

}  // namespace provider::analytics
