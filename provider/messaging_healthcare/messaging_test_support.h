// Test support of the messaging group: the fake cloud's messaging and
// healthcare APIs (for messaging, the
// generic store's routes of the topic and subscription types, with what
// the service adds: creates by PUT once, the object's relative name, update
// bodies wrapping the object, the subscription's defaults and its topic
// checked), and requests as "METHOD /path?query" lines (the query without
// "alt" and "prettyPrint").
#pragma once

#include <string>
#include <vector>

#include "provider/core/engine_test_support.h"
#include "provider/messaging_healthcare/resource_game_services_game_server_deployment_rollout.h"
#include "provider/messaging_healthcare/resource_healthcare_dataset.h"
#include "provider/messaging_healthcare/resource_pubsub_subscription.h"
#include "provider/messaging_healthcare/resource_pubsub_topic.h"

namespace provider::messaging_healthcare::messagingtest {

// What the messaging service does beyond the derived routes of `wrapper`'s
// collection ("topic", "subscription") below `base`.
inline void AdjustPubsubRoute(torvane_testing::fakecloud::ResourceRoute& r, const std::string& wrapper,
                              const std::string& base) {
  // The collection of objects named by their path (the derived route
  // takes the object's own path for it).
  if (r.collection == r.object) r.collection = r.object.substr(0, r.object.rfind('/'));
  r.server_fields.push_back("name");
  r.update_wrapper = wrapper;
  r.put_creates_only = true;
  if (wrapper == "subscription") {
    r.defaults = {{"ackDeadlineSeconds", 10}, {"expirationPolicy", {{"ttl", "2678400s"}}}};
    r.references = {{"topic", base}};
  }
}

// Starts the fixture on the type against the messaging API below `base`
// ("pubsub/v1/"); the topics are served with the subscriptions.
inline ::testing::AssertionResult StartPubsub(core::EngineFixture& f, const core::ResourceDescriptor& d,
                                              const std::string& base = "pubsub/v1/",
                                              nlohmann::json settings = nlohmann::json::object()) {
  const std::string wrapper = &d == &kPubsubTopic ? "topic" : "subscription";
  f.adjust_routes = [wrapper, base](torvane_testing::fakecloud::ResourceRoute& r) {
    AdjustPubsubRoute(r, wrapper, base);
  };
  auto started = f.Start(d, {{"PubsubBasePath", base}}, std::move(settings));
  if (started && &d != &kPubsubTopic)
    for (auto& r : core::RoutesFor(kPubsubTopic, base)) {
      AdjustPubsubRoute(r, "topic", base);
      f.cloud->AddRoute(std::move(r));
    }
  return started;
}

// What the healthcare service does beyond the derived routes: the object's
// relative name, a dataset's time zone when none is given, and the stores'
// dataset reference, a name of several segments.
inline void AdjustHealthcareRoute(torvane_testing::fakecloud::ResourceRoute& r) {
  r.server_fields.push_back("name");
  for (std::string* path : {&r.collection, &r.object}) {
    const size_t at = path->find("{dataset}");
    if (at != std::string::npos) path->replace(at, 9, "{+dataset}");
  }
  if (r.collection.ends_with("/datasets")) r.defaults = {{"timeZone", "UTC"}};
}

// Starts the fixture on a healthcare type against the service below
// "healthcare/v1beta1/"; the datasets are served with the stores, which
// find the dataset the tests name held ("projects/p1/locations/l1/datasets/d1").
inline ::testing::AssertionResult StartHealthcare(core::EngineFixture& f, const core::ResourceDescriptor& d,
                                                  nlohmann::json settings = nlohmann::json::object()) {
  const std::string base = "healthcare/v1beta1/";
  f.adjust_routes = AdjustHealthcareRoute;
  auto started = f.Start(d, {{"HealthcareBasePath", base}}, std::move(settings));
  if (started && &d != &kHealthcareDataset) {
    for (auto& r : core::RoutesFor(kHealthcareDataset, base)) {
      AdjustHealthcareRoute(r);
      f.cloud->AddRoute(std::move(r));
    }
    f.PutParent(base + "projects/p1/locations/l1/datasets/d1", {{"name", "projects/p1/locations/l1/datasets/d1"}});
  }
  return started;
}

// What the service-directory API does beyond the derived routes: the
// object's relative name, and the parent's full name (several segments)
// in a service's and an endpoint's collection.
inline void AdjustServiceDirectoryRoute(torvane_testing::fakecloud::ResourceRoute& r) {
  r.server_fields.push_back("name");
  for (std::string* path : {&r.collection, &r.object})
    for (const std::string parent : {"namespace", "service"}) {
      const size_t at = path->find("{" + parent + "}");
      if (at != std::string::npos) path->replace(at, parent.size() + 2, "{+" + parent + "}");
    }
}

// Starts the fixture on a service-directory type against the service below
// "servicedirectory/v1beta1/". A type kept in a namespace or a service finds
// the ones the tests name held ("projects/p/locations/l/namespaces/n",
// its service "s").
inline ::testing::AssertionResult StartServiceDirectory(core::EngineFixture& f, const core::ResourceDescriptor& d,
                                                        nlohmann::json settings = nlohmann::json::object()) {
  const std::string base = "servicedirectory/v1beta1/";
  f.adjust_routes = AdjustServiceDirectoryRoute;
  auto started = f.Start(d, {{"ServiceDirectoryBasePath", base}}, std::move(settings));
  const std::string ns = "projects/p/locations/l/namespaces/n";
  const bool inService = d.create_url.find("{{service}}") != std::string_view::npos;
  if (started && (inService || d.create_url.find("{{namespace}}") != std::string_view::npos))
    f.PutParent(base + ns, {{"name", ns}});
  if (started && inService) f.PutParent(base + ns + "/services/s", {{"name", ns + "/services/s"}});
  return started;
}

// Starts the fixture on a Vospar type against the platform below
// "vospar/v1beta1/", operations done after two polls. The tests script the
// creates, the platform's verbs on the project.
inline ::testing::AssertionResult StartVospar(core::EngineFixture& f, const core::ResourceDescriptor& d,
                                              nlohmann::json settings = nlohmann::json::object()) {
  return f.Start(d, {{"VosparBasePath", "vospar/v1beta1/"}}, std::move(settings), 2);
}

// Starts the fixture on a game services type against the service below
// "gameservices/v1beta/" (operations done after `polls` polls): objects
// carry their relative name; the rollout runs on its own record (the
// engine's, with its create). A type kept in a realm or a deployment finds
// the one the tests name ("r", "d" in "projects/p/locations/global") held.
inline ::testing::AssertionResult StartGameServices(core::EngineFixture& f, const core::ResourceDescriptor& d,
                                                    nlohmann::json settings = nlohmann::json::object(),
                                                    int polls = 2) {
  f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) { r.server_fields.push_back("name"); };
  const std::string base = "gameservices/v1beta/";
  auto started = f.Start(d, {{"GameServicesBasePath", base}}, std::move(settings), polls);
  for (auto [parent, name] : {std::pair{"realms/{{realm_id}}", "projects/p/locations/global/realms/r"},
                              std::pair{"gameServerDeployments/{{deployment_id}}",
                                        "projects/p/locations/global/gameServerDeployments/d"}})
    if (started && d.create_url.find(parent) != std::string_view::npos)
      f.PutParent(base + name, {{"name", name}});
  if (started && &d == &kGameServicesGameServerDeploymentRollout)
    f.h->provider().resources.at(std::string(d.type)) = *resourceGameServicesGameServerDeploymentRollout();
  return started;
}

