/*
 * Checks the Project reconciler with a fake bridge client placed in the sync context. ProjectRun
 * holds that context, so several documents can go through one run and share its client. The tests
 * cover what reaches the bridge, what happens to its answer and how its errors are worded.
 */
#include "cli/drellocal/veltproject/reconciler.h"

#include <gtest/gtest.h>

#include "cli/pkg/reconcile/context.h"
#include "testing/fakebridge/fake_client.h"

namespace cli::drellocal::veltproject {
namespace {

using nlohmann::json;
using torvane_testing::fakebridge::FakeClient;

generic::ObjectPtr ProjectDoc(const std::string& name) {
  auto docs = generic::Parse("apiVersion: resourcemanager." + std::string(generic::kManagedResourceGroupSuffix) +
                             "/v1beta1\nkind: Project\nmetadata:\n  name: " + name +
                             "\n  annotations:\n    torvane.dev/cluster: bootstrap://\nspec:\n  name: My project\n");
  EXPECT_TRUE(docs && docs->size() == 1);
  return (*docs)[0];
}

struct ProjectRun {
  reconcile::SyncContext sc;
  platform::Status Reconcile(const generic::ObjectPtr& obj) {
    // The object has to be added first, because the context below is built from its tracker.
    EXPECT_TRUE(sc.AddObjects({obj}));
    reconcile::Context ctx(sc, **sc.GetTracker(*obj));
    return Reconciler().Reconcile(ctx, *obj);
  }
};

TEST(Project, HandsTheDocumentItselfToTheBridge) {
  ProjectRun run;
  auto fake = std::make_shared<FakeClient>();
  run.sc.varozudazVELT = fake;
  auto obj = ProjectDoc("p1");
  const json* seen = nullptr;
  fake->on_apply = [&](const json& d) -> platform::Result<json> {
    // Keeps the address rather than a copy, so the test can tell whether the bridge got the
    // document's own map or a duplicate with equal content.
    seen = &d;
    return json{{"kind", "Project"}, {"status", {{"number", "123"}}}};
  };
  ASSERT_TRUE(run.Reconcile(obj));
  EXPECT_EQ(seen, &obj->Map());
  // What the bridge hands back is not written into the document.
  EXPECT_FALSE(obj->Has({"status"}));

  // A second project uses the same client.
  fake->on_apply = nullptr;
  // The fake records calls across both documents, so the second one is found at index 1.
  ASSERT_TRUE(run.Reconcile(ProjectDoc("p2")));
  ASSERT_EQ(fake->Calls().size(), 2u);
  EXPECT_EQ(fake->Calls().at(1).document["metadata"]["name"], "p2");
}

TEST(Project, Failures) {
  ProjectRun run;
  auto fake = std::make_shared<FakeClient>();
  run.sc.varozudazVELT = fake;
  fake->on_apply = [](const json&) -> platform::Result<json> {
    return platform::Fail("cannot change field projectId of an existing project");
  };
  auto st = run.Reconcile(ProjectDoc("p1"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().What(), "error reconciling project: cannot change field projectId of an existing project");
  // The wrapped error stays available in its original wording, without the prefix.
  EXPECT_EQ(st.error().Unwrap()->What(), "cannot change field projectId of an existing project");

  // A client that cannot be built fails as the factory says, without the prefix.
  ProjectRun bare;
  // No client is set in this context, so the factory's own error is fetched first and then
  // compared with what the reconcile returns.
  auto built = bare.sc.VarozudazVELT();
  ASSERT_FALSE(built);
  auto failed = bare.Reconcile(ProjectDoc("p1"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().What(), built.error().What());
}

}  // namespace
}  // namespace cli::drellocal::veltproject
