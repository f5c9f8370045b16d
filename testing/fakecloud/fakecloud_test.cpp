/*
 * Starts a fake cloud server and drives it with real HTTP requests, checking answers, stored
 * resources and the recorded requests. One fixture serves a method table, the other a set of
 * resource routes that describe a generic store; many tests swap the fixture's server for one with
 * their own routes, often after sending those through JSON and back. A request travels from a
 * small helper through the curl transport to the server, while Put and Resource reach the same
 * store without a request. The transport is built from the first server's CA file and is kept when
 * the server is swapped. Steps inside a test usually build on the state left by the earlier ones,
 * so their order matters.
 */
#include "testing/fakecloud/fakecloud.h"

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "platform/http/url.h"
#include "platform/rest/api_error.h"
#include "platform/rest/client.h"
#include "testing/fake_clock.h"

namespace torvane_testing::fakecloud {
namespace {

using nlohmann::json;
using platform::rest::Body;
using platform::rest::Method;
using platform::rest::Service;

// Three GET rows and their PUT and DELETE neighbours share the template v1/{+name}, whose
// placeholder spans slashes. The template alone therefore can't pick a method: a GET of
// .../clusters/c must come out as clusters.get and .../clusters/c/nodePools/np as nodePools.get,
// which is told by the collection before the last name. The list row also names the answer's
// member, and the create row carries a final flag that the other rows leave at its default.
constexpr Method kMethods[] = {
    {"projects.locations.clusters.get", "GET", "v1/{+name}"},
    {"projects.locations.clusters.create", "POST", "v1/{+parent}/clusters", Body::kRequired, {}, true},
    {"projects.locations.clusters.nodePools.get", "GET", "v1/{+name}"},
    {"projects.locations.clusters.nodePools.list", "GET", "v1/{+parent}/nodePools", Body::kNone, "nodePools"},
    {"projects.locations.clusters.nodePools.update", "PUT", "v1/{+name}", Body::kRequired},
    {"projects.locations.clusters.delete", "DELETE", "v1/{+name}"},
    {"projects.locations.operations.get", "GET", "v1/{+name}"},
};
// The fake is handed this object's address, so it needs static storage, as does the method array
// it refers to. Its host is not contacted here, because Send builds URLs from the running fake's
// own address.
constexpr Service kService{"container", "v1", "https://container.zentaraapis.com/", kMethods};

// GoogleTest makes a new fixture object for each test, so stored objects, scripts, handlers and
// recorded requests don't leak from one test to the next.
class FakeCloudTest : public ::testing::Test {
 protected:
  // A failed ASSERT here is fatal in SetUp, and GoogleTest then skips the test body, so the tests
  // can use cloud without checking it. The server has to start first because the transport needs
  // its CA file.
  void SetUp() override {
    // With operation_polls at 1, an operation is still running in the answer to its create and is
    // done at the first poll. The create test counts on exactly one poll.
    auto c = FakeCloud::Start({.services = {&kService}, .operation_polls = 1});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    platform::http::TransportOptions o;
    o.ca_file = cloud->CAFile();
    o.proxy_env = nullptr;
    transport = platform::http::NewCurlTransport(o);
  }
  // Joins the path straight onto cloud->URL(), which ends in a slash, so paths are given without a
  // leading one. A 404 or 503 still comes back as a successful Result with that status; an error
  // Result means that the exchange itself failed, as with a client timeout. That is why callers
  // first assert on the Result and then look at the status.
  platform::Result<platform::http::Response> Send(std::string method, std::string path,
                                                  std::optional<std::string> body = std::nullopt,
                                                  platform::Duration timeout = platform::Duration::zero()) {
    return transport->RoundTrip(
        {.method = method, .url = cloud->URL() + path, .body = std::move(body), .timeout = timeout});
  }
  // Members are destroyed in reverse order of declaration, so the transport goes before the server
  // it talks to.
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

// Checks which method id the fake records for a request, apart from the status it answers. A
// request can match a method and still get 404, as the read of an operation that does not exist
// shows.
TEST_F(FakeCloudTest, RoutesByTheMethodTables) {
  cloud->Put("v1/projects/p/locations/l/clusters/c", {{"name", "c"}});
  cloud->Put("v1/projects/p/locations/l/clusters/c/nodePools/np", {{"name", "np"}});
  struct Case {
    const char* method;
    const char* path;
    const char* want;
    int status;
  };
  // The rows share one store, and the PUT changes np, which the last check of the test relies on.
  // The PATCH matches no row of the table: it must give 404 and still be recorded, with an empty
  // method id.
  const Case cases[] = {
      {"GET", "v1/projects/p/locations/l/clusters/c", "projects.locations.clusters.get", 200},
      {"GET", "v1/projects/p/locations/l/clusters/c/nodePools/np", "projects.locations.clusters.nodePools.get", 200},
      {"GET", "v1/projects/p/locations/l/clusters/c/nodePools", "projects.locations.clusters.nodePools.list", 200},
      {"GET", "v1/projects/p/locations/l/operations/none", "projects.locations.operations.get", 404},
      {"PUT", "v1/projects/p/locations/l/clusters/c/nodePools/np", "projects.locations.clusters.nodePools.update", 200},
      {"PATCH", "v1/projects/p", "", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Emptying the record before each request lets the row insist on exactly one entry, so an
    // unexpected extra request would fail the test.
    cloud->ClearRequests();
    // A body goes out just with PUT, because the update row of the table requires one and the
    // other requests here don't take any.
    auto r = Send(c.method, c.path, std::string(c.method) == "PUT" ? std::optional<std::string>("{\"size\":2}") : std::nullopt);
    ASSERT_TRUE(r) << r.error().What();
    EXPECT_EQ(r->status, c.status) << r->body;
    ASSERT_EQ(cloud->Requests().size(), 1u);
    EXPECT_EQ(cloud->Requests()[0].method, c.want);
  }
  // Reads the store directly to show that the PUT row wrote its body's size to the object, and did
  // not merely answer 200.
  EXPECT_EQ((*cloud->Resource("v1/projects/p/locations/l/clusters/c/nodePools/np"))["size"], 2);
}

// Follows one cluster through create, poll, repeated create and delete. The object is in the store
// as soon as the create is answered, while its operation still runs, so code that waits for the
// operation is not what makes the resource visible.
TEST_F(FakeCloudTest, CreateAnswersWithAnOperationDoneAfterItsPolls) {
  // The body wraps the new object in a member named cluster. The fake takes the name c1 from
  // inside that wrapper and stores the object below the collection the request was sent to, giving
  // .../clusters/c1.
  auto r = Send("POST", "v1/projects/p/locations/l/clusters", R"({"cluster":{"name":"c1"}})");
  ASSERT_TRUE(r);
  json op = json::parse(r->body);
  EXPECT_FALSE(op.contains("done")) << "a member that holds false is left out";
  EXPECT_EQ(op["status"], "RUNNING");
  EXPECT_TRUE(cloud->Resource("v1/projects/p/locations/l/clusters/c1"));
  // The managed-Kubernetes service names its operations by their id alone.
  const std::string id = op["name"].get<std::string>();
  EXPECT_EQ(id.find('/'), std::string::npos) << id;
  // Since the operation's name is a bare id, the caller has to put the location's path and
  // "operations/" before it. This first poll is also the one at which the operation ends, and its
  // response member then holds the created object.
  auto polled = Send("GET", "v1/projects/p/locations/l/operations/" + id);
  ASSERT_TRUE(polled);
  json done = json::parse(polled->body);
  EXPECT_EQ(done["done"], true);
  EXPECT_EQ(done["status"], "DONE");
  EXPECT_EQ(done["response"]["name"], "c1");

  // The name c1 is taken by now, so the same create is refused with 409. The delete after it
  // removes the object from the store at once, without a poll of any operation.
  auto again = Send("POST", "v1/projects/p/locations/l/clusters", R"({"cluster":{"name":"c1"}})");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409);
  auto removed = Send("DELETE", "v1/projects/p/locations/l/clusters/c1");
  ASSERT_TRUE(removed);
  EXPECT_FALSE(cloud->Resource("v1/projects/p/locations/l/clusters/c1"));
}

// Shows the order of precedence: queued scripts answer first, in the order they were queued, then
// the generic behaviour returns. No cluster is stored in this test, so the generic answer is 404,
// which makes the hand-over visible.
TEST_F(FakeCloudTest, ScriptsAnswerInOrderThenTheGenericBehaviourResumes) {
  // This script matches by method id and answers twice; the next one matches by HTTP method and
  // path and, without a count, answers once. A path given to a matcher starts with a slash, unlike
  // the paths given to Send.
  cloud->Script({.method = "projects.locations.clusters.get"}, Answer::Error(503, "try later"), 2);
  cloud->Script({.http_method = "GET", .path = "/v1/projects/p/locations/l/clusters/c"},
                {.status = 200, .body = "scripted", .headers = {{"X-Fake", "1"}}});
  // Four equal requests trace the queue: numbers 0 and 1 get 503 from the first script, number 2
  // gets 200 from the second, and number 3 finds no script left and gets 404.
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i) {
    auto r = Send("GET", "v1/projects/p/locations/l/clusters/c");
    ASSERT_TRUE(r);
    statuses.push_back(r->status);
    if (i == 2) {
      EXPECT_EQ(r->body, "scripted");
      EXPECT_EQ(r->header.Get("X-Fake"), "1");
    }
  }
  EXPECT_EQ(statuses, (std::vector<int>{503, 503, 200, 404}));

  // A handler is tied to a method id and replaces the generic answer for it, here the 404 seen
  // just before. It receives the placeholders by name, and the value of {+name} starts after the
  // template's literal "v1/".
  cloud->Handle("projects.locations.clusters.get", [](const Recorded& req, FakeCloud&) {
    return Answer::JSON({{"asked", req.params.at("name")}});
  });
  auto handled = Send("GET", "v1/projects/p/locations/l/clusters/c");
  ASSERT_TRUE(handled);
  EXPECT_EQ(json::parse(handled->body)["asked"], "projects/p/locations/l/clusters/c");
}

// The service decodes a path once: "%2520" sent is "%20" in the name, both
// for a handler's placeholders and for the objects the generic methods keep.
TEST_F(FakeCloudTest, APathIsDecodedOnce) {
  cloud->Handle("projects.locations.clusters.nodePools.get", [](const Recorded& req, FakeCloud&) {
    return Answer::JSON({{"asked", req.params.at("name")}});
  });
  // Traced: "%25" decodes to "%", so "a%2520b" becomes "a%20b". Decoding a second time would turn
  // that into "a b" and fail the check.
  auto handled = Send("GET", "v1/projects/p/locations/l/clusters/c/nodePools/a%2520b");
  ASSERT_TRUE(handled);
  EXPECT_EQ(json::parse(handled->body)["asked"], "projects/p/locations/l/clusters/c/nodePools/a%20b");

  // Put takes the name as it reads after decoding, so this object's name really contains the three
  // characters "%20". A request has to send "%2520" to reach it, while "%20" in a request means a
  // space and names another object, hence the 404 further down.
  cloud->Put("v1/projects/p/locations/l/clusters/x%20y", {{"name", "x%20y"}});
  auto kept = Send("GET", "v1/projects/p/locations/l/clusters/x%2520y");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 200) << kept->body;
  auto other = Send("GET", "v1/projects/p/locations/l/clusters/x%20y");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404) << other->body;
}

// Checks that a slow server surfaces as a transport error marked as a timeout, and not as an HTTP
// status.
TEST_F(FakeCloudTest, DelayedAnswerRunsIntoTheClientTimeout) {
  // The empty matcher sets no condition, so it takes the next request whatever its path. The 30
  // second delay is far beyond the client's 100 ms, so the client gives up long before the answer
  // is due.
  cloud->Script({}, {.status = 200, .delay = std::chrono::seconds(30)});
  auto r = Send("GET", "v1/x", std::nullopt, std::chrono::milliseconds(100));
  // The Result must hold an error here. The pointer check comes before the read of the timeout
  // flag because Find yields null when no such error is in there.
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().Find<platform::http::TransportError>(), nullptr);
  EXPECT_TRUE(r.error().Find<platform::http::TransportError>()->timeout);
  cloud->Stop();  // releases the held answer at once
}

// Five pools np0 to np4 are listed with a page size of 2 and the token 2. The token is an offset
// into the list: the page holds elements 2 and 3, and the next token is 2 + 2 = 4, given as text.
TEST_F(FakeCloudTest, ListsPage) {
  for (int i = 0; i < 5; ++i)
    cloud->Put("v1/projects/p/locations/l/clusters/c/nodePools/np" + std::to_string(i), {{"i", i}});
  auto r = Send("GET", "v1/projects/p/locations/l/clusters/c/nodePools?pageSize=2&pageToken=2");
  ASSERT_TRUE(r);
  json page = json::parse(r->body);
  EXPECT_EQ(page["nodePools"], json::parse(R"([{"i":2},{"i":3}])"));
  EXPECT_EQ(page["nextPageToken"], "4");
}

// One compute call in the two base-path forms: a base URL that ends in the
// version, with templates from "projects/" on, and one that ends in
// "projects/", with templates from the project on.
constexpr Method kComputeFromProjects[] = {
    {"networks.get", "GET", "projects/{project}/global/networks/{network}"},
    {"networks.insert", "POST", "projects/{project}/global/networks", Body::kRequired},
};
// The same two calls as in the table above, with the templates cut by the leading "projects/". The
// method ids are kept equal so that the test can compare records whichever table the fake serves.
constexpr Method kComputeFromProject[] = {
    {"networks.get", "GET", "{project}/global/networks/{network}"},
    {"networks.insert", "POST", "{project}/global/networks", Body::kRequired},
};
// Neither service is called at its own address: the clients made in the test are given the fake's
// URL plus a base path through WithEndpoint.
constexpr Service kComputeVersioned{"compute", "v1", "", kComputeFromProjects};
constexpr Service kComputeProjects{"compute", "beta", "", kComputeFromProject};

// Each pass starts a fake that serves just one of the two tables, yet both kinds of client call
// it. So in either pass one of the calls arrives in the form the served table was not written in,
// and it must still find the right method and the same stored network.
TEST(FakeCloudComputeTest, BothBasePathFormsReachTheSameResource) {
  for (const Service* served : {&kComputeVersioned, &kComputeProjects}) {
    SCOPED_TRACE(served->version);
    auto cloud = FakeCloud::Start({.services = {served}});
    ASSERT_TRUE(cloud) << cloud.error().What();
    platform::http::TransportOptions o;
    o.ca_file = (*cloud)->CAFile();
    o.proxy_env = nullptr;
    auto transport = platform::http::NewCurlTransport(o);
    // Uses EXPECT where the tests use ASSERT, because ASSERT returns without a value and can't be
    // used in a function that returns a client. The captures are by reference, so the lambda is
    // good only within the current pass of the loop.
    auto client = [&](const Service& s, const std::string& base) {
      auto c = platform::rest::Client::New(s, {platform::rest::ClientOption::WithEndpoint((*cloud)->URL() + base),
                                               platform::rest::ClientOption::WithTransport(transport)});
      EXPECT_TRUE(c);
      return std::move(*c);
    };
    auto ctx = platform::Context::Background();
    // The base path "compute/v1/" and the template "projects/{project}/global/networks" join to
    // /compute/v1/projects/p/global/networks. The network is written through v1 and read through
    // beta below, so the store must not keep the versions apart.
    auto made = client(kComputeVersioned, "compute/v1/")
                    .Call(ctx, "networks.insert", {.path = {{"project", "p"}}, .body = json{{"name", "n"}, {"mtu", 1460}}});
    ASSERT_TRUE(made) << made.error().What();
    // Here the base path itself ends in "projects/" and the template begins at the project, which
    // yields /compute/beta/projects/p/global/networks/n.
    auto got = client(kComputeProjects, "compute/beta/projects/")
                   .Call(ctx, "networks.get", {.path = {{"project", "p"}, {"network", "n"}}});
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ((*got)["mtu"], 1460);
    // The record is taken before the failing call, so it holds two entries. The last check of the
    // loop asks for the record again to see the third.
    auto reqs = (*cloud)->Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/compute/v1/projects/p/global/networks");
    EXPECT_EQ(reqs[0].method, "networks.insert");
    EXPECT_EQ(reqs[1].path, "/compute/beta/projects/p/global/networks/n");
    EXPECT_EQ(reqs[1].method, "networks.get");
    EXPECT_EQ(reqs[1].params.at("project"), "p");

    // Without "projects/" in either the base path or the template nothing serves it.
    auto lost = client(kComputeProjects, "compute/beta/")
                    .Call(ctx, "networks.get", {.path = {{"project", "p"}, {"network", "n"}}});
    ASSERT_FALSE(lost);
    // The client turns the fake's 404 into an API error that carries the code, so this also shows
    // that the request reached the fake and was answered there, and was recorded without a method
    // id.
    EXPECT_TRUE(platform::rest::IsApiErrorWithCode(lost.error(), 404)) << lost.error().What();
    EXPECT_EQ((*cloud)->Requests().back().method, "");
  }
}


