#include "provider/lb_backends/resource_compute_backend_bucket_signed_url_key.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "platform/env.h"
#include "provider/core/engine_test_support.h"
#include "provider/lb_backends/resource_compute_backend_bucket.h"
#include "provider/lb_backends/resource_compute_backend_service.h"
#include "testing/log_capture.h"

namespace provider::lb_backends {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;

struct DebugLog {
  DebugLog() { (void)platform::Setenv("VZ_LOG", "TRACE"); }
  ~DebugLog() { (void)platform::Unsetenv("VZ_LOG"); }
  torvane_testing::LogCapture log{4};
};

struct KeyType {
  const core::ResourceDescriptor* desc;
  const core::ResourceDescriptor* parent_desc;
  std::string parent_field;
  std::string collection;  // "backendBuckets"
  std::string member;      // "backendBucket"
};

// The parent's object path below the fake's root, from a verb's path.
std::string ObjectOf(const Recorded& r, std::string_view verb) {
  std::string path = r.path.substr(1);
  return path.substr(0, path.size() - verb.size());
}

// The parent's add verb: the key's name joins the parent's list.
Answer AddKey(const Recorded& r, FakeCloud& c) {
  const std::string object = ObjectOf(r, "/addSignedUrlKey");
  auto parent = c.Resource(object);
  if (!parent) return Answer::Error(404, "no parent", "notFound");
  (*parent)["cdnPolicy"]["signedUrlKeyNames"].push_back(json::parse(r.body)["keyName"]);
  c.Put(object, *parent);
  return Answer::JSON(c.NewOperation("", json::object()));
}

class SignedUrlKeyTest : public ::testing::TestWithParam<KeyType> {
 protected:
  void SetUp() override {
    const KeyType& t = GetParam();
    ASSERT_TRUE(f.Start(*t.desc, {{"ComputeBasePath", "compute/v1/"}}));
    // The parent's verbs keep its list of key names.
    for (auto route : core::RoutesFor(*t.parent_desc, "compute/v1/")) {
      route.verbs = {"/addSignedUrlKey", "/deleteSignedUrlKey"};
      f.cloud->AddRoute(std::move(route));
    }
    f.cloud->Handle(t.collection + ".addSignedUrlKey", AddKey);
    f.cloud->Handle(t.collection + ".deleteSignedUrlKey", [](const Recorded& r, FakeCloud& c) {
      const std::string object = ObjectOf(r, "/deleteSignedUrlKey");
      auto parent = c.Resource(object);
      if (!parent) return Answer::Error(404, "no parent", "notFound");
      json& names = (*parent)["cdnPolicy"]["signedUrlKeyNames"];
      const std::string name = r.query.find("keyName")->second;
      json kept = json::array();
      for (const json& n : names)
        if (n != name) kept.push_back(n);
      names = kept;
      c.Put(object, *parent);
      return Answer::JSON(c.NewOperation("", json::object()));
    });
    parent_path = "compute/v1/projects/p/global/" + t.collection + "/b";
    f.cloud->Put(parent_path, {{"name", "b"}});
  }
  json Key(std::string name, std::string parent = "b") const {
    return {{"name", std::move(name)}, {"key_value", "c2VjcmV0LXZhbHVlLTEyMw"}, {GetParam().parent_field, parent}};
  }
  EngineFixture f;
  std::string parent_path;
};

TEST_P(SignedUrlKeyTest, AddReadAndRemoveThroughTheParent) {
  const KeyType& t = GetParam();
  DebugLog debug;
  ASSERT_TRUE(f.h->Apply(Key("k1")));
  const std::string add = t.collection + ".addSignedUrlKey";
  EXPECT_EQ(f.Sent(add), (json{{"keyName", "k1"},
                               {"keyValue", "c2VjcmV0LXZhbHVlLTEyMw"},
                               {t.member, "projects/p/global/" + t.collection + "/b"}}));
  // The add, its wait, then the read of the parent.
  EXPECT_EQ(f.Methods().back(), t.collection + ".get");
  const std::string id = "projects/p/global/" + t.collection + "/b";
  EXPECT_EQ(f.h->State()->id, id);
  EXPECT_EQ(debug.log.All().find("c2VjcmV0LXZhbHVlLTEyMw"), std::string::npos) << debug.log.All();
  EXPECT_TRUE(debug.log.Has("\"keyValue\":\"<redacted>\""));

  // A second key of the same parent shares the id and finds its own name.
  platform::vz::InstanceState k1 = *f.h->State();
  ASSERT_TRUE(f.h->Apply(Key("k1")));  // nothing changes
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Apply(Key("k2")));
  EXPECT_EQ(f.h->State()->id, id);
  EXPECT_EQ(f.h->Attr("name"), "k2");
  EXPECT_EQ((*f.cloud->Resource(parent_path))["cdnPolicy"]["signedUrlKeyNames"], (json{"k1", "k2"}));

