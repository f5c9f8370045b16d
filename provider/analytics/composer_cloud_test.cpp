/*
 * Teaches the fake cloud to create and patch composer environments. Both handlers check the
 * request and keep the environment as JSON in the cloud's resource store, keyed by its name under
 * the API version, so a patch works on what a create or an earlier patch left there. The record is
 * stored before the operation is answered, so it can be read at once.
 */
#include "provider/analytics/composer_cloud_test.h"

#include <string>

#include <nlohmann/json.hpp>

#include "provider/core/api_clients.h"

namespace provider::analytics::analyticstest {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

std::string ComposerFakeParam(const Recorded& r, const char* key) {
  auto it = r.params.find(key);
  return it == r.params.end() ? std::string() : it->second;
}

// Writes body's member at the dotted path into target, or clears it.
void ApplyComposerFakeMaskPath(json& target, const json& body, const std::string& path) {
  // Split at the dots: "config.nodeCount" gives "config" and "nodeCount", and a path without a dot
  // gives one part, so parts.back() is there to use below.
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    std::size_t dot = path.find('.', from);
    parts.push_back(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  const json* from = &body;
  // Turns null at the first part the body lacks and stays null, which below means the member is to
  // be cleared.
  for (const std::string& p : parts) from = from && from->is_object() && from->contains(p) ? &(*from)[p] : nullptr;
  json* at = &target;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Missing parents are made only when there is a value to write; clearing below a missing
    // parent has nothing to do.
    if (!at->is_object() || !at->contains(parts[i])) {
      if (!from) return;
      (*at)[parts[i]] = json::object();
    }
    at = &(*at)[parts[i]];
  }
  if (from) {
    (*at)[parts.back()] = *from;
  } else if (at->is_object()) {
    at->erase(parts.back());
  }
}

// "projects/P/locations/R/operations" of an environment's name.
std::string ComposerFakeOperations(const std::string& name) {
  // For "projects/P/locations/R/environments/E" this keeps what comes before "/environments/"; a
  // name without that part is kept whole.
  std::size_t envs = name.find("/environments/");
  return (envs == std::string::npos ? name : name.substr(0, envs)) + "/operations";
}

}  // namespace

std::vector<const platform::rest::Service*> ComposerServices() { return {&core::api::ComposerV1beta1::Service()}; }

void InstallComposerEnvironments(FakeCloud& cloud) {
  cloud.Handle("projects.locations.environments.create", [](const Recorded& r, FakeCloud& c) {
    // With exceptions off, unreadable JSON gives a discarded value, which is no object and so
    // meets the 400 below.
    json body = json::parse(r.body, nullptr, false);
    const std::string parent = ComposerFakeParam(r, "parent");
    if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
        !body["name"].get<std::string>().starts_with(parent + "/environments/"))
      return Answer::Error(400, "Invalid argument: an environment needs its full name", "invalid");
    if (body.contains("config") && body["config"].contains("softwareConfig") &&
        body["config"]["softwareConfig"].contains("pypiPackages"))
      return Answer::Error(400, "Invalid argument: PyPI packages are set by an update", "invalid");
    const std::string name = body["name"];
    const std::string path = "v1beta1/" + name;
    if (c.Resource(path)) return Answer::Error(409, "Already exists: " + name, "alreadyExists");
    body["state"] = "RUNNING";
    // Indexing adds a null config when the body has none; it becomes an object before the
    // addresses go in.
    json& config = body["config"];
    if (!config.is_object()) config = json::object();
    config["airflowUri"] = "https://airflow.example/" + body["name"].get<std::string>();
    config["dagVornPrefix"] = "brim://composer-dags/dags";
    config["mivoCluster"] = name + "/cluster";
    c.Put(path, body);
    return Answer::JSON(c.NewOperation(ComposerFakeOperations(name), body));
  });
  cloud.Handle("projects.locations.environments.patch", [](const Recorded& r, FakeCloud& c) {
    const std::string name = ComposerFakeParam(r, "name");
    const std::string path = "v1beta1/" + name;
    // A copy of the stored record: the mask paths change it here, and the cloud sees nothing until
    // the Put.
    std::optional<json> held = c.Resource(path);
    if (!held) return Answer::Error(404, "Not found: " + name, "notFound");
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) return Answer::Error(400, "Invalid JSON payload received.", "badRequest");
    auto mask = r.query.find("updateMask");
    if (mask == r.query.end() || mask->second.empty())
      return Answer::Error(400, "Invalid argument: an update needs its updateMask", "invalid");
    for (std::size_t from = 0;;) {
      std::size_t comma = mask->second.find(',', from);
      ApplyComposerFakeMaskPath(
          *held, body, mask->second.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    c.Put(path, *held);
    return Answer::JSON(c.NewOperation(ComposerFakeOperations(name), *held));
  });
}

}  // namespace provider::analytics::analyticstest
