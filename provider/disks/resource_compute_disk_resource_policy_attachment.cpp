/*
 * Describes the attachment of a policy to a disk as two descriptors, zonal and regional, built
 * from the same templates. Create and delete take their body from one function, so the link
 * removed is written exactly like the link added. A read fetches the disk, and the decoder cuts
 * each listed link to a name that can be compared with the configured one. The schema is adjusted
 * as well, so that a disk of another project or location is not mistaken for the attached one.
 */
#include "provider/disks/resource_compute_disk_resource_policy_attachment.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::disks {

using core::F;
using core::Field;
using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::vz::ResourceData;

namespace {

// A policy is named, never linked: a link would go into the policy path as
// written and never match the name read back, so the attachment would leave
// the state while the policy stays attached.
platform::vz::Diagnostics validatePolicyName(const json& v, const std::string& key) {
  // A single slash anywhere is enough to refuse the text, so "a/b" fails like a full link. A value
  // that is not a string adds no error here.
  platform::vz::Diagnostics out;
  if (v.is_string() && v.get<std::string>().find('/') != std::string::npos)
    out.errors.push_back(platform::Error(
        Sprintf("%q must be the resource policy's name, not a link: got %q", key, v.get<std::string>())));
  return out;
}

// The policy's region for each kind of disk, checked as the messages say.
Result<std::string> ZonalPolicyRegion(ResourceData& d, const core::Config& c) {
  TV_TRY(std::string zone, core::getZone(d, c));
  if (zone.empty()) return Fail(platform::Error("zone must be non-empty - set in resource or at provider-level"));
  // Two characters are cut off below, so three is the least that leaves a region. For a
  // one-character zone the unsigned subtraction would even wrap around and return the zone itself.
  if (zone.size() < 3) return Fail(platform::Error(Sprintf("invalid zone %q, unable to infer region from zone", zone)));
  // The dash and the zone's letter go: "north1-b" gives "north1".
  return zone.substr(0, zone.size() - 2);
}

// Nothing is cut from a region, so its length does not matter and even "r" is accepted.
Result<std::string> RegionalPolicyRegion(ResourceData& d, const core::Config& c) {
  TV_TRY(std::string region, core::getRegion(d, c));
  if (region.empty()) return Fail(platform::Error("region must be non-empty - set in resource or at provider-level"));
  return region;
}

using RegionFn = Result<std::string> (*)(ResourceData&, const core::Config&);

// The region lookup is a template argument because the hooks are plain functions with no place to
// pass it. For project p, zone north1-b and name daily, the list holds the one link
// "projects/p/regions/north1/resourcePolicies/daily".
template <RegionFn region>
Result<json> PolicyList(ResourceData& d, const core::Config& c) {
  TV_TRY(std::string project, core::getProject(d, c));
  TV_TRY(std::string where, region(d, c));
  const json name = d.Get("name");
  return json{{"resourcePolicies",
               {Sprintf("projects/%s/regions/%s/resourcePolicies/%s", project, where,
                        name.is_string() ? name.get<std::string>() : std::string())}}};
}

// The body the engine built from the fields is ignored: what is sent to the disk's verb is the
// policy list alone.
template <RegionFn region>
Result<json> Encoder(ResourceData& d, const core::Config& c, json) {
  return PolicyList<region>(d, c);
}

// A region that cannot be worked out fails the delete here, before a body exists to send.
template <RegionFn region>
Result<std::optional<json>> DeleteBody(ResourceData& d, const core::Config& c) {
  TV_TRY(json body, PolicyList<region>(d, c));
  return std::optional<json>(std::move(body));
}

// A listed policy link reads as the policy's name.
Result<std::optional<json>> Decoder(ResourceData&, const core::Config&, json entry) {
  // The disk lists its policies as bare strings; the descriptor's scalar member puts each under
  // "name", which is where the link is found and shortened. Without this, a configured "daily"
  // would never equal the listed link.
  if (entry.is_object())
    if (auto it = entry.find("name"); it != entry.end() && it->is_string())
      *it = core::GetResourceNameFromSelfLink(it->get<std::string>());
  return std::optional<json>(std::move(entry));
}

// The disk a text names, its missing parts taken from the disk the
// attachment is on: "d", "disks/d", "zones/z/disks/d", a path or a link.
std::string CompletedDisk(std::string_view collection, const std::string& text, const std::string& project,
                          const std::string& where) {
  // A path or link brings its own project and location, so nothing is filled in. Host and API
  // version drop out, which makes a beta link equal to a plain path.
  if (auto relative = core::getRelativePath(text)) return *relative;
  const std::string located = std::string(collection) + "/";
  // "zones/z/disks/d" lacks just the project.
  if (text.starts_with(located)) return "projects/" + project + "/" + text;
  // What remains, "d" or "disks/d", is reduced to its last part and placed in the project and
  // location of the attached disk.
  return "projects/" + project + "/" + located + where + "/disks/" + std::string(core::lastPathSegment(text));
}

// A disk text names the attached disk only when, completed with the
// project and location of that disk (the id's first two parts), it names
// the same disk: a path of another project or location is another disk,
// however its name compares.
template <const char* collection>
void RequireTheAttachedDisk(std::map<std::string, platform::vz::Schema, std::less<>>& schema) {
  // A schema with no disk field is left as it is.
  auto it = schema.find("disk");
  if (it == schema.end()) return;
  // Copied before the slot is overwritten, since the new function has to call the earlier one and
  // not itself.
  platform::vz::SchemaDiffSuppressFunc same = it->second.diff_suppress;
  it->second.diff_suppress = [same](const std::string& k, const std::string& old, const std::string& neu,
                                    const platform::vz::ResourceDataAccess* d) {
    // The earlier comparison has to agree first, so this function can only narrow what is treated
    // as equal.
    if (same && !same(k, old, neu, d)) return false;
    // With no data to complete the texts from, the earlier verdict stands: true if a comparison
    // was there and accepted, false if there was none.
    if (!d) return same != nullptr;
    const std::string id = d->Id();
    const size_t first = id.find('/');
    const size_t second = first == std::string::npos ? first : id.find('/', first + 1);
    // An id with fewer than two slashes, such as the empty id of a new attachment, gives no
    // project and location to complete with.
    if (second == std::string::npos) return same != nullptr;
    // For "p/north1-b/d/daily" the slashes are at 1 and 10, which gives project "p" and the eight
    // characters "north1-b".
    const std::string project = id.substr(0, first), where = id.substr(first + 1, second - first - 1);
    // With that id, "d" and "zones/north1-b/disks/d" complete to the same path, while
    // "zones/north1-c/disks/d" does not and shows as a change.
    return CompletedDisk(collection, old, project, where) == CompletedDisk(collection, neu, project, where);
  };
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kZones[] = "zones";
constexpr char kRegions[] = "regions";

constexpr core::Hooks kZonalHooks{.encoder = Encoder<ZonalPolicyRegion>,
                                  .decoder = Decoder,
                                  .delete_body = DeleteBody<ZonalPolicyRegion>,
                                  .adjust_schema = RequireTheAttachedDisk<kZones>};
constexpr core::Hooks kRegionalHooks{.encoder = Encoder<RegionalPolicyRegion>,
                                     .decoder = Decoder,
                                     .delete_body = DeleteBody<RegionalPolicyRegion>,
                                     .adjust_schema = RequireTheAttachedDisk<kRegions>};

// Every row forces a new attachment, as there is no update. Disk and zone are UrlOnly: they place
// the request and are no part of the policy entry.
constexpr Field kZonalFields[] = {
    {.key = "disk", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = core::compareSelfLinkOrResourceName},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = core::Validator(validatePolicyName)},
    {.key = "zone", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .suppress = core::compareSelfLinkOrResourceName},
};
constexpr Field kRegionalFields[] = {
    {.key = "disk", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = core::compareSelfLinkOrResourceName},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = core::Validator(validatePolicyName)},
    {.key = "region", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .suppress = core::compareSelfLinkOrResourceName},
};
constexpr std::string_view kIdentity[] = {"name"};
// No group can span a slash, so the number of parts tells the forms apart: "z3/d3/daily" is zone,
// disk and name, "d1/daily" disk and name.
constexpr std::string_view kZonalImport[] = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/disks/(?P<disk>[^/]+)/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<disk>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<disk>[^/]+)/(?P<name>[^/]+)",
    "(?P<disk>[^/]+)/(?P<name>[^/]+)",
};
constexpr std::string_view kRegionalImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/disks/(?P<disk>[^/]+)/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<disk>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<disk>[^/]+)/(?P<name>[^/]+)",
    "(?P<disk>[^/]+)/(?P<name>[^/]+)",
};

