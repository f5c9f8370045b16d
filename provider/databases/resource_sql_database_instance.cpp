/*
 * Manages a sql instance through its whole life: the schema, create, read, update, delete and
 * import. On a write the configured blocks pass through the expand functions into a JSON record,
 * SqlCallRetried sends it, SqlWait follows the returned operation, and the read then stores the
 * answer through the flatten functions. The expand and flatten functions mirror each other, so a
 * new setting needs the schema and both directions. Operations on a replica hold its master's lock
 * until they return. A create sets the id before it waits, so an instance whose wait runs out is
 * not lost.
 */
#include "provider/databases/resource_sql_database_instance.h"

#include <chrono>

#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/unique_name.h"
#include "platform/vz/validation.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config_loading.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"
#include "provider/databases/sql_utils.h"
#include "provider/disks/resource_compute_disk.h"

namespace provider::databases {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::ResourceDataAccess;
using platform::vz::Value;
using provider::core::logPrintf;

namespace {

constexpr const char* kSqlFirstGenDeprecation =
    "This property is only applicable to First Generation instances, and First Generation instances are now "
    "deprecated.";

// Full paths from the root of the resource, as AtLeastOneOf takes them; index 0 is enough because
// the blocks allow one element. Each field of the block carries this list, so an empty block is
// refused. A field added to the block belongs here too, or setting it alone would not count.
const std::vector<std::string> backupConfigurationKeys = {
    "settings.0.backup_configuration.0.binary_log_enabled",
    "settings.0.backup_configuration.0.enabled",
    "settings.0.backup_configuration.0.start_time",
    "settings.0.backup_configuration.0.location",
};
// ipv4_enabled has a default in the schema; the other members have none.
const std::vector<std::string> ipConfigurationKeys = {
    "settings.0.ip_configuration.0.authorized_networks",
    "settings.0.ip_configuration.0.ipv4_enabled",
    "settings.0.ip_configuration.0.require_ssl",
    "settings.0.ip_configuration.0.private_network",
};
// Only the names are listed here; the ranges of day and hour are checked in the schema.
const std::vector<std::string> maintenanceWindowKeys = {
    "settings.0.maintenance_window.0.day",
    "settings.0.maintenance_window.0.hour",
    "settings.0.maintenance_window.0.update_track",
};
// Either member alone is enough for a location_preference block.
const std::vector<std::string> locationPreferenceKeys = {
    "settings.0.location_preference.0.follow_amb_application",
    "settings.0.location_preference.0.zone",
};
// Used twice: for the paths of the at-least-one rule, and by flattenReplicaConfiguration to carry
// the stored values over. A replica field missing here would drop out of the state at the next
// read.
const std::vector<std::string> kSqlReplicaFields = {
    "ca_certificate", "client_certificate",      "client_key", "connect_retry_interval",
    "dump_file_path", "failover_target",         "master_heartbeat_period", "password",
    "ssl_cipher",     "username",                "verify_server_certificate",
};
// The members of server_ca_cert, which the read fills from the answer's serverCaCert.
const std::vector<std::string> kSqlServerCertFields = {"cert", "common_name", "create_time", "expiration_time",
                                                    "sha1_fingerprint"};

// Builds full paths from bare names: "replica_configuration.0." and "username" give
// "replica_configuration.0.username".
std::vector<std::string> SqlPrefixed(const std::string& prefix, const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  for (const std::string& f : fields) out.push_back(prefix + f);
  return out;
}
// Built on the first call and kept for the life of the process, so the returned reference stays
// valid.
const std::vector<std::string>& replicaConfigurationKeys() {
  static const std::vector<std::string> keys = SqlPrefixed("replica_configuration.0.", kSqlReplicaFields);
  return keys;
}
const std::vector<std::string>& serverCertsKeys() {
  static const std::vector<std::string> keys = SqlPrefixed("server_ca_cert.0.", kSqlServerCertFields);
  return keys;
}

// Accepts a path such as projects/p/global/networks/default. The project may carry a domain prefix
// ending in a colon, and is then either 1 to 19 digits or up to 63 lowercase letters, digits and
// inner hyphens. The network begins with a letter and does not end in a hyphen. Only the end is
// anchored, so the pattern itself does not rule out text in front of "projects/".
constexpr const char* kSqlPrivateNetworkPattern =
    "projects/((?:(?:[-a-z0-9]{1,63}\\.)*(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?):)?(?:[0-9]{1,19}|(?:[a-z0-9](?:[-a-"
    "z0-9]{0,61}[a-z0-9])?)))/global/networks/((?:[a-z](?:[-a-z0-9]*[a-z0-9])?))$";

// ---- Reading configured blocks and API records ----

// Element 0 of a block list, or null.
const Value* SqlFirst(const Value& list) {
  // A null element counts as no block, like an empty list. The pointer leads into `list`, which
  // must outlive its use.
  if (!list.is_array() || list.empty() || !list[0].is_object()) return nullptr;
  return &list[0];
}
// Absent, null and non-text members all read as "". A `block` that is no object gives the same,
// since find then returns end().
std::string SqlTextOf(const Value& block, const char* key) {
  auto it = block.find(key);
  return it != block.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// A member that WholeNumber does not take reads as 0, just like an absent one, so callers cannot
// tell the two apart.
std::int64_t SqlIntOf(const Value& block, const char* key) {
  auto it = block.find(key);
  if (it == block.end()) return 0;
  return core::WholeNumber(*it).value_or(0);
}
// Only a JSON true counts; the text "true" reads as false.
bool SqlBoolOf(const Value& block, const char* key) {
  auto it = block.find(key);
  return it != block.end() && it->is_boolean() && it->get<bool>();
}
// The shared null stands in for an absent member, so calls can be nested, as in
// SqlFirst(SqlMemberOf(...)), without a check between them. Otherwise the reference leads into
// `block` and lives no longer than it does.
const Value& SqlMemberOf(const Value& block, const char* key) {
  static const Value none;
  auto it = block.find(key);
  return it == block.end() ? none : *it;
}
// Members left out when empty.
void SqlPutText(json& out, const char* key, const std::string& v) {
  // A configured "" is thus sent like an unset field: not at all.
  if (!v.empty()) out[key] = v;
}
// Not for a number whose 0 means something: the maintenance hour, where 0 is midnight, is assigned
// directly instead.
void SqlPutInt(json& out, const char* key, std::int64_t v) {
  if (v != 0) out[key] = v;
}
// A 64-bit integer member, written as decimal digits.
void SqlPutIntText(json& out, const char* key, std::int64_t v) {
  // A disk_size of 10 goes out as "10". Text keeps all 64 bits even where a JSON reader holds
  // numbers as doubles, which are exact only up to 2^53.
  if (v != 0) out[key] = std::to_string(v);
}
// A false is left out, so a member that must be switched off explicitly, such as ipv4Enabled or
// requireSsl, is assigned directly and not through here.
void SqlPutBool(json& out, const char* key, bool v) {
  if (v) out[key] = true;
}

// A copy of an instance record for log lines: passwords and keys redacted.
json SqlMasked(json instance) {
  // `instance` is a copy taken by value, so the request that is sent keeps its real values. Only
  // members that are present are overwritten; a log line does not suggest a password that was not
  // there.
  auto redact = [](json& o, const char* key) {
    if (o.is_object() && o.contains(key)) o[key] = "<redacted>";
  };
  redact(instance, "rootPassword");
  // The replica's secrets lie two levels down. Both levels are optional, so each is looked up
  // before it is entered.
  if (auto r = instance.find("replicaConfiguration"); r != instance.end() && r->is_object())
    if (auto m = r->find("mysqlReplicaConfiguration"); m != r->end()) {
      redact(*m, "password");
      redact(*m, "clientKey");
    }
  return instance;
}

// Retries and generated names take their time from the client's clock, so a test can drive them;
// without a client the system clock serves.
platform::Clock& SqlClockOf(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

// The predicate list for calls worth repeating while another operation runs on the instance. The
// delete passes an empty list instead.
const std::vector<core::RetryErrorPredicateFunc>& SqlRetry() {
  static const std::vector<core::RetryErrorPredicateFunc> p = {core::isSqlOperationInProgressError};
  return p;
}

// Follows the operation in `op`, the answer of a write, until it ends or `timeout` runs out.
// `activity` is a readable name for the step, such as "Create Instance".
Status SqlWait(const core::Config& config, const json& op, const std::string& project, std::string_view activity,
            platform::Duration timeout) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::sqlAdminOperationWaitTime(env, config.clientSqlAdmin->rest(), op, project, activity,
                                         core::WaitMinutes(timeout));
}

// One call of the sql admin client, repeated under the retry rules for at
// most `timeout`; the last answer.
Result<json> SqlCallRetried(const core::Config& config, std::string_view method, platform::rest::CallArgs args,
                         platform::Duration timeout, const std::vector<core::RetryErrorPredicateFunc>& predicates) {
  // Declared outside the lambda because the retry passes on only a status; the attempt that
  // succeeds leaves its answer here.
  json answer;
  Status st = core::retryTimeDuration(
      [&]() -> Status {
        // On a failure TV_TRY returns from the lambda, not from SqlCallRetried, so the error
        // reaches the retry loop, which weighs it against `predicates`. `args` stays the same for
        // every attempt.
        TV_TRY(answer, config.clientSqlAdmin->Call(config.context, method, args));
        return platform::Ok();
      },
      timeout, predicates, SqlClockOf(config));
  if (!st) return Fail(st.error());
  return answer;
}

// The keys are the names of the path parameters shared by the calls on one instance, among them
// get, update, delete and the user calls.
platform::rest::Params SqlInstancePath(const std::string& project, const std::string& name) {
  return {{"project", project}, {"instance", name}};
}

// A replica holds its master's lock for the whole operation.
void SqlLockMaster(std::optional<core::MutexKVLock>& lock, const ResourceDataAccess& d, const std::string& project) {
  // The caller owns `lock`, so the lock lasts until the caller returns, through the wait and the
  // read that follow the request. Without a master name `lock` stays empty, and the create relies
  // on that to tell a replica from a primary instance.
  if (auto [m, ok] = d.GetOk("master_instance_name"); ok && m.is_string())
    lock.emplace(core::mutexKV, sqlInstanceLockKey(project, m.get<std::string>()));
}

// The default "root"@"%" users of a new instance, on every page of the list.
Status SqlRemoveDefaultRootUsers(const core::Config& config, const std::string& project, const std::string& name,
                              platform::Duration readTimeout, platform::Duration createTimeout) {
  // Each attempt assigns the complete list, so a retry does not add users twice.
  std::vector<json> users;
  Status listed = core::retryTimeDuration(
      [&]() -> Status {
        TV_TRY(users, config.clientSqlAdmin->rest().ListAll(config.context, "users.list",
                                                            {.path = SqlInstancePath(project, name)}));
        return platform::Ok();
      },
      readTimeout, SqlRetry(), SqlClockOf(config));
  // Nothing has been deleted at this point, but the instance already exists and its id is set.
  if (!listed)
    return Fail(platform::Errorf("Error, attempting to list users associated with instance %s: %w", name,
                                 listed.error()));
  for (const json& u : users) {
    // Both name and host must match: a root user limited to another host stays, and so does any
    // other user of the host "%".
    if (!u.is_object() || SqlTextOf(u, "name") != "root" || SqlTextOf(u, "host") != "%") continue;
    platform::rest::CallArgs args{.path = SqlInstancePath(project, name),
                                  .query = {{"host", SqlTextOf(u, "host")}, {"name", SqlTextOf(u, "name")}}};
    // The delete and the wait for its operation form one retried step, so a repeat sends the
    // delete again. The retry is given 60 seconds and no predicates of its own, while the wait
    // inside is bounded by the create timeout.
    Status removed = core::retryTimeDuration(
        [&]() -> Status {
          TV_TRY(json op, config.clientSqlAdmin->Call(config.context, "users.delete", args));
          return SqlWait(config, op, project, "Delete default root User", createTimeout);
        },
        std::chrono::seconds(60), {}, SqlClockOf(config));
    // The message says that the creation itself went through, since the caller reports this as a
    // failed create.
    if (!removed)
      return Fail(platform::Errorf(
          "Error, failed to delete default 'root'@'*' user, but the database was created successfully: %w",
          removed.error()));
  }
  return platform::Ok();
}

Status sqlDiskSizeShrinkRule(platform::vz::ResourceDiff& d, const Meta& meta) {
  // Built once on first use and deliberately kept on the heap, so no destructor runs at exit. When
  // isDiskShrinkage holds for the old and new size, the change replaces the instance; other size
  // changes stay an update in place.
  static const platform::vz::CustomizeDiffFunc* step = new platform::vz::CustomizeDiffFunc(
      platform::vz::ForceNewIfChange("settings.0.disk_size", provider::disks::isDiskShrinkage));
  return (*step)(d, meta);
}

}  // namespace

// ---- Generation ----

bool isFirstGen(const ResourceDataAccess& d) {
  // A missing or non-text tier counts as first generation. By the lowercase rule "D1" is first
  // generation and "db-f1-micro" is second. The answer decides whether storageAutoResize is sent
  // and whether suppressFirstGen hides a difference.
  Value tier = d.Get("settings.0.tier");
  // A tier is of the second generation when it holds a lowercase "d".
  return !tier.is_string() || tier.get<std::string>().find('d') == std::string::npos;
}

// Used for availability_type and disk_autoresize. Their differences are hidden on a first
// generation tier; for disk_autoresize this matches the expander, which leaves it out of the
// request there.
bool suppressFirstGen(const std::string& key, const std::string&, const std::string&, const ResourceDataAccess* d) {
  // Without resource data the generation is unknown, and the difference is shown.
  if (d && isFirstGen(*d)) {
    logPrintf("[DEBUG] suppressing diff on %s due to 1st gen instance type", key);
    return true;
  }
  return false;
}

// ---- Blocks to records ----

std::optional<json> expandSqlDatabaseInstanceSettings(const Value& configured, bool secondGen) {
  // No block gives nullopt, and the callers then leave "settings" out of the body instead of
  // sending an empty object.
  const Value* s = SqlFirst(configured);
  if (!s) return std::nullopt;
  json out = json::object();
  // The version stored by the last read goes back with the update. On a first create there is none
  // yet, so it reads as 0 and is left out.
  SqlPutIntText(out, "settingsVersion", SqlIntOf(*s, "version"));
  SqlPutText(out, "tier", SqlTextOf(*s, "tier"));
  SqlPutText(out, "activationPolicy", SqlTextOf(*s, "activation_policy"));
  SqlPutText(out, "availabilityType", SqlTextOf(*s, "availability_type"));
  // Only true goes out here; false and unset look alike in the request.
  SqlPutBool(out, "crashSafeReplicationEnabled", SqlBoolOf(*s, "crash_safe_replication"));
  SqlPutIntText(out, "dataDiskSizeGb", SqlIntOf(*s, "disk_size"));
  SqlPutText(out, "dataDiskType", SqlTextOf(*s, "disk_type"));
  SqlPutText(out, "pricingPlan", SqlTextOf(*s, "pricing_plan"));
  SqlPutText(out, "replicationType", SqlTextOf(*s, "replication_type"));
  // The service gets label values as text: a number 5 becomes "5" and true becomes "true", while
  // text is taken as it is, because dump() would put quotes around it.
  if (const Value& labels = SqlMemberOf(*s, "user_labels"); labels.is_object() && !labels.empty()) {
    json l = json::object();
    for (const auto& [k, v] : labels.items()) l[k] = v.is_string() ? v.get<std::string>() : v.dump();
    out["userLabels"] = std::move(l);
  }
  if (const Value& apps = SqlMemberOf(*s, "authorized_amb_applications"); apps.is_array() && !apps.empty())
    out["authorizedAmbApplications"] = core::convertStringArr(apps);
  // An empty list leaves databaseFlags out of the request altogether, rather than sending an empty
  // array.
  if (const Value& flags = SqlMemberOf(*s, "database_flags"); flags.is_array() && !flags.empty()) {
    json f = json::array();
    for (const Value& flag : flags) {
      if (!flag.is_object()) continue;
      json one = json::object();
      SqlPutText(one, "name", SqlTextOf(flag, "name"));
      SqlPutText(one, "value", SqlTextOf(flag, "value"));
      f.push_back(std::move(one));
    }
    out["databaseFlags"] = std::move(f);
  }
  if (const Value* b = SqlFirst(SqlMemberOf(*s, "backup_configuration"))) {
    // Both switches are sent even when false, so turning backups or binary logs off reaches the
    // service. The two texts go only when filled.
    json backup = {{"binaryLogEnabled", SqlBoolOf(*b, "binary_log_enabled")}, {"enabled", SqlBoolOf(*b, "enabled")}};
    SqlPutText(backup, "startTime", SqlTextOf(*b, "start_time"));
    SqlPutText(backup, "location", SqlTextOf(*b, "location"));
    out["backupConfiguration"] = std::move(backup);
  }
  // The member is left out when no ip_configuration block is set.
  if (auto ip = expandIpConfiguration(SqlMemberOf(*s, "ip_configuration"))) out["ipConfiguration"] = std::move(*ip);
  // A block whose texts are both empty still sends an empty locationPreference object.
  if (const Value* l = SqlFirst(SqlMemberOf(*s, "location_preference"))) {
    json loc = json::object();
    SqlPutText(loc, "followAmbApplication", SqlTextOf(*l, "follow_amb_application"));
    SqlPutText(loc, "zone", SqlTextOf(*l, "zone"));
    out["locationPreference"] = std::move(loc);
  }
  if (const Value* w = SqlFirst(SqlMemberOf(*s, "maintenance_window"))) {
    json window = json::object();
    SqlPutInt(window, "day", SqlIntOf(*w, "day"));
    // Assigned directly because 0 is a valid hour, midnight, which SqlPutInt would drop. A day of
    // 0 may be dropped: the schema allows 1 to 7, so 0 can only mean unset.
    window["hour"] = SqlIntOf(*w, "hour");
    SqlPutText(window, "updateTrack", SqlTextOf(*w, "update_track"));
    out["maintenanceWindow"] = std::move(window);
  }
  // On a second generation tier the member is sent whether true or false, so switching it off
  // takes effect. An absent value counts as true, the same default as in the schema.
  if (secondGen) {
    const Value& resize = SqlMemberOf(*s, "disk_autoresize");
    out["storageAutoResize"] = resize.is_boolean() ? resize.get<bool>() : true;
  }
  return out;
}

// Turns the ip_configuration block into its record, or gives nullopt when there is none, so that
// the caller can leave the member out.
std::optional<json> expandIpConfiguration(const Value& configured) {
  const Value* ip = SqlFirst(configured);
  if (!ip) return std::nullopt;
  // Both switches go out even when false; leaving out ipv4Enabled would not say that public
  // addresses are switched off.
  json out = {{"ipv4Enabled", SqlBoolOf(*ip, "ipv4_enabled")}, {"requireSsl", SqlBoolOf(*ip, "require_ssl")}};
  SqlPutText(out, "privateNetwork", SqlTextOf(*ip, "private_network"));
  // An empty set leaves authorizedNetworks out. For each network only the filled texts are sent,
  // so one without an expiration simply lacks that member.
  if (const Value& nets = SqlMemberOf(*ip, "authorized_networks"); nets.is_array() && !nets.empty()) {
    json list = json::array();
    for (const Value& n : nets) {
      if (!n.is_object()) continue;
      json one = json::object();
      SqlPutText(one, "expirationTime", SqlTextOf(n, "expiration_time"));
      SqlPutText(one, "name", SqlTextOf(n, "name"));
      SqlPutText(one, "value", SqlTextOf(n, "value"));
      list.push_back(std::move(one));
    }
    out["authorizedNetworks"] = std::move(list);
  }
  return out;
}

// Splits one flat block into two levels: failover_target stays at the top, and the remaining
// fields go below mysqlReplicaConfiguration. Only the create calls this, as the fields of the
// block force a new instance when they change.
std::optional<json> expandReplicaConfiguration(const Value& configured) {
  const Value* r = SqlFirst(configured);
  if (!r) return std::nullopt;
  json out = json::object();
  SqlPutBool(out, "failoverTarget", SqlBoolOf(*r, "failover_target"));
  json mysql = json::object();
  SqlPutText(mysql, "caCertificate", SqlTextOf(*r, "ca_certificate"));
  SqlPutText(mysql, "clientCertificate", SqlTextOf(*r, "client_certificate"));
  SqlPutText(mysql, "clientKey", SqlTextOf(*r, "client_key"));
  SqlPutInt(mysql, "connectRetryInterval", SqlIntOf(*r, "connect_retry_interval"));
  SqlPutText(mysql, "dumpFilePath", SqlTextOf(*r, "dump_file_path"));
  // Sent as digits, unlike connectRetryInterval above, which goes as a plain number.
  SqlPutIntText(mysql, "masterHeartbeatPeriod", SqlIntOf(*r, "master_heartbeat_period"));
  SqlPutText(mysql, "password", SqlTextOf(*r, "password"));
  SqlPutText(mysql, "sslCipher", SqlTextOf(*r, "ssl_cipher"));
  SqlPutText(mysql, "username", SqlTextOf(*r, "username"));
  SqlPutBool(mysql, "verifyServerCertificate", SqlBoolOf(*r, "verify_server_certificate"));
  // A block with only failover_target set to true gives {"failoverTarget": true}, with no empty
  // object beside it.
  if (!mysql.empty()) out["mysqlReplicaConfiguration"] = std::move(mysql);
  return out;
}

// ---- Records to blocks ----

Value flattenSettings(const json& s) {
  // The reverse of expandSqlDatabaseInstanceSettings. Members absent from the answer read as "", 0
  // or false here, so the state holds a definite value for each of these fields.
  Value out = {
      {"version", SqlIntOf(s, "settingsVersion")},
      {"tier", SqlTextOf(s, "tier")},
      {"activation_policy", SqlTextOf(s, "activationPolicy")},
      {"authorized_amb_applications", core::convertStringArr(SqlMemberOf(s, "authorizedAmbApplications"))},
      {"availability_type", SqlTextOf(s, "availabilityType")},
      {"crash_safe_replication", SqlBoolOf(s, "crashSafeReplicationEnabled")},
      {"disk_type", SqlTextOf(s, "dataDiskType")},
      {"disk_size", SqlIntOf(s, "dataDiskSizeGb")},
      {"pricing_plan", SqlTextOf(s, "pricingPlan")},
      {"replication_type", SqlTextOf(s, "replicationType")},
      {"user_labels", SqlMemberOf(s, "userLabels").is_object() ? SqlMemberOf(s, "userLabels") : json::object()},
      {"disk_autoresize", SqlBoolOf(s, "storageAutoResize")},
  };
  // A block the answer holds none of is none (a count of 0): what a block
  // of zeros is answered as (backups and binary logs off).
  for (const char* block : {"backup_configuration", "ip_configuration", "location_preference"})
    out[block] = json::array();
  // Replaces the empty list set above only when the answer holds an object. The result is a list
  // of one, the form in which the schema keeps a block.
  if (const json& b = SqlMemberOf(s, "backupConfiguration"); b.is_object())
    out["backup_configuration"] = json::array({{{"binary_log_enabled", SqlBoolOf(b, "binaryLogEnabled")},
                                                {"enabled", SqlBoolOf(b, "enabled")},
                                                {"start_time", SqlTextOf(b, "startTime")},
                                                {"location", SqlTextOf(b, "location")}}});
  // Without an array in the answer, database_flags is left out of the result; an empty array gives
  // an empty list.
  if (const json& f = SqlMemberOf(s, "databaseFlags"); f.is_array()) {
    Value flags = Value::array();
    for (const json& flag : f)
      if (flag.is_object()) flags.push_back({{"name", SqlTextOf(flag, "name")}, {"value", SqlTextOf(flag, "value")}});
    out["database_flags"] = std::move(flags);
  }
  if (const json& ip = SqlMemberOf(s, "ipConfiguration"); ip.is_object()) out["ip_configuration"] = flattenIpConfiguration(ip);
  if (const json& l = SqlMemberOf(s, "locationPreference"); l.is_object())
    out["location_preference"] = json::array(
        {{{"follow_amb_application", SqlTextOf(l, "followAmbApplication")}, {"zone", SqlTextOf(l, "zone")}}});
  // Not among the blocks preset to an empty list: without a window in the answer the key is
  // missing from the result.
  if (const json& w = SqlMemberOf(s, "maintenanceWindow"); w.is_object())
    out["maintenance_window"] = json::array(
        {{{"day", SqlIntOf(w, "day")}, {"hour", SqlIntOf(w, "hour")}, {"update_track", SqlTextOf(w, "updateTrack")}}});
  // array() makes the one-element list explicit; plain braces around a JSON value could be taken
  // as a copy of the value itself.
  return Value::array({std::move(out)});
}

// Gives a list of one block, the reverse of expandIpConfiguration. authorized_networks appears
// only when the answer holds an array for it.
Value flattenIpConfiguration(const json& ip) {
  Value out = {{"ipv4_enabled", SqlBoolOf(ip, "ipv4Enabled")},
               {"private_network", SqlTextOf(ip, "privateNetwork")},
               {"require_ssl", SqlBoolOf(ip, "requireSsl")}};
  if (const json& nets = SqlMemberOf(ip, "authorizedNetworks"); nets.is_array())
    out["authorized_networks"] = flattenAuthorizedNetworks(nets);
  return Value::array({std::move(out)});
}

// Elements that are no objects are passed over, and absent texts become "". The schema holds the
// result as a set, so the order of the answer carries no meaning.
Value flattenAuthorizedNetworks(const json& networks) {
  Value out = Value::array();
  for (const json& n : networks)
    if (n.is_object())
      out.push_back({{"expiration_time", SqlTextOf(n, "expirationTime")},
                     {"name", SqlTextOf(n, "name")},
                     {"value", SqlTextOf(n, "value")}});
  return out;
}

// Takes failover_target from the answer and the other fields from what the resource already holds,
// because the service does not return them. Read from the answer, they would come back empty, and
// being ForceNew they could plan a replacement.
Value flattenReplicaConfiguration(const json* replica, const ResourceDataAccess& d) {
  // The read passes null when the answer has no replica configuration; an empty list then clears
  // the block.
  if (!replica || !replica->is_object()) return Value::array();
  Value out = {{"failover_target", SqlBoolOf(*replica, "failoverTarget")}};
  // A field the resource holds nothing of (after an import) stays out
  // rather than reading as false or 0: the plan then takes the configured
  // value, as it does for the texts.
  for (const std::string& f : kSqlReplicaFields) {
    // Already taken from the answer above; the stored value must not overwrite it.
    if (f == "failover_target") continue;
    // GetOkExists reports whether a value is held at all, so a stored false or 0 is kept, while a
    // field without a value is left out.
    auto [v, exists] = d.GetOkExists("replica_configuration.0." + f);
    if (exists) out[f] = std::move(v);
  }
  return Value::array({std::move(out)});
}

// ---- The type ----

std::shared_ptr<platform::vz::Resource> resourceSqlDatabaseInstance() {
  using namespace platform::vz;
  // Request dumps and errors hide the root and replication passwords and the
  // replica's private key.
  core::AddSecretMembers({"rootPassword", "password", "clientKey"});
  auto r = std::make_shared<Resource>();
  // A reference to the function's static list, so the lambdas below can capture it by reference
  // and every replica field shares one list.
  const std::vector<std::string>& replicaKeys = replicaConfigurationKeys();
  // The rules common to the replica fields. ForceNew fits the lifecycle: the update sends only
  // settings, so a changed replica field could not reach the service in place.
  auto replicaField = [&](Schema s) { return std::move(s).Optional().ForceNew().AtLeastOneOf(replicaKeys); };
  // The credentials and settings of a replica go out with the insert alone:
  // the service answers failoverTarget and nothing else of them.
  auto replicaSent = [&](Schema s) { return replicaField(std::move(s)).NeverRead(); };
  // Makes a new schema on each call, because every certificate field needs one of its own with the
  // same rules.
  auto certField = [] { return String().Computed().AtLeastOneOf(serverCertsKeys()); };
  // Fields that are both Optional and Computed accept the service's choice when unset, so a value
  // read back plans no change. The generation rule appears twice, on availability_type and
  // disk_autoresize. Names here must agree with those in the expand and flatten functions, which
  // look members up by text and would quietly read a misspelt one as empty.
  SchemaMap settings = {
      {"tier", String().Required()},
      {"version", Int().Computed()},
      {"activation_policy", String().Optional().Computed()},
      {"authorized_amb_applications", ListOf(String()).Optional().Deprecated(kSqlFirstGenDeprecation)},
      {"availability_type", String()
                                .Optional()
                                .Computed()
                                .DiffSuppress(suppressFirstGen)
                                .Validate(StringInSlice({"REGIONAL", "ZONAL"}, false))},
      {"backup_configuration",
       ListOf(SchemaMap{
                  {"binary_log_enabled", Bool().Optional().AtLeastOneOf(backupConfigurationKeys)},
                  {"enabled", Bool().Optional().AtLeastOneOf(backupConfigurationKeys)},
                  {"start_time", String().Optional().Computed().AtLeastOneOf(backupConfigurationKeys)},
                  {"location", String().Optional().AtLeastOneOf(backupConfigurationKeys)},
              })
           .Optional()
           .Computed()
           .MaxItems(1)},
      {"crash_safe_replication", Bool().Optional().Computed().Deprecated(kSqlFirstGenDeprecation)},
      {"database_flags", ListOf(SchemaMap{
                                    {"name", String().Required()},
                                    {"value", String().Required()},
                                })
                             .Optional()},
      {"disk_autoresize", Bool().Optional().Default(true).DiffSuppress(suppressFirstGen)},
      {"disk_size", Int().Optional().Computed().ZeroLeftOut()},
      {"disk_type", String().Optional().Computed()},
      {"ip_configuration",
       ListOf(SchemaMap{
                  {"authorized_networks", SetOf(SchemaMap{
                                                    {"expiration_time", String().Optional()},
                                                    {"name", String().Optional()},
                                                    {"value", String().Required()},
                                                })
                                              .Optional()
                                              .AtLeastOneOf(ipConfigurationKeys)},
                  {"ipv4_enabled", Bool().Optional().Default(true).AtLeastOneOf(ipConfigurationKeys)},
                  {"require_ssl", Bool().Optional().AtLeastOneOf(ipConfigurationKeys)},
                  {"private_network", String()
                                          .Optional()
                                          .Validate(core::orEmpty(core::validateRegexp(kSqlPrivateNetworkPattern)))
                                          .DiffSuppress(core::compareSelfLinkRelativePaths)
                                          .AtLeastOneOf(ipConfigurationKeys)},
              })
           .Optional()
           .Computed()
           .MaxItems(1)},
      {"location_preference",
       ListOf(SchemaMap{
                  {"follow_amb_application", String().Optional().AtLeastOneOf(locationPreferenceKeys)},
                  {"zone", String().Optional().AtLeastOneOf(locationPreferenceKeys)},
              })
           .Optional()
           .Computed()
           .MaxItems(1)},
      {"maintenance_window",
       ListOf(SchemaMap{
                  {"day", Int().Optional().Validate(IntBetween(1, 7)).AtLeastOneOf(maintenanceWindowKeys)},
                  {"hour", Int().Optional().Validate(IntBetween(0, 23)).AtLeastOneOf(maintenanceWindowKeys)},
                  {"update_track", String().Optional().AtLeastOneOf(maintenanceWindowKeys)},
              })
           .Optional()
           .MaxItems(1)},
      {"pricing_plan", String().Optional().Default("PER_USE")},
      {"replication_type", String().Optional().Default("SYNCHRONOUS").Deprecated(kSqlFirstGenDeprecation)},
      {"user_labels", MapOf(String()).Optional()},
  };
  // Of the fields a user can set, only settings can change in place; the others force a new
  // instance. This is what allows the update to send a body with nothing but settings. Making
  // another field updatable means adding it to that body as well.
  r->schema = {
      {"name", String().Optional().Computed().ForceNew()},
      {"region", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"project", String().Optional().Computed().ForceNew()},
      {"database_version", String().Optional().ForceNew().Default("MYSQL_5_6")},
      {"master_instance_name", String().Optional().Computed().ForceNew()},
      {"encryption_key_name", String().Optional().Computed().ForceNew()},
      {"root_password", String().Optional().Sensitive().ForceNew()},
      {"settings", ListOf(std::move(settings)).Required().MaxItems(1)},
      {"replica_configuration", ListOf(SchemaMap{
                                           {"ca_certificate", replicaSent(String())},
                                           {"client_certificate", replicaSent(String())},
                                           {"client_key", replicaSent(String())},
                                           {"connect_retry_interval", replicaSent(Int())},
                                           {"dump_file_path", replicaSent(String())},
                                           {"failover_target", replicaField(Bool())},
                                           {"master_heartbeat_period", replicaSent(Int())},
                                           {"password", replicaSent(String()).Sensitive()},
                                           {"ssl_cipher", replicaSent(String())},
                                           {"username", replicaSent(String())},
                                           {"verify_server_certificate", replicaSent(Bool())},
                                       })
                                    .Optional()
                                    .Computed()
                                    .MaxItems(1)},
      {"connection_name", String().Computed()},
      {"service_account_email_address", String().Computed()},
      {"self_link", String().Computed()},
      {"first_ip_address", String().Computed()},
      {"public_ip_address", String().Computed()},
      {"private_ip_address", String().Computed()},
      {"ip_address", ListOf(SchemaMap{
                              {"ip_address", String().Computed()},
                              {"time_to_retire", String().Computed()},
                              {"type", String().Computed()},
                          })
                         .Computed()},
      {"server_ca_cert", ListOf(SchemaMap{
                                  {"cert", certField()},
                                  {"common_name", certField()},
                                  {"create_time", certField()},
                                  {"expiration_time", certField()},
                                  {"sha1_fingerprint", certField()},
                              })
                             .Computed()
                             .MaxItems(1)},
  };
  r->create = resourceSqlDatabaseInstanceCreate;
  r->read = resourceSqlDatabaseInstanceRead;
  r->update = resourceSqlDatabaseInstanceUpdate;
  r->delete_ = resourceSqlDatabaseInstanceDelete;
  r->importer = resourceSqlDatabaseInstanceImport;
  // Create, update and delete get 20 minutes each. The value bounds the retries of the request
  // and, separately, the wait for its operation, so a slow step may take longer than one timeout
  // in total.
  r->timeouts.create = std::chrono::minutes(20);
  r->timeouts.update = std::chrono::minutes(20);
  r->timeouts.delete_ = std::chrono::minutes(20);
  // Adds the disk size rule to the plan: ForceNew on disk_size itself would replace the instance
  // for growth as well.
  r->customize_diff = sqlDiskSizeShrinkRule;
  return r;
}

// ---- Lifecycle ----

Status resourceSqlDatabaseInstanceCreate(ResourceData& d, const Meta& meta) {
  // The configuration, project and region are settled first, so a missing one ends the create
  // before a lock is taken or a request is sent.
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::string region, core::getRegionFromSchema("region", "zone", d, *config));
  std::string name = core::Text(d, "name");
  // An unset name is generated here, once; the retries of the insert below then repeat the same
  // name instead of asking for a second instance.
  if (name.empty()) name = platform::vz::PrefixedUniqueId(platform::vz::kUniqueIdPrefix, SqlClockOf(*config));
  // The id, the waits and the read take the name from here.
  (void)d.Set("name", name);

