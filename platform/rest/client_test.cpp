/*
 * Runs the REST client over the real curl transport against an in-process fake cloud that serves a
 * small widget service. A test first stores resources or scripts answers, then builds a client
 * with Make, calls a method by its id, and finally reads back the requests the fake recorded.
 * Scripted answers are used up one per matching call, in order, after which the fake answers from
 * its stored resources. The last test only builds clients and URLs, so it needs no server.
 */
#include "platform/rest/client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/http/curl_transport.h"
#include "testing/fakecloud/fakecloud.h"

namespace platform::rest {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;

// The columns are method id, HTTP verb, path template, body rule and, for the list method, the
// answer field that holds the items. The "+" in a template keeps the slashes of the value, so the
// name "projects/p/widgets/w" expands to four path segments.
constexpr Method kWidgetMethods[] = {
    {"projects.widgets.get", "GET", "v1/{+name}"},
    {"projects.widgets.list", "GET", "v1/{+parent}/widgets", Body::kNone, "widgets"},
    {"projects.widgets.create", "POST", "v1/{+parent}/widgets", Body::kRequired},
    {"projects.widgets.delete", "DELETE", "v1/{+name}"},
};
// A client keeps a pointer to its service, so the table has static storage and outlives the
// clients made from it.
constexpr Service kWidgets{"widgets", "v1", "https://widgets.zentaraapis.com/", kWidgetMethods};

class RestClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = FakeCloud::Start({.services = {&kWidgets}});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    http::TransportOptions o;
    o.ca_file = cloud->CAFile();
    o.proxy_env = nullptr;
    transport = http::NewCurlTransport(o);
  }
  Client Make(ClientOptions extra = {}) {
    ClientOptions opts = {ClientOption::WithTransport(transport), ClientOption::WithEndpoint(cloud->URL())};
    for (auto& o : extra) opts.push_back(o);
    auto c = Client::New(kWidgets, opts);
    EXPECT_TRUE(c);
    return *c;
  }
  // Declared before the transport and so destroyed after it: the server is still there when the
  // transport goes away.
  std::unique_ptr<FakeCloud> cloud;
  http::TransportPtr transport;
  Context ctx = Context::Background();
};

TEST_F(RestClientTest, SendsTheClientHeadersTokenAndQuery) {
  cloud->Put("v1/projects/p/widgets/w", {{"name", "projects/p/widgets/w"}, {"size", 3}});
  auto client = Make({ClientOption::WithUserAgent("torvanecli/beta"),
                      ClientOption::WithTokenSource(http::StaticTokenSource({.access_token = "tok"}))});
  auto got = client.Call(ctx, "projects.widgets.get", {.path = {{"name", "projects/p/widgets/w"}}});
  ASSERT_TRUE(got) << got.error().What();
  EXPECT_EQ((*got)["size"], 3);
  auto reqs = cloud->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v1/projects/p/widgets/w");
  // The recorded method is the table's id, not the HTTP verb: the fake matched the URL back to its
  // row.
  EXPECT_EQ(reqs[0].method, "projects.widgets.get");
  EXPECT_EQ(reqs[0].header.Get("User-Agent"), "torvanecli/beta");
  EXPECT_EQ(reqs[0].header.Get("Authorization"), "Bearer tok");
  EXPECT_EQ(reqs[0].header.Get("x-zent-api-client"), ApiClientHeader());
  EXPECT_EQ(reqs[0].query.find("alt")->second, "json");
  EXPECT_EQ(reqs[0].query.find("prettyPrint")->second, "false");
  EXPECT_TRUE(reqs[0].body.empty());
}

TEST_F(RestClientTest, SendsTheBodyAsJSON) {
  auto client = Make();
  auto got = client.Call(ctx, "projects.widgets.create",
                         {.path = {{"parent", "projects/p"}}, .body = json{{"name", "projects/p/widgets/n"}}});
  ASSERT_TRUE(got) << got.error().What();
  auto reqs = cloud->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header.Get("Content-Type"), "application/json");
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(json::parse(reqs[0].body), (json{{"name", "projects/p/widgets/n"}}));
  EXPECT_TRUE(cloud->Resource("v1/projects/p/widgets/n"));
}

