/*
 * Reads compute images, node types, regions, zones, regional instance groups and load balancer
 * ranges into data source state. A schema builder makes the resource and attaches its read
 * function. Apart from the load balancer read, which answers from constants, a read gets its
 * configuration through CatalogueConfig, settles project and location, calls the API, and copies
 * the JSON answer into fields through the small converters at the top. The id is set after the
 * calls, so a read that fails on one returns before it gives the state an id.
 */
#include <algorithm>
#include <charconv>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/validation.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/datasources/data_source_compute_lookups.h"
#include "provider/datasources/datasource_common.h"

namespace provider::datasources {

namespace {

using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// A 64-bit number the API carries as decimal text (or as a number).
long long CatalogueInt(const json& obj, std::string_view key) {
  // An absent key, a value of another type and text that is no number all come out as 0, so the
  // caller cannot tell them from a real zero. The text "1234567890123" gives that number; text too
  // large for 64 signed bits leaves v at 0, because from_chars does not write its result on
  // failure.
  auto it = obj.find(key);
  if (it == obj.end()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  long long v = 0;
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    std::from_chars(s.data(), s.data() + s.size(), v);
  }
  return v;
}

// The unsigned id in decimal, whether the answer holds it as text or number.
std::string CatalogueUnsigned(const json& obj, std::string_view key) {
  // Ids use the full unsigned range: 18446744073709551615 does not fit a signed 64-bit number,
  // which is why they are kept as text and do not go through CatalogueInt. An absent id gives
  // empty text, not "0".
  auto it = obj.find(key);
  if (it == obj.end()) return "";
  if (it->is_number_unsigned()) return std::to_string(it->get<unsigned long long>());
  // A negative number is taken as the unsigned value with the same bits: -1 becomes
  // "18446744073709551615".
  if (it->is_number_integer()) return std::to_string(static_cast<unsigned long long>(it->get<long long>()));
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    unsigned long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The text counts as a number only if it was consumed to its end without overflow. So "007" is
    // normalised to "7", while "12ab" is returned as it came.
    if (ec == std::errc() && end == s.data() + s.size()) return std::to_string(v);
    return s;
  }
  return "";
}

// An object that was not encrypted with such a key has no key member in the answer; that gives an
// empty hash, not a failed read.
std::string KeySha256(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? memberText(*it, "sha256") : std::string();
}

// Tests the compute client once, so that the reads can dereference clientCompute without a check
// of their own. A read that uses the client must get its configuration here.
Result<const core::Config*> CatalogueConfig(const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientCompute) return platform::Fail("the provider's compute client is not configured");
  return config;
}

// The false makes the comparison case-sensitive, so "up" is refused. The reads put the value into
// their filter unchanged, and rely on this check to limit it to the two words.
platform::vz::Schema UpOrDown() {
  return platform::vz::String().Optional().Validate(platform::vz::StringInSlice({"UP", "DOWN"}, false));
}

}  // namespace

// Sorting keeps the state independent of the order in which the API lists its items. The order is
// that of plain string comparison, so "r10" comes before "r2". Entries that are not objects are
// skipped.
std::vector<std::string> sortedItemNames(const std::vector<json>& items) {
  std::vector<std::string> names;
  for (const json& item : items)
    if (item.is_object()) names.push_back(memberText(item, "name"));
  std::sort(names.begin(), names.end());
  return names;
}

// Members keep the order of the answer, unlike the sorted names above. A member without namedPorts
// still gets a named_ports list, an empty one. The logged count is taken before entries that are
// not objects are skipped, so it can exceed the length of the result.
json flattenInstancesWithNamedPorts(const std::vector<json>& members) {
  json out = json::array();
  core::logPrintf("There were %d instances.\n", static_cast<int>(members.size()));
  for (const json& m : members) {
    if (!m.is_object()) continue;
    json ports = json::array();
    if (auto np = m.find("namedPorts"); np != m.end() && np->is_array())
      for (const json& p : *np)
        if (p.is_object()) ports.push_back({{"name", memberText(p, "name")}, {"port", CatalogueInt(p, "port")}});
    out.push_back({{"instance", memberText(m, "instance")}, {"named_ports", ports}, {"status", memberText(m, "status")}});
  }
  return out;
}

