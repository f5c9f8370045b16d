/*
 * Tests the metadata conversions on in-memory resource data and the retry loop with scripted
 * failures, without any cloud. The expected records are compared whole, so a stray "items" or
 * "fingerprint" key fails as surely as a wrong value. The retry cases count the callback's runs as
 * well as checking the final error, because a needless repeat would not show in the error alone.
 */
#include "provider/disks/metadata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/rest/api_error.h"
#include "testing/fake_resource_data.h"
#include "testing/log_capture.h"

namespace provider::disks {
namespace {

using nlohmann::json;
using torvane_testing::FakeResourceData;

FakeResourceData InstanceData(json metadata, std::string script, std::string fingerprint) {
  FakeResourceData d({{"metadata", metadata}});
  // Both fields are declared in any case but set just when non-empty, so an empty argument stands
  // for a field the configuration leaves out.
  d.Declare("metadata_startup_script", "").Declare("metadata_fingerprint", "");
  if (!script.empty()) (void)d.Set("metadata_startup_script", script);
  if (!fingerprint.empty()) (void)d.Set("metadata_fingerprint", fingerprint);
  return d;
}

TEST(ResourceInstanceMetadata, BuildsItemsScriptAndFingerprint) {
  struct Case {
    const char* name;
    json metadata;
    std::string script, fingerprint;
    json want;
  };
  // The last case passes the fingerprint "fp" and still expects {}: without items the fingerprint
  // is dropped too. The case before it shows that an empty script does not clash with the map's
  // own "startup-script".
  const Case cases[] = {
      {"map and fingerprint", {{"a", "1"}, {"b", "2"}}, "", "fp",
       {{"items", {{{"key", "a"}, {"value", "1"}}, {{"key", "b"}, {"value", "2"}}}}, {"fingerprint", "fp"}}},
      {"script alone", json::object(), "echo hi", "fp",
       {{"items", {{{"key", "startup-script"}, {"value", "echo hi"}}}}, {"fingerprint", "fp"}}},
      {"never read: no fingerprint", {{"a", "1"}}, "", "", {{"items", {{{"key", "a"}, {"value", "1"}}}}}},
      {"empty script next to the key sends the key", {{"startup-script", "from map"}}, "", "",
       {{"items", {{{"key", "startup-script"}, {"value", "from map"}}}}}},
      {"nothing at all", json::object(), "", "fp", json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto md = resourceInstanceMetadata(InstanceData(c.metadata, c.script, c.fingerprint));
    ASSERT_TRUE(md) << md.error().Message();
    EXPECT_EQ(*md, c.want);
  }
  // The script "same" equals the map's value and "echo hi" differs from it; both must be refused,
  // since the check looks at the key alone.
  for (const char* script : {"echo hi", "same"}) {
    auto both = resourceInstanceMetadata(InstanceData({{"startup-script", "same"}}, script, ""));
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().Message(), "Cannot provide both metadata_startup_script and metadata.startup-script.");
  }
}

TEST(MetadataConversions, ExpandAndFlatten) {
  EXPECT_EQ(expandComputeMetadata({{"a", "1"}, {"b", "2"}, {"c", "3"}}).size(), 3u);
  EXPECT_EQ(expandComputeMetadata({}), json::array());

  // Key "a" comes twice and "b" has no value, so the three items flatten to two entries: "a" with
  // the later "2", and "b" with an empty text.
  const json record = {{"fingerprint", "fp"},
                       {"items", {{{"key", "a"}, {"value", "1"}}, {{"key", "b"}}, {{"key", "a"}, {"value", "2"}}}}};
  EXPECT_EQ(flattenMetadata(record), (json{{"a", "2"}, {"b", ""}}));
  EXPECT_EQ(flattenMetadataBeta(record), (std::map<std::string, std::string>{{"a", "2"}, {"b", ""}}));
  // A null record, an empty object and a record with just a fingerprint must all flatten to an
  // empty map, not fail.
  for (const json& empty : {json(), json::object(), json{{"fingerprint", "fp"}}}) {
    EXPECT_EQ(flattenMetadata(empty), json::object());
    EXPECT_TRUE(flattenMetadataBeta(empty).empty());
  }
}

platform::Error ApiError(int code, std::string message) {
  return platform::rest::NewApiError({.code = code, .message = std::move(message)});
}

TEST(MetadataRetryWrapper, RepeatsOnlyFingerprintMismatches) {
  const std::string stale = "Supplied fingerprint does not match current metadata fingerprint.";
  // The run count is the number of failures plus one when the last run succeeds. Ten mismatches
  // reach the limit exactly, so the success that would follow is never tried. The 412 with another
  // text shows that the code alone does not make an error retryable.
  struct Case {
    const char* name;
    std::vector<platform::Error> failures;  // one per run, then success
    int runs;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"mismatch then success", {ApiError(412, stale)}, 2, ""},
      {"the other fingerprint text", {ApiError(412, "Invalid fingerprint.")}, 2, ""},
      {"ten mismatches", std::vector<platform::Error>(10, ApiError(412, stale)), 10,
       "Failed to update metadata after 10 retries"},
      {"nine mismatches then success", std::vector<platform::Error>(9, ApiError(412, stale)), 10, ""},
      {"another 412", {ApiError(412, "Precondition failed")}, 1, "Precondition failed"},
      {"not found", {ApiError(404, "gone")}, 1, "gone"},
      {"a mismatch that is only wrapped", {platform::Errorf("writing: %w", ApiError(412, stale))}, 1, "writing: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    platform::Status s = MetadataRetryWrapper([&]() -> platform::Status {
      ++runs;
      // Run n returns failure n, counted from one; past the end of the list the callback succeeds.
      if (static_cast<size_t>(runs) <= c.failures.size()) return platform::Fail(c.failures[runs - 1]);
      return platform::Ok();
    });
    EXPECT_EQ(runs, c.runs);
    if (c.error.empty()) {
      EXPECT_TRUE(s) << s.error().Message();
    } else {
      ASSERT_FALSE(s);
      // A substring is enough here because the wrapped error's full message goes on after
      // "writing: ".
      EXPECT_THAT(s.error().Message(), ::testing::HasSubstr(c.error));
    }
  }

  ASSERT_TRUE(platform::Setenv("VZ_LOG", "DEBUG"));
  torvane_testing::LogCapture log;
  int runs = 0;
  EXPECT_TRUE(MetadataRetryWrapper([&]() -> platform::Status {
    // One mismatch and then a success: the call succeeds as a whole, so the log line is the one
    // trace of the dismissed error.
    return ++runs == 1 ? platform::Fail(ApiError(412, stale)) : platform::Ok();
  }));
  (void)platform::Unsetenv("VZ_LOG");
  EXPECT_TRUE(log.Has("[DEBUG] Dismissed an error as retryable as a fingerprint mismatch: "));
}

}  // namespace
}  // namespace provider::disks
