#include "provider/databases/sql_admin_cloud_test.h"

#include <algorithm>

#include "platform/rest/service.h"

namespace provider::databases::sqltest {
namespace {

using platform::rest::Body;
using platform::rest::Method;

inline constexpr Method kMethods[] = {
    {"sql.operations.get", "GET", "sql/v1beta4/projects/{project}/operations/{operation}"},
    {"sql.instances.insert", "POST", "sql/v1beta4/projects/{project}/instances", Body::kRequired},
    {"sql.instances.list", "GET", "sql/v1beta4/projects/{project}/instances", Body::kNone, "items"},
    {"sql.instances.get", "GET", "sql/v1beta4/projects/{project}/instances/{instance}"},
    {"sql.instances.update", "PUT", "sql/v1beta4/projects/{project}/instances/{instance}", Body::kRequired},
    {"sql.instances.delete", "DELETE", "sql/v1beta4/projects/{project}/instances/{instance}"},
    {"sql.users.insert", "POST", "sql/v1beta4/projects/{project}/instances/{instance}/users", Body::kRequired},
    {"sql.users.list", "GET", "sql/v1beta4/projects/{project}/instances/{instance}/users", Body::kNone, "items"},
    {"sql.users.update", "PUT", "sql/v1beta4/projects/{project}/instances/{instance}/users", Body::kRequired},
    {"sql.users.delete", "DELETE", "sql/v1beta4/projects/{project}/instances/{instance}/users"},
    {"sql.databases.insert", "POST", "sql/v1beta4/projects/{project}/instances/{instance}/databases",
     Body::kRequired},
    {"sql.databases.list", "GET", "sql/v1beta4/projects/{project}/instances/{instance}/databases", Body::kNone,
     "items"},
    {"sql.databases.get", "GET", "sql/v1beta4/projects/{project}/instances/{instance}/databases/{database}"},
    {"sql.databases.patch", "PATCH", "sql/v1beta4/projects/{project}/instances/{instance}/databases/{database}",
     Body::kRequired},
    {"sql.databases.update", "PUT", "sql/v1beta4/projects/{project}/instances/{instance}/databases/{database}",
     Body::kRequired},
    {"sql.databases.delete", "DELETE", "sql/v1beta4/projects/{project}/instances/{instance}/databases/{database}"},
    {"sql.sslCerts.insert", "POST", "sql/v1beta4/projects/{project}/instances/{instance}/sslCerts", Body::kRequired},
    {"sql.sslCerts.get", "GET", "sql/v1beta4/projects/{project}/instances/{instance}/sslCerts/{sha1Fingerprint}"},
    {"sql.sslCerts.delete", "DELETE",
     "sql/v1beta4/projects/{project}/instances/{instance}/sslCerts/{sha1Fingerprint}"},
};
const platform::rest::Service kSqlAdminFake{"sqladmin", "v1beta4", "", kMethods};

std::string Param(const Recorded& r, const char* name) { return r.params.contains(name) ? r.params.at(name) : ""; }
std::string Query(const Recorded& r, const char* name) {
  auto it = r.query.find(name);
  return it == r.query.end() ? "" : it->second;
}
std::optional<json> BodyOf(const Recorded& r) {
  json body = json::parse(r.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  return body;
}
Answer BadBody() { return Answer::Error(400, "Invalid JSON payload received.", "invalid"); }
Answer InstanceNotFound() {
  return Answer::Error(404, "The Cloud SQL instance does not exist.", "instanceDoesNotExist");
}
std::string InstanceOf(const Recorded& r) {
  return SqlAdminCloud::InstancePath(Param(r, "project"), Param(r, "instance"));
}
// One page of `items` from the page token (an offset) on.
Answer Page(const std::vector<json>& items, const Recorded& r, std::size_t pageSize) {
  std::size_t from = 0;
  if (std::string t = Query(r, "pageToken"); !t.empty()) from = std::stoul(t);
  json page = {{"kind", "sql#usersList"}, {"items", json::array()}};
  for (std::size_t i = from; i < items.size() && i < from + pageSize; ++i) page["items"].push_back(items[i]);
  if (from + pageSize < items.size()) page["nextPageToken"] = std::to_string(from + pageSize);
  return Answer::JSON(page);
}
std::string Hex(std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 40; ++i, n = n * 2654435761u + 7) out += digits[n % 16];
  return out;
}

}  // namespace

std::vector<const platform::rest::Service*> SqlAdminCloud::Services() { return {&kSqlAdminFake}; }

void SqlAdminCloud::PutUser(const std::string& project, const std::string& instance, const std::string& name,
                            const std::string& host) {
  std::lock_guard l(state_->mu);
  state_->users[InstancePath(project, instance)].push_back(
      {{"kind", "sql#user"}, {"name", name}, {"host", host}, {"instance", instance}, {"project", project}});
}

std::vector<std::string> SqlAdminCloud::Users(const std::string& project, const std::string& instance) const {
  std::lock_guard l(state_->mu);
  std::vector<std::string> out;
  auto it = state_->users.find(InstancePath(project, instance));
  if (it == state_->users.end()) return out;
  for (const json& u : it->second) out.push_back(u.value("name", "") + "@" + u.value("host", ""));
  return out;
}

json SqlAdminCloud::NewOperation(State& st, const std::string& project, const std::string& type, const std::string& target) {
  Operation op;
  const std::string name = "op" + std::to_string(st.next++);
  op.record = {{"kind", "sql#operation"},   {"name", name},         {"status", "PENDING"},
               {"operationType", type},     {"targetId", target},   {"targetProject", project},
               {"selfLink", "https://sqladmin.zentaraapis.com/sql/v1beta4/projects/" + project + "/operations/" + name}};
  op.failure = std::move(st.nextFailure);
  st.nextFailure.reset();
  op.hold = st.holdNext;
  st.holdNext = false;
  json answer = op.record;
  st.operations[project + "/" + name] = std::move(op);
  return answer;
}

void SqlAdminCloud::Install() {
  auto state = state_;
  cloud_->Handle("sql.operations.get", [state](const Recorded& r, FakeCloud&) {
    std::lock_guard l(state->mu);
    auto it = state->operations.find(Param(r, "project") + "/" + Param(r, "operation"));
    if (it == state->operations.end()) return Answer::Error(404, "The operation does not exist.", "operationDoesNotExist");
    Operation& op = it->second;
    ++op.gets;
    if (op.hold || op.gets < state->polls) {
      op.record["status"] = "RUNNING";
    } else {
      op.record["status"] = "DONE";
      if (op.failure) op.record["error"] = {{"kind", "sql#operationErrors"},
                                            {"errors", {{{"kind", "sql#operationError"},
                                                         {"code", "INTERNAL_ERROR"},
                                                         {"message", *op.failure}}}}};
    }
    return Answer::JSON(op.record);
  });
  InstallInstances();
  InstallUsers();
  InstallChildren();
}

namespace {

// The certificate of the authority the service makes for every instance.
json ServerCaCert(const std::string& instance) {
  return {{"cert", "-----BEGIN CERTIFICATE-----\nfake\n-----END CERTIFICATE-----"},
          {"commonName", "C=US,O=Fake,CN=" + instance},
          {"createTime", "2026-01-01T00:00:00Z"},
          {"expirationTime", "2036-01-01T00:00:00Z"},
          {"sha1Fingerprint", Hex(instance.size())}};
}

// An instance's server CA: the one it holds, or for one held without it (a
// test's seed) the one the service made with it.
json ServerCaCertOf(const json& instance) {
  if (auto held = instance.find("serverCaCert"); held != instance.end() && held->is_object() && !held->empty())
    return *held;
  return ServerCaCert(instance.value("name", ""));
}

}  // namespace

void SqlAdminCloud::InstallInstances() {
  auto state = state_;
  cloud_->Handle("sql.instances.insert", [state](const Recorded& r, FakeCloud& c) {
    std::optional<json> body = BodyOf(r);
    if (!body || !(*body)["name"].is_string() || (*body)["name"].get<std::string>().empty()) return BadBody();
    const std::string project = Param(r, "project"), name = (*body)["name"];
    const std::string path = InstancePath(project, name);
    if (c.Resource(path)) return Answer::Error(409, "The Cloud SQL instance already exists.", "instanceAlreadyExists");
    json instance = *body;
    instance.erase("rootPassword");
    const std::string region = instance.value("region", "");
    instance["kind"] = "sql#instance";
    instance["project"] = project;
    instance["state"] = "RUNNABLE";
    instance["connectionName"] = project + ":" + region + ":" + name;
    instance["selfLink"] = "https://sqladmin.zentaraapis.com/sql/v1beta4/projects/" + project + "/instances/" + name;
    instance["serviceAccountEmailAddress"] = name + "@sql-service.example.test";
    instance["ipAddresses"] = {{{"type", "PRIMARY"}, {"ipAddress", "192.0.2.10"}}};
    instance["serverCaCert"] = ServerCaCert(name);
    if (!instance["settings"].is_object()) instance["settings"] = json::object();
    instance["settings"]["settingsVersion"] = "1";
    std::string master = instance.value("masterInstanceName", "");
    if (!master.empty()) {
      // A replica's master is named alone or as "PROJECT:NAME", and must be held.
      std::string masterProject = project;
      if (const size_t colon = master.find(':'); colon != std::string::npos) {
        masterProject = master.substr(0, colon);
        master = master.substr(colon + 1);
      }
      if (!c.Resource(InstancePath(masterProject, master))) return InstanceNotFound();
      instance["masterInstanceName"] = masterProject + ":" + master;
    }
    c.Put(path, instance);
    std::lock_guard l(state->mu);
    if (master.empty())
      state->users[path].push_back(
          {{"kind", "sql#user"}, {"name", "root"}, {"host", "%"}, {"instance", name}, {"project", project}});
    return Answer::JSON(NewOperation(*state, project, "CREATE", name));
  });
  cloud_->Handle("sql.instances.get", [](const Recorded& r, FakeCloud& c) {
    auto found = c.Resource(InstanceOf(r));
    return found ? Answer::JSON(*found) : InstanceNotFound();
  });
  cloud_->Handle("sql.instances.list", [state](const Recorded& r, FakeCloud& c) {
    std::vector<json> items;
    const std::string prefix = "sql/v1beta4/projects/" + Param(r, "project") + "/instances/";
    for (const auto& [path, v] : c.Resources())
      if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) items.push_back(v);
    std::lock_guard l(state->mu);
    return Page(items, r, state->pageSize);
  });
  cloud_->Handle("sql.instances.update", [state](const Recorded& r, FakeCloud& c) {
    std::optional<json> body = BodyOf(r);
    if (!body) return BadBody();
    auto found = c.Resource(InstanceOf(r));
    if (!found) return InstanceNotFound();
    json instance = *found;
    json settings = body->value("settings", json::object());
    const std::string held = instance["settings"].value("settingsVersion", "1");
    if (settings.contains("settingsVersion") && settings["settingsVersion"] != held)
      return Answer::Error(412, "Precondition check failed.", "staleData");
    settings["settingsVersion"] = std::to_string(std::stoll(held) + 1);
    instance["settings"] = std::move(settings);
    c.Put(InstanceOf(r), instance);
    std::lock_guard l(state->mu);
    return Answer::JSON(NewOperation(*state, Param(r, "project"), "UPDATE", Param(r, "instance")));
  });
  cloud_->Handle("sql.instances.delete", [state](const Recorded& r, FakeCloud& c) {
    const std::string path = InstanceOf(r);
    if (!c.Resource(path)) return InstanceNotFound();
    for (const auto& [p, v] : c.Resources())
      if (p == path || p.starts_with(path + "/")) c.Remove(p);
    std::lock_guard l(state->mu);
    state->users.erase(path);
    return Answer::JSON(NewOperation(*state, Param(r, "project"), "DELETE", Param(r, "instance")));
  });
}

