// The refusals and answers of the API sets that the shipped example runs
// against, where they keep the example honest: what the service refuses
// (an API that is off, a member that names nothing, a private cluster
// without its network, a version it does not offer, a stale etag) and what
// it answers of its own (numbers for projects, no zero members, links on
// its own host).
#include "testing/programs/standin_apis.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "cli/pkg/kesh/iamadmin/iam_admin.grpc.pb.h"
#include "platform/http/curl_transport.h"
#include "platform/http/url.h"

namespace torvane_testing::standins {
namespace {

using nlohmann::json;
namespace iampb = ::torvane::iam::admin::v1;

class StandinApisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::string> sets = {"projects", "container", "iam", "sourcerepo"};
    auto services = ServicesOf(sets);
    ASSERT_TRUE(services) << services.error().What();
    auto c = fakecloud::FakeCloud::Start({.services = *services});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    auto s = Install(*cloud, sets, {});
    ASSERT_TRUE(s) << s.error().What();
    started = std::move(*s);
    platform::http::TransportOptions o;
    o.ca_file = cloud->CAFile();
    o.proxy_env = nullptr;
    transport = platform::http::NewCurlTransport(o);
    ::grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = started.iam->RootCertificates();
    iam = iampb::IamAdmin::NewStub(::grpc::CreateChannel(started.iam->Endpoint(), ::grpc::SslCredentials(tls)));
  }

