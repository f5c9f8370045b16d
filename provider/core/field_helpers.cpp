/*
 * Turns the text a resource field holds about another cloud object into project, location,
 * collection and name, and most results back into a relative link. The parsers share one order of
 * steps: isEmptyValid settles empty text, dot path elements are refused, the full form is matched,
 * and only then are missing parts filled from the resource's fields or the provider's Config.
 * Organization references have no such defaults and must be complete. The named wrappers at the
 * end fix the collection, the schema field names and whether empty text is accepted.
 */
#include "provider/core/field_helpers.h"

#include <re2/re2.h>

#include "provider/core/config.h"
#include "provider/core/regexp.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::core {

using platform::Errorf;
using platform::Fail;
using platform::Sprintf;

namespace {

// The groups of the first match of format (with the resource type put in),
// or empty when it does not match.
std::vector<std::string> match(std::string_view format, const std::string& resourceType, const std::string& value) {
  // resourceType goes into the pattern as it is, so it must hold no regular-expression characters;
  // "networks" gives "projects/(.+)/global/networks/(.+)". The pattern is not anchored, so it also
  // finds the path inside a full URL.
  const re2::RE2* re = cachedRegexp(Sprintf(format, resourceType));
  // A pattern that yields no regexp counts as no match, and the parsers go on to their next form.
  if (!re) return {};
  return regexpFindSubmatch(*re, value);
}

// A bare name has no slash and comes back whole, which lets the parsers treat bare names and
// unmatched paths alike.
std::string lastSegment(const std::string& v) { return std::string(lastPathSegment(v)); }

// A reference whose path has a "." or ".." element (a dot also written
// "%2E") names another object than its parts say: "a/../../victim" is no
// reference to "victim", and is refused rather than cut to its last segment.
platform::Status checkReferencePath(const std::string& value) {
  // The bound is <= so that the empty element after a final slash gets its pass too. After the
  // last element e is the size, b becomes size + 1 and the loop ends.
  for (size_t b = 0; b <= value.size();) {
    size_t e = value.find('/', b);
    if (e == std::string::npos) e = value.size();
    std::string seg;
    for (size_t i = b; i < e; ++i) {
      // Asking for three characters before e keeps the lookups inside this element. Only the
      // escape of a dot is undone, so "%2e%2E" is compared as ".." while other escapes stay as
      // written.
      if (e - i >= 3 && value[i] == '%' && value[i + 1] == '2' && (value[i + 2] == 'e' || value[i + 2] == 'E')) {
        seg += '.';
        // Together with the loop's own ++i this passes over the three characters of the escape.
        i += 2;
      } else {
        seg += value[i];
      }
    }
    if (seg == "." || seg == "..")
      return Fail(Errorf("the reference %q has a %q path element", value, seg));
    b = e + 1;
  }
  return platform::Ok();
}

// The name is given apart from the parts because it decides whether there is a link at all: the
// value of an accepted empty reference must give "" and not "projects//global/networks/".
std::string link(std::string_view format, const std::string& name, auto&&... parts) {
  if (name.empty()) return "";
  return Sprintf(format, parts...);
}

}  // namespace

std::string GlobalFieldValue::RelativeLink() const {
  return link("projects/%s/global/%s/%s", Name, Project, resourceType, Name);
}
std::string ZonalFieldValue::RelativeLink() const {
  return link("projects/%s/zones/%s/%s/%s", Name, Project, Zone, resourceType, Name);
}
std::string RegionalFieldValue::RelativeLink() const {
  return link("projects/%s/regions/%s/%s/%s", Name, Project, Region, resourceType, Name);
}
std::string ProjectFieldValue::RelativeLink() const {
  return link("projects/%s/%s/%s", Name, Project, resourceType, Name);
}

// Text that is not in the full form still succeeds: its last segment becomes the name in the given
// collection, so "global/subnetworks/odd" read as a network gives "odd" in "networks".
Result<GlobalFieldValue> parseGlobalFieldValue(const std::string& resourceType, const std::string& fieldValue,
                                               const std::string& projectSchemaField, const ResourceDataAccess& d,
                                               const Config& config, bool isEmptyValid) {
  if (fieldValue.empty()) {
    if (isEmptyValid) return GlobalFieldValue{"", "", resourceType};
    return Fail(Errorf("The global field for resource %s cannot be empty", resourceType));
  }
  // This has to come before the match, whose (.+) groups would take "../victim" as a name.
  TV_TRY_STATUS(checkReferencePath(fieldValue));
  if (auto m = match("projects/(.+)/global/%s/(.+)", resourceType, fieldValue); !m.empty())
    return GlobalFieldValue{m[1], m[2], resourceType};
  // Looked up only now, so that a reference naming its project works even when neither the
  // resource nor the provider has one.
  TV_TRY(std::string project, getProjectFromSchema(projectSchemaField, d, config));
  return GlobalFieldValue{project, lastSegment(fieldValue), resourceType};
}

