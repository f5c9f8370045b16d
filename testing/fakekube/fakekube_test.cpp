/*
 * Drives the fake API server over real HTTPS and its patch functions directly. The patch table
 * needs no server. The other tests send requests through a curl transport that is given the
 * server's CA, then compare the answers, and in places the objects stored in the server, with what
 * they expect. Steps within a test build on one another: a namespace comes before its objects, a
 * definition before its kind, and resource versions are compared across successive patches.
 */
#include "testing/fakekube/fakekube.h"

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"

namespace torvane_testing::fakekube {
namespace {

using nlohmann::json;

// Each row applies one patch to one target and compares the whole result, so a key wrongly left
// behind fails as surely as one wrongly changed.
TEST(FakeKubePatchTest, PatchTypesApplyAsTheServerDoes) {
  struct Case {
    const char* what;
    platform::Result<json> (*apply)(json, const json&);
    json target, patch, want;
  };
  // Captureless lambdas convert to the plain function pointer in Case. They also give the three
  // functions one signature, since JSONPatch takes its target by const reference.
  auto strategic = [](json t, const json& p) { return StrategicMergePatch(std::move(t), p); };
  auto merge = [](json t, const json& p) { return MergePatch(std::move(t), p); };
  auto json_patch = [](json t, const json& p) { return JSONPatch(t, p); };
  // In the keyed-list row the target holds a=1, b=2, the order says b, a and the patch sets a=9.
  // The result is b=2, a=9: b is not in the patch's list but keeps its value, and only its place
  // changes. In the last strategic row, "$retainKeys" names b alone, so a leaves r although the
  // patch never mentions it.
  const Case cases[] = {
      {"merge: null deletes, objects merge, lists are replaced", merge,
       {{"a", 1}, {"b", {{"x", 1}, {"y", 2}}}, {"l", {1, 2}}},
       {{"a", nullptr}, {"b", {{"y", 3}}}, {"l", {3}}},
       {{"b", {{"x", 1}, {"y", 3}}}, {"l", {3}}}},
      {"strategic: a keyed list merges in the order it names", strategic,
       {{"c", {{{"name", "a"}, {"v", 1}}, {{"name", "b"}, {"v", 2}}}}},
       {{"$setElementOrder/c", {{{"name", "b"}}, {{"name", "a"}}}}, {"c", {{{"name", "a"}, {"v", 9}}}}},
       {{"c", {{{"name", "b"}, {"v", 2}}, {{"name", "a"}, {"v", 9}}}}}},
      {"strategic: an element deletes itself", strategic,
       {{"c", {{{"name", "a"}}, {{"name", "b"}}}}},
       {{"c", {{{"name", "a"}, {"$patch", "delete"}}}}},
       {{"c", {{{"name", "b"}}}}}},
      {"strategic: values leave a list of scalars", strategic,
       {{"f", {"x", "y", "z"}}},
       {{"$deleteFromPrimitiveList/f", {"y"}}},
       {{"f", {"x", "z"}}}},
      {"strategic: replace and retained keys", strategic,
       {{"s", {{"a", 1}, {"b", 2}}}, {"r", {{"a", 1}, {"b", 2}}}},
       {{"s", {{"$patch", "replace"}, {"c", 3}}}, {"r", {{"$retainKeys", {"b"}}, {"b", 5}}}},
       {{"s", {{"c", 3}}}, {"r", {{"b", 5}}}}},
      {"json patch", json_patch,
       {{"a", 1}},
       json::array({{{"op", "add"}, {"path", "/b"}, {"value", 2}}, {{"op", "remove"}, {"path", "/a"}}}),
       {{"b", 2}}},
  };
  for (const Case& c : cases) {
    auto got = c.apply(c.target, c.patch);
    // The fatal check guards the dereference below; a row that yields an error also ends the table
    // there.
    ASSERT_TRUE(got) << c.what << ": " << got.error().What();
    EXPECT_EQ(*got, c.want) << c.what;
  }
  // The test operation expects 2 where the target holds 1, so the whole patch is an error. A
  // strategic merge patch has to be an object, so an array is refused too.
  EXPECT_FALSE(JSONPatch({{"a", 1}}, json::array({{{"op", "test"}, {"path", "/a"}, {"value", 2}}})));
  EXPECT_FALSE(StrategicMergePatch(json::object(), json::array()));
}

// Every test gets a server and a transport of its own, so objects and definitions stored by one
// test are not seen by another.
class FakeKubeTest : public ::testing::Test {
 protected:
  // The system namespaces are part of what the tests count on: the namespace list below expects
  // these three plus the one it creates. A fatal failure here keeps the test body from running.
  void SetUp() override {
    auto k = FakeKube::Start({.system_namespaces = true});
    ASSERT_TRUE(k) << k.error().What();
    kube = std::move(*k);
    platform::http::TransportOptions o;
    o.ca_pem = kube->CAPEM();
    o.proxy_env = nullptr;
    transport = platform::http::NewCurlTransport(o);
  }
  // The answer's status and its body as JSON.
  std::pair<int, json> Call(const std::string& method, const std::string& path, std::optional<json> body = std::nullopt,
                            const std::string& content_type = "application/json") {
    platform::http::Request req{.method = method, .url = "https://" + kube->Endpoint() + path};
    if (body) {
      req.body = body->dump();
      req.header.Set("Content-Type", content_type);
    }
    // A transport failure is recorded and comes back as status 0 with a null body, so the caller's
    // own checks fail without reading a missing answer. A body that is not JSON becomes a
    // discarded value and does not throw.
    auto r = transport->RoundTrip(req);
    EXPECT_TRUE(r) << r.error().What();
    if (!r) return {0, nullptr};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  // Declared before the transport and so destroyed after it: the client is gone before the server
  // goes.
  std::unique_ptr<FakeKube> kube;
  platform::http::TransportPtr transport;
};

TEST_F(FakeKubeTest, CreatesGetsAndPatchesObjectsOfAnyScope) {
  json cm = {{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", {{"name", "cm"}}}, {"data", {{"a", "1"}}}};
  // A namespaced object needs its namespace.
  EXPECT_EQ(Call("POST", "/api/v1/namespaces/shop/configmaps", cm).first, 404);
  // The object sent has no status; the phase comes from the server. The same ConfigMap that was
  // just answered 404 can now be created.
  auto [made_ns, ns] = Call("POST", "/api/v1/namespaces",
                            json{{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "shop"}}}});
  EXPECT_EQ(made_ns, 201);
  EXPECT_EQ(ns["status"]["phase"], "Active");
  auto [made, created] = Call("POST", "/api/v1/namespaces/shop/configmaps", cm);
  ASSERT_EQ(made, 201) << created;
  // The object sent names no namespace, so this one was taken from the request path.
  EXPECT_EQ(created["metadata"]["namespace"], "shop");
  EXPECT_TRUE(created["metadata"]["uid"].is_string() && created["metadata"]["resourceVersion"].is_string());
  EXPECT_EQ(Call("POST", "/api/v1/namespaces/shop/configmaps", cm).second["reason"], "AlreadyExists");

  // A strategic merge patch keeps every annotation it sends; a patch that
  // changes nothing leaves the resource version.
  json patch = {{"metadata", {{"annotations", {{"kubectl.kubernetes.io/last-applied-configuration", "{}"}}}}},
                {"data", {{"a", nullptr}, {"b", "2"}}}};
  auto [patched, after] = Call("PATCH", "/api/v1/namespaces/shop/configmaps/cm", patch,
                               "application/strategic-merge-patch+json");
  ASSERT_EQ(patched, 200) << after;
  // The null removed "a" and "b" was added, which leaves "b" alone.
  EXPECT_EQ(after["data"], (json{{"b", "2"}}));
  EXPECT_EQ(after["metadata"]["annotations"]["kubectl.kubernetes.io/last-applied-configuration"], "{}");
  EXPECT_NE(after["metadata"]["resourceVersion"], created["metadata"]["resourceVersion"]);
  // The same patch again, now as a merge patch: "a" is already gone, and "b" and the annotation
  // already hold these values. Deleting an absent key counts as no change.
  auto [again, same] = Call("PATCH", "/api/v1/namespaces/shop/configmaps/cm", patch,
                            "application/merge-patch+json");
  EXPECT_EQ(same["metadata"]["resourceVersion"], after["metadata"]["resourceVersion"]);
  EXPECT_EQ(Call("PATCH", "/api/v1/namespaces/shop/configmaps/cm", patch, "application/apply-patch+yaml").first, 415);
  // Compared after the 415 as well, so this also shows that the refused patch left the stored
  // object alone.
  EXPECT_EQ(*kube->Object("/api/v1/namespaces/shop/configmaps/cm"), same);

  auto [missing, status] = Call("GET", "/api/v1/namespaces/shop/configmaps/nope");
  EXPECT_EQ(missing, 404);
  // Both the message and the details carry the plural resource name, not the kind "ConfigMap".
  EXPECT_EQ(status["message"], "configmaps \"nope\" not found");
  EXPECT_EQ(status["details"]["kind"], "configmaps");

  // A cluster-scoped kind, and lists.
  json role = {{"apiVersion", "rbac.authorization.k8s.io/v1"}, {"kind", "ClusterRole"}, {"metadata", {{"name", "r"}}}};
  EXPECT_EQ(Call("POST", "/apis/rbac.authorization.k8s.io/v1/clusterroles", role).first, 201);
  EXPECT_TRUE(kube->Object("/apis/rbac.authorization.k8s.io/v1/clusterroles/r"));
  auto [listed, list] = Call("GET", "/api/v1/namespaces");
  EXPECT_EQ(list["kind"], "NamespaceList");
  EXPECT_EQ(list["items"].size(), 4u);  // default, kube-public, kube-system, shop
  // One item: the second POST, refused as "AlreadyExists", added nothing.
  EXPECT_EQ(Call("GET", "/api/v1/namespaces/shop/configmaps").second["items"].size(), 1u);
}

TEST_F(FakeKubeTest, DiscoveryServesBuiltInKindsAndThoseOfDefinitions) {
  EXPECT_EQ(Call("GET", "/api").second["versions"], json::array({"v1"}));
  json core = Call("GET", "/api/v1").second;
  bool configmaps = false;
  for (const json& r : core["resources"]) configmaps |= r["name"] == "configmaps" && r["namespaced"] == true;
  EXPECT_TRUE(configmaps) << core;
  // Before the definition is stored, both discovery and creation answer 404. The 201 for the same
  // POST further down is therefore the definition's doing.
  EXPECT_EQ(Call("GET", "/apis/widgets.example.com/v1").first, 404);
  EXPECT_EQ(Call("POST", "/apis/widgets.example.com/v1/widgets",
                 json{{"apiVersion", "widgets.example.com/v1"}, {"kind", "Widget"}, {"metadata", {{"name", "w"}}}})
                .first,
            404);

  // Version v0 is listed but not served, and the scope is Cluster, so the kind's objects are
  // posted to a path without a namespace.
  json crd = {{"apiVersion", "apiextensions.k8s.io/v1"},
              {"kind", "CustomResourceDefinition"},
              {"metadata", {{"name", "widgets.widgets.example.com"}}},
              {"spec",
               {{"group", "widgets.example.com"},
                {"scope", "Cluster"},
                {"names", {{"plural", "widgets"}, {"kind", "Widget"}}},
                {"versions", {{{"name", "v1"}, {"served", true}}, {{"name", "v0"}, {"served", false}}}}}}};
  auto [made, stored] = Call("POST", "/apis/apiextensions.k8s.io/v1/customresourcedefinitions", crd);
  ASSERT_EQ(made, 201) << stored;
  // The definition was sent without a status. The check relies on the order of the conditions:
  // "Established" is the second.
  EXPECT_EQ(stored["status"]["conditions"][1]["type"], "Established");

  json groups = Call("GET", "/apis").second;
  bool listed = false;
  for (const json& g : groups["groups"])
    listed |= g["name"] == "widgets.example.com" && g["versions"].size() == 1;
  EXPECT_TRUE(listed) << groups;
  json resources = Call("GET", "/apis/widgets.example.com/v1").second;
  // Fatal, because the lines below index the first element.
  ASSERT_EQ(resources["resources"].size(), 1u);
  EXPECT_EQ(resources["resources"][0]["kind"], "Widget");
  EXPECT_EQ(resources["resources"][0]["namespaced"], false);
  EXPECT_EQ(Call("POST", "/apis/widgets.example.com/v1/widgets",
                 json{{"apiVersion", "widgets.example.com/v1"}, {"kind", "Widget"}, {"metadata", {{"name", "w"}}}})
                .first,
            201);
  // The definition names v0, but a version that is not served has no paths.
  EXPECT_EQ(Call("GET", "/apis/widgets.example.com/v0/widgets").first, 404);

  // The OpenAPI documents kubectl asks for parse and describe nothing.
  EXPECT_EQ(Call("GET", "/openapi/v2").second["swagger"], "2.0");
  EXPECT_EQ(Call("GET", "/openapi/v3").second["paths"], json::object());
}

TEST(FakeKubeTokenTest, RequestsWithoutTheTokenAreUnauthorized) {
  // Not the fixture's server, which asks for no token. The system namespaces make the requested
  // object exist, so the right token gives 200 and not 404.
  auto kube = FakeKube::Start({.system_namespaces = true, .bearer_token = "tok"});
  ASSERT_TRUE(kube) << kube.error().What();
  platform::http::TransportOptions o;
  o.ca_pem = (*kube)->CAPEM();
  o.proxy_env = nullptr;
  auto transport = platform::http::NewCurlTransport(o);
  for (const char* authorization : {"", "Bearer other", "Bearer tok"}) {
    platform::http::Request req{.url = "https://" + (*kube)->Endpoint() + "/api/v1/namespaces/default"};
    // The empty case sends no Authorization header at all, which differs from sending a wrong
    // token.
    if (*authorization) req.header.Set("Authorization", authorization);
    auto r = transport->RoundTrip(req);
    ASSERT_TRUE(r) << r.error().What();
    bool right = std::string(authorization) == "Bearer tok";
    EXPECT_EQ(r->status, right ? 200 : 401) << authorization;
    if (!right) {
      EXPECT_EQ(json::parse(r->body)["reason"], "Unauthorized");
    }
  }
}

}  // namespace
}  // namespace torvane_testing::fakekube
