#include "testing/programs/standin_apis.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

#include "cli/pkg/kesh/services.h"
#include "platform/base64.h"
#include "provider/core/api_clients.h"
#include "provider/analytics/composer_cloud_test.h"
#include "provider/analytics/hadrin_cloud_test.h"
#include "provider/analytics/stavrum_table_cloud_test.h"
#include "provider/analytics/streyl_cloud_test.h"
#include "provider/databases/sql_admin_cloud_test.h"
#include "provider/dns_build_scheduling/dns_cloud_test.h"
#include "provider/security/kms_cloud_test.h"
#include "provider/hosting/cloud_functions_cloud_test.h"
#include "provider/projects/group_fakes_cloud_test.h"
#include "provider/network/compute_projects_cloud_test.h"
#include "provider/projects/project_cloud_test.h"
#include "provider/storage/notification_transfer_cloud_test.h"
#include "provider/storage/storage_cloud_test.h"

namespace torvane_testing::standins {

using fakecloud::Answer;
using fakecloud::FakeCloud;
using fakecloud::Recorded;
using nlohmann::json;

namespace {

const std::string kContainerHost = "https://container.zentaraapis.com/";
const std::string kComputeHost = "https://compute.zentaraapis.com/compute/v1/";

// "projects/P/locations/L/..." split into P and L ("" when the path has
// no such parts).
std::pair<std::string, std::string> ProjectAndLocation(const std::string& path) {
  const std::string projects = "projects/", locations = "/locations/";
  if (!path.starts_with(projects)) return {"", ""};
  std::size_t slash = path.find('/', projects.size());
  std::string project = path.substr(projects.size(), slash - projects.size());
  std::size_t at = path.find(locations);
  if (at == std::string::npos) return {project, ""};
  std::size_t from = at + locations.size();
  return {project, path.substr(from, path.find('/', from) - from)};
}

// A container operation as the API writes it: a short name, its location
// and a self link, done when the cloud's operations are.
json ContainerOperation(FakeCloud& cloud, const std::string& path) {
  auto [project, location] = ProjectAndLocation(path);
  std::string prefix = "projects/" + project + "/locations/" + location + "/operations";
  json made = cloud.NewOperation(prefix, json::object());
  std::string full = made["name"];
  std::string id = full.substr(full.rfind('/') + 1);
  return {{"name", id},
          {"location", location},
          {"status", made["status"]},
          {"selfLink", kContainerHost + "v1beta1/" + prefix + "/" + id}};
}

// A copy of a set's method table whose templates start with `to` in place of
// `from` (`from` "" puts `to` in front): the handlers keep their store below
// the paths the set's tests use, and the copy also answers where the
// provider driver's --fake-cloud points the API (the path of its default
// endpoint). Uploads stay the original's.
const platform::rest::Service* Rebased(const platform::rest::Service& service, std::string_view from,
                                       std::string_view to) {
  struct Copy {
    std::deque<std::string> paths;
    std::vector<platform::rest::Method> methods;
    platform::rest::Service service;
  };
  auto* copy = new Copy;  // lives as long as the process, as the originals do
  for (const platform::rest::Method& m : service.methods) {
    platform::rest::Method moved = m;
    std::string_view path = m.path;
    if (path.starts_with(from)) path.remove_prefix(from.size());
    moved.path = copy->paths.emplace_back(std::string(to) + std::string(path));
    moved.media_upload = {};
    copy->methods.push_back(moved);
  }
  copy->service = service;
  copy->service.methods = copy->methods;
  return &copy->service;
}

void InstallProjects(FakeCloud& cloud) {
  // The project handlers keep their state in what they hold themselves.
  provider::projects::projecttest::ProjectCloud projects(cloud);
  // A service reads as disabled until it is enabled.
  cloud.Handle("services.get", [](const Recorded& r, FakeCloud& c) {
    std::string name = r.params.contains("name") ? r.params.at("name") : r.path.substr(4);
    if (auto stored = c.Resource("v1/" + name)) return Answer::JSON(*stored);
    std::string parent = name.substr(0, name.find("/services/"));
    return Answer::JSON({{"name", name}, {"parent", parent}, {"state", "DISABLED"}});
  });
  cloud.Handle("services.disable", [](const Recorded& r, FakeCloud& c) {
    std::string name = r.params.at("name");
    c.Put("v1/" + name, {{"name", name}, {"state", "DISABLED"}});
    return Answer::JSON(c.NewOperation("operations", {{"name", name}, {"state", "DISABLED"}}));
  });
}

// The zone of a location: a zone itself, else the region's first zone.
std::string ZoneOf(const std::string& location) {
  return std::count(location.begin(), location.end(), '-') >= 2 ? location : location + "-a";
}

// The store key of a compute link ("https://.../compute/v1/projects/p/..."
// -> "projects/p/...").
std::string ComputeKey(const std::string& link) {
  std::size_t at = link.find("/projects/");
  return at == std::string::npos ? link : link.substr(at + 1);
}

json MemberOr(const json& object, const char* member, json fallback) {
  return object.is_object() && object.contains(member) && !object[member].is_null() ? object[member] : fallback;
}

// A pool as the API keeps it: RUNNING, with a self link and one instance
// group manager of its own (in the compute part of the store), whose
// target size is the pool's node count.
void StorePool(FakeCloud& c, const std::string& clusterPath, json pool) {
  const std::string name = pool.value("name", "");
  const std::string path = clusterPath + "/nodePools/" + name;
  auto [project, location] = ProjectAndLocation(clusterPath.substr(clusterPath.find('/') + 1));
  const std::string cluster = clusterPath.substr(clusterPath.rfind('/') + 1);
  const std::string zone = ZoneOf(location);
  const std::string manager = "mivo-" + cluster + "-" + name + "-grp";
  const std::string managerKey = "projects/" + project + "/zones/" + zone + "/instanceGroupManagers/" + manager;
  c.Put(managerKey, {{"name", manager},
                     {"zone", zone},
                     {"targetSize", MemberOr(pool, "initialNodeCount", 0)},
                     {"selfLink", kComputeHost + managerKey},
                     {"instanceGroup", kComputeHost + "projects/" + project + "/zones/" + zone + "/instanceGroups/" +
                                           manager}});
  pool["status"] = "RUNNING";
  pool["selfLink"] = kContainerHost + path;
  pool["instanceGroupUrls"] = json::array({kComputeHost + managerKey});
  c.Put(path, std::move(pool));
}

void RemovePool(FakeCloud& c, const std::string& poolPath) {
  if (auto pool = c.Resource(poolPath))
    for (const json& url : MemberOr(*pool, "instanceGroupUrls", json::array()))
      if (url.is_string()) c.Remove(ComputeKey(url.get<std::string>()));
  c.Remove(poolPath);
}

// The cluster's record lists its pools as they are, in the order they came,
// and the instance groups of all of them.
void SyncPools(FakeCloud& c, const std::string& clusterPath) {
  auto cluster = c.Resource(clusterPath);
  if (!cluster) return;
  std::vector<std::string> names;
  for (const json& np : MemberOr(*cluster, "nodePools", json::array()))
    if (np.is_object() && np.contains("name") && np["name"].is_string()) names.push_back(np["name"]);
  const std::string prefix = clusterPath + "/nodePools/";
  for (const auto& [path, object] : c.Resources())
    if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos &&
        std::find(names.begin(), names.end(), path.substr(prefix.size())) == names.end())
      names.push_back(path.substr(prefix.size()));
  json pools = json::array(), groups = json::array();
  for (const std::string& n : names) {
    auto pool = c.Resource(prefix + n);
    if (!pool) continue;
    for (const json& url : MemberOr(*pool, "instanceGroupUrls", json::array())) groups.push_back(url);
    pools.push_back(std::move(*pool));
  }
  (*cluster)["nodePools"] = std::move(pools);
  (*cluster)["instanceGroupUrls"] = std::move(groups);
  c.Put(clusterPath, std::move(*cluster));
}

// The store path of the object a request names ("v1beta1/" + its name).
std::string NamedPath(const Recorded& r) {
  auto it = r.params.find("name");
  return it == r.params.end() ? "" : "v1beta1/" + it->second;
}

bool IsPoolPath(const std::string& path) { return path.find("/nodePools/") != std::string::npos; }

std::string ClusterOfPool(const std::string& poolPath) { return poolPath.substr(0, poolPath.find("/nodePools/")); }

Answer NotFound(const std::string& path) {
  return Answer::Error(404, "Not found: " + path.substr(path.find('/') + 1) + ".", "notFound");
}

json BodyOf(const Recorded& r) {
  json body = r.body.empty() ? json::object() : json::parse(r.body, nullptr, false);
  return body.is_object() ? body : json::object();
}

// Sets `member` of `object` to `value`, removing it for null.
void SetOrErase(json& object, const std::string& member, const json& value) {
  if (value.is_null()) object.erase(member);
  else object[member] = value;
}

// A change of one object (the cluster or the pool the request names): 404
// when it is not there, else the change, the pools synchronised and an
// operation.
Answer Change(FakeCloud& c, const std::string& path, const std::function<void(json&)>& change) {
  auto object = c.Resource(path);
  if (!object) return NotFound(path);
  change(*object);
  c.Put(path, std::move(*object));
  SyncPools(c, IsPoolPath(path) ? ClusterOfPool(path) : path);
  return Answer::JSON(ContainerOperation(c, path.substr(path.find('/') + 1)));
}

// The members of a cluster update ({"update": {"desiredX": ...}}) and the
// cluster members they set.
constexpr std::pair<const char*, const char*> kDesiredMembers[] = {
    {"desiredMasterAuthorizedNetworksConfig", "masterAuthorizedNetworksConfig"},
    {"desiredAddonsConfig", "addonsConfig"},
    {"desiredClusterAutoscaling", "autoscaling"},
    {"desiredBinaryAuthorization", "binaryAuthorization"},
    {"desiredShieldedNodes", "shieldedNodes"},
    {"desiredLocations", "locations"},
    {"desiredLoggingService", "loggingService"},
    {"desiredMonitoringService", "monitoringService"},
    {"desiredMasterVersion", "currentMasterVersion"},
    {"desiredVerticalPodAutoscaling", "verticalPodAutoscaling"},
    {"desiredPodSecurityPolicyConfig", "podSecurityPolicyConfig"},
    {"desiredWorkloadIdentityConfig", "workloadIdentityConfig"},
    {"desiredResourceUsageExportConfig", "resourceUsageExportConfig"},
};

Answer UpdateCluster(FakeCloud& c, const std::string& path, const json& body) {
  const json update = MemberOr(body, "update", json::object());
  if (std::string pool = MemberOr(update, "desiredNodePoolId", "").get<std::string>(); !pool.empty()) {
    return Change(c, path + "/nodePools/" + pool, [&](json& np) {
      if (update.contains("desiredNodePoolAutoscaling")) np["autoscaling"] = update["desiredNodePoolAutoscaling"];
      if (update.contains("desiredImageType")) np["config"]["imageType"] = update["desiredImageType"];
      if (update.contains("desiredNodeVersion")) np["version"] = update["desiredNodeVersion"];
    });
  }
  if (update.contains("desiredNodeVersion")) {
    const std::string prefix = path + "/nodePools/";
    for (auto [p, np] : c.Resources())
      if (p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos) {
        np["version"] = update["desiredNodeVersion"];
        c.Put(p, np);
      }
  }
  return Change(c, path, [&](json& cluster) {
    for (const auto& [desired, member] : kDesiredMembers)
      if (update.contains(desired)) cluster[member] = update[desired];
    if (update.contains("desiredIntraNodeVisibilityConfig"))
      cluster["networkConfig"]["enableIntraNodeVisibility"] =
          MemberOr(update["desiredIntraNodeVisibilityConfig"], "enabled", false);
  });
}

Answer UpdatePool(FakeCloud& c, const std::string& path, const json& body) {
  return Change(c, path, [&](json& np) {
    if (body.contains("nodeVersion")) np["version"] = body["nodeVersion"];
    if (body.contains("imageType")) np["config"]["imageType"] = body["imageType"];
    if (body.contains("locations")) np["locations"] = body["locations"];
    if (body.contains("upgradeSettings")) np["upgradeSettings"] = body["upgradeSettings"];
  });
}

Answer Delete(FakeCloud& c, const std::string& path) {
  if (!c.Resource(path)) return NotFound(path);
  if (IsPoolPath(path)) {
    RemovePool(c, path);
    SyncPools(c, ClusterOfPool(path));
  } else {
    const std::string prefix = path + "/nodePools/";
    for (const auto& [p, object] : c.Resources())
      if (p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos) RemovePool(c, p);
    c.Remove(path);
  }
  return Answer::JSON(ContainerOperation(c, path.substr(path.find('/') + 1)));
}

void InstallContainer(FakeCloud& cloud, const KubeTarget& kube) {
  cloud.Handle("projects.locations.clusters.create", [kube](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object() || !body.contains("cluster") || !body["cluster"].is_object())
      return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    std::string parent = r.params.at("parent");
    json cluster = body["cluster"];
    std::string name = cluster.value("name", "");
    if (name.empty()) return Answer::Error(400, "Cluster.name must be specified.", "badRequest");
    std::string path = "v1beta1/" + parent + "/clusters/" + name;
    if (c.Resource(path)) return Answer::Error(409, "Already exists: " + path, "alreadyExists");
    auto [project, location] = ProjectAndLocation(parent);
    cluster["location"] = location;
    cluster["selfLink"] = kContainerHost + path;
    cluster["endpoint"] = kube.endpoint;
    cluster["status"] = "RUNNING";
    // The API answers with the ABAC setting even when it was not sent.
    if (!cluster.contains("legacyAbac")) cluster["legacyAbac"] = json::object();
    cluster["masterAuth"]["clusterCaCertificate"] = platform::Base64Encode(kube.ca_pem);
    // The cluster's network (the project's default one unless named) and
    // subnetwork, as the API reports them.
    std::string network = MemberOr(cluster, "network", "").get<std::string>();
    if (network.empty()) network = "projects/" + project + "/global/networks/default";
    cluster["networkConfig"]["network"] = network;
    if (std::string sub = MemberOr(cluster, "subnetwork", "").get<std::string>(); !sub.empty())
      cluster["networkConfig"]["subnetwork"] = sub;
    // A cluster created without pools gets the default one.
    json pools = MemberOr(cluster, "nodePools", json::array());
    if (!pools.is_array() || pools.empty())
      pools = json::array({{{"name", "default-pool"},
                            {"initialNodeCount", MemberOr(cluster, "initialNodeCount", 3)},
                            {"config", MemberOr(cluster, "nodeConfig", json::object())}}});
    json named = json::array();
    for (const json& np : pools) named.push_back({{"name", np.value("name", "")}});
    cluster["nodePools"] = named;
    c.Put(path, cluster);
    for (const json& np : pools) StorePool(c, path, np);
    SyncPools(c, path);
    return Answer::JSON(ContainerOperation(c, parent));
  });
  cloud.Handle("projects.locations.clusters.nodePools.create", [](const Recorded& r, FakeCloud& c) {
    json body = BodyOf(r);
    if (!body.contains("nodePool") || !body["nodePool"].is_object())
      return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    const std::string clusterPath = "v1beta1/" + r.params.at("parent");
    auto cluster = c.Resource(clusterPath);
    if (!cluster) return NotFound(clusterPath);
    json pool = body["nodePool"];
    const std::string name = pool.value("name", "");
    if (name.empty()) return Answer::Error(400, "NodePool.name must be specified.", "badRequest");
    if (c.Resource(clusterPath + "/nodePools/" + name))
      return Answer::Error(409, "Already exists: " + clusterPath + "/nodePools/" + name, "alreadyExists");
    StorePool(c, clusterPath, std::move(pool));
    SyncPools(c, clusterPath);
    return Answer::JSON(ContainerOperation(c, r.params.at("parent")));
  });
  // Clusters and pools share their paths' form: which one a request names
  // is read from the path.
  for (const char* id : {"projects.locations.clusters.delete", "projects.locations.clusters.nodePools.delete"})
    cloud.Handle(id, [](const Recorded& r, FakeCloud& c) { return Delete(c, NamedPath(r)); });
  for (const char* id : {"projects.locations.clusters.update", "projects.locations.clusters.nodePools.update"})
    cloud.Handle(id, [](const Recorded& r, FakeCloud& c) {
      const std::string path = NamedPath(r);
      return IsPoolPath(path) ? UpdatePool(c, path, BodyOf(r)) : UpdateCluster(c, path, BodyOf(r));
    });
  cloud.Handle("projects.locations.clusters.setMaintenancePolicy", [](const Recorded& r, FakeCloud& c) {
    json body = BodyOf(r);
    return Change(c, NamedPath(r), [&](json& cl) { SetOrErase(cl, "maintenancePolicy", MemberOr(body, "maintenancePolicy", nullptr)); });
  });
  cloud.Handle("projects.locations.clusters.setLegacyAbac", [](const Recorded& r, FakeCloud& c) {
    json body = BodyOf(r);
    return Change(c, NamedPath(r), [&](json& cl) {
      cl["legacyAbac"] = json::object();
      if (MemberOr(body, "enabled", false) == true) cl["legacyAbac"]["enabled"] = true;
    });
  });
  cloud.Handle("projects.locations.clusters.setNetworkPolicy", [](const Recorded& r, FakeCloud& c) {
    json body = BodyOf(r);
    return Change(c, NamedPath(r), [&](json& cl) { SetOrErase(cl, "networkPolicy", MemberOr(body, "networkPolicy", nullptr)); });
  });
  cloud.Handle("projects.locations.clusters.setResourceLabels", [](const Recorded& r, FakeCloud& c) {
    json body = BodyOf(r);
    return Change(c, NamedPath(r), [&](json& cl) {
      SetOrErase(cl, "resourceLabels", MemberOr(body, "resourceLabels", nullptr));
      cl["labelFingerprint"] = std::to_string(std::hash<std::string>{}(MemberOr(cl, "resourceLabels", json::object()).dump()));
    });
  });
  cloud.Handle("projects.locations.clusters.setMasterAuth", [](const Recorded& r, FakeCloud& c) {
    json body = BodyOf(r);
    return Change(c, NamedPath(r), [&](json& cl) {
      json auth = MemberOr(body, "update", json::object());
      auth["clusterCaCertificate"] = cl["masterAuth"].value("clusterCaCertificate", "");
      cl["masterAuth"] = std::move(auth);
    });
  });
  cloud.Handle("projects.locations.clusters.nodePools.setSize", [](const Recorded& r, FakeCloud& c) {
    json body = BodyOf(r);
    return Change(c, NamedPath(r), [&](json& np) {
      for (const json& url : MemberOr(np, "instanceGroupUrls", json::array())) {
        const std::string key = ComputeKey(url.get<std::string>());
        if (auto manager = c.Resource(key)) {
          (*manager)["targetSize"] = MemberOr(body, "nodeCount", 0);
          c.Put(key, std::move(*manager));
        }
      }
    });
  });
  for (auto [id, member] : {std::pair{"projects.locations.clusters.nodePools.setManagement", "management"},
                            std::pair{"projects.locations.clusters.nodePools.setAutoscaling", "autoscaling"}})
    cloud.Handle(id, [member](const Recorded& r, FakeCloud& c) {
      json body = BodyOf(r);
      return Change(c, NamedPath(r), [&](json& np) { SetOrErase(np, member, MemberOr(body, member, nullptr)); });
    });
  cloud.Handle("projects.locations.getServerConfig", [](const Recorded&, FakeCloud&) {
    return Answer::JSON({{"defaultClusterVersion", "1.16.13-mivo.1"},
                         {"validMasterVersions", {"1.17.9-mivo.6", "1.16.13-mivo.1", "1.15.12-mivo.20"}},
                         {"validNodeVersions", {"1.17.9-mivo.6", "1.16.13-mivo.1", "1.15.12-mivo.20"}}});
  });
}

