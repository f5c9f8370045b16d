#include "testing/programs/standin_apis.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "cli/pkg/kesh/services.h"
#include "platform/base64.h"
#include "platform/constants.h"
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
#include "testing/fakegrpc/fake_iam_server.h"

namespace torvane_testing::standins {

using fakecloud::Answer;
using fakecloud::FakeCloud;
using fakecloud::Recorded;
using nlohmann::json;

namespace {

const std::string kContainerHost = "https://container." + std::string(platform::constants::ServiceHostSuffix) + "/";
// Compute links name the service's own host, whatever endpoint was called.
const std::string kComputeHost = "https://" + std::string(platform::constants::ComputeSelfLinkHost) + "/compute/v1/";
const std::string kServiceAccountDomain = "." + std::string(platform::constants::ServiceAccountEmailDomain);
const std::string kIdentityNamespaceSuffix = "." + std::string(platform::constants::IdentityNamespaceSuffix);
// The versions a cluster can run and that of new clusters, as the server
// configuration reports them.
const std::string kMasterVersions[] = {"1.17.9-mivo.6", "1.16.13-mivo.1", "1.15.12-mivo.20"};
const std::string kDefaultVersion = kMasterVersions[1];

json MemberOr(const json& object, const char* member, json fallback) {
  return object.is_object() && object.contains(member) && !object[member].is_null() ? object[member] : fallback;
}

json BodyOf(const Recorded& r) {
  json body = r.body.empty() ? json::object() : json::parse(r.body, nullptr, false);
  return body.is_object() ? body : json::object();
}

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

// The number of a project held ("" when it is not).
std::string ProjectNumber(const FakeCloud& c, const std::string& project) {
  auto record = c.Resource("v1/projects/" + project);
  return record && record->contains("projectNumber") && (*record)["projectNumber"].is_string()
             ? (*record)["projectNumber"].get<std::string>()
             : "";
}

// A service of a project as service usage reports it: named by the
// project's number, with the service's own configuration.
json ServiceRecord(const FakeCloud& c, const std::string& project, const std::string& service, const char* state) {
  std::string number = ProjectNumber(c, project);
  std::string parent = "projects/" + (number.empty() ? project : number);
  return {{"name", parent + "/services/" + service},
          {"parent", parent},
          {"state", state},
          {"config", {{"name", service}, {"title", service.substr(0, service.find('.'))}}}};
}

// "projects/P/services/S" split into P and S.
std::pair<std::string, std::string> ProjectAndService(const std::string& name) {
  const std::string projects = "projects/", services = "/services/";
  std::size_t at = name.find(services);
  if (!name.starts_with(projects) || at == std::string::npos) return {"", ""};
  return {name.substr(projects.size(), at - projects.size()), name.substr(at + services.size())};
}

bool ServiceEnabled(const FakeCloud& c, const std::string& project, const std::string& service) {
  auto record = c.Resource("v1/projects/" + project + "/services/" + service);
  return record && record->value("state", "") == "ENABLED";
}

// The answer of a call on a project where the service's API is off.
Answer ApiDisabled(const std::string& api, const std::string& project) {
  return Answer::Error(403,
                       api + " has not been used in project " + project +
                           " before or it is disabled. Enable it by enabling the service on the project.",
                       "accessNotConfigured");
}

// The network every project gets when its compute API is turned on.
void PutDefaultNetwork(FakeCloud& c, const std::string& project) {
  const std::string key = "projects/" + project + "/global/networks/default";
  if (c.Resource(key)) return;
  c.Put(key, {{"kind", "compute#network"},
              {"id", std::to_string(std::hash<std::string>{}(key) % 10000000000000000000ull)},
              {"creationTimestamp", "2021-01-01T00:00:00.000-00:00"},
              {"name", "default"},
              {"description", "Default network for the project"},
              {"selfLink", kComputeHost + key},
              {"autoCreateSubnetworks", true},
              {"routingConfig", {{"routingMode", "REGIONAL"}}}});
}

// What a policy member names must exist: a service account of the IAM
// set, the identity namespace of a project with a cluster that serves it.
// The text of the refusal, none when the member is fine.
std::optional<std::string> MemberProblem(const FakeCloud& c, const fakegrpc::FakeIamServer* iam,
                                         const std::string& member) {
  const std::string prefix = "serviceAccount:";
  if (!member.starts_with(prefix)) return std::nullopt;
  const std::string account = member.substr(prefix.size());
  if (std::size_t open = account.find('['); open != std::string::npos) {
    const std::string ns = account.substr(0, open);
    if (!ns.ends_with(kIdentityNamespaceSuffix)) return std::nullopt;
    for (const auto& [path, object] : c.Resources())
      if (path.starts_with("v1beta1/projects/") && path.find("/nodePools/") == std::string::npos &&
          path.find("/clusters/") != std::string::npos &&
          MemberOr(MemberOr(object, "workloadIdentityConfig", json::object()), "identityNamespace", "") == ns)
        return std::nullopt;
    return "Identity Pool does not exist (" + ns + ").";
  }
  if (!iam || !account.ends_with(kServiceAccountDomain)) return std::nullopt;
  for (const auto& [name, held] : iam->ServiceAccounts())
    if (held.email() == account) return std::nullopt;
  return "Service account " + account + " does not exist.";
}

// Bindings as the service keeps them: none without members; the version 3
// only where a binding has a condition.
json KeptPolicy(json policy, const std::string& etag) {
  json bindings = json::array();
  bool conditional = false;
  for (const json& b : MemberOr(policy, "bindings", json::array()))
    if (b.is_object() && !MemberOr(b, "members", json::array()).empty()) {
      conditional = conditional || b.contains("condition");
      bindings.push_back(b);
    }
  json kept = {{"version", conditional ? 3 : 1}, {"etag", etag}};
  if (!bindings.empty()) kept["bindings"] = std::move(bindings);
  if (policy.contains("auditConfigs")) kept["auditConfigs"] = policy["auditConfigs"];
  return kept;
}

void InstallProjects(FakeCloud& cloud, const fakegrpc::FakeIamServer* iam) {
  // The project handlers keep their state in what they hold themselves.
  provider::projects::projecttest::ProjectCloud projects(cloud);
  // The projects held that the filter keeps: terms "KEY:VALUE" or
  // "KEY=VALUE" joined by blanks or AND, each of them to match ("*" in a
  // value stands for any text; "id" is the project id, "labels.K" a label).
  cloud.Handle("projects.list", [](const Recorded& r, FakeCloud& c) {
    auto filter = r.query.find("filter");
    std::vector<std::pair<std::string, std::string>> terms;
    if (filter != r.query.end()) {
      std::string text = filter->second;
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string term = text.substr(at, end - at);
        at = end + 1;
        std::size_t op = term.find_first_of(":=");
        if (term.empty() || term == "AND" || op == std::string::npos) continue;
        std::string value = term.substr(op + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        terms.emplace_back(term.substr(0, op), value);
      }
    }
    auto matches = [](const json& project, const std::string& key, const std::string& value) {
      const json* member = nullptr;
      if (key == "id" || key == "projectId") member = project.contains("projectId") ? &project["projectId"] : nullptr;
      else if (key.starts_with("labels.") && project.contains("labels") && project["labels"].contains(key.substr(7)))
        member = &project["labels"][key.substr(7)];
      else if (project.contains(key)) member = &project[key];
      if (!member || !member->is_string()) return false;
      std::string pattern;
      for (char ch : value) pattern += ch == '*' ? std::string(".*") : RE2::QuoteMeta(std::string(1, ch));
      return RE2::FullMatch(member->get<std::string>(), pattern);
    };
    json listed = json::array();
    for (const auto& [key, project] : c.Resources()) {
      if (!key.starts_with("v1/projects/") || key.find('/', 12) != std::string::npos || !project.is_object()) continue;
      if (std::all_of(terms.begin(), terms.end(), [&](const auto& t) { return matches(project, t.first, t.second); }))
        listed.push_back(project);
    }
    return Answer::JSON(listed.empty() ? json::object() : json{{"projects", listed}});
  });
  // The organizations whose domain (their display name) or directory
  // customer the filter names ("domain=example.com").
  cloud.Handle("organizations.search", [](const Recorded& r, FakeCloud& c) {
    const std::string filter = MemberOr(BodyOf(r), "filter", "").get<std::string>();
    const std::size_t eq = filter.find('=');
    const std::string key = eq == std::string::npos ? "" : filter.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : filter.substr(eq + 1);
    json found = json::array();
    for (const auto& [path, org] : c.Resources()) {
      if (!path.starts_with("v1/organizations/") || path.find('/', 17) != std::string::npos || !org.is_object()) continue;
      const json owner = MemberOr(org, "owner", json::object());
      if ((key == "domain" && MemberOr(org, "displayName", "") == value) ||
          (key == "directorycustomerid" && MemberOr(owner, "directoryCustomerId", "") == value))
        found.push_back(org);
    }
    return Answer::JSON(found.empty() ? json::object() : json{{"organizations", found}});
  });
  // A service reads as disabled until it is enabled.
  cloud.Handle("services.get", [](const Recorded& r, FakeCloud& c) {
    std::string name = r.params.contains("name") ? r.params.at("name") : r.path.substr(4);
    auto [project, service] = ProjectAndService(name);
    if (auto stored = c.Resource("v1/" + name)) return Answer::JSON(*stored);
    return Answer::JSON(ServiceRecord(c, project, service, "DISABLED"));
  });
  // Turning the compute API on gives the project its default network.
  cloud.Handle("services.enable", [](const Recorded& r, FakeCloud& c) {
    std::string name = r.params.at("name");
    auto [project, service] = ProjectAndService(name);
    json record = ServiceRecord(c, project, service, "ENABLED");
    c.Put("v1/" + name, record);
    if (service == "compute." + std::string(platform::constants::ServiceHostSuffix)) PutDefaultNetwork(c, project);
    return Answer::JSON(c.NewOperation("operations", {{"service", record}}));
  });
  cloud.Handle("services.disable", [](const Recorded& r, FakeCloud& c) {
    std::string name = r.params.at("name");
    auto [project, service] = ProjectAndService(name);
    json record = ServiceRecord(c, project, service, "DISABLED");
    c.Put("v1/" + name, record);
    return Answer::JSON(c.NewOperation("operations", {{"service", record}}));
  });
  // The list takes the filter on the state ("state:ENABLED"), as the
  // service does: a disabled service is not listed as enabled.
  cloud.Handle("services.list", [](const Recorded& r, FakeCloud& c) {
    const std::string prefix = "v1/" + r.params.at("parent") + "/services/";
    std::string state;
    if (auto f = r.query.find("filter"); f != r.query.end() && f->second.starts_with("state:"))
      state = f->second.substr(6);
    json services = json::array();
    for (const auto& [key, record] : c.Resources()) {
      if (!key.starts_with(prefix) || key.find('/', prefix.size()) != std::string::npos) continue;
      if (!state.empty() && !(record.is_object() && record.value("state", "") == state)) continue;
      services.push_back(record);
    }
    return Answer::JSON({{"services", services}});
  });
  // A project's policy: a new project's names its owner; a write must carry
  // the etag held (or none) and name members that exist, and gets a fresh
  // etag.
  auto etags = std::make_shared<std::atomic<int>>(1);
  cloud.Handle("projects.getIamPolicy", [](const Recorded& r, FakeCloud& c) {
    const std::string project = r.params.at("resource");
    if (ProjectNumber(c, project).empty())
      return Answer::Error(403, "The caller does not have permission", "forbidden");
    if (auto held = c.Resource("policies/" + project)) return Answer::JSON(*held);
    json initial = KeptPolicy({{"bindings", {{{"role", "roles/owner"}, {"members", {"user:owner@example.test"}}}}}},
                              "BwAAAAAAAAA=");
    c.Put("policies/" + project, initial);
    return Answer::JSON(initial);
  });
  cloud.Handle("projects.setIamPolicy", [iam, etags](const Recorded& r, FakeCloud& c) {
    const std::string project = r.params.at("resource");
    if (ProjectNumber(c, project).empty())
      return Answer::Error(403, "The caller does not have permission", "forbidden");
    json policy = MemberOr(BodyOf(r), "policy", json::object());
    const std::string key = "policies/" + project;
    const std::string held = MemberOr(c.Resource(key).value_or(json::object()), "etag", "BwAAAAAAAAA=");
    if (std::string sent = MemberOr(policy, "etag", ""); !sent.empty() && sent != held)
      return Answer::Error(409, "There were concurrent policy changes. Please retry the whole read-modify-write "
                                "with exponential backoff.", "aborted");
    for (const json& b : MemberOr(policy, "bindings", json::array()))
      for (const json& m : MemberOr(b, "members", json::array()))
        if (m.is_string())
          if (auto problem = MemberProblem(c, iam, m.get<std::string>())) return Answer::Error(400, *problem, "badRequest");
    json kept = KeptPolicy(policy, platform::Sprintf("BwX%06d", etags->fetch_add(1)));
    c.Put(key, kept);
    return Answer::JSON(kept);
  });
}

// The zone of a location: a zone itself, else the region's first zone.
std::string ZoneOf(const std::string& location) {
  return std::count(location.begin(), location.end(), '-') >= 2 ? location : location + "-a";
}

// The zones a cluster's nodes run in, as the service answers them: those
// the create names (a zonal cluster's own zone among them), else the zone
// of a zonal cluster, or three zones of a regional cluster's region.
json NodeLocations(const json& cluster, const std::string& location) {
  if (json named = MemberOr(cluster, "locations", json::array()); named.is_array() && !named.empty()) return named;
  if (ZoneOf(location) == location) return json::array({location});
  return json::array({location + "-a", location + "-b", location + "-c"});
}

// The store key of a compute link ("https://.../compute/v1/projects/p/..."
// -> "projects/p/...").
std::string ComputeKey(const std::string& link) {
  std::size_t at = link.find("/projects/");
  return at == std::string::npos ? link : link.substr(at + 1);
}

// A node configuration as the service answers it: the machines' defaults
// (machine type, boot disk's size and type, image, service account) where
// the request names none. Scopes, tags, labels and metadata stay as sent.
json WithNodeDefaults(json config) {
  if (!config.is_object()) config = json::object();
  for (const auto& [member, value] : {std::pair<const char*, json>{"machineType", "n1-standard-1"},
                                      {"diskSizeGb", 100},
                                      {"diskType", "pd-standard"},
                                      {"imageType", "COS"},
                                      {"serviceAccount", "default"}}) {
    const json held = MemberOr(config, member, json());
    if (held.is_null() || held == "" || held == 0) config[member] = value;
  }
  return config;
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
  pool["config"] = WithNodeDefaults(MemberOr(pool, "config", json::object()));
  pool["instanceGroupUrls"] = json::array({kComputeHost + managerKey});
  // The service's own: the nodes' version is the cluster's unless named, a
  // range of pod addresses per node, the pool's zones (the cluster's unless
  // it names its own).
  const json held = c.Resource(clusterPath).value_or(json::object());
  if (MemberOr(pool, "version", "").get<std::string>().empty())
    pool["version"] = MemberOr(held, "currentNodeVersion", kDefaultVersion);
  pool["podIpv4CidrSize"] = 24;
  if (json named = MemberOr(pool, "locations", json::array()); !named.is_array() || named.empty())
    pool["locations"] = MemberOr(held, "locations", json::array({zone}));
  c.Put(path, std::move(pool));
}

void RemovePool(FakeCloud& c, const std::string& poolPath) {
  if (auto pool = c.Resource(poolPath))
    for (const json& url : MemberOr(*pool, "instanceGroupUrls", json::array()))
      if (url.is_string()) c.Remove(ComputeKey(url.get<std::string>()));
  c.Remove(poolPath);
}

// Whether version text `a` comes before `b`, their numbers compared in turn
// ("1.16.13-mivo.1" before "1.17.9-mivo.6").
bool VersionBefore(const std::string& a, const std::string& b) {
  auto numbers = [](const std::string& v) {
    std::vector<long long> out;
    long long n = -1;
    for (char ch : v) {
      if (ch >= '0' && ch <= '9') {
        n = (n < 0 ? 0 : n * 10) + (ch - '0');
      } else if (n >= 0) {
        out.push_back(n);
        n = -1;
      }
    }
    if (n >= 0) out.push_back(n);
    return out;
  };
  return numbers(a) < numbers(b);
}

// The cluster's record lists its pools as they are, in the order they came,
// and the instance groups of all of them; its nodes' version is the oldest
// its pools run.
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
  long long nodes = 0;
  for (const std::string& n : names) {
    auto pool = c.Resource(prefix + n);
    if (!pool) continue;
    for (const json& url : MemberOr(*pool, "instanceGroupUrls", json::array())) {
      groups.push_back(url);
      if (auto manager = url.is_string() ? c.Resource(ComputeKey(url.get<std::string>())) : std::nullopt)
        nodes += MemberOr(*manager, "targetSize", 0).get<long long>();
    }
    pools.push_back(std::move(*pool));
  }
  std::string oldest;
  for (const json& np : pools)
    if (std::string v = MemberOr(np, "version", "").get<std::string>(); !v.empty() && (oldest.empty() || VersionBefore(v, oldest)))
      oldest = v;
  if (!oldest.empty()) (*cluster)["currentNodeVersion"] = oldest;
  (*cluster)["nodePools"] = std::move(pools);
  (*cluster)["instanceGroupUrls"] = std::move(groups);
  (*cluster)["currentNodeCount"] = nodes;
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
  // An image type that names no pool is the default pool's: the one of
  // that name, or the cluster's only pool.
  if (update.contains("desiredImageType")) {
    const std::string prefix = path + "/nodePools/";
    std::vector<std::string> held;
    for (const auto& [p, np] : c.Resources())
      if (p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos) held.push_back(p);
    std::string pool = prefix + "default-pool";
    if (!c.Resource(pool) && held.size() == 1) pool = held.front();
    if (auto np = c.Resource(pool)) {
      (*np)["config"]["imageType"] = update["desiredImageType"];
      c.Put(pool, std::move(*np));
    }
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
    if (update.contains("desiredImageType") && cluster.contains("nodeConfig") && cluster["nodeConfig"].is_object())
      cluster["nodeConfig"]["imageType"] = update["desiredImageType"];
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

void RemovePeeringOf(FakeCloud& c, const std::string& clusterPath, const json& cluster);

Answer Delete(FakeCloud& c, const std::string& path) {
  if (!c.Resource(path)) return NotFound(path);
  if (IsPoolPath(path)) {
    RemovePool(c, path);
    SyncPools(c, ClusterOfPool(path));
  } else {
    const std::string prefix = path + "/nodePools/";
    for (const auto& [p, object] : c.Resources())
      if (p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos) RemovePool(c, p);
    RemovePeeringOf(c, path, *c.Resource(path));
    c.Remove(path);
  }
  return Answer::JSON(ContainerOperation(c, path.substr(path.find('/') + 1)));
}

std::string LastSegment(const std::string& link) { return link.substr(link.rfind('/') + 1); }

// The compute key of a project's network named by name or link.
std::string NetworkKey(const std::string& project, const std::string& network) {
  return network.find('/') == std::string::npos ? "projects/" + project + "/global/networks/" + network
                                                : ComputeKey(network);
}

// The address of the control plane in a private cluster's range: its
// second host ("172.16.0.0/28" -> "172.16.0.2").
std::string PrivateEndpoint(const std::string& cidr) {
  std::string base = cidr.substr(0, cidr.find('/'));
  std::size_t dot = base.rfind('.');
  if (dot == std::string::npos) return base;
  return base.substr(0, dot + 1) + std::to_string(std::atoi(base.c_str() + dot + 1) + 2);
}

// A private cluster's control plane lives in a network of the service's
// own, peered with the cluster's network: the cluster's record names the
// peering and the control plane's addresses, and the network carries the
// peering, as the service made it (subnet routes exchanged, no custom
// routes). A private cluster needs its range, IP aliases and a network
// that exists; anything else is refused.
std::optional<Answer> MakePrivate(FakeCloud& c, const std::string& project, const std::string& clusterPath,
                                  const std::string& network, json& cluster, const KubeTarget& kube) {
  json& config = cluster["privateClusterConfig"];
  if (!config.is_object() || MemberOr(config, "enablePrivateNodes", false) != true) {
    if (config.is_object() && config.empty()) cluster.erase("privateClusterConfig");
    return std::nullopt;
  }
  const std::string cidr = MemberOr(config, "masterIpv4CidrBlock", "").get<std::string>();
  if (cidr.empty())
    return Answer::Error(400, "Cluster.private_cluster_config.master_ipv4_cidr_block must be specified for private "
                              "clusters.", "badRequest");
  if (MemberOr(MemberOr(cluster, "ipAllocationPolicy", json::object()), "useIpAliases", false) != true)
    return Answer::Error(400, "Private clusters require IP aliases (ip_allocation_policy.use_ip_aliases).", "badRequest");
  const std::string key = NetworkKey(project, network);
  auto held = c.Resource(key);
  if (!held) return Answer::Error(400, "Network \"" + LastSegment(network) + "\" does not exist.", "badRequest");
  const std::size_t id = std::hash<std::string>{}(clusterPath);
  const std::string peering = platform::Sprintf("mivo-%08x-%04x-peer", static_cast<unsigned>(id & 0xffffffffu),
                                                static_cast<unsigned>((id >> 32) & 0xffffu));
  config["peeringName"] = peering;
  config["privateEndpoint"] = PrivateEndpoint(cidr);
  config["publicEndpoint"] = kube.endpoint.substr(0, kube.endpoint.rfind(':'));
  json peerings = MemberOr(*held, "peerings", json::array());
  peerings.push_back({{"name", peering},
                      {"network", kComputeHost + platform::Sprintf("projects/mivo-tenant-%06x/global/networks/%s-net",
                                                                   static_cast<unsigned>(id & 0xffffffu),
                                                                   peering.substr(0, peering.size() - 5))},
                      {"state", "ACTIVE"},
                      {"stateDetails", "[2021-01-01T00:00:00.000-00:00]: Connected."},
                      {"autoCreateRoutes", true},
                      {"exchangeSubnetRoutes", true}});
  (*held)["peerings"] = std::move(peerings);
  c.Put(key, std::move(*held));
  return std::nullopt;
}

// A deleted private cluster takes its peering along.
void RemovePeeringOf(FakeCloud& c, const std::string& clusterPath, const json& cluster) {
  const std::string peering =
      MemberOr(MemberOr(cluster, "privateClusterConfig", json::object()), "peeringName", "").get<std::string>();
  if (peering.empty()) return;
  auto [project, location] = ProjectAndLocation(clusterPath.substr(clusterPath.find('/') + 1));
  const std::string key = NetworkKey(project, MemberOr(cluster, "network", "default").get<std::string>());
  auto network = c.Resource(key);
  if (!network) return;
  json kept = json::array();
  for (const json& p : MemberOr(*network, "peerings", json::array()))
    if (MemberOr(p, "name", "") != peering) kept.push_back(p);
  if (kept.empty()) network->erase("peerings");
  else (*network)["peerings"] = std::move(kept);
  c.Put(key, std::move(*network));
}

// A global compute operation on a network, done when the cloud's operations
// are: the record names the service's own host in its links; its later
// reads are the fake's.
json NetworkOperation(FakeCloud& c, const Recorded& r, const std::string& type, const std::string& key) {
  json made = c.NewOperation("", json::object());
  const std::string version = r.path.find("/compute/beta/") != std::string::npos ? "beta" : "v1";
  const std::string host = "https://" + std::string(platform::constants::ComputeSelfLinkHost) + "/compute/" + version + "/";
  const std::string project = r.params.at("project");
  const std::string name = made["name"];
  return {{"kind", "compute#operation"},
          {"id", std::to_string(std::hash<std::string>{}(name) % 10000000000000000000ull)},
          {"name", name},
          {"operationType", type},
          {"targetLink", host + key},
          {"status", made["status"] == "DONE" ? "DONE" : "PENDING"},
          {"progress", made["status"] == "DONE" ? 100 : 0},
          {"selfLink", host + "projects/" + project + "/global/operations/" + name}};
}

// The switches of a peering that a request may set; the service keeps a
// switch that is off by leaving it out.
constexpr const char* kPeeringSwitches[] = {"exportCustomRoutes", "importCustomRoutes",
                                            "exportSubnetRoutesWithPublicIp", "importSubnetRoutesWithPublicIp"};

void InstallPeerings(FakeCloud& cloud) {
  // Only the route switches of a peering change; the others are the
  // service's.
  cloud.Handle("networks.updatePeering", [](const Recorded& r, FakeCloud& c) {
    const std::string key = "projects/" + r.params.at("project") + "/global/networks/" + r.params.at("network");
    auto network = c.Resource(key);
    if (!network) return Answer::Error(404, "The resource '" + key + "' was not found", "notFound");
    const json want = MemberOr(BodyOf(r), "networkPeering", json::object());
    const std::string name = MemberOr(want, "name", "").get<std::string>();
    json peerings = MemberOr(*network, "peerings", json::array());
    auto it = std::find_if(peerings.begin(), peerings.end(), [&](const json& p) { return MemberOr(p, "name", "") == name; });
    if (name.empty() || it == peerings.end())
      return Answer::Error(400, "There is no peering named '" + name + "' on network '" + r.params.at("network") + "'.",
                           "invalid");
    for (const char* member : kPeeringSwitches)
      if (want.contains(member) && want[member].is_boolean()) {
        if (want[member] == true) (*it)[member] = true;
        else it->erase(member);
      }
    (*network)["peerings"] = std::move(peerings);
    c.Put(key, std::move(*network));
    return Answer::JSON(NetworkOperation(c, r, "updatePeering", key));
  });
  // A new peering names the peer network by its link.
  cloud.Handle("networks.addPeering", [](const Recorded& r, FakeCloud& c) {
    const std::string key = "projects/" + r.params.at("project") + "/global/networks/" + r.params.at("network");
    auto network = c.Resource(key);
    if (!network) return Answer::Error(404, "The resource '" + key + "' was not found", "notFound");
    const json body = BodyOf(r);
    json want = MemberOr(body, "networkPeering", json::object());
    const std::string name = MemberOr(want, "name", MemberOr(body, "name", "")).get<std::string>();
    const std::string peer = MemberOr(want, "network", MemberOr(body, "peerNetwork", "")).get<std::string>();
    if (name.empty()) return Answer::Error(400, "Invalid value for field 'networkPeering.name': ''.", "invalid");
    if (peer.empty())
      return Answer::Error(400, "Invalid value for field 'networkPeering.network': ''. The peer network must be named.",
                           "invalid");
    json peerings = MemberOr(*network, "peerings", json::array());
    for (const json& p : peerings)
      if (MemberOr(p, "name", "") == name)
        return Answer::Error(400, "A peering named '" + name + "' already exists on network '" + r.params.at("network") + "'.",
                             "alreadyExists");
    json peering = {{"name", name},
                    {"network", peer.starts_with("https://") ? peer : kComputeHost + ComputeKey(peer)},
                    {"state", "ACTIVE"},
                    {"stateDetails", "[2021-01-01T00:00:00.000-00:00]: Connected."},
                    {"autoCreateRoutes", true},
                    {"exchangeSubnetRoutes", true}};
    for (const char* member : kPeeringSwitches)
      if (MemberOr(want, member, false) == true) peering[member] = true;
    peerings.push_back(std::move(peering));
    (*network)["peerings"] = std::move(peerings);
    c.Put(key, std::move(*network));
    return Answer::JSON(NetworkOperation(c, r, "addPeering", key));
  });
}

// Repositories of the source-repository API, named by project and
// repository, each with the address it is cloned from (an empty one reports
// no size); the API must be on in the project.
void InstallSourceRepo(FakeCloud& cloud) {
  const std::string api = "sourcerepo." + std::string(platform::constants::ServiceHostSuffix);
  auto refused = [api](const FakeCloud& c, const std::string& project) -> std::optional<Answer> {
    if (ProjectNumber(c, project).empty())
      return Answer::Error(403, "The caller does not have permission", "forbidden");
    if (!ServiceEnabled(c, project, api)) return ApiDisabled("Cloud Source Repositories API", project);
    return std::nullopt;
  };
  auto projectOf = [](const std::string& name) {
    return name.starts_with("projects/") ? name.substr(9, name.find('/', 9) - 9) : std::string();
  };
  cloud.Handle("projects.repos.get", [refused, projectOf](const Recorded& r, FakeCloud& c) {
    const std::string name = r.params.at("name");
    if (auto no = refused(c, projectOf(name))) return *no;
    auto held = c.Resource("v1/" + name);
    return held ? Answer::JSON(*held) : Answer::Error(404, "Requested entity was not found.", "notFound");
  });
  cloud.Handle("projects.repos.create", [refused, projectOf](const Recorded& r, FakeCloud& c) {
    const std::string parent = r.params.at("parent");
    const std::string project = projectOf(parent + "/");
    if (auto no = refused(c, project)) return *no;
    const std::string name = MemberOr(BodyOf(r), "name", "").get<std::string>();
    const std::string prefix = parent + "/repos/";
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.find('/', prefix.size()) != std::string::npos)
      return Answer::Error(400, "Invalid repo name \"" + name + "\": it must be " + prefix + "NAME.", "badRequest");
    if (c.Resource("v1/" + name)) return Answer::Error(409, "Requested entity already exists", "alreadyExists");
    json repo = {{"name", name},
                 {"url", "https://source.zentara.com/" + project + "/" + name.substr(prefix.size())}};
    c.Put("v1/" + name, repo);
    return Answer::JSON(repo);
  });
  cloud.Handle("projects.repos.list", [refused, projectOf](const Recorded& r, FakeCloud& c) {
    const std::string project = r.params.at("name");
    if (auto no = refused(c, projectOf(project + "/"))) return *no;
    json repos = json::array();
    const std::string prefix = "v1/" + project + "/repos/";
    for (const auto& [path, repo] : c.Resources())
      if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) repos.push_back(repo);
    return Answer::JSON(repos.empty() ? json::object() : json{{"repos", repos}});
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
    // A cluster created without an autoscaling profile runs the balanced one.
    if (!cluster["autoscaling"].is_object()) cluster["autoscaling"] = json::object();
    if (MemberOr(cluster["autoscaling"], "autoscalingProfile", "") == "")
      cluster["autoscaling"]["autoscalingProfile"] = "BALANCED";
    // What the service assigns: the versions (currentMasterVersion is the
    // service's output, whatever a create sends: the initial version, else
    // the default one), the time, the zones, the ranges of pod and service
    // addresses.
    const std::string version = MemberOr(cluster, "initialClusterVersion", kDefaultVersion).get<std::string>();
    if (std::find(std::begin(kMasterVersions), std::end(kMasterVersions), version) == std::end(kMasterVersions))
      return Answer::Error(400, "Master version \"" + version + "\" is unsupported.", "badRequest");
    cluster["initialClusterVersion"] = version;
    cluster["currentMasterVersion"] = version;
    cluster["currentNodeVersion"] = version;
    cluster["createTime"] = "2021-01-01T00:00:00+00:00";
    cluster["zone"] = location;
    cluster["locations"] = NodeLocations(cluster, location);
    cluster["clusterIpv4Cidr"] = "10.4.0.0/14";
    cluster["servicesIpv4Cidr"] = "10.8.0.0/20";
    cluster["nodeIpv4CidrSize"] = 24;
    cluster["labelFingerprint"] = "a9dc16a7";
    if (json& ranges = cluster["ipAllocationPolicy"]; ranges.is_object() && MemberOr(ranges, "useIpAliases", false) == true) {
      for (const char* member : {"clusterIpv4Cidr", "clusterIpv4CidrBlock"}) ranges[member] = "10.4.0.0/14";
      for (const char* member : {"servicesIpv4Cidr", "servicesIpv4CidrBlock"}) ranges[member] = "10.8.0.0/20";
    } else if (ranges.is_null()) {
      cluster.erase("ipAllocationPolicy");
    }
    cluster["masterAuth"]["clusterCaCertificate"] = platform::Base64Encode(kube.ca_pem);
    // A client certificate asked for is issued with its key (both base64,
    // as the service writes them).
    if (json& auth = cluster["masterAuth"];
        MemberOr(MemberOr(auth, "clientCertificateConfig", json::object()), "issueClientCertificate", false) == true) {
      auth["clientCertificate"] = platform::Base64Encode("client certificate of " + name);
      auth["clientKey"] = platform::Base64Encode("client key of " + name);
    }
    // The cluster's network (the project's default one unless named) and
    // subnetwork, as the API reports them: by name, and by relative link in
    // the network configuration.
    std::string network = MemberOr(cluster, "network", "").get<std::string>();
    if (network.empty()) cluster["network"] = network = "default";
    cluster["networkConfig"]["network"] = "projects/" + project + "/global/networks/" + LastSegment(network);
    if (std::string sub = MemberOr(cluster, "subnetwork", "").get<std::string>(); !sub.empty())
      cluster["networkConfig"]["subnetwork"] = sub;
    if (auto refused = MakePrivate(c, project, path, network, cluster, kube)) return *refused;
    // A cluster created without pools gets the default one, whose nodes
    // (the cluster's own) get the service's defaults of what the request
    // leaves out.
    json pools = MemberOr(cluster, "nodePools", json::array());
    if (!pools.is_array() || pools.empty()) {
      cluster["nodeConfig"] = WithNodeDefaults(MemberOr(cluster, "nodeConfig", json::object()));
      pools = json::array({{{"name", "default-pool"},
                            {"initialNodeCount", MemberOr(cluster, "initialNodeCount", 3)},
                            {"config", cluster["nodeConfig"]}}});
    }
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
      // The certificates are the cluster's own: a change of the user
      // keeps them.
      for (const char* member : {"clusterCaCertificate", "clientCertificate", "clientKey"})
        if (cl["masterAuth"].contains(member)) auth[member] = cl["masterAuth"][member];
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
    return Answer::JSON({{"defaultClusterVersion", kDefaultVersion},
                         {"validMasterVersions", kMasterVersions},
                         {"validNodeVersions", kMasterVersions}});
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
  InstallRuntimeconfigUpdates(cloud);
  InstallUsageExport(cloud);
}

// An image family's lookup: the family's newest image that is not
// deprecated, as the service answers it.
void InstallImageFamilies(FakeCloud& cloud) {
  cloud.Handle("images.getFromFamily", [](const Recorded& r, FakeCloud& c) {
    const std::string project = r.params.at("project"), family = r.params.at("family");
    const std::string prefix = "projects/" + project + "/global/images/";
    std::optional<json> newest;
    for (const auto& [key, image] : c.Resources()) {
      if (!key.starts_with(prefix) || key.find('/', prefix.size()) != std::string::npos || !image.is_object() ||
          MemberOr(image, "family", "") != family)
        continue;
      const std::string state = MemberOr(image.value("deprecated", json::object()), "state", "").get<std::string>();
      if (state == "DEPRECATED" || state == "OBSOLETE" || state == "DELETED") continue;
      auto stamp = [](const json& i) { return MemberOr(i, "creationTimestamp", "").get<std::string>(); };
      if (!newest || stamp(image) > stamp(*newest) ||
          (stamp(image) == stamp(*newest) && MemberOr(image, "name", "") > MemberOr(*newest, "name", "")))
        newest = image;
    }
    if (!newest)
      return Answer::Error(404, "The resource '" + prefix + "family/" + family + "' was not found", "notFound");
    return Answer::JSON(*newest);
  });
}

}  // namespace

std::vector<std::string> Names() {
  return {"projects", "container", "iam", "sourcerepo", "storage", "storagetransfer", "sql", "dns", "functions",
          "hadrin", "stavrum", "streyl", "composer", "kms", "projectgroup", "computeprojects", "computeimages"};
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
      // The networks' peering calls of the peering controller.
      out.push_back(&cli::kesh::kComputeBeta);
    } else if (n == "iam") {
      // Served over gRPC (StartedStandins::iam).
    } else if (n == "sourcerepo") {
      out.push_back(&cli::kesh::kSourceRepo);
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
    } else if (n == "computeimages") {
      out.push_back(&provider::core::api::ComputeV1::Service());
    } else {
      return platform::Fail(UnknownSet(n));
    }
  }
  return out;
}

