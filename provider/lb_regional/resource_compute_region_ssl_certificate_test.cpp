/*
 * Runs the regional certificate through the engine against a fake cloud. The first test traces
 * where the region comes from, the resource or the provider, and what that does to the URLs, body,
 * id, state and import. The second covers generated names, the hiding of certificate and key in
 * the debug log, and the failure when no region is set.
 */
#include "provider/lb_regional/resource_compute_region_ssl_certificate.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_regional {
namespace {

using core::EngineFixture;
using lb_global::lbtest::J;
using nlohmann::json;

constexpr const char* kRegionSslCertificateConfig = R"({"name": "c1", "certificate": "CERT-PEM-1", "private_key": "KEY-PEM-1"})";

// Keys in `extra` replace those of the base configuration; a null value takes the place of the old
// one, which lets a test unset the name.
json With(std::string_view extra) {
  json cfg = J(kRegionSslCertificateConfig);
  cfg.update(J(extra));
  return cfg;
}

// The service names the region of the object's path in its answers.
::testing::AssertionResult Start(EngineFixture& f, std::string_view settings = R"({"project": "p1", "region": "r1"})") {
  // Needed where no region is sent: the read can store "r9" only if the answer names it.
  f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) { r.server_fields.push_back("region"); };
  return lb_global::lbtest::StartCompute(f, kComputeRegionSslCertificate, settings);
}

TEST(RegionSslCertificate, TheRegionFillsTheUrlsAndTheIdAndGoesInTheGlobalLinkForm) {
  EngineFixture f;
  // The provider's region differs from the resource's, so r1 in the path below shows that the
  // resource's own region wins.
  ASSERT_TRUE(Start(f, R"({"project": "p1", "region": "r9"})"));
  ASSERT_TRUE(f.h->Apply(With(R"({"region": "r1"})")));
  EXPECT_EQ(f.Calls("sslCertificates.create").at(0).path, "/compute/v1/projects/p1/regions/r1/sslCertificates");
  // Only the body has the link form; the URL, the id and the state use the bare "r1".
  EXPECT_EQ(f.Sent("sslCertificates.create")["region"], "projects/p1/global/regions/r1");
  EXPECT_EQ(f.h->State()->id, "projects/p1/regions/r1/sslCertificates/c1");
  EXPECT_EQ(f.h->Attr("region"), "r1");
  auto same = f.h->Plan(With(R"({"region": "r1"})"));
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->Empty());
  auto moved = f.h->Plan(With(R"({"region": "r2"})"));
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->RequiresNew());

  // Without a region the provider's fills the URLs, none is sent, and the
  // read stores the one the service reports.
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Apply(With(R"({"name": "c2"})")));
  EXPECT_EQ(f.Calls("sslCertificates.create").back().path, "/compute/v1/projects/p1/regions/r9/sslCertificates");
  EXPECT_FALSE(f.Sent("sslCertificates.create").contains("region"));
  EXPECT_EQ(f.h->State()->id, "projects/p1/regions/r9/sslCertificates/c2");
  EXPECT_EQ(f.h->Attr("region"), "r9");
  auto again = f.h->Plan(With(R"({"name": "c2"})"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Empty());

  // Import: the project and region the id lacks come from the provider.
  struct Case {
    const char* id;
    const char* want;
  };
  // c1 lives in r1 and c2 in r9, so the bare "c2" is found only if the provider's region is filled
  // in.
  const Case cases[] = {
      {"projects/p1/regions/r1/sslCertificates/c1", "projects/p1/regions/r1/sslCertificates/c1"},
      {"p1/r1/c1", "projects/p1/regions/r1/sslCertificates/c1"},
      {"r1/c1", "projects/p1/regions/r1/sslCertificates/c1"},
      {"c2", "projects/p1/regions/r9/sslCertificates/c2"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(f.h->Import(c.id)) << c.id;
    EXPECT_EQ(f.h->State()->id, c.want) << c.id;
    // The private key is not recovered by an import and stays empty.
    EXPECT_EQ(f.h->Attr("private_key"), "");
  }
}

TEST(RegionSslCertificate, NamesAndSecretsFollowTheGlobalCertificate) {
  EngineFixture f;
  ASSERT_TRUE(Start(f));
  std::string all;
  {
    // The log is captured within this scope and copied out before the capture ends.
    lb_global::lbtest::DebugLog debug;
    ASSERT_TRUE(f.h->Apply(J(R"({"certificate": "CERT-PEM-SECRET", "private_key": "KEY-PEM-SECRET"})")));
    all = debug.log.All();
  }
  const std::string name = f.h->Attr("name");
  // 10 characters of prefix plus a 26-character suffix make 36.
  EXPECT_TRUE(name.starts_with("varozudaz-") && name.size() == 36) << name;
  EXPECT_EQ(f.h->State()->id, "projects/p1/regions/r1/sslCertificates/" + name);
  EXPECT_NE(all.find("[DEBUG] Creating new RegionSslCertificate: "), std::string::npos) << all;
  EXPECT_NE(all.find("\"privateKey\":\"<redacted>\""), std::string::npos) << all;
  for (const char* secret : {"CERT-PEM-SECRET", "KEY-PEM-SECRET"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;

  // The prefix has 38 characters, one too many: the 63 of a name less the 26 of the generated
  // suffix leave 37. The null clears "c1" from the base configuration.
  auto prefix = f.h->Plan(With(R"({"name": null, "name_prefix": "abcdefghijklmnopqrstuvwxyz-01234567890"})"));
  ASSERT_FALSE(prefix);
  EXPECT_NE(prefix.error().Message().find("\"name_prefix\" cannot be longer than 37 characters, name is limited to 63"),
            std::string::npos)
      << prefix.error().Message();

  // Without a region anywhere nothing is sent.
  EngineFixture none;
  // With neither region nor zone in the settings, nothing can fill {{region}}, and the apply fails
  // before the create is sent.
  ASSERT_TRUE(Start(none, R"({"project": "p1"})"));
  auto failed = none.h->Apply(J(kRegionSslCertificateConfig));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find(
                "Cannot determine region: set in this resource, or set provider-level 'region' or 'zone'."),
            std::string::npos)
      << failed.error().Message();
  EXPECT_TRUE(none.cloud->Requests().empty());
}

}  // namespace
}  // namespace provider::lb_regional