// Folders, service accounts and their keys, custom roles, organization
// policies, service-networking connections, managed services, runtime
// configuration variables, the projects' usage export and users' SSH keys.
void InstallProjectGroup(FakeCloud& cloud) {
  using namespace provider::projects::projecttest;
  // The handlers keep their state in what they hold themselves.
  FolderCloud folders(cloud);
  IamCloud iam(cloud);
  NetworkingCloud networking(cloud);
  PolicyCloud policies(cloud);
  OsLoginCloud keys(cloud);
  InstallManagedServices(cloud);
  InstallVariableUpdates(cloud);
  InstallUsageExport(cloud);
}

}  // namespace

std::vector<std::string> Names() {
  return {"projects", "container", "storage", "storagetransfer", "sql", "dns", "functions",
          "hadrin", "stavrum", "streyl", "composer", "kms", "projectgroup", "computeprojects"};
}

namespace {

platform::Error UnknownSet(const std::string& n) {
  std::string known;
  for (const std::string& name : Names()) known += (known.empty() ? "" : ", ") + name;
  return platform::Error(platform::Sprintf("unknown API set %q (known: %s)", n, known));
}

}  // namespace

platform::Result<std::vector<const platform::rest::Service*>> ServicesOf(const std::vector<std::string>& names) {
  std::vector<const platform::rest::Service*> out;
  for (const std::string& n : names) {
    if (n == "projects") {
      for (const auto* s : provider::projects::projecttest::ProjectCloud::Services()) out.push_back(s);
    } else if (n == "container") {
      out.push_back(&cli::kesh::kContainer);
      // The provider's cluster and node-pool calls, and the instance group
      // managers of the pools.
      out.push_back(&provider::core::api::ContainerV1beta1::Service());
      out.push_back(&provider::core::api::ComputeV1::Service());
      out.push_back(&provider::core::api::ComputeBeta::Service());
    } else if (n == "storage") {
      for (const auto* s : provider::storage::storagetest::StorageCloud::Services()) out.push_back(s);
      static const platform::rest::Service* at_endpoint =
          Rebased(provider::core::api::StorageV1::Service(), "", "storage/v1/");
      out.push_back(at_endpoint);
    } else if (n == "storagetransfer") {
      for (const auto* s : provider::storage::storagetest::TransferServices()) out.push_back(s);
    } else if (n == "sql") {
      for (const auto* s : provider::databases::sqltest::SqlAdminCloud::Services()) out.push_back(s);
    } else if (n == "dns") {
      out.push_back(&provider::dns_build_scheduling::dnstest::DnsCloud::Service());
      static const platform::rest::Service* at_endpoint =
          Rebased(provider::dns_build_scheduling::dnstest::DnsCloud::Service(), "dns/v1/", "dns/v1beta2/");
      out.push_back(at_endpoint);
    } else if (n == "functions") {
      for (const auto* s : provider::hosting::hostingtest::CloudFunctionsServices()) out.push_back(s);
    } else if (n == "hadrin") {
      for (const auto* s : provider::analytics::analyticstest::HadrinServices()) out.push_back(s);
    } else if (n == "stavrum") {
      // Served by the generic store's route alone.
    } else if (n == "streyl") {
      for (const auto* s : provider::analytics::analyticstest::StreylServices()) out.push_back(s);
    } else if (n == "composer") {
      for (const auto* s : provider::analytics::analyticstest::ComposerServices()) out.push_back(s);
    } else if (n == "kms") {
      for (const auto* s : provider::security::kmstest::KmsServices()) out.push_back(s);
    } else if (n == "projectgroup") {
      for (const auto* s : provider::projects::projecttest::GroupServices()) out.push_back(s);
      out.push_back(&provider::core::api::IamCredentialsV1::Service());
      out.push_back(&provider::projects::projecttest::OsLoginCloud::Service());
    } else if (n == "computeprojects") {
      for (const auto* s : provider::network::nettest::ComputeProjectsCloud::Services()) out.push_back(s);
    } else {
      return platform::Fail(UnknownSet(n));
    }
  }
  return out;
}