// Tries three forms, from most to least complete. For a resource in project own and zone a,
// "projects/p/zones/z1/disks/d1" keeps all its parts, "zones/z2/disks/d2" gives own, z2 and d2,
// and "d3" gives own, a and d3.
Result<ZonalFieldValue> parseZonalFieldValue(const std::string& resourceType, const std::string& fieldValue,
                                             const std::string& projectSchemaField,
                                             const std::string& zoneSchemaField, const ResourceDataAccess& d,
                                             const Config& config, bool isEmptyValid) {
  if (fieldValue.empty()) {
    if (isEmptyValid) return ZonalFieldValue{"", "", "", resourceType};
    return Fail(Errorf("The zonal field for resource %s cannot be empty.", resourceType));
  }
  TV_TRY_STATUS(checkReferencePath(fieldValue));
  if (auto m = match("projects/(.+)/zones/(.+)/%s/(.+)", resourceType, fieldValue); !m.empty())
    return ZonalFieldValue{m[1], m[2], m[3], resourceType};
  // Both shorter forms need the project, so a missing project is reported before a missing zone.
  TV_TRY(std::string project, getProjectFromSchema(projectSchemaField, d, config));
  // The full form must be tried first: this pattern also matches the tail of a full reference and
  // would replace the project it names.
  if (auto m = match("zones/(.+)/%s/(.+)", resourceType, fieldValue); !m.empty())
    return ZonalFieldValue{project, m[1], m[2], resourceType};
  // A value that names a project but none of its zones (another project's
  // regional or global object) is no bare name: its last segment in our
  // project and zone would be another object.
  if (!zoneSchemaField.empty() && fieldValue.find("projects/") == std::string::npos) {
    // The zone field's name: a zone written as a path or a link names the
    // same zone, and the whole text would not fit in a request's path.
    std::string zone;
    if (auto [v, ok] = d.GetOk(zoneSchemaField); ok) {
      zone = lastSegment(valueText(v));
    } else if (!config.Zone.empty()) {
      zone = config.Zone;
    } else {
      return Fail(Errorf("A zone must be specified"));
    }
    return ZonalFieldValue{project, zone, lastSegment(fieldValue), resourceType};
  }
  // Reached when the caller gave no zone field name, or when the text names a project without
  // fitting the full form. The placeholders are passed as arguments so that they show up in the
  // message as they stand.
  return Fail(Errorf("Invalid field format. Got '%s', expected format '%s'", fieldValue,
                     Sprintf("projects/%s/zones/%s/%s/%s", "{project}", "{zone}", resourceType, "{name}")));
}

// The full and short forms work as for zones. The region is looked up only when the text names
// none, from the region and zone fields together, and the last segment of the text is then the
// name.
Result<RegionalFieldValue> parseRegionalFieldValue(const std::string& resourceType, const std::string& fieldValue,
                                                   const std::string& projectSchemaField,
                                                   const std::string& regionSchemaField,
                                                   const std::string& zoneSchemaField, const ResourceDataAccess& d,
                                                   const Config& config, bool isEmptyValid) {
  if (fieldValue.empty()) {
    if (isEmptyValid) return RegionalFieldValue{"", "", "", resourceType};
    return Fail(Errorf("The regional field for resource %s cannot be empty.", resourceType));
  }
  TV_TRY_STATUS(checkReferencePath(fieldValue));
  if (auto m = match("projects/(.+)/regions/(.+)/%s/(.+)", resourceType, fieldValue); !m.empty())
    return RegionalFieldValue{m[1], m[2], m[3], resourceType};
  TV_TRY(std::string project, getProjectFromSchema(projectSchemaField, d, config));
  if (auto m = match("regions/(.+)/%s/(.+)", resourceType, fieldValue); !m.empty())
    return RegionalFieldValue{project, m[1], m[2], resourceType};
  TV_TRY(std::string region, getRegionFromSchema(regionSchemaField, zoneSchemaField, d, config));
  return RegionalFieldValue{project, region, lastSegment(fieldValue), resourceType};
}

// No location word stands in the pattern, so only the collection separates project and name:
// "projects/p1/roles/r1" gives p1 and r1, while "r2" gives r2 in the project looked up.
Result<ProjectFieldValue> parseProjectFieldValue(const std::string& resourceType, const std::string& fieldValue,
                                                 const std::string& projectSchemaField, const ResourceDataAccess& d,
                                                 const Config& config, bool isEmptyValid) {
  if (fieldValue.empty()) {
    if (isEmptyValid) return ProjectFieldValue{"", "", resourceType};
    return Fail(Errorf("The project field for resource %s cannot be empty", resourceType));
  }
  TV_TRY_STATUS(checkReferencePath(fieldValue));
  if (auto m = match("projects/(.+)/%s/(.+)", resourceType, fieldValue); !m.empty())
    return ProjectFieldValue{m[1], m[2], resourceType};
  TV_TRY(std::string project, getProjectFromSchema(projectSchemaField, d, config));
  return ProjectFieldValue{project, lastSegment(fieldValue), resourceType};
}

