#include "testing/fakecloud/fakecloud.h"

#include <gtest/gtest.h>

#include "platform/http/curl_transport.h"
#include "platform/rest/api_error.h"
#include "platform/rest/client.h"

namespace torvane_testing::fakecloud {
namespace {

using nlohmann::json;
using platform::rest::Body;
using platform::rest::Method;
using platform::rest::Service;

constexpr Method kMethods[] = {
    {"projects.locations.clusters.get", "GET", "v1/{+name}"},
    {"projects.locations.clusters.create", "POST", "v1/{+parent}/clusters", Body::kRequired, {}, true},
    {"projects.locations.clusters.nodePools.get", "GET", "v1/{+name}"},
    {"projects.locations.clusters.nodePools.list", "GET", "v1/{+parent}/nodePools", Body::kNone, "nodePools"},
    {"projects.locations.clusters.nodePools.update", "PUT", "v1/{+name}", Body::kRequired},
    {"projects.locations.clusters.delete", "DELETE", "v1/{+name}"},
    {"projects.locations.operations.get", "GET", "v1/{+name}"},
};
constexpr Service kService{"container", "v1", "https://container.zentaraapis.com/", kMethods};

class FakeCloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = FakeCloud::Start({.services = {&kService}, .operation_polls = 1});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    platform::http::TransportOptions o;
    o.ca_file = cloud->CAFile();
    o.proxy_env = nullptr;
    transport = platform::http::NewCurlTransport(o);
  }
  platform::Result<platform::http::Response> Send(std::string method, std::string path,
                                                  std::optional<std::string> body = std::nullopt,
                                                  platform::Duration timeout = platform::Duration::zero()) {
    return transport->RoundTrip(
        {.method = method, .url = cloud->URL() + path, .body = std::move(body), .timeout = timeout});
  }
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

TEST_F(FakeCloudTest, RoutesByTheMethodTables) {
  cloud->Put("v1/projects/p/locations/l/clusters/c", {{"name", "c"}});
  cloud->Put("v1/projects/p/locations/l/clusters/c/nodePools/np", {{"name", "np"}});
  struct Case {
    const char* method;
    const char* path;
    const char* want;
    int status;
  };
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
    cloud->ClearRequests();
    auto r = Send(c.method, c.path, std::string(c.method) == "PUT" ? std::optional<std::string>("{\"size\":2}") : std::nullopt);
    ASSERT_TRUE(r) << r.error().What();
    EXPECT_EQ(r->status, c.status) << r->body;
    ASSERT_EQ(cloud->Requests().size(), 1u);
    EXPECT_EQ(cloud->Requests()[0].method, c.want);
  }
  EXPECT_EQ((*cloud->Resource("v1/projects/p/locations/l/clusters/c/nodePools/np"))["size"], 2);
}

TEST_F(FakeCloudTest, CreateAnswersWithAnOperationDoneAfterItsPolls) {
  auto r = Send("POST", "v1/projects/p/locations/l/clusters", R"({"cluster":{"name":"c1"}})");
  ASSERT_TRUE(r);
  json op = json::parse(r->body);
  EXPECT_EQ(op["done"], false);
  EXPECT_EQ(op["status"], "RUNNING");
  EXPECT_TRUE(cloud->Resource("v1/projects/p/locations/l/clusters/c1"));
  auto polled = Send("GET", "v1/" + op["name"].get<std::string>());
  ASSERT_TRUE(polled);
  json done = json::parse(polled->body);
  EXPECT_EQ(done["done"], true);
  EXPECT_EQ(done["status"], "DONE");
  EXPECT_EQ(done["response"]["name"], "c1");

  auto again = Send("POST", "v1/projects/p/locations/l/clusters", R"({"cluster":{"name":"c1"}})");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409);
  auto removed = Send("DELETE", "v1/projects/p/locations/l/clusters/c1");
  ASSERT_TRUE(removed);
  EXPECT_FALSE(cloud->Resource("v1/projects/p/locations/l/clusters/c1"));
}

TEST_F(FakeCloudTest, ScriptsAnswerInOrderThenTheGenericBehaviourResumes) {
  cloud->Script({.method = "projects.locations.clusters.get"}, Answer::Error(503, "try later"), 2);
  cloud->Script({.http_method = "GET", .path = "/v1/projects/p/locations/l/clusters/c"},
                {.status = 200, .body = "scripted", .headers = {{"X-Fake", "1"}}});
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

  cloud->Handle("projects.locations.clusters.get", [](const Recorded& req, FakeCloud&) {
    return Answer::JSON({{"asked", req.params.at("name")}});
  });
  auto handled = Send("GET", "v1/projects/p/locations/l/clusters/c");
  ASSERT_TRUE(handled);
  EXPECT_EQ(json::parse(handled->body)["asked"], "projects/p/locations/l/clusters/c");
}

TEST_F(FakeCloudTest, DelayedAnswerRunsIntoTheClientTimeout) {
  cloud->Script({}, {.status = 200, .delay = std::chrono::seconds(30)});
  auto r = Send("GET", "v1/x", std::nullopt, std::chrono::milliseconds(100));
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().Find<platform::http::TransportError>(), nullptr);
  EXPECT_TRUE(r.error().Find<platform::http::TransportError>()->timeout);
  cloud->Stop();  // releases the held answer at once
}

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
constexpr Method kComputeFromProject[] = {
    {"networks.get", "GET", "{project}/global/networks/{network}"},
    {"networks.insert", "POST", "{project}/global/networks", Body::kRequired},
};
constexpr Service kComputeVersioned{"compute", "v1", "", kComputeFromProjects};
constexpr Service kComputeProjects{"compute", "beta", "", kComputeFromProject};

TEST(FakeCloudComputeTest, BothBasePathFormsReachTheSameResource) {
  for (const Service* served : {&kComputeVersioned, &kComputeProjects}) {
    SCOPED_TRACE(served->version);
    auto cloud = FakeCloud::Start({.services = {served}});
    ASSERT_TRUE(cloud) << cloud.error().What();
    platform::http::TransportOptions o;
    o.ca_file = (*cloud)->CAFile();
    o.proxy_env = nullptr;
    auto transport = platform::http::NewCurlTransport(o);
    auto client = [&](const Service& s, const std::string& base) {
      auto c = platform::rest::Client::New(s, {platform::rest::ClientOption::WithEndpoint((*cloud)->URL() + base),
                                               platform::rest::ClientOption::WithTransport(transport)});
      EXPECT_TRUE(c);
      return std::move(*c);
    };
    auto ctx = platform::Context::Background();
    auto made = client(kComputeVersioned, "compute/v1/")
                    .Call(ctx, "networks.insert", {.path = {{"project", "p"}}, .body = json{{"name", "n"}, {"mtu", 1460}}});
    ASSERT_TRUE(made) << made.error().What();
    auto got = client(kComputeProjects, "compute/beta/projects/")
                   .Call(ctx, "networks.get", {.path = {{"project", "p"}, {"network", "n"}}});
    ASSERT_TRUE(got) << got.error().What();
    EXPECT_EQ((*got)["mtu"], 1460);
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
    EXPECT_TRUE(platform::rest::IsApiErrorWithCode(lost.error(), 404)) << lost.error().What();
    EXPECT_EQ((*cloud)->Requests().back().method, "");
  }
}

}  // namespace
}  // namespace torvane_testing::fakecloud
