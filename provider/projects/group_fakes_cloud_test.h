// Test support: the fake cloud's handlers for the group's hand-written types,
// shared by the group's tests (group_cloud_test.h) and the standalone fake
// cloud's "projectgroup" API set.
//
//   FolderCloud serves folders (create answers with a resource-manager
//   operation whose response is the new folder; a move, too; delete marks the
//   folder DELETE_REQUESTED; a search matches the query's terms).
//   IamCloud serves service accounts (made from the account id and project),
//   their keys (private key data in the create answer only; 404 for an
//   account not held) and custom roles
//   (a delete only marks the role deleted, undelete revives it), and
//   access tokens of the accounts held.
//   NetworkingCloud serves service-networking connections (a patch stores the
//   connection of the body's network and answers with an operation; removing
//   the network's peering ends them).
//   PolicyCloud serves organization policies of organizations, folders and
//   projects (a set stores the policy with a new etag).
//   InstallManagedServices serves managed services and their configurations
//   (a rollout of a service not held answers 404);
//   OsLoginCloud serves users' SSH public keys;
//   InstallUsageExport sets the export bucket of a project's compute record;
//   InstallRuntimeconfigUpdates makes the update (a PUT) of a runtime
//   configuration or of a variable replace its record.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/constants.h"
#include "platform/format.h"
#include "provider/core/api_clients.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::projects::projecttest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

// Every method table the group's types use.
inline std::vector<const platform::rest::Service*> GroupServices() {
  return {&core::api::ResourceManagerV1::Service(),   &core::api::ResourceManagerV2beta1::Service(),
          &core::api::IamV1::Service(),               &core::api::ComputeV1::Service(),
          &core::api::ServiceNetworkingV1::Service(), &core::api::ServiceManagementV1::Service(),
          &core::api::RuntimeconfigV1beta1::Service()};
}

inline Answer NotFound(const std::string& what) {
  return Answer::Error(404, "The resource '" + what + "' was not found", "notFound");
}

// Folders by number, from 1000 on.
class FolderCloud {
 public:
  explicit FolderCloud(FakeCloud& cloud) : cloud_(&cloud), next_(std::make_shared<std::atomic<int>>(1000)) {
    auto next = next_;
    cloud.Handle("folders.create", [next](const Recorded& r, FakeCloud& c) {
      json folder = json::parse(r.body);
      auto parent = r.query.find("parent");
      // A parent folder must be one the service holds (organizations are
      // taken as existing).
      if (parent != r.query.end() && parent->second.starts_with("folders/") && !c.Resource("v2/" + parent->second))
        return NotFound(parent->second);
      std::string name = platform::Sprintf("folders/%d", next->fetch_add(1));
      folder["name"] = name;
      folder["parent"] = parent == r.query.end() ? "" : parent->second;
      folder["lifecycleState"] = "ACTIVE";
      folder["createTime"] = "2021-02-03T04:05:06.789Z";
      c.Put("v2/" + name, folder);
      return Answer::JSON(c.NewOperation("operations", folder));
    });
    cloud.Handle("folders.move", [](const Recorded& r, FakeCloud& c) {
      std::string key = "v2/" + r.params.at("name");
      auto folder = c.Resource(key);
      if (!folder) return NotFound(key);
      const std::string destination = json::parse(r.body).value("destinationParent", "");
      if (destination.starts_with("folders/") && !c.Resource("v2/" + destination)) return NotFound(destination);
      (*folder)["parent"] = destination;
      c.Put(key, *folder);
      return Answer::JSON(c.NewOperation("operations", *folder));
    });
    // A search by "KEY=VALUE AND ..." over the folders held (the values
    // query-escaped).
    cloud.Handle("folders.search", [](const Recorded& r, FakeCloud& c) {
      std::vector<std::pair<std::string, std::string>> terms;
      std::string query = json::parse(r.body).value("query", "");
      for (std::size_t at = 0; at < query.size();) {
        std::size_t end = query.find(" AND ", at);
        if (end == std::string::npos) end = query.size();
        std::string term = query.substr(at, end - at);
        if (auto eq = term.find('='); eq != std::string::npos) terms.emplace_back(term.substr(0, eq), Unescape(term.substr(eq + 1)));
        at = end + 5;
      }
      json found = json::array();
      for (const auto& [path, folder] : c.Resources()) {
        if (!path.starts_with("v2/folders/")) continue;
        bool all = std::all_of(terms.begin(), terms.end(), [&](const auto& t) {
          return folder.contains(t.first) && folder[t.first].is_string() && folder[t.first] == t.second;
        });
        if (all) found.push_back(folder);
      }
      return Answer::JSON({{"folders", found}});
    });
    cloud.Handle("folders.delete", [](const Recorded& r, FakeCloud& c) {
      std::string key = "v2/" + r.params.at("name");
      auto folder = c.Resource(key);
      if (!folder) return NotFound(key);
      (*folder)["lifecycleState"] = "DELETE_REQUESTED";
      c.Put(key, *folder);
      return Answer::JSON(*folder);
    });
  }

