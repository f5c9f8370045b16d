/*
 * Drives the managed certificate through plan, apply, refresh, import and destroy against a fake
 * cloud. The first test follows one certificate from its create through an altered answer to a
 * series of plans, compared with the refreshed state. The second scripts operations that do not
 * finish and measures on the fixture's clock how long create and delete wait.
 */
#include "provider/lb_regional/resource_compute_managed_ssl_certificate.h"

#include <gtest/gtest.h>

#include "provider/lb_global/lb_test_support.h"

namespace provider::lb_regional {
namespace {

using core::EngineFixture;
using lb_global::lbtest::J;
using nlohmann::json;
using torvane_testing::fakecloud::OperationScript;

constexpr const char* kObject = "compute/v1/projects/p1/global/sslCertificates/m1";
constexpr const char* kConfig = R"({"name": "m1", "managed": [{"domains": ["example.com", "b.example.com"]}]})";

TEST(ManagedSslCertificate, TheDomainsGoAsTheManagedObjectAndEachMayEndInADot) {
  EngineFixture f;
  ASSERT_TRUE(lb_global::lbtest::StartCompute(f, kComputeManagedSslCertificate));
  auto nameless = f.h->Plan(J(R"({"managed": [{"domains": ["example.com"]}]})"));
  ASSERT_FALSE(nameless) << "a certificate is found by its name alone";
  EXPECT_EQ(nameless.error().Message(), "\"name\": required field is not set");
  EXPECT_TRUE(f.cloud->Requests().empty());
  json cfg = J(kConfig);
  // 77 is there to be lost: it must be absent from the create body and replaced in state by the
  // read.
  cfg["certificate_id"] = 77;
  ASSERT_TRUE(f.h->Apply(cfg));
  EXPECT_EQ(f.Calls("sslCertificates.create").at(0).path, "/compute/v1/projects/p1/global/sslCertificates");
  EXPECT_EQ(f.Sent("sslCertificates.create"),
            J(R"({"name": "m1", "type": "MANAGED", "managed": {"domains": ["example.com", "b.example.com"]}})"))
      << "the configured id is never sent";
  EXPECT_EQ(f.h->State()->id, "projects/p1/global/sslCertificates/m1");
  EXPECT_NE(f.h->Get("certificate_id"), 77) << "the read overwrites the configured id";

  // What the service reports: the names covered, the expiry, its own members
  // of the managed object (not kept).
  json stored = *f.cloud->Resource(kObject);
  // The number arrives as a string and is kept as an integer: "1234" reads back as 1234 below.
  stored["id"] = "1234";
  // status has no row in the nested field table, so the read drops it.
  stored["managed"]["status"] = "ACTIVE";
  stored["subjectAlternativeNames"] = J(R"(["example.com", "b.example.com"])");
  stored["expireTime"] = "2025-01-02T03:04:05.000-08:00";
  f.cloud->Put(kObject, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("certificate_id"), 1234);
  EXPECT_EQ(f.h->Get("managed"), J(R"([{"domains": ["example.com", "b.example.com"]}])"));
  EXPECT_EQ(f.h->Get("subject_alternative_names"), J(R"(["example.com", "b.example.com"])"));
  EXPECT_EQ(f.h->Attr("expire_time"), "2025-01-02T03:04:05.000-08:00");
  EXPECT_EQ(f.h->Attr("type"), "MANAGED");

  struct Case {
    const char* config;
    bool replaces;  // else nothing to do
  };
  // The first three change nothing: a final dot on either domain matches the stored name, and
  // certificate_id 1234 equals the number just read. A shorter list, a description or another name
  // replaces the certificate.
  const Case cases[] = {
      {R"({"name": "m1", "managed": [{"domains": ["example.com.", "b.example.com"]}]})", false},
      {R"({"name": "m1", "managed": [{"domains": ["example.com", "b.example.com"]}], "certificate_id": 1234})", false},
      {R"({"name": "m1", "managed": [{"domains": ["example.com", "b.example.com."]}]})", false},
      {R"({"name": "m1", "managed": [{"domains": ["example.com"]}]})", true},
      {R"({"name": "m1", "managed": [{"domains": ["example.com", "b.example.com"]}], "description": "d"})", true},
      {R"({"name": "m2", "managed": [{"domains": ["example.com", "b.example.com"]}]})", true},
  };
  for (const Case& c : cases) {
    auto plan = f.h->Plan(J(c.config));
    ASSERT_TRUE(plan) << c.config;
    EXPECT_EQ(plan->RequiresNew(), c.replaces) << c.config;
    // A plan here is either empty or a replacement, since no setting updates in place.
    EXPECT_EQ(plan->Empty(), !c.replaces) << c.config;
  }

  json many = J(R"({"name": "m1", "managed": [{"domains": []}]})");
  for (int i = 0; i < 101; ++i) many["managed"][0]["domains"].push_back("d" + std::to_string(i) + ".example.com");
  auto refused = f.h->Plan(many);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("attribute supports 100 item maximum, config has 101 declared"),
            std::string::npos)
      << refused.error().Message();
  // The managed block is Optional, so its absence is not what fails here; the type is.
  auto type = f.h->Plan(J(R"({"name": "m1", "type": "SELF_MANAGED"})"));
  EXPECT_FALSE(type);
  // The service numbers its certificates from 1: a 0 would replace the
  // certificate on every run.
  auto zero = f.h->Plan(J(R"({"name": "m1", "managed": [{"domains": ["example.com"]}], "certificate_id": 0})"));
  ASSERT_FALSE(zero);
  EXPECT_NE(zero.error().Message().find("expected certificate_id to be at least (1), got 0"), std::string::npos)
      << zero.error().Message();

