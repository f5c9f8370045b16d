/*
 * Drives the transfer job resource through a provider harness against a fake cloud, then checks
 * both ends: the requests the cloud recorded, and the state, plan, log and standard output the
 * caller is left with. Two builders supply a valid configuration that the tests alter in small
 * steps. Recorded requests pile up until they are cleared, so a test clears them before the step
 * it wants to count. A last test calls the schema helpers directly and needs no cloud.
 */
#include "provider/storage/resource_storage_transfer_job.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "provider/storage/bucket_test_support.h"
#include "provider/storage/notification_transfer_cloud_test.h"
#include "testing/log_capture.h"

namespace provider::storage::storagetest {
namespace {

using torvane_testing::fakecloud::Answer;

class TransferJobTest : public ::testing::Test {
 protected:
  // A failed assertion here is fatal, so a test body does not run without its cloud.
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud({.services = TransferServices()}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    transport = std::move(c->transport);
    InstallTransferJobs(*cloud);
  }

  // Returns a harness with its own provider and its own state, while cloud, transport and clock
  // are shared by the whole test. Two harnesses therefore see the same stored jobs but remember
  // different ones, which the import test relies on.
  platform::vz::Harness Job() {
    core::LoadEnv env{.baseTransport = transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    p->resources.emplace("zentara_storage_transfer_job", *resourceStorageTransferJob());
    platform::vz::Harness h(*p, "zentara_storage_transfer_job");
    platform::Status configured = h.Configure({{"access_token", "tok-transfer"},
                                               {"project", "p"},
                                               {"storage_transfer_custom_endpoint", cloud->URL() + "v1/"}});
    // An ASSERT cannot be used in a function that returns a value, so a failed configuration is
    // recorded as a test failure and the harness is still returned.
    EXPECT_TRUE(configured) << configured.error().What();
    return h;
  }

  // Filters by the service's method name, such as "transferJobs.get", and keeps the recorded
  // order. It returns copies, so the result stays usable after the cloud's requests are cleared.
  std::vector<Recorded> Calls(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }

  // Declared before the cloud so that it is destroyed after it: SetUp gives the clock's address to
  // the cloud, and Job gives it to each provider.
  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
};

// Both strings are searched for literally in the log and the standard output. The create test also
// spells them out in its expected request body, so a change here needs the same change there.
const char* const kAccessKeyId = "AKIDEXAMPLE0042";
const char* const kSecretAccessKey = "wJalrXUtnFEMIK7MDENGbPxRfiCYzEXAMPLEKEY";

// A valid job with an S3 source. The innermost extra pair of braces makes a block a list holding
// one object. The zero minutes and nanos are deliberate inputs for the create test, which expects
// them to be missing from the request yet to cause no difference in the next plan.
json S3Job() {
  return {{"description", "nightly copy"},
          {"transfer_spec",
           {{{"vorn_data_sink", {{{"bucket_name", "sink"}}}},
             {"aws_s3_data_source",
              {{{"bucket_name", "s3-src"},
                {"aws_access_key", {{{"access_key_id", kAccessKeyId}, {"secret_access_key", kSecretAccessKey}}}}}}},
             {"object_conditions", {{{"include_prefixes", {"logs/"}}, {"max_time_elapsed_since_last_modification", "300s"}}}},
             {"transfer_options", {{{"delete_objects_unique_in_sink", true}}}}}}},
          {"schedule",
           {{{"schedule_start_date", {{{"year", 2026}, {"month", 1}, {"day", 2}}}},
             {"start_time_of_day", {{{"hours", 24}, {"minutes", 0}, {"seconds", 60}, {"nanos", 0}}}}}}}};
}

// The S3 source is removed before the bucket source is added because a job must have exactly one
// data source. Sink, conditions, options and schedule stay as in the S3 job.
json BucketJob() {
  json job = S3Job();
  job["transfer_spec"][0].erase("aws_s3_data_source");
  job["transfer_spec"][0]["vorn_data_source"] = {{{"bucket_name", "src"}}};
  return job;
}

TEST_F(TransferJobTest, CreateReadsBackKeepsTheKeyAndShowsItNowhere) {
  (void)setenv("VZ_LOG", "TRACE", 1);
  torvane_testing::LogCapture log(4);
  // The capture starts before the provider is built, so it covers configuration, apply and plan.
  testing::internal::CaptureStdout();
  auto h = Job();
  auto applied = h.Apply(S3Job());
  auto plan = h.Plan(S3Job());
  // The capture is ended and the log variable is unset before the first fatal assertion. An early
  // return ahead of that would leave both in force for the tests that follow.
  const std::string out = testing::internal::GetCapturedStdout();
  (void)unsetenv("VZ_LOG");
  ASSERT_TRUE(applied) << applied.error().What();

  auto creates = Calls("transferJobs.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].http_method + " " + creates[0].path, "POST /v1/transferJobs");
  const json sent = J(creates[0].body);
  EXPECT_EQ(sent["projectId"], "p");
  EXPECT_EQ(sent["status"], "ENABLED");
  EXPECT_EQ(sent["description"], "nightly copy");
  // Zero members are left out.
  EXPECT_EQ(sent["schedule"], J(R"({"scheduleStartDate": {"year": 2026, "month": 1, "day": 2},
                                    "startTimeOfDay": {"hours": 24, "seconds": 60}})"));
  EXPECT_EQ(sent["transferSpec"], J(R"({"vornDataSink": {"bucketName": "sink"},
      "awsS3DataSource": {"bucketName": "s3-src", "awsAccessKey": {"accessKeyId": "AKIDEXAMPLE0042",
                          "secretAccessKey": "wJalrXUtnFEMIK7MDENGbPxRfiCYzEXAMPLEKEY"}},
      "objectConditions": {"includePrefixes": ["logs/"], "maxTimeElapsedSinceLastModification": "300s"},
      "transferOptions": {"deleteObjectsUniqueInSink": true}})"));

  EXPECT_EQ(h.State()->id, "p/123");
  EXPECT_EQ(h.Attr("name"), "transferJobs/123");
  EXPECT_EQ(h.Attr("creation_time"), "2026-01-02T03:04:05.000Z");
  // The plan has already run by now, so a count of one means that the create was read back once
  // and that planning added no further get.
  auto gets = Calls("transferJobs.get");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].path, "/v1/transferJobs/123");
  EXPECT_EQ(core::Query(gets[0], "projectId"), "p");