  json instance = {{"name", name}, {"region", region}};
  // isFirstGen reads the tier from the same configured settings, so a first generation tier gets a
  // record without storageAutoResize.
  if (auto s = expandSqlDatabaseInstanceSettings(d.Get("settings"), !isFirstGen(d))) instance["settings"] = *s;
  const std::string version = core::Text(d, "database_version");
  SqlPutText(instance, "databaseVersion", version);
  SqlPutText(instance, "masterInstanceName", core::Text(d, "master_instance_name"));
  // Left out for an instance without a replica_configuration block.
  if (auto r = expandReplicaConfiguration(d.Get("replica_configuration"))) instance["replicaConfiguration"] = *r;
  // Only SQL Server takes a root password at creation.
  if (version.find("SQLSERVER") != std::string::npos) SqlPutText(instance, "rootPassword", core::Text(d, "root_password"));
  // Declared in the function's scope so that a replica keeps its master locked through the insert,
  // the wait and the first read.
  std::optional<core::MutexKVLock> lock;
  SqlLockMaster(lock, d, project);
  // The key is wrapped in an object of its own, and the read unwraps kmsKeyName again.
  if (auto [key, ok] = d.GetOk("encryption_key_name"); ok && key.is_string())
    instance["diskEncryptionConfiguration"] = {{"kmsKeyName", key}};

