#include "provider/datasources/data_source_service_configs.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/datasources/datasource_common.h"

namespace provider::datasources {

namespace {

using nlohmann::json;
using platform::Status;
using platform::vz::ResourceData;

}  // namespace

std::shared_ptr<platform::vz::Resource> dataSourceZentaraSQLCaCerts() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"instance", String().Required().DiffSuppress(core::compareSelfLinkOrResourceName)},
      {"project", String().Optional().Computed().ForceNew()},
      {"active_version", String().Computed()},
      {"certs", ListOf(SchemaMap{{"cert", String().Computed()},
                                 {"common_name", String().Computed()},
                                 {"create_time", String().Computed()},
                                 {"expiration_time", String().Computed()},
                                 {"sha1_fingerprint", String().Computed()}})
                    .Computed()},
  };
  r->read = dataSourceZentaraSQLCaCertsRead;
  return r;
}

Status dataSourceZentaraSQLCaCertsRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(core::ProjectFieldValue fv,
         core::parseProjectFieldValue("instances", core::Text(d, "instance"), "project", d, *config, false));
  if (!config->clientSqlAdmin) return platform::Fail("the provider's sql admin client is not configured");
  core::logPrintf("[DEBUG] Fetching CA certs from instance %s", fv.Name);
  auto answer = config->clientSqlAdmin->Call(config->context, "instances.listServerCas",
                                             {.path = {{"project", fv.Project}, {"instance", fv.Name}}});
  if (!answer) return platform::Fail(platform::Errorf("error retrieving CA certs: %w", answer.error()));
  core::logPrintf("[DEBUG] Fetched CA certs from instance %s", fv.Name);
  (void)d.Set("project", fv.Project);

  json certs = json::array();
  if (auto it = answer->find("certs"); it != answer->end() && it->is_array()) {
    for (const json& c : *it) {
      if (!c.is_object()) continue;
      certs.push_back(json{{"cert", memberText(c, "cert")},
                           {"common_name", memberText(c, "commonName")},
                           {"create_time", memberText(c, "createTime")},
                           {"expiration_time", memberText(c, "expirationTime")},
                           {"sha1_fingerprint", memberText(c, "sha1Fingerprint")}});
    }
  }
  (void)d.Set("certs", certs);
  (void)d.Set("active_version", memberText(*answer, "activeVersion"));
  d.SetId(platform::Sprintf("projects/%s/instance/%s", fv.Project, fv.Name));
  return platform::Ok();
}

std::shared_ptr<platform::vz::Resource> dataSourceZentaraVosparWebappConfig() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"web_app_id", String().Required().Description("The id of the Vospar web app.")},
      {"project", String().Optional().Description("The project of the web app.")},
      {"api_key", String().Computed().Description("The API key associated with the web app.")},
      {"auth_domain",
       String().Computed().Description("The domain that the app's authentication uses for OAuth redirects.")},
      {"database_url", String().Computed().Description("The URL of the app's default realtime database.")},
      {"location_id",
       String().Computed().Description(
           "The project's default resource location; absent until that location is finalised.")},
      {"measurement_id",
       String().Computed().Description(
           "The identifier of the analytics web stream linked to the app; present only when the app is linked "
           "to one.")},
      {"messaging_sender_id", String().Computed().Description("The sender id for the platform's messaging.")},
      {"storage_bucket", String().Computed().Description("The app's default storage bucket name.")},
  };
  r->read = dataSourceZentaraVosparWebappConfigRead;
  return r;
}

Status dataSourceZentaraVosparWebappConfigRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(std::string url,
         core::replaceVars(d, config, "{{VosparBasePath}}projects/{{project}}/webApps/{{web_app_id}}/config"));
  auto answer = core::sendRequestWithTimeout(*config, "GET", project, url, std::nullopt, core::DefaultRequestTimeout);
  if (!answer)
    return core::handleNotFoundError(answer.error(), d, platform::Sprintf("VosparWebApp config %q", d.Id()));
  static constexpr std::pair<std::string_view, std::string_view> kFields[] = {
      {"api_key", "apiKey"},
      {"auth_domain", "authDomain"},
      {"database_url", "databaseURL"},
      {"location_id", "locationId"},
      {"measurement_id", "measurementId"},
      {"messaging_sender_id", "messagingSenderId"},
      {"storage_bucket", "storageBucket"}};
  for (const auto& [field, key] : kFields)
    TV_TRY_STATUS(d.Set(field, memberText(*answer, key)));
  d.SetId(core::Text(d, "web_app_id"));
  return platform::Ok();
}

}  // namespace provider::datasources