// The ranges are literals, so neither a configured client nor a network is needed, and a changed
// range means a change here. State addresses list entries by position ("network.2"), so reordering
// them shows up as a difference.
Status dataSourceZentaraComputeLbIpRangesRead(ResourceData& d, const platform::vz::Meta& meta) {
  (void)meta;
  d.SetId("compute-lb-ip-ranges");
  (void)d.Set("network", json{"209.85.152.0/22", "209.85.204.0/22", "35.191.0.0/16"});
  (void)d.Set("http_ssl_tcp_internal", json{"130.211.0.0/22", "35.191.0.0/16"});
  return platform::Ok();
}

// name and family exclude each other as input, yet both are computed: the user gives one and the
// read fills in both from the answer. ConflictsWith does not demand that one of them is present;
// the read checks that itself.
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeImage() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"name", String().Optional().Computed().ForceNew().ConflictsWith({"family"})},
      {"family", String().Optional().Computed().ForceNew().ConflictsWith({"name"})},
      {"project", String().Optional().Computed().ForceNew()},
      {"archive_size_bytes", Int().Computed()},
      {"creation_timestamp", String().Computed()},
      {"description", String().Computed()},
      {"disk_size_gb", Int().Computed()},
      {"image_id", String().Computed()},
      {"image_encryption_key_sha256", String().Computed()},
      {"label_fingerprint", String().Computed()},
      {"labels", MapOf(String()).Computed()},
      {"licenses", ListOf(String()).Computed()},
      {"source_disk", String().Computed()},
      {"source_disk_encryption_key_sha256", String().Computed()},
      {"source_disk_id", String().Computed()},
      {"source_image_id", String().Computed()},
      {"status", String().Computed()},
      {"self_link", String().Computed()},
  };
  r->read = dataSourceZentaraComputeImageRead;
  return r;
}

// Looks the image up by name, or else asks the API for the current image of a family. With a
// family, the name in state is that of the image found, while the id is built from the family, so
// the id stays the same when the family moves on to a newer image.
Status dataSourceZentaraComputeImageRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, CatalogueConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  std::vector<std::string> parts{project};
  // A Result must start as a value or an error. Both lookups below overwrite this empty error and
  // the remaining branch returns, so it never reaches the user.
  Result<json> image = platform::Fail("");
  if (std::string name = core::Text(d, "name"); !name.empty()) {
    core::logPrintf("[DEBUG] Fetching image %s", name);
    image = config->clientCompute->Call(config->context, "images.get", {.path = {{"project", project}, {"image", name}}});
    core::logPrintf("[DEBUG] Fetched image %s", name);
    parts.push_back(name);
  } else if (std::string family = core::Text(d, "family"); !family.empty()) {
    core::logPrintf("[DEBUG] Fetching latest non-deprecated image from family %s", family);
    image = config->clientCompute->Call(config->context, "images.getFromFamily",
                                        {.path = {{"project", project}, {"family", family}}});
    core::logPrintf("[DEBUG] Fetched latest non-deprecated image from family %s", family);
    parts.push_back("family");
    parts.push_back(family);
  } else {
    return platform::Fail("one of name or family must be set");
  }
  // One check serves both lookups. A missing image is an error here, unlike a missing instance
  // group, which goes to handleNotFoundError.
  if (!image) return platform::Fail(platform::Errorf("error retrieving image information: %w", image.error()));

  const json& im = *image;
  (void)d.Set("project", project);
  (void)d.Set("name", memberText(im, "name"));
  (void)d.Set("family", memberText(im, "family"));
  (void)d.Set("archive_size_bytes", CatalogueInt(im, "archiveSizeBytes"));
  (void)d.Set("creation_timestamp", memberText(im, "creationTimestamp"));
  (void)d.Set("description", memberText(im, "description"));
  (void)d.Set("disk_size_gb", CatalogueInt(im, "diskSizeGb"));
  (void)d.Set("image_id", CatalogueUnsigned(im, "id"));
  (void)d.Set("image_encryption_key_sha256", KeySha256(im, "imageEncryptionKey"));
  (void)d.Set("label_fingerprint", memberText(im, "labelFingerprint"));
  // The schema holds a map of strings, so labels with other value types are left out. Starting
  // from an empty object means an image without labels yields an empty map.
  json labels = json::object();
  if (auto it = im.find("labels"); it != im.end() && it->is_object())
    for (const auto& [k, v] : it->items())
      if (v.is_string()) labels[k] = v;
  (void)d.Set("labels", labels);
  (void)d.Set("licenses", im.contains("licenses") ? json(core::convertStringArr(im["licenses"])) : json::array());
  (void)d.Set("source_disk", memberText(im, "sourceDisk"));
  (void)d.Set("source_disk_encryption_key_sha256", KeySha256(im, "sourceDiskEncryptionKey"));
  (void)d.Set("source_disk_id", memberText(im, "sourceDiskId"));
  (void)d.Set("source_image_id", memberText(im, "sourceImageId"));
  (void)d.Set("status", memberText(im, "status"));
  (void)d.Set("self_link", memberText(im, "selfLink"));
  // Joins the collected parts with slashes: "p", "family", "debian-11" become
  // "p/family/debian-11", and a lookup by name gives "q/mine". The first part is the project, so
  // the list is never empty.
  std::string id = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) id += "/" + parts[i];
  d.SetId(std::move(id));
  return platform::Ok();
}

Status dataSourceZentaraComputeNodeTypesRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, CatalogueConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  // The zone is fetched without TV_TRY so that its error can be wrapped in the hint below; TV_TRY
  // would pass the bare error on.
  auto zone = core::getZone(d, *config);
  if (!zone)
    return platform::Fail(platform::Errorf(
        "Please specify zone to get appropriate node types for zone. Unable to get zone: %w", zone.error()));
  TV_TRY(auto list, config->clientCompute->rest().ListAll(config->context, "nodeTypes.list",
                                                {.path = {{"project", project}, {"zone", *zone}}}));
  (void)d.Set("names", sortedItemNames(list));
  (void)d.Set("project", project);
  (void)d.Set("zone", *zone);
  // A listing has no identity of its own, so the id is the moment of the read. It comes from the
  // configuration's clock and not directly from the system's, which lets a test control it.
  d.SetId(timeStampId(runClock(*config).Now()));
  return platform::Ok();
}

// The group may be given by self_link or by its name with region and project, so none of the four
// is required; the read writes all of them back.
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeRegionInstanceGroup() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"name", String().Optional().Computed().ForceNew()},
      {"instances",
       ListOf(SchemaMap{
                  {"instance", String().Required()},
                  {"status", String().Required()},
                  {"named_ports",
                   ListOf(SchemaMap{{"name", String().Required()}, {"port", Int().Required()}}).Computed()},
              })
           .Computed()},
      {"region", String().Optional().Computed().ForceNew()},
      {"project", String().Optional().Computed().ForceNew()},
      {"self_link", String().Optional().Computed().ForceNew()},
      {"size", Int().Computed()},
  };
  r->read = dataSourceComputeRegionInstanceGroupRead;
  return r;
}

// Makes two calls with the same path parameters: one for the group, one for its members. Only the
// first decides whether the group exists; if it is not found, handleNotFoundError settles the
// result and the members are not asked for.
Status dataSourceComputeRegionInstanceGroupRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, CatalogueConfig(meta));
  TV_TRY(core::LocationalProperties at, core::getResourcePropertiesFromSelfLinkOrSchema(d, *config, core::Regional));
  const platform::rest::Params path{{"project", at.project}, {"region", at.location}, {"instanceGroup", at.name}};
  auto group = config->clientCompute->Call(config->context, "regionInstanceGroups.get", {.path = path});
  if (!group) return core::handleNotFoundError(group.error(), d, platform::Sprintf("Region Instance Group %q", at.name));
  // "ALL" asks for members in whatever state, so a stopped instance is listed along with the
  // running ones.
  auto members = config->clientCompute->rest().ListAll(config->context, "regionInstanceGroups.listInstances",
                                                      {.path = path, .body = json{{"instanceState", "ALL"}}});
  if (!members) {
    // A 404 here comes after the group itself was found, so it is read as a group without members
    // and stored as an empty list. Other errors, such as a 403, fail the read, since an empty list
    // would hide them.
    if (!core::isZentaraApiErrorWithCode(members.error(), 404))
      return platform::Fail(platform::Errorf("Error reading RegionInstanceGroup Members: %w", members.error()));
    (void)d.Set("instances", json::array());
  } else {
    (void)d.Set("instances", flattenInstancesWithNamedPorts(*members));
  }
  // The id is built from the resolved project, region and name, for example
  // "projects/p/regions/r1/instanceGroups/g", so it has the same form whether the user gave a self
  // link or separate fields.
  d.SetId(platform::Sprintf("projects/%s/regions/%s/instanceGroups/%s", at.project, at.location, at.name));
  (void)d.Set("self_link", memberText(*group, "selfLink"));
  (void)d.Set("size", CatalogueInt(*group, "size"));
  (void)d.Set("name", at.name);
  (void)d.Set("project", at.project);
  (void)d.Set("region", at.location);
  return platform::Ok();
}

