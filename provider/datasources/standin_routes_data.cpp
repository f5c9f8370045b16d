// The stand-ins of data sources that read what no resource type's stand-in
// serves: single objects and lists the sweep seeds (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::datasources {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// Objects read by their path below the endpoint of the base-path member
// `field`: `collection` and `object` are the paths below it, with
// placeholders.
Standin Object(std::string_view field, const std::string& collection, const std::string& object,
               std::string list_member = "items") {
  const std::string base = DefaultPathOf(field);
  return Standin{.routes = {ResourceRoute{.collection = base + collection,
                                          .object = base + object,
                                          .base = base,
                                          .list_member = std::move(list_member)}}};
}

const StandinRegistration kStandins[] = {
    {"data.zentara_composer_image_versions",
     [] {
       return Object("ComposerBasePath", "projects/{project}/locations/{location}/imageVersions",
                     "projects/{project}/locations/{location}/imageVersions/{name}", "imageVersions");
     }},
    {"data.zentara_dns_keys", [] { return Standin{.apis = {"dns"}}; }},
    {"data.zentara_sql_ca_certs",
     [] { return Object("SQLBasePath", "projects/{project}/instances/{instance}", "projects/{project}/instances/{instance}/{name}"); }},
    {"data.zentara_stavrum_default_service_account",
     [] { return Object("StavrumBasePath", "projects/{project}", "projects/{project}/{name}"); }},
    {"data.zentara_storage_bucket_object",
     [] { return Object("StorageBasePath", "b/{bucket}/o", "b/{bucket}/o/{name}"); }},
    // Signs locally: nothing to serve.
    {"data.zentara_storage_object_signed_url", [] { return Standin{}; }},
    {"data.zentara_storage_project_service_account",
     [] { return Object("StorageBasePath", "projects/{project}", "projects/{project}/{name}"); }},
    {"data.zentara_storage_transfer_project_service_account",
     [] { return Object("StorageTransferBasePath", "zentaraServiceAccounts", "zentaraServiceAccounts/{name}"); }},
};

}  // namespace
}  // namespace provider::datasources
