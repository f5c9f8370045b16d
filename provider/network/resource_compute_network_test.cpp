#include "provider/network/resource_compute_network.h"

#include <gtest/gtest.h>

#include "provider/network/network_test_support.h"
#include "provider/network/resource_compute_route.h"

namespace provider::network {
namespace {

using core::EngineFixture;
using nettest::DebugLog;
using nettest::StartCompute;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartCompute(f, kComputeNetwork));
    for (auto& r : core::RoutesFor(kComputeRoute, "compute/v1/")) f.cloud->AddRoute(std::move(r));
  }
  void PutRoute(const std::string& name) {
    f.cloud->Put("compute/v1/projects/p/global/routes/" + name, {{"name", name}, {"destRange", "0.0.0.0/0"}});
  }
  EngineFixture f;
};

TEST_F(NetworkTest, AutoCreateSubnetworksIsAlwaysSent) {
  ASSERT_TRUE(f.h->Apply({{"name", "n1"}}));
  EXPECT_EQ(f.Sent("networks.create"), (json{{"name", "n1"}, {"autoCreateSubnetworks", true}}));
  EXPECT_EQ(f.h->Attr("delete_default_routes_on_create"), "false");
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Apply({{"name", "n2"}, {"auto_create_subnetworks", false}, {"routing_mode", "GLOBAL"}}));
  EXPECT_EQ(f.Sent("networks.create"),
            (json{{"name", "n2"}, {"autoCreateSubnetworks", false}, {"routingConfig", {{"routingMode", "GLOBAL"}}}}));
  EXPECT_TRUE(f.Calls("routes.list").empty()) << "no default routes removed unless asked";
}

TEST_F(NetworkTest, RoutingModeChangesInPlaceADescriptionChangeReplaces) {
  ASSERT_TRUE(f.h->Apply({{"name", "n1"}, {"routing_mode", "REGIONAL"}}));
  // Left out, the mode the API holds stays in the state and plans nothing.
  auto unset = f.h->Plan({{"name", "n1"}});
  ASSERT_TRUE(unset);
  EXPECT_TRUE(unset->Empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply({{"name", "n1"}, {"routing_mode", "GLOBAL"}}));
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"networks.patch", "operations.get", "networks.get"}));
  EXPECT_EQ(f.Sent("networks.patch"), (json{{"routingConfig", {{"routingMode", "GLOBAL"}}}}));
  EXPECT_EQ(f.Calls("networks.patch").at(0).path, "/compute/v1/projects/p/global/networks/n1");
  EXPECT_EQ(f.h->Attr("routing_mode"), "GLOBAL");

  // An answer without the routing object keeps the stored mode.
  json stored = *f.cloud->Resource("compute/v1/projects/p/global/networks/n1");
  stored.erase("routingConfig");
  f.cloud->Put("compute/v1/projects/p/global/networks/n1", stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("routing_mode"), "GLOBAL");

  auto replaced = f.h->Plan({{"name", "n1"}, {"routing_mode", "GLOBAL"}, {"description", "new"}});
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->RequiresNew());
}

TEST_F(NetworkTest, DefaultRoutesAreListedDeletedAndListedAgainWhilePagesRemain) {
  for (const char* r : {"default-a", "default-b", "default-c"}) PutRoute(r);
  // The first listing gives one route and a token, the second the other two
  // and a token, the last nothing more.
  std::vector<json> pages = {
      {{"items", {{{"name", "default-a"}}}}, {"nextPageToken", "t1"}},
      {{"items", {{{"name", "default-b"}}, {{"name", "default-c"}}}}, {"nextPageToken", "t2"}},
      {{"items", json::array()}},
  };
  size_t served = 0;
  f.cloud->Handle("routes.list", [&](const Recorded&, FakeCloud&) {
    return Answer::JSON(served < pages.size() ? pages[served++] : json::object());
  });
  DebugLog debug;
  auto applied = f.h->Apply({{"name", "n1"}, {"delete_default_routes_on_create", true}});
  ASSERT_TRUE(applied) << applied.error().Message();

  auto lists = f.Calls("routes.list");
  ASSERT_EQ(lists.size(), 3u);
  const std::string filter = "(network=\"" + f.cloud->URL() +
                             "compute/v1/projects/p/global/networks/n1\") AND (destRange=\"0.0.0.0/0\")";
  for (const Recorded& r : lists) {
    EXPECT_EQ(r.path, "/compute/v1/projects/p/global/routes");
    ASSERT_EQ(r.query.count("filter"), 1u);
    EXPECT_EQ(r.query.find("filter")->second, filter);
    EXPECT_EQ(r.query.count("pageToken"), 0u) << "each listing starts again at the first page";
  }
  std::vector<std::string> deleted;
  for (const Recorded& r : f.Calls("routes.delete")) deleted.push_back(r.path.substr(r.path.rfind('/') + 1));
  EXPECT_EQ(deleted, (std::vector<std::string>{"default-a", "default-b", "default-c"}));
  for (const char* r : {"default-a", "default-b", "default-c"})
    EXPECT_FALSE(f.cloud->Resource(std::string("compute/v1/projects/p/global/routes/") + r));
  EXPECT_TRUE(debug.log.Has("[DEBUG] Found 2 routes rules in \"n1\" network")) << debug.log.All();
  EXPECT_EQ(f.h->Attr("delete_default_routes_on_create"), "true");
}

TEST_F(NetworkTest, AFailedRouteDeletionFailsTheCreate) {
  PutRoute("default-a");
  f.cloud->Handle("routes.list",
                  [](const Recorded&, FakeCloud&) { return Answer::JSON({{"items", {{{"name", "default-a"}}}}}); });
  f.cloud->Script({.method = "routes.delete"}, Answer::Error(400, "in use", "resourceInUseByAnotherResource"));
  auto failed = f.h->Apply({{"name", "n1"}, {"delete_default_routes_on_create", true}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message().rfind("Error deleting route: ", 0), 0u) << failed.error().Message();
}

TEST_F(NetworkTest, ImportByProjectAndName) {
  f.cloud->Put("compute/v1/projects/my-project/global/networks/my-net",
               {{"name", "my-net"}, {"autoCreateSubnetworks", false}});
  ASSERT_TRUE(f.h->Import("my-project/my-net"));
  EXPECT_EQ(f.h->State()->id, "projects/my-project/global/networks/my-net");
  EXPECT_EQ(f.h->Attr("project"), "my-project");
  EXPECT_EQ(f.h->Attr("name"), "my-net");
  EXPECT_EQ(f.h->Attr("delete_default_routes_on_create"), "false");
  EXPECT_EQ(f.h->Attr("auto_create_subnetworks"), "false");
}

}  // namespace
}  // namespace provider::network