std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeRegions() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"project", String().Optional().Computed()},
      {"names", ListOf(String()).Computed()},
      {"status", UpOrDown()},
  };
  r->read = dataSourceZentaraComputeRegionsRead;
  return r;
}

Status dataSourceZentaraComputeRegionsRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, CatalogueConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  // Without a status the filter stays empty and the listing is not narrowed. "DOWN" gives "
  // (status eq DOWN)", with a leading space.
  std::string filter;
  if (std::string status = core::Text(d, "status"); !status.empty())
    filter = platform::Sprintf(" (status eq %s)", status);
  TV_TRY(auto list, config->clientCompute->rest().ListAll(config->context, "regions.list",
                                                {.path = {{"project", project}}, .query = {{"filter", filter}}}));
  std::vector<std::string> names = sortedItemNames(list);
  core::logPrintf("[DEBUG] Received Zentara Compute Regions: %q", names);
  (void)d.Set("names", names);
  (void)d.Set("project", project);
  d.SetId(timeStampId(runClock(*config).Now()));
  return platform::Ok();
}

std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeZones() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"region", String().Optional()},
      {"project", String().Optional().Computed()},
      {"names", ListOf(String()).Computed()},
      {"status", UpOrDown()},
  };
  r->read = dataSourceZentaraComputeZonesRead;
  return r;
}

Status dataSourceZentaraComputeZonesRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, CatalogueConfig(meta));
  // The provider's region is the default; one written on the data source replaces it.
  std::string region = config->Region;
  if (auto [v, ok] = d.GetOk("region"); ok && v.is_string()) region = v.get<std::string>();
  TV_TRY(std::string project, core::getProject(d, *config));
  // A region written as its path or link is the region of its last segment:
  // the whole text in the filter's link would match no zone, an empty list
  // read as though the region had none. The field keeps what was written.
  const std::string name(core::lastPathSegment(region));
  // The filter compares a zone's region by its full link, so a short name has to be expanded.
  // BasePath() already ends in "projects/": project "p" and region "zo-vuruder1" add
  // "p/regions/zo-vuruder1" to it.
  TV_TRY(std::string link,
         core::replaceVarsRecursive(
             d, config, platform::Sprintf("%s%s/regions/%s", config->clientCompute->BasePath(), project, name), 0));
  std::string filter = platform::Sprintf("(region eq %s)", link);
  // The status clause follows the region clause after a space, giving "(region eq LINK) (status eq
  // UP)"; a zone has to meet both.
  if (std::string status = core::Text(d, "status"); !status.empty())
    filter += platform::Sprintf(" (status eq %s)", status);
  TV_TRY(auto list, config->clientCompute->rest().ListAll(config->context, "zones.list",
                                                {.path = {{"project", project}}, .query = {{"filter", filter}}}));
  std::vector<std::string> names = sortedItemNames(list);
  core::logPrintf("[DEBUG] Received Zentara Compute Zones: %q", names);
  (void)d.Set("names", names);
  (void)d.Set("region", region);
  (void)d.Set("project", project);
  // As with the regions, the id is the time of the read, so it says nothing about which region or
  // status was asked for.
  d.SetId(timeStampId(runClock(*config).Now()));
  return platform::Ok();
}

}  // namespace provider::datasources
