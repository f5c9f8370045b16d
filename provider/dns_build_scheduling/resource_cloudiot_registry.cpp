/*
 * Carries a device registry between resource fields and the IoT service's JSON record through
 * create, read, update, delete and import. Create and update both build their body with
 * CloudIotFill, which translates one field at a time, and both walk kCloudIotMask to know which
 * fields take part. They end in CloudIotRead, so the state holds what the service answered rather
 * than what was sent. Create and import set the id, and read, update and delete pass it on
 * unchanged as the request's name.
 */
#include "provider/dns_build_scheduling/resource_cloudiot_registry.h"

#include <re2/re2.h>

#include <chrono>
#include <vector>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/schema.h"
#include "platform/vz/validation.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::dns_build_scheduling {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Diagnostics;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;

namespace {

// With the leading letter the length is 3 to 255, so "abc" fits and "ab" does not. The anchors are
// needed because validateCloudIotID calls PartialMatch, which would otherwise accept a fitting
// stretch inside a longer value.
constexpr std::string_view kCloudIotRegistryIdPattern = "^[a-zA-Z][-a-zA-Z0-9._+~%]{2,254}$";

// Null, numbers and other non-strings become "", so callers handle a wrong type like an empty
// field and meet no json type exception.
std::string CloudIotText(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The key is tested before the lookup because operator[] on a const json neither inserts a missing
// key nor has a defined result for one.
std::string CloudIotMember(const json& obj, const char* key) {
  return obj.is_object() && obj.contains(key) ? CloudIotText(obj[key]) : std::string();
}

// A map field's one key ("" when the map or the key is absent).
std::string CloudIotMapKey(const ResourceData& d, const std::string& field, const char* key) {
  return CloudIotMember(d.Get(field), key);
}

// Turns a missing client into an ordinary error before the caller changes any state. The pointer
// is borrowed: `config` keeps ownership and must outlive its use.
Result<const core::api::CloudIoTV1*> CloudIotClient(const core::Config& config) {
  if (!config.clientCloudIoT) return Fail("the Cloud IoT client is not configured");
  return config.clientCloudIoT.get();
}

// Create hands this clock to its retry loop, so a clock installed in the HTTP client also governs
// the five-minute limit. Without a client the system clock is used.
platform::Clock& CloudIotClock(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

// A map whose one key must hold one of the values.
platform::vz::SchemaValidateFunc CloudIotMapOneOf(std::string key, std::vector<std::string> values) {
  // Built once and captured by value together with `key`, so the returned function does not depend
  // on the arguments' lifetime.
  platform::vz::SchemaValidateFunc inner = platform::vz::StringInSlice(std::move(values), false);
  return [key, inner](const Value& v, const std::string& k) -> Diagnostics {
    // A non-map or a map without the key gives no diagnostics; this check judges only a value that
    // is present.
    if (!v.is_object() || !v.contains(key)) return {};
    // The key is appended to the reported path: for k = "mqtt_config" the inner check gets
    // "mqtt_config.mqtt_enabled_state".
    return inner(v[key], k + "." + key);
  };
}

// Keeps the list's order and length. Empty members are dropped, but an element with neither member
// still goes out as {}.
json CloudIotEventConfigs(const ResourceData& d) {
  json out = json::array();
  const Value list = d.Get("event_notification_configs");
  if (!list.is_array()) return out;
  for (const Value& c : list) {
    json entry = json::object();
    if (std::string v = CloudIotMember(c, "pubsub_topic_name"); !v.empty()) entry["pubsubTopicName"] = v;
    if (std::string v = CloudIotMember(c, "subfolder_matches"); !v.empty()) entry["subfolderMatches"] = v;
    out.push_back(std::move(entry));
  }
  return out;
}

// Renames the nested certificate map for the API. An element without that map falls back to null,
// from which CloudIotMember reads "", so it is sent as {"publicKeyCertificate": {}} and not
// skipped.
json CloudIotCredentials(const ResourceData& d) {
  json out = json::array();
  const Value list = d.Get("credentials");
  if (!list.is_array()) return out;
  for (const Value& c : list) {
    const json cert = c.is_object() && c.contains("public_key_certificate") ? c["public_key_certificate"] : json();
    json pk = json::object();
    if (std::string v = CloudIotMember(cert, "format"); !v.empty()) pk["format"] = v;
    if (std::string v = CloudIotMember(cert, "certificate"); !v.empty()) pk["certificate"] = v;
    out.push_back({{"publicKeyCertificate", std::move(pk)}});
  }
  return out;
}

// One part of the record, as createDeviceRegistry fills it (nothing for an
// empty field).
void CloudIotFill(const ResourceData& d, std::string_view key, json& record) {
  // A key with no branch leaves the record untouched. A new row in kCloudIotMask therefore needs a
  // branch here too, or an update would name its path in the mask and send no value for it.
  if (key == "event_notification_configs") {
    if (json v = CloudIotEventConfigs(d); !v.empty()) record["eventNotificationConfigs"] = std::move(v);
  } else if (key == "state_notification_config") {
    if (std::string v = CloudIotMapKey(d, "state_notification_config", "pubsub_topic_name"); !v.empty())
      record["stateNotificationConfig"] = {{"pubsubTopicName", v}};
  } else if (key == "mqtt_config") {
    if (std::string v = CloudIotMapKey(d, "mqtt_config", "mqtt_enabled_state"); !v.empty())
      record["mqttConfig"] = {{"mqttEnabledState", v}};
  } else if (key == "http_config") {
    if (std::string v = CloudIotMapKey(d, "http_config", "http_enabled_state"); !v.empty())
      record["httpConfig"] = {{"httpEnabledState", v}};
  } else if (key == "credentials") {
    if (json v = CloudIotCredentials(d); !v.empty()) record["credentials"] = std::move(v);
  } else if (key == "log_level") {
    // An empty level is left out here like the other fields; createDeviceRegistry puts it back for
    // the create.
    if (std::string v = core::Text(d, "log_level"); !v.empty()) record["logLevel"] = v;
  }
}

// Ties a schema field to its place in the patch mask: `key` serves HasChange, CloudIotFill and
// SetPartial, while `path` goes only into the mask.
struct CloudIotMaskRow {
  std::string_view key, path;
};
// Row order is the order of paths in the mask. The three map fields name their one member, the
// list fields name the whole list. Apart from the name, which create adds itself, a field without
// a row here reaches neither the create nor the patch body.
constexpr CloudIotMaskRow kCloudIotMask[] = {
    {"event_notification_configs", "event_notification_configs"},
    {"state_notification_config", "state_notification_config.pubsub_topic_name"},
    {"mqtt_config", "mqtt_config.mqtt_enabled_state"},
    {"http_config", "http_config.http_enabled_state"},
    {"credentials", "credentials"},
    {"log_level", "log_level"},
};

// Overwrites the fields from the service's answer; what the service leaves out becomes "", an
// empty list or an empty map. Project and region are not written here, so create and import have
// to set them.
Status CloudIotRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::CloudIoTV1* client, CloudIotClient(*config));
  Result<json> got = client->Call(config->context, "projects.locations.registries.get", {.path = {{"name", d.Id()}}});
  if (!got) return core::handleNotFoundError(got.error(), d, Sprintf("Registry %q", d.Id()));
  const json& r = *got;
  (void)d.Set("name", CloudIotMember(r, "id"));
  json events = json::array();
  // A missing or mistyped list leaves `events` empty, which clears the field instead of keeping
  // old entries.
  if (r.contains("eventNotificationConfigs") && r["eventNotificationConfigs"].is_array())
    for (const json& e : r["eventNotificationConfigs"]) {
      if (!e.is_object()) continue;
      events.push_back({{"subfolder_matches", CloudIotMember(e, "subfolderMatches")},
                        {"pubsub_topic_name", CloudIotMember(e, "pubsubTopicName")}});
    }
  if (Status st = d.Set("event_notification_configs", events); !st)
    return Fail(Errorf("Error reading Registry: %w", st.error()));
  // The lambda below returns a reference into `r` or to this object. It has to be a named local,
  // since a reference to a temporary would dangle.
  const json empty = json::object();
  auto object = [&](const char* key) -> const json& {
    return r.contains(key) && r[key].is_object() ? r[key] : empty;
  };
  // Without a topic the map gets no keys, so its count reads 0. The MQTT and HTTP maps below
  // differ: they keep their one key, holding "" when the service sends none.
  if (std::string topic = CloudIotMember(object("stateNotificationConfig"), "pubsubTopicName"); !topic.empty())
    (void)d.Set("state_notification_config", json{{"pubsub_topic_name", topic}});
  else
    (void)d.Set("state_notification_config", json::object());
  (void)d.Set("mqtt_config", json{{"mqtt_enabled_state", CloudIotMember(object("mqttConfig"), "mqttEnabledState")}});
  (void)d.Set("http_config", json{{"http_enabled_state", CloudIotMember(object("httpConfig"), "httpEnabledState")}});
  json creds = json::array();
  if (r.contains("credentials") && r["credentials"].is_array())
    for (const json& c : r["credentials"]) {
      // An element without a certificate still yields an entry with two empty strings, so
      // positions match the service's list.
      const json pk = c.is_object() && c.contains("publicKeyCertificate") ? c["publicKeyCertificate"] : json();
      creds.push_back({{"public_key_certificate",
                        {{"format", CloudIotMember(pk, "format")}, {"certificate", CloudIotMember(pk, "certificate")}}}});
    }
  (void)d.Set("credentials", creds);
  (void)d.Set("log_level", CloudIotMember(r, "logLevel"));
  (void)d.Set("event_notification_config", json::object());
  return platform::Ok();
}

// Sets the id before the request and takes it back if the retries end in failure, so a failed
// create leaves nothing recorded. Project "p", region "r1" and name "devices" give
// "projects/p/locations/r1/registries/devices".
Status CloudIotCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::string region, core::getRegionFromSchema("region", "zone", d, *config));
  TV_TRY(const core::api::CloudIoTV1* client, CloudIotClient(*config));
  json record = createDeviceRegistry(d);
  // The service takes the registry's name as `id` in the body; the read fills `name` from the same
  // member.
  record["id"] = core::Text(d, "name");
  const std::string parent = Sprintf("projects/%s/locations/%s", project, region);
  d.SetId(Sprintf("%s/registries/%s", parent, core::Text(d, "name")));
  // The lambda can run several times, so it passes `record` without moving it. A move could leave
  // later attempts with an empty body.
  Status st = core::retryTimeDuration(
      [&]() -> Status {
        TV_TRY_STATUS(client->Call(config->context, "projects.locations.registries.create",
                                   {.path = {{"parent", parent}}, .body = record}));
        return platform::Ok();
      },
      std::chrono::minutes(5), {}, CloudIotClock(*config));
  if (!st) {
    d.SetId("");
    return st;
  }
  // Both may have come from the provider's configuration rather than the resource, so the resolved
  // values are stored.
  TV_TRY_STATUS(d.Set("project", project));
  TV_TRY_STATUS(d.Set("region", region));
  return CloudIotRead(d, meta);
}