void SqlAdminCloud::InstallUsers() {
  auto state = state_;
  auto find = [](std::vector<json>& users, const std::string& name, const std::string& host) {
    return std::find_if(users.begin(), users.end(), [&](const json& u) {
      return u.value("name", "") == name && u.value("host", "") == host;
    });
  };
  cloud_->Handle("sql.users.list", [state](const Recorded& r, FakeCloud& c) {
    if (!c.Resource(InstanceOf(r))) return InstanceNotFound();
    std::lock_guard l(state->mu);
    return Page(state->users[InstanceOf(r)], r, state->pageSize);
  });
  cloud_->Handle("sql.users.insert", [state, find](const Recorded& r, FakeCloud& c) {
    std::optional<json> body = BodyOf(r);
    if (!body || !(*body)["name"].is_string()) return BadBody();
    if (!c.Resource(InstanceOf(r))) return InstanceNotFound();
    std::lock_guard l(state->mu);
    std::vector<json>& users = state->users[InstanceOf(r)];
    json user = *body;
    user.erase("password");
    const std::string host = user.value("host", "");
    if (find(users, user["name"], host) != users.end())
      return Answer::Error(409, "The user already exists.", "userAlreadyExists");
    user["instance"] = Param(r, "instance");
    user["project"] = Param(r, "project");
    users.push_back(std::move(user));
    return Answer::JSON(NewOperation(*state, Param(r, "project"), "CREATE_USER", Param(r, "instance")));
  });
  auto byQuery = [state, find](bool remove) {
    return [state, find, remove](const Recorded& r, FakeCloud& c) {
      if (!c.Resource(InstanceOf(r))) return InstanceNotFound();
      std::lock_guard l(state->mu);
      std::vector<json>& users = state->users[InstanceOf(r)];
      auto it = find(users, Query(r, "name"), Query(r, "host"));
      if (it == users.end()) return Answer::Error(404, "The user does not exist.", "userDoesNotExist");
      if (remove) {
        users.erase(it);
        return Answer::JSON(NewOperation(*state, Param(r, "project"), "DELETE_USER", Param(r, "instance")));
      }
      return Answer::JSON(NewOperation(*state, Param(r, "project"), "UPDATE_USER", Param(r, "instance")));
    };
  };
  cloud_->Handle("sql.users.update", byQuery(false));
  cloud_->Handle("sql.users.delete", byQuery(true));
}

