/*
 * Checks how the default location of a Vospar project is created, read back and forgotten. A
 * shared helper sets up the fake cloud and applies "us-c"; the first test then looks at the
 * requests, the plans and the destroy, and the second swaps the project object and refreshes to
 * see how each form of "resources" is taken. The location has no object of its own, so its reads
 * go to the project's path.
 */
#include "provider/messaging_healthcare/resource_vospar_project_location.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

constexpr const char* kVosparProjectLocationPath = "vospar/v1beta1/projects/p";

// A default location set through the platform's verb, read back from the
// project object.
::testing::AssertionResult CreateVosparProjectLocation(EngineFixture& f) {
  if (auto started = messagingtest::StartVospar(f, kVosparProjectLocation); !started) return started;
  // The POST is answered with an operation whose response is empty, so the location can only come
  // from the project object put next.
  f.cloud->Script({.http_method = "POST", .path = "/vospar/v1beta1/projects/p/defaultLocation:finalize"},
                  Answer::JSON(f.cloud->NewOperation("projects/p/operations", json::object())));
  // The leading null makes the read skip to the first real entry, here "us-c".
  f.cloud->Put(kVosparProjectLocationPath,
               {{"projectId", "p"}, {"resources", json::array({nullptr, {{"locationId", "us-c"}}})}});
  auto applied = f.h->Apply({{"location_id", "us-c"}});
  if (!applied) return ::testing::AssertionFailure() << applied.error().Message();
  return ::testing::AssertionSuccess();
}

TEST(VosparProjectLocation, FinalizesTheLocationAndReadsTheFirstEntryOfTheProjectsResources) {
  EngineFixture f;
  ASSERT_TRUE(CreateVosparProjectLocation(f));
  // The plan reads the project the location is made on; then the create.
  ASSERT_GE(f.cloud->Requests().size(), 2u);
  EXPECT_EQ(f.cloud->Requests()[0].http_method, "GET");
  EXPECT_EQ(json::parse(f.cloud->Requests()[1].body), (json{{"locationId", "us-c"}}));
  EXPECT_EQ(f.h->State()->id, "projects/p");
  EXPECT_EQ(f.h->Attr("location_id"), "us-c") << "the first entry that is not null";
  EXPECT_TRUE(f.h->Plan({{"location_id", "us-c"}})->Empty());
  // The field is ForceNew and the descriptor has no update form, so another location can only be
  // planned as a replacement.
  EXPECT_TRUE(f.h->Plan({{"location_id", "eu-w"}})->RequiresNew());

  DebugLog debug;
  // Cleared so that the empty list below speaks for the destroy alone.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_TRUE(f.cloud->Requests().empty());
  EXPECT_TRUE(debug.log.Has("[WARNING] Vospar ProjectLocation resources cannot be deleted from VELT. The resource "
                            "projects/p will be removed from Varozudaz state, but will still be present on the "
                            "server."));
}

// A failed read keeps the resource in the state, hence `exists` is true in both error rows; only
// the empty list counts as gone. With no "resources" at all the project object itself is the item,
// and as it has no locationId the attribute reads as empty.
TEST(VosparProjectLocation, TheReadOfEachShapeOfResources) {
  const struct {
    const char* name;
    json project;
    bool exists;
    const char* location;  // when it exists
    const char* error;     // "" for success
    const char* log;       // a line the read logs
  } cases[] = {
      {"no resources: the project itself", {{"projectId", "p"}}, true, "", "", "[DEBUG] Found item for resource"},
      {"an object is a list of one", {{"resources", {{"locationId", "eu-w"}}}}, true, "eu-w", "", ""},
      {"an empty list", {{"resources", json::array()}}, false, "", "",
       "[DEBUG] Removing VosparProjectLocation because it couldn't be matched."},
      {"a text", {{"resources", "x"}}, true, "", "expected list or map for value resources. Actual value: x", ""},
      {"an entry that is no object", {{"resources", json::array({7})}}, true, "", "Error reading ProjectLocation", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(CreateVosparProjectLocation(f));
    f.cloud->Put(kVosparProjectLocationPath, c.project);
    // As scripted: the service leaves an empty list out.
    f.cloud->Script({.http_method = "GET", .path = std::string("/") + kVosparProjectLocationPath},
                    torvane_testing::fakecloud::Answer::JSON(c.project));
    // Started after the create, so that a line logged by the create's own read can't satisfy the
    // check.
    DebugLog debug;
    auto read = f.h->Refresh();
    EXPECT_EQ(bool(read), *c.error == '\0');
    if (!read) {
      EXPECT_THAT(read.error().Message(), ::testing::HasSubstr(c.error));
    }
    EXPECT_EQ(f.h->Exists(), c.exists);
    if (read && c.exists) {
      EXPECT_EQ(f.h->Attr("location_id"), c.location);
    }
    if (*c.log) {
      EXPECT_TRUE(debug.log.Has(c.log));
    }
  }
}

}  // namespace
}  // namespace provider::messaging_healthcare