  // The removal names the key in the query, without a body.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  auto removes = f.Calls(t.collection + ".deleteSignedUrlKey");
  ASSERT_EQ(removes.size(), 1u);
  EXPECT_EQ(removes[0].http_method, "POST");
  EXPECT_EQ(removes[0].query.find("keyName")->second, "k2");
  EXPECT_TRUE(removes[0].body.empty()) << removes[0].body;
  EXPECT_EQ((*f.cloud->Resource(parent_path))["cdnPolicy"]["signedUrlKeyNames"], json{"k1"});

  // The first key is still found; once gone from the list it drops out.
  f.h->SetState(k1);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_TRUE(f.h->Exists());
  f.cloud->Put(parent_path, {{"name", "b"}, {"cdnPolicy", {{"signedUrlKeyNames", {"K1"}}}}});
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists()) << "names match case-sensitively";
  EXPECT_TRUE(debug.log.Has("[DEBUG] Removing Compute" + std::string(t.desc->thing) +
                            " because it couldn't be matched."));
}

TEST_P(SignedUrlKeyTest, MissingListsMalformedListsGoneParentsAndNoImport) {
  const KeyType& t = GetParam();
  ASSERT_TRUE(f.h->Apply(Key("k1")));
  const platform::vz::InstanceState stored = *f.h->State();
  struct Case {
    json record;
    bool exists;
  };
  const Case cases[] = {
      {{{"name", "b"}}, false},
      {{{"name", "b"}, {"cdnPolicy", {{"signedUrlCacheMaxAgeSec", 5}}}}, false},
      {{{"name", "b"}, {"cdnPolicy", {{"signedUrlKeyNames", {nullptr, "k1"}}}}}, true},
  };
  for (const Case& c : cases) {
    f.h->SetState(stored);
    f.cloud->Put(parent_path, c.record);
    ASSERT_TRUE(f.h->Refresh()) << c.record.dump();
    EXPECT_EQ(f.h->Exists(), c.exists) << c.record.dump();
  }
  f.h->SetState(stored);
  f.cloud->Put(parent_path, {{"name", "b"}, {"cdnPolicy", {{"signedUrlKeyNames", "k1"}}}});
  auto bad = f.h->Refresh();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "expected list or map for value cdnPolicy.signedUrlKeyNames. Actual value: k1");

  // A parent that is gone ends the removal without error.
  f.h->SetState(stored);
  f.cloud->Remove(parent_path);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{t.collection + ".deleteSignedUrlKey"}));

  auto imported = f.h->Import(stored.id);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().Message(), "resource " + std::string(t.desc->type) + " doesn't support import");
}

TEST_P(SignedUrlKeyTest, AParentLinkIntoAnotherProjectIsUsedEverywhere) {
  const KeyType& t = GetParam();
  const std::string other = "compute/v1/projects/p2/global/" + t.collection + "/b";
  f.cloud->Put(other, {{"name", "b"}});
  ASSERT_TRUE(f.h->Apply(Key("k1", f.cloud->URL() + other)));
  auto adds = f.Calls(t.collection + ".addSignedUrlKey");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].path, "/" + other + "/addSignedUrlKey");
  EXPECT_EQ(json::parse(adds[0].body)[t.member], "projects/p2/global/" + t.collection + "/b");
  EXPECT_EQ(f.h->State()->id, "projects/p2/global/" + t.collection + "/b");
  EXPECT_TRUE(f.h->Exists());
  // A bare name is no change against the link.
  EXPECT_TRUE(f.h->Plan(Key("k1", "projects/p2/global/" + t.collection + "/b"))->Empty());
  EXPECT_FALSE(f.h->Plan(Key("Bad_Name")));
}

// Holds the first GET of one parent after a key was added to it (the
// closing read of the first create; the plans' reads go ahead) until
// released, and counts the adds of every parent.
struct ReadGate {
  std::mutex mu;
  std::condition_variable cv;
  std::string held;  // the parent path whose first read after an add waits
  bool holding = false, released = false;
  int gets = 0;
  std::map<std::string, int> adds;

