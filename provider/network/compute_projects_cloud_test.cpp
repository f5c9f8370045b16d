#include "provider/network/compute_projects_cloud_test.h"

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "provider/core/api_clients.h"

namespace provider::network::nettest {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

namespace {

// The store key of the project a request names ("compute/beta/projects/p"
// from "/compute/beta/projects/p/getXpnHost").
std::string ProjectKey(const Recorded& r) {
  const std::string path = r.path.substr(1);
  const std::size_t at = path.find("projects/");
  if (at == std::string::npos) return "";
  const std::size_t end = path.find('/', at + 9);
  return path.substr(0, end);
}

// The key of another project below the same base.
std::string Sibling(const std::string& key, const std::string& project) {
  return key.substr(0, key.rfind("projects/")) + "projects/" + project;
}

Answer NoProject(const std::string& key) {
  return Answer::Error(404, "The resource '" + key + "' was not found", "notFound");
}

Answer Done(FakeCloud& cloud) { return Answer::JSON(cloud.NewOperation("", json::object())); }

// The body's xpnResource id, or "" when it names none.
std::string XpnResourceOf(const Recorded& r) {
  json body = json::parse(r.body.empty() ? "{}" : r.body, nullptr, false);
  if (!body.is_object() || !body.contains("xpnResource") || !body["xpnResource"].is_object()) return "";
  const json& id = body["xpnResource"].value("id", json());
  return id.is_string() ? id.get<std::string>() : "";
}

// A handler that changes the project the request names.
FakeCloud::Handler Change(std::function<void(json& project, const json& body)> change) {
  return [change](const Recorded& r, FakeCloud& cloud) {
    const std::string key = ProjectKey(r);
    auto p = cloud.Resource(key);
    if (!p) return NoProject(key);
    json body = json::parse(r.body.empty() ? "{}" : r.body, nullptr, false);
    change(*p, body.is_object() ? body : json::object());
    cloud.Put(key, *p);
    return Done(cloud);
  };
}

// enableXpnResource and disableXpnResource: the host in the service project.
FakeCloud::Handler Attach(bool attach) {
  return [attach](const Recorded& r, FakeCloud& cloud) {
    const std::string key = ProjectKey(r);
    if (!cloud.Resource(key)) return NoProject(key);
    const std::string service = XpnResourceOf(r);
    if (service.empty()) return Answer::Error(400, "Invalid value for field 'resource.xpnResource'", "invalid");
    const std::string serviceKey = Sibling(key, service);
    auto s = cloud.Resource(serviceKey);
    if (!s) return NoProject(serviceKey);
    const std::string host = key.substr(key.rfind('/') + 1);
    if (attach) {
      (*s)["xpnHost"] = host;
    } else {
      if (s->value("xpnHost", "") != host)
        return Answer::Error(400, "The resource is not associated with the host project", "invalidResourceUsage");
      s->erase("xpnHost");
    }
    cloud.Put(serviceKey, *s);
    return Done(cloud);
  };
}

}  // namespace

std::vector<const platform::rest::Service*> ComputeProjectsCloud::Services() {
  return {&core::api::ComputeV1::Service(), &core::api::ComputeBeta::Service()};
}

ComputeProjectsCloud::ComputeProjectsCloud(FakeCloud& cloud) {
  cloud.Handle("projects.enableXpnHost", Change([](json& p, const json&) { p["xpnProjectStatus"] = "HOST"; }));
  cloud.Handle("projects.disableXpnHost", Change([](json& p, const json&) { p.erase("xpnProjectStatus"); }));
  cloud.Handle("projects.enableXpnResource", Attach(true));
  cloud.Handle("projects.disableXpnResource", Attach(false));
  cloud.Handle("projects.getXpnHost", [](const Recorded& r, FakeCloud& c) {
    const std::string key = ProjectKey(r);
    auto s = c.Resource(key);
    if (!s) return NoProject(key);
    const std::string host = s->value("xpnHost", "");
    if (host.empty()) return Answer::JSON(json::object());
    auto h = c.Resource(Sibling(key, host));
    return h ? Answer::JSON(*h) : NoProject(Sibling(key, host));
  });
  cloud.Handle("projects.setDefaultNetworkTier", Change([](json& p, const json& body) {
                 if (body.contains("networkTier")) p["defaultNetworkTier"] = body["networkTier"];
                 else p.erase("defaultNetworkTier");
               }));
}

}  // namespace provider::network::nettest