  // The service answers no key; state keeps the configured one.
  EXPECT_EQ(h.Attr("transfer_spec.0.aws_s3_data_source.0.aws_access_key.0.access_key_id"), kAccessKeyId);
  EXPECT_EQ(h.Attr("transfer_spec.0.aws_s3_data_source.0.aws_access_key.0.secret_access_key"), kSecretAccessKey);
  ASSERT_TRUE(plan) << plan.error().What();
  // An empty plan shows that the state matches the configuration in full, including the zero times
  // that were not sent and the key that the service did not return.
  EXPECT_TRUE(plan->Empty()) << DiffText(*plan);

  const auto& key = h.resource().schema.at("transfer_spec").block->at("aws_s3_data_source").block->at("aws_access_key");
  EXPECT_TRUE(key.block->at("access_key_id").sensitive);
  EXPECT_TRUE(key.block->at("secret_access_key").sensitive);
  EXPECT_TRUE(log.All().find("[DEBUG] Read transfer job: transferJobs/123 in project: p") != std::string::npos)
      << log.All();
  // Without this check, the search for the keys below would also pass if no request had been
  // logged at all.
  EXPECT_NE(log.All().find("<redacted>"), std::string::npos) << "no request dump in the log";
  for (const char* secret : {kAccessKeyId, kSecretAccessKey}) {
    EXPECT_EQ(log.All().find(secret), std::string::npos) << log.All();
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
  }
}

// Compares an error that ends the create at once with one that is repeated until the time runs
// out. In both cases the failure has to reach standard output and leave nothing in the state.
TEST_F(TransferJobTest, ARefusedCreateIsRetriedForAMinuteThenWrittenToStandardOutput) {
  struct Case {
    int status;
    std::size_t min_calls, max_calls;
  };
  // A 400 is not retried (its one script is used up before the 503s).
  for (const Case& c : {Case{400, 1, 1}, Case{503, 3, 100}}) {
    cloud->ClearRequests();
    // A thousand scripted answers are far more than the hundred calls allowed, so the 503 case
    // cannot end by running into a successful answer.
    cloud->Script({.method = "transferJobs.create"}, Answer::Error(c.status, "refused", "refused"),
                  c.status == 400 ? 1 : 1000);
    // The clock is not reset between the cases, so elapsed time is measured from here. The limits
    // of 50 and 75 seconds leave room around one minute for the lengths of the retry pauses.
    const auto start = clock.Now();
    testing::internal::CaptureStdout();
    auto h = Job();
    auto applied = h.Apply(S3Job());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(applied);
    const std::size_t calls = Calls("transferJobs.create").size();
    EXPECT_GE(calls, c.min_calls) << c.status;
    EXPECT_LE(calls, c.max_calls) << c.status;
    if (c.status == 503) {
      EXPECT_GE(clock.Now() - start, std::chrono::seconds(50));
      EXPECT_LE(clock.Now() - start, std::chrono::seconds(75));
    }
    EXPECT_TRUE(out.starts_with("Error creating transfer job {Name:\"\" Description:\"nightly copy\" ProjectId:\"p\" "
                                "Status:\"ENABLED\"}: "))
        << out;
    // The whole output must be this one message: the four named members, then the same error text
    // that the apply returned. The source and its key have no place in it.
    EXPECT_EQ(out, "Error creating transfer job {Name:\"\" Description:\"nightly copy\" ProjectId:\"p\" "
                   "Status:\"ENABLED\"}: " + applied.error().Message());
    // The create message ends without a line break, whereas the delete message ends with two.
    EXPECT_FALSE(out.ends_with("\n"));
    EXPECT_EQ(out.find(kSecretAccessKey), std::string::npos);
    EXPECT_FALSE(h.Exists());
    cloud->ClearRequests();
  }
}

TEST_F(TransferJobTest, UpdatesPatchTheChangedFieldsAndNothingElse) {
  auto h = Job();
  ASSERT_TRUE(h.Apply(BucketJob()));
  struct Case {
    json change;
    std::string mask;
    json sent_job;
  };
  // The changes build on each other, because each is merged into the configuration left by the one
  // before. In the third case the status is still "DISABLED" but unchanged, so neither the mask
  // nor the job may name it.
  const std::vector<Case> cases = {
      {{{"description", "weekly"}}, "description", {{"description", "weekly"}}},
      {{{"description", "daily"}, {"status", "DISABLED"}}, "description,status",
       {{"description", "daily"}, {"status", "DISABLED"}}},
      // Emptied: named in the mask, left out of the job.
      {{{"description", ""}}, "description", json::object()},
  };
  json config = BucketJob();
  for (const Case& c : cases) {
    for (auto it = c.change.begin(); it != c.change.end(); ++it) config[it.key()] = *it;
    cloud->ClearRequests();
    auto applied = h.Apply(config);
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_FALSE(applied->RequiresNew());
    auto patches = Calls("transferJobs.patch");
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].http_method + " " + patches[0].path, "PATCH /v1/transferJobs/123");
    const json body = J(patches[0].body);
    EXPECT_EQ(body["updateTransferJobFieldMask"], c.mask);
    EXPECT_EQ(body["projectId"], "p");
    EXPECT_EQ(body["transferJob"], c.sent_job);
    // The cloud was cleared just before the apply, so this covers the time before the patch as
    // well as after it.
    EXPECT_TRUE(Calls("transferJobs.get").empty()) << "a read followed the patch";
    EXPECT_EQ(h.State()->id, "p/123");
  }
  // A changed start date or start time replaces the job.
  for (const char* key : {"schedule_start_date", "start_time_of_day"}) {
    json moved = config;
    // Moves one number per round, the day from 2 to 3 or the hours from 24 to 3, so the
    // replacement can have no other cause. The key is turned into a string first because comparing
    // two char pointers would compare addresses. The plan is not applied.
    moved["schedule"][0][key][0][std::string(key) == "start_time_of_day" ? "hours" : "day"] = 3;
    auto plan = h.Plan(moved);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->RequiresNew()) << key;
  }
}