  // The body may hold the root password and the replica's key, so the log gets the masked copy;
  // the request below sends `instance` itself.
  logPrintf("[DEBUG] SQL Database Instance create request: %#v", SqlMasked(instance));
  // Repeated while another operation is in progress, for at most the create timeout. The answer is
  // the operation to wait for, not the finished instance.
  auto inserted = SqlCallRetried(*config, "instances.insert", {.path = {{"project", project}}, .body = instance},
                              d.Timeout("create"), SqlRetry());
  if (!inserted) return Fail(platform::Errorf("Error, failed to create instance %s: %w", name, inserted.error()));

  auto id = core::replaceVars(d, config, "projects/{{project}}/instances/{{name}}");
  if (!id) return Fail(platform::Errorf("Error constructing id: %w", id.error()));
  // The id is set once the insert is accepted and before the wait, so an interrupted or overlong
  // creation still leaves an instance that the state knows.
  d.SetId(*id);
  if (Status waited = SqlWait(*config, *inserted, project, "Create Instance", d.Timeout("create")); !waited) {
    // Only an operation that ended in an error means no instance; a wait
    // that ran out keeps the id, so the next read finds it.
    core::ClearIdIfOperationFailed(d, waited.error());
    return waited;
  }
  // Fills the computed fields, such as addresses and certificate, before the root users are looked
  // at.
  TV_TRY_STATUS(resourceSqlDatabaseInstanceRead(d, meta));
  // A held lock means that a master was named: the instance is a replica, and its users are left
  // alone.
  if (lock) return platform::Ok();
  return SqlRemoveDefaultRootUsers(*config, project, name, d.Timeout("read"), d.Timeout("create"));
}

// Refreshes the whole state from one get; create and update end with it too. It finds the instance
// by the project and name fields, not by the id, so those must be set beforehand.
Status resourceSqlDatabaseInstanceRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string name = core::Text(d, "name");
  auto got = SqlCallRetried(*config, "instances.get", {.path = SqlInstancePath(project, name)}, d.Timeout("read"),
                         SqlRetry());
  // handleNotFoundError sorts out an instance that no longer exists from errors that have to be
  // reported.
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("SQL Database Instance %q", name));
  const json& instance = *got;
  // Checked before any member is read: SqlTextOf would turn a wrong answer into empty texts, and
  // these would overwrite the state.
  if (!instance.is_object())
    return Fail(Sprintf("Error reading SQL Database Instance %q: the answer is not an object", name));
  // The id becomes the answer's name: one without a name ({} or all nulls)
  // would forget the instance.
  if (SqlTextOf(instance, "name").empty())
    return Fail(Sprintf("Error reading SQL Database Instance %q: the answer names no instance", name));

  (void)d.Set("name", SqlTextOf(instance, "name"));
  (void)d.Set("region", SqlTextOf(instance, "region"));
  (void)d.Set("database_version", SqlTextOf(instance, "databaseVersion"));
  (void)d.Set("connection_name", SqlTextOf(instance, "connectionName"));
  (void)d.Set("service_account_email_address", SqlTextOf(instance, "serviceAccountEmailAddress"));
  if (const json& s = SqlMemberOf(instance, "settings"); s.is_object()) {
    // A block that cannot be stored is logged and does not fail the read, so the remaining fields
    // are still refreshed.
    if (!d.Set("settings", flattenSettings(s))) logPrintf("[WARN] Failed to set SQL Database Instance Settings");
  } else {
    // Without settings there is nothing to compare with: the stored block stays.
    logPrintf("[WARN] SQL Database Instance %q was read without settings; the stored settings are kept", name);
  }
  // Without this member in the answer the stored key name stays as it is.
  if (const json& enc = SqlMemberOf(instance, "diskEncryptionConfiguration"); enc.is_object())
    (void)d.Set("encryption_key_name", SqlTextOf(enc, "kmsKeyName"));
  // An absent member comes back as a shared JSON null, which is turned into a null pointer, the
  // callee's sign for no replica configuration.
  const json& replica = SqlMemberOf(instance, "replicaConfiguration");
  if (!d.Set("replica_configuration", flattenReplicaConfiguration(replica.is_object() ? &replica : nullptr, d)))
    logPrintf("[WARN] Failed to set SQL Database Instance Replica Configuration");

  // All addresses go into ip_address in the order of the answer. With a PRIVATE address A listed
  // before a PRIMARY address B, first_ip_address is A, public_ip_address is B and
  // private_ip_address is A.
  Value addresses = Value::array();
  std::string publicIp, privateIp;
  if (const json& ips = SqlMemberOf(instance, "ipAddresses"); ips.is_array()) {
    for (const json& ip : ips) {
      if (!ip.is_object()) continue;
      const std::string address = SqlTextOf(ip, "ipAddress"), type = SqlTextOf(ip, "type");
      addresses.push_back({{"ip_address", address}, {"type", type}, {"time_to_retire", SqlTextOf(ip, "timeToRetire")}});
      // The empty() test keeps the first address of each type; later ones of the same type appear
      // only in the list.
      if (type == "PRIMARY" && publicIp.empty()) publicIp = address;
      if (type == "PRIVATE" && privateIp.empty()) privateIp = address;
    }
  }
  if (!d.Set("ip_address", addresses)) logPrintf("[WARN] Failed to set SQL Database Instance IP Addresses");
  // Guarded because an empty list has no element 0; first_ip_address then keeps its former value,
  // while the public and private ones become "".
  if (!addresses.empty()) (void)d.Set("first_ip_address", addresses[0]["ip_address"]);
  (void)d.Set("public_ip_address", publicIp);
  (void)d.Set("private_ip_address", privateIp);

  // Stays an empty list when the answer holds no certificate, which clears one stored earlier.
  Value certs = Value::array();
  if (const json& c = SqlMemberOf(instance, "serverCaCert"); c.is_object())
    certs.push_back({{"cert", SqlTextOf(c, "cert")},
                     {"common_name", SqlTextOf(c, "commonName")},
                     {"create_time", SqlTextOf(c, "createTime")},
                     {"expiration_time", SqlTextOf(c, "expirationTime")},
                     {"sha1_fingerprint", SqlTextOf(c, "sha1Fingerprint")}});
  if (!d.Set("server_ca_cert", certs)) logPrintf("[WARN] Failed to set SQL Database CA Certificate");

  // The answer may put the project before the master: in project "p", "p:main" is stored as
  // "main", while "q:main" stays whole. The short form must match the configured one, since a
  // difference in this ForceNew field would plan a replacement, and the lock key is built from it
  // as well.
  std::string master = SqlTextOf(instance, "masterInstanceName");
  if (master.starts_with(project + ":")) master = master.substr(project.size() + 1);
  (void)d.Set("master_instance_name", master);
  (void)d.Set("project", project);
  (void)d.Set("self_link", SqlTextOf(instance, "selfLink"));
  // Replaces the longer id of a create or an import: "projects/p/instances/c" becomes "c". The
  // calls here do not parse the id, so both forms work for them.
  d.SetId(SqlTextOf(instance, "name"));
  return platform::Ok();
}

Status resourceSqlDatabaseInstanceUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string name = core::Text(d, "name");
  // Holds nothing but settings, as the other configurable fields force a new instance. The stored
  // settings version travels inside them.
  json instance = json::object();
  if (auto s = expandSqlDatabaseInstanceSettings(d.Get("settings"), !isFirstGen(d))) instance["settings"] = *s;
  std::optional<core::MutexKVLock> lock;
  // As in the create, a replica's master stays locked until the function returns, including the
  // final read.
  SqlLockMaster(lock, d, project);
  // Logged without SqlMasked, which covers only the root password and the replica's secrets;
  // neither is part of this body.
  logPrintf("[DEBUG] SQL Database Instance update request: %#v", instance);
  auto updated = SqlCallRetried(*config, "instances.update", {.path = SqlInstancePath(project, name), .body = instance},
                             d.Timeout("update"), SqlRetry());
  if (!updated)
    return Fail(platform::Errorf("Error, failed to update instance settings for %s: %w", name, updated.error()));
  // The read below must not start earlier, or it could store the settings from before the change.
  TV_TRY_STATUS(SqlWait(*config, *updated, project, "Update Instance", d.Timeout("update")));
  // Also stores the new settings version, which the next update will send.
  return resourceSqlDatabaseInstanceRead(d, meta);
}

