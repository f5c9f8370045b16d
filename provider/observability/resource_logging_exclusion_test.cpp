#include "provider/observability/resource_logging_exclusion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/env.h"
#include "platform/rest/api_error.h"
#include "provider/observability/logging_cloud_test.h"
#include "provider/observability/logging_exclusion_billing_account.h"
#include "provider/observability/logging_exclusion_folder.h"
#include "provider/observability/logging_exclusion_organization.h"
#include "provider/observability/logging_exclusion_project.h"
#include "testing/log_capture.h"

namespace provider::observability {
namespace {

using namespace loggingtest;
using ::testing::HasSubstr;

class ExclusionTest : public LoggingTest {
 protected:
  platform::vz::Harness Exclusion(const LoggingExclusionParent& p, const json& settings = json::object()) {
    return MakeHarness(std::string(p.type), ResourceLoggingExclusion(p), settings);
  }
};

TEST_F(ExclusionTest, EveryKindCreatesUnderItsParent) {
  struct Case {
    const char* name;
    const LoggingExclusionParent& parent;
    json config;  // the parent field
    std::string collection, id, storedKey, storedValue;
  };
  const Case cases[] = {
      {"billing account", kBillingAccountLoggingExclusion, {{"billing_account", "0A-1B"}},
       "/v2/billingAccounts/0A-1B/exclusions", "billingAccounts/0A-1B/exclusions/no-debug", "billing_account", "0A-1B"},
      {"folder given with its collection", kFolderLoggingExclusion, {{"folder", "folders/123"}},
       "/v2/folders/123/exclusions", "folders/123/exclusions/no-debug", "folder", "folders/123"},
      {"folder given as a number", kFolderLoggingExclusion, {{"folder", "123"}}, "/v2/folders/123/exclusions",
       "folders/123/exclusions/no-debug", "folder", "123"},
      {"organization", kOrganizationLoggingExclusion, {{"org_id", "5"}}, "/v2/organizations/5/exclusions",
       "organizations/5/exclusions/no-debug", "org_id", "5"},
      {"project of the provider", kProjectLoggingExclusion, json::object(), "/v2/projects/p-one/exclusions",
       "projects/p-one/exclusions/no-debug", "project", "p-one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->ClearRequests();
    auto h = Exclusion(c.parent);
    json config = {{"name", "no-debug"}, {"filter", "severity=DEBUG"}, {"disabled", false}, {"description", ""}};
    config.update(c.config);
    auto created = h.Apply(config);
    ASSERT_TRUE(created) << created.error().What();
    EXPECT_EQ(Trace(), (Strings{"POST " + c.collection, "GET /v2/" + c.id}));
    EXPECT_EQ(Body(cloud->Requests().at(0)), (json{{"name", "no-debug"}, {"filter", "severity=DEBUG"}}))
        << "a false disabled and an empty description are not sent";
    EXPECT_EQ(h.State()->id, c.id);
    EXPECT_EQ(h.Attr(c.storedKey), c.storedValue);
    auto again = h.Plan(config);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
    cloud->Remove("v2/" + c.id);
  }
}

TEST_F(ExclusionTest, UpdateSendsExactlyTheChangedFields) {
  auto h = Exclusion(kProjectLoggingExclusion);
  json config = {{"name", "x"}, {"filter", "severity=DEBUG"}, {"description", "noise"}, {"disabled", true}};
  ASSERT_TRUE(h.Apply(config));
  const struct {
    const char* name;
    json change;
    std::string mask;
    json body;
  } cases[] = {
      {"disabled turned off", {{"disabled", false}}, "disabled", {{"disabled", false}}},
      {"description emptied", {{"description", ""}}, "description", {{"description", ""}}},
      {"filter and description", {{"filter", "severity<=INFO"}, {"description", "chatter"}}, "description,filter",
       {{"description", "chatter"}, {"filter", "severity<=INFO"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud->ClearRequests();
    config.update(c.change);
    auto updated = h.Apply(config);
    ASSERT_TRUE(updated) << updated.error().What();
    EXPECT_EQ(Trace(), (Strings{"PATCH /v2/projects/p-one/exclusions/x", "GET /v2/projects/p-one/exclusions/x"}));
    Recorded patch = cloud->Requests().at(0);
    EXPECT_EQ(Query(patch, "updateMask"), c.mask);
    EXPECT_EQ(Body(patch), c.body);
    auto again = h.Plan(config);
    ASSERT_TRUE(again) << again.error().What();
    EXPECT_TRUE(again->Empty()) << DiffText(*again);
  }
}

TEST_F(ExclusionTest, ChangesToOneParentNeverOverlap) {
  // The first create is held at the service until the second one asks for
  // the parent's lock. With the lock the second create waits there, so the
  // service sees one create and its read, then the other; without it the
  // second create reaches the service while the first is still held.
  (void)platform::Setenv("VZ_LOG", "DEBUG");
  torvane_testing::LogCapture log(10);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> arrived{0};
  cloud->Handle("exclusions.create", [&arrived, released](const Recorded& r, FakeCloud& c) {
    if (++arrived == 1) released.wait();
    json body = json::parse(r.body);
    c.Put(r.path.substr(1) + "/" + body.value("name", ""), body);
    return Answer::JSON(body);
  });
  auto a = Exclusion(kProjectLoggingExclusion);
  auto b = Exclusion(kProjectLoggingExclusion);
  auto asking = [&log] {
    int n = 0;
    for (const std::string& l : log.Lines()) n += l.find("[DEBUG] Locking \"projects/p-one\"") != std::string::npos;
    return n;
  };
  // A bound for a fault that never lets either condition come true, not a
  // time the test relies on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto first = std::async(std::launch::async, [&] { return a.Apply({{"name", "a"}, {"filter", "f"}}); });
  while (arrived.load() < 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return b.Apply({{"name", "b"}, {"filter", "f"}}); });
  while (asking() < 2 && arrived.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(asking(), 2) << "the second create did not ask for the parent's lock";
  EXPECT_EQ(arrived.load(), 1) << "the second create reached the service while the first held the parent's lock";
  release.set_value();
  auto firstDone = first.get();
  auto secondDone = second.get();
  (void)platform::Unsetenv("VZ_LOG");
  ASSERT_TRUE(firstDone) << firstDone.error().What();
  ASSERT_TRUE(secondDone) << secondDone.error().What();
  EXPECT_EQ(Trace(), (Strings{"POST /v2/projects/p-one/exclusions", "GET /v2/projects/p-one/exclusions/a",
                              "POST /v2/projects/p-one/exclusions", "GET /v2/projects/p-one/exclusions/b"}));
}

TEST_F(ExclusionTest, ImportNeedsAnIdOfItsOwnKind) {
  cloud->Put("v2/folders/123/exclusions/x", {{"name", "x"}, {"filter", "f"}});
  auto folder = Exclusion(kFolderLoggingExclusion);
  ASSERT_TRUE(folder.Import("folders/123/exclusions/x"));
  EXPECT_EQ(folder.Attr("folder"), "123");
  EXPECT_EQ(folder.Attr("filter"), "f");
  auto plan = folder.Plan({{"name", "x"}, {"filter", "f"}, {"folder", "folders/123"}});
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty()) << DiffText(*plan);

  // The provider's own project is set by the read, not by the import.
  cloud->Put("v2/projects/p-one/exclusions/x", {{"name", "x"}, {"filter", "f"}});
  auto project = Exclusion(kProjectLoggingExclusion);
  ASSERT_TRUE(project.Import("projects/p-one/exclusions/x"));
  EXPECT_EQ(project.Attr("project"), "p-one");

  const struct {
    std::string id, error;
  } refused[] = {
      {"folders/123/exclusions/x", "Error importing logging exclusion, invalid resourceType \"folders\""},
      {"billingAccount/1/exclusions/x",
       "Logging resource type billingAccount is not valid. Valid resource types: []string{\"billingAccounts\", "
       "\"folders\", \"organizations\", \"projects\"}"},
      {"projects/p/sinks/x", "unable to parse logging exclusion id \"projects/p/sinks/x\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    auto h = Exclusion(kProjectLoggingExclusion);
    platform::Status st = h.Import(c.id);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().What(), c.error);
  }
}

TEST_F(ExclusionTest, FailedAndGoneDeletes) {
  const struct {
    const char* name;
    const LoggingExclusionParent& parent;
    json config;
    std::string error;
  } cases[] = {
      {"folder: the sentence alone", kFolderLoggingExclusion, {{"folder", "123"}},
       "Error deleting logging exclusion for \"folders\" \"123\"."},
      {"project: the sentence and the cause", kProjectLoggingExclusion, json::object(),
       "Error deleting logging exclusion for \"projects\" \"p-one\": Error 403: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = Exclusion(c.parent);
    json config = {{"name", "x"}, {"filter", "f"}};
    config.update(c.config);
    ASSERT_TRUE(h.Apply(config));
    cloud->Script({.method = "exclusions.delete"}, Answer::Error(403, "Permission denied", "forbidden"));
    platform::Status failed = h.Destroy();
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().What(), HasSubstr(c.error));
    const platform::rest::ApiError* cause = platform::rest::FindApiError(failed.error());
    ASSERT_NE(cause, nullptr) << "the service's error is carried";
    EXPECT_EQ(cause->code, 403);
    EXPECT_TRUE(h.Exists());

    // Deleted behind the provider's back: the delete counts it deleted, and
    // a read drops it.
    const std::string id = h.State()->id;
    cloud->Remove("v2/" + id);
    ASSERT_TRUE(h.Destroy());
    EXPECT_FALSE(h.Exists());
    ASSERT_TRUE(h.Apply(config));
    cloud->Remove("v2/" + id);
    ASSERT_TRUE(h.Refresh());
    EXPECT_FALSE(h.Exists());
  }
}

TEST_F(ExclusionTest, ReadFailureNamesTheParent) {
  auto h = Exclusion(kOrganizationLoggingExclusion);
  ASSERT_TRUE(h.Apply({{"name", "x"}, {"filter", "f"}, {"org_id", "5"}}));
  cloud->Script({.method = "exclusions.get"}, Answer::Error(403, "Permission denied", "forbidden"));
  platform::Status st = h.Refresh();
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().What(),
              HasSubstr("Error reading Logging Exclusion x: Error retrieving logging exclusion for \"organizations\" "
                        "\"5\": Error 403: Permission denied"));
  EXPECT_TRUE(h.Exists());
}

}  // namespace
}  // namespace provider::observability