// Covers three ways for a job to end: a delete that succeeds, a delete that keeps failing, and a
// deletion made outside this state.
TEST_F(TransferJobTest, DeletePatchesTheStatusAndRetriesEveryErrorForAMinute) {
  auto h = Job();
  ASSERT_TRUE(h.Apply(BucketJob()));
  cloud->ClearRequests();
  ASSERT_TRUE(h.Destroy());
  auto patches = Calls("transferJobs.patch");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(J(patches[0].body),
            J(R"({"projectId": "p", "transferJob": {"status": "DELETED"}, "updateTransferJobFieldMask": "status"})"));
  // The cloud still holds the entry after the delete; what changed is its status.
  EXPECT_EQ(cloud->Resource("v1/transferJobs/123")->value("status", ""), "DELETED");
  EXPECT_FALSE(h.Exists());

  // A job that is gone answers 404 to every attempt.
  auto again = Job();
  ASSERT_TRUE(again.Apply(BucketJob()));
  // The first job still occupies number 123, so the second one was given 124.
  cloud->Remove("v1/transferJobs/124");
  cloud->ClearRequests();
  const auto start = clock.Now();
  testing::internal::CaptureStdout();
  auto destroyed = again.Destroy();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(destroyed);
  EXPECT_GE(Calls("transferJobs.patch").size(), 3u);
  EXPECT_GE(clock.Now() - start, std::chrono::seconds(50));
  // Name, description and project are empty because the printed job is the patch, which sets
  // nothing but the status.
  EXPECT_EQ(out, "Error deleting transfer job {Name:\"\" Description:\"\" ProjectId:\"\" Status:\"DELETED\"}: " +
                     destroyed.error().Message() + "\n\n");
  // A failed delete must keep the job in the state, or a later run would have nothing left to
  // delete.
  EXPECT_TRUE(again.Exists());

  // A job that another client deleted so is gone from the state.
  auto outside = Job();
  ASSERT_TRUE(outside.Apply(BucketJob()));
  // Takes the short name from the state instead of assuming a number: "transferJobs/123" would
  // give "123".
  const std::string path = "v1/transferJobs/" + outside.Attr("name").substr(outside.Attr("name").rfind('/') + 1);
  json held = *cloud->Resource(path);
  held["status"] = "DELETED";
  cloud->Put(path, held);
  // The get still finds the job here, so it is the "DELETED" status in the answer, not a 404, that
  // removes it from the state.
  ASSERT_TRUE(outside.Refresh());
  EXPECT_FALSE(outside.Exists());
}