// Sends at most one patch, holding the changed rows of kCloudIotMask. With no changed row the
// patch is skipped and only the read runs.
Status CloudIotUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::CloudIoTV1* client, CloudIotClient(*config));
  // Partial mode ends only after a successful patch. The error return below leaves it on with no
  // key marked, so the state keeps the old values.
  d.Partial(true);
  json record = json::object();
  std::vector<std::string_view> paths;
  std::vector<std::string_view> keys;
  for (const CloudIotMaskRow& row : kCloudIotMask) {
    // The path is added even if CloudIotFill then writes nothing. Clearing a log level of "DEBUG"
    // gives the mask "log_level" and the body {}; without the path the removal would not be
    // requested.
    if (!d.HasChange(row.key)) continue;
    paths.push_back(row.path);
    keys.push_back(row.key);
    CloudIotFill(d, row.key, record);
  }
  if (!paths.empty()) {
    std::string mask;
    for (std::string_view p : paths) mask += (mask.empty() ? "" : ",") + std::string(p);
    Result<json> patched = client->Call(config->context, "projects.locations.registries.patch",
                                        {.path = {{"name", d.Id()}}, .query = {{"updateMask", mask}}, .body = record});
    if (!patched)
      return Fail(Errorf("Error updating registry %s: %w", core::Text(d, "name"), patched.error()));
    // Marks field names, not mask paths: "mqtt_config", not "mqtt_config.mqtt_enabled_state".
    for (std::string_view k : keys) d.SetPartial(k);
  }
  d.Partial(false);
  return CloudIotRead(d, meta);
}

