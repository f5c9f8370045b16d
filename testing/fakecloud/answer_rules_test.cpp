/*
 * Checks the shaping of answers at two levels. The AnswerRules tests call ShapeAnswer directly on
 * hand-built JSON, with a context that switches on just the rules under test: zero omission,
 * compute references, or object and storage links. The ShapedFakeTest tests start a FakeCloud, put
 * objects in its store and read them back over HTTP, which shows where the shaping applies and
 * where a script or an echo switch bypasses it.
 */
#include "testing/fakecloud/answer_rules.h"

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "testing/fakecloud/fakecloud.h"

namespace torvane_testing::fakecloud {
namespace {

using nlohmann::json;

const std::string kLinks = "https://www.zentaraapis.com/compute/v1/";

// The context sets neither `compute` nor `storage`, so zero omission is the one rule that runs. It
// works bottom up: in "logConfig" both members go first, which leaves {}, and that is itself a
// zero value, so the record goes as well.
TEST(AnswerRules, ZeroMembersGoAtEveryDepthButListElementsAndTextMapEntriesStay) {
  struct Case {
    const char* name;
    json answer;
    json want;
    std::vector<std::string> zero_members = {};
  };
  // In nlohmann's brace syntax a list whose elements are all pairs starting with a string becomes
  // an object, and any other list an array. Paths carry no list index, so the isLive case is
  // matched as "rule.condition.isLive". The add-on rule covers direct members of "addonsConfig"
  // only: "httpLoadBalancing" survives as {}, while its "disabled" one level down is dropped.
  const Case cases[] = {
      {"every zero kind", {{"a", false}, {"b", 0}, {"c", 0.0}, {"d", ""}, {"e", json::array()}, {"f", json::object()},
                           {"g", nullptr}, {"keep", true}},
       {{"keep", true}}},
      {"a record left holding zeros goes too",
       {{"logConfig", {{"enable", false}, {"sampleRate", 0}}}, {"name", "n"}}, {{"name", "n"}}},
      {"list elements stay, their members are shaped",
       {{"items", {{{"id", 0}, {"ip", "1.1.1.1"}}, json::object(), 0}}},
       {{"items", {{{"ip", "1.1.1.1"}}, json::object(), 0}}}},
      {"an entry of a text map keeps its empty value",
       {{"labels", {{"env", ""}, {"team", "a"}}}, {"metadata", {{"items", json::array()}, {"fingerprint", "f"}}}},
       {{"labels", {{"env", ""}, {"team", "a"}}}, {"metadata", {{"fingerprint", "f"}}}}},
      {"a text map named in snake case keeps its empty value too",
       {{"custom_attributes", {{"converge", ""}, {"a", "b"}}}, {"payload_format", "NONE"}},
       {{"custom_attributes", {{"converge", ""}, {"a", "b"}}}, {"payload_format", "NONE"}}},
      {"a record of fixed members is no text map: its empty member goes, and then the record",
       {{"stateNotificationConfig", {{"pubsubTopicName", ""}}}, {"mqttConfig", {{"mqttEnabledState", "MQTT_ENABLED"}}},
        {"httpConfig", {{"httpEnabledState", ""}}}},
       {{"mqttConfig", {{"mqttEnabledState", "MQTT_ENABLED"}}}}},
      {"members a service answers even when empty",
       {{"reverseLookupConfig", json::object()}, {"scheduling", {{"automaticRestart", false}}},
        {"rule", {{{"condition", {{"isLive", false}, {"age", 0}}}}}},
        {"eventTrigger", {{"failurePolicy", {{"retry", json::object()}}}}}},
       {{"reverseLookupConfig", json::object()}, {"scheduling", {{"automaticRestart", false}}},
        {"rule", {{{"condition", {{"isLive", false}}}}}},
        {"eventTrigger", {{"failurePolicy", {{"retry", json::object()}}}}}}},
      {"each add-on a cluster holds, on or off (its switches at false go)",
       {{"addonsConfig", {{"httpLoadBalancing", {{"disabled", false}}}, {"networkPolicyConfig", {{"disabled", true}}},
                          {"dnsCacheConfig", {{"enabled", false}}}}},
        {"nodeConfig", {{"shieldedInstanceConfig", {{"enableSecureBoot", false}}}}}},
       {{"addonsConfig", {{"httpLoadBalancing", json::object()}, {"networkPolicyConfig", {{"disabled", true}}},
                          {"dnsCacheConfig", json::object()}}}}},
      {"and those a route names", {{"ackDeadlineSeconds", 0}, {"spec", {{"replicas", 0}, {"paused", false}}}},
       {{"ackDeadlineSeconds", 0}, {"spec", {{"replicas", 0}}}}, {"ackDeadlineSeconds", "spec.replicas"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ShapeAnswer edits its argument in place, so each case works on a copy of the const table
    // entry.
    json answer = c.answer;
    ShapeAnswer(answer, {.path = "v1/projects/p/things/t", .zero_members = c.zero_members});
    EXPECT_EQ(answer, c.want);
  }
}

// Each value sits under "nested" to show that references are found below the top level. `object`
// is left unset in the context, so no selfLink or region is added and the link rewriting is tested
// alone.
TEST(AnswerRules, ComputeReferencesBecomeFullLinksOfTheRequestsVersion) {
  // Decides the "target" cases. "pool" matches in the rule's own region; "web" is not there and is
  // found in the global scope, tried next. "unknown" matches nothing, and since `target` may name
  // several collections no link is made up for it, so the text stays.
  const std::map<std::string, json> store = {
      {"projects/p/regions/r1/targetPools/pool", json::object()},
      {"projects/p/global/targetHttpProxies/web", json::object()},
  };
  struct Case {
    const char* member;
    json value;
    json want;
    // The path of the answering object, which supplies project and scope for bare names. The one
    // override is a zonal instance: its zone "us-a1-b" loses the last part to give region "us-a1"
    // for the subnetwork.
    const char* object = "compute/beta/projects/p/regions/r1/forwardingRules/f";
  };
  const std::string beta = "https://www.zentaraapis.com/compute/beta/";
  // "hc" is not in the store, yet becomes a regional healthChecks link, because that member falls
  // back to its first collection. "description" is no reference member: its relative path stays as
  // it is, but a full compute link in it still moves to the request's version.
  const Case cases[] = {
      {"network", "default", beta + "projects/p/global/networks/default"},
      {"network", "projects/q/global/networks/n", beta + "projects/q/global/networks/n"},
      {"network", "global/networks/n", beta + "projects/p/global/networks/n"},
      {"network", "https://other.example/compute/v1/projects/p/global/networks/n",
       beta + "projects/p/global/networks/n"},
      {"subnetwork", "s", beta + "projects/p/regions/r1/subnetworks/s"},
      {"subnetwork", "s", beta + "projects/p/regions/us-a1/subnetworks/s",
       "compute/beta/projects/p/zones/us-a1-b/instances/vm"},
      {"region", "r1", beta + "projects/p/regions/r1"},
      {"zone", "zones/z", beta + "projects/p/zones/z"},
      {"target", "pool", beta + "projects/p/regions/r1/targetPools/pool"},
      {"target", "web", beta + "projects/p/global/targetHttpProxies/web"},
      {"target", "unknown", "unknown"},
      {"healthChecks", json::array({"hc", "projects/p/global/httpHealthChecks/h2"}),
       json::array({beta + "projects/p/regions/r1/healthChecks/hc", beta + "projects/p/global/httpHealthChecks/h2"})},
      // Not a name the service resolves.
      {"machineType", "n1-standard-1", "n1-standard-1"},
      {"instance", "vm", "vm"},
      {"description", "projects/p/global/networks/n", "projects/p/global/networks/n"},
      {"description", "https://x/compute/v1/projects/p/global/networks/n", beta + "projects/p/global/networks/n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.value.dump());
    json answer = {{"nested", {{c.member, c.value}}}};
    ShapeAnswer(answer, {.path = c.object, .compute = true, .compute_base = "compute/beta/", .store = &store});
    EXPECT_EQ(answer["nested"][c.member], c.want);
  }
}

// Three separate contexts: a single compute object, a compute list and a storage record.
TEST(AnswerRules, ObjectsAnswerTheirLinksAndStorageLinksHoldTheirPath) {
  // The selfLink already present is not replaced from the path; it is rewritten as a reference,
  // keeping what follows "projects/" and taking the beta root. The region link is new, taken from
  // the "regions/r1" part of the path.
  json object = {{"name", "f"}, {"selfLink", "https://127.0.0.1:1/compute/v1/projects/p/regions/r1/forwardingRules/f"}};
  ShapeAnswer(object, {.path = "compute/beta/projects/p/regions/r1/forwardingRules/f",
                       .compute = true,
                       .compute_base = "compute/beta/",
                       .object = true});
  const std::string beta = "https://www.zentaraapis.com/compute/beta/";
  EXPECT_EQ(object, (json{{"name", "f"},
                          {"selfLink", beta + "projects/p/regions/r1/forwardingRules/f"},
                          {"region", beta + "projects/p/regions/r1"}}));

  // The first disk has no zone and gets one from its path; the second has the bare name "z", which
  // is kept and then expanded. Both must end as the same link. Each item's own path is the
  // collection's path plus its name.
  json list = {{"items", {{{"name", "d1"}}, {{"name", "d2"}, {"zone", "z"}}}}};
  ShapeAnswer(list, {.path = "compute/v1/projects/p/zones/z/disks", .compute = true, .compute_base = "compute/v1/",
                     .list = true});
  EXPECT_EQ(list["items"][0]["selfLink"], kLinks + "projects/p/zones/z/disks/d1");
  EXPECT_EQ(list["items"][0]["zone"], kLinks + "projects/p/zones/z");
  EXPECT_EQ(list["items"][1]["zone"], kLinks + "projects/p/zones/z");

  // The storage link keeps the text from the first "/b/" after the host, so the form with
  // "/storage/v1" in front and the one without it both end under the same root. The nested record
  // is reached by recursion.
  json bucket = {{"name", "b"}, {"selfLink", "https://127.0.0.1:1/b/b"},
                 {"notification", {{"selfLink", "https://127.0.0.1:1/storage/v1/b/b/notificationConfigs/1"}}}};
  ShapeAnswer(bucket, {.path = "b/b", .storage = true});
  EXPECT_EQ(bucket["selfLink"], "https://www.zentaraapis.com/storage/v1/b/b");
  EXPECT_EQ(bucket["notification"]["selfLink"], "https://www.zentaraapis.com/storage/v1/b/b/notificationConfigs/1");
}

// Through the fake: every served answer is shaped, a script goes out as
// written, and the echo switches turn the rules off.
class ShapedFakeTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs it. The fake has to run before the transport is built,
  // as the transport is given its CA file. Calling this again replaces both, so a test can go
  // through several option sets.
  void Start(FakeCloud::Options o) {
    auto c = FakeCloud::Start(std::move(o));
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    platform::http::TransportOptions t;
    t.ca_file = cloud->CAFile();
    t.proxy_env = nullptr;
    transport = platform::http::NewCurlTransport(t);
  }
  // Paths are given without a leading slash. The status code is not checked; a failed request or
  // an empty body yields a null JSON value, which then fails the caller's comparison.
  json Get(const std::string& path) {
    auto r = transport->RoundTrip({.method = "GET", .url = cloud->URL() + path});
    EXPECT_TRUE(r) << r.error().What();
    return r && !r->body.empty() ? json::parse(r->body) : json();
  }
  static ResourceRoute Firewalls() {
    return {.collection = "compute/v1/projects/{project}/global/firewalls",
            .object = "compute/v1/projects/{project}/global/firewalls/{name}",
            .operations = ResourceRoute::Operations::kCompute,
            .base = "compute/v1/"};
  }
  // Declared before `transport`, so the transport is destroyed first, while the fake still exists.
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

TEST_F(ShapedFakeTest, StoredObjectsAnswerAsTheServiceDoes) {
  Start({.routes = {Firewalls()}});
  // One member for each rule: a bare name to expand, and a false and a 0 to drop.
  const json stored = {{"name", "fw"}, {"network", "n"}, {"disabled", false}, {"priority", 0}};
  cloud->Put("compute/v1/projects/p/global/firewalls/fw", stored);
  EXPECT_EQ(Get("compute/v1/projects/p/global/firewalls/fw"),
            (json{{"name", "fw"},
                  {"network", kLinks + "projects/p/global/networks/n"},
                  {"selfLink", kLinks + "projects/p/global/firewalls/fw"}}));
  EXPECT_EQ(*cloud->Resource("compute/v1/projects/p/global/firewalls/fw"), stored) << "the store keeps what was sent";
  EXPECT_EQ(Get("compute/v1/projects/p/global/firewalls")["items"][0]["network"],
            kLinks + "projects/p/global/networks/n");

  cloud->Script({.method = "firewalls.get"}, Answer::JSON(stored));
  EXPECT_EQ(Get("compute/v1/projects/p/global/firewalls/fw"), stored) << "a scripted answer goes out as written";

  // The handler names the object "h", but the expected selfLink ends in "fw": the link comes from
  // the request's path, not from the answer's name. The empty "x" is dropped.
  cloud->Handle("firewalls.get", [](const Recorded&, FakeCloud&) { return Answer::JSON({{"name", "h"}, {"x", ""}}); });
  EXPECT_EQ(Get("compute/v1/projects/p/global/firewalls/fw"),
            (json{{"name", "h"}, {"selfLink", kLinks + "projects/p/global/firewalls/fw"}}))
      << "a handler's answer is shaped too";
}

// With echo on, the answer equals the stored object: the bare "n" and the false stay, and no
// selfLink appears.
TEST_F(ShapedFakeTest, TheEchoSwitchesAnswerAsStored) {
  const json stored = {{"name", "fw"}, {"network", "n"}, {"disabled", false}};
  ResourceRoute echoing = Firewalls();
  echoing.echo = true;
  ASSERT_TRUE(ResourceRoute::FromJSON(echoing.ToJSON())->echo) << "the route option survives a round trip";
  // The switch is tried on the route alone, then on the whole fake with a plain route. Each pass
  // starts a new fake, so the object is put again.
  for (const FakeCloud::Options& o :
       {FakeCloud::Options{.routes = {echoing}}, FakeCloud::Options{.routes = {Firewalls()}, .echo = true}}) {
    Start(o);
    cloud->Put("compute/v1/projects/p/global/firewalls/fw", stored);
    EXPECT_EQ(Get("compute/v1/projects/p/global/firewalls/fw"), stored);
  }
}

}  // namespace
}  // namespace torvane_testing::fakecloud