TEST_F(RestClientTest, ApiErrorsKeepTheirStatus) {
  cloud->Script({.method = "projects.widgets.get"}, Answer::Error(403, "The caller does not have permission",
                                                                  "forbidden"));
  auto client = Make();
  CallArgs args{.path = {{"name", "projects/p/widgets/w"}}};
  auto denied = client.Call(ctx, "projects.widgets.get", args);
  ASSERT_FALSE(denied);
  ASSERT_NE(FindApiError(denied.error()), nullptr);
  EXPECT_EQ(FindApiError(denied.error())->code, 403);
  EXPECT_EQ(FindApiError(denied.error())->errors.at(0).reason, "forbidden");
  // The scripted 403 was spent on the first call and no widget was stored, so the same call now
  // gets a real 404.
  auto missing = client.Call(ctx, "projects.widgets.get", args);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsApiErrorWithCode(missing.error(), 404));
  EXPECT_FALSE(client.Call(ctx, "projects.widgets.nope", args));
}

TEST_F(RestClientTest, ListAllFollowsEveryPage) {
  for (int i = 0; i < 7; ++i) {
    std::string name = "projects/p/widgets/w" + std::to_string(i);
    cloud->Put("v1/" + name, {{"name", name}});
  }
  // A widget under another parent, which the listing of projects/p must leave out.
  cloud->Put("v1/projects/other/widgets/x", {{"name", "projects/other/widgets/x"}});
  auto client = Make();
  // Seven items at three a page come as 3, 3 and 1, hence three requests. The fake's page token is
  // the index of the next item: none at first, then "3" and "6".
  auto items = client.ListAll(ctx, "projects.widgets.list", {.path = {{"parent", "projects/p"}}, .query = {{"pageSize", "3"}}});
  ASSERT_TRUE(items) << items.error().What();
  ASSERT_EQ(items->size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ((*items)[i]["name"], "projects/p/widgets/w" + std::to_string(i));
  auto reqs = cloud->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].query.count("pageToken"), 0u);
  EXPECT_EQ(reqs[1].query.find("pageToken")->second, "3");
  EXPECT_EQ(reqs[2].query.find("pageToken")->second, "6");

  // A failing page ends the listing with its error.
  cloud->ClearRequests();
  // A page without items but with a token does not end the listing, so the second request is made
  // and meets the 500.
  cloud->Script({.method = "projects.widgets.list"}, Answer::JSON({{"widgets", json::array()}, {"nextPageToken", "t"}}));
  cloud->Script({.method = "projects.widgets.list"}, Answer::Error(500, "backend error"));
  auto failed = client.ListAll(ctx, "projects.widgets.list", {.path = {{"parent", "projects/p"}}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(IsApiErrorWithCode(failed.error(), 500));

  // A service that repeats its page token is stopped.
  for (int i = 0; i < 2; ++i)
    cloud->Script({.method = "projects.widgets.list"}, Answer::JSON({{"widgets", json::array()}, {"nextPageToken", "same"}}));
  // The second request carries the token "same" and gets it back, which would otherwise go on
  // forever.
  auto loop = client.ListAll(ctx, "projects.widgets.list", {.path = {{"parent", "projects/p"}}});
  ASSERT_FALSE(loop);
  EXPECT_NE(loop.error().What().find("repeated page token"), std::string::npos);
}

TEST_F(RestClientTest, EmptyAnswerIsNull) {
  cloud->Script({.method = "projects.widgets.delete"}, {.status = 204});
  auto got = Make().Call(ctx, "projects.widgets.delete", {.path = {{"name", "projects/p/widgets/w"}}});
  ASSERT_TRUE(got) << got.error().What();
  EXPECT_TRUE(got->is_null());
}

TEST(RestClient, BaseURLAndEndpointOverride) {
  auto plain = Client::New(kWidgets, {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->BaseURL(), "https://widgets.zentaraapis.com/");
  // The caller's alt=proto is dropped in favour of the fixed alt=json, while view, which clashes
  // with nothing, is appended.
  auto url = plain->URLFor(kWidgetMethods[0], {.path = {{"name", "projects/p/widgets/w"}}, .query = {{"alt", "proto"}, {"view", "FULL"}}});
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "https://widgets.zentaraapis.com/v1/projects/p/widgets/w?alt=json&prettyPrint=false&view=FULL");
  // This endpoint has no trailing slash, unlike the service's base URL, and the joined URL must
  // still have exactly one.
  auto over = Client::New(kWidgets, {ClientOption::WithEndpoint("http://127.0.0.1:1")});
  ASSERT_TRUE(over);
  EXPECT_EQ(*over->URLFor(kWidgetMethods[0], {.path = {{"name", "n"}}}), "http://127.0.0.1:1/v1/n?alt=json&prettyPrint=false");
}

}  // namespace
}  // namespace platform::rest