platform::Result<Started> Install(FakeCloud& cloud, const std::vector<std::string>& names, const KubeTarget& kube) {
  Started started;
  if (std::find(names.begin(), names.end(), "iam") != names.end()) {
    started.iam = std::make_unique<fakegrpc::FakeIamServer>(fakegrpc::FakeIamServer::Transport::kTls,
                                                            std::string(platform::constants::ServiceAccountEmailDomain));
    const fakegrpc::FakeIamServer* iam = started.iam.get();
    // The API must be on in the account's project; a policy member must name
    // what exists.
    started.iam->SetChecks(
        {.project = [&cloud](const std::string& project) -> std::optional<::grpc::Status> {
           if (ProjectNumber(cloud, project).empty())
             return ::grpc::Status(::grpc::StatusCode::NOT_FOUND, "Project " + project + " not found.");
           if (!ServiceEnabled(cloud, project, "iam." + std::string(platform::constants::ServiceHostSuffix)))
             return ::grpc::Status(::grpc::StatusCode::PERMISSION_DENIED,
                                   "Identity and Access Management (IAM) API has not been used in project " + project +
                                       " before or it is disabled.");
           return std::nullopt;
         },
         .member = [&cloud, iam](const std::string& member) -> std::optional<::grpc::Status> {
           if (auto problem = MemberProblem(cloud, iam, member))
             return ::grpc::Status(::grpc::StatusCode::INVALID_ARGUMENT, *problem);
           return std::nullopt;
         }});
  }
  for (const std::string& n : names) {
    if (n == "projects") {
      InstallProjects(cloud, started.iam.get());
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
      InstallPeerings(cloud);
    } else if (n == "iam") {
      // Started above.
    } else if (n == "sourcerepo") {
      InstallSourceRepo(cloud);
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
      for (auto& route : provider::analytics::analyticstest::StavrumTableRoutes()) cloud.AddRoute(std::move(route));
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
    } else if (n == "computeimages") {
      InstallImageFamilies(cloud);
    } else {
      return platform::Fail(UnknownSet(n));
    }
  }
  return started;
}

