#include "provider/lb_global/resource_compute_ssl_certificate.h"

#include <cctype>

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_global {
namespace {

using core::EngineFixture;
using lbtest::J;
using nlohmann::json;

constexpr const char* kObjects = "compute/v1/projects/p1/global/sslCertificates/";
constexpr const char* kConfig = R"({"certificate": "CERT-PEM-1", "private_key": "key-1"})";
// The hex SHA-256 of "key-1".
constexpr const char* kKeyDigest = "be2974546978e3739e6d6da85c4be9f334ce32df2b9fd4b6ff1b55c0d57e9d44";

json With(std::string_view extra) {
  json cfg = J(kConfig);
  cfg.update(J(extra));
  return cfg;
}

// The 26 characters a unique name adds to its prefix: 14 digits of time to
// the second, 4 of its fraction, 8 lower-case hex digits of the counter.
::testing::AssertionResult UniqueFrom(const std::string& name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 26)
    return ::testing::AssertionFailure() << name << " is not " << prefix << " and 26 characters";
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const bool ok = i < prefix.size() + 18 ? std::isdigit(c) != 0 : (std::isdigit(c) || (c >= 'a' && c <= 'f'));
    if (!ok) return ::testing::AssertionFailure() << name << ": unexpected character at " << i;
  }
  return ::testing::AssertionSuccess();
}

TEST(SslCertificate, TheNameIsGivenOrMadeUniqueFromAPrefix) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeSslCertificate));

  struct Case {
    const char* extra;
    std::string prefix;  // of the name made
  };
  const Case cases[] = {
      {R"({})", "varozudaz-"},
      {R"({"name_prefix": "web-"})", "web-"},
      {R"({"name_prefix": "abcdefghijklmnopqrstuvwxyz-0123456789"})", "abcdefghijklmnopqrstuvwxyz-0123456789"},
  };
  for (const Case& c : cases) {
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Apply(With(c.extra))) << c.extra;
    const std::string name = f.h->Attr("name");
    EXPECT_TRUE(UniqueFrom(name, c.prefix));
    EXPECT_EQ(f.Sent("sslCertificates.create")["name"], name);
    EXPECT_EQ(f.h->State()->id, "projects/p1/global/sslCertificates/" + name);
    EXPECT_TRUE(f.cloud->Resource(kObjects + name)) << name;
    auto again = f.h->Plan(With(c.extra));
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty()) << c.extra;
  }
  EXPECT_EQ(f.h->Attr("name").size(), 63u);
  EXPECT_EQ(f.h->Attr("name_prefix"), "abcdefghijklmnopqrstuvwxyz-0123456789");

  // Two names from one prefix in one run differ, though the clock stands.
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Apply(With(R"({"name_prefix": "web-"})")));
  const std::string first = f.h->Attr("name");
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Apply(With(R"({"name_prefix": "web-"})")));
  EXPECT_NE(f.h->Attr("name"), first);

  // A given name is sent as it is.
  f.h->SetState(std::nullopt);
  ASSERT_TRUE(f.h->Apply(With(R"({"name": "c1", "description": "front"})")));
  EXPECT_EQ(f.Sent("sslCertificates.create"),
            J(R"({"name": "c1", "description": "front", "certificate": "CERT-PEM-1", "privateKey": "key-1"})"));
  EXPECT_EQ(f.h->State()->id, "projects/p1/global/sslCertificates/c1");

  struct Refused {
    const char* extra;
    const char* message;
  };
  const Refused refused[] = {
      {R"({"name_prefix": "abcdefghijklmnopqrstuvwxyz-01234567890"})",
       "\"name_prefix\" cannot be longer than 37 characters, name is limited to 63"},
      {R"({"name": "c1", "name_prefix": "web-"})", "\"name_prefix\": conflicts with name"},
      {R"({"name": "C1"})", "\"name\" (\"C1\") doesn't match regexp"},
  };
  f.h->SetState(std::nullopt);
  f.cloud->ClearRequests();
  for (const Refused& r : refused) {
    auto plan = f.h->Plan(With(r.extra));
    ASSERT_FALSE(plan) << r.extra;
    EXPECT_NE(plan.error().Message().find(r.message), std::string::npos) << plan.error().Message();
  }
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(SslCertificate, CertificateAndKeyShowInNoLineDumpOrPlan) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeSslCertificate));
  const json cfg = J(R"({"name": "c1", "certificate": "CERT-PEM-SECRET", "private_key": "KEY-PEM-SECRET"})");
  auto plan = f.h->Plan(cfg);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->attributes.at("certificate").sensitive);
  EXPECT_TRUE(plan->attributes.at("private_key").sensitive);

  std::string all;
  {
    lbtest::DebugLog debug;
    ASSERT_TRUE(f.h->Apply(cfg));
    ASSERT_TRUE(f.h->Refresh());
    all = debug.log.All();
  }
  EXPECT_EQ(f.Sent("sslCertificates.create")["privateKey"], "KEY-PEM-SECRET");
  EXPECT_NE(all.find("[DEBUG] Creating new SslCertificate: "), std::string::npos) << all;
  EXPECT_NE(all.find("\"privateKey\":\"<redacted>\""), std::string::npos) << all;
  EXPECT_NE(all.find("\"certificate\":\"<redacted>\""), std::string::npos) << all;
  EXPECT_NE(all.find("Zentara API Request Details"), std::string::npos) << "the dumps were written";
  for (const char* secret : {"CERT-PEM-SECRET", "KEY-PEM-SECRET"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
}

TEST(SslCertificate, TheKeyIsNeverReadAndComparesByItsDigest) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeSslCertificate));
  ASSERT_TRUE(f.h->Apply(With(R"({"name": "c1"})")));
  const std::string object = std::string(kObjects) + "c1";

  // The read keeps the configured key whatever the answer holds.
  json stored = *f.cloud->Resource(object);
  stored["privateKey"] = "from-the-service";
  f.cloud->Put(object, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("private_key"), "key-1");

  auto digest = f.h->Plan(With(std::string(R"({"name": "c1", "private_key": ")") + kKeyDigest + "\"}"));
  ASSERT_TRUE(digest);
  EXPECT_TRUE(digest->Empty());
  // Every other change of a configured field replaces the certificate.
  for (const char* extra : {R"({"name": "c1", "private_key": "key-2"})", R"({"name": "c1", "certificate": "CERT-2"})",
                            R"({"name": "c1", "description": "d"})", R"({"name": "c2"})",
                            R"({"name": "c1", "project": "p2"})"}) {
    auto plan = f.h->Plan(With(extra));
    ASSERT_TRUE(plan) << extra;
    EXPECT_TRUE(plan->RequiresNew()) << extra;
  }
}

