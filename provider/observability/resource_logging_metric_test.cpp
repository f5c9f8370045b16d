#include "provider/observability/resource_logging_metric.h"

#include "provider/observability/monitoring_cloud_test.h"

namespace provider::observability {
namespace {

using namespace monitoringtest;

constexpr std::string_view kCounter = R"j({
  "name": "webfront/requests", "filter": "resource.type=vm_instance",
  "metric_descriptor": [{"metric_kind": "DELTA", "value_type": "INT64", "labels": [{"key": "code"}]}],
  "label_extractors": {"code": "EXTRACT(jsonPayload.code)"}
})j";
const std::string kObject = "/v2/projects/p/metrics/webfront%2Frequests";

TEST(LoggingMetricTest, AHierarchicalNameIsOneEscapedSegmentAndUpdatesPutTheWholeMetric) {
  EngineFixture f;
  ASSERT_TRUE(StartLogging(f, kLoggingMetric));
  DebugLog debug;
  json config = J(kCounter);
  auto created = f.h->Apply(config);
  ASSERT_TRUE(created) << created.error().What();
  EXPECT_EQ(Trace(f), (Strings{"POST /v2/projects/p/metrics", "GET " + kObject}));
  EXPECT_EQ(f.Sent("metrics.create"), J(R"j({
    "name": "webfront/requests", "filter": "resource.type=vm_instance",
    "metricDescriptor": {"metricKind": "DELTA", "valueType": "INT64", "unit": "1",
                         "labels": [{"key": "code", "valueType": "STRING"}]},
    "labelExtractors": {"code": "EXTRACT(jsonPayload.code)"}})j"));
  EXPECT_EQ(f.h->State()->id, "webfront/requests");
  EXPECT_TRUE(debug.log.Has("[DEBUG] Locking \"customMetric/p\""));

  config["description"] = "served requests";
  config.erase("label_extractors");
  f.cloud->ClearRequests();
  auto updated = f.h->Apply(config);
  ASSERT_TRUE(updated) << updated.error().What();
  EXPECT_EQ(Trace(f), (Strings{"PUT " + kObject, "GET " + kObject}));
  EXPECT_EQ(f.Sent("metrics.update"), J(R"({
    "name": "webfront/requests", "description": "served requests", "filter": "resource.type=vm_instance",
    "metricDescriptor": {"metricKind": "DELTA", "valueType": "INT64", "unit": "1",
                         "labels": [{"key": "code", "valueType": "STRING"}]}})"))
      << "every configured member, the removed one absent";
  auto again = f.h->Plan(config);
  ASSERT_TRUE(again) << again.error().What();
  EXPECT_TRUE(again->Empty()) << DiffText(*again);

  // A new name is a new metric; so is a new project.
  for (const char* change : {R"({"name": "webfront/errors"})", R"({"project": "q"})"}) {
    json renamed = config;
    renamed.update(J(change));
    auto plan = f.h->Plan(renamed);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->RequiresNew()) << change;
  }

  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_EQ(Trace(f), (Strings{"DELETE " + kObject}));
}

