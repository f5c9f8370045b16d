// Test support for the group's types: a fixture that runs zentara_storage_bucket
// (or another type of the group) through the framework's harness against the
// loopback fake cloud (the storage fake of storage_cloud_test.h) on a fake
// clock, with the provider's project "p-one". Its members are defined once,
// in bucket_fixture_test.cpp.
//
//   TEST_F(BucketTest, ...) {
//     auto h = Bucket();
//     ASSERT_TRUE(h.Apply({{"name", "b1"}}));
//     EXPECT_EQ(SentBody("buckets.insert")["location"], "US");
//   }
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/http/http.h"
#include "platform/vz/harness.h"
#include "provider/storage/storage_cloud_test.h"
#include "testing/fake_clock.h"

namespace provider::storage::storagetest {

class BucketTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A configured harness of the bucket type; `settings` replace the
  // defaults (a null value removes one).
  platform::vz::Harness Bucket(const json& settings = json::object());
  // A configured harness of another type of the group.
  platform::vz::Harness Of(const std::string& type, const platform::vz::Resource& resource,
                           const json& settings = json::object());
  // Creates the bucket through the bucket type and forgets its requests.
  void MakeBucket(const std::string& name);

  std::vector<Recorded> Calls(std::string_view method) const;
  // The body of the only call of `method`.
  json SentBody(std::string_view method) const;
  // "METHOD /path?query" per request, without the client's alt and
  // prettyPrint parameters.
  std::vector<std::string> Trace() const;

  // Called with every request the fake records, on its serving thread.
  void OnRequest(std::function<void(const Recorded&)> f);
  // What `run` does, in order: "locked" and "unlocking" where the provider's
  // keyed lock table takes and gives back `key`, "served METHOD /path" for
  // each request.
  std::vector<std::string> LockEvents(const std::string& key, const std::function<void()>& run);

  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
  std::optional<StorageCloud> storage;

 private:
  struct Hook {
    std::mutex mu;
    std::function<void(const Recorded&)> f;
  };
  std::shared_ptr<Hook> hook_ = std::make_shared<Hook>();
};

// A JSON text parsed (defined once, so that the tests do not each build
// the parser).
json J(std::string_view text);

// The planned change as "key: old -> new" lines, for failure messages.
std::string DiffText(const platform::vz::InstanceDiff& diff);

}  // namespace provider::storage::storagetest
