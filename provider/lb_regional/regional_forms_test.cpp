// Every regional type of the group takes its region as a name, as
// "projects/P/regions/R" or as the full link, and settles after the
// service's answer: its members of zero value left out, its references
// (the region among them) in full links.
#include <gtest/gtest.h>

#include "provider/core/service_answer_test_support.h"
#include "provider/lb_global/lb_test_support.h"
#include "provider/lb_regional/resource_compute_forwarding_rule.h"
#include "provider/lb_regional/resource_compute_region_ssl_certificate.h"
#include "provider/lb_regional/resource_compute_region_target_http_proxy.h"
#include "provider/lb_regional/resource_compute_region_target_https_proxy.h"
#include "provider/lb_regional/resource_compute_region_url_map.h"

namespace provider::lb_regional {
namespace {

using core::EngineFixture;
using lb_global::lbtest::J;
using nlohmann::json;

constexpr std::string_view kRegionalFormsHost = "https://www.zentaraapis.com/compute/v1/";

// The stored object as the service answers it.
json RegionalFormsAnswer(json stored) {
  stored = core::WithoutZeroMembers(std::move(stored));
  auto link = [](json& v) {
    if (v.is_string() && v.get_ref<const std::string&>().starts_with("projects/"))
      v = std::string(kRegionalFormsHost) + v.get<std::string>();
  };
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    if (it.key() == "selfLink") continue;
    link(*it);
    if (it->is_array())
      for (json& e : *it) link(e);
  }
  stored["region"] = std::string(kRegionalFormsHost) + "projects/p1/regions/r1";
  return stored;
}

TEST(RegionalForms, EveryFormOfTheRegionSettlesAfterTheServicesAnswer) {
  const struct {
    const core::ResourceDescriptor& type;
    const char* config;
    const char* object;
  } types[] = {
      {kComputeForwardingRule,
       R"({"name": "fr", "all_ports": false, "is_mirroring_collector": false, "allow_global_access": false,
           "target": "projects/p1/regions/r1/targetPools/tp"})",
       "compute/v1/projects/p1/regions/r1/forwardingRules/fr"},
      {kComputeRegionTargetHttpProxy, R"({"name": "hp", "url_map": "m1"})",
       "compute/v1/projects/p1/regions/r1/targetHttpProxies/hp"},
      {kComputeRegionTargetHttpsProxy, R"({"name": "web", "url_map": "m1", "ssl_certificates": ["cert-a"]})",
       "compute/v1/projects/p1/regions/r1/targetHttpsProxies/web"},
      {kComputeRegionUrlMap, R"({"name": "m", "default_service": "bs"})",
       "compute/v1/projects/p1/regions/r1/urlMaps/m"},
      {kComputeRegionSslCertificate, R"({"name": "c1", "certificate": "CERT-PEM-1", "private_key": "KEY-PEM-1"})",
       "compute/v1/projects/p1/regions/r1/sslCertificates/c1"},
  };
  const std::string forms[] = {"r1", "projects/p1/regions/r1",
                               std::string(kRegionalFormsHost) + "projects/p1/regions/r1"};
  for (const auto& t : types) {
    for (const std::string& region : forms) {
      const std::string what = std::string(t.type.type) + " with region " + region;
      EngineFixture f;
      ASSERT_TRUE(lb_global::lbtest::StartCompute(f, t.type, R"({"project": "p1", "region": "r9"})"));
      json cfg = J(t.config);
      cfg["region"] = region;
      ASSERT_TRUE(f.h->Apply(cfg)) << what;
      ASSERT_TRUE(f.cloud->Resource(t.object)) << what;
      f.cloud->Put(t.object, RegionalFormsAnswer(*f.cloud->Resource(t.object)));
      ASSERT_TRUE(f.h->Refresh()) << what;
      EXPECT_EQ(f.h->Attr("region"), "r1") << what;
      auto plan = f.h->Plan(cfg);
      ASSERT_TRUE(plan) << what << ": " << plan.error().Message();
      EXPECT_TRUE(plan->Empty()) << what << ": plans " << plan->attributes.begin()->first;
    }
  }
}

}  // namespace
}  // namespace provider::lb_regional
