// Test support of the messaging group: the fake cloud's messaging API (the
// generic store's routes of the topic and subscription types, with what
// the service adds: creates by PUT once, the object's relative name, update
// bodies wrapping the object, the subscription's defaults and its topic
// checked), and requests as "METHOD /path?query" lines (the query without
// "alt" and "prettyPrint").
#pragma once

#include <string>
#include <vector>

#include "provider/core/engine_test_support.h"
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

}  // namespace provider::messaging_healthcare::messagingtest
