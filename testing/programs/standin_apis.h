// What the fake cloud serves when it stands in for the cloud of `apply`:
// named sets of APIs, each with its method tables and the handlers that
// keep its objects as the cloud does.
//
// - "projects": the resource manager, cloud billing, service usage and
//   compute, as the project resource and the service controller use them
//   (projects with a number and lifecycle state, the project list, billing
//   info, services that read as DISABLED until enabled and are named by the
//   project's number, operations); turning the compute API on gives the
//   project its "default" network; a project's IAM policy (a new project's
//   names its owner; a write must carry the etag held or none, and each
//   service-account member must name an account of the "iam" set, each
//   workload identity a namespace a cluster of the project serves; the
//   version read is 3 only where a binding has a condition);
// - "container": the managed-Kubernetes API; a created cluster is RUNNING
//   at once and is served by the given Kubernetes API (its endpoint and CA
//   are in the cluster's record; without one, an address of this machine
//   that nothing serves and the fake's own CA), on the project's default
//   network unless it names one (`network` by name, `networkConfig` by
//   relative link). A private cluster (private nodes, a control-plane
//   range, IP aliases, a network that is held) gets its peering name and
//   control-plane addresses, and its network the peering with the
//   service's own network (deleted with the cluster); the networks'
//   updatePeering changes only a peering's route switches, addPeering needs
//   the peer network's link, both answered with a global operation whose
//   links name the service's host. Its node pools are
//   objects of their own (a cluster created without any gets
//   "default-pool"), each RUNNING with one instance group manager in the
//   compute part of the store whose target size is the pool's node count
//   (setSize changes it); the cluster's record lists its pools. Cluster and
//   pool deletes (a cluster's take its pools), updates ("desired..."
//   members), setMaintenancePolicy, setLegacyAbac, setNetworkPolicy,
//   setResourceLabels, setMasterAuth, setManagement, setAutoscaling, and a
//   fixed server configuration of versions.
// - "iam": the IAM administration service over gRPC (Started::iam, see
//   testing/fakegrpc/fake_iam_server.h), with the service-account e-mail
//   domain of the cloud: calls on a project that is not held or whose IAM
//   API is off are refused, and policy members are checked as the project
//   policies' are.
// - "sourcerepo": the source-repository API's repositories (named by the
//   project, with the address they are cloned from; an empty one reports no
//   size), refused where the project's source-repository API is off.
// - "storage": the storage API's buckets (server-set ids, metagenerations
//   and their precondition, the retention lock) and object versions (kept
//   while a retention policy says so), and
//   compute's projects.get of a bucket's project number; the buckets'
//   notification configurations; served from the root and below
//   "storage/v1/" (the API's default path) alike.
// - "storagetransfer": the storage-transfer API's jobs (named by the
//   service, patched by field mask, the S3 access key never kept).
// - "sql": the sql admin API at the sql root: instances, their users,
//   databases and SSL certificates, operations polled to DONE
//   (provider/databases/sql_admin_cloud_test.h).
// - "dns": the DNS API's record sets, changed only by changes, which read
//   "pending" once and then "done", a deletion naming the set whole; zones
//   are the generic store's (provider/dns_build_scheduling/dns_cloud_test.h);
//   answered below "dns/v1/" and "dns/v1beta2/" (the API's default path),
//   each keeping its zones and sets below its own path, where the zone
//   type's route keeps the zones.
// - "functions": the cloud functions API from its root (the endpoint
//   "<fake>/v1/"): functions with a status, version and HTTPS address,
//   patched by update mask, and their operations
//   (provider/hosting/cloud_functions_cloud_test.h).
// - "hadrin": the Hadrin v1beta2 API from its root (the endpoint
//   "<fake>/v1beta2/"): clusters patched by update mask, and their
//   operations; the v1 API's jobs, done at their first read
//   (provider/analytics/hadrin_cloud_test.h).
// - "stavrum": the Stavrum warehouse's tables below "stavrum/v2/", in the
//   generic store, and the reads of their datasets
//   (provider/analytics/stavrum_table_cloud_test.h).
// - "streyl": the pipeline API's templates and jobs from its root (the
//   endpoint "<fake>/v1b3/"), running and stopped at once
//   (provider/analytics/streyl_cloud_test.h).
// - "composer": the composer v1beta1 API from its root (the endpoint
//   "<fake>/v1beta1/"): environments patched by update mask, and their
//   operations (provider/analytics/composer_cloud_test.h).
// - "kms": the key-management and secret-manager APIs from the root (the
//   endpoints "<fake>/v1/"): key rings, crypto keys with their versions and
//   the public keys of asymmetric ones, encrypt, secrets and secret versions
//   (provider/security/kms_cloud_test.h).
// - "projectgroup": the project group's other APIs: folders, service
//   accounts, their keys and custom roles, organization policies,
//   service-networking connections, managed services and runtime
//   configurations (provider/projects/group_fakes_cloud_test.h).
// - "computeprojects": the compute API's calls on a whole project: shared-VPC
//   hosts and their service projects, the default network tier
//   (provider/network/compute_projects_cloud_test.h).
//
// Operations are done when started unless the cloud polls them.
//
//   FakeCloud::Options o;
//   TV_TRY(o.services, standins::ServicesOf({"projects", "container"}));
//   TV_TRY(auto cloud, FakeCloud::Start(o));
//   TV_TRY(auto started, standins::Install(*cloud, {"projects", "container"}, {kube->Endpoint(), kube->CAPEM()}));
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/fakegrpc/fake_iam_server.h"

namespace torvane_testing::standins {

// The Kubernetes API server that created clusters point at.
struct KubeTarget {
  std::string endpoint;  // "127.0.0.1:PORT"
  std::string ca_pem;
};

// The names of the API sets, in the order they are described above.
std::vector<std::string> Names();
// The method tables of the named sets; an error for an unknown name.
platform::Result<std::vector<const platform::rest::Service*>> ServicesOf(const std::vector<std::string>& names);
// The services of the sets that are served over gRPC, each on a port of its
// own; they use the cloud they were installed on, which must outlive them.
struct Started {
  std::unique_ptr<fakegrpc::FakeIamServer> iam;  // with "iam"
};

// Installs the handlers of the named sets and starts their gRPC services.
platform::Result<Started> Install(fakecloud::FakeCloud& cloud, const std::vector<std::string>& names,
                                  const KubeTarget& kube);

// Everything the stand-ins hold, by path: the cloud's store, and the gRPC
// services' objects below "iam/" (accounts by name) and "iampolicies/"
// (policies by resource).
std::map<std::string, nlohmann::json> Held(const fakecloud::FakeCloud& cloud, const Started& started);

// The fake cloud's path of a cluster.
std::string ClusterPath(const std::string& project, const std::string& location, const std::string& name);

}  // namespace torvane_testing::standins
