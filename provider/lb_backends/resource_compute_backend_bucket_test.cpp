/*
 * Takes the backend bucket resource through create, refresh, plan, update, import and delete
 * against the fixture's cloud, comparing the bodies sent and the state read back. The steps of the
 * first test share one fixture and build on the state left by earlier ones, so their order
 * matters. The second test only plans, to check which names are accepted.
 */
#include "provider/lb_backends/resource_compute_backend_bucket.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::lb_backends {
namespace {

using core::EngineFixture;
using nlohmann::json;

constexpr const char* kObject = "compute/v1/projects/p/global/backendBuckets/b1";

TEST(BackendBucket, CdnPolicyEnableCdnIntegersImportAndDelete) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kComputeBackendBucket, {{"ComputeBasePath", "compute/v1/"}}));
  json cfg = {{"name", "b1"},
              {"bucket_name", "assets"},
              {"enable_cdn", false},
              {"description", ""},
              {"cdn_policy", {{{"signed_url_cache_max_age_sec", 0}}}}};
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Sent("backendBuckets.create"),
            (json{{"name", "b1"}, {"bucketName", "assets"}, {"cdnPolicy", {{"signedUrlCacheMaxAgeSec", 0}}}}))
      << "enable_cdn false and an empty description stay out; an age of 0 is the user's, not the service's default";
  f.cloud->Put(kObject, json{{"name", "b1"}, {"bucketName", "assets"}});
  ASSERT_TRUE(f.h->Refresh());
  auto settled = f.h->Plan(cfg);
  ASSERT_TRUE(settled);
  EXPECT_TRUE(settled->Empty()) << "a policy of age 0 that the answer leaves out stays as written";

  cfg["bucket_name"] = "assets2";
  ASSERT_TRUE(f.h->Apply(cfg));
  json put = f.Sent("backendBuckets.update");
  EXPECT_EQ(put["cdnPolicy"], (json{{"signedUrlCacheMaxAgeSec", 0}})) << "the update sends the CDN block it holds";
  EXPECT_FALSE(put.contains("enableCdn"));
  EXPECT_EQ(put["name"], "b1");
  EXPECT_EQ(put["bucketName"], "assets2");

  struct Case {
    json api;
    json state;
  };
  // The age is read from text or a number, and a fraction is cut: 1.9 gives 1. Keep that case
  // last, since the check after the loop expects the 1 it leaves in the state.
  const Case cases[] = {{"3600", 3600}, {3600, 3600}, {1.9, 1}};
  json stored = *f.cloud->Resource(kObject);
  for (const Case& c : cases) {
    // The key names are in the answer but not in the expected state, so the read has to drop them.
    stored["cdnPolicy"] = {{"signedUrlCacheMaxAgeSec", c.api}, {"signedUrlKeyNames", {"k1"}}};
    f.cloud->Put(kObject, stored);
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_EQ(f.h->Get("cdn_policy"), (json{{{"signed_url_cache_max_age_sec", c.state}}})) << c.api.dump();
  }
  // The service answers a policy of zeros as none: the state keeps its own.
  stored["cdnPolicy"] = json::object();
  f.cloud->Put(kObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("cdn_policy"), (json{{{"signed_url_cache_max_age_sec", 1}}}));

  // The bare name takes its project from the fixture; all three forms must yield the same full id.
  for (const char* id : {"projects/p/global/backendBuckets/b1", "p/b1", "b1"}) {
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p/global/backendBuckets/b1");
  }
  // The object is already gone when Destroy runs, which must still succeed; clearing the requests
  // first leaves the delete as the only call recorded.
  f.cloud->Remove(kObject);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"backendBuckets.delete"}));
}

TEST(BackendBucket, NamesFollowThePattern) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kComputeBackendBucket, {{"ComputeBasePath", "compute/v1/"}}));
  struct Case {
    std::string name;
    bool ok;
  };
  // The long names sit on either side of the limit: 1 + 61 + 1 = 63 characters pass, 1 + 63 = 64
  // do not.
  const Case cases[] = {{"a", true},   {"a" + std::string(61, 'b') + "9", true}, {"1a", false},
                        {"ab-", false}, {"aB", false}, {"a" + std::string(63, 'b'), false}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<bool>(f.h->Plan({{"name", c.name}, {"bucket_name", "x"}})), c.ok) << c.name;
}

}  // namespace
}  // namespace provider::lb_backends