void SqlAdminCloud::InstallChildren() {
  auto state = state_;
  // Databases and certificates are kept in the store below their instance.
  cloud_->Handle("sql.databases.insert", [state](const Recorded& r, FakeCloud& c) {
    std::optional<json> body = BodyOf(r);
    if (!body || !(*body)["name"].is_string()) return BadBody();
    if (!c.Resource(InstanceOf(r))) return InstanceNotFound();
    const std::string path = InstanceOf(r) + "/databases/" + (*body)["name"].get<std::string>();
    if (c.Resource(path)) return Answer::Error(409, "The database already exists.", "databaseAlreadyExists");
    json db = *body;
    // The server's choice where the request names none.
    if (!db.contains("charset")) db["charset"] = "utf8";
    if (!db.contains("collation")) db["collation"] = "utf8_general_ci";
    db["instance"] = Param(r, "instance");
    db["project"] = Param(r, "project");
    db["selfLink"] = "https://sqladmin.zentaraapis.com/" + path;
    c.Put(path, db);
    std::lock_guard l(state->mu);
    return Answer::JSON(NewOperation(*state, Param(r, "project"), "CREATE_DATABASE", Param(r, "instance")));
  });
  auto get = [](const char* collection, const char* param) {
    return [collection, param](const Recorded& r, FakeCloud& c) {
      auto found = c.Resource(InstanceOf(r) + "/" + collection + "/" + Param(r, param));
      return found ? Answer::JSON(*found) : Answer::Error(404, "Not found.", "notFound");
    };
  };
  cloud_->Handle("sql.databases.get", [get](const Recorded& r, FakeCloud& c) {
    auto instance = c.Resource(InstanceOf(r));
    if (instance && instance->value("state", "RUNNABLE") != "RUNNABLE")
      return Answer::Error(400, "Invalid request since instance is not running.", "invalid");
    return get("databases", "database")(r, c);
  });
  cloud_->Handle("sql.sslCerts.get", get("sslCerts", "sha1Fingerprint"));
  cloud_->Handle("sql.databases.list", [state](const Recorded& r, FakeCloud& c) {
    std::vector<json> items;
    const std::string prefix = InstanceOf(r) + "/databases/";
    for (const auto& [path, v] : c.Resources())
      if (path.starts_with(prefix)) items.push_back(v);
    std::lock_guard l(state->mu);
    return Page(items, r, state->pageSize);
  });
  cloud_->Handle("sql.databases.patch", [state](const Recorded& r, FakeCloud& c) {
    std::optional<json> body = BodyOf(r);
    if (!body) return BadBody();
    const std::string path = InstanceOf(r) + "/databases/" + Param(r, "database");
    auto found = c.Resource(path);
    if (!found) return Answer::Error(404, "Not found.", "notFound");
    found->merge_patch(*body);
    c.Put(path, *found);
    std::lock_guard l(state->mu);
    return Answer::JSON(NewOperation(*state, Param(r, "project"), "UPDATE_DATABASE", Param(r, "instance")));
  });
  // A PUT replaces the record; what the service keeps of its own stays.
  cloud_->Handle("sql.databases.update", [state](const Recorded& r, FakeCloud& c) {
    std::optional<json> body = BodyOf(r);
    if (!body) return BadBody();
    const std::string path = InstanceOf(r) + "/databases/" + Param(r, "database");
    auto found = c.Resource(path);
    if (!found) return Answer::Error(404, "Not found.", "notFound");
    json db = *body;
    for (const char* kept : {"instance", "project", "selfLink"}) db[kept] = (*found)[kept];
    c.Put(path, db);
    std::lock_guard l(state->mu);
    return Answer::JSON(NewOperation(*state, Param(r, "project"), "UPDATE_DATABASE", Param(r, "instance")));
  });
  auto remove = [state](const char* collection, const char* param, const char* type) {
    return [state, collection, param, type](const Recorded& r, FakeCloud& c) {
      const std::string path = InstanceOf(r) + "/" + collection + "/" + Param(r, param);
      if (!c.Resource(path)) return Answer::Error(404, "Not found.", "notFound");
      c.Remove(path);
      std::lock_guard l(state->mu);
      return Answer::JSON(NewOperation(*state, Param(r, "project"), type, Param(r, "instance")));
    };
  };
  cloud_->Handle("sql.databases.delete", remove("databases", "database", "DELETE_DATABASE"));
  cloud_->Handle("sql.sslCerts.delete", remove("sslCerts", "sha1Fingerprint", "DELETE_SSL_CERT"));
  cloud_->Handle("sql.sslCerts.insert", [state](const Recorded& r, FakeCloud& c) {
    std::optional<json> body = BodyOf(r);
    if (!body || !(*body)["commonName"].is_string()) return BadBody();
    auto instance = c.Resource(InstanceOf(r));
    if (!instance) return InstanceNotFound();
    const std::string common = (*body)["commonName"];
    std::lock_guard l(state->mu);
    const std::string sha1 = Hex(std::hash<std::string>{}(InstanceOf(r) + common) + state->next);
    json cert = {{"kind", "sql#sslCert"},
                 {"commonName", common},
                 {"sha1Fingerprint", sha1},
                 {"instance", Param(r, "instance")},
                 {"cert", "-----BEGIN CERTIFICATE-----\nclient\n-----END CERTIFICATE-----"},
                 {"certSerialNumber", "1"},
                 {"createTime", "2026-01-01T00:00:00Z"},
                 {"expirationTime", "2036-01-01T00:00:00Z"}};
    c.Put(InstanceOf(r) + "/sslCerts/" + sha1, cert);
    return Answer::JSON(
        {{"kind", "sql#sslCertsInsert"},
         {"operation", NewOperation(*state, Param(r, "project"), "CREATE_SSL_CERT", Param(r, "instance"))},
         {"serverCaCert", ServerCaCertOf(*instance)},
         {"clientCert", {{"certInfo", cert}, {"certPrivateKey", "-----BEGIN RSA PRIVATE KEY-----\nk\n-----END RSA PRIVATE KEY-----"}}}});
  });
}

}  // namespace provider::databases::sqltest