namespace {

// An account or a policy as the service answers it, zero values left out.
json AccountJSON(const fakegrpc::iampb::ServiceAccount& a) {
  json out = json::object();
  for (auto [member, value] : {std::pair{"name", &a.name()}, std::pair{"projectId", &a.project_id()},
                               std::pair{"uniqueId", &a.unique_id()}, std::pair{"email", &a.email()},
                               std::pair{"displayName", &a.display_name()}, std::pair{"etag", &a.etag()},
                               std::pair{"oauth2ClientId", &a.oauth2_client_id()}})
    if (!value->empty()) out[member] = *value;
  return out;
}

json PolicyJSON(const fakegrpc::iampb::Policy& p) {
  json out = json::object();
  if (p.version() != 0) out["version"] = p.version();
  json bindings = json::array();
  for (const auto& b : p.bindings()) {
    json binding = {{"role", b.role()}, {"members", json::array()}};
    for (const std::string& m : b.members()) binding["members"].push_back(m);
    if (b.has_condition()) binding["condition"] = {{"expression", b.condition().expression()}, {"title", b.condition().title()}};
    bindings.push_back(std::move(binding));
  }
  if (!bindings.empty()) out["bindings"] = std::move(bindings);
  if (!p.etag().empty()) out["etag"] = p.etag();
  return out;
}

}  // namespace

std::map<std::string, json> Held(const FakeCloud& cloud, const Started& started) {
  std::map<std::string, json> out = cloud.Resources();
  if (started.iam) {
    for (const auto& [name, account] : started.iam->ServiceAccounts()) out["iam/" + name] = AccountJSON(account);
    for (const auto& [resource, policy] : started.iam->Policies()) out["iampolicies/" + resource] = PolicyJSON(policy);
  }
  return out;
}

std::string ClusterPath(const std::string& project, const std::string& location, const std::string& name) {
  return "v1beta1/projects/" + project + "/locations/" + location + "/clusters/" + name;
}

}  // namespace torvane_testing::standins
