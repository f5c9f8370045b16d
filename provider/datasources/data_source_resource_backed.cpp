/*
 * Builds data sources that reuse a managed type's schema and mostly its read as well. What each
 * one adds is the step in front: working out the id from the configured name, link, project, zone
 * or region, after which the type's read finds the object through that id. Hand-written types are
 * wrapped here, while generated ones pass an id template or a locate function to the generated
 * builder. The instance group and the bucket object depart from this with a schema or a request of
 * their own, and the folder read can also climb to the organization above it.
 */
#include "provider/datasources/data_source_resource_backed.h"

#include <array>
#include <string_view>

#include "platform/constants.h"
#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/vz/resource_data.h"
#include "provider/clusters/resource_container_cluster.h"
#include "provider/datasources/datasource_common.h"
#include "provider/core/datasource_helpers.h"
#include "provider/core/endpoints.h"
#include "provider/core/field_helpers.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/hosting/resource_cloudfunctions_function.h"
#include "provider/instances/resource_compute_instance_group.h"
#include "provider/lb_backends/resource_compute_backend_bucket.h"
#include "provider/lb_backends/resource_compute_backend_service.h"
#include "provider/lb_global/resource_compute_ssl_certificate.h"
#include "provider/lb_global/resource_compute_ssl_policy.h"
#include "provider/messaging_healthcare/resource_vospar_web_app.h"
#include "provider/network/resource_compute_network_endpoint_group.h"
#include "provider/network/resource_compute_router.h"
#include "provider/projects/resource_zentara_folder.h"
#include "provider/projects/resource_zentara_organization_policy.h"
#include "provider/projects/resource_zentara_project.h"
#include "provider/storage/resource_storage_bucket_object.h"

namespace provider::datasources {

namespace {

using nlohmann::json;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::Resource;
using platform::vz::ResourceData;

// The hand-written type's schema, derived, with its keys opened, and a read
// that runs `locate` (the id and what the type's read needs) and then the
// type's own read.
using LocateFn = Status (*)(ResourceData& d, const core::Config& config);
// `required` and `optional` name the fields a user may set; they are opened on the derived schema,
// which is a new one, so the managed type's schema is not the one being changed.
std::shared_ptr<Resource> OverResource(const std::shared_ptr<Resource>& resource,
                                       const std::vector<std::string>& required,
                                       const std::vector<std::string>& optional, LocateFn locate) {
  auto r = std::make_shared<Resource>();
  r->schema = core::datasourceSchemaFromResourceSchema(resource->schema);
  core::addRequiredFieldsToSchema(r->schema, required);
  core::addOptionalFieldsToSchema(r->schema, optional);
  // The closure holds the type's read function, not the resource, so it does not depend on
  // `resource` staying alive.
  r->read = [read = resource->read, locate](ResourceData& d, const Meta& meta) -> Status {
    TV_TRY(const core::Config* config, core::ConfigOf(meta));
    // Must come before the read, which relies on the id set here. If locating fails, the type's
    // read is not called.
    TV_TRY_STATUS(locate(d, *config));
    return read(d, meta);
  };
  return r;
}

// A global object of the project: the project lookup, then the name.
Status ProjectThenId(ResourceData& d, const core::Config& config, std::string_view format) {
  // `format` takes the project and then the name: project "p" and name "n" with the certificate
  // format give "projects/p/global/sslCertificates/n".
  TV_TRY(std::string project, core::getProject(d, config));
  d.SetId(Sprintf(format, project, core::Text(d, "name")));
  return platform::Ok();
}

Status LocateSslCertificate(ResourceData& d, const core::Config& config) {
  return ProjectThenId(d, config, "projects/%s/global/sslCertificates/%s");
}
Status LocateSslPolicy(ResourceData& d, const core::Config& config) {
  return ProjectThenId(d, config, "projects/%s/global/sslPolicies/%s");
}

// A zonal object named by `name` (zone and project looked up) or by its
// self link; `zone_first` orders the two lookups.
Status LocateZonal(ResourceData& d, const core::Config& config, std::string_view type, bool zone_first,
                   std::string_view id_format) {
  std::string project, zone, name = core::Text(d, "name");
  // The name wins: when it is set, self_link is not looked at, and the zone and project come from
  // the lookups.
  if (!name.empty()) {
    // The order decides which error is reported when neither zone nor project can be found,
    // because the first failing lookup returns at once.
    if (zone_first) {
      TV_TRY(zone, core::getZone(d, config));
      TV_TRY(project, core::getProject(d, config));
    } else {
      TV_TRY(project, core::getProject(d, config));
      TV_TRY(zone, core::getZone(d, config));
    }
  } else if (std::string link = core::Text(d, "self_link"); !link.empty()) {
    TV_TRY(core::ZonalFieldValue v,
           core::parseZonalFieldValue(std::string(type), link, "project", "zone", d, config, false));
    project = v.Project;
    zone = v.Zone;
    name = v.Name;
    // With a link, the parts parsed from it are written to the state, so name, zone and project
    // agree with the id built below.
    TV_TRY_STATUS(d.Set("name", name));
    TV_TRY_STATUS(d.Set("zone", zone));
    TV_TRY_STATUS(d.Set("project", project));
  } else {
    // Neither field is required by the schemas, so a configuration with none of them is caught
    // only here, at read time.
    return platform::Fail("Must provide either `self_link` or `zone/name`");
  }
  // `id_format` must take project, zone and name in that order: "p", "z" and "n" give
  // "projects/p/zones/z/instanceGroups/n" for an instance group.
  d.SetId(Sprintf(id_format, project, zone, name));
  return platform::Ok();
}

// Looks up the project before the zone, the reverse of the instance group's order.
Status LocateNetworkEndpointGroup(ResourceData& d, const core::Config& config) {
  return LocateZonal(d, config, "networkEndpointGroups", false, "projects/%s/zones/%s/networkEndpointGroups/%s");
}

Status LocateCloudFunction(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProject(d, config));
  TV_TRY(std::string region, core::getRegion(d, config));
  d.SetId(Sprintf("projects/%s/locations/%s/functions/%s", project, region, core::Text(d, "name")));
  return platform::Ok();
}

// The id has a single location segment, although the data source opens zone, region and location;
// getLocation settles which value fills it.
Status LocateContainerCluster(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string location, core::getLocation(d, config));
  TV_TRY(std::string project, core::getProject(d, config));
  d.SetId(Sprintf("projects/%s/locations/%s/clusters/%s", project, location, core::Text(d, "name")));
  return platform::Ok();
}