  // The status and the JSON body of one request.
  std::pair<int, json> Send(const std::string& method, const std::string& path, const json& body = nullptr) {
    auto r = transport->RoundTrip({.method = method,
                                   .url = cloud->URL() + path,
                                   .body = body.is_null() ? std::nullopt : std::optional<std::string>(body.dump())});
    EXPECT_TRUE(r) << r.error().What();
    if (!r) return {0, nullptr};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  void Project(const std::string& id) {
    auto [status, op] = Send("POST", "v1/projects", {{"projectId", id}, {"name", id}});
    ASSERT_EQ(status, 200) << op;
  }
  void Enable(const std::string& project, const std::string& api) {
    auto [status, op] = Send("POST", "v1/projects/" + project + "/services/" + api + ".zentaraapis.com:enable", json::object());
    ASSERT_EQ(status, 200) << op;
  }
  ::grpc::Status CreateAccount(const std::string& project, const std::string& id) {
    ::grpc::ClientContext ctx;
    iampb::CreateServiceAccountRequest req;
    req.set_name("projects/" + project);
    req.set_account_id(id);
    iampb::ServiceAccount out;
    return iam->CreateServiceAccount(&ctx, req, &out);
  }
  ::grpc::Status SetAccountPolicy(const std::string& account, const std::string& member) {
    ::grpc::ClientContext ctx;
    iampb::SetIamPolicyRequest req;
    req.set_resource(account);
    auto* b = req.mutable_policy()->add_bindings();
    b->set_role("roles/iam.workloadIdentityUser");
    b->add_members(member);
    iampb::Policy out;
    return iam->SetIamPolicy(&ctx, req, &out);
  }
  json PrivateCluster(const std::string& version = "") {
    json cluster = {{"name", "c1"},
                    {"privateClusterConfig", {{"enablePrivateNodes", true}, {"masterIpv4CidrBlock", "172.16.0.0/28"}}},
                    {"ipAllocationPolicy", {{"useIpAliases", true}}},
                    {"currentMasterVersion", "1.17.9-mivo.6"},
                    {"workloadIdentityConfig", {{"identityNamespace", "p1.svc.id.zentara.com"}}},
                    {"nodePools", {{{"name", "np"}, {"initialNodeCount", 2}}}}};
    if (!version.empty()) cluster["initialClusterVersion"] = version;
    return {{"cluster", cluster}};
  }

  std::unique_ptr<fakecloud::FakeCloud> cloud;
  Started started;
  platform::http::TransportPtr transport;
  std::unique_ptr<iampb::IamAdmin::Stub> iam;
};

constexpr char kAccount[] = "projects/p1/serviceAccounts/nodes@p1.iam.zentaraserviceaccount.com";
constexpr char kMember[] = "serviceAccount:nodes@p1.iam.zentaraserviceaccount.com";
constexpr char kWorkload[] = "serviceAccount:p1.svc.id.zentara.com[shop/default]";

// Calls on a project whose API is off are refused until its Service is
// enabled; services are named by the project's number.
TEST_F(StandinApisTest, AnApiMustBeOnInTheProject) {
  Project("p1");
  EXPECT_EQ(Send("POST", "v1/projects/p1/repos", {{"name", "projects/p1/repos/r"}}).first, 403);
  EXPECT_EQ(CreateAccount("p1", "nodes").error_code(), ::grpc::StatusCode::PERMISSION_DENIED);
  EXPECT_EQ(CreateAccount("p2", "nodes").error_code(), ::grpc::StatusCode::NOT_FOUND);
  auto [status, off] = Send("GET", "v1/projects/p1/services/sourcerepo.zentaraapis.com");
  EXPECT_EQ(off["state"], "DISABLED");
  EXPECT_EQ(off["name"], "projects/100000000001/services/sourcerepo.zentaraapis.com");

  Enable("p1", "sourcerepo");
  // The enable's operation reads under either version of the service (the
  // waits poll the beta one).
  auto [enabled, op] = Send("POST", "v1/projects/p1/services/iam.zentaraapis.com:enable", json::object());
  ASSERT_EQ(enabled, 200) << op;
  for (const std::string version : {"v1/", "v1beta1/"}) {
    auto [read, polled] = Send("GET", version + op["name"].get<std::string>());
    EXPECT_EQ(read, 200) << version << polled;
    EXPECT_EQ(polled["name"], op["name"]) << version;
  }
  auto [created, repo] = Send("POST", "v1/projects/p1/repos", {{"name", "projects/p1/repos/r"}});
  EXPECT_EQ(created, 200) << repo;
  EXPECT_EQ(repo, (json{{"name", "projects/p1/repos/r"}, {"url", "https://source.zentara.com/p1/r"}}));
  EXPECT_EQ(Send("POST", "v1/projects/p1/repos", {{"name", "projects/p1/repos/r"}}).first, 409);
  EXPECT_EQ(Send("POST", "v1/projects/p1/repos", {{"name", "projects/p2/repos/r"}}).first, 400);
  EXPECT_EQ(Send("GET", "v1/projects/p1/repos/other").first, 404);
  EXPECT_TRUE(CreateAccount("p1", "nodes").ok());
}

// A policy member must name an account that exists, or the identity
// namespace of a cluster of the project; a write with a stale etag is
// refused.
TEST_F(StandinApisTest, PolicyMembersMustExist) {
  Project("p1");
  Enable("p1", "iam");
  Enable("p1", "compute");
  auto [read, initial] = Send("POST", "v1/projects/p1:getIamPolicy", json::object());
  ASSERT_EQ(read, 200);
  EXPECT_EQ(initial["version"], 1);
  json policy = initial;
  policy["bindings"].push_back({{"role", "roles/logging.logWriter"}, {"members", {kMember}}});
  auto [missing, why] = Send("POST", "v1/projects/p1:setIamPolicy", {{"policy", policy}});
  EXPECT_EQ(missing, 400);
  EXPECT_EQ(why["error"]["message"], "Service account nodes@p1.iam.zentaraserviceaccount.com does not exist.");

  ASSERT_TRUE(CreateAccount("p1", "nodes").ok());
  auto [written, kept] = Send("POST", "v1/projects/p1:setIamPolicy", {{"policy", policy}});
  ASSERT_EQ(written, 200) << kept;
  EXPECT_NE(kept["etag"], initial["etag"]);
  EXPECT_EQ(Send("POST", "v1/projects/p1:setIamPolicy", {{"policy", policy}}).first, 409);

  EXPECT_EQ(SetAccountPolicy(kAccount, kWorkload).error_code(), ::grpc::StatusCode::INVALID_ARGUMENT);
  ASSERT_EQ(Send("POST", "v1beta1/projects/p1/locations/zo-a1/clusters", PrivateCluster()).first, 200);
  EXPECT_TRUE(SetAccountPolicy(kAccount, kWorkload).ok());
}

// A private cluster needs its network, which turning compute on makes; the
// service assigns its versions and peering, and the peering's switches that
// are off are left out.
TEST_F(StandinApisTest, PrivateClustersAndTheirPeering) {
  Project("p1");
  auto [refused, why] = Send("POST", "v1beta1/projects/p1/locations/zo-a1/clusters", PrivateCluster());
  EXPECT_EQ(refused, 400);
  EXPECT_EQ(why["error"]["message"], "Network \"default\" does not exist.");
  Enable("p1", "compute");
  EXPECT_EQ(Send("POST", "v1beta1/projects/p1/locations/zo-a1/clusters", PrivateCluster("1.99.0")).first, 400);
  ASSERT_EQ(Send("POST", "v1beta1/projects/p1/locations/zo-a1/clusters", PrivateCluster()).first, 200);

  auto [got, cluster] = Send("GET", "v1beta1/projects/p1/locations/zo-a1/clusters/c1");
  ASSERT_EQ(got, 200);
  // The current version is the service's, whatever the create sent.
  EXPECT_EQ(cluster["currentMasterVersion"], "1.16.13-mivo.1");
  EXPECT_EQ(cluster["currentNodeCount"], 2);
  EXPECT_EQ(cluster["network"], "default");
  EXPECT_EQ(cluster["networkConfig"]["network"], "projects/p1/global/networks/default");
  const std::string peering = cluster["privateClusterConfig"]["peeringName"];
  EXPECT_EQ(cluster["privateClusterConfig"]["privateEndpoint"], "172.16.0.2");
  EXPECT_EQ(cluster["nodePools"][0]["version"], "1.16.13-mivo.1");
  EXPECT_TRUE(cluster["nodePools"][0]["instanceGroupUrls"][0].get<std::string>().starts_with(
      "https://www.zentaraapis.com/compute/v1/projects/p1/zones/zo-a1-a/instanceGroupManagers/"));

  const std::string network = "compute/beta/projects/p1/global/networks/default";
  auto switched = [&](bool on) {
    auto [status, op] = Send("PATCH", network + "/updatePeering",
                             {{"networkPeering", {{"name", peering}, {"exportCustomRoutes", on}}}});
    EXPECT_EQ(status, 200) << op;
    EXPECT_EQ(op["status"], "DONE");
    EXPECT_EQ(op["selfLink"], "https://www.zentaraapis.com/compute/beta/projects/p1/global/operations/" +
                                  op["name"].get<std::string>());
    return Send("GET", network).second["peerings"][0];
  };
  json off = Send("GET", network).second["peerings"][0];
  EXPECT_EQ(off["name"], peering);
  EXPECT_EQ(off["state"], "ACTIVE");
  EXPECT_FALSE(off.contains("exportCustomRoutes")) << off;
  // A link of the version the request used, as every compute answer's.
  EXPECT_TRUE(off["network"].get<std::string>().starts_with("https://www.zentaraapis.com/compute/beta/projects/"))
      << off;
  EXPECT_EQ(switched(true)["exportCustomRoutes"], true);
  EXPECT_FALSE(switched(false).contains("exportCustomRoutes"));
  EXPECT_EQ(Send("PATCH", network + "/updatePeering", {{"networkPeering", {{"name", "other"}}}}).first, 400);
  EXPECT_EQ(Send("POST", network + "/addPeering", {{"networkPeering", {{"name", "p2"}}}}).first, 400);

  // The cluster's delete takes its peering along.
  ASSERT_EQ(Send("DELETE", "v1beta1/projects/p1/locations/zo-a1/clusters/c1").first, 200);
  EXPECT_FALSE(Send("GET", network).second.contains("peerings"));
}

// A cluster's nodes run in the zones it names (its own among them), a zonal
// cluster's without any in its zone, a regional one's in three zones of its
// region; its pools in the cluster's zones unless they name their own. It
// answers each add-on it holds, one that is on as an empty record.
TEST_F(StandinApisTest, ClustersAnswerTheirNodeLocationsAndAddOns) {
  const std::string base = "v1beta1/projects/p1/locations/";
  const struct {
    std::string location;
    json cluster;
    json locations;
  } cases[] = {
      {"zo-a1-b",
       {{"name", "named"}, {"locations", {"zo-a1-c", "zo-a1-b"}},
        {"addonsConfig", {{"httpLoadBalancing", {{"disabled", false}}}, {"networkPolicyConfig", {{"disabled", true}}}}}},
       {"zo-a1-c", "zo-a1-b"}},
      {"zo-a1-b", {{"name", "zonal"}}, {"zo-a1-b"}},
      {"zo-a1", {{"name", "regional"}}, {"zo-a1-a", "zo-a1-b", "zo-a1-c"}},
  };
  for (const auto& c : cases) {
    const std::string path = base + c.location + "/clusters";
    const std::string name = c.cluster["name"];
    ASSERT_EQ(Send("POST", path, {{"cluster", c.cluster}}).first, 200) << name;
    auto [got, cluster] = Send("GET", path + "/" + name);
    ASSERT_EQ(got, 200) << name;
    EXPECT_EQ(cluster["locations"], c.locations) << name;
    EXPECT_EQ(cluster["nodePools"][0]["locations"], c.locations) << name;
  }
  EXPECT_EQ(Send("GET", base + "zo-a1-b/clusters/named").second["addonsConfig"],
            (json{{"httpLoadBalancing", json::object()}, {"networkPolicyConfig", {{"disabled", true}}}}));
  const std::string pools = base + "zo-a1-b/clusters/zonal/nodePools";
  ASSERT_EQ(Send("POST", pools, {{"nodePool", {{"name", "own"}, {"initialNodeCount", 1}, {"locations", {"zo-a1-c"}}}}})
                .first,
            200);
  EXPECT_EQ(Send("GET", pools + "/own").second["locations"], json::array({"zo-a1-c"}));
}

// The nodes get the service's defaults of what a request leaves out
// (machine type, boot disk, image, service account): a cluster's own and its
// default pool's, and a pool made alone; what a request names stays, and
// scopes are as sent.
TEST_F(StandinApisTest, NodesGetTheServicesDefaultsOfWhatTheRequestLeavesOut) {
  const std::string base = "v1beta1/projects/p1/locations/zo-a1-b/clusters";
  const json defaults = {{"machineType", "n1-standard-1"},
                         {"diskSizeGb", 100},
                         {"diskType", "pd-standard"},
                         {"imageType", "COS"},
                         {"serviceAccount", "default"}};
  ASSERT_EQ(Send("POST", base, {{"cluster", {{"name", "bare"}, {"nodeConfig", json::object()}}}}).first, 200);
  auto [got, bare] = Send("GET", base + "/bare");
  ASSERT_EQ(got, 200);
  EXPECT_EQ(bare["nodeConfig"], defaults);
  EXPECT_EQ(bare["nodePools"][0]["config"], defaults);

  const json named = {{"machineType", "e2-small"}, {"diskSizeGb", 20}, {"oauthScopes", {"scope-a"}}};
  ASSERT_EQ(Send("POST", base, {{"cluster", {{"name", "named"}, {"nodeConfig", named}}}}).first, 200);
  json want = defaults;
  want.update(named);
  EXPECT_EQ(Send("GET", base + "/named").second["nodeConfig"], want);

  ASSERT_EQ(Send("POST", base + "/bare/nodePools", {{"nodePool", {{"name", "np"}, {"initialNodeCount", 1}}}}).first, 200);
  EXPECT_EQ(Send("GET", base + "/bare/nodePools/np").second["config"], defaults);
}

// What the lookups ask of the project, organization and image APIs: the
// project list keeps what its filter matches, the search finds an
// organization by its domain, and a family answers its newest image that
// is not deprecated.
TEST(StandinLookups, FiltersSearchesAndFamilies) {
  const std::vector<std::string> sets = {"projects", "computeimages"};
  auto services = ServicesOf(sets);
  ASSERT_TRUE(services) << services.error().What();
  auto c = fakecloud::FakeCloud::Start({.services = *services});
  ASSERT_TRUE(c) << c.error().What();
  std::unique_ptr<fakecloud::FakeCloud> cloud = std::move(*c);
  ASSERT_TRUE(Install(*cloud, sets, {}));
  platform::http::TransportOptions o;
  o.ca_file = cloud->CAFile();
  o.proxy_env = nullptr;
  platform::http::TransportPtr transport = platform::http::NewCurlTransport(o);
  auto send = [&](const std::string& method, const std::string& path, const json& body = nullptr) {
    auto r = transport->RoundTrip({.method = method,
                                   .url = cloud->URL() + path,
                                   .body = body.is_null() ? std::nullopt : std::optional<std::string>(body.dump())});
    EXPECT_TRUE(r) << r.error().What();
    return r ? std::pair{r->status, json::parse(r->body, nullptr, false)} : std::pair{0, json()};
  };

  for (const auto& [id, env] : {std::pair{"a1", "dev"}, {"b2", "prod"}, {"b3", "prod"}})
    cloud->Put(std::string("v1/projects/") + id, {{"projectId", id}, {"labels", {{"env", env}}}});
  auto ids = [&](const std::string& filter) {
    std::vector<std::string> out;
    auto [status, page] = send("GET", "v1/projects?filter=" + platform::http::QueryEscape(filter));
    EXPECT_EQ(status, 200) << filter;
    for (const json& p : page.value("projects", json::array())) out.push_back(p["projectId"]);
    return out;
  };
  EXPECT_EQ(ids("labels.env:prod"), (std::vector<std::string>{"b2", "b3"}));
  EXPECT_EQ(ids("id:b* labels.env:prod AND id:*3"), (std::vector<std::string>{"b3"}));
  EXPECT_EQ(ids("id:nothing-*"), (std::vector<std::string>{}));
  EXPECT_EQ(ids("").size(), 3u);

  cloud->Put("v1/organizations/1", {{"name", "organizations/1"}, {"displayName", "example.com"}});
  cloud->Put("v1/organizations/2", {{"name", "organizations/2"}, {"displayName", "other.example"}});
  auto [searched, found] = send("POST", "v1/organizations:search", {{"filter", "domain=example.com"}});
  EXPECT_EQ(searched, 200);
  EXPECT_EQ(found, (json{{"organizations", {{{"name", "organizations/1"}, {"displayName", "example.com"}}}}}));
  EXPECT_EQ(send("POST", "v1/organizations:search", {{"filter", "domain=nowhere.example"}}).second, json::object());

  const std::string images = "compute/v1/projects/i/global/images/";
  cloud->Put(images + "os-v1", {{"name", "os-v1"}, {"family", "os"}, {"creationTimestamp", "2024-01-01"}});
  cloud->Put(images + "os-v2", {{"name", "os-v2"}, {"family", "os"}, {"creationTimestamp", "2024-02-01"}});
  cloud->Put(images + "os-v3", {{"name", "os-v3"},
                                {"family", "os"},
                                {"creationTimestamp", "2024-03-01"},
                                {"deprecated", {{"state", "DEPRECATED"}}}});
  auto [got, image] = send("GET", "compute/beta/projects/i/global/images/family/os");
  EXPECT_EQ(got, 200) << image;
  EXPECT_EQ(image["name"], "os-v2") << "the newest not deprecated";
  EXPECT_EQ(send("GET", "compute/beta/projects/i/global/images/family/none").first, 404);
}

}  // namespace
}  // namespace torvane_testing::standins
