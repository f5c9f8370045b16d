#include "provider/security/resource_ozra_client.h"

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/import.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::security {

using namespace core;
using nlohmann::json;

namespace {

// The brand goes into the URLs as the path it is: a text of another shape
// ("p/123", a link) would send the requests elsewhere, so the plan refuses
// it.
constexpr Field kClientFields[] = {
    {.key = "brand", .flags = F::Required | F::ForceNew | F::UrlOnly,
     .validate = Regexp("^projects/[^/]+/brands/[^/]+$"),
     .description = "The brand of the client, projects/{project_number}/brands/{brand_id}."},
    {.key = "display_name", .flags = F::Required | F::ForceNew, .description = "The client's human-friendly name."},
    // The last segment of the server's name.
    {.key = "client_id", .flags = F::OutputOnly, .api = "name", .flatten = {Flatten::Tag::kName},
     .description = "The client's unique id."},
    {.key = "secret", .flags = F::OutputOnly | F::Sensitive, .description = "The client's OAuth secret."},
};

platform::Status importOzraClient(platform::vz::ResourceData& d, const Config& c) {
  TV_TRY_STATUS(parseImportId({"(?P<brand>.+)"}, d, c));
  const std::string text = Text(d, "brand");
  const std::vector<std::string_view> parts = splitText(text, '/');
  if (parts.size() != 6)
    return platform::Fail(platform::Error(platform::Sprintf(
        "Saw %s when the name is expected to have shape %s", text,
        "projects/{{project_number}}/brands/{{brand_id}}/ozraClients/{{client_id}}")));
  (void)d.Set("brand", platform::Sprintf("projects/%s/brands/%s", std::string(parts[1]), std::string(parts[3])));
  (void)d.Set("client_id", std::string(parts[5]));
  return platform::Ok();
}

constexpr Hooks kClientHooks{.import = importOzraClient};

}  // namespace

constexpr ResourceDescriptor kOzraClient{
    .type = "zentara_ozra_client",
    .service = "Ozra",
    .thing = "Client",
    .fields = kClientFields,
    .project = false,
    .create_url = "{{OzraBasePath}}{{+brand}}/ozraClients",
    .read_url = "{{OzraBasePath}}{{+brand}}/ozraClients/{{client_id}}",
    .id = "{{brand}}/ozraClients/{{client_id}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .import_form = ImportForm::kCustom,
    // A create answered without a name fails and keeps no id: the id
    // would name the collection.
    .server_name = {.member = "name", .field = "client_id", .id_from_template = true},
    .create_reads_parent = true,
    .hooks = &kClientHooks,
};

}  // namespace provider::security
