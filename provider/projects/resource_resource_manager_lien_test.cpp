#include "provider/projects/resource_resource_manager_lien.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "testing/log_capture.h"

namespace provider::projects {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::ResourceRoute;

struct DebugLog {
  DebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~DebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

class Lien : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.Start(kResourceManagerLien, {{"ResourceManagerBasePath", "crm/v1/"}}));
    // The projects the decoder looks up by id.
    f.cloud->AddRoute({.collection = "crm/v1/projects", .object = "crm/v1/projects/{projectId}", .base = "crm/v1/"});
    f.cloud->Put("crm/v1/projects/demo", {{"projectId", "demo"}, {"projectNumber", "4711"}});
  }
  static json Config(const std::string& parent = "projects/demo") {
    return {{"parent", parent},
            {"reason", "keep the project"},
            {"origin", "operator"},
            {"restrictions", {"resourcemanager.projects.delete"}}};
  }
  // The cloud reports the lien's parent by number, as the service does.
  void ReportParentAs(const std::string& parent) {
    auto lien = f.cloud->Resource("crm/v1/liens/" + f.h->State()->id);
    ASSERT_TRUE(lien);
    (*lien)["parent"] = parent;
    f.cloud->Put("crm/v1/liens/" + f.h->State()->id, *lien);
  }
  EngineFixture f;
};

TEST_F(Lien, CreateSendsTheFieldsAndTheIdIsTheLastSegmentOfTheName) {
  auto applied = f.h->Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(f.Sent("liens.create"), json({{"parent", "projects/demo"},
                                          {"reason", "keep the project"},
                                          {"origin", "operator"},
                                          {"restrictions", {"resourcemanager.projects.delete"}}}));
  const std::string id = f.h->State()->id;
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(id.find('/'), std::string::npos);
  EXPECT_EQ(f.h->Attr("name"), id);
  auto lists = f.Calls("liens.list");
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(lists.back().query.find("parent")->second, "projects/demo");
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());
}

TEST_F(Lien, AParentReportedByTheProjectNumberKeepsTheConfiguredForm) {
  ASSERT_TRUE(f.h->Apply(Config()));
  ReportParentAs("projects/4711");
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("parent"), "projects/demo");
  // One lookup: the reported form is a number already.
  EXPECT_EQ(f.Calls("projects.get").size(), 1u);
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  // Two numbers compare without a lookup; a project that cannot be read
  // leaves the reported form, which then plans a new lien.
  const struct {
    const char* name;
    std::string configured, reported, stored;
    size_t lookups;
  } cases[] = {
      {"both numbers", "projects/4711", "projects/4711", "projects/4711", 0},
      {"an unknown project", "projects/gone", "projects/4711", "projects/4711", 1},
      {"an organization", "organizations/9", "organizations/9", "organizations/9", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(f.h->Destroy());
    ASSERT_TRUE(f.h->Apply(Config(c.configured)));
    ReportParentAs(c.reported);
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Attr("parent"), c.stored);
    EXPECT_EQ(f.Calls("projects.get").size(), c.lookups);
  }
}

TEST_F(Lien, TheReadFindsTheLienOnALaterPageAndDropsOneNoLongerListed) {
  ASSERT_TRUE(f.h->Apply(Config()));
  f.cloud->Script({.method = "liens.list"},
                  Answer::JSON({{"liens", {{{"name", "liens/other"}, {"parent", "projects/demo"}}}},
                                {"nextPageToken", "page-2"}}));
  const std::string id = f.h->State()->id;
  f.cloud->Script({.method = "liens.list"},
                  Answer::JSON({{"liens", {{{"name", "liens/" + id}, {"parent", "projects/demo"}}}}}));
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_TRUE(f.h->Exists());
  auto lists = f.Calls("liens.list");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1].query.find("pageToken")->second, "page-2");

  DebugLog debug;
  f.cloud->Script({.method = "liens.list"}, Answer::JSON(json::object()));
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_TRUE(debug.log.Has("[DEBUG] Removing ResourceManagerLien because it couldn't be matched."))
      << debug.log.All();
}

TEST_F(Lien, ImportTakesProjectAndLienAndDeleteOfAGoneLienSucceeds) {
  ASSERT_TRUE(f.h->Apply(Config()));
  const std::string id = f.h->State()->id;
  auto imported = f.h->Import("demo/" + id);
  ASSERT_TRUE(imported) << imported.error().Message();
  EXPECT_EQ(f.h->State()->id, id);
  EXPECT_EQ(f.h->Attr("parent"), "projects/demo");
  EXPECT_EQ(f.h->Attr("reason"), "keep the project");
  auto plan = f.h->Plan(Config());
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  auto deletes = f.Calls("liens.delete");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].path, "/crm/v1/liens/" + id);
  EXPECT_FALSE(f.cloud->Resource("crm/v1/liens/" + id));

  ASSERT_TRUE(f.h->Import("demo/" + id));
  f.cloud->Put("crm/v1/liens/" + id, {{"name", "liens/" + id}, {"parent", "projects/demo"}});
  ASSERT_TRUE(f.h->Refresh());
  f.cloud->Remove("crm/v1/liens/" + id);
  EXPECT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::projects
