/*
 * Turns the configuration of a project's application into API records, sends them, waits for the
 * returned operation and reads the application back into the state. Create and update share one
 * function for the body and both end in the read, so the state is filled from the service's answer
 * in a single place. The project serves as the resource id, and both writes hold a lock keyed by
 * it from before the call until the read is done. The client secret and a switched-off feature
 * block are the exceptions: the read carries them over from what the state already holds.
 */
#include "provider/hosting/resource_ambrin_application.h"

#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/core/api_clients.h"
#include "provider/core/client_operations.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::hosting {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// Where the state-setting failures, which are faults of this program, are
// to be reported.
constexpr std::string_view kAmbrinApplicationIssueTrackerUrl = "https://torvanecli.example/issues";
// The two operation waits use a fixed time-out.
constexpr int kAmbrinApplicationWaitMinutes = 4;
// The update mask names every updatable path, whatever changed.
constexpr std::string_view kAmbrinApplicationUpdateMask = "authDomain,servingStatus,featureSettings.splitHealthChecks,ozra";

// Create, read and update begin with this check, which is why they can dereference clientAmbrin
// without testing it again. A missing configuration or client becomes an error message.
Result<const core::Config*> AmbrinApplicationConfig(const Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  if (!config->clientAmbrin) return Fail("the Ambrin client is not configured");
  return config;
}

// An absent member, a null and a value of another type all give the empty string, so the read can
// store the result without checking types itself.
std::string AmbrinApplicationText(const json& record, std::string_view key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Null, "" and false count as empty. Numbers, arrays and objects do not, so a zero would still be
// sent.
bool AmbrinApplicationIsEmpty(const json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_boolean() && !v.get<bool>());
}

// A null result means that no block is configured and tells the caller to leave featureSettings
// out. That differs from a block with the switch off: [{"split_health_checks": false}] gives
// {"splitHealthChecks": false}.
json expandAmbrinApplicationFeatureSettings(const ResourceData& d) {
  json list = d.Get("feature_settings");
  if (!list.is_array() || list.empty() || !list[0].is_object()) return nullptr;
  // The flag is always written, false included.
  return json{{"splitHealthChecks", list[0].value("split_health_checks", false)}};
}

// Unlike the feature settings, this block drops its empty members, a false switch among them. For
// example, enabled false, client id "client-1", secret "s" and no digest give {"oauth2ClientId":
// "client-1", "oauth2ClientSecret": "s"}. A block whose members are all empty still gives an empty
// object, not null, so the caller sends it.
json expandAmbrinApplicationOzra(const ResourceData& d) {
  json list = d.Get("ozra");
  if (!list.is_array() || list.empty() || !list[0].is_object()) return nullptr;
  const json& block = list[0];
  json out = json::object();
  // Pairs of schema key and API member name; a setting missing from this table would not be sent.
  const std::pair<const char*, const char*> members[] = {{"enabled", "enabled"},
                                                         {"oauth2_client_id", "oauth2ClientId"},
                                                         {"oauth2_client_secret", "oauth2ClientSecret"},
                                                         {"oauth2_client_secret_sha256", "oauth2ClientSecretSha256"}};
  for (const auto& [key, member] : members) {
    auto it = block.find(key);
    if (it != block.end() && !AmbrinApplicationIsEmpty(*it)) out[member] = *it;
  }
  return out;
}

json flattenAmbrinApplicationDispatchRules(const json& rules) {
  json out = json::array();
  if (!rules.is_array()) return out;
  for (const json& r : rules) {
    // Entries that are no objects are skipped, and the others keep the service's order.
    if (!r.is_object()) continue;
    out.push_back({{"domain", AmbrinApplicationText(r, "domain")},
                   {"path", AmbrinApplicationText(r, "path")},
                   {"service", AmbrinApplicationText(r, "service")}});
  }
  return out;
}

// The service leaves a false switch out, and with it a record that holds
// nothing else: an answer without feature settings keeps the state's block
// when that holds the switch off (as the create or update sent it), and
// gives no block otherwise.
json flattenAmbrinApplicationFeatureSettings(const ResourceData& d, const json& settings) {
  if (!settings.is_object()) {
    json prior = d.Get("feature_settings");
    // The null default matters: a prior block without the switch compares null with false, which
    // is unequal, so such a block is not taken for one that is switched off.
    const bool off = prior.is_array() && prior.size() == 1 && prior[0].is_object() &&
                     prior[0].value("split_health_checks", json()) == false;
    return off ? prior : json::array();
  }
  auto it = settings.find("splitHealthChecks");
  // A record that lacks the switch, or holds something other than a boolean there, reads as off.
  return json::array({{{"split_health_checks", it != settings.end() && it->is_boolean() && it->get<bool>()}}});
}

// Declared ahead because create, defined first, ends by calling it.
Status resourceAmbrinApplicationRead(ResourceData& d, const Meta& meta);

Status resourceAmbrinApplicationCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, AmbrinApplicationConfig(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(json app, expandAmbrinApplication(d, project));
  TV_TRY(std::string key, core::replaceVars(d, config, "apps/{{project}}"));
  // Held until the function returns, so it covers the call, the wait and the final read. The URL
  // dispatch rules type patches the same application and names the same key in its descriptor, so
  // the two texts have to stay equal.
  core::MutexKVLock lock(core::mutexKV, key);
  logPrintf("[DEBUG] Creating Ambrin App");
  // The path takes no parameters; the project travels as "id" in the body. A call that fails here
  // returns before any id is set, so the state records no application.
  Result<json> op = config->clientAmbrin->Call(config->context, "apps.create", {.path = {}, .body = app});
  if (!op) return Fail(Sprintf("Error creating Ambrin application: %s", op.error().Message()));
  // The id is set before the wait so that a wait that runs out leaves a resource in the state,
  // which a later refresh can look up. The error branch below takes the id away again when the
  // operation itself failed.
  d.SetId(project);
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  if (Status st = core::ambrinOperationWaitTime(env, config->clientAmbrin->rest(), *op, project,
                                                "Ambrin app to create", kAmbrinApplicationWaitMinutes);
      !st) {
    // An operation that finished with an error made nothing; one still
    // running when the wait ran out may yet make the application.
    core::ClearIdIfOperationFailed(d, st.error());
    return st;
  }
  logPrintf("[DEBUG] Created Ambrin App");
  return resourceAmbrinApplicationRead(d, meta);
}

Status resourceAmbrinApplicationRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, AmbrinApplicationConfig(meta));
  // The id alone addresses the application, so a read works right after an import, when no other
  // attribute is known yet.
  const std::string id = d.Id();
  Result<json> app = config->clientAmbrin->Call(config->context, "apps.get", {.path = {{"appsId", id}}});
  // Handles a missing application apart from other errors: on a 404 the resource is dropped from
  // the state.
  if (!app) return core::handleNotFoundError(app.error(), d, Sprintf("Ambrin Application %q", id));
  // The calls to a.value() below throw on JSON that is no object, so such an answer has to be
  // turned into an error first.
  if (!app->is_object()) return Fail(Sprintf("Error reading Ambrin Application %q: the answer is no object", id));
  const json& a = *app;
  (void)d.Set("auth_domain", AmbrinApplicationText(a, "authDomain"));
  (void)d.Set("code_bucket", AmbrinApplicationText(a, "codeBucket"));
  (void)d.Set("default_bucket", AmbrinApplicationText(a, "defaultBucket"));
  (void)d.Set("default_hostname", AmbrinApplicationText(a, "defaultHostname"));
  (void)d.Set("location_id", AmbrinApplicationText(a, "locationId"));
  (void)d.Set("name", AmbrinApplicationText(a, "name"));
  (void)d.Set("app_id", AmbrinApplicationText(a, "id"));
  (void)d.Set("serving_status", AmbrinApplicationText(a, "servingStatus"));
  (void)d.Set("kelpra_domain", AmbrinApplicationText(a, "kelpraDomain"));
  (void)d.Set("project", id);
  auto stateError = [](std::string_view what, const platform::Error& e) {
    return Fail(Sprintf("Error setting %s in state. This is a bug, please report it at %s. Error is:\n%s", what,
                        kAmbrinApplicationIssueTrackerUrl, e.Message()));
  };
  // An application without rules gives null here, which the flatten function turns into an empty
  // list.
  if (Status st = d.Set("url_dispatch_rule", flattenAmbrinApplicationDispatchRules(a.value("dispatchRules", json())));
      !st)
    return stateError("dispatch rules", st.error());
  // The flatten function looks at the block now in the state, so it has to run before Set replaces
  // that block. As the argument of Set, it does.
  if (Status st = d.Set("feature_settings", flattenAmbrinApplicationFeatureSettings(d, a.value("featureSettings", json())));
      !st)
    return stateError("feature settings", st.error());
  // The same order holds here: the old secret is read out of the state before the new block is
  // stored over it.
  if (Status st = d.Set("ozra", flattenAmbrinApplicationOzra(d, a.value("ozra", json()))); !st)
    return stateError("ozra", st.error());
  return platform::Ok();
}

Status resourceAmbrinApplicationUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, AmbrinApplicationConfig(meta));
  const std::string id = d.Id();
  // The id stands in for the project, so the body names the application that the path addresses.
  TV_TRY(json app, expandAmbrinApplication(d, id));
  TV_TRY(std::string key, core::replaceVars(d, config, "apps/{{project}}"));
  core::MutexKVLock lock(core::mutexKV, key);
  logPrintf("[DEBUG] Updating Ambrin App");
  // Because the mask is fixed, a setting the body leaves out is still named in the request.
  // Without an ozra block, for example, the body has no "ozra" member while the mask lists ozra.
  Result<json> op = config->clientAmbrin->Call(
      config->context, "apps.patch",
      {.path = {{"appsId", id}}, .query = {{"updateMask", std::string(kAmbrinApplicationUpdateMask)}}, .body = app});
  if (!op) return Fail(Sprintf("Error updating Ambrin application: %s", op.error().Message()));
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  // A failed or timed-out update returns here, before the read, and leaves the id in place because
  // the application exists either way.
  TV_TRY_STATUS(core::ambrinOperationWaitTime(env, config->clientAmbrin->rest(), *op, id, "Ambrin app to update",
                                              kAmbrinApplicationWaitMinutes));
  logPrintf("[DEBUG] Updated Ambrin App");
  return resourceAmbrinApplicationRead(d, meta);
}

