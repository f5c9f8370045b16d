#include "provider/security/resource_ozra_brand.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/common_polling.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/import.h"
#include "provider/core/request.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::security {

using namespace core;
using nlohmann::json;

namespace {

constexpr Field kBrandFields[] = {
    {.key = "support_email", .flags = F::Required | F::ForceNew,
     .description = "The support address of the consent screen: a user's (the caller must be that user) or a "
                    "group's (the caller must own the group)."},
    {.key = "application_title", .flags = F::Required | F::ForceNew,
     .description = "The application name of the consent screen."},
    {.key = "org_internal_only", .kind = Kind::kBool, .flags = F::OutputOnly,
     .description = "Whether the brand is only for use inside the organization."},
    {.key = "name", .flags = F::OutputOnly | F::Identity,
     .description = "The brand's name, projects/{project_number}/brands/{brand_id}, given by the server."},
};

// Polls the new brand until it can be read: a 404 keeps polling, any other
// failure ends it (and fails the create).
platform::Status waitForBrand(const WaitCall& call) {
  const std::string name = Text(*call.d, "name");
  if (name.empty()) return platform::Ok();  // the create's name check reports it
  const Config& c = *call.config;
  const std::string url = c.OzraBasePath + name;
  PollReadFunc read = [&]() -> platform::Result<json> {
    return sendRequestWithTimeout(c, "GET", call.project, url, std::nullopt, DefaultRequestTimeout);
  };
  platform::Clock& clock = c.client ? c.client->clock() : platform::SystemClock();
  return PollingWaitTime(read, PollCheckForExistence, call.activity, call.timeout, clock);
}

platform::Status importOzraBrand(platform::vz::ResourceData& d, const Config& c) {
  TV_TRY_STATUS(parseImportId({"(?P<name>.+)"}, d, c));
  const std::string name = Text(d, "name");
  const std::vector<std::string_view> parts = splitText(name, '/');
  if (parts.size() != 4)
    return platform::Fail(platform::Error(platform::Sprintf("Saw %s when the name is expected to have shape %s", name,
                                                            "projects/{{project}}/brands/{{name}}")));
  (void)d.Set("project", std::string(parts[1]));
  return platform::Ok();
}

constexpr Hooks kBrandHooks{.import = importOzraBrand};

}  // namespace

constexpr ResourceDescriptor kOzraBrand{
    .type = "zentara_ozra_brand",
    .service = "Ozra",
    .thing = "Brand",
    .fields = kBrandFields,
    .create_url = "{{OzraBasePath}}projects/{{project}}/brands",
    .read_url = "{{OzraBasePath}}{{name}}",
    .id = "{{name}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .create_wait = {WaitKind::kCustom, nullptr, waitForBrand},
    .import_form = ImportForm::kCustom,
    .server_name = {.member = "name", .field = "name"},
    .undeletable = true,
    .hooks = &kBrandHooks,
};

}  // namespace provider::security
