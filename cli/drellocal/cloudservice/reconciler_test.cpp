#include "cli/drellocal/cloudservice/reconciler.h"

#include <gtest/gtest.h>

#include "cli/drellocal/cloud_env_test.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/yaml/json.h"
#include "testing/log_capture.h"

namespace cli::drellocal::cloudservice {
namespace {

using nlohmann::json;
using reconcile::FieldError;
using torvane_testing::LogCapture;
using torvane_testing::fakecloud::Answer;

const std::string kSuffix(generic::kManagedResourceGroupSuffix);

generic::ObjectPtr Doc(const std::string& yaml) {
  auto docs = generic::Parse(yaml);
  EXPECT_TRUE(docs && docs->size() == 1);
  return (*docs)[0];
}

std::string ServiceDoc(const std::string& name, const std::string& ns, const std::string& spec = "") {
  std::string out = "apiVersion: serviceusage." + kSuffix + "/v1beta1\nkind: Service\nmetadata:\n  name: " + name +
                    "\n  annotations:\n    torvane.dev/cluster: bootstrap://\n";
  if (!ns.empty()) out += "  namespace: " + ns + "\n";
  return out + spec;
}

class ServiceTest : public testenv::CloudEnv {
 protected:
  Reconciler r;
};

TEST_F(ServiceTest, ValidateReportsDeprecatedFormsInOrder) {
  auto obj = Doc("apiVersion: " + kSuffix + "/v1alpha1\nkind: CloudService\nmetadata:\n  name: compute\n"
                 "  namespace: p\n  annotations:\n    torvane.dev/cluster: bootstrap://\n"
                 "spec:\n  services: a\n  service: b\n");
  auto ctx = Ctx(obj);
  std::vector<FieldError> got = r.Validate(ctx, *obj);
  std::vector<FieldError> want = {
      reconcile::Invalid("spec.services", "a", "spec.services is deprecated; please use metadata.name"),
      reconcile::Invalid("spec.service", "b", "spec.service is deprecated; please use metadata.name"),
      reconcile::Invalid("kind", "CloudService",
                              kSuffix + "/CloudService is deprecated; please use serviceusage." + kSuffix + "/Service"),
      reconcile::Invalid("apiVersion", kSuffix + "/v1alpha1",
                              "expected apiVersion was serviceusage." + kSuffix + "/v1beta1"),
  };
  EXPECT_EQ(got, want);

  auto good = Doc(ServiceDoc("compute", "p2"));
  auto gctx = Ctx(good);
  EXPECT_TRUE(r.Validate(gctx, *good).empty());
}

TEST_F(ServiceTest, MapToCloud) {
  struct Case {
    std::string yaml;
    bool alpha;
    std::string name_or_error;
    int warnings;
  };
  const std::string cloud_service = "apiVersion: " + kSuffix + "/v1alpha1\nkind: CloudService\nmetadata:\n";
  std::vector<Case> cases = {
      {ServiceDoc("compute", "p"), true, "projects/p/services/compute", 0},
      // spec.service names the service only for CloudService in apply.
      {ServiceDoc("compute", "p", "spec:\n  service: other\n"), true, "projects/p/services/compute", 0},
      {cloud_service + "  name: compute\n  namespace: p\nspec:\n  service: other\n", true,
       "projects/p/services/other", 2},
      {cloud_service + "  name: compute\n  namespace: p\nspec:\n  service: other\n", false,
       "projects/p/services/compute", 0},
      {cloud_service + "  name: compute\n  namespace: p\n", true, "projects/p/services/compute", 1},
      // A value of another type counts as empty (with the model's warning).
      {ServiceDoc("compute", "p", "spec:\n  services: [x]\n"), true, "projects/p/services/compute", 1},
      {ServiceDoc("compute", "p", "spec:\n  services: x\n"), true,
       "error: spec.services is deprecated; please use Service.metadata.name", 0},
      {ServiceDoc("compute", "", "spec:\n  services: x\n"), true,
       "error: spec.services is deprecated; please use Service.metadata.name", 0},
      {ServiceDoc("compute", ""), true, "error: metadata.namespace cannot be empty for VRASK objects", 0},
      {"apiVersion: serviceusage." + kSuffix + "/v1beta1\nkind: Service\nmetadata:\n  namespace: p\n", true,
       "error: Service metadata.name is required", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    NewRun();
    sc->AlphaCompatible = c.alpha;
    auto obj = Doc(c.yaml);
    auto ctx = Ctx(obj);
    LogCapture log;
    auto got = r.MapToCloud(ctx, *obj);
    if (c.name_or_error.starts_with("error: ")) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().What(), c.name_or_error.substr(7));
      continue;
    }
    ASSERT_TRUE(got) << got.error().What();
    const Service& s = std::any_cast<const Service&>(*got);
    EXPECT_EQ(s.Name, c.name_or_error);
    EXPECT_EQ(s.Parent, "projects/p");
    EXPECT_EQ(s.State, "ENABLED");
    EXPECT_EQ(static_cast<int>(log.size()), c.warnings) << log.All();
    if (c.warnings == 2) {
      EXPECT_TRUE(log.Has("CloudService is deprecated; please use Service"));
      EXPECT_TRUE(log.Has("Service.spec.service is deprecated; please use metadata.name"));
    }
  }
}

TEST_F(ServiceTest, Planning) {
  Service expected{"projects/p/services/s", "projects/p", "ENABLED", std::nullopt};
  auto plan = [&](std::optional<Service> live) {
    return r.BuildOperations(std::any(expected), live ? std::any(*live) : std::any());
  };
  // No live record, or a disabled one: one enable operation.
  for (auto live : {std::optional<Service>(), std::optional<Service>(Service{expected.Name, expected.Parent,
                                                                              "DISABLED", "{\"title\":\"t\"}"})}) {
    auto ops = plan(live);
    ASSERT_TRUE(ops) << ops.error().What();
    ASSERT_EQ(ops->size(), 1u);
    auto* op = dynamic_cast<EnableServiceOperation*>((*ops)[0].get());
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->Name, "projects/p/services/s");
    EXPECT_EQ(*reconcile::OperationToYAML(*op), "enableService: {}\nname: projects/p/services/s\n");
  }
  // Enabled, with a configuration block the expected record lacks: nothing.
  {
    LogCapture log;
    auto ops = plan(Service{expected.Name, expected.Parent, "ENABLED", "{\"title\":\"t\"}"});
    ASSERT_TRUE(ops) << ops.error().What();
    EXPECT_TRUE(ops->empty());
    EXPECT_FALSE(log.Has("unsupported"));
  }
  // A change the controller cannot make: a warning, or in strict mode an error.
  Service other_parent{expected.Name, "projects/q", "DISABLED", std::nullopt};
  {
    LogCapture log;
    auto ops = plan(other_parent);
    ASSERT_TRUE(ops);
    EXPECT_EQ(ops->size(), 1u);
    EXPECT_TRUE(log.Has("unsupported change: {Path:Parent Actual:projects/q Expected:projects/p}")) << log.All();
  }
  reconcile::StrictChangeDetection = true;
  auto strict = plan(other_parent);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().What(),
            "unsupported changes: map[Parent:Change[Path=Parent,Actual=\"projects/q\",Expected=\"projects/p\"]]");
  reconcile::StrictChangeDetection = false;

  expected.State = "DISABLED";
  auto refused = plan(Service{expected.Name, expected.Parent, "ENABLED", std::nullopt});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().What(), "cannot change state to \"DISABLED\"");
}

