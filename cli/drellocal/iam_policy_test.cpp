/*
 * Runs the two IAM reconcilers against a fake IAM server over gRPC and a fake resource manager
 * over REST, then checks the calls made and the state left behind. The fixture points the real
 * clients at both fakes through environment variables and registers the reconcilers as bootstrap
 * handlers. Most tests load YAML through Reconcile, which takes the driver's path; second passes
 * and error cases call a reconciler directly to see its own calls and messages. The environment
 * and the handler table belong to the whole process, so TearDown has to put them back.
 */
#include "cli/drellocal/iam_policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/drellocal/drellocal.h"
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/kesh/services.h"
#include "testing/fakecloud/fakecloud.h"
#include "testing/fakegrpc/fake_iam_server.h"
#include "testing/log_capture.h"

namespace cli::drellocal {
namespace {

using nlohmann::json;
using reconcile::SyncContext;
using torvane_testing::LogCapture;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;
using torvane_testing::fakegrpc::FakeIamServer;
namespace pb = torvane_testing::fakegrpc::iampb;

// Answers with one fixed token, so the tests don't depend on credentials of the machine they run
// on.
class StaticTokens final : public platform::http::TokenSource {
 public:
  platform::Result<platform::http::Token> Token() override { return platform::http::Token{.access_token = "tok"}; }
};

// The IAM server over gRPC and the resource manager over REST, both on
// loopback, reached through the endpoint overrides with their roots trusted.
class IamTest : public ::testing::Test {
 protected:
  // The endpoint and certificate variables have to be in place before a reconciler builds its
  // clients, which happens inside each reconcile call.
  void SetUp() override {
    auto c = FakeCloud::Start({.services = {&kesh::kCloudResourceManager}});
    ASSERT_TRUE(c) << c.error().What();
    cloud = std::move(*c);
    // The process id keeps test processes that run side by side from overwriting each other's
    // bundle.
    bundle = (std::filesystem::temp_directory_path() / ("iam-roots-" + std::to_string(::getpid()) + ".pem")).string();
    {
      // A single SSL_CERT_FILE serves both connections, so the roots of both fakes go into one
      // file. The block closes the streams, which flushes the bundle to disk before the variable
      // names it.
      std::ifstream ca(cloud->CAFile());
      std::ofstream out(bundle);
      out << ca.rdbuf() << "\n" << iam.RootCertificates();
    }
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    setenv(kesh::EndpointOverrideVariable("iam").c_str(), iam.Endpoint().c_str(), 1);
    setenv(kesh::EndpointOverrideVariable("cloudresourcemanager").c_str(), cloud->URL().c_str(), 1);
    // Both handlers share project_policy: a write replaces it with the policy that was sent, so
    // the next read returns that result, as a real read-modify-write would see it.
    cloud->Handle("projects.getIamPolicy", [this](const Recorded&, FakeCloud&) { return Answer::JSON(project_policy); });
    cloud->Handle("projects.setIamPolicy", [this](const Recorded& r, FakeCloud&) {
      project_policy = json::parse(r.body)["policy"];
      return Answer::JSON(project_policy);
    });
    sc.Clients = std::make_shared<kesh::Clients>();
    sc.Clients->TokenSource = std::make_shared<StaticTokens>();
    BootstrapHandlers().IAMServiceAccount = ReconcileIAMServiceAccount;
    BootstrapHandlers().IAMPolicy = ReconcileIAMPolicy;
  }
  // What is undone here outlives the fixture object, and a later test in the same process would
  // otherwise inherit endpoints of stopped servers.
  void TearDown() override {
    if (cloud) cloud->Stop();  // none when SetUp failed
    unsetenv("SSL_CERT_FILE");
    unsetenv(kesh::EndpointOverrideVariable("iam").c_str());
    unsetenv(kesh::EndpointOverrideVariable("cloudresourcemanager").c_str());
    std::filesystem::remove(bundle);
    BootstrapHandlers() = Handlers{};
  }

  // Loads the documents into the run and reconciles them as the driver does.
  platform::Status Reconcile(const std::string& text) {
    auto docs = generic::Parse(text);
    EXPECT_TRUE(docs) << docs.error().What();
    // The objects stay in the fixture's sc, which is how tests reach the first loaded one again
    // through sc.Universe.Items()[0] for a second pass.
    TV_TRY_STATUS(sc.AddObjects(*docs));
    return ReconcileBootstrapObjects(sc);
  }
  // Lists the method of each REST request since the last clear, reads as well as writes. The gRPC
  // calls are listed by iam.Methods().
  std::vector<std::string> SetCalls() {
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests()) out.push_back(r.method);
    return out;
  }

