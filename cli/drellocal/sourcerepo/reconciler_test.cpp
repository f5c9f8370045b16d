/*
 * Runs the repository reconciler against a fake cloud and checks the requests, logs and error
 * texts it produces. RepoDoc builds a document, the fixture's Reconcile runs it in a context made
 * for that document, and Writes() shows what was sent. Tests that reconcile more than once call
 * NewRun between the runs.
 */
#include "cli/drellocal/sourcerepo/reconciler.h"

#include <gtest/gtest.h>

#include "cli/drellocal/cloud_env_test.h"
#include "testing/log_capture.h"

namespace cli::drellocal::sourcerepo {
namespace {

using nlohmann::json;
using torvane_testing::LogCapture;
using torvane_testing::fakecloud::Answer;

const std::string kSuffix(generic::kManagedResourceGroupSuffix);

generic::ObjectPtr RepoDoc(const std::string& name, const std::string& ns) {
  std::string yaml = "apiVersion: " + kSuffix + "/v1alpha1\nkind: SourceRepo\nmetadata:\n  annotations:\n"
                     "    torvane.dev/cluster: bootstrap://\n";
  // An empty argument drops the whole line, so the document lacks the field instead of holding an
  // empty value.
  if (!name.empty()) yaml += "  name: " + name + "\n";
  if (!ns.empty()) yaml += "  namespace: " + ns + "\n";
  auto docs = generic::Parse(yaml);
  EXPECT_TRUE(docs && docs->size() == 1);
  return (*docs)[0];
}

class RepoTest : public testenv::CloudEnv {
 protected:
  platform::Status Reconcile(const generic::ObjectPtr& obj) {
    auto ctx = Ctx(obj);
    return r.Reconcile(ctx, *obj);
  }
  Reconciler r;
};

TEST_F(RepoTest, ValidateTestsOnlyEmptiness) {
  auto obj = RepoDoc("", "");
  auto ctx = Ctx(obj);
  auto errs = r.Validate(ctx, *obj);
  // Other checks may report errors first, so only the last two are compared, name before
  // namespace.
  ASSERT_GE(errs.size(), 2u);
  EXPECT_EQ(errs[errs.size() - 2],
            reconcile::Required("metadata.name", "name must contain project name for SourceRepo objects"));
  EXPECT_EQ(errs.back(),
            reconcile::Required("metadata.namespace", "namespace must contain project name for VRASK objects"));
  auto good = RepoDoc("r", "p");
  auto gctx = Ctx(good);
  EXPECT_TRUE(r.Validate(gctx, *good).empty());
}

TEST_F(RepoTest, CreatesAMissingRepositoryOnce) {
  // Level 2 matters because the "created:" line is logged at V(2).
  LogCapture log(2);
  ASSERT_TRUE(Reconcile(RepoDoc("config", "p"))) << log.All();
  auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].path, "/v1/projects/p/repos");
  // The size and URL are unset, so the body holds the name alone.
  EXPECT_EQ(json::parse(writes[0].body), (json{{"name", "projects/p/repos/config"}}));
  EXPECT_TRUE(log.Has("creating repo projects/p/repos/config")) << log.All();
  EXPECT_TRUE(log.Has("created repo \"projects/p/repos/config\""));
  EXPECT_TRUE(log.Has("created: {Name:projects/p/repos/config Size:0 Url: MirrorConfig:<nil>}")) << log.All();
  EXPECT_TRUE(log.Has("running operation:\ncreateRepo:\n  name: projects/p/repos/config\nparent: projects/p\n"))
      << log.All();

  // It exists now (the cloud adds its URL and size): nothing more is sent.
  cloud->Put("v1/projects/p/repos/config",
             {{"name", "projects/p/repos/config"}, {"url", "https://source/p/config"}, {"size", "2048"}});
  // Drops the requests of the first run; otherwise the create would still count among the writes
  // below.
  cloud->ClearRequests();
  NewRun();
  LogCapture again;
  ASSERT_TRUE(Reconcile(RepoDoc("config", "p")));
  EXPECT_TRUE(Writes().empty());
  // The stored URL and size differ from the document's, yet neither is reported, since both are
  // cleared before comparing.
  EXPECT_FALSE(again.Has("unsupported"));
}

TEST_F(RepoTest, AMirroredRepositoryIsAnUnsupportedChange) {
  // The document can't express a mirror, so its expected MirrorConfig is empty while the live one
  // is set.
  cloud->Put("v1/projects/p/repos/m", {{"name", "projects/p/repos/m"}, {"mirrorConfig", {{"url", "https://git/x"}}}});
  {
    LogCapture log;
    ASSERT_TRUE(Reconcile(RepoDoc("m", "p")));
    // The two spaces after the URL stand before the empty WebhookId and DeployKeyId.
    EXPECT_TRUE(log.Has("unsupported change: {Path:MirrorConfig Actual:{https://git/x  } Expected:<nil>}"))
        << log.All();
  }
  NewRun();
  // The same difference that was only logged above now makes the reconcile fail. Neither mode
  // sends a write.
  reconcile::StrictChangeDetection = true;
  auto st = Reconcile(RepoDoc("m", "p"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(),
            "unsupported changes: map[MirrorConfig:Change[Path=MirrorConfig,Actual=\"{https://git/x  }\","
            "Expected=\"<nil>\"]]");
  EXPECT_TRUE(Writes().empty());
}

TEST_F(RepoTest, Failures) {
  struct Case {
    std::string name, ns;
    std::function<void()> setup;
    std::string error;
  };
  // The cases follow the order of the steps. "a/b" gets through the lookup as not found and fails
  // only when the name is split into five parts, while the scripted errors hit the lookup and the
  // create.
  std::vector<Case> cases = {
      {"a/b", "p", [] {}, "unexpected name format: \"projects/p/repos/a/b\""},
      {"r", "p", [&] { cloud->Script({.method = "projects.repos.get"}, Answer::Error(500, "backend", "backendError")); },
       "error fetching repo \"projects/p/repos/r\": Error 500: backend, backendError"},
      {"r", "p",
       [&] { cloud->Script({.method = "projects.repos.create"}, Answer::Error(403, "denied", "forbidden")); },
       "error creating repo \"projects/p/repos/r\": Error 403: denied, forbidden"},
      // Without a namespace the name has an empty project: it ends the run
      // before any request, which would reach "projects//repos/r".
      {"r", "", [] {},
       "error fetching repo \"projects//repos/r\": invalid value for name: an empty path element is not allowed in a "
       "URL path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    NewRun();
    c.setup();
    // Taken after the setup, so the check below counts only requests made by this reconcile.
    const size_t before = cloud->Requests().size();
    auto st = Reconcile(RepoDoc(c.name, c.ns));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().What(), c.error);
    if (c.ns.empty()) {
      EXPECT_EQ(cloud->Requests().size(), before);
    }
  }
}

}  // namespace
}  // namespace cli::drellocal::sourcerepo