TEST_F(ServiceTest, EnablesADisabledServiceAndWaits) {
  PutService("p", "compute.zentaraapis.com", "DISABLED");
  auto obj = Doc(ServiceDoc("compute.zentaraapis.com", "p"));
  auto ctx = Ctx(obj);
  LogCapture log;
  ASSERT_TRUE(r.Reconcile(ctx, *obj)) << log.All();
  auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].path, "/v1/projects/p/services/compute.zentaraapis.com:enable");
  EXPECT_EQ(json::parse(writes[0].body), json::object());
  EXPECT_EQ(writes[0].header.Get("Authorization"), "Bearer ya29.tok");
  std::string desc = "enabling service projects/p/services/compute.zentaraapis.com";
  EXPECT_EQ(Progress(), "\r\r" + desc + " .\r" + std::string(desc.size() + 2, ' ') + "\r" + desc + ": done\n");
  EXPECT_EQ(clock.Sleeps().size(), 1u);
  EXPECT_TRUE(log.Has("enabling service projects/p/services/compute.zentaraapis.com")) << log.All();
  EXPECT_TRUE(log.Has("enabled service \"projects/p/services/compute.zentaraapis.com\""));

  // Once it is on, the same document writes nothing.
  cloud->ClearRequests();
  ASSERT_TRUE(r.Reconcile(ctx, *obj));
  EXPECT_TRUE(Writes().empty());
}