  std::optional<json> Folder(const std::string& name) const { return cloud_->Resource("v2/" + name); }
  static std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  void PutFolder(json folder) {
    std::string key = "v2/" + folder.value("name", "");
    cloud_->Put(key, std::move(folder));
  }

 private:
  FakeCloud* cloud_;
  std::shared_ptr<std::atomic<int>> next_;
};

// Service accounts, keys and custom roles.
class IamCloud {
 public:
  static constexpr std::string_view kPrivateKeyData = "cHJpdmF0ZS1rZXktZGF0YS1vZi1rZXktMQ==";

  // The account a name gives; "projects/-/serviceAccounts/E" finds it in
  // any project.
  static std::optional<json> Account(const FakeCloud& c, const std::string& name) {
    if (auto held = c.Resource("v1/" + name)) return held;
    if (name.starts_with("projects/-/"))
      for (const auto& [path, account] : c.Resources())
        if (path.starts_with("v1/projects/") && path.ends_with(name.substr(10)) &&
            path.find('/', 12) == path.size() - name.size() + 10)
          return account;
    return std::nullopt;
  }

  explicit IamCloud(FakeCloud& cloud) : cloud_(&cloud), next_(std::make_shared<std::atomic<int>>(1)) {
    auto next = next_;
    cloud.Handle("projects.serviceAccounts.create", [next](const Recorded& r, FakeCloud& c) {
      json body = json::parse(r.body);
      std::string project = r.params.at("name").substr(std::string("projects/").size());
      std::string email = body.value("accountId", "") + "@" + project + "." +
                          std::string(platform::constants::ServiceAccountEmailDomain);
      json account = body.value("serviceAccount", json::object());
      account["name"] = "projects/" + project + "/serviceAccounts/" + email;
      account["email"] = email;
      account["projectId"] = project;
      account["uniqueId"] = std::to_string(100000 + next->fetch_add(1));
      account["etag"] = "etag-1";
      if (c.Resource("v1/" + account["name"].get<std::string>()))
        return Answer::Error(409, "Service account " + email + " already exists within project", "alreadyExists");
      c.Put("v1/" + account["name"].get<std::string>(), account);
      return Answer::JSON(account);
    });
    cloud.Handle("projects.serviceAccounts.get", [](const Recorded& r, FakeCloud& c) {
      std::string name = r.params.at("name");
      if (auto held = Account(c, name)) return Answer::JSON(*held);
      return NotFound(name);
    });
    // An account's keys go with it.
    cloud.Handle("projects.serviceAccounts.delete", [](const Recorded& r, FakeCloud& c) {
      const std::string key = "v1/" + r.params.at("name");
      if (!c.Resource(key)) return NotFound(r.params.at("name"));
      // A key made by way of "projects/-/" is kept under that name.
      const std::string email = key.substr(key.rfind('/') + 1);
      for (const auto& [path, held] : c.Resources())
        if (path.starts_with(key + "/keys/") || path.starts_with("v1/projects/-/serviceAccounts/" + email + "/keys/"))
          c.Remove(path);
      c.Remove(key);
      return Answer::JSON(json::object());
    });
    cloud.Handle("projects.serviceAccounts.patch", [](const Recorded& r, FakeCloud& c) {
      std::string key = "v1/" + r.params.at("name");
      auto account = c.Resource(key);
      if (!account) return NotFound(key);
      json body = json::parse(r.body);
      json changed = body.value("serviceAccount", json::object());
      for (const std::string& field : Split(body.value("updateMask", ""))) {
        std::string member = field == "display_name" ? "displayName" : field;
        (*account)[member] = changed.value(member, "");
      }
      (*account)["etag"] = "etag-" + std::to_string(std::stoi(account->value("etag", "etag-1").substr(5)) + 1);
      c.Put(key, *account);
      return Answer::JSON(*account);
    });
    // A short-lived token of an account that is held.
    cloud.Handle("projects.serviceAccounts.generateAccessToken", [](const Recorded& r, FakeCloud& c) {
      std::string name = r.params.at("name");
      std::string email = name.substr(name.rfind('/') + 1);
      for (const auto& [path, account] : c.Resources())
        if (path.starts_with("v1/projects/") && account.is_object() && account.value("email", "") == email)
          return Answer::JSON({{"accessToken", "fake-access-token-of-" + email}, {"expireTime", "2031-01-01T00:00:00Z"}});
      return NotFound(name);
    });
    cloud.Handle("projects.serviceAccounts.keys.create", [next](const Recorded& r, FakeCloud& c) {
      if (!Account(c, r.params.at("name"))) return NotFound(r.params.at("name"));
      json body = json::parse(r.body);
      std::string name = r.params.at("name") + "/keys/key-" + std::to_string(next->fetch_add(1));
      json key = {{"name", name},
                  {"keyAlgorithm", body.value("keyAlgorithm", "")},
                  {"publicKeyData", "LS0tLS1CRUdJTiBQVUJMSUMgS0VZLS0tLS0="},
                  {"validAfterTime", "2021-01-01T00:00:00Z"},
                  {"validBeforeTime", "2031-01-01T00:00:00Z"}};
      c.Put("v1/" + name, key);
      key["privateKeyType"] = body.value("privateKeyType", "");
      key["privateKeyData"] = std::string(kPrivateKeyData);
      return Answer::JSON(key);
    });
    // A key named below its account, in the account's project or in "-"
    // (any project).
    cloud.Handle("projects.serviceAccounts.keys.get", [](const Recorded& r, FakeCloud& c) {
      const std::string name = r.params.at("name");
      if (auto held = c.Resource("v1/" + name)) return Answer::JSON(*held);
      if (name.starts_with("projects/-/")) {
        const std::string below = name.substr(10);  // "/serviceAccounts/E/keys/K"
        for (const auto& [path, key] : c.Resources())
          if (path.starts_with("v1/projects/") && path.size() > 12 + below.size() && path.ends_with(below) &&
              path.find('/', 12) == path.size() - below.size())
            return Answer::JSON(key);
      }
      return NotFound(name);
    });
    // One handler for both role parents: the routes of the two are alike.
    cloud.Handle("projects.roles.create", [](const Recorded& r, FakeCloud& c) {
      json body = json::parse(r.body);
      json role = body.value("role", json::object());
      role["name"] = r.params.at("parent") + "/roles/" + body.value("roleId", "");
      std::string key = "v1/" + role["name"].get<std::string>();
      if (c.Resource(key)) return Answer::Error(409, "A role named " + body.value("roleId", "") + " already exists", "alreadyExists");
      c.Put(key, role);
      return Answer::JSON(role);
    });
    // A patch writes the members its mask names, or without a mask every
    // member of the role: one the body leaves out is gone.
    cloud.Handle("projects.roles.patch", [](const Recorded& r, FakeCloud& c) {
      const std::string key = "v1/" + r.params.at("name");
      auto role = c.Resource(key);
      if (!role) return NotFound(key);
      const json body = json::parse(r.body, nullptr, false);
      if (!body.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
      std::vector<std::string> members = {"title", "description", "stage", "includedPermissions"};
      if (auto mask = r.query.find("updateMask"); mask != r.query.end()) members = Split(mask->second);
      for (const std::string& member : members) {
        if (body.contains(member))
          (*role)[member] = body[member];
        else
          role->erase(member);
      }
      c.Put(key, *role);
      return Answer::JSON(*role);
    });
    cloud.Handle("projects.roles.undelete", [](const Recorded& r, FakeCloud& c) { return Mark(r, c, false); });
    cloud.Handle("projects.roles.delete", [](const Recorded& r, FakeCloud& c) { return Mark(r, c, true); });
  }

  std::optional<json> At(const std::string& name) const { return cloud_->Resource("v1/" + name); }
  void Put(const std::string& name, json record) {
    record["name"] = name;
    cloud_->Put("v1/" + name, record);
  }

 private:
  static std::vector<std::string> Split(const std::string& mask) {
    std::vector<std::string> out;
    for (std::size_t at = 0; !mask.empty() && at <= mask.size();) {
      std::size_t comma = mask.find(',', at);
      if (comma == std::string::npos) comma = mask.size();
      out.push_back(mask.substr(at, comma - at));
      at = comma + 1;
    }
    return out;
  }
  static Answer Mark(const Recorded& r, FakeCloud& c, bool deleted) {
    std::string key = "v1/" + r.params.at("name");
    auto role = c.Resource(key);
    if (!role) return NotFound(key);
    (*role)["deleted"] = deleted;
    c.Put(key, *role);
    return Answer::JSON(*role);
  }

  FakeCloud* cloud_;
  std::shared_ptr<std::atomic<int>> next_;
};

// Service-networking connections by service and network.
class NetworkingCloud {
 public:
  static constexpr std::string_view kPeering = "servicenetworking-peering";

