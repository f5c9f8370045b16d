// Test support for the bucket type: a fixture that runs zentara_storage_bucket
// through the framework's harness against the loopback fake cloud (the
// storage fake of storage_cloud_test.h) on a fake clock, with the provider's
// project "p-one". Its members are defined once, in bucket_fixture_test.cpp.
//
//   TEST_F(BucketTest, ...) {
//     auto h = Bucket();
//     ASSERT_TRUE(h.Apply({{"name", "b1"}}));
//     EXPECT_EQ(SentBody("buckets.insert")["location"], "US");
//   }
#pragma once

#include <memory>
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

  std::vector<Recorded> Calls(std::string_view method) const;
  // The body of the only call of `method`.
  json SentBody(std::string_view method) const;
  // "METHOD /path?query" per request, without the client's alt and
  // prettyPrint parameters.
  std::vector<std::string> Trace() const;

  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
  std::optional<StorageCloud> storage;
};

// A JSON text parsed (defined once, so that the tests do not each build
// the parser).
json J(std::string_view text);

// The planned change as "key: old -> new" lines, for failure messages.
std::string DiffText(const platform::vz::InstanceDiff& diff);

}  // namespace provider::storage::storagetest