  FakeIamServer iam{FakeIamServer::Transport::kTls, std::string(platform::constants::ServiceAccountEmailDomain)};
  std::unique_ptr<FakeCloud> cloud;
  std::string bundle;
  json project_policy = {{"etag", "BwE="}, {"bindings", json::array()}};
  SyncContext sc;
};

const std::string kAccountName = "projects/p1/serviceAccounts/builder@p1." +
                                 std::string(platform::constants::ServiceAccountEmailDomain);
const std::string kMember = "serviceAccount:builder@p1." + std::string(platform::constants::ServiceAccountEmailDomain);

// `roles` is raw YAML that lands directly under spec, so it needs a two-space indent and its own
// newline. An empty string yields an account without projectRoles.
std::string Account(const std::string& display, const std::string& roles) {
  return "apiVersion: " + generic::ManagedGroup("iam") +
         "/v1beta1\nkind: IAMServiceAccount\nmetadata:\n  name: builder\n  namespace: p1\n"
         "  annotations: {" + generic::ClusterAnnotationKey() + ": 'bootstrap://'}\nspec:\n  displayName: " +
         display + "\n" + roles;
}

TEST_F(IamTest, CreatesTheAccountAndGrantsItsRolesOnce) {
  // The account already holds roles/viewer, but only under a condition. That must not count as
  // holding the role, so the unconditional binding still has to gain the member.
  project_policy["bindings"] = {{{"role", "roles/viewer"}, {"members", {"user:a@example.test"}}},
                                {{"role", "roles/viewer"}, {"members", {kMember}}, {"condition", {{"title", "t"}}}}};
  LogCapture log;
  ASSERT_TRUE(Reconcile(Account("Builder", "  projectRoles: [roles/viewer, roles/editor, roles/viewer, roles/editor]\n")));

  auto sa = iam.ServiceAccount(kAccountName);
  ASSERT_TRUE(sa);
  EXPECT_EQ(sa->display_name(), "Builder");
  EXPECT_EQ(iam.Methods(), (std::vector<std::string>{"GetServiceAccount", "CreateServiceAccount"}));
  EXPECT_TRUE(log.Has("created IAM ServiceAccount builder"));

  // Each role names the member once, though the list names it twice; the
  // binding that already held it (with its condition) is left alone.
  EXPECT_EQ(SetCalls(), (std::vector<std::string>{"projects.getIamPolicy", "projects.setIamPolicy"}));
  // Order matters in this comparison: the viewer member joins the existing first binding, the
  // conditional one stays second, and roles/editor, which had no binding, is appended last.
  json want = {{{"role", "roles/viewer"}, {"members", {"user:a@example.test", kMember}}},
               {{"role", "roles/viewer"}, {"members", {kMember}}, {"condition", {{"title", "t"}}}},
               {{"role", "roles/editor"}, {"members", {kMember}}}};
  EXPECT_EQ(project_policy["bindings"], want);
  // Request 0 is the read and request 1 the write. The etag must travel back with the policy,
  // since it is what lets the service detect a change made in between.
  EXPECT_EQ(json::parse(cloud->Requests()[1].body)["policy"]["etag"], "BwE=");

  // A second pass changes nothing.
  cloud->ClearRequests();
  // The fake now serves the policy written by the first pass, so calling the reconciler again on
  // the same object must stop after the read.
  reconcile::Context ctx(sc, **sc.GetTracker(*sc.Universe.Items()[0]));
  ASSERT_TRUE(ReconcileIAMServiceAccount(ctx, *sc.Universe.Items()[0]));
  EXPECT_EQ(SetCalls(), (std::vector<std::string>{"projects.getIamPolicy"}));
}

TEST_F(IamTest, ProjectRolesNeverWidenAConditionalBinding) {
  // The role is held only under a condition: the account gets its own
  // unconditional binding, and the condition survives the write.
  const json conditional = {{"role", "roles/viewer"},
                            {"members", {"user:a@example.test"}},
                            {"condition", {{"title", "weekdays"}, {"expression", "true"}}}};
  project_policy = {{"etag", "BwE="}, {"version", 3}, {"bindings", {conditional}}};
  ASSERT_TRUE(Reconcile(Account("Builder", "  projectRoles: [roles/viewer]\n")));

  const std::vector<Recorded> requests = cloud->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // IAM returns and accepts conditions only at policy version 3, so both the read request and the
  // written policy have to carry it for the condition to survive.
  EXPECT_EQ(json::parse(requests[0].body)["options"]["requestedPolicyVersion"], 3);
  const json sent = json::parse(requests[1].body)["policy"];
  EXPECT_EQ(sent["version"], 3);
  EXPECT_EQ(sent["etag"], "BwE=");
  EXPECT_EQ(sent["bindings"], (json{conditional, {{"role", "roles/viewer"}, {"members", {kMember}}}}));
}

TEST_F(IamTest, ExistingAccountIsUpdatedOnlyWhenItDiffers) {
  // The unique id and etag are set although no document can supply them. The "Old" case passes
  // only if the comparison leaves such fields out.
  pb::ServiceAccount existing;
  existing.set_name(kAccountName);
  existing.set_project_id("p1");
  existing.set_email("builder@p1." + std::string(platform::constants::ServiceAccountEmailDomain));
  existing.set_display_name("Old");
  existing.set_unique_id("123");
  existing.set_etag("e1");
  iam.PutServiceAccount(existing);

  // The cases depend on their order: "Old" matches the stored account and leaves it alone, then
  // "New" differs from it and causes the update.
  struct Case {
    std::string display;
    std::vector<std::string> methods;
  } cases[] = {
      {"Old", {"GetServiceAccount"}},
      {"New", {"GetServiceAccount", "UpdateServiceAccount"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    // Each case loads the same account name, so it gets its own context and tracker. Only the
    // clients are shared.
    SyncContext fresh;
    fresh.Clients = sc.Clients;
    auto docs = generic::Parse(Account(c.display, ""));
    ASSERT_TRUE(docs && fresh.AddObjects(*docs));
    // The fake's call list grows across cases, so each checks just its own tail. The first starts
    // at 0 and sees one call; the second starts at 1 and sees two.
    std::size_t before = iam.Methods().size();
    reconcile::Context ctx(fresh, **fresh.GetTracker(*(*docs)[0]));
    ASSERT_TRUE(ReconcileIAMServiceAccount(ctx, *(*docs)[0]));
    auto methods = iam.Methods();
    EXPECT_EQ(std::vector<std::string>(methods.begin() + before, methods.end()), c.methods);
    EXPECT_EQ(iam.ServiceAccount(kAccountName)->display_name(), c.display);
  }
  // No project roles: the project policy is not even read.
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST_F(IamTest, ServiceAccountErrors) {
  // The failure is used up by one call. The passes below get beyond GetServiceAccount and can fail
  // at later steps.
  iam.FailNext("GetServiceAccount", ::grpc::StatusCode::PERMISSION_DENIED, "denied");
  auto s = Reconcile(Account("B", ""));
  ASSERT_FALSE(s);
  // The text shows both layers: the driver adds the kind, namespace and name, and the reconciler
  // adds the rest.
  EXPECT_EQ(s.error().Message(),
            "error reconciling IAMServiceAccount:p1/builder: error querying for IAM ServiceAccount \"builder\": rpc "
            "error: code = PermissionDenied desc = denied");
  // An object whose reconcile failed must not be marked done.
  EXPECT_FALSE((*sc.GetTracker(*sc.Universe.Items()[0]))->Done);

  // No account has been stored, so the lookup now answers not found and the reconciler goes on to
  // create one, where the queued failure waits.
  iam.FailNext("CreateServiceAccount", ::grpc::StatusCode::UNAVAILABLE, "down");
  reconcile::Context ctx(sc, **sc.GetTracker(*sc.Universe.Items()[0]));
  s = ReconcileIAMServiceAccount(ctx, *sc.Universe.Items()[0]);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "error creating IAM ServiceAccount: rpc error: code = Unavailable desc = down");

  // A refused project policy write is reported and not retried.
  cloud->Script({.method = "projects.setIamPolicy"}, Answer::Error(409, "etag mismatch"));
  // The loaded document has no projectRoles, so one with a role is parsed here to reach the policy
  // step. The account is still missing and is created first, this time with success.
  s = ReconcileIAMServiceAccount(ctx, *generic::Parse(Account("B", "  projectRoles: [roles/viewer]\n"))->at(0));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("error updating IAM policy: ")) << s.error().Message();
  // One read and one write in total: the two earlier passes failed before the project policy, and
  // the 409 led to no further request.
  EXPECT_EQ(SetCalls(), (std::vector<std::string>{"projects.getIamPolicy", "projects.setIamPolicy"}));
}

// Both arguments are raw YAML ending in a newline. `ref` is indented by four spaces to sit under
// resourceRef, and `bindings` by two as the list itself.
std::string Policy(const std::string& ref, const std::string& bindings) {
  return "apiVersion: " + generic::ManagedGroup("iam") +
         "/v1beta1\nkind: IAMPolicy\nmetadata:\n  name: pol\n  namespace: p1\nspec:\n  resourceRef:\n" + ref +
         "  bindings:\n" + bindings;
}
const std::string kRef = "    apiVersion: " + generic::ManagedGroup("iam") +
                         "/v1beta1\n    kind: IAMServiceAccount\n    name: builder\n";

TEST_F(IamTest, PolicyAddsMembersOnceAndKeepsTheRest) {
  pb::Policy stored;
  auto* b = stored.add_bindings();
  b->set_role("roles/iam.workloadIdentityUser");
  b->add_members("user:a@example.test");
  b->mutable_condition()->set_title("keep");
  iam.PutPolicy(kAccountName, stored);
  pb::ServiceAccount account;
  account.set_name(kAccountName);
  iam.PutServiceAccount(account);

  LogCapture log;
  // The quotes keep YAML from reading the square brackets as nested lists. Both placeholders
  // become p1 and the outer bracket pair stays, so svc[[PROJECT_ID]/x] turns into svc[p1/x]. The
  // second member is already in the stored binding and must not be added again.
  ASSERT_TRUE(Reconcile(Policy(kRef,
                               "  - role: roles/iam.workloadIdentityUser\n"
                               "    members: ['serviceAccount:[PROJECT_ID].svc[[PROJECT_ID]/x]', 'user:a@example.test']\n"
                               "  - role: roles/owner\n    members: [user:o@example.test, user:o@example.test]\n")));
  auto policy = iam.Policy(kAccountName);
  ASSERT_TRUE(policy);
  // One binding was stored and roles/owner brings the second. Its member is listed twice in the
  // document but must appear once.
  ASSERT_EQ(policy->bindings_size(), 2);
  EXPECT_EQ(policy->bindings(0).condition().title(), "keep");
  EXPECT_EQ(std::vector<std::string>(policy->bindings(0).members().begin(), policy->bindings(0).members().end()),
            (std::vector<std::string>{"user:a@example.test", "serviceAccount:p1.svc[p1/x]"}));
  EXPECT_EQ(policy->bindings(1).role(), "roles/owner");
  EXPECT_EQ(policy->bindings(1).members_size(), 1);
  EXPECT_TRUE(log.Has("updated IAM policy for \"" + kAccountName + "\""));

  // Nothing new: read only.
  std::size_t before = iam.Methods().size();
  reconcile::Context ctx(sc, **sc.GetTracker(*sc.Universe.Items()[0]));
  ASSERT_TRUE(ReconcileIAMPolicy(ctx, *sc.Universe.Items()[0]));
  EXPECT_EQ(iam.Methods().size(), before + 1);
  EXPECT_EQ(iam.Methods().back(), "GetIamPolicy");
}

// The document errors come first and must arise before a call is made; the failing read follows.
// The "kind" case uses version v1, which shows that the version after the group is not restricted
// and that the kind is what gets refused.
TEST_F(IamTest, PolicyDocumentErrors) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  } cases[] = {
      {"api version", Policy("    apiVersion: v1\n    kind: IAMServiceAccount\n    name: b\n", "  - role: r\n"),
       "unexpected resourceRef.apiVersion \"v1\""},
      {"kind", Policy("    apiVersion: " + generic::ManagedGroup("iam") + "/v1\n    kind: Project\n    name: b\n", ""),
       "unexpected resourceRef.kind \"Project\""},
      {"role after a valid one", Policy(kRef, "  - role: roles/a\n    members: [user:x]\n  - members: [user:y]\n"),
       "role is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto docs = generic::Parse(c.text);
    ASSERT_TRUE(docs);
    SyncContext fresh;
    fresh.Clients = sc.Clients;
    ASSERT_TRUE(fresh.AddObjects(*docs));
    reconcile::Context ctx(fresh, **fresh.GetTracker(*(*docs)[0]));
    auto s = ReconcileIAMPolicy(ctx, *(*docs)[0]);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), c.want);
  }
  // This also covers the last case, where a valid binding comes before the faulty one: the policy
  // was not even read.
  EXPECT_TRUE(iam.Calls().empty());

  // Unlike the account lookup, a not-found answer for the policy is an error, and nothing is
  // created in its place.
  iam.FailNext("GetIamPolicy", ::grpc::StatusCode::NOT_FOUND, "gone");
  auto s = Reconcile(Policy(kRef, "  - role: roles/a\n    members: [user:x]\n"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "error reconciling IAMPolicy:p1/pol: error querying policy for \"" + kAccountName +
                                     "\": rpc error: code = NotFound desc = gone");
}

}  // namespace
}  // namespace cli::drellocal