TEST(SslCertificate, TheIdReadsAsANumberAndImportLeavesKeyAndPrefixEmpty) {
  EngineFixture f;
  ASSERT_TRUE(lbtest::StartCompute(f, kComputeSslCertificate));
  ASSERT_TRUE(f.h->Apply(With(R"({"name_prefix": "web-"})")));
  const std::string name = f.h->Attr("name");
  const std::string object = kObjects + name;

  json stored = *f.cloud->Resource(object);
  stored["id"] = "1234";
  f.cloud->Put(object, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("certificate_id"), 1234);

  for (std::string id : {"projects/p1/global/sslCertificates/" + name, "p1/" + name, name}) {
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p1/global/sslCertificates/" + name);
    EXPECT_EQ(f.h->Attr("project"), "p1");
    EXPECT_EQ(f.h->Attr("certificate"), "CERT-PEM-1");
    EXPECT_EQ(f.h->Attr("private_key"), "");
    EXPECT_EQ(f.h->Attr("name_prefix"), "");
  }

  stored["id"] = "18446744073709551616";
  f.cloud->Put(object, stored);
  auto read = f.h->Refresh();
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Message().starts_with("Error reading SslCertificate: ")) << read.error().Message();

  f.cloud->Remove(object);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists()) << "a 404 on read means gone";
}

}  // namespace
}  // namespace provider::lb_global