// Joined with a slash: folder "folders/12" and constraint "c" give "folders/12/c". Nothing is
// looked up, since both fields are required by the data source.
Status LocateFolderPolicy(ResourceData& d, const core::Config&) {
  d.SetId(Sprintf("%s/%s", core::Text(d, "folder"), core::Text(d, "constraint")));
  return platform::Ok();
}

// Joined with a colon, unlike the folder's policy: project "p" and constraint "c" give "p:c". The
// project is taken from the field as it stands, with no fallback lookup.
Status LocateProjectPolicy(ResourceData& d, const core::Config&) {
  d.SetId(Sprintf("%s:%s", core::Text(d, "project"), core::Text(d, "constraint")));
  return platform::Ok();
}

Status LocateProject(ResourceData& d, const core::Config& config) {
  std::string project = core::Text(d, "project_id");
  // An explicit project_id is used as given; the project lookup, and with it its possible failure,
  // happens only when the field is empty.
  if (project.empty()) {
    TV_TRY(project, core::getProject(d, config));
  }
  d.SetId("projects/" + project);
  return platform::Ok();
}

// Only the provider's project can apply: `project` is not settable here.
Status LocateWebApp(ResourceData& d, const core::Config& config) {
  TV_TRY(std::string project, core::getProject(d, config));
  std::string name = Sprintf("projects/%s/webApps/%s", project, core::Text(d, "app_id"));
  // The state's name and the id hold the same full path, such as "projects/p/webApps/a" for app_id
  // "a".
  TV_TRY_STATUS(d.Set("name", name));
  d.SetId(name);
  return platform::Ok();
}

}  // namespace

std::shared_ptr<Resource> dataSourceZentaraCloudFunctionsFunction() {
  return OverResource(hosting::resourceCloudFunctionsFunction(), {"name"}, {"project", "region"},
                      LocateCloudFunction);
}

// No locate function is needed here: the id is a plain template over the data source's fields.
std::shared_ptr<Resource> dataSourceZentaraComputeBackendService() {
  static constexpr std::array<std::string_view, 1> required{"name"}, optional{"project"};
  return core::BuildGeneratedDataSource(lb_backends::kComputeBackendService,
                                        {.required = required,
                                         .optional = optional,
                                         .id = "projects/{{project}}/global/backendServices/{{name}}"});
}

std::shared_ptr<Resource> dataSourceZentaraComputeBackendBucket() {
  static constexpr std::array<std::string_view, 1> required{"name"}, optional{"project"};
  return core::BuildGeneratedDataSource(lb_backends::kComputeBackendBucket,
                                        {.required = required,
                                         .optional = optional,
                                         .id = "projects/{{project}}/global/backendBuckets/{{name}}"});
}