// Sends the delete and waits for its operation. The state is not touched here; success is reported
// to the caller by the status alone.
Status resourceSqlDatabaseInstanceDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string name = core::Text(d, "name");
  std::optional<core::MutexKVLock> lock;
  SqlLockMaster(lock, d, project);
  // The empty predicate list means that this call asks for no repeat while another operation is in
  // progress, unlike the insert and the update.
  auto deleted = SqlCallRetried(*config, "instances.delete", {.path = SqlInstancePath(project, name)},
                             d.Timeout("delete"), {});
  if (!deleted) {
    // An instance removed outside is deleted.
    if (core::isZentaraApiErrorWithCode(deleted.error(), 404)) {
      // Returns without a wait, because a refused delete gives no operation to follow.
      logPrintf("[DEBUG] SQL Database Instance %q is already gone", name);
      return platform::Ok();
    }
    return Fail(platform::Errorf("Error, failed to delete instance %s: %w", name, deleted.error()));
  }
  // Waits under the delete timeout while a replica's master is still locked, so other holders of
  // that lock start only after the operation has ended.
  return SqlWait(*config, *deleted, project, "Delete Instance", d.Timeout("delete"));
}

// Sets just the identifying fields and the id; the read fills in the rest. The replica's
// credentials stay unset after an import, because the read takes them from the state.
Status resourceSqlDatabaseInstanceImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  // The forms have 4, 2 and 1 segments. "p/c" gives project "p" and name "c", while a bare "c"
  // leaves the project to the provider's configuration. The named groups must be schema fields,
  // since their values are stored under these names.
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/instances/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"},
                                    d, *config));
  // Built from the fields just parsed, so the three import forms lead to the same id for the same
  // instance.
  auto id = core::replaceVars(d, config, "projects/{{project}}/instances/{{name}}");
  if (!id) return Fail(platform::Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::databases