TEST_F(TransferJobTest, ImportTakesProjectAndShortName) {
  auto made = Job();
  ASSERT_TRUE(made.Apply(BucketJob()));
  auto h = Job();
  // This harness was given no configuration, so the attributes checked below can come from nothing
  // but the id and the service's answer.
  ASSERT_TRUE(h.Import("p/123"));
  EXPECT_EQ(h.State()->id, "p/123");
  EXPECT_EQ(h.Attr("project"), "p");
  EXPECT_EQ(h.Attr("name"), "transferJobs/123");
  EXPECT_EQ(h.Attr("transfer_spec.0.vorn_data_source.0.bucket_name"), "src");
  EXPECT_EQ(h.Attr("schedule.0.start_time_of_day.0.hours"), "24");

  // The id must be two non-empty parts. The full name is refused too, since its own slash turns
  // "p/transferJobs/123" into three parts.
  for (const char* bad : {"123", "p/123/x", "p/transferJobs/123", "/123", "p/", ""}) {
    cloud->ClearRequests();
    auto refused = Job().Import(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().Message(), "Invalid transfer job specifier. Expecting {projectId}/{transferJobName}")
        << bad;
    // The id is checked before the service is asked.
    EXPECT_TRUE(cloud->Requests().empty()) << bad;
  }
}

