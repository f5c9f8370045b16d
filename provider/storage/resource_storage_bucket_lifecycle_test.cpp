/*
 * Checks the conversion of lifecycle rules in both directions, first on the functions alone and
 * then through a whole apply, read and plan. The table tests pin the text behind the set hashes,
 * the record sent to the service and the values read back from it. The harness tests then require
 * that planning the same configuration again gives no difference, which only holds when the read
 * values and their set keys agree with the configured ones. Some of them edit the stored bucket
 * between apply and refresh, to imitate a service that leaves members out of its answer.
 */
#include "provider/storage/resource_storage_bucket.h"

#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/hash.h"
#include "provider/storage/bucket_test_support.h"

namespace provider::storage {
namespace {

using namespace storagetest;
using ::testing::HasSubstr;

// The expected code comes straight from zlib's CRC-32 of the written text, so the test does not
// lean on HashString to check itself.
std::uint32_t crc(const std::string& text) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
}

// Pins the exact text each hash is built from. Stored elements are keyed by these hashes, so a
// changed separator or member order would move existing elements to other keys.
TEST(BucketLifecycleHash, TextsOfTheHashes) {
  struct Case {
    const char* name;
    int (*hash)(const Value&);
    json element;
    std::string text;  // "" with `none`: the hash is 0
    bool none = false;
  };
  // Gives "30--0-": "30-" for the age, "-" for the empty but present created_before, nothing for
  // the empty state or the empty class list, and "0-" for num_newer_versions. Present keys count
  // even when their value is zero or empty.
  const json age30 = J(R"({"age": 30, "created_before": "", "with_state": "", "matches_storage_class": [],
                         "num_newer_versions": 0})");
  json archived = age30;
  archived["with_state"] = "ARCHIVED";
  archived["matches_storage_class"] = {"NEARLINE", "COLDLINE"};
  json live = age30;
  live["with_state"] = "LIVE";
  json any = age30;
  any["with_state"] = "ANY";
  const Case cases[] = {
      {"a condition of age 30", resourceVORNBucketLifecycleRuleConditionHash, age30, "30--0-"},
      {"ANY adds nothing", resourceVORNBucketLifecycleRuleConditionHash, any, "30--0-"},
      {"LIVE", resourceVORNBucketLifecycleRuleConditionHash, live, "30--true-0-"},
      {"ARCHIVED and classes", resourceVORNBucketLifecycleRuleConditionHash, archived,
       "30--false-NEARLINE-COLDLINE-0-"},
      {"only the keys present", resourceVORNBucketLifecycleRuleConditionHash, J(R"({"age": 7})"), "7-"},
      {"a Delete action", resourceVORNBucketLifecycleRuleActionHash,
       J(R"({"type": "Delete", "storage_class": ""})"), "Delete--"},
      {"an action without a storage class key", resourceVORNBucketLifecycleRuleActionHash,
       J(R"({"type": "Delete"})"), "Delete-"},
      {"no element", resourceVORNBucketLifecycleRuleActionHash, nullptr, "", true},
      {"no condition", resourceVORNBucketLifecycleRuleConditionHash, nullptr, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int h = c.hash(c.element);
    // A null element is no object, so both functions return 0 without hashing anything.
    if (c.none)
      EXPECT_EQ(h, 0);
    else
      EXPECT_EQ(platform::vz::SetCode(h), crc(c.text));
  }
}

// Runs rules through the expansion and compares the record in its wire form, where it shows which
// members are left out and which are forced.
TEST(BucketLifecycleExpand, RulesAndTheirRefusals) {
  const json action = J(R"([{"type": "SetStorageClass", "storage_class": "NEARLINE"}])");
  auto rule = [&](json conditions) { return json{{"action", action}, {"condition", std::move(conditions)}}; };
  struct Case {
    const char* name;
    json rules;
    // Exactly one of `sent` and `error` is set in each row.
    const char* sent;   // the lifecycle record, when it expands
    const char* error;  // otherwise
  };
  // An age of 0 disappears on the wire, but isLive is optional and so a false set by "ARCHIVED" is
  // still sent. A null element is skipped rather than refused, which leaves an empty rule list,
  // and ForceSendFields makes that list appear as [].
  const Case cases[] = {
      {"no rules clear the bucket's rules", json::array(), R"({"rule": []})", nullptr},
      {"absent elements give no rule", json::array({nullptr}), R"({"rule": []})", nullptr},
      {"ARCHIVED sends isLive false, zero values nothing",
       json::array({rule(J(R"([{"age": 0, "with_state": "ARCHIVED", "num_newer_versions": 2}])"))}),
       R"({"rule": [{"action": {"type": "SetStorageClass", "storageClass": "NEARLINE"},
                     "condition": {"isLive": false, "numNewerVersions": 2}}]})",
       nullptr},
      {"ANY and the empty state send no isLive",
       json::array({rule(J(R"([{"age": 3, "with_state": "ANY"}])")), rule(J(R"([{"with_state": ""}])"))}),
       R"({"rule": [{"action": {"type": "SetStorageClass", "storageClass": "NEARLINE"}, "condition": {"age": 3}},
                    {"action": {"type": "SetStorageClass", "storageClass": "NEARLINE"}, "condition": {}}]})",
       nullptr},
      {"no action", json::array({J(R"({"condition": [{"age": 1}]})")}), nullptr,
       "exactly one action is required for lifecycle_rule"},
      {"two actions", json::array({json{{"action", {action[0], action[0]}}}}), nullptr,
       "exactly one action is required for lifecycle_rule"},
      {"two conditions", json::array({rule(J(R"([{"age": 1}, {"age": 2}])"))}), nullptr,
       "One and only one condition can be provided per lifecycle_rule"},
      {"an unknown state", json::array({rule(J(R"([{"with_state": "live"}])"))}), nullptr,
       "unexpected value \"live\" for condition.with_state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lifecycle = expandStorageBucketLifecycle(c.rules);
    if (c.error) {
      ASSERT_FALSE(lifecycle);
      EXPECT_EQ(lifecycle.error().What(), c.error);
      // Without this the failed result would be dereferenced and the null `sent` parsed.
      continue;
    }
    ASSERT_TRUE(lifecycle) << lifecycle.error().What();
    EXPECT_EQ(platform::rest::ToWire(*lifecycle), J(c.sent));
  }
}

