#include "provider/instances/resource_compute_instance_group_named_port.h"

#include <array>

#include <re2/re2.h>

#include "provider/core/field_helpers.h"
#include "provider/core/regexp.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/text.h"

namespace provider::instances {

using namespace core;

namespace {

// Two texts of `group` name one group when, completed with the port's own
// project and zone (what the state holds beside the group's name), they
// name the same project, zone and name: a group of the same name in another
// zone or project is another group.
bool sameGroup(const std::string&, const std::string& old, const std::string& neu,
               const platform::vz::ResourceDataAccess* d) {
  using Parts = std::array<std::string, 3>;  // project, zone, name
  auto parts = [](const std::string& text) -> Parts {
    static const re2::RE2& link = mustCompile("(?:^|/)projects/([^/]+)/zones/([^/]+)/instanceGroups/([^/]+)$");
    static const re2::RE2& zonal = mustCompile("^zones/([^/]+)/instanceGroups/([^/]+)$");
    Parts p;
    if (re2::RE2::PartialMatch(text, link, &p[0], &p[1], &p[2])) return p;
    if (re2::RE2::FullMatch(text, zonal, &p[1], &p[2])) return p;
    p[2] = std::string(lastPathSegment(text));
    return p;
  };
  Parts a = parts(old), b = parts(neu);
  const std::string project = d ? valueText(d->Get("project")) : "";
  const std::string zone = d ? std::string(lastPathSegment(valueText(d->Get("zone")))) : "";
  for (Parts* x : {&a, &b}) {
    if ((*x)[0].empty()) (*x)[0] = project;
    if ((*x)[1].empty()) (*x)[1] = zone;
  }
  return a == b;
}

constexpr Field kNamedPortFields[] = {
    {.key = "group", .flags = F::Required | F::ForceNew | F::UrlOnly, .suppress = sameGroup},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "port", .kind = Kind::kInt, .flags = F::Required | F::ForceNew},
    {.key = "zone", .flags = F::Optional | F::Computed | F::ForceNew | F::UrlOnly,
     .suppress = compareSelfLinkOrResourceName},
};
constexpr std::string_view kNamedPortIdentity[] = {"port", "name"};
constexpr std::string_view kNamedPortImport[] = {
    "projects/(?P<project>[^/]+)/zones/(?P<zone>[^/]+)/instanceGroups/(?P<group>[^/]+)/(?P<port>[^/]+)/"
    "(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<zone>[^/]+)/(?P<group>[^/]+)/(?P<port>[^/]+)/(?P<name>[^/]+)",
    "(?P<zone>[^/]+)/(?P<group>[^/]+)/(?P<port>[^/]+)/(?P<name>[^/]+)",
    "(?P<group>[^/]+)/(?P<port>[^/]+)/(?P<name>[^/]+)",
};
constexpr Hooks kNamedPortHooks{.encoder = resourceComputeInstanceGroupNamedPortEncoder};

}  // namespace

constexpr ResourceDescriptor kComputeInstanceGroupNamedPort{
    .type = "zentara_compute_instance_group_named_port",
    .service = "Compute",
    .thing = "InstanceGroupNamedPort",
    .fields = kNamedPortFields,
    .id = "projects/{{project}}/zones/{{zone}}/instanceGroups/{{group}}/{{port}}/{{name}}",
    .timeouts = {6, 0, 6},
    .wait = {WaitKind::kCompute},
    .lock = "projects/{{project}}/zones/{{zone}}/instanceGroups/{{group}}",
    .import_patterns = kNamedPortImport,
    .nested = {.parent_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/instanceGroups/{{group}}",
               .list_key = "namedPorts",
               .identity = kNamedPortIdentity,
               .patch_parent = true,
               .write_url = "{{ComputeBasePath}}projects/{{project}}/zones/{{zone}}/instanceGroups/{{group}}/"
                            "setNamedPorts",
               .write_method = "POST"},
    .hooks = &kNamedPortHooks,
};

platform::Result<nlohmann::json> resourceComputeInstanceGroupNamedPortEncoder(platform::vz::ResourceData& d,
                                                                              const Config& config,
                                                                              nlohmann::json body) {
  const platform::vz::Value group = d.Get("group");
  TV_TRY(ZonalFieldValue parsed,
         parseZonalFieldValue("instanceGroups", group.is_string() ? group.get<std::string>() : "", "project", "zone",
                              d, config, false));
  (void)d.Set("group", parsed.Name);
  (void)d.Set("zone", parsed.Zone);
  (void)d.Set("project", parsed.Project);
  return body;
}

}  // namespace provider::instances
