// The bootstrap controllers through the loader and the driver, against the
// fake cloud and the stub vanter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "cli/drellocal/cloud_env_test.h"
#include "cli/drellocal/drellocal.h"
#include "testing/log_capture.h"

namespace cli::drellocal {
namespace {

using nlohmann::json;
using torvane_testing::LogCapture;

// With TORVANE_SOURCE_DIR unset the path is relative to the working directory, so the test then
// has to start from the source root.
std::string FixturePath(const std::string& name) {
  const char* src = std::getenv("TORVANE_SOURCE_DIR");
  return (std::filesystem::path(src ? src : ".") / "cli/drellocal/testdata/fixtures" / name).string();
}

const std::string kService = "projects/demo-proj/services/compute.zentaraapis.com";
const std::string kDeployer = "serviceAccount:deployer@demo-proj.iam.zentaraapis.com";

// Seeds a cloud on which the basic fixture has work to do: the service is DISABLED and the policy
// has just an owner binding, with a known etag that the tests look for in the policy written back.
class BootstrapControllers : public testenv::CloudEnv {
 protected:
  void SetUp() override {
    testenv::CloudEnv::SetUp();
    Register();
    PutService("demo-proj", "compute.zentaraapis.com", "DISABLED");
    PutPolicy("demo-proj", {{"version", 1},
                            {"etag", "BwXhqDl"},
                            {"bindings", {{{"role", "roles/owner"}, {"members", {"user:admin@demo.dev"}}}}}});
  }
  // Starts a new run before it loads, so a second Apply in one test reads the documents afresh
  // while the fake cloud keeps what the first one wrote. A load error returns before anything is
  // reconciled.
  platform::Status Apply(const std::string& fixture) {
    NewRun();
    TV_TRY_STATUS(LoadObjectsFromPath(*sc, FixturePath(fixture)));
    return ReconcileBootstrapObjects(*sc);
  }
};

TEST_F(BootstrapControllers, BasicFixtureThenNoWrites) {
  LogCapture log;
  ASSERT_TRUE(Apply("basic")) << log.All();
  auto writes = Writes();
  ASSERT_EQ(writes.size(), 3u);
  // In the driver's order: services, IAM members, repositories.
  EXPECT_EQ(writes[0].path, "/v1/" + kService + ":enable");
  EXPECT_EQ(writes[1].path, "/v1/projects/demo-proj:setIamPolicy");
  EXPECT_EQ(writes[2].path, "/v1/projects/demo-proj/repos");
  json policy = json::parse(writes[1].body)["policy"];
  EXPECT_EQ(policy["etag"], "BwXhqDl");
  // The seeded owner binding stays at index 0 and the new viewer binding follows it at index 1;
  // the write sends the whole policy, not just the addition.
  EXPECT_EQ(policy["bindings"][1], (json{{"role", "roles/viewer"}, {"members", {kDeployer}}}));
  EXPECT_EQ(json::parse(writes[2].body), (json{{"name", "projects/demo-proj/repos/config"}}));
  EXPECT_NE(Progress().find("\renabling service " + kService + " ."), std::string::npos) << Progress();
  EXPECT_NE(Progress().find("enabling service " + kService + ": done\n"), std::string::npos) << Progress();
  EXPECT_TRUE(StoredPolicy("demo-proj")["bindings"][1]["members"][0] == kDeployer);

  // Dropping the recorded requests, but not the cloud's state, makes the counts below belong to
  // the second pass alone.
  cloud->ClearRequests();
  ASSERT_TRUE(Apply("basic")) << log.All();
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(cloud->Requests().size(), 3u);  // one read per document
}

TEST_F(BootstrapControllers, DriftIsAWarningOrInStrictModeAnError) {
  cloud->Put("v1/projects/demo-proj/repos/config",
             {{"name", "projects/demo-proj/repos/config"}, {"mirrorConfig", {{"url", "https://git.example/config"}}}});
  // The fixture sets no mirror config, so the expected side is nil while the cloud holds a URL.
  // The same drift is a logged warning first and an error once strict detection is on.
  const std::string change = "{Path:MirrorConfig Actual:{https://git.example/config  } Expected:<nil>}";
  {
    LogCapture log;
    ASSERT_TRUE(Apply("basic")) << log.All();
    EXPECT_TRUE(log.Has("unsupported change: " + change)) << log.All();
  }
  reconcile::StrictChangeDetection = true;
  cloud->ClearRequests();
  auto st = Apply("basic");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(),
            "error reconciling SourceRepo:demo-proj/config: unsupported changes: map[MirrorConfig:Change["
            "Path=MirrorConfig,Actual=\"{https://git.example/config  }\",Expected=\"<nil>\"]]");
  EXPECT_TRUE(Writes().empty());
}

TEST_F(BootstrapControllers, WithoutVanterNothingIsSent) {
  torvane_testing::stubs::EmptyDir empty;
  // A PATH with one empty directory makes the lookup of the vanter program fail.
  setenv("PATH", empty.Path().c_str(), 1);
  LogCapture log;
  auto st = Apply("basic");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().What().ends_with("vanter not found in PATH, cannot use vanter credentials"))
      << st.error().What();
  // The service comes first in the driver's order, so its document is the one that the error
  // names.
  EXPECT_TRUE(st.error().What().starts_with("error reconciling Service:demo-proj/compute.zentaraapis.com: "
                                            "error fetching service \"" +
                                            kService + "\": "))
      << st.error().What();
  // The credentials are needed before the first read, so even the fetch leaves no request behind.
  EXPECT_TRUE(cloud->Requests().empty());
}

}  // namespace
}  // namespace cli::drellocal