// No held rules are passed here, so the state comes from isLive alone: missing gives "ANY" and
// false gives "ARCHIVED".
TEST(BucketLifecycleFlatten, MissingActionGivesAnEmptySetMissingConditionAZeroOne) {
  EXPECT_EQ(flattenBucketLifecycle(std::nullopt), json::array());
  // {"rule": [{"action": {"type": "Delete"}}, {"condition": {"isLive": false, "age": 5}}]}
  BucketLifecycle read;
  // The condition stays unset, and the flattening replaces it with one of zero values.
  read.Rule.push_back({.Action = BucketLifecycleRuleAction{.StorageClass = "", .Type = "Delete"}, .Condition = {}});
  BucketLifecycleRuleCondition condition;
  condition.Age = 5;
  condition.IsLive = false;
  // The action stays unset and must read back as an empty set, not as a failure.
  read.Rule.push_back({.Action = {}, .Condition = condition});
  EXPECT_EQ(flattenBucketLifecycle(read), J(R"([
    {"action": [{"type": "Delete", "storage_class": ""}], "condition": [{"age": 0, "created_before": "",
      "matches_storage_class": [], "num_newer_versions": 0, "with_state": "ANY"}]},
    {"action": [], "condition": [{"age": 5, "created_before": "", "matches_storage_class": [],
                                   "num_newer_versions": 0, "with_state": "ARCHIVED"}]}])"));
}

// Applies rules, reads them back and plans again; any difference in that second plan would mean an
// endless update of an unchanged bucket.
TEST_F(BucketTest, LifecycleRulesRoundTrip) {
  auto h = Bucket();
  const json config = J(R"({"name": "b1", "lifecycle_rule": [
    {"action": [{"type": "Delete"}], "condition": [{"age": 30}]},
    {"action": [{"type": "Delete"}], "condition": [{"with_state": "ARCHIVED", "num_newer_versions": 3}]}]})");
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().What();
  EXPECT_EQ(SentBody("buckets.insert")["lifecycle"], J(R"({"rule": [
    {"action": {"type": "Delete"}, "condition": {"age": 30}},
    {"action": {"type": "Delete"}, "condition": {"isLive": false, "numNewerVersions": 3}}]})"));
  // The first rule reads back with "ANY" under the same set key.
  const std::string key = platform::vz::SetCodeText(platform::vz::HashString("30--0-"));
  // The condition is addressed by its set code, not by a position. "ANY" adds nothing to the
  // hashed text, so the key is that of a condition with no state.
  EXPECT_EQ(h.Attr("lifecycle_rule.0.condition." + key + ".with_state"), "ANY");
  auto again = h.Plan(config);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // A state left empty, and a condition of age 0 alone (sent as an empty
  // condition, which the service may answer without one), settle.
  const json zeros = J(R"({"name": "b1", "lifecycle_rule": [
    {"action": [{"type": "Delete"}], "condition": [{"age": 30, "with_state": ""}]},
    {"action": [{"type": "Delete"}], "condition": [{"age": 0}]}]})");
  cloud->ClearRequests();
  ASSERT_TRUE(h.Apply(zeros));
  EXPECT_EQ(SentBody("buckets.patch")["lifecycle"], J(R"({"rule": [
    {"action": {"type": "Delete"}, "condition": {"age": 30}}, {"action": {"type": "Delete"}, "condition": {}}]})"));
  // Imitates the service dropping the empty condition. The read fills in a zero condition, whose
  // text "0--0-" is the one the configured age of 0 gives.
  json stored = cloud->Resource("b/b1").value();
  stored["lifecycle"]["rule"][1].erase("condition");
  cloud->Put("b/b1", stored);
  ASSERT_TRUE(h.Refresh());
  // The configured empty state meets a stored "ANY" here, a difference that emptyStateIsAny
  // suppresses.
  auto settled = h.Plan(zeros);
  ASSERT_TRUE(settled) << settled.error().What();
  EXPECT_TRUE(settled->Empty()) << DiffText(*settled);

  // Removing every rule sends an empty rule list.
  cloud->ClearRequests();
  // The whole body is compared, so the patch must carry the emptied list and no other member.
  ASSERT_TRUE(h.Apply({{"name", "b1"}}));
  EXPECT_EQ(SentBody("buckets.patch"), J(R"({"lifecycle": {"rule": []}})"));
}