// The polls of operations among the fake's requests.
inline size_t OperationPolls(const torvane_testing::fakecloud::FakeCloud& cloud) {
  size_t n = 0;
  for (const auto& r : cloud.Requests())
    if (r.path.find("/operations/") != std::string::npos) ++n;
  return n;
}

inline std::vector<std::string> Trace(const torvane_testing::fakecloud::FakeCloud& cloud) {
  std::vector<std::string> out;
  for (const auto& r : cloud.Requests()) {
    std::string line = r.http_method + " " + r.path;
    char sep = '?';
    for (const auto& [k, v] : r.query) {
      if (k == "alt" || k == "prettyPrint") continue;
      line += sep + k + "=" + v;
      sep = '&';
    }
    out.push_back(line);
  }
  return out;
}

// Whether the plan of `config`, a create of a `thing` in the object at
// `parent` (below the fake's root) that the service does not hold, is
// refused naming that object, its read the one request sent.
inline ::testing::AssertionResult PlanRefusesMissingParent(core::EngineFixture& f, const nlohmann::json& config,
                                                           const std::string& thing, const std::string& parent) {
  f.cloud->ClearRequests();
  auto plan = f.h->Plan(config);
  if (plan) return ::testing::AssertionFailure() << "the plan was accepted";
  const std::string error = plan.error().Message();
  if (!error.starts_with("Error creating " + thing + ": its parent \"") ||
      error.find("/" + parent + "\" does not exist") == std::string::npos)
    return ::testing::AssertionFailure() << "the plan was refused so: " << error;
  const std::vector<std::string> sent = Trace(*f.cloud);
  if (sent != std::vector<std::string>{"GET /" + parent})
    return ::testing::AssertionFailure() << "the plan sent " << ::testing::PrintToString(sent);
  return ::testing::AssertionSuccess();
}

}  // namespace provider::messaging_healthcare::messagingtest