// All three fields are optional because either the name or the self link identifies the group. The
// locate step chooses between them and fails if both are empty.
std::shared_ptr<Resource> dataSourceZentaraComputeNetworkEndpointGroup() {
  static constexpr std::array<std::string_view, 3> optional{"name", "zone", "self_link"};
  return core::BuildGeneratedDataSource(network::kComputeNetworkEndpointGroup,
                                        {.optional = optional, .before_read = LocateNetworkEndpointGroup});
}

// The id is the bare name, so it does not tell apart routers of the same name in different regions
// or projects; those values stay in their own fields.
std::shared_ptr<Resource> dataSourceZentaraComputeRouter() {
  static constexpr std::array<std::string_view, 2> required{"name", "network"}, optional{"region", "project"};
  return core::BuildGeneratedDataSource(network::kComputeRouter,
                                        {.required = required, .optional = optional, .id = "{{name}}"});
}

std::shared_ptr<Resource> dataSourceZentaraComputeSslCertificate() {
  static constexpr std::array<std::string_view, 1> required{"name"}, optional{"project"};
  return core::BuildGeneratedDataSource(lb_global::kComputeSslCertificate,
                                        {.required = required, .optional = optional,
                                         .before_read = LocateSslCertificate});
}

std::shared_ptr<Resource> dataSourceZentaraComputeSslPolicy() {
  static constexpr std::array<std::string_view, 1> required{"name"}, optional{"project"};
  return core::BuildGeneratedDataSource(lb_global::kComputeSslPolicy,
                                        {.required = required, .optional = optional, .before_read = LocateSslPolicy});
}

std::shared_ptr<Resource> dataSourceZentaraContainerCluster() {
  return OverResource(clusters::resourceContainerCluster(), {"name"}, {"project", "zone", "region", "location"},
                      LocateContainerCluster);
}

// Both fields are required, which is what lets the locate step join them without checking for
// empty values.
std::shared_ptr<Resource> dataSourceZentaraFolderOrganizationPolicy() {
  return OverResource(projects::resourceZentaraFolderOrganizationPolicy(), {"folder", "constraint"}, {},
                      LocateFolderPolicy);
}

std::shared_ptr<Resource> dataSourceZentaraProjectOrganizationPolicy() {
  return OverResource(projects::resourceZentaraProjectOrganizationPolicy(), {"project", "constraint"}, {},
                      LocateProjectPolicy);
}

// project_id may be left out; the locate step then falls back to the project lookup.
std::shared_ptr<Resource> dataSourceZentaraProject() {
  return OverResource(projects::resourceZentaraProject(), {}, {"project_id"}, LocateProject);
}

std::shared_ptr<Resource> dataSourceZentaraVosparWebApp() {
  static constexpr std::array<std::string_view, 1> required{"app_id"};
  return core::BuildGeneratedDataSource(messaging_healthcare::kVosparWebApp,
                                        {.required = required, .before_read = LocateWebApp});
}

// ---- The instance group: a schema of its own over the group's read ----

std::shared_ptr<Resource> dataSourceZentaraComputeInstanceGroup() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // The conflict rules leave two ways to name a group: name, with an optional zone, or self_link
  // alone. Self link, zone and project are also computed, so the read can fill them when the
  // configuration leaves them out.
  r->schema = SchemaMap{
      {"name", String().Optional().ConflictsWith({"self_link"})},
      {"self_link", String().Optional().Computed().ConflictsWith({"name", "zone"})},
      {"zone", String().Optional().Computed().ConflictsWith({"self_link"})},
      {"project", String().Optional().Computed()},
      {"description", String().Computed()},
      {"instances", SetOf(String()).Computed()},
      {"named_port", ListOf(SchemaMap{{"name", String().Computed()}, {"port", Int().Computed()}}).Computed()},
      {"network", String().Computed()},
      {"size", Int().Computed()},
  };
  r->read = dataSourceComputeInstanceGroupRead;
  return r;
}

// Resolves the id first, then hands over to the managed group's read, which works on the same `d`.
// A failed lookup returns before that read is reached.
Status dataSourceComputeInstanceGroupRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY_STATUS(LocateZonal(d, *config, "instanceGroups", true, "projects/%s/zones/%s/instanceGroups/%s"));
  return instances::resourceComputeInstanceGroupRead(d, meta);
}

// ---- The folder and its organization ----