// A rule's condition is a set item with a member the service fills in (its
// state, "ANY" when none is sent): changed, the old condition leaves with
// its state, and one condition goes out. A false isLive the service leaves
// out of its answer is the archived state that was sent.
TEST_F(BucketTest, ALifecycleConditionChangesAndAnArchivedStateReadsBackWithoutItsFalse) {
  auto h = Bucket();
  // Wraps one condition in a complete bucket configuration with a single Delete rule, so that the
  // steps below differ only in the condition.
  auto rule = [](const char* condition) {
    return J(std::string(R"({"name": "b1", "lifecycle_rule": [{"action": [{"type": "Delete"}], "condition": [)") +
             condition + "]}]}");
  };
  ASSERT_TRUE(h.Apply(rule(R"({"age": 30})")));
  cloud->ClearRequests();
  auto changed = h.Apply(rule(R"({"age": 60})"));
  ASSERT_TRUE(changed) << changed.error().What();
  // The set hash changes with the age, from "30--0-" to "60--0-", so this is one element leaving
  // and another arriving. Had the old one stayed behind with its "ANY", the expansion would have
  // refused two conditions.
  EXPECT_EQ(SentBody("buckets.patch")["lifecycle"],
            J(R"({"rule": [{"action": {"type": "Delete"}, "condition": {"age": 60}}]})"));
  auto settled = h.Plan(rule(R"({"age": 60})"));
  ASSERT_TRUE(settled) << settled.error().What();
  EXPECT_TRUE(settled->Empty()) << DiffText(*settled);

  const json archived = rule(R"({"age": 60, "with_state": "ARCHIVED"})");
  ASSERT_TRUE(h.Apply(archived));
  json stored = cloud->Resource("b/b1").value();
  // Makes sure the false was really sent and stored, as erasing it below would otherwise prove
  // nothing.
  ASSERT_EQ(stored["lifecycle"]["rule"][0]["condition"]["isLive"], false);
  stored["lifecycle"]["rule"][0]["condition"].erase("isLive");
  cloud->Put("b/b1", stored);
  // The answer now has no isLive, which alone would read as "ANY". HeldArchived restores
  // "ARCHIVED" because the held rule at the same index says so and its age, dates, classes and
  // version count are alike.
  ASSERT_TRUE(h.Refresh());
  auto plan = h.Plan(archived);
  ASSERT_TRUE(plan) << plan.error().What();
  EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
  // A rule the configuration moves to another state is read as the answer says.
  auto live = h.Plan(rule(R"({"age": 60, "with_state": "LIVE"})"));
  ASSERT_TRUE(live) << live.error().What();
  // LIVE hashes as "60--true-0-", which matches neither the archived text "60--false-0-" nor the
  // "60--0-" of "ANY", so the change must show.
  EXPECT_FALSE(live->Empty());
}

// Both conditions are stopped by the schema while planning. The state check is case-sensitive, so
// "live" fails here before the expansion, which would refuse it too.
TEST_F(BucketTest, LifecyclePlanTimeRefusals) {
  auto h = Bucket();
  struct Case {
    const char* name;
    json condition;
    const char* error;
  };
  const Case cases[] = {
      {"the removed is_live", J(R"({"is_live": true})"), "Please use `with_state` instead"},
      {"a state in lower case", J(R"({"with_state": "live"})"), "with_state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json config = J(R"({"name": "b1", "lifecycle_rule": [{"action": [{"type": "Delete"}]}]})");
    // The condition goes in as a list of one, within the schema's limit of a single item, so that
    // the refusal comes from the member under test.
    config["lifecycle_rule"][0]["condition"] = json::array({c.condition});
    auto plan = h.Plan(config);
    ASSERT_FALSE(plan);
    EXPECT_THAT(plan.error().What(), HasSubstr(c.error));
  }
}

}  // namespace
}  // namespace provider::storage
