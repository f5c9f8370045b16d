/*
 * Tests the policy's rules at plan time and its create, read and import against a fake cloud.
 * Start times, set entries, defaults and blocks that exclude each other are checked through the
 * engine's plans, errors and requests, not by calling the validators directly. Where a test needs
 * an answer in another form, it edits the stored record and refreshes before it plans or reads
 * again.
 */
#include "provider/disks/resource_compute_resource_policy.h"

#include <gtest/gtest.h>

#include "provider/disks/disk_test_support.h"

namespace provider::disks {
namespace {

using nlohmann::json;

class ResourcePolicy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(disktest::StartDisk(f, kComputeResourcePolicy)); }
  // The start time is the only thing that varies, so a refused plan can be blamed on it alone.
  static json Daily(const std::string& start) {
    return {{"name", "daily"},
            {"snapshot_schedule_policy",
             {{{"schedule", {{{"daily_schedule", {{{"days_in_cycle", 1}, {"start_time", start}}}}}}}}}}};
  }
  core::EngineFixture f;
};

TEST_F(ResourcePolicy, AStartTimeMustBeAWholeHour) {
  // An empty list of messages means that the plan must succeed. "xx:30" expects two messages,
  // because the validator goes on to the hour after it has refused the minutes.
  const struct {
    const char* start;
    std::vector<std::string> messages;
  } cases[] = {
      {"23:00", {}},
      {"24:00", {"does not specify a valid hour"}},
      {"07:30", {"does not allow minutes"}},
      {"7", {"must be in the format HH:00, got: 7"}},
      {"07:00:00", {"must be in the format HH:00, got: 07:00:00"}},
      {"xx:30", {"does not allow minutes", "cannot be parsed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    auto plan = f.h->Plan(Daily(c.start));
    // This has to be a fatal check: the loop below calls plan.error(), which is valid only when
    // the plan has failed.
    ASSERT_EQ(plan.has_value(), c.messages.empty()) << (plan ? "" : plan.error().Message());
    // Only a part of each message is looked for, so the text around it may change freely.
    for (const std::string& m : c.messages) EXPECT_NE(plan.error().Message().find(m), std::string::npos) << m;
  }
  // Neither the refused plans nor the accepted one may reach the cloud.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST_F(ResourcePolicy, WeeklyDaysAreASetAndARetentionBlockKeepsSnapshotsByDefault) {
  // Two of the three entries are equal in both day and time, and the third differs only in its
  // time.
  const json weekly = {
      {"name", "weekly"},
      {"region", "north1"},
      {"snapshot_schedule_policy",
       {{{"schedule",
          {{{"weekly_schedule",
             {{{"day_of_weeks",
                {{{"day", "MONDAY"}, {"start_time", "04:00"}},
                 {{"day", "MONDAY"}, {"start_time", "04:00"}},
                 {{"day", "MONDAY"}, {"start_time", "05:00"}}}}}}}}}},
         {"retention_policy", {{{"max_retention_days", 10}}}}}}}};
  auto applied = f.h->Apply(weekly);
  ASSERT_TRUE(applied) << applied.error().Message();
  const json sent = f.Sent("resourcePolicies.create");
  // The short name "north1" from the config is expanded to a global link in the request, while the
  // id below keeps the short name.
  EXPECT_EQ(sent["region"], "projects/p/global/regions/north1");
  EXPECT_EQ(sent["snapshotSchedulePolicy"]["retentionPolicy"],
            (json{{"maxRetentionDays", 10}, {"onSourceDiskDelete", "KEEP_AUTO_SNAPSHOTS"}}));
  EXPECT_EQ(sent["snapshotSchedulePolicy"]["schedule"]["weeklySchedule"]["dayOfWeeks"].size(), 2u)
      << "the same day at the same time is one element";
  // An element of a set is not addressed by its position in the config, so the path holds a key of
  // its own where a list would have 0 or 1.
  EXPECT_EQ(f.h->Attr("snapshot_schedule_policy.0.schedule.0.weekly_schedule.0.day_of_weeks.1538105922.day"),
            "MONDAY");
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/north1/resourcePolicies/weekly");

  // Read back with the region's link and the cycle as text.
  const std::string path = "compute/v1/projects/p/regions/north1/resourcePolicies/weekly";
  json stored = *f.cloud->Resource(path);
  // This full link has a different path from the "projects/p/global/regions/north1" that was sent,
  // yet the plan after it must be empty, since both end in the same region name.
  stored["region"] = f.cloud->URL() + "compute/v1/projects/p/regions/north1";
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  auto again = f.h->Plan(weekly);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
  json longer = weekly;
  // Going from 10 to 14 days changes one deeply nested number, and that alone must replace the
  // whole policy.
  longer["snapshot_schedule_policy"][0]["retention_policy"][0]["max_retention_days"] = 14;
  auto replace = f.h->Plan(longer);
  ASSERT_TRUE(replace);
  EXPECT_TRUE(replace->RequiresNew());
}

TEST_F(ResourcePolicy, HoursReadAsTextAreIntegersAndBlocksAreRefusedTogether) {
  const json hourly = {{"name", "h"},
                       {"snapshot_schedule_policy",
                        {{{"schedule", {{{"hourly_schedule", {{{"hours_in_cycle", 4}, {"start_time", "01:00"}}}}}}}}}}};
  ASSERT_TRUE(f.h->Apply(hourly));
  const std::string path = "compute/v1/projects/p/regions/north1/resourcePolicies/h";
  json stored = *f.cloud->Resource(path);
  // The cloud now answers with the text "4", which the integer field must turn back into the
  // number 4.
  stored["snapshotSchedulePolicy"]["schedule"]["hourlySchedule"]["hoursInCycle"] = "4";
  f.cloud->Put(path, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("snapshot_schedule_policy.0.schedule.0.hourly_schedule.0.hours_in_cycle"), 4);
  // An attribute inside a block that was never given reads as empty text and not as an error.
  EXPECT_EQ(f.h->Attr("group_placement_policy.0.vm_count"), "");

  // The hourly config has just been applied without error, so the added placement block is the
  // only cause of the refusal.
  json both = hourly;
  both["group_placement_policy"] = {{{"vm_count", 2}}};
  // The engine lists the paths in alphabetical order, not in the order of the table, where hourly
  // comes first. The same holds for the two counts below, where the table starts with vm_count.
  const std::string kinds =
      "`snapshot_schedule_policy.0.schedule.0.daily_schedule,snapshot_schedule_policy.0.schedule.0.hourly_schedule,"
      "snapshot_schedule_policy.0.schedule.0.weekly_schedule`";
  const std::string counts = "`group_placement_policy.0.availability_domain_count,group_placement_policy.0.vm_count`";
  // Each expected message holds one line per failing field, and the lines are sorted by path.
  const struct {
    const char* what;
    json config;
    std::string message;
  } refused[] = {
      {"a schedule and a placement policy together", both,
       "\"group_placement_policy\": conflicts with snapshot_schedule_policy\n"
       "\"snapshot_schedule_policy\": conflicts with group_placement_policy"},
      {"a placement policy without a count",
       {{"name", "g"}, {"group_placement_policy", {{{"collocation", "COLLOCATED"}}}}},
       "\"group_placement_policy.0.availability_domain_count\": one of " + counts + " must be specified\n"
       "\"group_placement_policy.0.vm_count\": one of " + counts + " must be specified"},
      {"a schedule of no kind",
       {{"name", "s"}, {"snapshot_schedule_policy", {{{"schedule", {json::object()}}}}}},
       "\"snapshot_schedule_policy.0.schedule.0.daily_schedule\": one of " + kinds + " must be specified\n"
       "\"snapshot_schedule_policy.0.schedule.0.hourly_schedule\": one of " + kinds + " must be specified\n"
       "\"snapshot_schedule_policy.0.schedule.0.weekly_schedule\": one of " + kinds + " must be specified"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    auto plan = f.h->Plan(c.config);
    ASSERT_FALSE(plan);
    // The whole text is compared, so an extra, missing or reordered error fails the case.
    EXPECT_EQ(plan.error().Message(), c.message);
  }

  // The record has a name and nothing else, so the project and region in the id must come from the
  // provider's defaults.
  f.cloud->Put("compute/v1/projects/p/regions/north1/resourcePolicies/bare", {{"name", "bare"}});
  ASSERT_TRUE(f.h->Import("bare"));
  EXPECT_EQ(f.h->State()->id, "projects/p/regions/north1/resourcePolicies/bare");
}

}  // namespace
}  // namespace provider::disks
