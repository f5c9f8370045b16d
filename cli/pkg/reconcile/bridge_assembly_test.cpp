/*
 * Applies resource documents through the program's own bridge, in process, against a fake cloud on
 * a fake clock. Environment variables send the provider's requests to the fake, so they are set
 * before the client is made and unset afterwards. The first test stands by itself. The fixture's
 * tests apply one or two documents, compare the writing requests and the stored resource with
 * fixed values, clear the request log, and apply again expecting no write at all.
 */
#include "cli/pkg/reconcile/bridge_assembly.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/env.h"
#include "platform/http/token.h"
#include "provider/core/engine_test_support.h"
#include "provider/projects/group_cloud_test.h"
#include "provider/projects/project_cloud_test.h"
#include "provider/messaging_healthcare/messaging_test_support.h"
#include "provider/projects/resource_sourcerepo_repository.h"
#include "testing/fake_clock.h"

namespace cli::reconcile {
namespace {

using provider::projects::projecttest::ProjectCloud;
using torvane_testing::fakecloud::FakeCloud;

// The program's own bridge: built from the built-in mappings and a token,
// and reached by a project document, which the provider creates in the
// (fake) cloud, waiting on the clock the assembly was given.
TEST(BuiltInBridgeAssemblyTest, ProjectDocumentsReachTheProvider) {
  auto cloud = FakeCloud::Start({.services = ProjectCloud::Services(), .operation_polls = 1});
  ASSERT_TRUE(cloud) << cloud.error().What();
  ProjectCloud projects(**cloud);
  // SSL_CERT_FILE lets the TLS client accept the fake's certificate, and the endpoint variables
  // replace the service addresses. URL() ends with a slash, so the suffixes start without one.
  const std::pair<const char*, std::string> vars[] = {
      {"SSL_CERT_FILE", (*cloud)->CAFile()},
      {"ZENTARA_RESOURCE_MANAGER_CUSTOM_ENDPOINT", (*cloud)->URL() + "v1/"},
      {"ZENTARA_CLOUD_BILLING_CUSTOM_ENDPOINT", (*cloud)->URL() + "v1/"},
  };
  for (const auto& [k, v] : vars) ASSERT_TRUE(platform::Setenv(k, v));

  torvane_testing::FakeClock clock;
  platform::http::Token token;
  token.access_token = "tok-assembly-1";
  std::shared_ptr<bridge::veltclient::Client> cached;
  // The assembly keeps a pointer to the clock, which is declared before the client and so outlives
  // it.
  auto client = VarozudazVELT(cached, platform::http::StaticTokenSource(token),
                              [&clock] { return NewBuiltInBridgeAssemblyWithClock(clock); });
  ASSERT_TRUE(client) << client.error().What();
  ASSERT_NE(*client, nullptr);
  EXPECT_TRUE((*client)->IsSupported("Project"));
  EXPECT_FALSE((*client)->IsSupported("IAMPolicy"));

  nlohmann::json project = {{"apiVersion", "resourcemanager.vrask.torvane.dev/v1beta1"},
                            {"kind", "Project"},
                            {"metadata", {{"name", "p1-demo"}, {"annotations", {{"vrask.torvane.dev/organization-id", "1"}}}}},
                            {"spec", {{"name", "P one"}}}};
  auto applied = (*client)->Apply(project);
  // Unset ahead of the assertion, because a failing ASSERT_TRUE returns from the test and would
  // leave the variables set for later ones.
  for (const auto& [k, v] : vars) (void)platform::Unsetenv(k);
  ASSERT_TRUE(applied) << applied.error().What();
  auto stored = projects.Project("p1-demo");
  ASSERT_TRUE(stored);
  // The organization-id annotation `1` becomes the parent's id, still as a string.
  EXPECT_EQ((*stored)["parent"], nlohmann::json({{"type", "organization"}, {"id", "1"}}));
  EXPECT_EQ((*stored)["name"], "P one");
  // The pause after the create ran on the given clock.
  auto pauses = clock.Sleeps();
  EXPECT_NE(std::find(pauses.begin(), pauses.end(), std::chrono::seconds(10)), pauses.end());
  // Covers every request, reads included, so a call sent without the run's token fails here.
  for (const auto& r : (*cloud)->Requests()) EXPECT_EQ(r.header.Get("Authorization"), "Bearer tok-assembly-1");
}
// The built-in bridge reaching the hand-written types of the projects group
// in process, against the fake cloud on a fake clock.
class BuiltInBridgeKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<const platform::rest::Service*> services = provider::projects::projecttest::GroupServices();
    // The two lists are merged without repeats, compared by address, so a service in both is
    // passed once.
    for (const auto* s : ProjectCloud::Services())
      if (std::find(services.begin(), services.end(), s) == services.end()) services.push_back(s);
    auto started = FakeCloud::Start({.services = services, .operation_polls = 1});
    ASSERT_TRUE(started) << started.error().What();
    cloud = std::move(*started);
    projects.emplace(*cloud);
    const std::string root = cloud->URL();
    vars = {{"SSL_CERT_FILE", cloud->CAFile()},
            {"ZENTARA_PROJECT", "p-one"},
            {"ZENTARA_RESOURCE_MANAGER_CUSTOM_ENDPOINT", root + "v1/"},
            {"ZENTARA_RESOURCE_MANAGER_V2BETA1_CUSTOM_ENDPOINT", root + "v2beta1/"},
            {"ZENTARA_IAM_CUSTOM_ENDPOINT", root + "v1/"},
            {"ZENTARA_COMPUTE_CUSTOM_ENDPOINT", root + "compute/v1/"},
            {"ZENTARA_SERVICE_NETWORKING_CUSTOM_ENDPOINT", root + "v1/"},
            {"ZENTARA_SOURCE_REPO_CUSTOM_ENDPOINT", root + "sourcerepo/v1/"},
            {"ZENTARA_PUBSUB_CUSTOM_ENDPOINT", root + "pubsub/v1/"}};
    for (const auto& [k, v] : vars) ASSERT_TRUE(platform::Setenv(k, v));
    platform::http::Token token;
    token.access_token = "tok-kinds-2";
    std::shared_ptr<bridge::veltclient::Client> cached;
    auto made = VarozudazVELT(cached, platform::http::StaticTokenSource(token),
                              [this] { return NewBuiltInBridgeAssemblyWithClock(clock); });
    ASSERT_TRUE(made) << made.error().What();
    client = *made;
  }
  // googletest runs this even when an assertion stopped SetUp midway. vars is then either empty or
  // complete, and the result of unsetting a variable that was not reached is ignored.
  void TearDown() override {
    for (const auto& [k, v] : vars) (void)platform::Unsetenv(k);
  }