platform::Status Install(FakeCloud& cloud, const std::vector<std::string>& names, const KubeTarget& kube) {
  for (const std::string& n : names) {
    if (n == "projects") {
      InstallProjects(cloud);
    } else if (n == "container") {
      // Without a Kubernetes API the clusters point at an address of this
      // machine that nothing serves, with the fake cloud's own CA.
      KubeTarget target = kube;
      if (target.endpoint.empty()) target.endpoint = "127.0.0.1:9";
      if (target.ca_pem.empty()) {
        std::ifstream in(cloud.CAFile());
        target.ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      InstallContainer(cloud, target);
    } else if (n == "storage") {
      // The handlers keep their state in what they hold themselves.
      provider::storage::storagetest::StorageCloud storage(cloud);
      provider::storage::storagetest::InstallNotifications(cloud);
    } else if (n == "storagetransfer") {
      provider::storage::storagetest::InstallTransferJobs(cloud);
    } else if (n == "sql") {
      // Likewise the sql admin handlers.
      provider::databases::sqltest::SqlAdminCloud sql(cloud);
    } else if (n == "dns") {
      // The handlers keep the record sets and changes in the fake's store.
      provider::dns_build_scheduling::dnstest::DnsCloud dns(cloud);
    } else if (n == "functions") {
      provider::hosting::hostingtest::InstallCloudFunctions(cloud);
    } else if (n == "hadrin") {
      provider::analytics::analyticstest::InstallHadrinClusters(cloud);
      // Jobs end at once on the real clock: the first poll sees them done.
      provider::analytics::analyticstest::InstallHadrinJobs(
          cloud, {.states = {{"PENDING", std::chrono::milliseconds(0)}, {"DONE", std::chrono::milliseconds(0)}},
                  .cancel_after = std::chrono::milliseconds(0)});
    } else if (n == "stavrum") {
      cloud.AddRoute(provider::analytics::analyticstest::StavrumTablesRoute());
    } else if (n == "streyl") {
      // Jobs run at once and stop at once on the real clock.
      provider::analytics::analyticstest::InstallStreylJobs(
          cloud, {.running_after = std::chrono::milliseconds(0), .stop_after = std::chrono::milliseconds(0)});
    } else if (n == "composer") {
      provider::analytics::analyticstest::InstallComposerEnvironments(cloud);
    } else if (n == "kms") {
      provider::security::kmstest::InstallKmsAndSecrets(cloud);
    } else if (n == "projectgroup") {
      InstallProjectGroup(cloud);
    } else if (n == "computeprojects") {
      provider::network::nettest::ComputeProjectsCloud projects(cloud);
    } else {
      return platform::Fail(UnknownSet(n));
    }
  }
  return platform::Ok();
}

std::string ClusterPath(const std::string& project, const std::string& location, const std::string& name) {
  return "v1beta1/projects/" + project + "/locations/" + location + "/clusters/" + name;
}

}  // namespace torvane_testing::standins