TEST(LoggingMetricTest, ReadFormsOfLabelsAndBucketNumbersPlanNothing) {
  EngineFixture f;
  ASSERT_TRUE(StartLogging(f, kLoggingMetric));
  // The service leaves out a label's default type and may write 64-bit
  // integers as text.
  const char* answers[] = {
      R"({"numFiniteBuckets": "64", "width": "2", "offset": 0.5})",
      R"({"numFiniteBuckets": 64.0, "width": 2, "offset": 0.5})",
  };
  json config = J(R"j({"name": "latency", "filter": "f", "value_extractor": "EXTRACT(jsonPayload.ms)",
    "metric_descriptor": [{"metric_kind": "DELTA", "value_type": "DISTRIBUTION", "unit": "ms",
                           "labels": [{"key": "code", "description": "status"}]}],
    "bucket_options": [{"linear_buckets": [{"num_finite_buckets": 64, "width": 2, "offset": 0.5}]}]})j");
  for (const char* linear : answers) {
    SCOPED_TRACE(linear);
    f.cloud->Put("v2/projects/p/metrics/latency", J(R"j({"name": "latency", "filter": "f",
      "valueExtractor": "EXTRACT(jsonPayload.ms)",
      "metricDescriptor": {"metricKind": "DELTA", "valueType": "DISTRIBUTION", "unit": "ms",
                           "labels": [{"key": "code", "description": "status"}, {}]},
      "bucketOptions": {"linearBuckets": )j" + std::string(linear) + "}}"));
    ASSERT_TRUE(f.h->Import("latency"));
    EXPECT_EQ(f.h->State()->id, "latency");
    EXPECT_EQ(f.h->Attr("project"), "p");
    EXPECT_EQ(f.h->Attr("bucket_options.0.linear_buckets.0.num_finite_buckets"), "64");
    EXPECT_EQ(f.h->Attr("bucket_options.0.linear_buckets.0.width"), "2");
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << plan.error().What();
    EXPECT_TRUE(plan->Empty()) << DiffText(*plan);
  }
  // A project and a blank before the name: the import text stays the id.
  ASSERT_TRUE(f.h->Import("p latency"));
  EXPECT_EQ(f.h->State()->id, "p latency");
  EXPECT_EQ(f.h->Attr("name"), "latency");

  // A block answered as something else is an error, not an absent block.
  f.cloud->Put("v2/projects/p/metrics/latency", J(R"({"name": "latency", "filter": "f", "bucketOptions": "64"})"));
  auto odd = f.h->Refresh();
  ASSERT_FALSE(odd);
  EXPECT_TRUE(odd.error().What().starts_with("Error reading Metric: ")) << odd.error().What();
}

TEST(LoggingMetricTest, BucketLayoutsAreCheckedAndZerosAreNotSent) {
  EngineFixture f;
  ASSERT_TRUE(StartLogging(f, kLoggingMetric));
  auto metric = [](const char* buckets) {
    json c = J(R"({"name": "m", "filter": "f",
      "metric_descriptor": [{"metric_kind": "DELTA", "value_type": "DISTRIBUTION"}]})");
    c["bucket_options"] = J(buckets);
    return c;
  };
  const struct {
    const char* buckets;
    json sent;  // null: refused before any request
  } cases[] = {
      {R"([{"linear_buckets": [{"num_finite_buckets": 10, "width": 5, "offset": 0}]}])",
       J(R"({"linearBuckets": {"numFiniteBuckets": 10, "width": 5}})")},
      {R"([{"linear_buckets": [{"width": 5}], "explicit_buckets": [{"bounds": [0, 1.5, 4]}]}])",
       J(R"({"linearBuckets": {"width": 5}, "explicitBuckets": {"bounds": [0, 1.5, 4]}})")},
      {R"([{"exponential_buckets": [{"growth_factor": 2, "scale": 0.5}]}])",
       J(R"({"exponentialBuckets": {"growthFactor": 2.0, "scale": 0.5}})")},
      {R"([{"linear_buckets": [{}]}])", nullptr},
      {R"([{}])", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buckets);
    f.h->SetState(std::nullopt);
    f.cloud->ClearRequests();
    auto applied = f.h->Apply(metric(c.buckets));
    if (c.sent.is_null()) {
      ASSERT_FALSE(applied);
      EXPECT_NE(applied.error().What().find("must be specified"), std::string::npos) << applied.error().What();
      EXPECT_TRUE(f.Methods().empty());
      continue;
    }
    ASSERT_TRUE(applied) << applied.error().What();
    EXPECT_EQ(f.Sent("metrics.create")["bucketOptions"], c.sent);
    ASSERT_TRUE(f.h->Destroy());
  }
}

TEST(LoggingMetricTest, AnAnswerWithoutTheNameKeepsTheConfiguredId) {
  EngineFixture f;
  ASSERT_TRUE(StartLogging(f, kLoggingMetric));
  f.cloud->Script({.method = "metrics.create"}, Answer::JSON(J(R"({"filter": "f"})")));
  auto created = f.h->Apply(J(kCounter));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().What(), "Create response didn't contain critical fields. Create may not have succeeded.");
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, "webfront/requests");
  EXPECT_EQ(f.h->Attr("filter"), "resource.type=vm_instance");
}

}  // namespace
}  // namespace provider::observability