  // The requests that change something in the cloud.
  std::vector<std::string> Writes() const {
    // A getOrgPolicy call reads although it is not sent as a GET; counting it would make an apply
    // that changes nothing look like a write. Entries look like `POST /v1/projects/p-one/roles`,
    // and the tests compare their order as well.
    std::vector<std::string> out;
    for (const auto& r : cloud->Requests())
      if (r.http_method != "GET" && !r.path.ends_with(":getOrgPolicy")) out.push_back(r.http_method + " " + r.path);
    return out;
  }
  // Braced arguments become JSON by nlohmann's rule: a list of pairs that each start with a string
  // is an object, other lists are arrays. So {{"displayName", "Mine"}} is an object with one
  // member.
  static nlohmann::json Document(const std::string& group, const std::string& kind, const std::string& name,
                                 nlohmann::json annotations, nlohmann::json spec) {
    return {{"apiVersion", group + ".vrask.torvane.dev/v1beta1"},
            {"kind", kind},
            {"metadata", {{"name", name}, {"annotations", std::move(annotations)}}},
            {"spec", std::move(spec)}};
  }

  // Members are destroyed in reverse order: the client first, then projects, then the cloud, and
  // the clock last. Reordering them could leave the client's provider with a clock that is gone,
  // or projects with a cloud that is gone.
  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  std::optional<ProjectCloud> projects;
  std::vector<std::pair<std::string, std::string>> vars;
  std::shared_ptr<bridge::veltclient::Client> client;
};

TEST_F(BuiltInBridgeKindsTest, ServiceAccountIsCreatedOnceAndThenLeftAlone) {
  provider::projects::projecttest::IamCloud iam(*cloud);
  nlohmann::json doc = Document("iam", "IAMServiceAccount", "my-account",
                                {{"vrask.torvane.dev/project-id", "p-one"}}, {{"displayName", "Mine"}});
  auto created = client->Apply(doc);
  ASSERT_TRUE(created) << created.error().What();
  EXPECT_EQ(Writes(), std::vector<std::string>{"POST /v1/projects/p-one/serviceAccounts"});
  // The account's address is derived from the document: name my-account and project p-one give
  // my-account@p-one, followed by the service's domain.
  auto stored = iam.At("projects/p-one/serviceAccounts/my-account@p-one.iam.zentaraserviceaccount.com");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value("displayName", ""), "Mine");
  EXPECT_EQ((*created)["status"].value("email", ""), "my-account@p-one.iam.zentaraserviceaccount.com");

  cloud->ClearRequests();
  auto again = client->Apply(doc);
  ASSERT_TRUE(again) << again.error().What();
  // The message is evaluated when the check fails, and the list then has an entry, so front() is
  // not called on an empty vector.
  EXPECT_TRUE(Writes().empty()) << Writes().front() << "\n" << created->dump();
}