// Success without a request lets the resource leave the state while the application stays in the
// project. The warning is the sign of that to the user.
Status resourceAmbrinApplicationDelete(ResourceData&, const Meta&) {
  logPrintf(
      "[WARN] Ambrin applications cannot be destroyed once created. The project must be deleted to delete the "
      "application.");
  return platform::Ok();
}

}  // namespace

Result<json> expandAmbrinApplication(const ResourceData& d, const std::string& project) {
  // The id is the one member written unconditionally. The loop adds a text setting if it is a
  // non-empty string, so project "p" with location "west9" and no domain gives {"id": "p",
  // "locationId": "west9"}.
  json app = {{"id", project}};
  for (const auto& [key, member] : std::initializer_list<std::pair<const char*, const char*>>{
           {"auth_domain", "authDomain"},
           {"location_id", "locationId"},
           {"kelpra_domain", "kelpraDomain"},
           {"serving_status", "servingStatus"}}) {
    json v = d.Get(key);
    if (v.is_string() && !v.get_ref<const std::string&>().empty()) app[member] = v;
  }
  // Null marks an absent block, so the member is left out instead of being sent as null.
  if (json fs = expandAmbrinApplicationFeatureSettings(d); !fs.is_null()) app["featureSettings"] = std::move(fs);
  if (json oz = expandAmbrinApplicationOzra(d); !oz.is_null()) app["ozra"] = std::move(oz);
  return app;
}

json flattenAmbrinApplicationOzra(const ResourceData& d, const json& ozra) {
  // Without a record from the service the result is an empty list, and the state then holds no
  // block.
  if (!ozra.is_object()) return json::array();
  auto it = ozra.find("enabled");
  // The service's answer supplies the digest but not the secret. The secret comes from the state's
  // first block, so after an import it is unknown and reads as empty.
  return json::array({{{"enabled", it != ozra.end() && it->is_boolean() && it->get<bool>()},
                       {"oauth2_client_id", AmbrinApplicationText(ozra, "oauth2ClientId")},
                       {"oauth2_client_secret", d.Get("ozra.0.oauth2_client_secret")},
                       {"oauth2_client_secret_sha256", AmbrinApplicationText(ozra, "oauth2ClientSecretSha256")}}});
}

Status ambrinApplicationLocationIDCustomizeDiff(platform::vz::ResourceDiff& d, const Meta&) {
  // An empty old value means the location has not been recorded yet, as on a first create, and is
  // let through. Afterwards a change such as "west9" to "east1" stops the plan before any request
  // is sent.
  auto [old, neu] = d.GetChange("location_id");
  if (old.is_string() && !old.get_ref<const std::string&>().empty() && old != neu)
    return Fail("Cannot change location_id once the resource is created.");
  return platform::Ok();
}

// Ties the functions above to the schema. Of the settings, project is the one that forces a new
// resource. location_id is required and has no ForceNew, so the diff hook set below is what
// refuses a change to it.
std::shared_ptr<platform::vz::Resource> resourceAmbrinApplication() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"project", String().Optional().Computed().ForceNew().Validate(core::validateProjectID())},
      {"location_id", String().Required()},
      {"auth_domain", String().Optional().Computed()},
      {"serving_status",
       String().Optional().Computed().Validate(StringInSlice(
           {"UNSPECIFIED", "SERVING", "USER_DISABLED", "SYSTEM_DISABLED"}, false))},
      {"feature_settings",
       ListOf(SchemaMap{{"split_health_checks", Bool().Required()}}).Optional().Computed().MaxItems(1)},
      {"ozra", ListOf(SchemaMap{{"enabled", Bool().Optional()},
                                {"oauth2_client_id", String().Required()},
                                {"oauth2_client_secret", String().Required().Sensitive()},
                                {"oauth2_client_secret_sha256", String().Computed().Sensitive()}})
                   .Optional()
                   .MaxItems(1)},
      {"name", String().Computed()},
      {"app_id", String().Computed()},
      {"url_dispatch_rule",
       ListOf(SchemaMap{{"domain", String().Computed()}, {"path", String().Computed()}, {"service", String().Computed()}})
           .Computed()},
      {"code_bucket", String().Computed()},
      {"default_hostname", String().Computed()},
      {"default_bucket", String().Computed()},
      {"kelpra_domain", String().Computed()},
  };
  r->create = resourceAmbrinApplicationCreate;
  r->read = resourceAmbrinApplicationRead;
  r->update = resourceAmbrinApplicationUpdate;
  r->delete_ = resourceAmbrinApplicationDelete;
  // The import id is used as it stands and must therefore be the bare project id; the read then
  // fills in the other attributes, project included.
  r->importer = ImportStatePassthrough;
  r->customize_diff = ambrinApplicationLocationIDCustomizeDiff;
  return r;
}

}  // namespace provider::hosting