// The generic store, one collection per route.
class FakeStoreTest : public ::testing::Test {
 protected:
  // Builds seven routes that differ mainly in where a new object's name comes from and in how
  // writes are answered. Tests below use the paths of these routes directly, so a change to one of
  // them reaches many tests.
  void SetUp() override {
    // No naming is given, so a create takes the name from the body's name member. The base is the
    // part cut from a stored path to get the relative name: compute/v1/projects/p/... gives
    // projects/p/.... The server_fields are filled in by the fake and survive a PUT that leaves
    // them out.
    ResourceRoute networks{.collection = "compute/v1/projects/{project}/global/networks",
                           .object = "compute/v1/projects/{project}/global/networks/{name}",
                           .operations = ResourceRoute::Operations::kCompute,
                           .base = "compute/v1/",
                           .server_fields = {"selfLink", "id", "creationTimestamp", "fingerprint"},
                           .verbs = {"/setLabels"}};
    // A copy of the network route with both paths replaced. It keeps the operations setting, the
    // server fields and the verb, and moves the objects below a zone, which also moves the path at
    // which their operations are polled.
    ResourceRoute disks = networks;
    disks.collection = "compute/v1/projects/{project}/zones/{zone}/disks";
    disks.object = "compute/v1/projects/{project}/zones/{zone}/disks/{name}";
    // With kQuery the name is read from the query parameter called instanceId, not from the body.
    // The kRest operations carry a name that is a full relative path, polled as the base plus that
    // name.
    ResourceRoute instances{.collection = "redis/v1/projects/{project}/locations/{location}/instances",
                            .object = "redis/v1/projects/{project}/locations/{location}/instances/{name}",
                            .naming = ResourceRoute::Naming::kQuery,
                            .name_member = "instanceId",
                            .operations = ResourceRoute::Operations::kRest,
                            .base = "redis/v1/",
                            .server_fields = {"name"}};
    // The request path itself names the object, and the create is a PUT to it. No operations are
    // set, so a write is answered with the object at once.
    ResourceRoute topics{.collection = "pubsub/v1/projects/{project}/topics",
                         .object = "pubsub/v1/projects/{project}/topics/{name}",
                         .naming = ResourceRoute::Naming::kPath,
                         .create_method = "PUT"};
    // The fake makes up the name. The object's template is just the base and {+name}, because the
    // name is already a whole relative path such as projects/p/groups/ followed by an id. PUT is
    // the update here, which is what makes it replace the object instead of merging.
    ResourceRoute groups{.collection = "monitoring/v3/projects/{project}/groups",
                         .object = "monitoring/v3/{+name}",
                         .naming = ResourceRoute::Naming::kServer,
                         .update_method = "PUT",
                         .base = "monitoring/v3/",
                         .server_fields = {"name"}};
    // The spanning placeholder in the object's path lets one repository name hold slashes, as in
    // repos/a/b.
    ResourceRoute repos{.collection = "sourcerepo/v1/projects/{project}/repos",
                        .object = "sourcerepo/v1/projects/{project}/repos/{+name}",
                        .base = "sourcerepo/v1/"};
    // The collection's path ends in a slash and is requested that way, so the object's path must
    // not get a second one. Lists put their elements under "overrides" because list_member says
    // so.
    ResourceRoute overrides{.collection = "su/v1/projects/{project}/limits/{limit}/overrides/",
                            .object = "su/v1/projects/{project}/limits/{limit}/overrides/{name}",
                            .naming = ResourceRoute::Naming::kServer,
                            .base = "su/v1/",
                            .server_fields = {"name"},
                            .list_member = "overrides"};
    // Two polls are set here, so an operation reads RUNNING at its first poll and DONE at the
    // second.
    auto c = FakeCloud::Start(
        {.operation_polls = 2, .routes = {networks, disks, instances, topics, groups, repos, overrides}});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    platform::http::TransportOptions o;
    o.ca_file = cloud->CAFile();
    o.proxy_env = nullptr;
    transport = platform::http::NewCurlTransport(o);
  }
  // Sends one request and gives back the parsed body. Without a body argument nothing is sent,
  // which differs from passing an empty JSON object. The status is stored just when a response
  // arrived and the caller passed a pointer; after a failed exchange it keeps its former value. An
  // empty response body becomes JSON null, and one that is not JSON would throw in the parse.
  json Call(std::string method, std::string path, std::optional<json> body = std::nullopt, int* status = nullptr) {
    auto r = transport->RoundTrip({.method = method,
                                   .url = cloud->URL() + path,
                                   .body = body ? std::optional<std::string>(body->dump()) : std::nullopt});
    EXPECT_TRUE(r) << r.error().What();
    // The check above is an EXPECT because this function returns a value, so it does not stop the
    // function. This return keeps the failed Result from being read.
    if (!r) return nullptr;
    if (status) *status = r->status;
    return r->body.empty() ? json() : json::parse(r->body);
  }
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

// An escaped "/" stays inside its segment, as the service routes it; every
// other escape is undone.
TEST_F(FakeStoreTest, AnEscapedSlashStaysInItsSegment) {
  int status = 0;
  // The slash sent as "%2F" belongs to the name, so the path has one segment after topics/ and
  // fits {name}. The store's key keeps the escape, since a bare slash there would look like two
  // segments.
  Call("PUT", "pubsub/v1/projects/p/topics/a%2Fb", json::object(), &status);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(cloud->Resource("pubsub/v1/projects/p/topics/a%2Fb"));
  // The hex digits are sent in lower case this time and must reach the same object, so the key
  // can't simply be the text that came in.
  Call("GET", "pubsub/v1/projects/p/topics/a%2fb", std::nullopt, &status);
  EXPECT_EQ(status, 200);
  // With a real slash the path has two segments where the route takes one, so it does not name the
  // topic stored above.
  Call("GET", "pubsub/v1/projects/p/topics/a/b", std::nullopt, &status);
  EXPECT_EQ(status, 404);
  // A space has no meaning for the path's structure, so "%20" is undone and the key holds a plain
  // space.
  Call("PUT", "pubsub/v1/projects/p/topics/x%20y", json::object(), &status);
  EXPECT_TRUE(cloud->Resource("pubsub/v1/projects/p/topics/x y"));
  // A path is decoded once: an escaped "%" is a "%" of the name, and does
  // not start another escape.
  Call("PUT", "pubsub/v1/projects/p/topics/u%2520v", json::object(), &status);
  EXPECT_EQ(status, 200);
  // In this store a "%" of the name stays written as "%25" in the key, in the same way as the
  // slash. The key "u%2520v" thus stands for the name "u%20v" and can't be confused with "u v".
  EXPECT_TRUE(cloud->Resource("pubsub/v1/projects/p/topics/u%2520v"));
  Call("GET", "pubsub/v1/projects/p/topics/u%2520v", std::nullopt, &status);
  EXPECT_EQ(status, 200);
  // This path decodes to "u v", which was not created, so the answer must be 404. A second
  // decoding at the PUT would have stored that name and turned this into 200.
  Call("GET", "pubsub/v1/projects/p/topics/u%20v", std::nullopt, &status);
  EXPECT_EQ(status, 404);
}

// Goes through the ways a create can be named: by the body, by the query, by the path and by the
// fake. The later counts depend on the six creates at the top, so adding one there means changing
// the numbers below.
TEST_F(FakeStoreTest, CreatesNameObjectsWhereTheRouteSays) {
  Call("POST", "compute/v1/projects/p/global/networks", json{{"name", "n1"}});
  Call("POST", "redis/v1/projects/p/locations/l/instances?instanceId=i1", json{{"memorySizeGb", 1}});
  Call("PUT", "pubsub/v1/projects/p/topics/t1", json{{"labels", {{"a", "b"}}}});
  json group = Call("POST", "monitoring/v3/projects/p/groups", json{{"displayName", "g"}});
  Call("POST", "compute/v1/projects/p/global/networks", json::object());
  Call("POST", "compute/v1/projects/p/global/networks", json::object());

  json net = *cloud->Resource("compute/v1/projects/p/global/networks/n1");
  EXPECT_EQ(net["selfLink"], cloud->URL() + "compute/v1/projects/p/global/networks/n1");
  EXPECT_TRUE(net["id"].is_string() && net["creationTimestamp"].is_string() && net["fingerprint"].is_string());
  // The instance got its name from the query, but the stored name member is the relative path
  // without redis/v1/, because name is among that route's server fields.
  EXPECT_EQ((*cloud->Resource("redis/v1/projects/p/locations/l/instances/i1"))["name"],
            "projects/p/locations/l/instances/i1");
  EXPECT_EQ((*cloud->Resource("pubsub/v1/projects/p/topics/t1"))["labels"]["a"], "b");
  // An rfind that may match just at position 0 is a test for a prefix. The id after it is the
  // fake's own choice, so the test fixes nothing more than the collection it lies in.
  EXPECT_EQ(group["name"].get<std::string>().rfind("projects/p/groups/", 0), 0u) << group;
  EXPECT_TRUE(cloud->Resource("monitoring/v3/" + group["name"].get<std::string>()));
  // Two nameless creates make two objects, and a repeated name conflicts.
  json listed = Call("GET", "compute/v1/projects/p/global/networks");
  // Three networks: n1 and the two that were sent without a name. Had the nameless ones shared a
  // name, the second would have conflicted and the list would hold two.
  EXPECT_EQ(listed["items"].size(), 3u);
  int status = 0;
  Call("POST", "compute/v1/projects/p/global/networks", json{{"name", "n1"}}, &status);
  EXPECT_EQ(status, 409);
  std::vector<std::string> methods;
  // Routes have no method table, so the id is formed from the collection's last segment and the
  // kind of call. The third request is topics.create although it was sent as a PUT, because that
  // route creates by PUT.
  for (const auto& r : cloud->Requests()) methods.push_back(r.method);
  EXPECT_EQ(methods.front(), "networks.create");
  EXPECT_EQ(methods[2], "topics.create");
  // Everything stored, by path.
  auto all = cloud->Resources();
  // Six objects: three networks, one instance, one topic and one group. The create refused with
  // 409 left nothing, and the operations of the compute and redis creates are not counted as
  // resources.
  EXPECT_EQ(all.size(), 6u);
  EXPECT_EQ(all.at("pubsub/v1/projects/p/topics/t1")["labels"]["a"], "b");
}

// The object's path has no placeholder for a name, so trying further fresh names could not lead to
// a free path. The second create must end in a conflict instead of a search without end. The route
// is added while the server is already running.
TEST_F(FakeStoreTest, ACreateWhoseObjectPathHoldsNoNameConflictsWithTheObjectThere) {
  // A verb on the parent makes the object: every fresh name gives the same path.
  cloud->AddRoute({.collection = "vp/v1/projects/{project}:addThing",
                   .object = "vp/v1/projects/{project}",
                   .base = "vp/v1/"});
  int status = 0;
  Call("POST", "vp/v1/projects/p1:addThing", json::object(), &status);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(cloud->Resource("vp/v1/projects/p1"));
  Call("POST", "vp/v1/projects/p1:addThing", json::object(), &status);
  EXPECT_EQ(status, 409);
}

TEST_F(FakeStoreTest, NamesOfSeveralSegmentsAndCollectionsEndingInASlash) {
  // A body that names the object by its full relative name.
  Call("POST", "sourcerepo/v1/projects/p/repos", json{{"name", "projects/p/repos/a/b"}});
  // The body's name repeats the collection's path. The part after projects/p/repos/ is a/b, so the
  // key is the collection plus a/b and the prefix does not appear twice.
  EXPECT_TRUE(cloud->Resource("sourcerepo/v1/projects/p/repos/a/b"));
  EXPECT_EQ(Call("GET", "sourcerepo/v1/projects/p/repos/a/b")["name"], "projects/p/repos/a/b");
  // A name of one segment is the object right below the collection.
  Call("POST", "sourcerepo/v1/projects/p/repos", json{{"name", "projects/p/repos/c"}});
  EXPECT_TRUE(cloud->Resource("sourcerepo/v1/projects/p/repos/c"));

  // The overrides of a limit the service defines.
  cloud->Put("su/v1/projects/p/limits/l", {{"name", "projects/p/limits/l"}});
  // The limit itself was stored first, since an override is a child of it. The create goes to the
  // path with the trailing slash, as the route's collection is written.
  json made = Call("POST", "su/v1/projects/p/limits/l/overrides/", json{{"value", "1"}});
  const std::string name = made["name"];
  EXPECT_EQ(name.rfind("projects/p/limits/l/overrides/", 0), 0u) << name;
  json listed = Call("GET", "su/v1/projects/p/limits/l/overrides/");
  ASSERT_EQ(listed["overrides"].size(), 1u) << listed;
  EXPECT_EQ(listed["overrides"][0]["name"], name);

  // A fresh name passes over the names of objects put there by hand.
  const std::string next = std::to_string(std::stoi(name.substr(name.rfind('/') + 1)) + 1);
  // The fresh name ends in a number, and this takes the one after it. If the first override were
  // number 7, the object put here would be 8, and the next create would have to pass over 8
  // instead of answering with a conflict or writing over it.
  cloud->Put("su/v1/projects/p/limits/l/overrides/" + next, {{"name", "projects/p/limits/l/overrides/" + next}});
  int status = 0;
  json fresh = Call("POST", "su/v1/projects/p/limits/l/overrides/", json{{"value", "2"}}, &status);
  EXPECT_EQ(status, 200);
  EXPECT_NE(fresh["name"], "projects/p/limits/l/overrides/" + next);
  // Three overrides remain: the first one created, the one put by hand and the fresh one.
  EXPECT_EQ(Call("GET", "su/v1/projects/p/limits/l/overrides/")["overrides"].size(), 3u);
}

// An object counts as a document here when it has both apiVersion and metadata. Such an object
// gets a resourceVersion that changes with a write and a generation that counts up from 1.
TEST_F(FakeStoreTest, EveryWriteOfADocumentGivesItANewResourceVersionAndTheNextGeneration) {
  json made = Call("POST", "monitoring/v3/projects/p/groups", json{{"apiVersion", "v1"}, {"metadata", json::object()}});
  const std::string name = made["name"];
  ASSERT_TRUE(made["metadata"]["resourceVersion"].is_string()) << made;
  EXPECT_EQ(made["metadata"]["generation"], 1);
  json sent = made;
  sent["metadata"]["generation"] = "1";  // a text generation counts too
  // The generation sent is the text "1", and the answer must hold the number 2. Counting from the
  // parsed value matters, since a text that was not understood could restart the count at 1.
  json updated = Call("PUT", "monitoring/v3/" + name, sent);
  EXPECT_EQ(updated["metadata"]["generation"], 2) << updated;
  EXPECT_NE(updated["metadata"]["resourceVersion"], made["metadata"]["resourceVersion"]);
  // An object that is no document is left as it is.
  json plain = Call("POST", "monitoring/v3/projects/p/groups", json{{"metadata", json::object()}});
  // This object has metadata but no apiVersion, so it is no document and its metadata gets nothing
  // added.
  EXPECT_FALSE(plain["metadata"].contains("resourceVersion")) << plain;
}

// Covers the rules for writes one after another: masks, replacement by PUT, fingerprints, merging
// by PATCH, a verb and deletion. The network n1 is changed step by step through the second half.
TEST_F(FakeStoreTest, WritesHonourMasksReplaceAndCheckFingerprints) {
  cloud->Put("redis/v1/projects/p/locations/l/instances/i1", {{"a", 1}, {"displayName", "d"}, {"nested", {{"x", 1}, {"y", 2}}}});
  // The mask writes display_name for the member displayName, and nested.x reaches inside an
  // object. The body has a value just for a, so a becomes 5, displayName and nested.x are removed,
  // and nested.y stays because the mask does not name it.
  Call("PATCH", "redis/v1/projects/p/locations/l/instances/i1?updateMask=display_name,nested.x,a", json{{"a", 5}});
  EXPECT_EQ(*cloud->Resource("redis/v1/projects/p/locations/l/instances/i1"), (json{{"a", 5}, {"nested", {{"y", 2}}}}))
      << "masked members absent from the body are cleared";

  json group = Call("POST", "monitoring/v3/projects/p/groups", json{{"displayName", "g"}, {"filter", "f"}});
  const std::string name = group["name"];
  // The filter is not in this body and must vanish, while name stays because the route lists it as
  // a server field.
  Call("PUT", "monitoring/v3/" + name, json{{"displayName", "h"}});
  EXPECT_EQ(*cloud->Resource("monitoring/v3/" + name), (json{{"displayName", "h"}, {"name", name}}))
      << "PUT replaces all but the server's members";

  Call("POST", "compute/v1/projects/p/global/networks", json{{"name", "n1"}});
  json net = *cloud->Resource("compute/v1/projects/p/global/networks/n1");
  int status = 0;
  // A fingerprint that differs from the held one refuses the write with 412. The next call repeats
  // it with the fingerprint just read and succeeds.
  Call("PATCH", "compute/v1/projects/p/global/networks/n1", json{{"fingerprint", "stale"}, {"mtu", 1}}, &status);
  EXPECT_EQ(status, 412);
  Call("PATCH", "compute/v1/projects/p/global/networks/n1", json{{"fingerprint", net["fingerprint"]}, {"mtu", 1}}, &status);
  EXPECT_EQ(status, 200);
  json after = *cloud->Resource("compute/v1/projects/p/global/networks/n1");
  EXPECT_EQ(after["mtu"], 1);
  // An accepted write must bring a new fingerprint; with the old one still valid, a second writer
  // holding it could overwrite this change unnoticed.
  EXPECT_NE(after["fingerprint"], net["fingerprint"]);
  // Sets two members so that the next PATCH, which sends just x, can show the merge: x becomes 2
  // and routingMode stays.
  Call("PATCH", "compute/v1/projects/p/global/networks/n1",
       json{{"routingConfig", {{"routingMode", "GLOBAL"}, {"x", 1}}}});
  Call("PATCH", "compute/v1/projects/p/global/networks/n1", json{{"routingConfig", {{"x", 2}}}});
  EXPECT_EQ((*cloud->Resource("compute/v1/projects/p/global/networks/n1"))["routingConfig"],
            (json{{"routingMode", "GLOBAL"}, {"x", 2}}))
      << "an object merges";
  // An empty object is an exception to merging. Merged by the usual rule it would change nothing,
  // but here it has to empty the member.
  Call("PATCH", "compute/v1/projects/p/global/networks/n1", json{{"routingConfig", json::object()}});
  EXPECT_EQ((*cloud->Resource("compute/v1/projects/p/global/networks/n1"))["routingConfig"], json::object())
      << "the empty object clears it";
  Call("POST", "compute/v1/projects/p/global/networks/n1/setLabels", json{{"labels", {{"k", "v"}}}});
  EXPECT_EQ((*cloud->Resource("compute/v1/projects/p/global/networks/n1"))["labels"], (json{{"k", "v"}}));
  Call("DELETE", "compute/v1/projects/p/global/networks/n1");
  // The second delete finds nothing and gives 404, which shows that the first one removed the
  // object. The first call's status is not read.
  Call("DELETE", "compute/v1/projects/p/global/networks/n1", std::nullopt, &status);
  EXPECT_EQ(status, 404);
}

// A service that takes a PATCH without a mask for the members it sends sets
// each of them whole: labels left out of the map sent are gone, a block sent
// holds only what it was sent; members not sent stay.
TEST_F(FakeStoreTest, APatchWithoutAMaskCanReplaceTheObject) {
  // With patch_replaces_object set, a PATCH that has no mask writes the body as the whole object
  // instead of merging it.
  ResourceRoute channels{.collection = "mon/v3/projects/{project}/channels",
                         .object = "mon/v3/{+name}",
                         .naming = ResourceRoute::Naming::kServer,
                         .base = "mon/v3/",
                         .server_fields = {"name"},
                         .patch_replaces_object = true};
  // The route is replaced by its copy from JSON, so the rest of the test runs on what the round
  // trip kept. A flag lost on the way would show up as a merge further down.
  channels = *ResourceRoute::FromJSON(channels.ToJSON());
  ASSERT_TRUE(channels.patch_replaces_object) << "survives a round trip";
  auto c = FakeCloud::Start({.routes = {channels}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  json made = Call("POST", "mon/v3/projects/p/channels",
                   json{{"type", "email"},
                        {"labels", {{"email_address", "a@example.com"}}},
                        {"filter", {{"pullRequest", {{"branch", "main"}}}}},
                        {"description", "d"}});
  const std::string path = "mon/v3/" + made["name"].get<std::string>();
  // The body sends type, labels and filter. The old email_address label and the pullRequest block
  // are gone, and so is the description, which the body leaves out. The name stays, being a server
  // field.
  Call("PATCH", path, json{{"type", "sms"}, {"labels", {{"number", "+15550100"}}}, {"filter", {{"push", {{"tag", "v"}}}}}});
  EXPECT_EQ(*cloud->Resource(path), (json{{"type", "sms"},
                                          {"labels", {{"number", "+15550100"}}},
                                          {"filter", {{"push", {{"tag", "v"}}}}},
                                          {"name", made["name"]}}))
      << "the members sent replace the object's, deep ones too; one left out is gone";
  // With a mask the flag no longer applies: type changes, and the labels and filter missing from
  // this body are kept.
  Call("PATCH", path + "?updateMask=type", json{{"type", "email"}});
  EXPECT_EQ(*cloud->Resource(path), (json{{"type", "email"},
                                          {"labels", {{"number", "+15550100"}}},
                                          {"filter", {{"push", {{"tag", "v"}}}}},
                                          {"name", made["name"]}}))
      << "a masked PATCH writes what its mask names";
}

// A singleton kept at its collection's own path is read there: one not held
// answers 404, not an empty list.
TEST_F(FakeStoreTest, ASingletonAtItsCollectionsPathIsReadAsTheObject) {
  // Collection and object have the same path, so a GET of it could be read as a list or as an
  // object. The object's reading must win, and without a stored agent that means 404.
  ResourceRoute agents{.collection = "ag/v2/projects/{project}/agent",
                       .object = "ag/v2/projects/{project}/agent",
                       .naming = ResourceRoute::Naming::kPath,
                       .base = "ag/v2/",
                       .create_replaces = true};
  auto c = FakeCloud::Start({.routes = {agents}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  int status = 0;
  Call("GET", "ag/v2/projects/p/agent", std::nullopt, &status);
  EXPECT_EQ(status, 404) << "none made yet";
  Call("POST", "ag/v2/projects/p/agent", json{{"displayName", "a"}}, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(Call("GET", "ag/v2/projects/p/agent", std::nullopt, &status)["displayName"], "a");
  Call("DELETE", "ag/v2/projects/p/agent", std::nullopt, &status);
  EXPECT_EQ(status, 200);
  // After the delete, both a read and another delete must give 404, so the path does not fall back
  // to an empty list once its object is gone.
  for (const char* method : {"GET", "DELETE"}) {
    Call(method, "ag/v2/projects/p/agent", std::nullopt, &status);
    EXPECT_EQ(status, 404) << method << " of the deleted agent";
  }
}

// Covers the life of an operation in both forms: the number of polls, scripted failures and
// operations that never end.
TEST_F(FakeStoreTest, OperationsArePolledAtTheirOwnPathsAndEndAsScripted) {
  json op = Call("POST", "compute/v1/projects/p/zones/z1/disks", json{{"name", "d1"}});
  EXPECT_EQ(op["status"], "RUNNING");
  EXPECT_EQ(op["zone"], ComputeLinkRoot() + "projects/p/zones/z1");
  // A compute operation is named by its id alone and lies beside the resource, here below zone z1.
  // The poll path is therefore the zone's path, then operations/ and the name.
  const std::string poll = "compute/v1/projects/p/zones/z1/operations/" + op["name"].get<std::string>();
  EXPECT_EQ(Call("GET", poll)["status"], "RUNNING");
  EXPECT_EQ(Call("GET", poll)["status"], "DONE");

  // Scripted outcomes wait in a queue, and each new operation takes the next one: the create of i2
  // gets the failure after one poll, that of i3 the operation that does not end. Swapping the two
  // creates would swap their outcomes.
  cloud->ScriptOperation({.polls = 1, .error = {{"code", 9}, {"message", "quota"}}});
  cloud->ScriptOperation({.never = true});
  json failing = Call("POST", "redis/v1/projects/p/locations/l/instances?instanceId=i2", json::object());
  json stuck = Call("POST", "redis/v1/projects/p/locations/l/instances?instanceId=i3", json::object());
  // This operation's name is a relative path of its own, so it is polled as the base redis/v1/
  // plus the name. A failed operation is still done, but holds an error in place of a response.
  json done = Call("GET", "redis/v1/" + failing["name"].get<std::string>());
  EXPECT_EQ(done["done"], true);
  EXPECT_EQ(done["error"]["message"], "quota");
  EXPECT_FALSE(done.contains("response"));
  // Five polls are more than the fixture's two, so an ordinary operation would have finished. The
  // default in value() is needed because a done member that is false is left out of the answer.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Call("GET", "redis/v1/" + stuck["name"].get<std::string>()).value("done", false), false);

  // Scripts still answer in the store's place, and routes survive a round trip.
  cloud->Script({.method = "disks.get"}, Answer::Error(503, "later"));
  int status = 0;
  Call("GET", "compute/v1/projects/p/zones/z1/disks/d1", std::nullopt, &status);
  EXPECT_EQ(status, 503);
  ResourceRoute r{.collection = "a/{x}/b", .object = "a/{x}/b/{+name}", .naming = ResourceRoute::Naming::kQuery,
                  .name_member = "bId", .id_member = "bId", .metadata_name_member = "b",
                  .answer_secrets = {"secret"}, .verbs = {":run"}, .verb_members = {{":run", {"state"}}},
                  .object_aliases = {"c/{x}/b/{+name}"}};
  auto back = ResourceRoute::FromJSON(r.ToJSON());
  ASSERT_TRUE(back) << back.error().What();
  EXPECT_EQ(back->ToJSON(), r.ToJSON());
  // Comparing the two JSON forms can't find a field that ToJSON itself leaves out, since both
  // sides would lack it. These members are therefore also compared as fields.
  EXPECT_EQ(back->verb_members, r.verb_members);
  EXPECT_EQ(back->object_aliases, r.object_aliases);
  EXPECT_EQ(back->answer_secrets, r.answer_secrets);
  // An unknown naming has to be refused as a whole and must not quietly become the default, or a
  // misspelt route would name its objects by the wrong rule.
  EXPECT_FALSE(ResourceRoute::FromJSON(json{{"collection", "a"}, {"object", "b"}, {"naming", "guess"}}));
}

// Exercises verbs that change a list inside an object, first on a disk's policies and then on an
// instance's attached disks, and ends with labels, where the verb replaces instead of adding.
TEST_F(FakeStoreTest, ListVerbsAddAndRemoveElementsAndSetLabelsReplacesTheLabels) {
  // The list verbs survive a round trip through JSON.
  ResourceRoute policies = *ResourceRoute::FromJSON(
      ResourceRoute{.collection = "compute/v1/projects/{project}/zones/{zone}/disks",
                    .object = "compute/v1/projects/{project}/zones/{zone}/disks/{name}",
                    .operations = ResourceRoute::Operations::kCompute,
                    .base = "compute/v1/",
                    .list_verbs = {{.verb = "/addResourcePolicies", .member = "resourcePolicies"},
                                   {.verb = "/removeResourcePolicies", .member = "resourcePolicies", .remove = true}}}
          .ToJSON());
  auto c = FakeCloud::Start({.routes = {policies, ComputeInstancesRoute("compute/v1/")}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string disk = "compute/v1/projects/p/zones/z/disks/d";
  cloud->Put(disk, {{"name", "d"}, {"resourcePolicies", {"a"}}});
  // The held list is [a] and the body sends [b, a]. The a is already there, so just b is appended
  // and the result is [a, b].
  json op = Call("POST", disk + "/addResourcePolicies", json{{"resourcePolicies", {"b", "a"}}});
  EXPECT_EQ(op["kind"], "compute#operation");
  EXPECT_EQ((*cloud->Resource(disk))["resourcePolicies"], (json{"a", "b"})) << "no element twice";
  Call("POST", disk + "/addResourcePolicies", json::object());
  EXPECT_EQ((*cloud->Resource(disk))["resourcePolicies"], (json{"a", "b"})) << "an empty body adds nothing";
  // Taking out the last elements removes the member itself, so callers have to expect a missing
  // list as well as an empty one.
  Call("POST", disk + "/removeResourcePolicies", json{{"resourcePolicies", {"a", "b"}}});
  EXPECT_FALSE(cloud->Resource(disk)->contains("resourcePolicies")) << "an emptied list is gone";
  EXPECT_EQ(cloud->Requests().back().method, "disks.removeResourcePolicies");

  const std::string vm = "compute/v1/projects/p/zones/z/instances/vm";
  Call("POST", "compute/v1/projects/p/zones/z/instances", json{{"name", "vm"}});
  Call("POST", vm + "/attachDisk", json{{"source", "projects/p/zones/z/disks/d"}, {"deviceName", "one"}});
  Call("POST", vm + "/attachDisk", json{{"source", "projects/p/zones/z/disks/e"}, {"deviceName", "two"}});
  // The disk to detach is named by the query, and no body is sent. The entry with the device name
  // "two" has to stay as it was attached.
  Call("POST", vm + "/detachDisk?deviceName=one");
  EXPECT_EQ((*cloud->Resource(vm))["disks"], (json{{{"source", "projects/p/zones/z/disks/e"}, {"deviceName", "two"}}}));
  EXPECT_EQ(cloud->Requests().back().method, "instances.detachDisk");
  // An attach without a device name gets the first free one, which the detach then names.
  Call("POST", vm + "/attachDisk", json{{"source", "projects/p/zones/z/disks/f"}});
  Call("POST", vm + "/attachDisk", json{{"source", "projects/p/zones/z/disks/g"}, {"deviceName", "persistent-disk-1"}});
  Call("POST", vm + "/attachDisk", json{{"source", "projects/p/zones/z/disks/h"}});
  // At this point the list is e, f, g, h. Disk f got persistent-disk-0, the first free name; g
  // claimed persistent-disk-1 itself; so h has to pass over 0 and 1 and gets persistent-disk-2.
  EXPECT_EQ((*cloud->Resource(vm))["disks"][1]["deviceName"], "persistent-disk-0");
  EXPECT_EQ((*cloud->Resource(vm))["disks"][3]["deviceName"], "persistent-disk-2");
  Call("POST", vm + "/detachDisk?deviceName=persistent-disk-0");
  Call("POST", vm + "/detachDisk?deviceName=persistent-disk-1");
  Call("POST", vm + "/detachDisk?deviceName=persistent-disk-2");
  EXPECT_EQ((*cloud->Resource(vm))["disks"], (json{{{"source", "projects/p/zones/z/disks/e"}, {"deviceName", "two"}}}));
  // A scripted failure of the verb's operation, with its error items.
  cloud->ScriptOperation({.polls = 0, .error = {{"errors", {{{"code", "RESOURCE_NOT_FOUND"}, {"message", "gone"}}}}}});
  // Zero polls were scripted for this operation, so the answer to the verb itself is already DONE
  // and carries the error items.
  json failed = Call("POST", vm + "/detachDisk?deviceName=two");
  EXPECT_EQ(failed["status"], "DONE");
  EXPECT_EQ(failed["error"]["errors"][0]["code"], "RESOURCE_NOT_FOUND");

  // setLabels replaces the labels: without labels it clears them.
  json labelled = *cloud->Resource(vm);
  // The write sends the labelFingerprint that is held, and an accepted write changes it. That is
  // why the instance is read again before the next setLabels, which would otherwise send an
  // outdated one.
  Call("POST", vm + "/setLabels", json{{"labels", {{"k", "v"}}}, {"labelFingerprint", labelled["labelFingerprint"]}});
  labelled = *cloud->Resource(vm);
  EXPECT_EQ(labelled["labels"], (json{{"k", "v"}}));
  Call("POST", vm + "/setLabels", json{{"labelFingerprint", labelled["labelFingerprint"]}});
  EXPECT_FALSE(cloud->Resource(vm)->contains("labels"));
  EXPECT_NE((*cloud->Resource(vm))["labelFingerprint"], labelled["labelFingerprint"]);
}


// The service matches an instance group's member whatever the API version
// or form of its link: a removal by another link of the member removes it,
// an addition of one adds nothing.
TEST_F(FakeStoreTest, AComputeListsElementsAreMatchedWhateverTheFormOfTheirLinks) {
  // This route has the compute kind of operations and base, and its elements are objects with an
  // instance link, which are compared by what the link points to.
  ResourceRoute groups{.collection = "compute/v1/projects/{project}/zones/{zone}/instanceGroups",
                       .object = "compute/v1/projects/{project}/zones/{zone}/instanceGroups/{name}",
                       .operations = ResourceRoute::Operations::kCompute,
                       .base = "compute/v1/",
                       .list_verbs = {{.verb = "/addInstances", .member = "instances"},
                                      {.verb = "/removeInstances", .member = "instances", .remove = true}}};
  // The contrasting route: it has a removing list verb too, but nothing of compute, so two
  // spellings of a link count as two different elements.
  ResourceRoute things{.collection = "th/v1/projects/{project}/things",
                       .object = "th/v1/projects/{project}/things/{name}",
                       .list_verbs = {{.verb = ":removeMembers", .member = "members", .remove = true}}};
  auto c = FakeCloud::Start({.routes = {groups, things}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string g = "compute/v1/projects/p/zones/z/instanceGroups/g";
  const std::string v1 = ComputeLinkRoot("compute/v1/") + "projects/p/zones/z/instances/";
  const std::string beta = ComputeLinkRoot("compute/beta/") + "projects/p/zones/z/instances/";
  cloud->Put(g, {{"name", "g"}});
  // Reads the store anew at each call, and yields an empty array when the member is gone, so a
  // comparison works for a list that has been emptied.
  auto members = [&] { return cloud->Resource(g)->value("instances", json::array()); };
  auto member = [](const std::string& link) { return json{{"instance", link}}; };
  Call("POST", g + "/addInstances", json{{"instances", {member(v1 + "a"), member(v1 + "b"), member(v1 + "c")}}});
  // The rows work on one list, starting from a, b and c in v1 form. Removing a by its beta link
  // leaves b and c; removing b by its relative path leaves c; adding c by its beta link changes
  // nothing and keeps the v1 spelling; removing d, which is not there, also changes nothing.
  const struct {
    const char* what;
    const char* verb;
    std::string link;
    json want;
  } cases[] = {
      {"a removal by the other version's link", "/removeInstances", beta + "a",
       json::array({member(v1 + "b"), member(v1 + "c")})},
      {"a removal by the path from projects/ on", "/removeInstances", "projects/p/zones/z/instances/b",
       json::array({member(v1 + "c")})},
      {"an addition of a member held in another form", "/addInstances", beta + "c", json::array({member(v1 + "c")})},
      {"a removal of another instance", "/removeInstances", beta + "d", json::array({member(v1 + "c")})},
  };
  for (const auto& k : cases) {
    Call("POST", g + k.verb, json{{"instances", json::array({member(k.link)})}});
    EXPECT_EQ(members(), k.want) << k.what;
  }
  // Elsewhere an element is matched as written.
  cloud->Put("th/v1/projects/p/things/t", {{"members", {v1 + "a"}}});
  Call("POST", "th/v1/projects/p/things/t:removeMembers", json{{"members", {beta + "a"}}});
  // The held v1 link and the beta link sent differ as text, so on this route the element stays.
  EXPECT_EQ(cloud->Resource("th/v1/projects/p/things/t")->at("members"), json::array({v1 + "a"}));
}

// Covers lists whose entries are found by a key member. Adding a taken key, updating an unknown
// one and removing an unknown one must each be refused, and the verb that only reads must answer
// with the list.
TEST_F(FakeStoreTest, KeyedListVerbsAddMergeAndRemoveEntriesAndAListVerbAnswersTheList) {
  using LV = ResourceRoute::ListVerb;
  // In these verbs, member is the list in the stored object, element is the body's member that
  // holds the entry, and key is the entry's member that identifies it. The update verb takes PATCH
  // instead of POST and merges, and the list verb gives the entries back under the name in answer.
  ResourceRoute networks = *ResourceRoute::FromJSON(
      ResourceRoute{.collection = "compute/v1/projects/{project}/global/networks",
                    .object = "compute/v1/projects/{project}/global/networks/{name}",
                    .operations = ResourceRoute::Operations::kCompute,
                    .base = "compute/v1/",
                    .list_verbs = {LV{.verb = "/addPeering", .member = "peerings", .key = "name",
                                      .element = "networkPeering"},
                                   LV{.verb = "/updatePeering", .member = "peerings", .key = "name",
                                      .http_method = "PATCH", .element = "networkPeering", .merge = true},
                                   LV{.verb = "/removePeering", .member = "peerings", .remove = true, .key = "name"},
                                   LV{.verb = "/listPeerings", .member = "peerings", .answer = "items"}}}
          .ToJSON());
  ASSERT_EQ(networks.list_verbs[1].http_method, "PATCH") << "the verbs survive a round trip";
  auto c = FakeCloud::Start({.routes = {networks}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string net = "compute/v1/projects/p/global/networks/n";
  cloud->Put(net, {{"name", "n"}});
  EXPECT_EQ(Call("POST", net + "/listPeerings"), json::object()) << "an empty list is left out";

  json op = Call("POST", net + "/addPeering", json{{"networkPeering", {{"name", "a"}, {"exportCustomRoutes", true}}}});
  EXPECT_EQ(op["kind"], "compute#operation");
  EXPECT_EQ(cloud->Requests().back().method, "networks.addPeering");
  Call("POST", net + "/addPeering", json{{"networkPeering", {{"name", "b"}}}});
  int status = 0;
  // The key a is held since the first add, so a second entry with that name gets 400, even though
  // its other members differ.
  Call("POST", net + "/addPeering", json{{"networkPeering", {{"name", "a"}}}}, &status);
  EXPECT_EQ(status, 400) << "a taken key";

  // The entry is found by its name a and its flag turns from true to false. Entry b and the order
  // of the list are untouched.
  Call("PATCH", net + "/updatePeering", json{{"networkPeering", {{"name", "a"}, {"exportCustomRoutes", false}}}});
  EXPECT_EQ((*cloud->Resource(net))["peerings"],
            (json{{{"name", "a"}, {"exportCustomRoutes", false}}, {{"name", "b"}}}));
  Call("POST", net + "/updatePeering", json{{"networkPeering", {{"name", "a"}}}}, &status);
  EXPECT_NE(status, 200) << "the update verb takes only its own method";
  Call("PATCH", net + "/updatePeering", json{{"networkPeering", {{"name", "zz"}}}}, &status);
  EXPECT_EQ(status, 404);

  // The remove verb has no element set, so the key is read from the top of the body and not from a
  // networkPeering block. Sent again, the same body finds no entry and gives 404.
  Call("POST", net + "/removePeering", json{{"name", "a"}});
  Call("POST", net + "/removePeering", json{{"name", "a"}}, &status);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(Call("POST", net + "/listPeerings"), (json{{"items", {{{"name", "b"}}}}}));
  Call("POST", net + "/removePeering", json{{"name", "b"}});
  EXPECT_FALSE(cloud->Resource(net)->contains("peerings"));
}

// An entry named by the query merges the body into itself, or with
// `replace` becomes the body (a rule patched at its priority).
TEST_F(FakeStoreTest, AMergeVerbByQueryMergesOrReplacesTheEntry) {
  using LV = ResourceRoute::ListVerb;
  // The two verbs differ by the replace flag alone. Both find the entry whose priority equals the
  // query parameter of that name.
  ResourceRoute policies = *ResourceRoute::FromJSON(
      ResourceRoute{.collection = "compute/v1/projects/{project}/global/securityPolicies",
                    .object = "compute/v1/projects/{project}/global/securityPolicies/{name}",
                    .operations = ResourceRoute::Operations::kCompute,
                    .base = "compute/v1/",
                    .list_verbs = {LV{.verb = "/mergeRule", .member = "rules", .query = "priority", .key = "priority",
                                      .merge = true},
                                   LV{.verb = "/patchRule", .member = "rules", .query = "priority", .key = "priority",
                                      .merge = true, .replace = true}}}
          .ToJSON());
  ASSERT_TRUE(policies.list_verbs[1].replace) << "the flag survives a round trip";
  auto c = FakeCloud::Start({.routes = {policies}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string policy = "compute/v1/projects/p/global/securityPolicies/sp";
  // The entry held and the entry sent below have the same priority but different members inside
  // match, so a merge and a replacement give clearly different results.
  const json ranges = {{"priority", 10},
                       {"action", "deny(403)"},
                       {"match", {{"versionedExpr", "SRC_IPS_V1"}, {"config", {{"srcIpRanges", {"*"}}}}}}};
  const json byExpr = {{"priority", 10}, {"action", "allow"}, {"match", {{"expr", {{"expression", "true"}}}}}};
  cloud->Put(policy, {{"name", "sp"}, {"rules", {ranges}}});
  Call("POST", policy + "/mergeRule?priority=10", byExpr);
  json merged = ranges;
  // The expected value is computed with the JSON library's own merge patch: action becomes allow,
  // and match ends up with expr next to the old versionedExpr and config.
  merged.merge_patch(byExpr);
  EXPECT_EQ((*cloud->Resource(policy))["rules"], json::array({merged}));
  // Puts the original rule back, because the merge above has changed it. Without this, the
  // replacement would start from a mixed entry.
  cloud->Put(policy, {{"name", "sp"}, {"rules", {ranges}}});
  Call("POST", policy + "/patchRule?priority=10", byExpr);
  EXPECT_EQ((*cloud->Resource(policy))["rules"], json::array({byExpr}));
  int status = 0;
  // No rule has priority 20. A patch by query must not create one, so the answer is 404.
  Call("POST", policy + "/patchRule?priority=20", byExpr, &status);
  EXPECT_EQ(status, 404);
}

// The list lies at cdnPolicy.signedUrlKeyNames, one level down, so the verbs have to step into
// that object, make the list there if needed and leave the object's other members alone.
TEST_F(FakeStoreTest, AListVerbReachesADottedMemberAndRemovesANameTheQueryGives) {
  using LV = ResourceRoute::ListVerb;
  // Names kept inside an object of the object, as a bucket keeps the names
  // of its signed URL keys.
  ResourceRoute buckets{.collection = "compute/v1/projects/{project}/global/backendBuckets",
                        .object = "compute/v1/projects/{project}/global/backendBuckets/{name}",
                        .operations = ResourceRoute::Operations::kCompute,
                        .base = "compute/v1/",
                        .list_verbs = {LV{.verb = "/addSignedUrlKey", .member = "cdnPolicy.signedUrlKeyNames",
                                          .element = "keyName"},
                                       LV{.verb = "/deleteSignedUrlKey", .member = "cdnPolicy.signedUrlKeyNames",
                                          .remove = true, .query = "keyName"}},
                        .put_keeps = {"cdnPolicy.signedUrlKeyNames"}};
  auto c = FakeCloud::Start({.routes = {buckets}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string bucket = "compute/v1/projects/p/global/backendBuckets/b";
  cloud->Put(bucket, {{"name", "b"}, {"cdnPolicy", {{"signedUrlCacheMaxAgeSec", 60}}}});
  // The element setting names keyName, so just that string goes into the list. The keyValue sent
  // with it does not show up in the stored object.
  Call("POST", bucket + "/addSignedUrlKey", json{{"keyName", "k1"}, {"keyValue", "secret"}});
  Call("POST", bucket + "/addSignedUrlKey", json{{"keyName", "k2"}, {"keyValue", "secret"}});
  EXPECT_EQ((*cloud->Resource(bucket))["cdnPolicy"],
            (json{{"signedUrlCacheMaxAgeSec", 60}, {"signedUrlKeyNames", {"k1", "k2"}}}))
      << "only the names are kept, beside the object's other members";
  // A write of the whole bucket keeps the names only the key verbs write.
  Call("PUT", bucket, json{{"name", "b"}, {"cdnPolicy", {{"signedUrlCacheMaxAgeSec", 30}}}});
  // The PUT sent a cdnPolicy without the names, which would normally drop them. The route's
  // put_keeps brings k1 and k2 back from the old object, while signedUrlCacheMaxAgeSec takes the
  // new value 30.
  EXPECT_EQ((*cloud->Resource(bucket))["cdnPolicy"],
            (json{{"signedUrlCacheMaxAgeSec", 30}, {"signedUrlKeyNames", {"k1", "k2"}}}));
  // Sets the cache age back to 60, the value that the last comparison of the test expects.
  Call("PUT", bucket, json{{"name", "b"}, {"cdnPolicy", {{"signedUrlCacheMaxAgeSec", 60}}}});
  Call("POST", bucket + "/deleteSignedUrlKey?keyName=k1");
  EXPECT_EQ((*cloud->Resource(bucket))["cdnPolicy"]["signedUrlKeyNames"], (json{"k2"}));
  // With the last name gone the list disappears, but the cdnPolicy object around it has to stay
  // with its remaining member.
  Call("POST", bucket + "/deleteSignedUrlKey?keyName=k2");
  EXPECT_EQ((*cloud->Resource(bucket))["cdnPolicy"], (json{{"signedUrlCacheMaxAgeSec", 60}})) << "an emptied list is gone";
}

// Ties a created object's status to a clock that moves just when the test says so. No real waiting
// is involved, and the step boundaries can be checked to the millisecond.
TEST_F(FakeStoreTest, ACreatedObjectsStatusMovesOnTheFakeClock) {
  using namespace std::chrono_literals;
  FakeClock clock;
  // Steps in any order; each holds from its time after the create.
  ResourceRoute route = *ResourceRoute::FromJSON(
      ComputeInstancesRoute("compute/v1/", {{"RUNNING", 5s}, {"PROVISIONING", 0s}, {"STAGING", 2s}}).ToJSON());
  ASSERT_EQ(route.statuses.size(), 3u) << "the steps survive a round trip";
  // The steps keep the order in which they were given, with RUNNING at 5 s first, so finding the
  // step that applies can't depend on a sorted list.
  EXPECT_EQ(route.statuses[0].at, 5s);
  auto c = FakeCloud::Start({.routes = {route}, .clock = &clock});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string vm = "compute/v1/projects/p/zones/z/instances/vm";
  const auto start = clock.Now();
  Call("POST", "compute/v1/projects/p/zones/z/instances", json{{"name", "vm"}, {"status", "TERMINATED"}});
  EXPECT_EQ((*cloud->Resource(vm))["status"], "PROVISIONING") << "the step at 0 replaces the written status";
  // A step holds from its own time onwards. At 1999 ms the step of 0 s still applies, at exactly 2
  // s it is STAGING, and after 5 s RUNNING stays for good.
  const struct {
    std::chrono::milliseconds after;  // since the create
    const char* want;
  } cases[] = {{1999ms, "PROVISIONING"}, {2s, "STAGING"}, {4999ms, "STAGING"}, {5s, "RUNNING"}, {1h, "RUNNING"}};
  for (const auto& k : cases) {
    // The times count from the create, so the clock is moved by the distance still missing. After
    // the row of 1999 ms, the row of 2 s moves it by 1 ms. The rows must therefore be in ascending
    // order.
    clock.Advance(start + k.after - clock.Now());
    EXPECT_EQ(Call("GET", vm)["status"], k.want) << k.after.count() << " ms";
    EXPECT_EQ(cloud->Requests().back().at, start + k.after) << "requests carry the fake time";
  }
  // A list has to work out the status in the same way as a read of the single object.
  EXPECT_EQ(Call("GET", "compute/v1/projects/p/zones/z/instances")["items"][0]["status"], "RUNNING");

  // A new object of the same name starts over; one put by hand keeps its own.
  Call("DELETE", vm);
  Call("POST", "compute/v1/projects/p/zones/z/instances", json{{"name", "vm"}});
  // The new instance was created 3 s ago, which lies between the steps at 2 s and 5 s. Had the
  // deleted object's start time been kept, the status would be RUNNING.
  clock.Advance(3s);
  EXPECT_EQ(Call("GET", vm)["status"], "STAGING");
  // An object stored with Put was not created through the API, so no steps run for it and an hour
  // on it still has the status it was given.
  cloud->Put("compute/v1/projects/p/zones/z/instances/hand", {{"name", "hand"}, {"status", "SUSPENDED"}});
  clock.Advance(1h);
  EXPECT_EQ(Call("GET", "compute/v1/projects/p/zones/z/instances/hand")["status"], "SUSPENDED");
  // Removing the object must also end its steps. Otherwise the object put at the same path next
  // would show a step's status instead of STOPPING.
  cloud->Remove(vm);
  cloud->Put(vm, {{"name", "vm"}, {"status", "STOPPING"}});
  EXPECT_EQ(Call("GET", vm)["status"], "STOPPING") << "a removed object's status no longer moves";
}

TEST_F(FakeStoreTest, AMovingStatusCanBeAValueInsideAnObject) {
  using namespace std::chrono_literals;
  FakeClock clock;
  ResourceRoute route = ComputeInstancesRoute("compute/v1/");
  // These steps carry a JSON value instead of a text: false from the start and true from 3 s. The
  // status member has to take that value as it is.
  route.statuses = {{.status = "", .at = 0s, .value = false}, {.status = "", .at = 3s, .value = true}};
  // The dotted name places the moving value inside the status object, beside whatever the create
  // sent there.
  route.status_member = "status.isStable";
  route = *ResourceRoute::FromJSON(route.ToJSON());
  ASSERT_EQ(route.statuses[1].value, true) << "values survive a round trip";
  auto c = FakeCloud::Start({.routes = {route}, .clock = &clock});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string vm = "compute/v1/projects/p/zones/z/instances/vm";
  Call("POST", "compute/v1/projects/p/zones/z/instances",
       json{{"name", "vm"}, {"status", {{"autoscaler", "a"}}}});
  EXPECT_EQ((*cloud->Resource(vm))["status"], (json{{"autoscaler", "a"}, {"isStable", false}}))
      << "the other members of the object stay";
  // The store does hold isStable as false, as the check before shows. It is missing just from the
  // HTTP answer, so a client has to read its absence as false.
  EXPECT_EQ(Call("GET", vm)["status"], (json{{"autoscaler", "a"}})) << "false is not answered";
  clock.Advance(3s);
  EXPECT_EQ(Call("GET", vm)["status"]["isStable"], true);
  // This create sends no status at all, so the object that holds the value has to be made first.
  Call("POST", "compute/v1/projects/p/zones/z/instances", json{{"name", "bare"}});
  EXPECT_EQ((*cloud->Resource("compute/v1/projects/p/zones/z/instances/bare"))["status"], (json{{"isStable", false}}))
      << "a missing object is made";
}

// The update goes to the collection's path and names its object in the query parameter given by
// update_query, not in the path.
TEST_F(FakeStoreTest, AnUpdateCanNameItsObjectInTheQuery) {
  ResourceRoute route{.collection = "compute/v1/projects/{project}/zones/{zone}/autoscalers",
                      .object = "compute/v1/projects/{project}/zones/{zone}/autoscalers/{name}",
                      .update_method = "PUT",
                      .base = "compute/v1/",
                      .update_query = "autoscaler"};
  route = *ResourceRoute::FromJSON(route.ToJSON());
  EXPECT_EQ(route.update_query, "autoscaler") << "survives a round trip";
  auto c = FakeCloud::Start({.routes = {route}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string a = "compute/v1/projects/p/zones/z/autoscalers/a";
  Call("POST", "compute/v1/projects/p/zones/z/autoscalers", json{{"name", "a"}, {"description", "old"}});
  // Without the update_query setting this PUT would address the collection. With it,
  // "autoscaler=a" leads to .../autoscalers/a, and the record must show an update rather than a
  // create.
  Call("PUT", "compute/v1/projects/p/zones/z/autoscalers?autoscaler=a", json{{"name", "a"}, {"description", "new"}});
  EXPECT_EQ((*cloud->Resource(a))["description"], "new");
  EXPECT_EQ(cloud->Requests().back().method, "autoscalers.update");
}

// Policies are kept apart from the objects they belong to, one for each object, and guarded by an
// etag that changes with a write. Three spellings are covered: a verb after a colon, a verb after
// a slash, and a part read by GET and written by PUT.
TEST_F(FakeStoreTest, PolicyHoldersKeepOnePolicyPerObjectWithItsEtag) {
  // These routes have no collection: they serve no objects of their own and just add the policy
  // calls to objects found elsewhere.
  ResourceRoute rest{.object = "v1/{+resource}", .policy_read = ":getIamPolicy", .policy_write = ":setIamPolicy"};
  ResourceRoute compute{.object = "compute/v1/projects/{project}/zones/{zone}/instances/{name}",
                        .policy_read = "/getIamPolicy",
                        .policy_write = "/setIamPolicy"};
  ResourceRoute bucket{.object = "storage/v1/b/{bucket}", .policy_read = "/iam", .policy_write = "/iam"};
  compute = *ResourceRoute::FromJSON(compute.ToJSON());
  EXPECT_EQ(compute.policy_read, "/getIamPolicy") << "survives a round trip";
  auto c = FakeCloud::Start({.routes = {rest, compute, bucket}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const json viewer = {{"role", "roles/viewer"}, {"members", {"user:a@x"}}};
  const json audit = {{"service", "allServices"}, {"auditLogConfigs", {{{"logType", "DATA_READ"}}}}};

  // Nothing held yet: an etag alone, by GET or POST.
  json first = Call("GET", "v1/projects/p:getIamPolicy");
  // The expected value is built from the answer's own etag, so the check says that the answer has
  // no other member, while the etag's text is left open.
  EXPECT_EQ(first, json({{"etag", first["etag"]}}));
  EXPECT_EQ(Call("POST", "v1/projects/p:getIamPolicy", json::object()), first);
  // A write with the etag read gives a fresh one; a stale etag is refused.
  json written = Call("POST", "v1/projects/p:setIamPolicy",
                      json{{"policy", {{"etag", first["etag"]}, {"version", 3}, {"bindings", json::array({viewer})}}}});
  EXPECT_NE(written["etag"], first["etag"]);
  EXPECT_EQ(written["bindings"], json::array({viewer}));
  EXPECT_EQ(Call("GET", "v1/projects/p:getIamPolicy"), written);
  int status = 0;
  // The first etag was replaced by the write above. Sending it again is refused with 409, whereas
  // an outdated fingerprint elsewhere in this store gives 412.
  Call("POST", "v1/projects/p:setIamPolicy", json{{"policy", {{"etag", first["etag"]}}}}, &status);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(cloud->Requests().back().method, "policies.setIamPolicy");
  // A mask writes only the members it names; bindings without members go.
  Call("POST", "v1/projects/p:setIamPolicy",
       json{{"policy", {{"auditConfigs", json::array({audit})}, {"bindings", {{{"role", "roles/owner"}, {"members", json::array()}}}}}},
            {"updateMask", "auditConfigs"}});
  // The policy lies in the store at the object's path plus ":iamPolicy". The body also sent a
  // binding for roles/owner, but the mask names auditConfigs alone, so the viewer binding is still
  // the one held.
  json held = *cloud->Resource("v1/projects/p:iamPolicy");
  EXPECT_EQ(held["bindings"], json::array({viewer}));
  EXPECT_EQ(held["auditConfigs"], json::array({audit}));
  // A policy left with no grant is held no more; its etag still moves on.
  json emptied = Call("POST", "v1/projects/p:setIamPolicy", json{{"policy", json::object()}});
  EXPECT_FALSE(cloud->Resource("v1/projects/p:iamPolicy"));
  EXPECT_NE(emptied["etag"], held["etag"]);
  // The etag is remembered even though no policy is stored any more, so a reader sees the same one
  // that the emptying write returned.
  EXPECT_EQ(Call("GET", "v1/projects/p:getIamPolicy")["etag"], emptied["etag"]);

  // Compute's verbs follow the object after "/".
  const std::string vm = "compute/v1/projects/p/zones/z/instances/vm";
  // The instance has to be stored before its policy is written, because a policy call on a missing
  // object is refused. The project used above needs no such step, as projects are taken as
  // existing.
  cloud->Put(vm, {{"name", "vm"}});
  Call("POST", vm + "/setIamPolicy", json{{"policy", {{"bindings", json::array({viewer})}}}}, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(Call("GET", vm + "/getIamPolicy")["bindings"], json::array({viewer}));
  // The bucket's policy is its "iam" part: GET reads it, PUT writes the bare policy.
  cloud->Put("storage/v1/b/bkt", {{"name", "bkt"}});
  Call("PUT", "storage/v1/b/bkt/iam", json{{"bindings", json::array({viewer})}}, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(Call("GET", "storage/v1/b/bkt/iam")["bindings"], json::array({viewer}));
}

// The values of region and zone come from the object's path and not from the body. The region
// becomes a full link to projects/p/regions/r, and without a zone in the path no zone member is
// made.
TEST_F(FakeStoreTest, ServerSetLocationLinks) {
  ResourceRoute route{.collection = "compute/v1/projects/{project}/regions/{region}/things",
                      .object = "compute/v1/projects/{project}/regions/{region}/things/{name}",
                      .base = "compute/v1/",
                      .server_fields = {"region", "zone"}};
  auto c = FakeCloud::Start({.routes = {route}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  Call("POST", "compute/v1/projects/p/regions/r/things", json{{"name", "t"}});
  json t = Call("GET", "compute/v1/projects/p/regions/r/things/t");
  EXPECT_EQ(t["region"], ComputeLinkRoot() + "projects/p/regions/r");
  EXPECT_FALSE(t.contains("zone")) << "the path names no zone";
}

// A disk made from an image family is made from the family's newest image
// that is not deprecated, and names that image.
TEST_F(FakeStoreTest, AFamilyMemberNamesTheFamilysNewestImage) {
  ResourceRoute disks{.collection = "compute/v1/projects/{project}/zones/{zone}/disks",
                      .object = "compute/v1/projects/{project}/zones/{zone}/disks/{name}",
                      .base = "compute/v1/",
                      .family_members = {"sourceImage"}};
  disks = *ResourceRoute::FromJSON(disks.ToJSON());
  auto c = FakeCloud::Start({.routes = {disks}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string images = "compute/v1/projects/p/global/images/";
  // Images have no route here, since Put can store at a path that nothing serves. Of the family
  // fam, fam-3 has the latest timestamp but is deprecated, so fam-2 is the one to be chosen.
  cloud->Put(images + "fam-1", {{"name", "fam-1"}, {"family", "fam"}, {"creationTimestamp", "2020-01-01T00:00:00Z"}});
  cloud->Put(images + "fam-2", {{"name", "fam-2"}, {"family", "fam"}, {"creationTimestamp", "2020-02-01T00:00:00Z"}});
  cloud->Put(images + "fam-3", {{"name", "fam-3"},
                                {"family", "fam"},
                                {"creationTimestamp", "2020-03-01T00:00:00Z"},
                                {"deprecated", {{"state", "DEPRECATED"}}}});
  cloud->Put(images + "other-9", {{"name", "other-9"}, {"family", "other"}});
  cloud->Put("compute/v1/projects/o/global/images/fam-1", {{"name", "fam-1"}, {"family", "fam"}});

  // The stored value is a relative path whatever form was sent. A family path without a project
  // takes the project of the disk, p; a full link looks in its own project, o; a path to a plain
  // image is kept as it is; and a family without images gives 404.
  const struct {
    std::string image;
    int status;
    std::string kept;
  } cases[] = {
      {"projects/p/global/images/family/fam", 200, "projects/p/global/images/fam-2"},
      {"global/images/family/fam", 200, "projects/p/global/images/fam-2"},
      {ComputeLinkRoot() + "projects/o/global/images/family/fam", 200, "projects/o/global/images/fam-1"},
      {"projects/p/global/images/fam-1", 200, "projects/p/global/images/fam-1"},
      {"projects/p/global/images/family/gone", 404, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    // Each row gets a disk name of its own, d1 to d5, so that no create meets the 409 for a taken
    // name.
    const std::string name = "d" + std::to_string(++n);
    int status = 0;
    Call("POST", "compute/v1/projects/p/zones/z/disks", json{{"name", name}, {"sourceImage", c.image}}, &status);
    EXPECT_EQ(status, c.status);
    auto disk = cloud->Resource("compute/v1/projects/p/zones/z/disks/" + name);
    // An empty expectation marks the refused row, where the create must not have left a disk
    // behind.
    if (c.kept.empty()) {
      EXPECT_FALSE(disk);
    } else {
      ASSERT_TRUE(disk);
      EXPECT_EQ((*disk)["sourceImage"], c.kept);
    }
  }
}

TEST_F(FakeStoreTest, WrappedBodiesAndObjectsNamedByTheirStatement) {
  // The object travels inside the body's instance member, with its id beside it under instanceId
  // and the mask under fieldMask. None of these three names may end up in the stored object.
  ResourceRoute instances{.collection = "quonda/v1/projects/{project}/instances",
                          .object = "quonda/v1/projects/{project}/instances/{name}",
                          .name_member = "instanceId",
                          .base = "quonda/v1/",
                          .server_fields = {"name"},
                          .wrapper = "instance",
                          .mask_member = "fieldMask"};
  // With kStatement the name has to be taken out of the text in createStatement, because the body
  // has no member that holds it alone.
  ResourceRoute databases{.collection = "quonda/v1/projects/{project}/instances/{instance}/databases",
                          .object = "quonda/v1/projects/{project}/instances/{instance}/databases/{name}",
                          .naming = ResourceRoute::Naming::kStatement,
                          .name_member = "createStatement",
                          .base = "quonda/v1/",
                          .server_fields = {"name"}};
  instances = *ResourceRoute::FromJSON(instances.ToJSON());
  databases = *ResourceRoute::FromJSON(databases.ToJSON());
  EXPECT_EQ(instances.wrapper, "instance") << "survives a round trip";
  EXPECT_EQ(instances.mask_member, "fieldMask");
  EXPECT_EQ(databases.naming, ResourceRoute::Naming::kStatement);
  auto c = FakeCloud::Start({.routes = {instances, databases}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string i = "quonda/v1/projects/p/instances/i";
  Call("POST", "quonda/v1/projects/p/instances",
       json{{"instance", {{"displayName", "d"}, {"nodeCount", 1}, {"labels", {{"a", "b"}}}}}, {"instanceId", "i"}});
  EXPECT_EQ(*cloud->Resource(i), (json{{"displayName", "d"}, {"nodeCount", 1}, {"labels", {{"a", "b"}}},
                                       {"name", "projects/p/instances/i"}}));
  // The mask in the body: a masked member the object lacks is cleared, an
  // unmasked one stays.
  Call("PATCH", i, json{{"instance", {{"displayName", "e"}, {"nodeCount", 3}}}, {"fieldMask", "nodeCount,labels"}});
  // The mask was nodeCount and labels. The count becomes 3, labels are removed because the body
  // has none, and displayName stays "d" although the body sent "e".
  EXPECT_EQ(*cloud->Resource(i), (json{{"displayName", "d"}, {"nodeCount", 3}, {"name", "projects/p/instances/i"}}));

  Call("POST", i + "/databases", json{{"createStatement", "CREATE DATABASE `orders`"}});
  // The statement writes the name in backquotes. They are not part of the name, so the database is
  // found at .../databases/orders.
  json db = Call("GET", i + "/databases/orders");
  EXPECT_EQ(db["name"], "projects/p/instances/i/databases/orders");
}

}  // namespace
}  // namespace torvane_testing::fakecloud

namespace torvane_testing::fakecloud {
namespace {

// Sends the instance's verbs one after another to a single instance. Refused calls are mixed in,
// and they have to leave the member they aim at unchanged.
TEST_F(FakeStoreTest, InstanceVerbsWriteTheirPartAndKeepTheirOrder) {
  using namespace std::chrono_literals;
  FakeClock clock;
  ResourceRoute route = *ResourceRoute::FromJSON(
      ComputeInstancesRoute("compute/v1/", {{"PROVISIONING", 0s}, {"RUNNING", 5s}}).ToJSON());
  ASSERT_EQ(route.member_verbs.size(), ComputeInstancesRoute("compute/v1/").member_verbs.size())
      << "the member verbs survive a round trip";
  auto c = FakeCloud::Start({.routes = {route}, .clock = &clock});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string vm = "compute/v1/projects/p/zones/z/instances/vm";
  // Two complete access configurations, so the fake has nothing to fill in and the comparisons can
  // use them as written.
  const json a = {{"name", "a"}, {"natIP", "192.0.2.1"}, {"networkTier", "STANDARD"}};
  const json b = {{"name", "b"}, {"natIP", "192.0.2.2"}, {"networkTier", "STANDARD"}};
  Call("POST", "compute/v1/projects/p/zones/z/instances",
       json{{"name", "vm"},
            {"metadata", {{"fingerprint", "m1"}}},
            {"networkInterfaces", {{{"name", "nic0"}, {"fingerprint", "n1"}, {"accessConfigs", {a, b}}}}}});
  // The rows share one instance, and the later ones rely on the earlier: once configuration a is
  // deleted, just b is expected to the end. The stale fingerprints give 412 and the unknown
  // interface nic1 gives 400. An empty e-mail with no scopes removes the service account, which
  // the table expects as null.
  const struct {
    const char* method;
    std::string path;
    json body;
    int status;          // the answer's HTTP status
    const char* member;  // the instance's member then
    json want;
  } cases[] = {
      {"POST", vm + "/stop", nullptr, 200, "status", "TERMINATED"},
      {"POST", vm + "/setMetadata", {{"fingerprint", "stale"}, {"items", json::array()}}, 412, "metadata",
       {{"fingerprint", "m1"}}},
      {"POST", vm + "/setMachineType", {{"machineType", "zones/z/machineTypes/big"}}, 200, "machineType",
       "zones/z/machineTypes/big"},
      {"POST", vm + "/setServiceAccount", {{"email", "sa@p"}, {"scopes", {"s"}}}, 200, "serviceAccounts",
       {{{"email", "sa@p"}, {"scopes", {"s"}}}}},
      {"POST", vm + "/setServiceAccount", {{"email", ""}, {"scopes", json::array()}}, 200, "serviceAccounts",
       nullptr},
      {"POST", vm + "/setDeletionProtection?deletionProtection=true", nullptr, 200, "deletionProtection", true},
      {"PATCH", vm + "/updateDisplayDevice", {{"enableDisplay", false}}, 200, "displayDevice",
       {{"enableDisplay", false}}},
      {"POST", vm + "/deleteAccessConfig?networkInterface=nic0&accessConfig=a", nullptr, 200,
       "networkInterfaces", {{{"name", "nic0"}, {"fingerprint", "n1"}, {"accessConfigs", {b}}}}},
      {"POST", vm + "/addAccessConfig?networkInterface=nic1", {{"name", "c"}}, 400, "networkInterfaces",
       {{{"name", "nic0"}, {"fingerprint", "n1"}, {"accessConfigs", {b}}}}},
      {"PATCH", vm + "/updateNetworkInterface?networkInterface=nic0",
       {{"fingerprint", "old"}, {"aliasIpRanges", json::array()}}, 412, "networkInterfaces",
       {{{"name", "nic0"}, {"fingerprint", "n1"}, {"accessConfigs", {b}}}}},
      {"POST", vm + "/start", nullptr, 200, "status", "RUNNING"},
  };
  for (const auto& k : cases) {
    int status = 0;
    // A null body in a row means that no body is sent at all, so it is turned into nullopt first.
    // Passed on as JSON null, it would be sent as the text "null".
    Call(k.method, k.path, k.body.is_null() ? std::nullopt : std::optional<json>(k.body), &status);
    EXPECT_EQ(status, k.status) << k.path;
    // Indexing a JSON object by a missing key yields null here, which is how a removed member
    // meets the null expected in its row.
    EXPECT_EQ((*cloud->Resource(vm))[k.member], k.want) << k.path;
  }
  // A verb with the held fingerprint gets a fresh one.
  Call("POST", vm + "/setMetadata", json{{"fingerprint", "m1"}, {"items", {{{"key", "k"}, {"value", "v"}}}}});
  json md = (*cloud->Resource(vm))["metadata"];
  EXPECT_EQ(md["items"][0]["key"], "k");
  // The stale attempt in the table changed nothing, so m1 was still valid for this write. After
  // it, a new fingerprint must be held.
  EXPECT_NE(md["fingerprint"], "m1");
  // The interface's fingerprint is still n1: neither the deleted access configuration nor the
  // refused update has replaced it.
  Call("PATCH", vm + "/updateNetworkInterface?networkInterface=nic0",
       json{{"fingerprint", "n1"}, {"aliasIpRanges", {{{"ipCidrRange", "/24"}}}}});
  json nic = (*cloud->Resource(vm))["networkInterfaces"][0];
  EXPECT_EQ(nic["aliasIpRanges"][0]["ipCidrRange"], "/24");
  EXPECT_NE(nic["fingerprint"], "n1");
  // A stopped or started instance's status no longer moves.
  clock.Advance(1h);
  // The create's steps would make the status RUNNING from 5 s on. The stop has to end them, or the
  // read an hour later would show RUNNING again.
  Call("POST", vm + "/stop");
  clock.Advance(1h);
  EXPECT_EQ(Call("GET", vm)["status"], "TERMINATED");
  std::vector<std::string> order;
  for (const Recorded& r : cloud->Requests()) order.push_back(r.method);
  EXPECT_EQ(order.front(), "instances.create");
  EXPECT_EQ(order[1], "instances.stop");
  // The last three requests are the accepted interface update, the stop and the final GET, so the
  // update is the third from the end.
  EXPECT_EQ(order[order.size() - 3], "instances.updateNetworkInterface");
}

// A new instance runs, on named interfaces whose external addresses the
// service assigns, with the boot disk it made for it; a start that passes
// the disks' keys leaves the disks as they are.
TEST_F(FakeStoreTest, ANewInstanceIsCompletedAsTheServiceMakesIt) {
  // No status steps are passed to the route here, so the instance has to be RUNNING as soon as it
  // is created.
  auto c = FakeCloud::Start({.routes = {*ResourceRoute::FromJSON(ComputeInstancesRoute("compute/v1/").ToJSON())}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string vm = "compute/v1/projects/p/zones/z/instances/vm";
  // The boot disk has neither a source nor a device name, so both must be filled in. The data disk
  // next to it brings both and has to come back unchanged.
  const json boot = {{"boot", true}, {"initializeParams", {{"sourceImage", "global/images/i"}}}};
  const json data = {{"source", "projects/p/zones/z/disks/data"}, {"deviceName", "data"}};
  // A configuration that already has a name, an address and a tier, sent beside an empty one, to
  // show that just missing members are filled in.
  const json fixed = {{"name", "mine"}, {"natIP", "192.0.2.7"}, {"networkTier", "STANDARD"}};
  Call("POST", "compute/v1/projects/p/zones/z/instances",
       json{{"name", "vm"},
            {"disks", {boot, data}},
            {"networkInterfaces", {{{"accessConfigs", {json::object(), fixed}}}, json::object()}}});
  json held = *cloud->Resource(vm);
  EXPECT_EQ(held["status"], "RUNNING");
  EXPECT_EQ(held["disks"][0]["source"], "projects/p/zones/z/disks/vm") << "the boot disk is named after the instance";
  EXPECT_EQ(held["disks"][0]["deviceName"], "persistent-disk-0");
  EXPECT_EQ(held["disks"][1], data) << "a disk of its own source and device keeps them";
  EXPECT_EQ(held["networkInterfaces"][0]["name"], "nic0");
  EXPECT_EQ(held["networkInterfaces"][1]["name"], "nic1");
  // This configuration was sent as an empty object. The address is chosen by the fake, so the test
  // asks for a text that is not empty and does not fix its value.
  const json ephemeral = held["networkInterfaces"][0]["accessConfigs"][0];
  EXPECT_EQ(ephemeral["name"], "external-nat");
  EXPECT_EQ(ephemeral["networkTier"], "PREMIUM");
  EXPECT_TRUE(ephemeral["natIP"].is_string() && !ephemeral["natIP"].get<std::string>().empty());
  EXPECT_EQ(held["networkInterfaces"][0]["accessConfigs"][1], fixed);
  // The second interface was sent without access configurations and must not be given any, as that
  // would mean an external address nobody asked for.
  EXPECT_FALSE(held["networkInterfaces"][1].contains("accessConfigs"));

  // An access configuration added later is completed too.
  Call("POST", vm + "/deleteAccessConfig?networkInterface=nic0&accessConfig=external-nat");
  Call("POST", vm + "/addAccessConfig?networkInterface=nic0", json{{"type", "ONE_TO_ONE_NAT"}});
  held = *cloud->Resource(vm);
  ASSERT_EQ(held["networkInterfaces"][0]["accessConfigs"].size(), 2u);
  // The new configuration is appended, so it comes second, after the one named "mine". The name
  // external-nat was free again because the entry that had it was deleted just before.
  EXPECT_EQ(held["networkInterfaces"][0]["accessConfigs"][1]["name"], "external-nat");
  EXPECT_TRUE(held["networkInterfaces"][0]["accessConfigs"][1].contains("natIP"));

  Call("POST", vm + "/stop");
  Call("POST", vm + "/startWithEncryptionKey",
       json{{"disks", {{{"source", "projects/p/zones/z/disks/vm"}, {"diskEncryptionKey", {{"rawKey", "k"}}}}}}});
  // The body's disks hold a key for the boot disk and nothing else. Written to the instance like
  // another verb's member, they would have replaced the list and lost the data disk.
  EXPECT_EQ((*cloud->Resource(vm))["disks"], held["disks"]);
  EXPECT_EQ((*cloud->Resource(vm))["status"], "RUNNING");
}

// A member two objects share: the group a manager makes holds the
// manager's named ports, and the group's setNamedPorts shows on the manager.
TEST_F(FakeStoreTest, ASharedMemberIsCopiedToTheOtherObject) {
  const std::string groups = "compute/v1/projects/{project}/zones/{zone}/instanceGroups";
  const std::string managers = "compute/v1/projects/{project}/zones/{zone}/instanceGroupManagers";
  // The path templates share their placeholders, so the values found in one object's path also
  // give the path of its partner: instanceGroups/m leads to instanceGroupManagers/m.
  ResourceRoute group{.collection = groups, .object = groups + "/{name}", .base = "compute/v1/",
                      .verbs = {"/setNamedPorts"}, .verb_members = {{"/setNamedPorts", {"namedPorts"}}},
                      .shared_members = {{"namedPorts", managers + "/{name}"}}};
  ResourceRoute manager{.collection = managers, .object = managers + "/{name}", .base = "compute/v1/",
                        .shared_members = {{"namedPorts", groups + "/{name}"}}};
  auto c = FakeCloud::Start({.routes = {*ResourceRoute::FromJSON(group.ToJSON()), manager}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string g = "compute/v1/projects/p/zones/z/instanceGroups/m";
  const std::string m = "compute/v1/projects/p/zones/z/instanceGroupManagers/m";
  const json http = {{{"name", "http"}, {"port", 80}}};
  const json alt = {{{"name", "http"}, {"port", 8080}}};
  // The group is stored before its manager is created, because the share writes to a partner that
  // exists and does not make one.
  cloud->Put(g, {{"name", "m"}});
  Call("POST", "compute/v1/projects/p/zones/z/instanceGroupManagers", json{{"name", "m"}, {"namedPorts", http}});
  EXPECT_EQ((*cloud->Resource(g))["namedPorts"], http);
  Call("POST", g + "/setNamedPorts", json{{"namedPorts", alt}});
  EXPECT_EQ(Call("GET", m)["namedPorts"], alt);
  // A body without the ports clears them on the group, and the clearing has to travel to the
  // manager just as a new value does.
  Call("POST", g + "/setNamedPorts", json::object());
  EXPECT_FALSE(Call("GET", m).contains("namedPorts")) << "ports cleared on the group are gone from the manager";
  Call("POST", "compute/v1/projects/p/zones/z/instanceGroups", json{{"name", "alone"}, {"namedPorts", http}});
  EXPECT_FALSE(cloud->Resource("compute/v1/projects/p/zones/z/instanceGroupManagers/alone"))
      << "no object is made for the share";
}

// A verb that writes a member inside the object's blocks (a reservation's
// resize), taking it from the body's member of another name.
TEST_F(FakeStoreTest, AMemberVerbCanWriteInsideTheObjectsBlocks) {
  // The verb's member is a dotted path into the object, and from names the body's member that
  // holds the value. Here specificSkuCount is written to specificReservation.count.
  auto c = FakeCloud::Start(
      {.routes = {*ResourceRoute::FromJSON(ResourceRoute{
                      .collection = "compute/v1/projects/{project}/zones/{zone}/reservations",
                      .object = "compute/v1/projects/{project}/zones/{zone}/reservations/{name}",
                      .base = "compute/v1/",
                      .member_verbs = {{.verb = "/resize", .member = "specificReservation.count",
                                        .from = "specificSkuCount"}}}
                                                       .ToJSON())}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  const std::string res = "compute/v1/projects/p/zones/z/reservations/r";
  Call("POST", "compute/v1/projects/p/zones/z/reservations",
       json{{"name", "r"}, {"specificReservation", {{"count", 1}, {"instanceProperties", {{"machineType", "m"}}}}}});
  Call("POST", res + "/resize", json{{"specificSkuCount", 3}});
  // The count goes from 1 to 3 and instanceProperties next to it stay, so the verb writes the one
  // value and not the whole block.
  EXPECT_EQ((*cloud->Resource(res))["specificReservation"],
            (json{{"count", 3}, {"instanceProperties", {{"machineType", "m"}}}}));
  EXPECT_FALSE(cloud->Resource(res)->contains("specificSkuCount"));
}

}  // namespace
}  // namespace torvane_testing::fakecloud

namespace torvane_testing::fakecloud {
namespace {

// The messaging API's shapes: a PUT to the object creates it once, with the
// service's defaults and its topic checked; updates wrap the object and
// drop the masked members they hold as null.
TEST_F(FakeStoreTest, CreatesByPutOnceWithDefaultsAndUpdatesFromAWrappedBody) {
  // A new topic answers 404 to its first two reads, which lets a client's patience with a slow
  // service be tested. With put_creates_only, a PUT to an existing topic is a conflict and not an
  // update.
  ResourceRoute topics{.collection = "ps/v1/projects/{project}/topics",
                       .object = "ps/v1/projects/{project}/topics/{name}",
                       .naming = ResourceRoute::Naming::kPath,
                       .create_method = "PUT",
                       .base = "ps/v1/",
                       .server_fields = {"name"},
                       .update_wrapper = "topic",
                       .put_creates_only = true,
                       .unseen_reads = 2};
  // Members that a create leaves out take the values in defaults. The topic member must name a
  // stored object, looked up as the base ps/v1/ followed by the member's value.
  ResourceRoute subscriptions{.collection = "ps/v1/projects/{project}/subscriptions",
                              .object = "ps/v1/projects/{project}/subscriptions/{name}",
                              .naming = ResourceRoute::Naming::kPath,
                              .create_method = "PUT",
                              .base = "ps/v1/",
                              .server_fields = {"name"},
                              .update_wrapper = "subscription",
                              .put_creates_only = true,
                              .defaults = {{"ackDeadlineSeconds", 10}, {"expirationPolicy", {{"ttl", "2678400s"}}}},
                              .references = {{"topic", "ps/v1/"}}};
  subscriptions = *ResourceRoute::FromJSON(subscriptions.ToJSON());
  EXPECT_EQ(subscriptions.references.at("topic"), "ps/v1/") << "survives a round trip";
  EXPECT_TRUE(subscriptions.put_creates_only);
  auto c = FakeCloud::Start({.routes = {topics, subscriptions}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);

  int status = 0;
  EXPECT_EQ(Call("PUT", "ps/v1/projects/p/topics/t", json{{"labels", {{"a", "b"}}}}),
            (json{{"labels", {{"a", "b"}}}, {"name", "projects/p/topics/t"}}));
  Call("PUT", "ps/v1/projects/p/topics/t", json::object(), &status);
  EXPECT_EQ(status, 409) << "a second create of the same name";
  // Two reads fail and the third succeeds. The check of a subscription's topic comes after these
  // reads, when the topic can already be read.
  for (int want : {404, 404, 200}) {
    Call("GET", "ps/v1/projects/p/topics/t", std::nullopt, &status);
    EXPECT_EQ(status, want) << "a new topic is read after its unseen reads";
  }

  Call("PUT", "ps/v1/projects/p/subscriptions/s", json{{"topic", "projects/p/topics/missing"}}, &status);
  EXPECT_EQ(status, 404) << "the topic must exist";
  Call("PUT", "ps/v1/projects/p/subscriptions/s",
       json{{"topic", "projects/p/topics/t"}, {"expirationPolicy", nullptr}, {"deadLetterPolicy", nullptr}});
  const std::string s = "ps/v1/projects/p/subscriptions/s";
  // A null sent for a member counts as not sent: expirationPolicy gets its default, and
  // deadLetterPolicy, which has none, is left out.
  EXPECT_EQ(*cloud->Resource(s), (json{{"topic", "projects/p/topics/t"},
                                       {"ackDeadlineSeconds", 10},
                                       {"expirationPolicy", {{"ttl", "2678400s"}}},
                                       {"name", "projects/p/subscriptions/s"}}));

  // The rows follow on from each other. The first sets the dead-letter policy and leaves labels
  // alone, as its mask does not name them. The second clears that policy by its null and sets the
  // deadline to 20. The third names the deadline in its mask but sends no value, so the deadline
  // returns to 10.
  const struct {
    json wrapped;
    const char* mask;
    json want;
  } patches[] = {
      {{{"deadLetterPolicy", {{"maxDeliveryAttempts", 5}}}, {"labels", {{"x", "y"}}}},
       "deadLetterPolicy",
       {{"deadLetterPolicy", {{"maxDeliveryAttempts", 5}}}}},
      {{{"deadLetterPolicy", nullptr}, {"ackDeadlineSeconds", 20}}, "deadLetterPolicy,ackDeadlineSeconds,labels",
       {{"ackDeadlineSeconds", 20}}},
      // Members the mask clears take the service's defaults again.
      {{{"expirationPolicy", nullptr}}, "ackDeadlineSeconds,expirationPolicy", json::object()},
  };
  for (const auto& p : patches) {
    Call("PATCH", s + "?updateMask=" + p.mask, json{{"subscription", p.wrapped}});
    json got = *cloud->Resource(s);
    EXPECT_EQ(got.value("deadLetterPolicy", json()), p.want.value("deadLetterPolicy", json())) << p.mask;
    // When a row gives no deadline, the default of 10 is expected, which holds for the first and
    // the third row.
    EXPECT_EQ(got["ackDeadlineSeconds"], p.want.value("ackDeadlineSeconds", json(10))) << p.mask;
    EXPECT_EQ(got["expirationPolicy"], (json{{"ttl", "2678400s"}})) << p.mask;
    EXPECT_FALSE(got.contains("labels")) << p.mask << ": only masked members change";
    EXPECT_FALSE(got.contains("subscription")) << p.mask;
  }
  Call("DELETE", s, std::nullopt, &status);
  EXPECT_EQ(status, 200);
  Call("GET", s, std::nullopt, &status);
  EXPECT_EQ(status, 404);
}

// The references a compute write names must be held where the fake serves
// their collection; bounds between members, counted members, empty lists
// that meet no requirement and seeded objects whose status moves with reads.
TEST_F(FakeStoreTest, ComputeReferencesBoundsAndCounts) {
  // Builds a compute route from the part of the path below the project, so the routes of this test
  // differ just in that part and in the rules added afterwards.
  auto compute = [](const std::string& below) {
    return ResourceRoute{.collection = "compute/v1/projects/{project}/" + below,
                         .object = "compute/v1/projects/{project}/" + below + "/{name}",
                         .operations = ResourceRoute::Operations::kCompute,
                         .base = "compute/v1/"};
  };
  ResourceRoute checks = compute("global/healthChecks");
  // The bound compares two members of one body: timeoutSec may be at most checkIntervalSec. So 10
  // against 5 is refused, while 5 against 5 passes because equality is allowed.
  checks.bounds = {{.member = "timeoutSec", .at_most = "checkIntervalSec", .message = "time-out too long"}};
  // No rule about references is set on this route. The check of the named health checks comes with
  // compute writes as such, for collections that the fake serves.
  ResourceRoute services = compute("global/backendServices");
  ResourceRoute groups = compute("zones/{zone}/instanceGroups");
  groups.counts = {{"size", "instances"}};
  groups.list_verbs = {{.verb = "/addInstances", .member = "instances"}};
  ResourceRoute liens{.collection = "crm/v1/liens", .object = "crm/v1/liens/{name}", .base = "crm/v1/"};
  // One of the two members must say something. An empty list does not count, but an empty object
  // does, as for replication.automatic, where its mere presence is the setting.
  liens.requirements = {{.one_of = {"restrictions", "replication.automatic"}, .message = "restricts nothing"}};
  ResourceRoute apps{.collection = "run/v1/apps", .object = "run/v1/apps/{name}", .base = "run/v1/"};
  // These steps move with the number of reads and not with time: the first read shows DEPLOYING,
  // and from the second on it is READY.
  apps.statuses = {{.status = "DEPLOYING"}, {.status = "READY", .reads = 2}};
  std::vector<ResourceRoute> routes = {checks, services, groups, liens, apps};
  // The loop variable is a reference, so each route in the vector is replaced by its copy from
  // JSON and the fake is started with those copies.
  for (ResourceRoute& r : routes) r = *ResourceRoute::FromJSON(r.ToJSON());
  ASSERT_EQ(routes[0].bounds.size(), 1u) << "survives a round trip";
  ASSERT_EQ(routes[2].counts.size(), 1u) << "survives a round trip";
  auto c = FakeCloud::Start({.routes = routes});
  ASSERT_TRUE(c);
  cloud = std::move(*c);

  int status = 0;
  // The order counts: the second row stores the check hc, which a later row names by its link. A
  // reference into securityPolicies passes although nothing is stored there, since no route serves
  // that collection and the fake can't know better.
  const struct {
    const char* what;
    const char* path;
    json body;
    int want;
  } writes[] = {
      {"a probe that waits longer than its interval", "compute/v1/projects/p/global/healthChecks",
       {{"name", "slow"}, {"timeoutSec", 10}, {"checkIntervalSec", 5}}, 400},
      {"a probe within its interval", "compute/v1/projects/p/global/healthChecks",
       {{"name", "hc"}, {"timeoutSec", 5}, {"checkIntervalSec", 5}}, 200},
      {"a service on a check not held, by path", "compute/v1/projects/p/global/backendServices",
       {{"name", "a"}, {"healthChecks", {"projects/p/global/healthChecks/missing"}}}, 404},
      {"a service on a check not held, by link", "compute/v1/projects/p/global/backendServices",
       {{"name", "b"}, {"healthChecks", {"https://www.zentaraapis.com/compute/beta/projects/p/global/healthChecks/gone"}}},
       404},
      {"a service on a check held", "compute/v1/projects/p/global/backendServices",
       {{"name", "c"}, {"healthChecks", {"https://www.zentaraapis.com/compute/v1/projects/p/global/healthChecks/hc"}}},
       200},
      {"a policy of a collection not served", "compute/v1/projects/p/global/backendServices",
       {{"name", "d"}, {"securityPolicy", "projects/p/global/securityPolicies/any"}}, 200},
      {"a lien that restricts nothing", "crm/v1/liens", {{"name", "l1"}, {"restrictions", json::array()}}, 400},
      {"an empty object is a setting", "crm/v1/liens", {{"name", "l2"}, {"replication", {{"automatic", json::object()}}}},
       200},
  };
  for (const auto& w : writes) {
    Call("POST", w.path, w.body, &status);
    EXPECT_EQ(status, w.want) << w.what;
  }
  EXPECT_FALSE(cloud->Resource("compute/v1/projects/p/global/backendServices/a")) << "a refused create keeps nothing";
  Call("PUT", "compute/v1/projects/p/global/backendServices/c",
       json{{"name", "c"}, {"healthChecks", {"projects/p/global/healthChecks/missing"}}}, &status);
  EXPECT_EQ(status, 404) << "an update is held to the same rule";
  // The refused PUT must not have written part of its body, so the service still names the check
  // it was created with.
  EXPECT_EQ(cloud->Resource("compute/v1/projects/p/global/backendServices/c")->at("healthChecks")[0],
            "https://www.zentaraapis.com/compute/v1/projects/p/global/healthChecks/hc");

  Call("POST", "compute/v1/projects/p/zones/z/instanceGroups", json{{"name", "g"}});
  Call("POST", "compute/v1/projects/p/zones/z/instanceGroups/g/addInstances",
       json{{"instances", {{{"instance", "i1"}}, {{"instance", "i2"}}}}});
  EXPECT_EQ(Call("GET", "compute/v1/projects/p/zones/z/instanceGroups/g")["size"], 2) << "a group counts its members";

  cloud->Put("run/v1/apps/seeded", {{"name", "seeded"}, {"status", "READY"}});
  EXPECT_EQ(Call("GET", "run/v1/apps/seeded")["status"], "READY") << "a seed reads as given";
  // A seed has no steps of its own and reads READY. The update starts them from the beginning, so
  // the next two reads show DEPLOYING and then READY.
  Call("PUT", "run/v1/apps/seeded", json{{"name", "seeded"}, {"image", "v2"}});
  for (const char* want : {"DEPLOYING", "READY"})
    EXPECT_EQ(Call("GET", "run/v1/apps/seeded")["status"], want) << "a seed changed moves as a new object";
}

// What a service adds to what it is sent and what it refuses, given as
// route options that reach the standalone fake in the routes' JSON.
TEST_F(FakeStoreTest, ServiceRulesSurviveARoundTripAndApply) {
  ResourceRoute checks{.collection = "mon/v3/projects/{project}/checks",
                       .object = "mon/v3/projects/{project}/checks/{name}",
                       .base = "mon/v3/",
                       .server_fields = {"creationRecord"},
                       .statuses = {{.status = "NEW"}, {.status = "READY", .reads = 2}}};
  // The first rule that applies to a member wins. With http.ssl true the port becomes 443 and the
  // second rule no longer changes it; with http alone the port becomes 80. The third rule applies
  // just when the query says own=true, and takes precedence over the plain default for owner
  // below.
  checks.default_rules = {{.member = "http.port", .value = 443, .when = "http.ssl", .equals = true},
                          {.member = "http.port", .value = 80, .when = "http"},
                          {.member = "owner", .value = "own-{n}", .query = "own", .query_equals = "true"}};
  checks.defaults = {{"owner", "shared"}};
  // Elements of conditions that come without a name get one below their parent's name, such as
  // projects/p/checks/a/conditions/ followed by an id.
  checks.element_names = {{"conditions", "conditions"}};
  checks.requirements = {{.one_of = {"http", "tcp"}, .message = "a check needs a probe"}};
  // Creating a check also makes its project if that is not stored yet, which the later delete of
  // the project relies on.
  checks.made_parents = {"mon/v3/projects/{project}"};
  checks = *ResourceRoute::FromJSON(checks.ToJSON());
  // With removes_below, deleting a project also takes the objects whose paths lie below it, so the
  // checks need no delete of their own.
  ResourceRoute projects{.collection = "mon/v3/projects", .object = "mon/v3/projects/{project}", .removes_below = true};
  projects = *ResourceRoute::FromJSON(projects.ToJSON());
  EXPECT_TRUE(projects.removes_below);
  ASSERT_EQ(checks.default_rules.size(), 3u) << "survives a round trip";
  EXPECT_EQ(checks.statuses[1].reads, 2);
  ResourceRoute zones{.collection = "c/v1/projects/{project}/zones",
                      .object = "c/v1/projects/{project}/zones/{name}",
                      .list_filter = "compute"};
  zones = *ResourceRoute::FromJSON(zones.ToJSON());
  // An unknown filter language is refused when the route is read; otherwise a list with a filter
  // would have no rules to follow.
  EXPECT_FALSE(ResourceRoute::FromJSON({{"collection", "a"}, {"object", "a/{x}"}, {"list_filter", "sql"}}))
      << "an unknown filter language";
  auto c = FakeCloud::Start({.routes = {checks, projects, zones}});
  ASSERT_TRUE(c);
  cloud = std::move(*c);

  int status = 0;
  Call("POST", "mon/v3/projects/p/checks", json{{"name", "none"}}, &status);
  EXPECT_EQ(status, 400) << "a check without a probe";
  const json plain = Call("POST", "mon/v3/projects/p/checks", json{{"name", "a"}, {"http", json::object()},
                                                                     {"conditions", json::array({json::object()})}});
  EXPECT_EQ(plain["http"]["port"], 80);
  EXPECT_EQ(plain["owner"], "shared");
  EXPECT_EQ(plain["conditions"][0]["name"].get<std::string>().rfind("projects/p/checks/a/conditions/", 0), 0u);
  EXPECT_EQ(plain["creationRecord"]["mutatedBy"], "caller@example.com");
  const json ssl = Call("POST", "mon/v3/projects/p/checks?own=true",
                        json{{"name", "b"}, {"http", {{"ssl", true}}}, {"tcp", nullptr}});
  // The request has own=true and http.ssl set, so it meets the special rule in both cases: port
  // 443 instead of 80, and an owner of its own instead of the shared one.
  EXPECT_EQ(ssl["http"]["port"], 443);
  EXPECT_TRUE(ssl["owner"].get<std::string>().starts_with("own-"));
  EXPECT_TRUE(cloud->Resource("mon/v3/projects/p")) << "the parent the first check made";
  const json tcp = Call("POST", "mon/v3/projects/p/checks", json{{"name", "c"}, {"tcp", {{"port", 22}}}});
  EXPECT_FALSE(tcp.contains("http")) << "a rule needs the member it is made for";
  for (const char* want : {"NEW", "READY", "READY"})
    EXPECT_EQ(Call("GET", "mon/v3/projects/p/checks/a")["status"], want) << "ready from the second read";
  // The PATCH sends two conditions without names. Both the count of reads and the naming of
  // elements have to run again for a change, not just for a create.
  Call("PATCH", "mon/v3/projects/p/checks/a", json{{"conditions", json::array({json::object(), json::object()})}});
  EXPECT_EQ(Call("GET", "mon/v3/projects/p/checks/a")["status"], "NEW") << "a change is read as new";
  EXPECT_TRUE(cloud->Resource("mon/v3/projects/p/checks/a")->at("conditions")[1].contains("name"));
  Call("DELETE", "mon/v3/projects/p", std::nullopt, &status);
  EXPECT_FALSE(cloud->Resource("mon/v3/projects/p/checks/a")) << "a delete takes what lies below";

  // Three zones with the values a/UP/r, b/DOWN/r and c/UP/q. The status is stored under two names
  // so that a filter can ask for zoneStatus in its snake-case form too.
  for (const auto& [name, status, region] : {std::tuple{"a", "UP", "r"}, {"b", "DOWN", "r"}, {"c", "UP", "q"}})
    cloud->Put(std::string("c/v1/projects/p/zones/") + name,
               {{"name", name},
                {"status", status},
                {"zoneStatus", status},
                {"region", std::string("https://x/c/v1/projects/p/regions/") + region}});
  // Two filter languages are mixed. With eq and ne the value is a pattern, so name eq "[ab]" finds
  // a and b; with = and != it is plain text, so name != "[ab]" keeps all three zones. Links match
  // by their path from the project on, whatever the host or version. Terms written side by side
  // must all hold, as with AND, and name:* asks that the member is there.
  const struct {
    const char* filter;
    std::vector<std::string> names;
  } filters[] = {
      {"", {"a", "b", "c"}},
      {"(status eq UP)", {"a", "c"}},
      {"status ne UP", {"b"}},
      {"(region eq https://other/c/beta/projects/p/regions/r) (status eq UP)", {"a"}},
      {"name eq \"[ab]\"", {"a", "b"}},
      {"(region=\"https://other/c/beta/projects/p/regions/r\") AND (status=\"UP\")", {"a"}},
      {"status != \"UP\"", {"b"}},
      {"name != \"[ab]\"", {"a", "b", "c"}},
      {"zone_status=\"UP\" AND name:*", {"a", "c"}},
      {"region:*/regions/q name:c*", {"c"}},
  };
  for (const auto& f : filters) {
    // The filters hold spaces, quotes and equals signs, so they must be escaped before they become
    // part of a URL.
    const json page = Call("GET", "c/v1/projects/p/zones?filter=" + platform::http::QueryEscape(f.filter));
    std::vector<std::string> names;
    for (const json& z : page["items"]) names.push_back(z["name"]);
    EXPECT_EQ(names, f.names) << f.filter;
  }
}

}  // namespace
}  // namespace torvane_testing::fakecloud

namespace torvane_testing::fakecloud {
namespace {

// A create or an access-policy call below an object the fake does not hold
// is refused as the services refuse it; projects, locations and the like are
// taken as existing.
// A route that only reads serves the GETs of its objects that no other
// route serves, wherever it stands, and nothing else: a bucket of a
// spanning name shadows neither the objects below it nor their writes.
TEST_F(FakeStoreTest, AReadsOnlyRouteServesTheReadsNoOtherRouteServes) {
  // The first route's {+bucket} spans slashes and would also fit photos/acl/allUsers. It stands
  // before the entries' route on purpose: the order in the list must not decide who answers.
  const std::vector<ResourceRoute> routes = {
      {.collection = "st/v1/b", .object = "st/v1/b/{+bucket}", .base = "st/v1/", .reads_only = true},
      {.collection = "st/v1/b/{bucket}/acl", .object = "st/v1/b/{bucket}/acl/{entity}", .name_member = "entity",
       .base = "st/v1/"},
  };
  ResourceRoute roundTrip = *ResourceRoute::FromJSON(routes[0].ToJSON());
  EXPECT_TRUE(roundTrip.reads_only) << "survives a round trip";
  auto c = FakeCloud::Start({.routes = routes});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  int status = 0;
  // The reads-only route does serve this path, so the 404 comes from the store and turns into an
  // answer as soon as the bucket is put there.
  Call("GET", "st/v1/b/photos", std::nullopt, &status);
  EXPECT_EQ(status, 404) << "a bucket not held";
  cloud->Put("st/v1/b/photos", {{"name", "photos"}});
  EXPECT_EQ(Call("GET", "st/v1/b/photos", std::nullopt, &status)["name"], "photos");
  EXPECT_EQ(status, 200);
  Call("POST", "st/v1/b/photos/acl", json{{"entity", "allUsers"}}, &status);
  EXPECT_EQ(status, 200) << "the entries' route takes their create";
  // This path also fits the spanning route, under which no object of that name is stored. The
  // answer has to come from the route of the entries.
  EXPECT_EQ(Call("GET", "st/v1/b/photos/acl/allUsers", std::nullopt, &status)["entity"], "allUsers");
  EXPECT_EQ(status, 200);
  Call("POST", "st/v1/b", json{{"name", "other"}}, &status);
  EXPECT_NE(status, 200) << "nor does it make buckets";
  // The delete must fail and leave the bucket alone, which the direct look into the store
  // confirms, since a status other than 200 alone would not prove it.
  Call("DELETE", "st/v1/b/photos", std::nullopt, &status);
  EXPECT_NE(status, 200) << "nor delete them";
  EXPECT_TRUE(cloud->Resource("st/v1/b/photos"));

  // A method table that serves the read answers it in the route's place.
  static constexpr Method kBuckets[] = {{"buckets.get", "GET", "st/v1/b/{bucket}", Body::kNone}};
  // Being constexpr, this object can refer to the method array just because that array has static
  // storage too. The fake is then given its address.
  static constexpr Service kBucketService{"buckets", "v1", "https://buckets.invalid/", kBuckets};
  auto tabled = FakeCloud::Start({.services = {&kBucketService}, .routes = routes});
  ASSERT_TRUE(tabled);
  cloud = std::move(*tabled);
  // The bucket is not stored in this new fake, and the handler's answer differs from an object, so
  // the check shows clearly that the table and not the route took the read.
  cloud->Handle("buckets.get", [](const Recorded&, FakeCloud&) { return Answer::JSON(json{{"from", "table"}}); });
  EXPECT_EQ(Call("GET", "st/v1/b/photos", std::nullopt, &status), (json{{"from", "table"}}));
}

// Each refused call is sent twice, first without its parent and again once the parent is stored,
// so the test shows both that the call is refused and that the missing parent was the reason.
TEST_F(FakeStoreTest, ChildrenOfAMissingParentAreRefused) {
  static constexpr Method kThings[] = {
      {"things.create", "POST", "th/v1/{+parent}/things", Body::kRequired},
      {"things.getIamPolicy", "POST", "th/v1/{+resource}:getIamPolicy", Body::kRequired},
  };
  static constexpr Service kThingService{"things", "v1", "https://things.invalid/", kThings};
  // The routes cover different ways to find a parent: a spanning placeholder, a single segment, an
  // object that is its own target, a parent made by its child, a zone, a collection that is really
  // a verb on a disk, and a policy call.
  const std::vector<ResourceRoute> routes = {
      {.collection = "sd/v1/{+service}/endpoints", .object = "sd/v1/{+name}", .naming = ResourceRoute::Naming::kQuery,
       .name_member = "endpointId", .base = "sd/v1/", .server_fields = {"name"}},
      {.collection = "hc/v1/{+dataset}/dicomStores", .object = "hc/v1/{+dataset}/dicomStores/{name}",
       .naming = ResourceRoute::Naming::kQuery, .name_member = "dicomStoreId", .base = "hc/v1/"},
      {.collection = "ae/v1/apps/{project}/services/{service}", .object = "ae/v1/apps/{project}/services/{service}",
       .naming = ResourceRoute::Naming::kPath, .create_method = "PATCH", .base = "ae/v1/"},
      {.collection = "ae/v1/apps/{project}/services/{service}/versions",
       .object = "ae/v1/apps/{project}/services/{service}/versions/{id}", .name_member = "id", .base = "ae/v1/",
       .made_parents = {"ae/v1/apps/{project}/services/{service}"}},
      {.collection = "compute/v1/projects/{project}/zones/{zone}/disks",
       .object = "compute/v1/projects/{project}/zones/{zone}/disks/{name}",
       .operations = ResourceRoute::Operations::kCompute, .base = "compute/v1/"},
      {.collection = "compute/v1/projects/{project}/zones/{zone}/disks/{disk}/createSnapshot",
       .object = "compute/v1/projects/{project}/global/snapshots/{name}",
       .operations = ResourceRoute::Operations::kCompute, .base = "compute/v1/"},
      {.collection = "apis/serving/v1/namespaces/{project}/services",
       .object = "apis/serving/v1/namespaces/{project}/services/{name}", .name_member = "metadata.name"},
      {.object = "v1/{+resource}", .policy_read = ":getIamPolicy", .policy_write = ":setIamPolicy"},
  };
  auto c = FakeCloud::Start({.services = {&kThingService}, .routes = routes});
  ASSERT_TRUE(c);
  cloud = std::move(*c);
  // A handler of a service that keeps children refuses them alike.
  cloud->Handle("things.create", [](const Recorded& r, FakeCloud& fc) {
    // MissingParent gives the ready-made refusal when the request's parent is not stored, and
    // nothing otherwise. A custom handler has to ask for it, since the handler stands in for the
    // generic behaviour that would have checked.
    if (auto missing = fc.MissingParent(r)) return *missing;
    return Answer::JSON(json{{"made", true}});
  });

  // The whole body is compared, not just the code, because clients may look at the status text and
  // message too.
  const json notFound = {{"error", {{"code", 404}, {"message", "Requested entity was not found."}, {"status", "NOT_FOUND"}}}};
  const std::string endpoints = "sd/v1/projects/p/locations/l/namespaces/ns/services/svc/endpoints?endpointId=e";
  const std::string stores = "hc/v1/projects/p/locations/l/datasets/ds/dicomStores?dicomStoreId=st";
  const std::string split = "ae/v1/apps/p/services/default";
  const std::string disk = "compute/v1/projects/p/zones/z2/disks";
  // Here before is the status without the parent, and parent is the path that is stored for the
  // second try. Rows that pass at once name no parent: a project, a zone and a namespace are taken
  // as existing, and a version makes its own service.
  const struct {
    const char* what;
    std::string method, path;
    json body;
    int before;               // with no parent held
    std::string parent = "";  // then held
  } cases[] = {
      {"an endpoint of a missing service", "POST", endpoints, json::object(), 404,
       "sd/v1/projects/p/locations/l/namespaces/ns/services/svc"},
      {"a store of a missing dataset", "POST", stores, json::object(), 404, "hc/v1/projects/p/locations/l/datasets/ds"},
      {"a store of a bare dataset", "POST", "hc/v1/ds/dicomStores?dicomStoreId=st", json::object(), 404, "hc/v1/ds"},
      {"the stores of a missing dataset", "GET", "hc/v1/projects/p/locations/l/datasets/ds2/dicomStores", nullptr, 404,
       "hc/v1/projects/p/locations/l/datasets/ds2"},
      {"the traffic split of a missing service", "PATCH", split, json{{"split", {{"allocations", {{"v1", 1}}}}}}, 404,
       "ae/v1/apps/p/services/default"},
      {"a version of a service it makes, of an application named by its project", "POST",
       "ae/v1/apps/p/services/web/versions", json{{"id", "v1"}}, 200},
      {"the policy of a missing topic", "POST", "v1/projects/p/topics/t:getIamPolicy", json::object(), 404,
       "v1/projects/p/topics/t"},
      {"a method table's create below a missing parent", "POST", "th/v1/projects/p/widgets/w/things", json::object(), 404,
       "th/v1/projects/p/widgets/w"},
      {"a method table's policy of a missing object", "POST", "th/v1/projects/p/widgets/w2:getIamPolicy",
       json::object(), 404, "th/v1/projects/p/widgets/w2"},
      {"a project's policy", "POST", "v1/projects/p:getIamPolicy", json::object(), 200},
      {"a served document's namespace is its project", "POST", "apis/serving/v1/namespaces/p/services",
       json{{"metadata", {{"name", "s"}}}}, 200},
      {"a disk in a zone", "POST", disk, json{{"name", "d"}}, 200},
  };
  for (const auto& k : cases) {
    int status = 0;
    json answer = Call(k.method, k.path, k.body, &status);
    EXPECT_EQ(status, k.before) << k.what << ": " << answer;
    // A row that was accepted at once has nothing more to prove, and its object now exists, so
    // sending it again could meet a conflict.
    if (k.before != 404) continue;
    EXPECT_EQ(answer, notFound) << k.what;
    // The stored object's name is the parent's path after its first slash, which is enough here
    // because the check asks whether the parent is held.
    cloud->Put(k.parent, {{"name", k.parent.substr(k.parent.find('/') + 1)}});
    Call(k.method, k.path, k.body, &status);
    EXPECT_EQ(status, 200) << k.what << " once its parent is held";
  }
  EXPECT_TRUE(cloud->Resource("ae/v1/apps/p/services/web")) << "the first version makes its service";
  EXPECT_EQ(cloud->Resource("th/v1/projects/p/widgets/w/things/x"), std::nullopt);
  // Twelve rows, of which eight are sent twice and four once: 2 * 12 - 4 = 20 requests. Adding a
  // row that is accepted at once means changing the 4.
  EXPECT_EQ(cloud->Requests().size(), 2 * std::size(cases) - 4);

  // Compute answers in its own form.
  int status = 0;
  // The collection here ends in a verb on the disk src, while the snapshot itself is stored
  // globally. So the parent to look for is the disk in the request's path, not something above the
  // snapshot.
  json answer = Call("POST", "compute/v1/projects/p/zones/z2/disks/src/createSnapshot", json{{"name", "s"}}, &status);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(answer["error"]["errors"][0]["reason"], "notFound") << answer;
  // The message names the missing disk by its path without compute/v1/, and the error carries a
  // reason in its list, unlike the plain form compared above.
  EXPECT_EQ(answer["error"]["message"], "The resource 'projects/p/zones/z2/disks/src' was not found");
  cloud->Put("compute/v1/projects/p/zones/z2/disks/src", {{"name", "src"}});
  Call("POST", "compute/v1/projects/p/zones/z2/disks/src/createSnapshot", json{{"name", "s"}}, &status);
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace torvane_testing::fakecloud