TEST_F(BuiltInBridgeKindsTest, FolderIsCreatedAndItsReturnedDocumentSendsNoWrite) {
  provider::projects::projecttest::FolderCloud folders(*cloud);
  nlohmann::json doc = Document("resourcemanager", "Folder", "team-a",
                                {{"vrask.torvane.dev/organization-id", "1"}}, {{"displayName", "Team A"}});
  auto created = client->Apply(doc);
  ASSERT_TRUE(created) << created.error().What();
  EXPECT_EQ(Writes(), std::vector<std::string>{"POST /v2/folders"});
  auto stored = folders.Folder("folders/1000");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value("parent", ""), "organizations/1");
  EXPECT_EQ(stored->value("displayName", ""), "Team A");
  ASSERT_EQ((*created)["status"].value("name", ""), "folders/1000");

  cloud->ClearRequests();
  // Applies the returned document, not doc: its status holds folders/1000, the id the cloud
  // assigned, whereas doc knows the folder by its names and parent alone.
  auto again = client->Apply(*created);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(Writes().empty()) << Writes().front() << "\n" << created->dump();
}

TEST_F(BuiltInBridgeKindsTest, CustomRoleIsCreated) {
  provider::projects::projecttest::IamCloud iam(*cloud);
  nlohmann::json doc = Document("iam", "IAMCustomRole", "myRole", {{"vrask.torvane.dev/project-id", "p-one"}},
                                {{"title", "My role"}, {"permissions", {"storage.objects.get"}}});
  auto created = client->Apply(doc);
  ASSERT_TRUE(created) << created.error().What();
  EXPECT_EQ(Writes(), std::vector<std::string>{"POST /v1/projects/p-one/roles"});
  auto stored = iam.At("projects/p-one/roles/myRole");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value("title", ""), "My role");
  // The document gives no stage, so GA is a default filled in on the way to the stored role.
  EXPECT_EQ(stored->value("stage", ""), "GA");
  cloud->ClearRequests();
  auto again = client->Apply(doc);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(Writes().empty()) << Writes().front() << "\n" << created->dump();
}

TEST_F(BuiltInBridgeKindsTest, ServiceNetworkingConnectionIsCreatedOnceAndThenLeftAlone) {
  provider::projects::projecttest::NetworkingCloud networking(*cloud);
  // The connection is stored under the project's number, not its id, so the project must be known
  // first: p-one resolves to 4242, and network `n` becomes projects/4242/global/networks/n.
  projects->PutProject({{"projectId", "p-one"}, {"name", "P one"}, {"projectNumber", "4242"}});
  const std::string service = "servicenetworking.zentaraapis.com";
  nlohmann::json doc = Document("servicenetworking", "ServiceNetworkingConnection", "conn",
                                {{"vrask.torvane.dev/project-id", "p-one"}},
                                {{"networkRef", {{"external", "n"}}},
                                 {"service", service},
                                 {"reservedPeeringRanges", {{{"external", "range-a"}}}}});
  auto created = client->Apply(doc);
  ASSERT_TRUE(created) << created.error().What();
  // The create is itself a PATCH, sent to the connection name `-`; there is no POST to expect.
  EXPECT_EQ(Writes(), std::vector<std::string>{"PATCH /v1/services/" + service + "/connections/-"});
  auto stored = networking.Connection(service, "projects/4242/global/networks/n");
  ASSERT_TRUE(stored);
  // The list of {external: range-a} references arrives as plain names.
  EXPECT_EQ((*stored)["reservedPeeringRanges"], nlohmann::json({"range-a"}));

  cloud->ClearRequests();
  auto again = client->Apply(doc);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(Writes().empty()) << Writes().front();
}