// A registry that is already gone counts as deleted.
Status CloudIotDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(const core::api::CloudIoTV1* client, CloudIotClient(*config));
  Result<json> deleted =
      client->Call(config->context, "projects.locations.registries.delete", {.path = {{"name", d.Id()}}});
  // Other errors return before the id is cleared, so the registry stays in the state and the
  // delete can be repeated.
  if (!deleted && !core::isZentaraApiErrorWithCode(deleted.error(), 404)) return Fail(deleted.error());
  d.SetId("");
  return platform::Ok();
}

// Takes the full name only and fills just the id, project and region; the remaining fields need a
// read afterwards.
Status CloudIotImport(ResourceData& d, const Meta&) {
  static const re2::RE2 specifier("^projects/(.+)/locations/(.+)/registries/(.+)$");
  std::string project, region, name;
  if (!re2::RE2::FullMatch(d.Id(), specifier, &project, &region, &name))
    return Fail("Invalid registry specifier. Expecting: projects/{project}/locations/{region}/registries/{name}");
  d.SetId(Sprintf("projects/%s/locations/%s/registries/%s", project, region, name));
  TV_TRY_STATUS(d.Set("project", project));
  return d.Set("region", region);
}

bool CloudIotTopicSuppress(const std::string& k, const std::string& old_value, const std::string& new_value,
                           const platform::vz::ResourceDataAccess* d) {
  return core::compareSelfLinkOrResourceName(k, old_value, new_value, d);
}

}  // namespace