  // An answer whose managed object is empty, or lacks it, clears the block.
  for (const char* managed : {R"({})", "null"}) {
    stored["managed"] = J(managed);
    // The "null" round covers the missing member: it is removed from the answer instead of being
    // sent as null.
    if (stored["managed"].is_null()) stored.erase("managed");
    f.cloud->Put(kObject, stored);
    ASSERT_TRUE(f.h->Refresh());
    // A cleared block reads as an empty list, not as a block with no domains.
    EXPECT_EQ(f.h->Get("managed"), json::array()) << managed;
  }
}

TEST(ManagedSslCertificate, CreateWaitsSixMinutesAndDeleteThirty) {
  EngineFixture f;
  ASSERT_TRUE(lb_global::lbtest::StartCompute(f, kComputeManagedSslCertificate));
  // The operation does not complete, so the create runs into its own limit.
  f.cloud->ScriptOperation(OperationScript{.never = true});
  auto start = f.clock.Now();
  auto created = f.h->Apply(J(kConfig));
  ASSERT_FALSE(created);
  auto waited = f.clock.Now() - start;
  EXPECT_GE(waited, std::chrono::minutes(6));
  // The bounds let the wait overrun its limit by less than a minute.
  EXPECT_LT(waited, std::chrono::minutes(7));
  EXPECT_TRUE(created.error().Message().starts_with("Error waiting to create ManagedSslCertificate: "))
      << created.error().Message();
  EXPECT_EQ(f.h->State()->id, "projects/p1/global/sslCertificates/m1") << "a wait that runs out keeps the id";
  // Import fills the block and the type from the service.
  for (const char* id : {"projects/p1/global/sslCertificates/m1", "p1/m1", "m1"}) {
    // The fake cloud holds the certificate although its create operation did not finish, which is
    // why the import finds it.
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p1/global/sslCertificates/m1");
    EXPECT_EQ(f.h->Get("managed"), J(R"([{"domains": ["example.com", "b.example.com"]}])"));
    EXPECT_EQ(f.h->Attr("type"), "MANAGED");
  }

  // The last import left the certificate in state, so the destroy has something to delete and a
  // wait of its own to run out.
  f.cloud->ScriptOperation(OperationScript{.never = true});
  start = f.clock.Now();
  auto deleted = f.h->Destroy();
  ASSERT_FALSE(deleted);
  waited = f.clock.Now() - start;
  EXPECT_GE(waited, std::chrono::minutes(30));
  EXPECT_LT(waited, std::chrono::minutes(31));
  EXPECT_NE(deleted.error().Message().find("Deleting ManagedSslCertificate"), std::string::npos)
      << deleted.error().Message();
}

}  // namespace
}  // namespace provider::lb_regional
