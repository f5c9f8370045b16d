// The cloud REST services that the bootstrap controllers and export call,
// each as a table of its methods. The same tables drive the clients and the
// loopback fake cloud of the tests.
#pragma once

#include "platform/rest/service.h"

namespace cli::kesh {

using platform::rest::Body;
using platform::rest::Method;
using platform::rest::Service;

// Paths are URI templates: {+name} keeps slashes, so "projects/p1/services/s" fills it as a whole.
// Rows are positional, and `{}` only holds the fifth place so that the sixth can be set.
// services.get and operations.get share verb and template; the name passed in tells them apart.
inline constexpr Method kServiceUsageMethods[] = {
    {"services.get", "GET", "v1/{+name}"},
    {"services.enable", "POST", "v1/{+name}:enable", Body::kRequired, {}, true},
    {"services.list", "GET", "v1/{+parent}/services", Body::kNone, "services"},
    {"operations.get", "GET", "v1/{+name}"},
};
// The base URL ends in a slash and has no version, while the paths start with "v1/" and no slash,
// so the two join without doubling either.
inline constexpr Service kServiceUsage{"serviceusage", "v1", "https://serviceusage.zentaraapis.com/",
                                       kServiceUsageMethods};

// The project goes into {+parent} for create but into {+name} for list, so callers must fill a
// different parameter for each.
inline constexpr Method kSourceRepoMethods[] = {
    {"projects.repos.get", "GET", "v1/{+name}"},
    {"projects.repos.create", "POST", "v1/{+parent}/repos", Body::kRequired},
    {"projects.repos.list", "GET", "v1/{+name}/repos", Body::kNone, "repos"},
};
inline constexpr Service kSourceRepo{"sourcerepo", "v1", "https://sourcerepo.zentaraapis.com/", kSourceRepoMethods};

// Here the "projects/" prefix is literal and the parameter is a plain {projectId} or {resource},
// so it takes the bare id "p1"; "projects/p1" would repeat the prefix. getIamPolicy only reads,
// yet it is a POST that requires a body.
inline constexpr Method kCloudResourceManagerMethods[] = {
    {"projects.get", "GET", "v1/projects/{projectId}"},
    {"projects.getIamPolicy", "POST", "v1/projects/{resource}:getIamPolicy", Body::kRequired},
    {"projects.setIamPolicy", "POST", "v1/projects/{resource}:setIamPolicy", Body::kRequired},
};
inline constexpr Service kCloudResourceManager{"cloudresourcemanager", "v1",
                                               "https://cloudresourcemanager.zentaraapis.com/",
                                               kCloudResourceManagerMethods};

// Reading and writing use the same path and differ in the verb alone.
inline constexpr Method kCloudBillingMethods[] = {
    {"projects.getBillingInfo", "GET", "v1/{+name}/billingInfo"},
    {"projects.updateBillingInfo", "PUT", "v1/{+name}/billingInfo", Body::kRequired},
};
inline constexpr Service kCloudBilling{"cloudbilling", "v1", "https://cloudbilling.zentaraapis.com/",
                                       kCloudBillingMethods};

// The compute paths are relative to a base URL that names the version, as
// the endpoint override does.
inline constexpr Method kComputeMethods[] = {
    {"networks.get", "GET", "projects/{project}/global/networks/{network}"},
    {"networks.addPeering", "POST", "projects/{project}/global/networks/{network}/addPeering", Body::kRequired, {},
     true},
    {"networks.updatePeering", "PATCH", "projects/{project}/global/networks/{network}/updatePeering",
     Body::kRequired, {}, true},
    {"globalOperations.get", "GET", "projects/{project}/global/operations/{operation}"},
};
inline constexpr Service kCompute{"compute", "v1", "https://compute.zentaraapis.com/compute/v1/", kComputeMethods};
inline constexpr Service kComputeBeta{"compute", "beta", "https://compute.zentaraapis.com/compute/beta/",
                                      kComputeMethods};

// Several rows share "v1beta1/{+name}": clusters, node pools and operations are all read with the
// same GET, and both updates use the same PUT. The full resource name decides which object is
// meant, so an incomplete name can address a different kind of object.
inline constexpr Method kContainerMethods[] = {
    {"projects.locations.clusters.get", "GET", "v1beta1/{+name}"},
    {"projects.locations.clusters.list", "GET", "v1beta1/{+parent}/clusters", Body::kNone, "clusters"},
    {"projects.locations.clusters.create", "POST", "v1beta1/{+parent}/clusters", Body::kRequired, {}, true},
    {"projects.locations.clusters.update", "PUT", "v1beta1/{+name}", Body::kRequired, {}, true},
    {"projects.locations.clusters.setMasterAuth", "POST", "v1beta1/{+name}:setMasterAuth", Body::kRequired, {},
     true},
    {"projects.locations.clusters.setResourceLabels", "POST", "v1beta1/{+name}:setResourceLabels", Body::kRequired,
     {}, true},
    {"projects.locations.clusters.nodePools.get", "GET", "v1beta1/{+name}"},
    {"projects.locations.clusters.nodePools.list", "GET", "v1beta1/{+parent}/nodePools", Body::kNone, "nodePools"},
    {"projects.locations.clusters.nodePools.create", "POST", "v1beta1/{+parent}/nodePools", Body::kRequired, {},
     true},
    {"projects.locations.clusters.nodePools.update", "PUT", "v1beta1/{+name}", Body::kRequired, {}, true},
    {"projects.locations.clusters.nodePools.setAutoscaling", "POST", "v1beta1/{+name}:setAutoscaling",
     Body::kRequired, {}, true},
    {"projects.locations.clusters.nodePools.setManagement", "POST", "v1beta1/{+name}:setManagement",
     Body::kRequired, {}, true},
    {"projects.locations.operations.get", "GET", "v1beta1/{+name}"},
};
// The version given here must agree with the "v1beta1/" that starts every path in the table, since
// the base URL does not contain it.
inline constexpr Service kContainer{"container", "v1beta1", "https://container.zentaraapis.com/",
                                    kContainerMethods};

}  // namespace cli::kesh