TEST_F(ServiceTest, Failures) {
  const std::string name = "projects/p/services/s";
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string error;
  };
  std::vector<Case> cases = {
      {"missing service", [] {}, "error fetching service \"" + name + "\": Error 404: The resource 'v1/" + name +
                                     "' was not found, notFound"},
      {"refused enable",
       [&] {
         PutService("p", "s", "DISABLED");
         cloud->Script({.method = "services.enable"}, Answer::Error(403, "Permission denied", "forbidden"));
       },
       "error activating service \"" + name + "\": Error 403: Permission denied, forbidden"},
      {"failed poll",
       [&] {
         PutService("p", "s", "DISABLED");
         cloud->Script({.method = "operations.get"}, Answer::Error(500, "backend error", "backendError"));
       },
       "error polling for operation: Error 500: backend error, backendError"},
      // A finished operation that reports an error is a failure.
      {"operation error",
       [&] {
         PutService("p", "s", "DISABLED");
         cloud->Script({.method = "operations.get"},
                       Answer::JSON({{"name", "operations/x"},
                                     {"done", true},
                                     {"error", {{"code", 9}, {"message", "Billing must be enabled"}}}}));
       },
       "enabling service " + name + " failed with code 9: Billing must be enabled"},
      {"operation error at once",
       [&] {
         PutService("p", "s", "DISABLED");
         cloud->Script({.method = "services.enable"},
                       Answer::JSON({{"name", "operations/x"},
                                     {"done", true},
                                     {"error", {{"code", 7}, {"message", "Permission denied to enable"}}}}));
       },
       "enabling service " + name + " failed with code 7: Permission denied to enable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewRun();
    cloud->Remove("v1/" + name);
    c.setup();
    auto obj = Doc(ServiceDoc("s", "p"));
    auto ctx = Ctx(obj);
    LogCapture log;
    auto st = r.Reconcile(ctx, *obj);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().What(), c.error);
    EXPECT_FALSE(log.Has("enabled service")) << log.All();
  }
}

TEST_F(ServiceTest, WaitEndsWithTheTimeout) {
  auto client = kesh::ServiceUsageClient(*sc->Clients, sc->Context);
  ASSERT_TRUE(client);
  cloud->Script({.method = "operations.get"}, Answer::JSON({{"name", "operations/slow"}}), 1000);
  auto st = waitForServiceUsageOperation(sc->Context, *client, {{"name", "operations/slow"}}, "enabling x",
                                         std::chrono::seconds(5));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "timeout enabling x");
  EXPECT_EQ(clock.Sleeps().size(), 6u);
  // An operation that is already done needs no call.
  cloud->ClearRequests();
  EXPECT_TRUE(waitForServiceUsageOperation(sc->Context, *client, {{"name", "operations/d"}, {"done", true}}, "x", {}));
  EXPECT_TRUE(cloud->Requests().empty());
}

}  // namespace
}  // namespace cli::drellocal::cloudservice