TEST_F(TransferJobTest, AnAnswerWithoutStartDateOrSinkFailsTheReadNamingIt) {
  auto h = Job();
  ASSERT_TRUE(h.Apply(BucketJob()));
  json stored = *cloud->Resource("v1/transferJobs/123");
  struct Case {
    const char* drop_parent;
    const char* drop;
    std::string want;
  };
  // Dropping a whole parent must give the same message as dropping just the required member inside
  // it. An empty first field means that the member is removed from the top level.
  for (const Case& c : {Case{"schedule", "scheduleStartDate", "schedule.scheduleStartDate"},
                        Case{"", "schedule", "schedule.scheduleStartDate"},
                        Case{"transferSpec", "vornDataSink", "transferSpec.vornDataSink"},
                        Case{"", "transferSpec", "transferSpec.vornDataSink"}}) {
    // Each round starts from the intact job, so exactly one thing is missing from the answer.
    json answer = stored;
    if (std::string(c.drop_parent).empty())
      answer.erase(c.drop);
    else
      answer[c.drop_parent].erase(c.drop);
    cloud->Put("v1/transferJobs/123", answer);
    auto read = h.Refresh();
    ASSERT_FALSE(read) << c.want;
    EXPECT_EQ(read.error().Message(),
              "Error reading transfer job transferJobs/123: the transfer job was answered without " + c.want);
    // An incomplete answer is an error and must not be taken for a missing job, so the state keeps
    // its id.
    EXPECT_EQ(h.State()->id, "p/123");
  }
  // Gone: the job leaves the state.
  cloud->Remove("v1/transferJobs/123");
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
}