  void Install(FakeCloud& cloud, const std::string& collection) {
    cloud.Handle(collection + ".get", [this](const Recorded& r, FakeCloud& c) {
      const std::string path = r.path.substr(1);
      {
        std::unique_lock l(mu);
        if (path == held && adds[path] > 0 && ++gets == 1) {
          holding = true;
          cv.notify_all();
          cv.wait(l, [this] { return released; });
        }
      }
      auto parent = c.Resource(path);
      return parent ? Answer::JSON(*parent) : Answer::Error(404, "not found", "notFound");
    });
  }
  void Added(const std::string& parent) {
    std::lock_guard l(mu);
    ++adds[parent];
    cv.notify_all();
  }
  template <class Pred>
  bool WaitFor(std::chrono::milliseconds limit, Pred pred) {
    std::unique_lock l(mu);
    return cv.wait_for(l, limit, [&] { return pred(); });
  }
  void Release() {
    std::lock_guard l(mu);
    released = true;
    cv.notify_all();
  }
};

TEST_P(SignedUrlKeyTest, CreatesOnOneParentTakeTurnsClosingReadIncluded) {
  const KeyType& t = GetParam();
  const std::string other_path = "compute/v1/projects/p/global/" + t.collection + "/b2";
  f.cloud->Put(other_path, {{"name", "b2"}});
  ReadGate gate;
  gate.held = parent_path;
  gate.Install(*f.cloud, t.collection);
  f.cloud->Handle(t.collection + ".addSignedUrlKey", [&gate](const Recorded& r, FakeCloud& c) {
    gate.Added(ObjectOf(r, "/addSignedUrlKey"));
    return AddKey(r, c);
  });
  platform::vz::Harness second(f.h->provider(), std::string(t.desc->type));
  platform::vz::Harness elsewhere(f.h->provider(), std::string(t.desc->type));

  // The first create holds the parent's lock while its closing read waits.
  auto first = std::async(std::launch::async, [&] { return f.h->Apply(Key("k1")); });
  ASSERT_TRUE(gate.WaitFor(std::chrono::seconds(10), [&] { return gate.holding; }));

  // A key of another parent goes ahead meanwhile.
  auto other = std::async(std::launch::async, [&] { return elsewhere.Apply(Key("k3", "b2")); });
  if (other.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    gate.Release();
    FAIL() << "a key of another parent waited for the held lock";
  }
  EXPECT_TRUE(other.get());  // not ASSERT: the first create must be let go

  // A second key of the same parent sends nothing before the first's read
  // is answered.
  auto next = std::async(std::launch::async, [&] { return second.Apply(Key("k2")); });
  EXPECT_FALSE(gate.WaitFor(std::chrono::milliseconds(200), [&] { return gate.adds[parent_path] > 1; }))
      << "the second create added its key while the first held the parent's lock";
  gate.Release();
  auto created = first.get();
  ASSERT_TRUE(created) << created.error().Message();
  auto added = next.get();
  ASSERT_TRUE(added) << added.error().Message();

  // In the fake's order: the first's plan read, add, wait and read, then
  // the second's (the other parent's reads and add left out).
  std::vector<std::string> order;
  for (const Recorded& r : f.cloud->Requests()) {
    if (r.path.find("/b2") != std::string::npos) continue;
    std::string step = r.method;
    if (!r.body.empty() && r.method.ends_with(".addSignedUrlKey"))
      step += " " + json::parse(r.body)["keyName"].get<std::string>();
    order.push_back(step);
  }
  const std::string add = t.collection + ".addSignedUrlKey", read = t.collection + ".get";
  EXPECT_EQ(order, (std::vector<std::string>{read, add + " k1", "operations.get", read,
                                             "operations.get",  // the other parent's wait
                                             read, add + " k2", "operations.get", read}));
  EXPECT_EQ((*f.cloud->Resource(parent_path))["cdnPolicy"]["signedUrlKeyNames"], (json{"k1", "k2"}));
  EXPECT_EQ(second.Attr("name"), "k2");
  EXPECT_TRUE(elsewhere.Exists());
}

INSTANTIATE_TEST_SUITE_P(
    BucketAndService, SignedUrlKeyTest,
    ::testing::Values(KeyType{&kComputeBackendBucketSignedUrlKey, &kComputeBackendBucket, "backend_bucket",
                              "backendBuckets", "backendBucket"},
                      KeyType{&kComputeBackendServiceSignedUrlKey, &kComputeBackendService, "backend_service",
                              "backendServices", "backendService"}),
    [](const auto& info) { return info.param.member; });

}  // namespace
}  // namespace provider::lb_backends
