#include "provider/lb_global/resource_compute_ssl_policy.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_global {
namespace {

using core::EngineFixture;
using lbtest::J;
using nlohmann::json;
using Methods = std::vector<std::string>;

constexpr const char* kObject = "compute/v1/projects/p1/global/sslPolicies/p";
constexpr const char* kCustom = R"({"name": "p", "profile": "CUSTOM", "custom_features": ["TLS_FEATURE_A"]})";

TEST(SslPolicy, ProfileAndFeaturesMustAgreeWhereEitherChanges) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeSslPolicy));
  struct Case {
    const char* config;
    const char* message;
  };
  const Case refused[] = {
      {R"({"name": "p", "profile": "CUSTOM"})",
       "Error in SSL Policy p: the profile is set to CUSTOM but no custom_features are set."},
      {R"({"name": "p", "custom_features": ["TLS_FEATURE_A"]})",
       "Error in SSL Policy p: the profile is set to COMPATIBLE but using custom_features requires the profile to be "
       "CUSTOM."},
      {R"({"name": "p", "profile": "", "custom_features": ["TLS_FEATURE_A"]})",
       "Error in SSL Policy p: the profile is set to  but using custom_features requires the profile to be CUSTOM."},
      {R"({"name": "p", "profile": "custom"})", "expected profile to be one of"},
      {R"({"name": "p", "min_tls_version": "TLS_1_3"})", "expected min_tls_version to be one of"},
  };
  for (const Case& c : refused) {
    auto plan = f.h->Plan(J(c.config));
    ASSERT_FALSE(plan) << c.config;
    EXPECT_NE(plan.error().Message().find(c.message), std::string::npos) << plan.error().Message();
  }
  auto empty = f.h->Plan(J(R"({"name": "p", "profile": "", "min_tls_version": ""})"));
  EXPECT_TRUE(empty) << "the empty text is a profile and a version";

  ASSERT_TRUE(f.h->Apply(J(kCustom)));
  EXPECT_EQ(f.Sent("sslPolicies.create"),
            J(R"({"name": "p", "profile": "CUSTOM", "minTlsVersion": "TLS_1_0", "customFeatures": ["TLS_FEATURE_A"]})"));

  // A stored policy that disagrees passes a plan that changes neither.
  json stored = *f.cloud->Resource(kObject);
  stored["profile"] = "MODERN";
  f.cloud->Put(kObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  auto other = f.h->Plan(
      J(R"({"name": "p", "profile": "MODERN", "custom_features": ["TLS_FEATURE_A"], "min_tls_version": "TLS_1_2"})"));
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_EQ(other->attributes.size(), 1u);
  EXPECT_TRUE(other->attributes.contains("min_tls_version"));
}

TEST(SslPolicy, AnUpdateIsOnePatchOfTheWholePolicyWithItsFingerprint) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeSslPolicy));
  ASSERT_TRUE(f.h->Apply(J(kCustom)));
  EXPECT_EQ(f.h->Get("custom_features"), J(R"(["TLS_FEATURE_A"])"));

  struct Step {
    const char* config;
    const char* sent;  // without the fingerprint
  };
  const Step steps[] = {
      {R"({"name": "p", "profile": "MODERN"})", R"({"profile": "MODERN", "minTlsVersion": "TLS_1_0", "customFeatures": null})"},
      // An unchanged profile and empty features still go out.
      {R"({"name": "p", "profile": "MODERN", "min_tls_version": "TLS_1_2"})",
       R"({"profile": "MODERN", "minTlsVersion": "TLS_1_2", "customFeatures": null})"},
      {R"({"name": "p", "profile": "CUSTOM", "min_tls_version": "TLS_1_2", "custom_features": ["TLS_FEATURE_B"]})",
       R"({"profile": "CUSTOM", "minTlsVersion": "TLS_1_2", "customFeatures": ["TLS_FEATURE_B"]})"},
  };
  for (const Step& s : steps) {
    const std::string fingerprint = f.h->Attr("fingerprint");
    ASSERT_FALSE(fingerprint.empty());
    f.cloud->ClearRequests();
    ASSERT_TRUE(f.h->Apply(J(s.config))) << s.config;
    EXPECT_EQ(f.Methods(), (Methods{"sslPolicies.patch", "operations.get", "sslPolicies.get"})) << s.config;
    const auto patches = f.Calls("sslPolicies.patch");
    ASSERT_EQ(patches.size(), 1u) << s.config;
    EXPECT_EQ(patches[0].path, "/compute/v1/projects/p1/global/sslPolicies/p");
    json want = J(s.sent);
    want["fingerprint"] = fingerprint;
    EXPECT_EQ(f.Sent("sslPolicies.patch"), want) << s.config;
    EXPECT_NE(f.h->Attr("fingerprint"), fingerprint) << "the read stores the new fingerprint";
    auto again = f.h->Plan(J(s.config));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->Empty()) << s.config;
  }
  EXPECT_EQ(f.h->Get("custom_features"), J(R"(["TLS_FEATURE_B"])"));

  // An answer without the features clears them; the enabled ones are read.
  json stored = *f.cloud->Resource(kObject);
  stored.erase("customFeatures");
  stored["enabledFeatures"] = J(R"(["TLS_FEATURE_C"])");
  f.cloud->Put(kObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("custom_features"), json::array());
  EXPECT_EQ(f.h->Get("enabled_features"), J(R"(["TLS_FEATURE_C"])"));

  for (const char* config : {R"({"name": "p2", "profile": "MODERN"})",
                             R"({"name": "p", "profile": "MODERN", "description": "d"})"}) {
    auto plan = f.h->Plan(J(config));
    ASSERT_TRUE(plan) << config;
    EXPECT_TRUE(plan->RequiresNew()) << config;
  }
}

}  // namespace
}  // namespace provider::lb_global