// The second check runs even if the first failed: "zent/x" gives two errors, "zentx" only the
// prefix error. The prefix test is case-sensitive, so "Zentx" passes. A non-string is read as ""
// and fails the pattern.
Diagnostics validateCloudIotID(const Value& v, const std::string& k) {
  Diagnostics out;
  const std::string value = CloudIotText(v);
  if (value.starts_with("zent"))
    out.errors.push_back(platform::Error(Sprintf("%q (%q) can not start with \"zent\"", k, value)));
  static const re2::RE2 id{std::string(kCloudIotRegistryIdPattern)};
  if (!re2::RE2::PartialMatch(value, id))
    out.errors.push_back(
        platform::Error(Sprintf("%q (%q) doesn't match regexp %q", k, value, kCloudIotRegistryIdPattern)));
  return out;
}

// Only the first character counts, so "a/b" passes. An empty value passes too, and so does a
// non-string, which is read as "".
Diagnostics validateCloudIotRegistrySubfolderMatch(const Value& v, const std::string& k) {
  Diagnostics out;
  const std::string value = CloudIotText(v);
  if (value.starts_with("/")) out.errors.push_back(platform::Error(Sprintf("%q (%q) can not start with '/'", k, value)));
  return out;
}

// Uses the same table and CloudIotFill as the update, so a field has one shape in both requests.
// With no optional field set the result is {"logLevel": ""}.
json createDeviceRegistry(const ResourceData& d) {
  json record = json::object();
  for (const CloudIotMaskRow& row : kCloudIotMask) CloudIotFill(d, row.key, record);
  // Sent even when empty.
  record["logLevel"] = core::Text(d, "log_level");
  return record;
}

// Name, project and region force a new registry because they make up the id; the update has no
// mask row for them.
std::shared_ptr<platform::vz::Resource> resourceCloudIoTRegistry() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // "" is allowed because it is what the read stores when the service returns no level.
  static const std::vector<std::string> kLogLevels = {"NONE", "ERROR", "INFO", "DEBUG", ""};
  r->schema = SchemaMap{
      {"name", String().Required().ForceNew().Validate(validateCloudIotID)},
      {"project", String().Optional().Computed().ForceNew()},
      // The requests take the region by its last segment: its name, path
      // and link are one place.
      {"region", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
      {"log_level", String().Optional().Validate(StringInSlice(kLogLevels, false))
                        .DiffSuppress(core::emptyOrDefaultStringSuppress(""))},
      {"event_notification_config",
       MapOf(String()).Optional().Computed().Removed("Please use event_notification_configs instead")},
      {"event_notification_configs",
       ListOf(SchemaMap{
                  {"pubsub_topic_name", String().Required().DiffSuppress(CloudIotTopicSuppress)},
                  {"subfolder_matches", String().Optional().Validate(validateCloudIotRegistrySubfolderMatch)},
              })
           .Optional()
           .Computed()
           .MaxItems(10)},
      // Maps whose element is a block: the record's object of the same
      // members, which the type reads and writes through these keys alone.
      {"state_notification_config",
       MapOf(SchemaMap{{"pubsub_topic_name", String().Required().DiffSuppress(CloudIotTopicSuppress)}}).Optional()},
      {"mqtt_config", MapOf(SchemaMap{{"mqtt_enabled_state", String().Required()}})
                          .Optional()
                          .Computed()
                          .Validate(CloudIotMapOneOf("mqtt_enabled_state", {"MQTT_ENABLED", "MQTT_DISABLED"}))},
      {"http_config", MapOf(SchemaMap{{"http_enabled_state", String().Required()}})
                          .Optional()
                          .Computed()
                          .Validate(CloudIotMapOneOf("http_enabled_state", {"HTTP_ENABLED", "HTTP_DISABLED"}))},
      {"credentials",
       ListOf(SchemaMap{
                  {"public_key_certificate",
                   MapOf(SchemaMap{{"format", String().Required()}, {"certificate", String().Required()}})
                       .Required()
                       .Validate(CloudIotMapOneOf("format", {"X509_CERTIFICATE_PEM"}))},
              })
           .Optional()
           .MaxItems(10)},
  };
  // Create and update read the registry back themselves, whereas the importer leaves that to its
  // caller.
  r->create = CloudIotCreate;
  r->read = CloudIotRead;
  r->update = CloudIotUpdate;
  r->delete_ = CloudIotDelete;
  r->importer = CloudIotImport;
  return r;
}

}  // namespace provider::dns_build_scheduling
