/*
 * Runs the member resource against a fake cloud and checks both the requests it sends and the
 * state it keeps. The tests store a perimeter, apply or destroy an entry, then compare the
 * recorded trace and the PATCH body with what the list should become. The last test runs a
 * perimeter update and a member create at once on separate fixtures, so that the order of the two
 * comes from the lock and not from the service.
 */
#include "provider/security/resource_access_context_manager_service_perimeter_resource.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "provider/security/resource_access_context_manager_service_perimeter.h"
#include "provider/security/security_test_support.h"

namespace provider::security {
namespace {

using namespace acmtest;

// The three forms of one perimeter: its name, its key in the fake cloud with the version in front,
// and the line its PATCH leaves in a trace.
constexpr const char* kMemberPerimeter = "accessPolicies/1/servicePerimeters/p";
constexpr const char* kMemberPerimeterPath = "v1/accessPolicies/1/servicePerimeters/p";
constexpr const char* kMemberPatch = "PATCH /v1/accessPolicies/1/servicePerimeters/p?updateMask=status.resources";

json MemberConfig(std::string_view project) { return {{"perimeter_name", kMemberPerimeter}, {"resource", project}}; }

// A perimeter holding `resources` in its enforced list (none: no status).
void PutMemberPerimeter(FakeCloud& cloud, const json& resources = nullptr) {
  json perimeter = {{"name", kMemberPerimeter}, {"title", "p"}};
  // The second member gives status something besides the list, which a write of the list has no
  // reason to send.
  if (!resources.is_null()) perimeter["status"] = {{"resources", resources}, {"restrictedServices", {"a.example"}}};
  cloud.Put(kMemberPerimeterPath, perimeter);
}

TEST(ServicePerimeterResource, ACreateAppendsTheProjectBehindTheList) {
  struct Case {
    const char* name;
    json resources;  // the perimeter's list before (null: no status)
    json sent;       // the list the PATCH carries
  };
  // Braces around strings make a json array, so {"projects/1"} is a list of one, while nullptr
  // stays a json null and leaves status out.
  const Case cases[] = {
      {"a perimeter without status", nullptr, {"projects/1"}},
      {"behind the others, nulls in their places", {"projects/9", nullptr, "projects/8"},
       {"projects/9", nullptr, "projects/8", "projects/1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerServicePerimeterResource));
    PutMemberPerimeter(*f.cloud, c.resources);
    ASSERT_TRUE(f.h->Apply(MemberConfig("projects/1")));
    EXPECT_EQ(f.h->State()->id, "accessPolicies/1/servicePerimeters/p/projects/1");
    // The plan reads the perimeter as the create does, then the create.
    const Strings trace = Trace(f);
    // Six requests: the plan's read, the create's read, the PATCH, two polls of the operation and
    // the closing read.
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace[0], "GET /v1/accessPolicies/1/servicePerimeters/p");
    EXPECT_EQ(trace[1], "GET /v1/accessPolicies/1/servicePerimeters/p");
    EXPECT_EQ(trace[2], kMemberPatch);
    EXPECT_TRUE(trace[3].starts_with("GET /v1/operations/")) << trace[3];
    EXPECT_EQ(trace[5], "GET /v1/accessPolicies/1/servicePerimeters/p");
    // The whole list goes out, not just the new entry, since the PATCH replaces it. Nothing else
    // of status is in the body.
    EXPECT_EQ(Body(Requests(f, "PATCH").front()), (json{{"status", {{"resources", c.sent}}}}));
    // Only the list changed.
    EXPECT_EQ(f.cloud->Resource(kMemberPerimeterPath)->value("title", ""), "p");
    EXPECT_TRUE(f.h->Plan(MemberConfig("projects/1"))->Empty());
  }
}

TEST(ServicePerimeterResource, AListedProjectIsRefusedBeforeAnyWrite) {
  EngineFixture f;
  ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerServicePerimeterResource));
  // The project is listed twice so that one perimeter serves both halves: the refusal here and the
  // delete of a single duplicate below.
  PutMemberPerimeter(*f.cloud, {"projects/1", "projects/1"});
  auto refused = f.h->Apply(MemberConfig("projects/1"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with(
      "Unable to create ServicePerimeterResource, existing object already found: "))
      << refused.error().Message();
  EXPECT_NE(refused.error().Message().find("projects/1"), std::string::npos);
  EXPECT_TRUE(Requests(f, "PATCH").empty());
  EXPECT_FALSE(f.h->Exists());

  // Of two equal entries a delete removes the first only.
  ASSERT_TRUE(f.h->Import("accessPolicies/1/servicePerimeters/p/projects/1"));
  EXPECT_EQ(f.h->Attr("perimeter_name"), kMemberPerimeter);
  EXPECT_EQ(f.h->Attr("resource"), "projects/1");
  EXPECT_EQ(f.h->State()->id, "accessPolicies/1/servicePerimeters/p/projects/1");
  ASSERT_TRUE(f.h->Destroy());
  // Two entries less the first leave one; an empty list here would mean that the delete had
  // matched by value throughout.
  EXPECT_EQ(Body(Requests(f, "PATCH").back()), J(R"({"status": {"resources": ["projects/1"]}})"));
}

TEST(ServicePerimeterResource, DeleteAndReadOfAnEntryThatIsGone) {
  // What disappears between the apply and the destroy: nothing, the entry, or the whole perimeter.
  enum class Gone { kNot, kEntry, kPerimeter };
  const struct {
    const char* name;
    Gone gone;
  } cases[] = {{"the last entry", Gone::kNot}, {"an entry no longer listed", Gone::kEntry},
               {"a perimeter that is gone", Gone::kPerimeter}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    ASSERT_TRUE(StartAccessContextManager(f, kAccessContextManagerServicePerimeterResource));
    // Stored without status, so after the apply projects/1 is the only entry and deleting it must
    // send an empty list.
    PutMemberPerimeter(*f.cloud);
    ASSERT_TRUE(f.h->Apply(MemberConfig("projects/1")));
    // Overwrites the stored perimeter, so the list now holds projects/2 and no longer the entry in
    // the state.
    if (c.gone == Gone::kEntry) PutMemberPerimeter(*f.cloud, {"projects/2"});
    if (c.gone == Gone::kPerimeter) f.cloud->Remove(kMemberPerimeterPath);
    // Taken before the destroy clears the state; the refresh at the end needs an entry to look
    // for.
    const auto kept = f.h->State();
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Destroy());
    EXPECT_FALSE(f.h->Exists());
    if (c.gone == Gone::kNot) {
      // Index 1, not 2 as after an apply: a destroy reads the perimeter once before it writes.
      EXPECT_EQ(Trace(f)[1], kMemberPatch);
      EXPECT_EQ(Body(Requests(f, "PATCH").front()), J(R"({"status": {"resources": []}})"));
      continue;
    }
    EXPECT_TRUE(Requests(f, "PATCH").empty());
    // A read that does not find the entry drops it too.
    f.h->SetState(kept);
    // The refresh succeeds and empties the state: a missing entry or perimeter is an answer, not
    // an error.
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_FALSE(f.h->Exists());
  }
}

// The perimeter and its member entries hold the same lock: the perimeter's
// full name.
TEST(ServicePerimeterResource, APerimeterUpdateAndAMemberCreateNeverOverlap) {
  EngineFixture perimeter;
  ASSERT_TRUE(StartAccessContextManager(perimeter, kAccessContextManagerServicePerimeter));
  // The perimeter's descriptor sets create_reads_parent, so the policy has to be in the cloud
  // before the apply.
  perimeter.PutParent("v1/accessPolicies/1");
  const json perimeterConfig = {{"parent", "accessPolicies/1"}, {"name", kMemberPerimeter}, {"title", "p"}};
  ASSERT_TRUE(perimeter.h->Apply(perimeterConfig));
  EngineFixture member;
  ASSERT_TRUE(StartAccessContextManager(member, kAccessContextManagerServicePerimeterResource));
  PutMemberPerimeter(*member.cloud);

  // Set up after the first apply, whose own lock line would otherwise count towards the two
  // expected below.
  core::DebugLog debug;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> patching{false};
  // Holds the update inside its PATCH, and so inside the lock, until release is set. The flag is
  // atomic because this handler runs on the update's thread while the test polls it.
  perimeter.cloud->Handle("servicePerimeters.patch", [&](const Recorded& r, FakeCloud& c) {
    patching = true;
    released.wait();
    json body = json::parse(r.body);
    body["name"] = kMemberPerimeter;
    c.Put(kMemberPerimeterPath, body);
    return Answer::JSON(c.NewOperation("operations", body));
  });
  json retitled = perimeterConfig;
  retitled["title"] = "p again";
  auto update = std::async(std::launch::async, [&] { return perimeter.h->Apply(retitled); });
  // One deadline for both polling loops: the second gets what the first has left of the 20
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!patching.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  if (!patching.load()) {
    // Release before leaving: a PATCH that arrived late would wait on the promise, and the
    // destructor of the async future would wait on that thread without end.
    release.set_value();
    (void)update.get();
    FAIL() << "the perimeter's update never reached the service";
  }
  // Leaves only the requests of the coming apply in the member's trace, which the checks below
  // index from 0.
  member.cloud->ClearRequests();
  auto create = std::async(std::launch::async, [&] { return member.h->Apply(MemberConfig("projects/1")); });
  // Counts the attempts to take the perimeter's lock. The update accounts for one line; a second
  // shows that the member's create has reached the lock, although it cannot have it yet.
  auto locking = [&] {
    int n = 0;
    for (const std::string& l : debug.log.Lines())
      n += l.find(std::string("[DEBUG] Locking \"") + kMemberPerimeter + "\"") != std::string::npos;
    return n;
  };
  while (locking() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(locking(), 2);
  // The member's plan reads the perimeter under no lock (it writes
  // nothing); its create waits.
  EXPECT_EQ(Trace(member), (Strings{"GET /v1/accessPolicies/1/servicePerimeters/p"}))
      << "the member read the perimeter while its update held the lock";
  // Only after the trace check: from here the update can finish and let the member's create go on.
  release.set_value();
  auto a = update.get();
  auto b = create.get();
  ASSERT_TRUE(a) << a.error().What();
  ASSERT_TRUE(b) << b.error().What();
  // After the plan's read and the create's read under the lock, the PATCH is the third request.
  EXPECT_EQ(Trace(member)[2], kMemberPatch);
}

}  // namespace
}  // namespace provider::security
