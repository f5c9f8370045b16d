/*
 * Assembles the provider object: its settings schema, the function that configures it, and the
 * tables of resource types and data sources. Start-up values are built first, because a bad
 * pattern should stop the program before a provider exists. On configuration, the settings that
 * the schema describes are copied into a new Config, which LoadAndValidate then completes. An
 * error in any of these steps ends configuration, and no Config is returned.
 */
#include "provider/core/provider.h"

#include "platform/fs/files.h"
#include "platform/oauth2/oauth2.h"
#include "platform/timefmt.h"
#include "platform/vz/resource_data.h"
#include "provider/core/batcher.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/endpoints.h"
#include "provider/core/package_values.h"
#include "provider/core/provider_tables.h"
#include "provider/core/validation.h"

namespace provider::core {

using namespace platform::vz;

// Accepts either the path of an existing file or the JSON text itself. Anything Stat finds passes
// without its contents being read here; other text must parse as credentials.
Diagnostics validateCredentials(const Value& v, const std::string& k) {
  (void)k;
  // Null is the fallback the schema gives for this setting when no environment variable supplies
  // it, so it has to pass.
  if (v.is_null()) return {};
  if (!v.is_string()) return {{}, {platform::Error(platform::Sprintf("expected type of %s to be string", k))}};
  const std::string& text = v.get_ref<const std::string&>();
  if (text.empty() || platform::fs::Stat(text)) return {};
  auto parsed = platform::oauth2::ParseCredentialsFile(text);
  // The message carries a placeholder where the rejected text would stand, since that text may
  // contain a private key.
  if (!parsed)
    return {{}, {platform::NewError("JSON credentials in %q are not valid: %s", "<redacted>", parsed.error())}};
  return {};
}

SchemaMap providerSettingsSchema() {
  SchemaMap s;
  s["credentials"] = String().Optional()
                         .DefaultFunc(multiEnvDefaultFunc(
                             {"ZENTARA_CREDENTIALS", "ZENTARA_CLOUD_KEYFILE_JSON", "VANTER_KEYFILE_JSON"}, nullptr))
                         .Validate(validateCredentials);
  s["access_token"] = String().Optional()
                          .DefaultFunc(multiEnvDefaultFunc({"ZENTARA_OAUTH_ACCESS_TOKEN"}, nullptr))
                          .ConflictsWith({"credentials"});
  s["project"] = String().Optional().DefaultFunc(multiEnvDefaultFunc(
      {"ZENTARA_PROJECT", "ZENTARA_CLOUD_PROJECT", "VANTER_PROJECT", "TALVEKIT_CORE_PROJECT"}, nullptr));
  s["region"] = String().Optional().DefaultFunc(
      multiEnvDefaultFunc({"ZENTARA_REGION", "VANTER_REGION", "TALVEKIT_COMPUTE_REGION"}, nullptr));
  s["zone"] = String().Optional().DefaultFunc(
      multiEnvDefaultFunc({"ZENTARA_ZONE", "VANTER_ZONE", "TALVEKIT_COMPUTE_ZONE"}, nullptr));
  s["scopes"] = ListOf(String()).Optional();
  // A list limited to one element, which makes it a single optional block with its own defaults.
  s["batching"] = ListOf(SchemaMap{
                             {"send_after", String().Optional().Default("10s").Validate(validateNonNegativeDuration())},
                             {"enable_batching", Bool().Optional().Default(true)},
                         })
                      .Optional()
                      .MaxItems(1);
  s["user_project_override"] = Bool().Optional();
  s["request_timeout"] = String().Optional();

  // The first 51 endpoint settings, then the separately defined entries
  // (two of which replace keys of the first group with equal entries).
  auto endpoints = EndpointSettings();
  // The second bound keeps the index inside the table should it hold fewer than 51 settings.
  for (size_t i = 0; i < 51 && i < endpoints.size(); ++i) {
    const EndpointSetting& e = endpoints[i];
    s[std::string(e.key)] = String().Optional()
                                .DefaultFunc(multiEnvDefaultFunc({std::string(e.envVar)}, *e.defaultBasePath))
                                .Validate(validateCustomEndpoint);
  }
  // Runs after the loop above because assigning through s[...] replaces an entry with the same
  // key; the later definition wins.
  for (const EndpointEntry* e : CustomEndpointEntries())
    s[std::string(e->key)] = String().Optional().DefaultFunc(e->defaultFunc).Validate(validateCustomEndpoint);
  return s;
}

namespace {

// Null and values of other types come back as an empty string, so callers treat "not set" and "set
// to empty" alike.
std::string text(const ResourceData& d, std::string_view key) {
  Value v = d.Get(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

// Fills a new Config from the settings in d. LoadAndValidate comes last because it works on the
// filled fields, and the Config is handed out only if it succeeds.
platform::Result<std::shared_ptr<Config>> providerConfigure(ResourceData& d, const platform::vz::Provider& p,
                                                            const std::string& varozudazVersion, const LoadEnv& env) {
  auto config = std::make_shared<Config>();
  Config& c = *config;
  c.Project = text(d, "project");
  c.Region = text(d, "region");
  c.Zone = text(d, "zone");
  // The type is checked before the value is taken, so an unset setting counts as false.
  c.UserProjectOverride = d.Get("user_project_override").is_boolean() && d.Get("user_project_override").get<bool>();
  c.varozudazVersion = varozudazVersion;

  // An empty setting leaves RequestTimeout as Config initialised it; text that is not a duration
  // ends configuration with the parse error.
  if (std::string t = text(d, "request_timeout"); !t.empty()) {
    TV_TRY(c.RequestTimeout, platform::ParseDuration(t));
  }
  // The token comes first: if both have a value, Credentials stays unset.
  if (std::string t = text(d, "access_token"); !t.empty())
    c.AccessToken = t;
  else if (std::string cr = text(d, "credentials"); !cr.empty())
    c.Credentials = cr;
  if (Value scopes = d.Get("scopes"); scopes.is_array())
    for (const Value& s : scopes)
      if (s.is_string()) c.Scopes.push_back(s.get<std::string>());

  TV_TRY(batchingConfig batching, expandProviderBatchingConfig(d.Get("batching")));
  c.BatchingConfig = std::make_shared<batchingConfig>(batching);

  // Endpoint settings into their fields. Where two settings fill one field
  // (the two runtime configuration keys), a value that differs from the
  // default base path is not overwritten by the default.
  for (const EndpointSetting& e : EndpointSettings()) {
    std::string value = text(d, e.key);
    for (std::string_view field : {e.configField, e.configField2}) {
      if (field.empty()) continue;
      std::string* slot = c.BasePathByName(field);
      if (!slot) continue;
      // Suppose two settings fill one slot. If the first gave a custom path and the second is at
      // its default, the slot is non-empty and differs from the default while value equals it, so
      // the custom path stays. If the second is custom as well, it overwrites the first.
      if (!slot->empty() && *slot != *e.defaultBasePath && value == *e.defaultBasePath) continue;
      *slot = value;
    }
  }

  TV_TRY_STATUS(LoadAndValidate(c, p.StopContext(), env));
  return config;
}

namespace {

void setConfigure(platform::vz::Provider& p, LoadEnv env) {
  // Captures env by copy, because the function is stored in the provider and runs after
  // setConfigure has returned.
  p.configure = [env](ResourceData& d, const platform::vz::Provider& self) -> platform::Result<Meta> {
    // The host's version may be unknown, and the default then stands in for it.
    std::string version = self.host_version.empty() ? std::string(platform::vz::Provider::kDefaultHostVersion)
                                                    : self.host_version;
    TV_TRY(std::shared_ptr<Config> c, providerConfigure(d, self, version, env));
    return Meta(c);
  };
}

}  // namespace

// The provider with its schema and configure function but no resource tables, for callers that
// don't need them; Provider adds the tables to the same object.
std::shared_ptr<platform::vz::Provider> providerWithoutTables(LoadEnv env) {
  BuildStartupValues();
  auto p = std::make_shared<platform::vz::Provider>();
  p->schema = providerSettingsSchema();
  setConfigure(*p, std::move(env));
  // A type without checks of its own runs its create as far as its first
  // write at plan.
  p->run_create_check = RunCreateAsCheck;
  return p;
}

std::shared_ptr<platform::vz::Provider> Provider(const Registry& registry, LoadEnv env) {
  auto p = providerWithoutTables(std::move(env));
  // Both tables draw on the same registry, and the Kind decides which of its entries each one
  // serves.
  p->resource_catalog = std::make_shared<LazyResourceTable>(registry, ResourceTable::Kind::kResourceType);
  p->data_source_catalog = std::make_shared<LazyResourceTable>(registry, ResourceTable::Kind::kDataSource);
  return p;
}

}  // namespace provider::core