  explicit NetworkingCloud(FakeCloud& cloud) : cloud_(&cloud) {
    cloud.Handle("services.connections.patch", [](const Recorded& r, FakeCloud& c) {
      std::string name = r.params.at("name");
      std::string parent = name.substr(0, name.rfind("/connections/"));
      json body = json::parse(r.body);
      json connection = {{"network", body.value("network", "")},
                         {"reservedPeeringRanges", body.value("reservedPeeringRanges", json::array())},
                         {"service", parent.substr(std::string("services/").size())},
                         {"peering", std::string(kPeering)}};
      c.Put(Key(parent, connection["network"]), connection);
      return Answer::JSON(c.NewOperation("operations", connection));
    });
    // Removing the network's peering ends its connections; the compute
    // operation is done at once. The connections name the network by the
    // project's number, compute by its id or its number alike.
    cloud.Handle("networks.removePeering", [](const Recorded& r, FakeCloud& c) {
      const std::string project = ProjectNumber(c, r.params.at("project"));
      const std::string network = "/global/networks/" + r.params.at("network");
      std::string peering = json::parse(r.body).value("name", "");
      for (const auto& [path, connection] : c.Resources()) {
        if (!path.starts_with("v1/services/") || path.find("/connections/") == std::string::npos ||
            connection.value("peering", "") != peering)
          continue;
        const std::string held = connection.value("network", "");
        const size_t at = held.find(network);
        if (at == std::string::npos || at + network.size() != held.size()) continue;
        const std::string heldProject = held.substr(0, at);
        if (heldProject.ends_with("projects/" + project) || heldProject.ends_with("projects/" + r.params.at("project")))
          c.Remove(path);
      }
      return Answer::JSON({{"kind", "compute#operation"}, {"name", "operation-remove-peering"}, {"status", "DONE"}});
    });
    cloud.Handle("services.connections.list", [](const Recorded& r, FakeCloud& c) {
      auto network = r.query.find("network");
      json listed = json::array();
      if (network != r.query.end())
        if (auto found = c.Resource(Key(r.params.at("parent"), network->second))) listed.push_back(*found);
      return Answer::JSON({{"connections", listed}});
    });
  }

