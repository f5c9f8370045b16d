#include "provider/core/create_check.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "provider/core/batcher.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config.h"
#include "provider/core/engine_test_support.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/provider.h"
#include "provider/core/request.h"
#include "testing/fake_clock.h"

namespace provider::core {
namespace {

using nlohmann::json;
using platform::Status;
using platform::vz::ResourceData;
using ::testing::HasSubstr;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

constexpr const char* kLock = "test/things/parent";

// A hand-written type of things made on a parent: its create reads the
// parent under the parent's lock, says what it does, makes the thing, then
// reads it back by its name. It has no checks of its own: the plan runs its
// create as far as its first write.
std::shared_ptr<platform::vz::Resource> Things(const std::string& root) {
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = {{"name", platform::vz::String().Required().ForceNew()},
               {"parent", platform::vz::String().Required().ForceNew()}};
  r->create = [root](ResourceData& d, const platform::vz::Meta& meta) -> Status {
    TV_TRY(const Config* c, ConfigOf(meta));
    const std::string name = d.Get("name").get<std::string>();
    const std::string parent = d.Get("parent").get<std::string>();
    MutexKVLock lock(mutexKV, kLock);
    TV_TRY(json found, sendRequest(*c, "GET", "p", root + "parents/" + parent, std::nullopt));
    (void)found;
    logPrintf("[WARN] Making thing %s", name);
    TV_TRY(json made, sendRequest(*c, "POST", "p", root + "parents/" + parent + "/things", json{{"name", name}}));
    (void)made;
    d.SetId(name);
    TV_TRY(json back, sendRequest(*c, "GET", "p", root + "parents/" + parent + "/things/" + name, std::nullopt));
    (void)back;
    return platform::Ok();
  };
  r->read = [](ResourceData&, const platform::vz::Meta&) { return platform::Ok(); };
  r->delete_ = [root](ResourceData& d, const platform::vz::Meta& meta) -> Status {
    TV_TRY(const Config* c, ConfigOf(meta));
    TV_TRY(json gone, sendRequest(*c, "DELETE", "p",
                                  root + "parents/" + d.Get("parent").get<std::string>() + "/things/" + d.Id(),
                                  std::nullopt));
    (void)gone;
    return platform::Ok();
  };
  return r;
}

class CreateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<TestCloud> c = StartTestCloud(
        {.routes = {{.collection = "parents", .object = "parents/{name}"},
                    {.collection = "parents/{parent}/things", .object = "parents/{parent}/things/{name}"}}},
        &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    for (const char* parent : {"a", "b"}) cloud->Put(std::string("parents/") + parent, {{"name", parent}});
    auto p = providerWithoutTables(LoadEnv{.baseTransport = c->transport, .clock = &clock});
    p->resources.emplace("zentara_test_thing", *Things(cloud->URL()));
    h.emplace(*p, "zentara_test_thing");
    ASSERT_TRUE(h->Configure({{"access_token", "t"}, {"project", "p"}}));
  }
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (const Recorded& r : cloud->Requests()) out.push_back(r.http_method + " " + r.path);
    return out;
  }
  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  std::optional<platform::vz::Harness> h;
};

// The plan of a new thing runs its create: the parent is read, the write
// and all after it withheld, the parent's lock left alone (its holder does
// not hold up the plan) and the create's lines left to the apply.
TEST_F(CreateCheck, APlanRunsTheCreateAsFarAsItsFirstWrite) {
  torvane_testing::LogCapture log(4);
  std::future<platform::Result<platform::vz::InstanceDiff>> plan;
  bool ready = false;
  {
    MutexKVLock held(mutexKV, kLock);
    plan = std::async(std::launch::async, [&] { return h->Plan({{"name", "t1"}, {"parent", "a"}}); });
    // A bound for the fault, not a time the test relies on.
    ready = plan.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  }
  EXPECT_TRUE(ready) << "the plan waited for the lock";
  auto planned = plan.get();
  ASSERT_TRUE(planned) << planned.error().What();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"GET /parents/a"}));
  EXPECT_FALSE(log.Has("Making thing")) << log.All();
  // The apply says it.
  ASSERT_TRUE(h->Apply({{"name", "t1"}, {"parent", "a"}}));
  EXPECT_TRUE(log.Has("[WARN] Making thing t1")) << log.All();

  // A parent that is not there is refused, and so is the replacement of a
  // live thing onto it: the old one stays.
  auto missing = h->Plan({{"name", "t1"}, {"parent", "nowhere"}});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().What(), HasSubstr("Error 404"));
}

TEST_F(CreateCheck, AReplacementTheCreateWouldRefuseKeepsTheOldObject) {
  ASSERT_TRUE(h->Apply({{"name", "t1"}, {"parent", "a"}}));
  cloud->ClearRequests();
  auto moved = h->Apply({{"name", "t1"}, {"parent", "nowhere"}});
  ASSERT_FALSE(moved);
  EXPECT_TRUE(h->Exists());
  for (const std::string& r : Trace()) EXPECT_TRUE(r.starts_with("GET ")) << r;
  // To a parent that is there, the replacement goes ahead.
  ASSERT_TRUE(h->Apply({{"name", "t1"}, {"parent", "b"}}));
  EXPECT_THAT(Trace(), ::testing::Contains("DELETE /parents/a/things/t1"));
}