TEST_F(BuiltInBridgeKindsTest, SourceRepoRepositoryWithExternalReferencesIsCreatedOnceAndThenLeftAlone) {
  // A generated type: the fake's routes come from its URL templates.
  for (auto route : provider::core::RoutesFor(provider::projects::kSourceRepoRepository, "sourcerepo/v1/")) {
    // One object template for all the routes makes the POST and the PATCH meet at the same key.
    // For repo-a of p-one that is sourcerepo/v1/projects/p-one/repos/repo-a, which the checks
    // below look up.
    route.object = "sourcerepo/v1/projects/{project}/repos/{+name}";
    cloud->AddRoute(std::move(route));
  }
  // The service takes the update as {"repo": ...}.
  cloud->Handle("repos.patch", [](const torvane_testing::fakecloud::Recorded& r, FakeCloud& c) {
    // Stored keys have no leading slash, so the first character of the path is dropped.
    auto stored = c.Resource(r.path.substr(1));
    if (!stored) return torvane_testing::fakecloud::Answer::Error(404, "not found", "notFound");
    (*stored)["pubsubConfigs"] = nlohmann::json::parse(r.body)["repo"]["pubsubConfigs"];
    // Writes back the whole object with just pubsubConfigs replaced; the other fields stay as the
    // create left them.
    c.Put(r.path.substr(1), *stored);
    return torvane_testing::fakecloud::Answer::JSON(*stored);
  });
  const std::string account = "pub@p-one.iam.zentaraserviceaccount.com";
  nlohmann::json doc = Document("sourcerepo", "SourceRepoRepository", "repo-a",
                                {{"vrask.torvane.dev/project-id", "p-one"}},
                                {{"pubsubConfigs",
                                  {{{"topicRef", {{"external", "projects/p-one/topics/t1"}}},
                                    {"messageFormat", "JSON"},
                                    {"serviceAccountRef", {{"external", account}}}}}}});
  auto created = client->Apply(doc);
  ASSERT_TRUE(created) << created.error().What();
  // One create takes two writes: the POST makes the repository, and the PATCH that follows brings
  // the configs, which the handler above stores.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"POST /sourcerepo/v1/projects/p-one/repos",
                                                "PATCH /sourcerepo/v1/projects/p-one/repos/repo-a"}));
  auto stored = cloud->Resource("sourcerepo/v1/projects/p-one/repos/repo-a");
  ASSERT_TRUE(stored);
  // The document's list becomes a map keyed by topic name, so the entry is found under the
  // topicRef's value.
  EXPECT_EQ((*stored)["pubsubConfigs"]["projects/p-one/topics/t1"].value("serviceAccountEmail", ""), account);

  cloud->ClearRequests();
  auto again = client->Apply(doc);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(Writes().empty()) << Writes().front();
}

TEST_F(BuiltInBridgeKindsTest, PubSubTopicAndItsSubscriptionAreCreatedOnceAndThenLeftAlone) {
  namespace messaging = provider::messaging_healthcare;
  for (const auto* d : {&messaging::kPubsubTopic, &messaging::kPubsubSubscription})
    for (auto route : provider::core::RoutesFor(*d, "pubsub/v1/")) {
      // The pointer comparison picks the word that goes with each type's routes: topic for the
      // first, subscription for the second.
      messaging::messagingtest::AdjustPubsubRoute(route, d == &messaging::kPubsubTopic ? "topic" : "subscription",
                                                  "pubsub/v1/");
      cloud->AddRoute(std::move(route));
    }
  const nlohmann::json project = {{"vrask.torvane.dev/project-id", "p-one"}};
  // The spec is an explicit empty object, as a default-constructed json would put null there.
  const nlohmann::json topic = Document("pubsub", "PubSubTopic", "t1", project, nlohmann::json::object());
  const nlohmann::json subscription =
      Document("pubsub", "PubSubSubscription", "s1", project,
               {{"topicRef", {{"external", "projects/p-one/topics/t1"}}}, {"ackDeadlineSeconds", 15}});
  // The topic goes first, since the subscription refers to it by its full name.
  for (const auto* doc : {&topic, &subscription}) {
    auto created = client->Apply(*doc);
    ASSERT_TRUE(created) << created.error().What();
  }
  // Both kinds are created with a PUT on the final name, which comes from the document and not
  // from the cloud.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"PUT /pubsub/v1/projects/p-one/topics/t1",
                                                "PUT /pubsub/v1/projects/p-one/subscriptions/s1"}));
  auto stored = cloud->Resource("pubsub/v1/projects/p-one/subscriptions/s1");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["topic"], "projects/p-one/topics/t1");
  EXPECT_EQ((*stored)["ackDeadlineSeconds"], 15);

  cloud->ClearRequests();
  for (const auto* doc : {&topic, &subscription}) {
    auto again = client->Apply(*doc);
    ASSERT_TRUE(again) << again.error().What();
  }
  // The log was cleared before both repeats, so a write by either document would show here.
  EXPECT_TRUE(Writes().empty()) << Writes().front();
}

}  // namespace
}  // namespace cli::reconcile