  std::optional<json> Connection(const std::string& service, const std::string& network) const {
    return cloud_->Resource(Key("services/" + service, network));
  }
  void PutConnection(const std::string& service, json connection) {
    std::string key = Key("services/" + service, connection.value("network", ""));
    cloud_->Put(key, std::move(connection));
  }
  void RemoveConnection(const std::string& service, const std::string& network) {
    cloud_->Remove(Key("services/" + service, network));
  }

 private:
  // One stored connection per service and network name.
  static std::string Key(const std::string& parent, const std::string& network) {
    std::string flat = network;
    std::replace(flat.begin(), flat.end(), '/', '~');
    return "v1/" + parent + "/connections/" + flat;
  }
  // The number of the project `project` names (its id or its number), as
  // the resource manager holds it; the text itself for a project it does not.
  static std::string ProjectNumber(const FakeCloud& c, const std::string& project) {
    if (auto held = c.Resource("v1/projects/" + project); held && held->contains("projectNumber")) {
      const json& number = (*held)["projectNumber"];
      return number.is_string() ? number.get<std::string>() : number.dump();
    }
    return project;
  }
  FakeCloud* cloud_;
};

// Policies kept per API resource and constraint; a set stores the policy
// with a new etag and the version it names (none: 0, which answers leave out).
class PolicyCloud {
 public:
  explicit PolicyCloud(FakeCloud& cloud) : cloud_(&cloud) {
    auto etags = std::make_shared<std::atomic<int>>(1);
    for (const char* parent : {"organizations", "folders", "projects"}) {
      std::string p = parent;
      cloud.Handle(p + ".getOrgPolicy", [](const Recorded& r, FakeCloud& c) {
        std::string constraint = json::parse(r.body).value("constraint", "");
        auto policy = c.Resource(Key(r.params.at("resource"), constraint));
        return Answer::JSON(policy.value_or(json{{"constraint", constraint}, {"etag", "etag-0"}}));
      });
      cloud.Handle(p + ".setOrgPolicy", [etags](const Recorded& r, FakeCloud& c) {
        json policy = json::parse(r.body).value("policy", json::object());
        policy["etag"] = "etag-" + std::to_string(etags->fetch_add(1));
        policy["updateTime"] = "2021-05-06T07:08:09Z";
        c.Put(Key(r.params.at("resource"), policy.value("constraint", "")), policy);
        return Answer::JSON(policy);
      });
      cloud.Handle(p + ".clearOrgPolicy", [](const Recorded& r, FakeCloud& c) {
        c.Remove(Key(r.params.at("resource"), json::parse(r.body).value("constraint", "")));
        return Answer::JSON(json::object());
      });
    }
  }
  std::optional<json> Policy(const std::string& resource, const std::string& constraint) const {
    return cloud_->Resource(Key(resource, constraint));
  }
  void PutPolicy(const std::string& resource, json policy) {
    std::string key = Key(resource, policy.value("constraint", ""));
    cloud_->Put(key, std::move(policy));
  }