// Takes neither resource data nor Config, as nothing can complete a name here:
// "organizations/123/roles/myRole" gives 123 and myRole, but "myRole" alone is an error.
Result<OrganizationFieldValue> parseOrganizationFieldValue(const std::string& resourceType,
                                                           const std::string& fieldValue, bool isEmptyValid) {
  if (fieldValue.empty()) {
    if (isEmptyValid) return OrganizationFieldValue{"", "", resourceType};
    return Fail(Errorf("The organization field for resource %s cannot be empty", resourceType));
  }
  TV_TRY_STATUS(checkReferencePath(fieldValue));
  if (auto m = match("organizations/(.+)/%s/(.+)", resourceType, fieldValue); !m.empty())
    return OrganizationFieldValue{m[1], m[2], resourceType};
  return Fail(Errorf("Invalid field format. Got '%s', expected format '%s'", fieldValue,
                     Sprintf("organizations/%s/%s/%s", "{org_id}", resourceType, "{name}")));
}

Result<GlobalFieldValue> ParseNetworkFieldValue(const std::string& network, const ResourceDataAccess& d,
                                                const Config& config) {
  return parseGlobalFieldValue("networks", network, "project", d, config, true);
}
Result<RegionalFieldValue> ParseSubnetworkFieldValue(const std::string& subnetwork, const ResourceDataAccess& d,
                                                     const Config& config) {
  return parseRegionalFieldValue("subnetworks", subnetwork, "project", "region", "zone", d, config, true);
}
// projectField is the schema field holding the subnetwork's project, such as "host_project"; it is
// read only when the text names no project.
Result<RegionalFieldValue> ParseSubnetworkFieldValueWithProjectField(const std::string& subnetwork,
                                                                     const std::string& projectField,
                                                                     const ResourceDataAccess& d,
                                                                     const Config& config) {
  return parseRegionalFieldValue("subnetworks", subnetwork, projectField, "region", "zone", d, config, true);
}
Result<GlobalFieldValue> ParseSecurityPolicyFieldValue(const std::string& securityPolicy,
                                                       const ResourceDataAccess& d, const Config& config) {
  return parseGlobalFieldValue("securityPolicies", securityPolicy, "project", d, config, true);
}
Result<GlobalFieldValue> ParseInstanceTemplateFieldValue(const std::string& instanceTemplate,
                                                         const ResourceDataAccess& d, const Config& config) {
  // The final false makes empty text an error, so a caller has to leave out the call for an
  // optional field that is not set.
  return parseGlobalFieldValue("instanceTemplates", instanceTemplate, "project", d, config, false);
}
Result<GlobalFieldValue> ParseHttpHealthCheckFieldValue(const std::string& healthCheck, const ResourceDataAccess& d,
                                                        const Config& config) {
  return parseGlobalFieldValue("httpHealthChecks", healthCheck, "project", d, config, false);
}
Result<ZonalFieldValue> ParseDiskFieldValue(const std::string& disk, const ResourceDataAccess& d,
                                            const Config& config) {
  return parseZonalFieldValue("disks", disk, "project", "zone", d, config, false);
}
Result<ZonalFieldValue> ParseMachineTypesFieldValue(const std::string& machineType, const ResourceDataAccess& d,
                                                    const Config& config) {
  return parseZonalFieldValue("machineTypes", machineType, "project", "zone", d, config, false);
}
Result<ZonalFieldValue> ParseAcceleratorFieldValue(const std::string& accelerator, const ResourceDataAccess& d,
                                                   const Config& config) {
  return parseZonalFieldValue("acceleratorTypes", accelerator, "project", "zone", d, config, false);
}
Result<ZonalFieldValue> ParseInstanceGroupFieldValue(const std::string& instanceGroup, const ResourceDataAccess& d,
                                                     const Config& config) {
  return parseZonalFieldValue("instanceGroups", instanceGroup, "project", "zone", d, config, false);
}
Result<ZonalFieldValue> ParseNetworkEndpointGroupFieldValue(const std::string& networkEndpointGroup,
                                                            const ResourceDataAccess& d, const Config& config) {
  return parseZonalFieldValue("networkEndpointGroups", networkEndpointGroup, "project", "zone", d, config, false);
}
// Shares the "disks" collection with ParseDiskFieldValue, but looks for "regions/" in the path and
// completes a bare name with a region instead of a zone.
Result<RegionalFieldValue> ParseRegionDiskFieldValue(const std::string& disk, const ResourceDataAccess& d,
                                                     const Config& config) {
  return parseRegionalFieldValue("disks", disk, "project", "region", "zone", d, config, false);
}
Result<OrganizationFieldValue> ParseOrganizationCustomRoleName(const std::string& role) {
  return parseOrganizationFieldValue("roles", role, false);
}

}  // namespace provider::core