Result<std::string> lookupOrganizationName(const std::string& parent, const std::string& id, const ResourceData& d,
                                           const core::Config& config) {
  // Climbs one parent at a time, with one folder request per step. From "folders/2" under
  // "folders/1" under "organizations/9" it fetches both folders and returns "organizations/9".
  // `id` is used only in the error about an unknown parent type.
  std::string name = parent;
  while (true) {
    // An empty parent ends the climb as a success with an empty name, so callers must be ready for
    // a result that names no organization.
    if (name.empty() || name.starts_with("organizations/")) return name;
    // Checked before the request, so a parent of another kind is not fetched as if it were a
    // folder.
    if (!name.starts_with("folders/")) return platform::Fail(Sprintf("Unknown parent type '%s' on folder '%s'", name, id));
    Result<json> folder = projects::getZentaraFolder(name, d, config);
    if (!folder) return platform::Fail(platform::Errorf("Error getting parent folder '%s': %w", name, folder.error()));
    name = memberText(*folder, "parent");
  }
}

Status dataSourceFolderRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  std::string folder = core::Text(d, "folder");
  // Both forms are accepted: "12" and "folders/12" lead to the same id, "folders/12".
  if (!folder.starts_with("folders/")) folder = "folders/" + folder;
  d.SetId(folder);
  TV_TRY_STATUS(projects::resourceZentaraFolderRead(d, meta));
  // The folder's read can succeed and leave the id empty. There is then no folder to climb from,
  // so the organization lookup is skipped and the read still succeeds.
  if (d.Id().empty()) return platform::Ok();
  // The type is tested before the value is taken, because get<bool>() throws on a value that is
  // not a boolean, such as null for an unset field.
  if (auto lookup = d.Get("lookup_organization"); lookup.is_boolean() && lookup.get<bool>()) {
    // The climb starts at the folder itself rather than at its parent, so its first request
    // fetches this folder again to learn the parent.
    TV_TRY(std::string organization, lookupOrganizationName(d.Id(), d.Id(), d, *config));
    TV_TRY_STATUS(d.Set("organization", organization));
  }
  return platform::Ok();
}

// ---- The bucket object's metadata ----

std::shared_ptr<Resource> dataSourceZentaraStorageBucketObject() {
  auto r = std::make_shared<Resource>();
  // Only the schema is borrowed from the managed object; the read is replaced by one that asks for
  // the metadata alone.
  r->schema = core::datasourceSchemaFromResourceSchema(storage::resourceStorageBucketObject()->schema);
  core::addOptionalFieldsToSchema(r->schema, {"bucket", "name"});
  r->read = dataSourceZentaraStorageBucketObjectRead;
  return r;
}

// Fetches the object's metadata in one request and copies a fixed set of members into the state.
// The id is set last, so a failed request does not assign one.
Status dataSourceZentaraStorageBucketObjectRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  std::string bucket = core::Text(d, "bucket");
  // The name is one path segment whatever it holds: "/" and blanks are
  // escaped alike, so "a/b c" asks for "a%2Fb%20c". The id holds the name
  // escaped only when it has a "/" ("bk-a%2Fb%20c", but "bk-a b").
  const std::string raw = core::Text(d, "name");
  std::string name = platform::http::PathSegmentEscape(raw);
  // The metadata lives on the shared host; a customised storage endpoint
  // (a test or private endpoint) serves it instead.
  std::string base = config->StorageBasePath;
  if (base.empty() || base == core::StorageDefaultBasePath)
    base = Sprintf("https://%s/storage/v1/", platform::constants::SharedApiHost);
  else if (!base.ends_with('/'))
    base += '/';
  // The bucket is escaped as a path segment too. Bucket "bk" and name "a/b c" give the path
  // "b/bk/o/a%2Fb%20c" under the base; an unescaped slash would split the name into further
  // segments.
  Result<json> object =
      core::sendRequest(*config, "GET", "", Sprintf("%sb/%s/o/%s", base, platform::http::PathSegmentEscape(bucket), name),
                        std::nullopt);
  if (!object) return platform::Fail(platform::Errorf("Error retrieving storage bucket object: %w", object.error()));

  // Pairs of the answer's member and the schema's field. They are spelled out because the names do
  // not follow one conversion rule: md5Hash becomes md5hash, while selfLink becomes self_link.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kMembers{{
      {"cacheControl", "cache_control"},
      {"contentDisposition", "content_disposition"},
      {"contentEncoding", "content_encoding"},
      {"contentLanguage", "content_language"},
      {"contentType", "content_type"},
      {"crc32c", "crc32c"},
      {"selfLink", "self_link"},
      {"storageClass", "storage_class"},
      {"md5Hash", "md5hash"},
  }};
  // The result of each Set is discarded, so a field that cannot be stored does not fail the read.
  for (const auto& [member, field] : kMembers) (void)d.Set(field, memberText(*object, member));
  d.SetId(Sprintf("%s-%s", bucket, raw.find('/') == std::string::npos ? raw : name));
  return platform::Ok();
}

}  // namespace provider::datasources
