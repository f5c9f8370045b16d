#include "testing/programs/standin_apis.h"

#include <algorithm>
#include <deque>

#include <nlohmann/json.hpp>

#include "cli/pkg/kesh/services.h"
#include "platform/base64.h"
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
    if (cluster.contains("nodePools") && cluster["nodePools"].is_array()) {
      for (json& np : cluster["nodePools"]) {
        np["status"] = "RUNNING";
        np["selfLink"] = kContainerHost + path + "/nodePools/" + np.value("name", "");
        c.Put(path + "/nodePools/" + np.value("name", ""), np);
      }
    }
    c.Put(path, cluster);
    return Answer::JSON(ContainerOperation(c, parent));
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
      if (kube.endpoint.empty() || kube.ca_pem.empty())
        return platform::Fail("the container API needs the Kubernetes API's endpoint and CA");
      InstallContainer(cloud, kube);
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