 private:
  static std::string Key(const std::string& resource, const std::string& constraint) {
    return "policies/" + resource + "/" + constraint;
  }
  FakeCloud* cloud_;
};

// Managed services by name: a submit makes a new configuration (ids
// "cfg-1", "cfg-2", ...) that the service then reports.
inline void InstallManagedServices(FakeCloud& cloud) {
  auto next = std::make_shared<std::atomic<int>>(1);
  cloud.Handle("services.create", [](const Recorded& r, FakeCloud& c) {
    json body = json::parse(r.body);
    c.Put("v1/services/" + body.value("serviceName", ""), body);
    return Answer::JSON(c.NewOperation("operations", body));
  });
  cloud.Handle("services.configs.submit", [next](const Recorded& r, FakeCloud& c) {
    std::string name = r.params.at("serviceName");
    json config = {{"id", "cfg-" + std::to_string(next->fetch_add(1))},
                   {"name", name},
                   {"apis", {{{"name", "example.v1.Echo"},
                              {"version", "v1"},
                              {"syntax", "SYNTAX_PROTO3"},
                              {"methods", {{{"name", "Echo"},
                                            {"syntax", "SYNTAX_PROTO3"},
                                            {"requestTypeUrl", "type.example.com/EchoRequest"},
                                            {"responseTypeUrl", "type.example.com/EchoResponse"}}}}}}},
                   {"endpoints", {{{"name", name}, {"target", "10.0.0.1"}}}}};
    c.Put("v1/services/" + name + "/config", config);
    return Answer::JSON(c.NewOperation("operations", {{"serviceConfig", config}}));
  });
  // A deleted service takes its configuration along.
  cloud.Handle("services.delete", [](const Recorded& r, FakeCloud& c) {
    std::string key = "v1/services/" + r.params.at("serviceName");
    if (!c.Resource(key)) return NotFound(key);
    c.Remove(key);
    c.Remove(key + "/config");
    return Answer::JSON(c.NewOperation("operations", json::object()));
  });
  cloud.Handle("services.getConfig", [](const Recorded& r, FakeCloud& c) {
    std::string key = r.path.substr(1);
    auto config = c.Resource(key);
    return config ? Answer::JSON(*config) : NotFound(key);
  });
  cloud.Handle("services.rollouts.create", [](const Recorded& r, FakeCloud& c) {
    if (auto missing = c.MissingParent(r)) return *missing;
    return Answer::JSON(c.NewOperation("operations", {{"rolloutId", "r-1"}}));
  });
}

// The compute record of a project ("projects/P"); setting its export
// bucket stores the location (null: removes it) and answers with an
// operation.
inline void InstallUsageExport(FakeCloud& cloud) {
  cloud.Handle("projects.setUsageExportBucket", [](const Recorded& r, FakeCloud& c) {
    const std::string key = "projects/" + r.params.at("project");
    json project = c.Resource(key).value_or(json::object());
    json location = json::parse(r.body);
    if (location.is_null()) {
      project.erase("usageExportLocation");
    } else {
      if (!location.contains("reportNamePrefix")) location["reportNamePrefix"] = "usage_kesh";
      project["usageExportLocation"] = location;
    }
    c.Put(key, project);
    return Answer::JSON(c.NewOperation("", json::object()));
  });
}

// Users' SSH public keys, which the client calls by URL: an import stores
// the key under a fingerprint made from its text ("v1/users/U/sshPublicKeys/
// FP/", the service's path ending in "/") and answers with the user's login
// profile; a patch sets the members its update mask names (one the body
// leaves out is removed); reads and deletes are the generic store's.
class OsLoginCloud {
 public:
  static const platform::rest::Service& Service() {
    static constexpr platform::rest::Method kMethods[] = {
        {"users.importSshPublicKey", "POST", "v1/users/{user}:importSshPublicKey", platform::rest::Body::kRequired},
        {"users.sshPublicKeys.get", "GET", "v1/users/{user}/sshPublicKeys/{+key}"},
        {"users.sshPublicKeys.patch", "PATCH", "v1/users/{user}/sshPublicKeys/{+key}", platform::rest::Body::kRequired},
        {"users.sshPublicKeys.delete", "DELETE", "v1/users/{user}/sshPublicKeys/{+key}"},
    };
    static const platform::rest::Service service{"oslogin", "v1", "https://oslogin.zentaraapis.com/", kMethods};
    return service;
  }

