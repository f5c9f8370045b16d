/*
 * Holds, for each API client class, a constant table of the REST methods the provider calls, and
 * generates the class's service description and factory from one macro. A caller names a method of
 * the table, such as "disks.get", and TypedClient::Call passes the name and its arguments to the
 * generic REST client, which NewClient built with the table that methodsOf picked. Requests leave
 * through ViaHttpClient, which hands them to the provider's own HttpClient. The spelling of the
 * class name is the only link between the class list expanded at the end and the tables, so the
 * two must be changed together.
 */
#include "provider/core/api_clients.h"

#include <nlohmann/json.hpp>

#include "provider/core/http_client.h"

namespace provider::core::api {
namespace {

using platform::rest::Body;
using platform::rest::Method;

// Method paths are relative to the configured base path: compute and DNS
// base paths end in "projects/", the others lose their version segment.
inline constexpr Method kComputeMethods[] = {
    {"interconnectAttachments.get", "GET", "{project}/regions/{region}/interconnectAttachments/{interconnectAttachment}"},
    {"regionOperations.get", "GET", "{project}/regions/{region}/operations/{operation}"},
    {"zoneOperations.get", "GET", "{project}/zones/{zone}/operations/{operation}"},
    {"globalOperations.get", "GET", "{project}/global/operations/{operation}"},
    {"firewalls.list", "GET", "{project}/global/firewalls", Body::kNone, "items"},
    {"firewalls.delete", "DELETE", "{project}/global/firewalls/{firewall}", Body::kNone, {}, true},
    {"networks.delete", "DELETE", "{project}/global/networks/{network}", Body::kNone, {}, true},
    {"instanceGroupManagers.get", "GET", "{project}/zones/{zone}/instanceGroupManagers/{instanceGroupManager}"},
    {"projects.get", "GET", "{project}"},
    {"projects.setCommonInstanceMetadata", "POST", "{project}/setCommonInstanceMetadata", Body::kRequired, {}, true},
    {"projects.setUsageExportBucket", "POST", "{project}/setUsageExportBucket", Body::kRequired, {}, true},
    {"routes.list", "GET", "{project}/global/routes", Body::kNone, "items"},
    {"routes.delete", "DELETE", "{project}/global/routes/{route}", Body::kNone, {}, true},
    {"instances.get", "GET", "{project}/zones/{zone}/instances/{instance}"},
    {"vpnTunnels.get", "GET", "{project}/regions/{region}/vpnTunnels/{vpnTunnel}"},
    {"images.get", "GET", "{project}/global/images/{image}"},
    {"images.getFromFamily", "GET", "{project}/global/images/family/{family}"},
    {"instances.detachDisk", "POST", "{project}/zones/{zone}/instances/{instance}/detachDisk", Body::kNone, {}, true},
    {"instances.insert", "POST", "{project}/zones/{zone}/instances", Body::kRequired, {}, true},
    {"instances.delete", "DELETE", "{project}/zones/{zone}/instances/{instance}", Body::kNone, {}, true},
    {"instances.attachDisk", "POST", "{project}/zones/{zone}/instances/{instance}/attachDisk", Body::kRequired, {},
     true},
    {"zones.get", "GET", "{project}/zones/{zone}"},
    {"disks.get", "GET", "{project}/zones/{zone}/disks/{disk}"},
    {"instanceTemplates.get", "GET", "{project}/global/instanceTemplates/{instanceTemplate}"},
    {"instanceTemplates.insert", "POST", "{project}/global/instanceTemplates", Body::kRequired, {}, true},
    {"instanceTemplates.delete", "DELETE", "{project}/global/instanceTemplates/{instanceTemplate}", Body::kNone, {},
     true},
    {"backendServices.setSecurityPolicy", "POST", "{project}/global/backendServices/{backendService}/setSecurityPolicy",
     Body::kRequired, {}, true},
    {"securityPolicies.insert", "POST", "{project}/global/securityPolicies", Body::kRequired, {}, true},
    {"securityPolicies.get", "GET", "{project}/global/securityPolicies/{securityPolicy}"},
    {"securityPolicies.patch", "PATCH", "{project}/global/securityPolicies/{securityPolicy}", Body::kRequired, {},
     true},
    {"securityPolicies.addRule", "POST", "{project}/global/securityPolicies/{securityPolicy}/addRule",
     Body::kRequired, {}, true},
    {"securityPolicies.patchRule", "POST", "{project}/global/securityPolicies/{securityPolicy}/patchRule",
     Body::kRequired, {}, true},
    {"securityPolicies.removeRule", "POST", "{project}/global/securityPolicies/{securityPolicy}/removeRule",
     Body::kNone, {}, true},
    {"securityPolicies.delete", "DELETE", "{project}/global/securityPolicies/{securityPolicy}", Body::kNone, {},
     true},
    {"targetPools.insert", "POST", "{project}/regions/{region}/targetPools", Body::kRequired, {}, true},
    {"targetPools.get", "GET", "{project}/regions/{region}/targetPools/{targetPool}"},
    {"targetPools.removeHealthCheck", "POST", "{project}/regions/{region}/targetPools/{targetPool}/removeHealthCheck",
     Body::kRequired, {}, true},
    {"targetPools.addHealthCheck", "POST", "{project}/regions/{region}/targetPools/{targetPool}/addHealthCheck",
     Body::kRequired, {}, true},
    {"targetPools.addInstance", "POST", "{project}/regions/{region}/targetPools/{targetPool}/addInstance",
     Body::kRequired, {}, true},
    {"targetPools.removeInstance", "POST", "{project}/regions/{region}/targetPools/{targetPool}/removeInstance",
     Body::kRequired, {}, true},
    {"targetPools.setBackup", "POST", "{project}/regions/{region}/targetPools/{targetPool}/setBackup",
     Body::kRequired, {}, true},
    {"targetPools.delete", "DELETE", "{project}/regions/{region}/targetPools/{targetPool}", Body::kNone, {}, true},
    {"routers.get", "GET", "{project}/regions/{region}/routers/{router}"},
    {"routers.patch", "PATCH", "{project}/regions/{region}/routers/{router}", Body::kRequired, {}, true},
    {"disks.list", "GET", "{project}/zones/{zone}/disks", Body::kNone, "items"},
    {"instanceGroups.insert", "POST", "{project}/zones/{zone}/instanceGroups", Body::kRequired, {}, true},
    {"instanceGroups.get", "GET", "{project}/zones/{zone}/instanceGroups/{instanceGroup}"},
    {"instanceGroups.delete", "DELETE", "{project}/zones/{zone}/instanceGroups/{instanceGroup}", Body::kNone, {},
     true},
    {"instanceGroups.addInstances", "POST", "{project}/zones/{zone}/instanceGroups/{instanceGroup}/addInstances",
     Body::kRequired, {}, true},
    {"instanceGroups.removeInstances", "POST",
     "{project}/zones/{zone}/instanceGroups/{instanceGroup}/removeInstances", Body::kRequired, {}, true},
    {"instanceGroups.setNamedPorts", "POST", "{project}/zones/{zone}/instanceGroups/{instanceGroup}/setNamedPorts",
     Body::kRequired, {}, true},
    {"instanceGroups.listInstances", "POST", "{project}/zones/{zone}/instanceGroups/{instanceGroup}/listInstances",
     Body::kRequired, "items"},
    {"networks.get", "GET", "{project}/global/networks/{network}"},
    {"networks.addPeering", "POST", "{project}/global/networks/{network}/addPeering", Body::kRequired, {}, true},
    {"networks.removePeering", "POST", "{project}/global/networks/{network}/removePeering", Body::kRequired, {}, true},
    {"projects.enableXpnHost", "POST", "{project}/enableXpnHost", Body::kNone, {}, true},
    {"projects.disableXpnHost", "POST", "{project}/disableXpnHost", Body::kNone, {}, true},
    {"projects.enableXpnResource", "POST", "{project}/enableXpnResource", Body::kRequired, {}, true},
    {"projects.disableXpnResource", "POST", "{project}/disableXpnResource", Body::kRequired, {}, true},
    {"projects.getXpnHost", "GET", "{project}/getXpnHost"},
    {"projects.setDefaultNetworkTier", "POST", "{project}/setDefaultNetworkTier", Body::kRequired, {}, true},
    {"instanceGroupManagers.insert", "POST", "{project}/zones/{zone}/instanceGroupManagers", Body::kRequired, {}, true},
    {"instanceGroupManagers.patch", "PATCH", "{project}/zones/{zone}/instanceGroupManagers/{instanceGroupManager}",
     Body::kRequired, {}, true},
    {"instanceGroupManagers.resize", "POST",
     "{project}/zones/{zone}/instanceGroupManagers/{instanceGroupManager}/resize", Body::kNone, {}, true},
    {"instanceGroupManagers.delete", "DELETE", "{project}/zones/{zone}/instanceGroupManagers/{instanceGroupManager}",
     Body::kNone, {}, true},
    {"regionInstanceGroupManagers.insert", "POST", "{project}/regions/{region}/instanceGroupManagers", Body::kRequired,
     {}, true},
    {"regionInstanceGroupManagers.get", "GET",
     "{project}/regions/{region}/instanceGroupManagers/{instanceGroupManager}"},
    {"regionInstanceGroupManagers.patch", "PATCH",
     "{project}/regions/{region}/instanceGroupManagers/{instanceGroupManager}", Body::kRequired, {}, true},
    {"regionInstanceGroupManagers.resize", "POST",
     "{project}/regions/{region}/instanceGroupManagers/{instanceGroupManager}/resize", Body::kNone, {}, true},
    {"regionInstanceGroupManagers.delete", "DELETE",
     "{project}/regions/{region}/instanceGroupManagers/{instanceGroupManager}", Body::kNone, {}, true},
    {"regionInstanceGroups.setNamedPorts", "POST",
     "{project}/regions/{region}/instanceGroups/{instanceGroup}/setNamedPorts", Body::kRequired, {}, true},
    {"instances.setMetadata", "POST", "{project}/zones/{zone}/instances/{instance}/setMetadata", Body::kRequired, {},
     true},
    {"instances.setTags", "POST", "{project}/zones/{zone}/instances/{instance}/setTags", Body::kRequired, {}, true},
    {"instances.setLabels", "POST", "{project}/zones/{zone}/instances/{instance}/setLabels", Body::kRequired, {}, true},
    {"instances.setScheduling", "POST", "{project}/zones/{zone}/instances/{instance}/setScheduling", Body::kRequired,
     {}, true},
    {"instances.deleteAccessConfig", "POST", "{project}/zones/{zone}/instances/{instance}/deleteAccessConfig",
     Body::kNone, {}, true},
    {"instances.addAccessConfig", "POST", "{project}/zones/{zone}/instances/{instance}/addAccessConfig",
     Body::kRequired, {}, true},
    {"instances.updateNetworkInterface", "PATCH", "{project}/zones/{zone}/instances/{instance}/updateNetworkInterface",
     Body::kRequired, {}, true},
    {"instances.setDeletionProtection", "POST", "{project}/zones/{zone}/instances/{resource}/setDeletionProtection",
     Body::kNone, {}, true},
    {"instances.stop", "POST", "{project}/zones/{zone}/instances/{instance}/stop", Body::kNone, {}, true},
    {"instances.start", "POST", "{project}/zones/{zone}/instances/{instance}/start", Body::kNone, {}, true},
    {"instances.startWithEncryptionKey", "POST", "{project}/zones/{zone}/instances/{instance}/startWithEncryptionKey",
     Body::kRequired, {}, true},
    {"instances.setMachineType", "POST", "{project}/zones/{zone}/instances/{instance}/setMachineType",
     Body::kRequired, {}, true},
    {"instances.setMinCpuPlatform", "POST", "{project}/zones/{zone}/instances/{instance}/setMinCpuPlatform",
     Body::kRequired, {}, true},
    {"instances.setServiceAccount", "POST", "{project}/zones/{zone}/instances/{instance}/setServiceAccount",
     Body::kRequired, {}, true},
    {"instances.updateDisplayDevice", "PATCH", "{project}/zones/{zone}/instances/{instance}/updateDisplayDevice",
     Body::kRequired, {}, true},
    {"instances.updateShieldedVmConfig", "PATCH",
     "{project}/zones/{zone}/instances/{instance}/updateShieldedVmConfig", Body::kRequired, {}, true},
    {"addresses.get", "GET", "{project}/regions/{region}/addresses/{address}"},
    {"globalAddresses.get", "GET", "{project}/global/addresses/{address}"},
    {"forwardingRules.get", "GET", "{project}/regions/{region}/forwardingRules/{forwardingRule}"},
    {"subnetworks.get", "GET", "{project}/regions/{region}/subnetworks/{subnetwork}"},
    {"targetVpnGateways.get", "GET", "{project}/regions/{region}/targetVpnGateways/{targetVpnGateway}"},
    {"resourcePolicies.get", "GET", "{project}/regions/{region}/resourcePolicies/{resourcePolicy}"},
    {"instances.getSerialPortOutput", "GET", "{project}/zones/{zone}/instances/{instance}/serialPort"},
    {"nodeTypes.list", "GET", "{project}/zones/{zone}/nodeTypes", Body::kNone, "items"},
    {"regionInstanceGroups.get", "GET", "{project}/regions/{region}/instanceGroups/{instanceGroup}"},
    {"regionInstanceGroups.listInstances", "POST",
     "{project}/regions/{region}/instanceGroups/{instanceGroup}/listInstances", Body::kRequired, "items"},
    {"regions.list", "GET", "{project}/regions", Body::kNone, "items"},
    {"zones.list", "GET", "{project}/zones", Body::kNone, "items"},
};
// The version segment is written into the path, so this table cannot be shared between versions as
// the compute one is. The name must be the full resource name:
// "projects/p/locations/l/operations/o" gives "v1/projects/p/locations/l/operations/o". The plus
// sign matters, because in URI Template notation {+name} keeps the slashes of its value, while
// {name} would encode each as %2F and make the whole name one segment.
inline constexpr Method kContainerV1Methods[] = {{"projects.locations.operations.get", "GET", "v1/{+name}"}};
// Rows are filled by position. A row that sets the sixth value must therefore also spell out the
// body and leave the fifth empty with {}, while the GET rows stop after the path and take the
// defaults. In this table the sixth value is set on every row that is not a GET, so a new changing
// method should be checked against its neighbours. Many rows share one path, "v1beta1/{+name}":
// the HTTP verb and the name passed in tell a cluster from a node pool or an operation.
inline constexpr Method kContainerV1beta1Methods[] = {
    {"projects.locations.operations.get", "GET", "v1beta1/{+name}"},
    {"projects.locations.clusters.get", "GET", "v1beta1/{+name}"},
    {"projects.locations.clusters.create", "POST", "v1beta1/{+parent}/clusters", Body::kRequired, {}, true},
    {"projects.locations.clusters.update", "PUT", "v1beta1/{+name}", Body::kRequired, {}, true},
    {"projects.locations.clusters.delete", "DELETE", "v1beta1/{+name}", Body::kNone, {}, true},
    {"projects.locations.clusters.setMaintenancePolicy", "POST", "v1beta1/{+name}:setMaintenancePolicy", Body::kRequired,
     {}, true},
    {"projects.locations.clusters.setLegacyAbac", "POST", "v1beta1/{+name}:setLegacyAbac", Body::kRequired, {}, true},
    {"projects.locations.clusters.setNetworkPolicy", "POST", "v1beta1/{+name}:setNetworkPolicy", Body::kRequired, {},
     true},
    {"projects.locations.clusters.setMasterAuth", "POST", "v1beta1/{+name}:setMasterAuth", Body::kRequired, {}, true},
    {"projects.locations.clusters.setResourceLabels", "POST", "v1beta1/{+name}:setResourceLabels", Body::kRequired, {},
     true},
    {"projects.locations.clusters.nodePools.create", "POST", "v1beta1/{+parent}/nodePools", Body::kRequired, {}, true},
    {"projects.locations.clusters.nodePools.get", "GET", "v1beta1/{+name}"},
    {"projects.locations.clusters.nodePools.update", "PUT", "v1beta1/{+name}", Body::kRequired, {}, true},
    {"projects.locations.clusters.nodePools.delete", "DELETE", "v1beta1/{+name}", Body::kNone, {}, true},
    {"projects.locations.clusters.nodePools.setSize", "POST", "v1beta1/{+name}:setSize", Body::kRequired, {}, true},
    {"projects.locations.clusters.nodePools.setManagement", "POST", "v1beta1/{+name}:setManagement", Body::kRequired,
     {}, true},
    {"projects.locations.getServerConfig", "GET", "v1beta1/{+name}/serverConfig"},
};
// The paths hold no version, so the same rows serve both DNS classes and the base path has to
// carry the version as well as "projects/". With project "p" and managedZone "z", the record sets
// are read from "p/managedZones/z/rrsets". The fifth value of a listing row is the name of the
// list in the service's answer; here it follows the service's short form "rrsets", not the
// "resourceRecordSets" of the method name.
inline constexpr Method kDnsMethods[] = {
    {"changes.get", "GET", "{project}/managedZones/{managedZone}/changes/{changeId}"},
    {"changes.create", "POST", "{project}/managedZones/{managedZone}/changes", Body::kRequired},
    {"resourceRecordSets.list", "GET", "{project}/managedZones/{managedZone}/rrsets", Body::kNone, "rrsets"},
    {"managedZones.get", "GET", "{project}/managedZones/{managedZone}"},
    {"dnsKeys.list", "GET", "{project}/managedZones/{managedZone}/dnsKeys", Body::kNone, "dnsKeys"},
};
// The policy rows of key rings and of crypto keys have the same paths, so the resource argument
// alone decides whose policy is read or replaced. A key's full name such as
// "projects/p/locations/l/keyRings/r/cryptoKeys/k" gives
// "v1/projects/p/locations/l/keyRings/r/cryptoKeys/k:encrypt", where the part after the colon is
// the action, not part of the name. The argument's key changes by row: parent to list versions,
// resource for policies, name for the rest.
inline constexpr Method kKmsMethods[] = {
    {"projects.locations.keyRings.cryptoKeys.get", "GET", "v1/{+name}"},
    {"projects.locations.keyRings.cryptoKeys.cryptoKeyVersions.list", "GET", "v1/{+parent}/cryptoKeyVersions",
     Body::kNone, "cryptoKeyVersions"},
    {"projects.locations.keyRings.getIamPolicy", "GET", "v1/{+resource}:getIamPolicy"},
    {"projects.locations.keyRings.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"projects.locations.keyRings.cryptoKeys.getIamPolicy", "GET", "v1/{+resource}:getIamPolicy"},
    {"projects.locations.keyRings.cryptoKeys.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"projects.locations.keyRings.cryptoKeys.decrypt", "POST", "v1/{+name}:decrypt", Body::kRequired},
    {"projects.locations.keyRings.cryptoKeys.encrypt", "POST", "v1/{+name}:encrypt", Body::kRequired},
};
// Only the upload path names a version, so for all other rows the base path must already contain
// it. The placeholders have no plus sign, which matters for object names with slashes:
// "logs/a.txt" becomes the single segment "logs%2Fa.txt", where {+object} would split it into two
// segments and address something else. objects.insert writes out {} and false only to reach the
// seventh value, an upload path that starts at the host's root and repeats the bucket, so a change
// to one of its two paths needs the same change in the other.
inline constexpr Method kStorageMethods[] = {
    {"buckets.get", "GET", "b/{bucket}"},
    {"buckets.insert", "POST", "b", Body::kRequired},
    {"buckets.patch", "PATCH", "b/{bucket}", Body::kRequired},
    {"buckets.delete", "DELETE", "b/{bucket}"},
    {"buckets.lockRetentionPolicy", "POST", "b/{bucket}/lockRetentionPolicy"},
    {"objects.list", "GET", "b/{bucket}/o", Body::kNone, "items"},
    {"objects.delete", "DELETE", "b/{bucket}/o/{object}"},
    {"buckets.update", "PUT", "b/{bucket}", Body::kRequired},
    {"bucketAccessControls.list", "GET", "b/{bucket}/acl", Body::kNone, "items"},
    {"bucketAccessControls.insert", "POST", "b/{bucket}/acl", Body::kRequired},
    {"bucketAccessControls.delete", "DELETE", "b/{bucket}/acl/{entity}"},
    {"objects.get", "GET", "b/{bucket}/o/{object}"},
    {"objects.insert", "POST", "b/{bucket}/o", Body::kRequired, {}, false, "/upload/storage/v1/b/{bucket}/o"},
    {"objects.update", "PUT", "b/{bucket}/o/{object}", Body::kRequired},
    {"objectAccessControls.list", "GET", "b/{bucket}/o/{object}/acl", Body::kNone, "items"},
    {"objectAccessControls.insert", "POST", "b/{bucket}/o/{object}/acl", Body::kRequired},
    {"objectAccessControls.update", "PUT", "b/{bucket}/o/{object}/acl/{entity}", Body::kRequired},
    {"objectAccessControls.delete", "DELETE", "b/{bucket}/o/{object}/acl/{entity}"},
    {"notifications.insert", "POST", "b/{bucket}/notificationConfigs", Body::kRequired},
    {"notifications.get", "GET", "b/{bucket}/notificationConfigs/{notification}"},
    {"notifications.delete", "DELETE", "b/{bucket}/notificationConfigs/{notification}"},
    {"projects.serviceAccount.get", "GET", "projects/{projectId}/serviceAccount"},
};
// A job is addressed by its jobName with the collection in front: the create row posts to
// "v1/transferJobs", but the get and patch rows add nothing between "v1/" and the name, so the
// argument has to be "transferJobs/123" and not "123". The projectId of the last row is the
// opposite case, a bare id that the path itself places below its collection.
inline constexpr Method kStorageTransferMethods[] = {
    {"transferJobs.create", "POST", "v1/transferJobs", Body::kRequired},
    {"transferJobs.get", "GET", "v1/{+jobName}"},
    {"transferJobs.patch", "PATCH", "v1/{+jobName}", Body::kRequired},
    {"zentaraServiceAccounts.get", "GET", "v1/zentaraServiceAccounts/{projectId}"},
};
// Each path starts with "sql/v1beta4/projects/", so the base path must end before "sql/" or that
// part would appear twice. Arguments are bare ids: project "p" and instance "db" give
// "sql/v1beta4/projects/p/instances/db". An operation is found by its project and its own id,
// without the instance it ran on, and a certificate by its fingerprint under the instance.
inline constexpr Method kSqlMethods[] = {
    {"operations.get", "GET", "sql/v1beta4/projects/{project}/operations/{operation}"},
    {"instances.insert", "POST", "sql/v1beta4/projects/{project}/instances", Body::kRequired},
    {"instances.get", "GET", "sql/v1beta4/projects/{project}/instances/{instance}"},
    {"instances.update", "PUT", "sql/v1beta4/projects/{project}/instances/{instance}", Body::kRequired},
    {"instances.delete", "DELETE", "sql/v1beta4/projects/{project}/instances/{instance}"},
    // Users are addressed by the query parameters host and name.
    {"users.insert", "POST", "sql/v1beta4/projects/{project}/instances/{instance}/users", Body::kRequired},
    {"users.list", "GET", "sql/v1beta4/projects/{project}/instances/{instance}/users", Body::kNone, "items"},
    {"users.update", "PUT", "sql/v1beta4/projects/{project}/instances/{instance}/users", Body::kRequired},
    {"users.delete", "DELETE", "sql/v1beta4/projects/{project}/instances/{instance}/users"},
    {"sslCerts.insert", "POST", "sql/v1beta4/projects/{project}/instances/{instance}/sslCerts", Body::kRequired},
    {"sslCerts.get", "GET", "sql/v1beta4/projects/{project}/instances/{instance}/sslCerts/{sha1Fingerprint}"},
    {"sslCerts.delete", "DELETE", "sql/v1beta4/projects/{project}/instances/{instance}/sslCerts/{sha1Fingerprint}"},
    {"instances.listServerCas", "GET", "sql/v1beta4/projects/{project}/instances/{instance}/listServerCas"},
};
// Two ways of naming a project live side by side here. The IAM policy rows for projects write
// "v1/projects/" themselves and take the bare id, while the org policy rows take the full
// resource, "projects/p". Passing "projects/p" to projects.getIamPolicy would give
// "v1/projects/projects%2Fp:getIamPolicy". The organization and folder rows take full names such
// as "organizations/123". Reading a policy is a POST with a required body, so these reads need a
// body argument although they change nothing.
inline constexpr Method kResourceManagerV1Methods[] = {
    {"projects.create", "POST", "v1/projects", Body::kRequired, {}, true},
    {"projects.get", "GET", "v1/projects/{projectId}"},
    {"projects.update", "PUT", "v1/projects/{projectId}", Body::kRequired},
    {"projects.delete", "DELETE", "v1/projects/{projectId}"},
    {"projects.getIamPolicy", "POST", "v1/projects/{resource}:getIamPolicy", Body::kRequired},
    {"operations.get", "GET", "v1/{+name}"},
    {"projects.setIamPolicy", "POST", "v1/projects/{resource}:setIamPolicy", Body::kRequired},
    {"organizations.getIamPolicy", "POST", "v1/{+resource}:getIamPolicy", Body::kRequired},
    {"organizations.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"organizations.getOrgPolicy", "POST", "v1/{+resource}:getOrgPolicy", Body::kRequired},
    {"organizations.setOrgPolicy", "POST", "v1/{+resource}:setOrgPolicy", Body::kRequired},
    {"organizations.clearOrgPolicy", "POST", "v1/{+resource}:clearOrgPolicy", Body::kRequired},
    {"folders.getOrgPolicy", "POST", "v1/{+resource}:getOrgPolicy", Body::kRequired},
    {"folders.setOrgPolicy", "POST", "v1/{+resource}:setOrgPolicy", Body::kRequired},
    {"folders.clearOrgPolicy", "POST", "v1/{+resource}:clearOrgPolicy", Body::kRequired},
    {"projects.getOrgPolicy", "POST", "v1/{+resource}:getOrgPolicy", Body::kRequired},
    {"projects.setOrgPolicy", "POST", "v1/{+resource}:setOrgPolicy", Body::kRequired},
    {"projects.clearOrgPolicy", "POST", "v1/{+resource}:clearOrgPolicy", Body::kRequired},
    {"organizations.search", "POST", "v1/organizations:search", Body::kRequired},
    {"organizations.get", "GET", "v1/{+name}"},
    {"projects.list", "GET", "v1/projects", Body::kNone, "projects"},
};
// Folders are named in full, so name "folders/123" gives "v2/folders/123" and, to move it,
// "v2/folders/123:move". Creating and moving a folder set the sixth value, while patching and
// deleting do not. The path of operations.get is the name alone, unlike the other rows: a version
// segment that the request needs has to come from the base path or from the name itself.
inline constexpr Method kResourceManagerV2beta1Methods[] = {
    {"folders.getIamPolicy", "POST", "v2/{+resource}:getIamPolicy", Body::kRequired},
    {"folders.setIamPolicy", "POST", "v2/{+resource}:setIamPolicy", Body::kRequired},
    {"operations.get", "GET", "{+name}"},
    {"folders.create", "POST", "v2/folders", Body::kRequired, {}, true},
    {"folders.get", "GET", "v2/{+name}"},
    {"folders.patch", "PATCH", "v2/{+name}", Body::kRequired},
    {"folders.move", "POST", "v2/{+name}:move", Body::kRequired, {}, true},
    {"folders.delete", "DELETE", "v2/{+name}"},
    {"folders.search", "POST", "v2/folders:search", Body::kRequired},
};
// Both policy rows are POSTs that require a body, the read included. They take the full resource
// name of an instance: "projects/p/instances/i" gives "v2/projects/p/instances/i:getIamPolicy".
// The operation row adds no version of its own, so its URL is the base path followed by exactly
// the name given.
inline constexpr Method kLorrixAdminMethods[] = {
    {"projects.instances.getIamPolicy", "POST", "v2/{+resource}:getIamPolicy", Body::kRequired},
    {"projects.instances.setIamPolicy", "POST", "v2/{+resource}:setIamPolicy", Body::kRequired},
    {"operations.get", "GET", "{+name}"},
};
// The policy rows and the job rows want different arguments. A policy is addressed by one full
// resource name, and the same path serves clusters and jobs; a job is addressed by three bare ids.
// With projectId "p", region "r" and jobId "j", the cancel row gives
// "v1/projects/p/regions/r/jobs/j:cancel". Submitting uses "jobs:submit" on the collection because
// the job has no place in the path yet. Cancelling requires a body, deleting does not.
inline constexpr Method kHadrinMethods[] = {
    {"projects.regions.clusters.getIamPolicy", "POST", "v1/{+resource}:getIamPolicy", Body::kRequired},
    {"projects.regions.clusters.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"projects.regions.jobs.getIamPolicy", "POST", "v1/{+resource}:getIamPolicy", Body::kRequired},
    {"projects.regions.jobs.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"operations.get", "GET", "{+name}"},
    {"projects.regions.jobs.submit", "POST", "v1/projects/{projectId}/regions/{region}/jobs:submit", Body::kRequired},
    {"projects.regions.jobs.get", "GET", "v1/projects/{projectId}/regions/{region}/jobs/{jobId}"},
    {"projects.regions.jobs.cancel", "POST", "v1/projects/{projectId}/regions/{region}/jobs/{jobId}:cancel",
     Body::kRequired},
    {"projects.regions.jobs.delete", "DELETE", "v1/projects/{projectId}/regions/{region}/jobs/{jobId}"},
};
// Clusters are created, read, changed and deleted through these v1beta2 rows, while their policies
// are in the v1 table above, so code that handles both needs a client of each class. The cluster's
// argument is clusterName, beside bare projectId and region. The operation row differs in taking
// one full name, to which it adds "v1beta2/"; a name that already began with the version would get
// it twice.
inline constexpr Method kHadrinBetaMethods[] = {
    {"projects.regions.clusters.create", "POST", "v1beta2/projects/{projectId}/regions/{region}/clusters",
     Body::kRequired, {}, true},
    {"projects.regions.clusters.get", "GET", "v1beta2/projects/{projectId}/regions/{region}/clusters/{clusterName}"},
    {"projects.regions.clusters.patch", "PATCH",
     "v1beta2/projects/{projectId}/regions/{region}/clusters/{clusterName}", Body::kRequired, {}, true},
    {"projects.regions.clusters.delete", "DELETE",
     "v1beta2/projects/{projectId}/regions/{region}/clusters/{clusterName}", Body::kNone, {}, true},
    {"projects.regions.operations.get", "GET", "v1beta2/{+name}"},
};
// Creation takes the parent location and adds the collection: parent "projects/p/locations/l"
// gives "v1beta1/projects/p/locations/l/environments". The other rows take a full name and add
// only the version. Reading an environment and reading an operation are thus the same request
// pattern, and passing an environment's name to the operation row would fetch the environment.
inline constexpr Method kComposerMethods[] = {
    {"projects.locations.environments.create", "POST", "v1beta1/{+parent}/environments", Body::kRequired, {}, true},
    {"projects.locations.environments.get", "GET", "v1beta1/{+name}"},
    {"projects.locations.environments.patch", "PATCH", "v1beta1/{+name}", Body::kRequired, {}, true},
    {"projects.locations.environments.delete", "DELETE", "v1beta1/{+name}", Body::kNone, {}, true},
    {"projects.locations.operations.get", "GET", "v1beta1/{+name}"},
};
// Datasets and the three kinds of store below them have separate method names but the same two
// paths, so a wrong resource is not caught by the table: the name passed in decides which policy
// is touched. A store is named with its dataset, as in
// "projects/p/locations/l/datasets/d/fhirStores/f". Reading a policy is a plain GET here, with no
// body, unlike the POST reads of several other services in these tables.
inline constexpr Method kHealthcareMethods[] = {
    {"projects.locations.datasets.getIamPolicy", "GET", "v1/{+resource}:getIamPolicy"},
    {"projects.locations.datasets.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"projects.locations.datasets.dicomStores.getIamPolicy", "GET", "v1/{+resource}:getIamPolicy"},
    {"projects.locations.datasets.dicomStores.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"projects.locations.datasets.fhirStores.getIamPolicy", "GET", "v1/{+resource}:getIamPolicy"},
    {"projects.locations.datasets.fhirStores.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"projects.locations.datasets.hl7V2Stores.getIamPolicy", "GET", "v1/{+resource}:getIamPolicy"},
    {"projects.locations.datasets.hl7V2Stores.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"operations.get", "GET", "{+name}"},
};
// The policy of a subscription is read by GET without a body and written by POST with one. A
// caller shared with services whose getIamPolicy is a POST must not carry over their body
// argument. The resource is the full name, "projects/p/subscriptions/s".
inline constexpr Method kPubsubMethods[] = {
    {"projects.subscriptions.getIamPolicy", "GET", "v1/{+resource}:getIamPolicy"},
    {"projects.subscriptions.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"operations.get", "GET", "{+name}"},
};
// An instance and a database in it share the policy paths, and the database's name contains the
// instance's: "projects/p/instances/i/databases/d" addresses the database, and leaving off the
// last two segments addresses the instance instead. Reads are POSTs with a required body here, as
// the writes are.
inline constexpr Method kQuondaMethods[] = {
    {"projects.instances.getIamPolicy", "POST", "v1/{+resource}:getIamPolicy", Body::kRequired},
    {"projects.instances.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"projects.instances.databases.getIamPolicy", "POST", "v1/{+resource}:getIamPolicy", Body::kRequired},
    {"projects.instances.databases.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"operations.get", "GET", "{+name}"},
};
// The name argument stands for different things by row: a project such as "projects/p" for the
// billing info of that project, a billing account such as "billingAccounts/a" for the account and
// its list of projects. That last listing is the case where the fifth value cannot be guessed from
// the path, which ends in "projects" while the list in the answer is called "projectBillingInfo".
inline constexpr Method kCloudBillingMethods[] = {
    {"billingAccounts.testIamPermissions", "POST", "v1/{+resource}:testIamPermissions", Body::kRequired},
    {"billingAccounts.getIamPolicy", "GET", "v1/{+resource}:getIamPolicy"},
    {"billingAccounts.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"projects.getBillingInfo", "GET", "v1/{+name}/billingInfo"},
    {"projects.updateBillingInfo", "PUT", "v1/{+name}/billingInfo", Body::kRequired},
    {"billingAccounts.get", "GET", "v1/{+name}"},
    {"billingAccounts.list", "GET", "v1/billingAccounts", Body::kNone, "billingAccounts"},
    {"billingAccounts.projects.list", "GET", "v1/{+name}/projects", Body::kNone, "projectBillingInfo"},
};
// Enabling one service and enabling several go through different arguments. services.enable takes
// the service's full name, "projects/p/services/s", and gives "v1/projects/p/services/s:enable";
// services.batchEnable takes the project as parent and gives "v1/projects/p/services:batchEnable",
// so the services to enable have to be told in the body. The three rows that change something set
// the sixth value.
inline constexpr Method kServiceUsageMethods[] = {
    {"services.get", "GET", "v1/{+name}"},
    {"services.list", "GET", "v1/{+parent}/services", Body::kNone, "services"},
    {"services.batchEnable", "POST", "v1/{+parent}/services:batchEnable", Body::kRequired, {}, true},
    {"services.enable", "POST", "v1/{+name}:enable", Body::kRequired, {}, true},
    {"services.disable", "POST", "v1/{+name}:disable", Body::kRequired, {}, true},
    {"operations.get", "GET", "v1/{+name}"},
};
// The argument that names the parent is not the same for all create rows. Service accounts and
// keys are created under name, so "projects/p" as name gives "v1/projects/p/serviceAccounts",
// while roles are created under parent, giving "v1/projects/p/roles". Project, organization and
// predefined roles share the read path and are told apart by the start of the name:
// "projects/p/roles/r", "organizations/1/roles/r" or "roles/r". Undeleting a role is a POST that
// needs a body, although deleting it needs none.
inline constexpr Method kIamMethods[] = {
    {"projects.serviceAccounts.get", "GET", "v1/{+name}"},
    {"projects.serviceAccounts.getIamPolicy", "POST", "v1/{+resource}:getIamPolicy"},
    {"projects.serviceAccounts.setIamPolicy", "POST", "v1/{+resource}:setIamPolicy", Body::kRequired},
    {"projects.serviceAccounts.create", "POST", "v1/{+name}/serviceAccounts", Body::kRequired},
    {"projects.serviceAccounts.patch", "PATCH", "v1/{+name}", Body::kRequired},
    {"projects.serviceAccounts.delete", "DELETE", "v1/{+name}"},
    {"projects.serviceAccounts.keys.create", "POST", "v1/{+name}/keys", Body::kRequired},
    {"projects.serviceAccounts.keys.get", "GET", "v1/{+name}"},
    {"projects.serviceAccounts.keys.delete", "DELETE", "v1/{+name}"},
    {"projects.roles.get", "GET", "v1/{+name}"},
    {"projects.roles.create", "POST", "v1/{+parent}/roles", Body::kRequired},
    {"projects.roles.patch", "PATCH", "v1/{+name}", Body::kRequired},
    {"projects.roles.undelete", "POST", "v1/{+name}:undelete", Body::kRequired},
    {"projects.roles.delete", "DELETE", "v1/{+name}"},
    {"organizations.roles.get", "GET", "v1/{+name}"},
    {"organizations.roles.create", "POST", "v1/{+parent}/roles", Body::kRequired},
    {"organizations.roles.patch", "PATCH", "v1/{+name}", Body::kRequired},
    {"organizations.roles.undelete", "POST", "v1/{+name}:undelete", Body::kRequired},
    {"organizations.roles.delete", "DELETE", "v1/{+name}"},
    {"roles.get", "GET", "v1/{+name}"},
};
// Connections are listed under a parent service, but a patch takes the full name of the
// connection. With parent "services/s" the list is read from "v1/services/s/connections", and the
// name for a patch must itself contain everything after "v1/".
inline constexpr Method kServiceNetworkingMethods[] = {
    {"services.connections.patch", "PATCH", "v1/{+name}", Body::kRequired, {}, true},
    {"services.connections.list", "GET", "v1/{+parent}/connections", Body::kNone, "connections"},
    {"operations.get", "GET", "v1/{+name}"},
};
// A service is given by its bare serviceName, since the paths write "v1/services/" themselves;
// only operations.get takes a full name. Submitting a configuration is an action on the
// collection, "configs:submit", whereas a rollout is created by a plain POST to "rollouts". Both
// set the sixth value, as creating and deleting the service do.
inline constexpr Method kServiceManagementMethods[] = {
    {"services.get", "GET", "v1/services/{serviceName}"},
    {"services.create", "POST", "v1/services", Body::kRequired, {}, true},
    {"services.delete", "DELETE", "v1/services/{serviceName}", Body::kNone, {}, true},
    {"services.getConfig", "GET", "v1/services/{serviceName}/config"},
    {"services.configs.submit", "POST", "v1/services/{serviceName}/configs:submit", Body::kRequired, {}, true},
    {"services.rollouts.create", "POST", "v1/services/{serviceName}/rollouts", Body::kRequired, {}, true},
    {"operations.get", "GET", "v1/{+name}"},
};
// A variable is kept under its configuration, so the name of one is the parent of the other: the
// configuration "projects/p/configs/c" is the parent for creating a variable, giving
// "v1beta1/projects/p/configs/c/variables". Reads, updates and deletes of both kinds have the same
// paths. Updates are PUTs, and no row here sets the sixth value.
inline constexpr Method kRuntimeconfigMethods[] = {
    {"projects.configs.create", "POST", "v1beta1/{+parent}/configs", Body::kRequired},
    {"projects.configs.get", "GET", "v1beta1/{+name}"},
    {"projects.configs.update", "PUT", "v1beta1/{+name}", Body::kRequired},
    {"projects.configs.delete", "DELETE", "v1beta1/{+name}"},
    {"projects.configs.variables.create", "POST", "v1beta1/{+parent}/variables", Body::kRequired},
    {"projects.configs.variables.get", "GET", "v1beta1/{+name}"},
    {"projects.configs.variables.update", "PUT", "v1beta1/{+name}", Body::kRequired},
    {"projects.configs.variables.delete", "DELETE", "v1beta1/{+name}"},
};
// The sinks and exclusions of the four kinds of parent of the logging API.
inline constexpr Method kLoggingMethods[] = {
    {"billingAccounts.sinks.create", "POST", "v2/{+parent}/sinks", Body::kRequired},
    {"billingAccounts.sinks.get", "GET", "v2/{+sinkName}"},
    {"billingAccounts.sinks.patch", "PATCH", "v2/{+sinkName}", Body::kRequired},
    {"billingAccounts.sinks.delete", "DELETE", "v2/{+sinkName}"},
    {"billingAccounts.exclusions.create", "POST", "v2/{+parent}/exclusions", Body::kRequired},
    {"billingAccounts.exclusions.get", "GET", "v2/{+name}"},
    {"billingAccounts.exclusions.patch", "PATCH", "v2/{+name}", Body::kRequired},
    {"billingAccounts.exclusions.delete", "DELETE", "v2/{+name}"},
    {"folders.sinks.create", "POST", "v2/{+parent}/sinks", Body::kRequired},
    {"folders.sinks.get", "GET", "v2/{+sinkName}"},
    {"folders.sinks.patch", "PATCH", "v2/{+sinkName}", Body::kRequired},
    {"folders.sinks.delete", "DELETE", "v2/{+sinkName}"},
    {"folders.exclusions.create", "POST", "v2/{+parent}/exclusions", Body::kRequired},
    {"folders.exclusions.get", "GET", "v2/{+name}"},
    {"folders.exclusions.patch", "PATCH", "v2/{+name}", Body::kRequired},
    {"folders.exclusions.delete", "DELETE", "v2/{+name}"},
    {"organizations.sinks.create", "POST", "v2/{+parent}/sinks", Body::kRequired},
    {"organizations.sinks.get", "GET", "v2/{+sinkName}"},
    {"organizations.sinks.patch", "PATCH", "v2/{+sinkName}", Body::kRequired},
    {"organizations.sinks.delete", "DELETE", "v2/{+sinkName}"},
    {"organizations.exclusions.create", "POST", "v2/{+parent}/exclusions", Body::kRequired},
    {"organizations.exclusions.get", "GET", "v2/{+name}"},
    {"organizations.exclusions.patch", "PATCH", "v2/{+name}", Body::kRequired},
    {"organizations.exclusions.delete", "DELETE", "v2/{+name}"},
    {"projects.sinks.create", "POST", "v2/{+parent}/sinks", Body::kRequired},
    {"projects.sinks.get", "GET", "v2/{+sinkName}"},
    {"projects.sinks.patch", "PATCH", "v2/{+sinkName}", Body::kRequired},
    {"projects.sinks.delete", "DELETE", "v2/{+sinkName}"},
    {"projects.exclusions.create", "POST", "v2/{+parent}/exclusions", Body::kRequired},
    {"projects.exclusions.get", "GET", "v2/{+name}"},
    {"projects.exclusions.patch", "PATCH", "v2/{+name}", Body::kRequired},
    {"projects.exclusions.delete", "DELETE", "v2/{+name}"},
};
// Both the app and its operation are given by bare ids, appsId and operationsId, where most other
// tables take an operation's full name in one argument. For an operation named
// "apps/a/operations/o" the caller has to split the name and pass "a" and "o"; the path puts the
// pieces back together.
inline constexpr Method kAmbrinMethods[] = {
    {"apps.create", "POST", "v1/apps", Body::kRequired, {}, true},
    {"apps.get", "GET", "v1/apps/{appsId}"},
    {"apps.patch", "PATCH", "v1/apps/{appsId}", Body::kRequired, {}, true},
    {"apps.operations.get", "GET", "v1/apps/{appsId}/operations/{operationsId}"},
};
// Creation takes its parent under the key location, not parent as in other tables, and the value
// is the full "projects/p/locations/l", not the bare location id: the plus sign keeps its slashes,
// giving "v1/projects/p/locations/l/functions". The operation row shares its path with the read of
// a function.
inline constexpr Method kCloudFunctionsMethods[] = {
    {"projects.locations.functions.create", "POST", "v1/{+location}/functions", Body::kRequired, {}, true},
    {"projects.locations.functions.get", "GET", "v1/{+name}"},
    {"projects.locations.functions.patch", "PATCH", "v1/{+name}", Body::kRequired, {}, true},
    {"projects.locations.functions.delete", "DELETE", "v1/{+name}", Body::kNone, {}, true},
    {"operations.get", "GET", "v1/{+name}"},
};
// The warehouse's tables (paths below "stavrum/v2/"), and the read of the
// dataset they are kept in.
inline constexpr Method kStavrumMethods[] = {
    {"datasets.get", "GET", "projects/{projectId}/datasets/{datasetId}"},
    {"tables.insert", "POST", "projects/{projectId}/datasets/{datasetId}/tables", Body::kRequired},
    {"tables.get", "GET", "projects/{projectId}/datasets/{datasetId}/tables/{tableId}"},
    {"tables.update", "PUT", "projects/{projectId}/datasets/{datasetId}/tables/{tableId}", Body::kRequired},
    {"tables.delete", "DELETE", "projects/{projectId}/datasets/{datasetId}/tables/{tableId}"},
    {"projects.getServiceAccount", "GET", "projects/{projectId}/serviceAccount"},
};
// The IoT service's device registries (paths below the base without its
// version segment).
inline constexpr Method kCloudIoTMethods[] = {
    {"projects.locations.registries.create", "POST", "v1/{+parent}/registries", Body::kRequired},
    {"projects.locations.registries.get", "GET", "v1/{+name}"},
    {"projects.locations.registries.patch", "PATCH", "v1/{+name}", Body::kRequired},
    {"projects.locations.registries.delete", "DELETE", "v1/{+name}"},
};
// The pipeline service's templates and jobs, each in its location and its
// project form.
inline constexpr Method kStreylMethods[] = {
    {"operations.get", "GET", "{+name}"},
    {"projects.locations.templates.create", "POST", "v1b3/projects/{projectId}/locations/{location}/templates",
     Body::kRequired},
    {"projects.templates.create", "POST", "v1b3/projects/{projectId}/templates", Body::kRequired},
    {"projects.locations.templates.launch", "POST",
     "v1b3/projects/{projectId}/locations/{location}/templates:launch", Body::kRequired},
    {"projects.templates.launch", "POST", "v1b3/projects/{projectId}/templates:launch", Body::kRequired},
    {"projects.locations.jobs.get", "GET", "v1b3/projects/{projectId}/locations/{location}/jobs/{jobId}"},
    {"projects.jobs.get", "GET", "v1b3/projects/{projectId}/jobs/{jobId}"},
    {"projects.locations.jobs.update", "PUT", "v1b3/projects/{projectId}/locations/{location}/jobs/{jobId}",
     Body::kRequired},
    {"projects.jobs.update", "PUT", "v1b3/projects/{projectId}/jobs/{jobId}", Body::kRequired},
};
// The table for a class that methodsOf does not list. It still has one row, so such a client can
// read an operation by its full name, with nothing added to the base path, but it has no other
// method to offer.
inline constexpr Method kNoMethods[] = {{"operations.get", "GET", "{+name}"}};
// The account is named in full and the action follows the colon, so name
// "projects/p/serviceAccounts/a" gives "v1/projects/p/serviceAccounts/a:generateAccessToken". The
// body is required although the call only asks for a token.
inline constexpr Method kIamCredentialsMethods[] = {
    {"projects.serviceAccounts.generateAccessToken", "POST", "v1/{+name}:generateAccessToken", Body::kRequired},
};

// Picks the method table by the client class's name, as the macro below turns it into text with
// #cls. The comparison is exact and case-sensitive, and each name is tested once, so the order of
// the lines does not matter. The span points into arrays that live as long as the program, so it
// may be kept. A class missing here is no compile error: it falls through to kNoMethods, and its
// methods are then absent from its table.
constexpr std::span<const Method> methodsOf(std::string_view cls) {
  // One table can serve both classes because the compute paths start at {project} and leave the
  // version to the base path; a row added for one class is therefore offered by the other too.
  // Argument keys belong to the row: the instance is passed as instance to nearly all its methods,
  // but as resource to instances.setDeletionProtection.
  if (cls == "ComputeV1" || cls == "ComputeBeta") return kComputeMethods;
  // Unlike compute, the container classes need a table each, because the version is part of every
  // path. A method that is needed in both versions must be added to both tables.
  if (cls == "ContainerV1") return kContainerV1Methods;
  if (cls == "ContainerV1beta1") return kContainerV1beta1Methods;
  // Sharing works for the same reason as for compute: the base path given to the client, not the
  // row, selects the version.
  if (cls == "DnsV1" || cls == "DnsV1beta2") return kDnsMethods;
  if (cls == "KmsV1") return kKmsMethods;
  if (cls == "StorageV1") return kStorageMethods;
  if (cls == "StorageTransferV1") return kStorageTransferMethods;
  if (cls == "SqlAdminV1beta4") return kSqlMethods;
  if (cls == "ResourceManagerV1") return kResourceManagerV1Methods;
  if (cls == "ServiceUsageV1") return kServiceUsageMethods;
  if (cls == "CloudBillingV1") return kCloudBillingMethods;
  if (cls == "IamV1") return kIamMethods;
  // The table's paths carry their own version segment, so the base path configured for this class
  // must not end in one.
  if (cls == "ResourceManagerV2beta1") return kResourceManagerV2beta1Methods;
  // The whole class name has to match, its "ProjectsInstances" ending included; a shortened name
  // would get the fallback table.
  if (cls == "LorrixAdminV2ProjectsInstances") return kLorrixAdminMethods;
  // This class and the next are separate clients with separate base paths and tables. A method of
  // one is not found through the other, even where the names look alike, as with the cluster rows.
  if (cls == "HadrinV1") return kHadrinMethods;
  if (cls == "HadrinV1beta2") return kHadrinBetaMethods;
  if (cls == "HealthcareV1") return kHealthcareMethods;
  if (cls == "ComposerV1beta1") return kComposerMethods;
  if (cls == "PubsubV1") return kPubsubMethods;
  if (cls == "QuondaV1") return kQuondaMethods;
  if (cls == "ServiceNetworkingV1") return kServiceNetworkingMethods;
  if (cls == "ServiceManagementV1") return kServiceManagementMethods;
  if (cls == "RuntimeconfigV1beta1") return kRuntimeconfigMethods;
  if (cls == "LoggingV2") return kLoggingMethods;
  if (cls == "AmbrinV1") return kAmbrinMethods;
  if (cls == "CloudFunctionsV1") return kCloudFunctionsMethods;
  // These paths start at "projects/" with no version, so here the base path has to keep its
  // version segment, unlike that of the classes whose rows begin with one.
  if (cls == "StavrumV2") return kStavrumMethods;
  if (cls == "CloudIoTV1") return kCloudIoTMethods;
  // The rows come in pairs, with and without a location. The caller picks the method name by
  // whether it has a location to pass, as the project form has no placeholder for one.
  if (cls == "StreylV1b3") return kStreylMethods;
  if (cls == "IamCredentialsV1") return kIamCredentialsMethods;
  // The fallback lets a class be added to the client list before it has a table.
  return kNoMethods;
}

// Sends a typed client's requests through the provider's HTTP client, so its
// time limit and layers apply.
class ViaHttpClient final : public platform::http::Transport {
 public:
  // Takes the pointer by value and moves it in, so the transport shares ownership. It must not be
  // null: nothing is checked here, and the first request calls through it.
  explicit ViaHttpClient(std::shared_ptr<HttpClient> c) : client_(std::move(c)) {}
  // Adds nothing of its own: no retry, no change to the request and no reading of the status. The
  // response or the error of HttpClient::Do goes back to the REST client as it is, so behaviour
  // wanted for all typed clients belongs in HttpClient.
  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& r) override {
    return client_->Do(r);
  }

 private:
  // Shared, not borrowed, since a typed client may outlive the code that created it. Clients built
  // from the same pointer use the same HttpClient, although each has its own ViaHttpClient.
  std::shared_ptr<HttpClient> client_;
};

}  // namespace

// The one path by which typed clients send a call. The method is the table's name for it,
// "zones.get" for instance, and the arguments must use the keys of that row's placeholders, here
// project and zone. Since names are plain text, a misspelt one compiles and shows only at run
// time. The JSON comes back unchecked as to its members' types; the error, if there is one, is
// passed on unchanged.
platform::Result<nlohmann::json> TypedClient::Call(const platform::Context& ctx, std::string_view method,
                                                   const platform::rest::CallArgs& args) const {
  return client_.Call(ctx, method, args);
}

// Defines Service() and the NewClient specialization for one class. The class token serves twice,
// as the type and, through #cls, as the key for methodsOf, so renaming a class means renaming it
// there too. The description is a function-local static: it is built once, on first use, safely
// under concurrent calls, and the returned reference stays valid. NewClient returns the error if
// the REST client cannot be made; otherwise it moves the client into a new shared object, so each
// class needs a constructor that takes one. No caching is done, so each call yields a separate
// client.
#define TORVANE_DEFINE_API_CLIENT(cls, service, version)                                     \
  const platform::rest::Service& cls::Service() {                                            \
    static const platform::rest::Service s{service, version, "", methodsOf(#cls)};           \
    return s;                                                                                \
  }                                                                                          \
  template <>                                                                                \
  platform::Result<std::shared_ptr<cls>> NewClient<cls>(const std::shared_ptr<HttpClient>& http, \
                                                        const std::string& basePath,         \
                                                        const std::string& userAgent) {      \
    using platform::rest::ClientOption;                                                      \
    TV_TRY(platform::rest::Client c,                                                         \
           platform::rest::Client::New(cls::Service(),                                       \
                                       {ClientOption::WithTransport(std::make_shared<ViaHttpClient>(http)), \
                                        ClientOption::WithUserAgent(userAgent),              \
                                        ClientOption::WithEndpoint(basePath)}));             \
    return std::make_shared<cls>(std::move(c));                                              \
  }
// Expands the definitions once for each entry of the client list, whose entries must give class,
// service and version in that order. The expansion has to stand inside this namespace, because it
// defines members of the classes and specializes NewClient, and after methodsOf and ViaHttpClient,
// which it uses. A new entry gets its two functions here without more code, but it needs a line in
// methodsOf to have more than the fallback row.
TORVANE_PROVIDER_API_CLIENTS(TORVANE_DEFINE_API_CLIENT)
#undef TORVANE_DEFINE_API_CLIENT

}  // namespace provider::core::api
