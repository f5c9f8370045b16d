// References to other cloud objects in resource fields. A reference may be a
// full URL, a relative link, a short path or a bare name completed from the
// resource's project, region or zone or from the provider's defaults.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/format.h"
#include "platform/vz/types.h"

namespace provider::core {

// Declared only, since the functions below take it by reference; a source file that reads its
// members includes config.h itself.
struct Config;
using platform::Result;
using platform::vz::ResourceDataAccess;

// What a reference to a global object says once it is parsed. An accepted empty reference leaves
// Project and Name empty but keeps resourceType.
struct GlobalFieldValue {
  // The parsers fill these structs by position. The members are all strings, so a changed order
  // would still compile and put the parts in the wrong places.
  std::string Project, Name, resourceType;
  // "projects/{project}/global/{type}/{name}"; empty when Name is empty.
  std::string RelativeLink() const;
  // Lists the members by name; a new member has to be added here by hand. The body stays in the
  // header because auto takes the return type from it.
  auto GoFields() const {
    return std::make_tuple(platform::Field("Project", Project), platform::Field("Name", Name),
                           platform::Field("resourceType", resourceType));
  }
};

// When the zone is filled from the resource's zone field, Zone holds its last segment and not the
// link: "projects/p/zones/z9" is stored as "z9".
struct ZonalFieldValue {
  std::string Project, Zone, Name, resourceType;
  // "projects/{project}/zones/{zone}/{type}/{name}"; empty when Name is empty.
  std::string RelativeLink() const;
  auto GoFields() const {
    return std::make_tuple(platform::Field("Project", Project), platform::Field("Zone", Zone),
                           platform::Field("Name", Name), platform::Field("resourceType", resourceType));
  }
};

// Region comes from the reference itself when it names one, otherwise from the lookup that is
// given the region and zone fields.
struct RegionalFieldValue {
  std::string Project, Region, Name, resourceType;
  // "projects/{project}/regions/{region}/{type}/{name}"; empty when Name is empty.
  std::string RelativeLink() const;
  auto GoFields() const {
    return std::make_tuple(platform::Field("Project", Project), platform::Field("Region", Region),
                           platform::Field("Name", Name), platform::Field("resourceType", resourceType));
  }
};

// For objects directly below a project, with no location between: project p1, collection roles and
// name r1 give "projects/p1/roles/r1".
struct ProjectFieldValue {
  std::string Project, Name, resourceType;
  // "projects/{project}/{type}/{name}"; empty when Name is empty.
  std::string RelativeLink() const;
  auto GoFields() const {
    return std::make_tuple(platform::Field("Project", Project), platform::Field("Name", Name),
                           platform::Field("resourceType", resourceType));
  }
};

// OrgId holds the text between "organizations/" and the collection, such as "123". Unlike the
// other structs this one has no RelativeLink.
struct OrganizationFieldValue {
  std::string OrgId, Name, resourceType;
  auto GoFields() const {
    return std::make_tuple(platform::Field("OrgId", OrgId), platform::Field("Name", Name),
                           platform::Field("resourceType", resourceType));
  }
};

// resourceType is the collection as it stands in the path, such as "networks", and
// projectSchemaField is the field asked for the project when fieldValue names none. With
// isEmptyValid empty text gives a value without a name, otherwise an error.
Result<GlobalFieldValue> parseGlobalFieldValue(const std::string& resourceType, const std::string& fieldValue,
                                               const std::string& projectSchemaField, const ResourceDataAccess& d,
                                               const Config& config, bool isEmptyValid);
// An empty zoneSchemaField rules out bare names, even when the provider has a zone: the reference
// must then name its zone itself.
Result<ZonalFieldValue> parseZonalFieldValue(const std::string& resourceType, const std::string& fieldValue,
                                             const std::string& projectSchemaField,
                                             const std::string& zoneSchemaField, const ResourceDataAccess& d,
                                             const Config& config, bool isEmptyValid);
// zoneSchemaField only helps to find the region, and just for a reference that names none.
Result<RegionalFieldValue> parseRegionalFieldValue(const std::string& resourceType, const std::string& fieldValue,
                                                   const std::string& projectSchemaField,
                                                   const std::string& regionSchemaField,
                                                   const std::string& zoneSchemaField, const ResourceDataAccess& d,
                                                   const Config& config, bool isEmptyValid);
Result<ProjectFieldValue> parseProjectFieldValue(const std::string& resourceType, const std::string& fieldValue,
                                                 const std::string& projectSchemaField, const ResourceDataAccess& d,
                                                 const Config& config, bool isEmptyValid);
Result<OrganizationFieldValue> parseOrganizationFieldValue(const std::string& resourceType,
                                                           const std::string& fieldValue, bool isEmptyValid);

// Named references: the project field is "project", the region field
// "region", the zone field "zone".
Result<GlobalFieldValue> ParseNetworkFieldValue(const std::string& network, const ResourceDataAccess& d,
                                                const Config& config);
Result<RegionalFieldValue> ParseSubnetworkFieldValue(const std::string& subnetwork, const ResourceDataAccess& d,
                                                     const Config& config);
// projectField replaces "project" only; region and zone are still read from the usual fields.
Result<RegionalFieldValue> ParseSubnetworkFieldValueWithProjectField(const std::string& subnetwork,
                                                                     const std::string& projectField,
                                                                     const ResourceDataAccess& d,
                                                                     const Config& config);
Result<GlobalFieldValue> ParseSecurityPolicyFieldValue(const std::string& securityPolicy,
                                                       const ResourceDataAccess& d, const Config& config);
// Empty text is an error here, unlike for networks, subnetworks and security policies.
Result<GlobalFieldValue> ParseInstanceTemplateFieldValue(const std::string& instanceTemplate,
                                                         const ResourceDataAccess& d, const Config& config);
Result<GlobalFieldValue> ParseHttpHealthCheckFieldValue(const std::string& healthCheck, const ResourceDataAccess& d,
                                                        const Config& config);
Result<ZonalFieldValue> ParseDiskFieldValue(const std::string& disk, const ResourceDataAccess& d,
                                            const Config& config);
Result<ZonalFieldValue> ParseMachineTypesFieldValue(const std::string& machineType, const ResourceDataAccess& d,
                                                    const Config& config);
Result<ZonalFieldValue> ParseAcceleratorFieldValue(const std::string& accelerator, const ResourceDataAccess& d,
                                                   const Config& config);
Result<ZonalFieldValue> ParseInstanceGroupFieldValue(const std::string& instanceGroup, const ResourceDataAccess& d,
                                                     const Config& config);
Result<ZonalFieldValue> ParseNetworkEndpointGroupFieldValue(const std::string& networkEndpointGroup,
                                                            const ResourceDataAccess& d, const Config& config);
Result<RegionalFieldValue> ParseRegionDiskFieldValue(const std::string& disk, const ResourceDataAccess& d,
                                                     const Config& config);
// role must contain "organizations/{org_id}/roles/{name}"; a bare role name is refused.
Result<OrganizationFieldValue> ParseOrganizationCustomRoleName(const std::string& role);

}  // namespace provider::core