TEST_F(TransferJobTest, ValidationBeforeAnyRequest) {
  // Applies one change to an otherwise valid job, so a refusal can be traced to that change.
  auto with = [](const std::function<void(json&)>& change) {
    json c = BucketJob();
    change(c);
    return c;
  };
  // The return type is written out because a lambda would otherwise return a copy, and the edits
  // would be lost.
  auto spec = [](json& c) -> json& { return c["transfer_spec"][0]; };
  auto times = [](json& c) -> json& { return c["schedule"][0]["start_time_of_day"][0]; };
  const json many = json(std::vector<std::string>(1001, "p/"));
  struct Case {
    json config;
    std::string want;  // "" : valid
  };
  // Each expected text is a fragment to be found in the message. An array holding one empty object
  // is a block that is present but sets nothing, which breaks the at-least-one rules. The conflict
  // case needs to add just one option, because the base job already sets
  // delete_objects_unique_in_sink.
  const std::vector<Case> cases = {
      {with([&](json& c) { spec(c).erase("vorn_data_source"); }), "one of `transfer_spec.0.aws_s3_data_source,"},
      {with([&](json& c) { spec(c)["http_data_source"] = {{{"list_url", "https://x/list.tsv"}}}; }),
       "only one of `transfer_spec.0.aws_s3_data_source,transfer_spec.0.http_data_source,"
       "transfer_spec.0.vorn_data_source` can be specified"},
      {with([&](json& c) { spec(c)["object_conditions"] = json::array({json::object()}); }),
       "\"transfer_spec.0.object_conditions.0.exclude_prefixes\": one of `transfer_spec.0.object_conditions.0."},
      {with([&](json& c) { spec(c)["transfer_options"] = json::array({json::object()}); }),
       "one of `transfer_spec.0.transfer_options.0.delete_objects_from_source_after_transfer,"},
      {with([&](json& c) { spec(c)["transfer_options"][0]["delete_objects_from_source_after_transfer"] = true; }),
       "conflicts with transfer_spec.0.transfer_options.0."},
      {with([&](json& c) { spec(c)["object_conditions"][0]["exclude_prefixes"] = many; }),
       "attribute supports 1000 item maximum, config has 1001 declared"},
      {with([&](json& c) {
         json thousand = many;
         // Removing one of the 1001 entries leaves exactly 1000, the largest list that is
         // accepted.
         thousand.erase(thousand.size() - 1);
         spec(c)["object_conditions"][0]["exclude_prefixes"] = thousand;
       }),
       ""},
      {with([&](json& c) { times(c)["minutes"] = 60; }), "to be in the range (0 - 59), got 60"},
      {with([&](json& c) { c["schedule"][0]["schedule_start_date"][0]["month"] = 0; }),
       "to be in the range (1 - 12), got 0"},
      {with([&](json& c) {
         // Zero is valid for day and year, although the case above refuses it for month.
         c["schedule"][0]["schedule_start_date"][0]["day"] = 0;
         c["schedule"][0]["schedule_start_date"][0]["year"] = 0;
       }),
       ""},
      {with([&](json& c) { spec(c)["object_conditions"][0]["min_time_elapsed_since_last_modification"] = "5x"; }),
       "to be a duration, but parsing gave an error"},
      {with([&](json& c) { c["status"] = "enabled"; }), "to be one of"},
      {with([&](json& c) { c["description"] = std::string(1025, 'd'); }), "expected length of description"},
  };
  // One harness can serve all the cases because plans are not applied, so no case leaves state
  // behind for the next.
  auto h = Job();
  for (const Case& c : cases) {
    auto plan = h.Plan(c.config);
    if (c.want.empty()) {
      EXPECT_TRUE(plan) << plan.error().What();
      continue;
    }
    ASSERT_FALSE(plan) << c.want;
    EXPECT_NE(plan.error().Message().find(c.want), std::string::npos) << plan.error().Message();
  }
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST(TransferJobSchema, TheStartTimeSuppressorHidesOnlyTheDroppedCount) {
  struct Case {
    const char *key, *old_value, *new_value;
    bool hidden;
  };
  // The rows after the first each change one aspect: the direction of the count, a member in place
  // of the count, and a different block. The null data argument works because these answers follow
  // from the key and the two values.
  for (const Case& c : {Case{"schedule.0.start_time_of_day.#", "1", "0", true},
                        Case{"schedule.0.start_time_of_day.#", "0", "1", false},
                        Case{"schedule.0.start_time_of_day.0.hours", "4", "", false},
                        Case{"schedule.0.schedule_end_date.#", "1", "0", false}})
    EXPECT_EQ(diffSuppressEmptyStartTimeOfDay(c.key, c.old_value, c.new_value, nullptr), c.hidden) << c.key;
  // Each call builds its own blocks.
  auto a = dateObjectSchema(), b = dateObjectSchema();
  // Both maps are alive here, so different addresses mean separate entries, and editing one
  // block's schema cannot alter another's.
  EXPECT_NE(&a.at("year"), &b.at("year"));
  EXPECT_EQ(a.size(), 3u);
  EXPECT_EQ(timeObjectSchema().size(), 4u);
}

}  // namespace
}  // namespace provider::storage::storagetest