// The id must keep project and location as its first two parts, because the disk comparison cuts
// them from there. There is no read URL of its own: the nested block names the disk to fetch and
// the list to search.
constexpr core::ResourceDescriptor AttachmentDescriptor(bool zonal) {
  return {
      .type = zonal ? "zentara_compute_disk_resource_policy_attachment"
                    : "zentara_compute_region_disk_resource_policy_attachment",
      .service = "Compute",
      .thing = zonal ? "DiskResourcePolicyAttachment" : "RegionDiskResourcePolicyAttachment",
      .fields = zonal ? std::span<const Field>(kZonalFields) : std::span<const Field>(kRegionalFields),
      .create_url = zonal ? "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks/{{disk}}/addResourcePolicies"
                          : "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/disks/{{disk}}/"
                            "addResourcePolicies",
      .delete_url = zonal ? "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks/{{disk}}/"
                            "removeResourcePolicies"
                          : "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/disks/{{disk}}/"
                            "removeResourcePolicies",
      .id = zonal ? "{{project}}/{{zone}}/{{disk}}/{{name}}" : "{{project}}/{{region}}/{{disk}}/{{name}}",
      .delete_method = "POST",
      .timeouts = {4, 4, 4},
      .wait = {core::WaitKind::kCompute},
      .import_patterns = zonal ? std::span<const std::string_view>(kZonalImport)
                               : std::span<const std::string_view>(kRegionalImport),
      .nested = {.parent_url = zonal ? "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/disks/{{disk}}"
                                     : "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/disks/{{disk}}",
                 .list_key = "resourcePolicies",
                 .identity = kIdentity,
                 .scalar_member = "name"},
      .hooks = zonal ? &kZonalHooks : &kRegionalHooks,
  };
}

}  // namespace

constexpr core::ResourceDescriptor kComputeDiskResourcePolicyAttachment = AttachmentDescriptor(true);
constexpr core::ResourceDescriptor kComputeRegionDiskResourcePolicyAttachment = AttachmentDescriptor(false);

}  // namespace provider::disks