// A name the object's URL cannot hold is refused before the create runs;
// the run ends at the first write (a create that goes on after it sends
// nothing more), and what the create refuses after it is the apply's to
// find.
TEST_F(CreateCheck, NamingFieldsAreCheckedAndTheRunEndsAtTheFirstWrite) {
  const std::string root = cloud->URL();
  // A create that goes on after its first write, and one that refuses
  // after it (a refusal its error does not tell from any other).
  auto goesOn = [root](ResourceData&, const platform::vz::Meta& meta) -> Status {
    TV_TRY(const Config* c, ConfigOf(meta));
    (void)sendRequest(*c, "POST", "p", root + "parents/a/things", json{{"name", "t"}});
    TV_TRY(json again, sendRequest(*c, "GET", "p", root + "parents/a", std::nullopt));
    (void)again;
    return platform::Ok();
  };
  auto refusesAfter = [root](ResourceData&, const platform::vz::Meta& meta) -> Status {
    TV_TRY(const Config* c, ConfigOf(meta));
    (void)sendRequest(*c, "POST", "p", root + "parents/a/things", json{{"name", "t"}});
    return platform::Fail("refused after the write");
  };
  auto check = CreateCheckNaming(goesOn, {{"name"}, {"path", platform::http::PathPlacement::kSegments}});
  const platform::vz::Provider& p = h->provider();
  const platform::vz::SchemaMap schema = {{"name", platform::vz::String().Required()},
                                          {"path", platform::vz::String().Optional()}};
  struct Case {
    json name, path;
    const char* refusal;  // "" for none
  };
  const Case cases[] = {
      {"t", "a/b", ""},
      {"", "a/b", "invalid value for name: an empty value is not allowed in a URL path"},
      {"a/b", "a/b", "invalid value for name: \"/\" is not allowed in a URL path"},
      {"t", "a//b", "invalid value for path: an empty path element is not allowed in a URL path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.dump() + " " + c.path.dump());
    ResourceData d = ResourceData::FromValue(&schema, json{{"name", c.name}, {"path", c.path}});
    Status st = check(d, p.meta());
    if (*c.refusal == '\0') {
      EXPECT_TRUE(st) << st.error().What();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().What(), c.refusal);
    }
  }
  EXPECT_TRUE(Trace().empty()) << "the write and the read after it were withheld";
  ResourceData d = ResourceData::FromValue(&schema, json{{"name", "t"}});
  Status refused = CreateCheckNaming(refusesAfter, {{"name"}})(d, p.meta());
  EXPECT_TRUE(refused) << refused.error().What();
}

// A POST that only reads (a policy read) is sent as a read within its
// scope, and only there: a POST outside it is withheld, and so is every
// request after it.
TEST_F(CreateCheck, APostThatReadsIsSentWithinItsScope) {
  auto config = ConfigOf(h->provider().meta());
  ASSERT_TRUE(config);
  const Config* c = *config;
  const std::string root = cloud->URL();
  cloud->Script({.http_method = "POST", .path = "/parents/a:getIamPolicy"}, Answer::JSON(json{{"etag", "e1"}}));
  Status st = CheckBeforeFirstWrite([&]() -> Status {
    {
      PostsThatRead reads;
      TV_TRY(json policy, sendRequest(*c, "POST", "p", root + "parents/a:getIamPolicy", json::object()));
      (void)policy;
    }
    TV_TRY(json made, sendRequest(*c, "POST", "p", root + "parents/a/things", json{{"name", "t1"}}));
    (void)made;
    return platform::Ok();
  });
  EXPECT_TRUE(st) << st.error().What();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"POST /parents/a:getIamPolicy"}));
  cloud->ClearRequests();
  {
    WithheldRequests withheld;
    PostsThatRead reads;
    auto first = sendRequest(*c, "DELETE", "p", root + "parents/a/things/t1", std::nullopt);
    ASSERT_FALSE(first);
    auto after = sendRequest(*c, "POST", "p", root + "parents/a:getIamPolicy", json::object());
    ASSERT_FALSE(after);
    EXPECT_TRUE(IsRequestWithheld(after.error())) << "nothing is sent after a withheld request";
  }
  EXPECT_TRUE(Trace().empty());
}

// A batched request of a plan's run is withheld at once, on the caller's
// thread: the batch's timer thread would send it.
TEST(CreateCheckBatches, ABatchedRequestIsWithheld) {
  batchingConfig settings{.sendAfter = std::chrono::hours(1), .enableBatching = true};
  RequestBatcher batcher("test", platform::Context::Background(), &settings);
  bool sent = false;
  BatchRequest req{.ResourceName = "p",
                   .Body = std::any(1),
                   .CombineF = [](const std::any& a, const std::any&) -> platform::Result<std::any> { return a; },
                   .SendF = [&](const std::string&, const std::any&) -> platform::Result<std::any> {
                     sent = true;
                     return std::any();
                   },
                   .DebugId = "test"};
  Status st = CheckBeforeFirstWrite([&]() -> Status {
    auto got = batcher.SendRequestWithTimeout("p/things", &req, std::chrono::milliseconds(100));
    if (!got) return platform::Fail(got.error());
    return platform::Ok();
  });
  EXPECT_TRUE(st) << "a run that reached its first write passes";
  EXPECT_FALSE(sent);
  WithheldRequests withheld;
  auto got = batcher.SendRequestWithTimeout("p/things", &req, std::chrono::milliseconds(100));
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsRequestWithheld(got.error()));
  EXPECT_TRUE(withheld.Reached());
  EXPECT_FALSE(sent);
}

// Standard output is the apply's too.
TEST(CreateCheckOutput, NothingIsPrintedUnderTheCheck) {
  testing::internal::CaptureStdout();
  (void)CheckBeforeFirstWrite([] {
    PrintToStandardOutput("Error creating thing t1: refused");
    return platform::Ok();
  });
  PrintToStandardOutput("shown");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown");
}

}  // namespace
}  // namespace provider::core