  explicit OsLoginCloud(FakeCloud& cloud) {
    cloud.Handle("users.importSshPublicKey", [](const Recorded& r, FakeCloud& c) {
      json key = json::parse(r.body);
      const std::string user = r.params.at("user");
      const std::string fingerprint = std::to_string(std::hash<std::string>{}(key.value("key", "")));
      key["fingerprint"] = fingerprint;
      key["name"] = "users/" + user + "/sshPublicKeys/" + fingerprint;
      c.Put("v1/users/" + user + "/sshPublicKeys/" + fingerprint + "/", key);
      return Answer::JSON({{"loginProfile", {{"name", user}, {"sshPublicKeys", {{fingerprint, key}}}}}});
    });
    cloud.Handle("users.sshPublicKeys.patch", [](const Recorded& r, FakeCloud& c) {
      const std::string key = "v1/users/" + r.params.at("user") + "/sshPublicKeys/" + r.params.at("key");
      std::optional<json> stored = c.Resource(key);
      if (!stored) return NotFound(key);
      const json body = json::parse(r.body);
      auto mask = r.query.find("updateMask");
      if (mask == r.query.end()) {
        stored->merge_patch(body);
      } else {
        std::string_view paths = mask->second;
        for (size_t b = 0; b <= paths.size();) {
          size_t e = paths.find(',', b);
          if (e == std::string_view::npos) e = paths.size();
          const std::string member(paths.substr(b, e - b));
          if (body.is_object() && body.contains(member)) {
            (*stored)[member] = body[member];
          } else {
            stored->erase(member);
          }
          b = e + 1;
        }
      }
      c.Put(key, *stored);
      return Answer::JSON(*stored);
    });
  }
};

// Variables are the fake's generic store; an update replaces the record, as
// the API's PUT does.
inline void InstallRuntimeconfigUpdates(FakeCloud& cloud) {
  cloud.Handle("projects.configs.update", [](const Recorded& r, FakeCloud& c) {
    std::string key = "v1beta1/" + r.params.at("name");
    if (!c.Resource(key)) return NotFound(key);
    json record = json::parse(r.body);
    c.Put(key, record);
    return Answer::JSON(record);
  });
  cloud.Handle("projects.configs.variables.update", [](const Recorded& r, FakeCloud& c) {
    std::string key = "v1beta1/" + r.params.at("name");
    if (!c.Resource(key)) return NotFound(key);
    json record = json::parse(r.body);
    record["updateTime"] = "2021-03-04T05:06:07Z";
    c.Put(key, record);
    return Answer::JSON(record);
  });
}

}  // namespace provider::projects::projecttest
