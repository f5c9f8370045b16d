/*
 * Drives the certificate resource through plan, apply, refresh and destroy against a fake cloud
 * and checks requests, state and error texts. The fixture provides instance "i" in project "p".
 * The first two tests replace the insert handler through AnswerInserts to get fixed or incomplete
 * answers; the last one keeps the fake's own handler and makes operations fail or certificates
 * vanish.
 */
#include "provider/databases/resource_sql_ssl_cert.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "provider/databases/sql_test_support.h"
#include "testing/log_capture.h"

namespace provider::databases::sqltest {
namespace {

class SqlSslCert : public SqlCloudTest {
 public:
  void SetUp() override {
    SqlCloudTest::SetUp();
    // The instance has to exist before any apply, because the resource's create check reads it.
    cloud->Put(SqlAdminCloud::InstancePath("p", "i"),
               {{"name", "i"}, {"state", "RUNNABLE"}, {"serverCaCert", {{"cert", "CA"}}}});
  }
  // Inserts answer with the fingerprint "ab", the key "K" and the server CA
  // "CA", less the members named in `without` (dotted paths).
  void AnswerInserts(std::vector<json::json_pointer> without = {}) {
    // `without` is captured by copy, since the handler runs after AnswerInserts has returned.
    cloud->Handle("sql.sslCerts.insert", [without](const Recorded& r, FakeCloud& c) {
      json cert = {{"commonName", "c"},    {"sha1Fingerprint", "ab"}, {"instance", "i"},
                   {"cert", "CERT"},       {"certSerialNumber", "7"}, {"createTime", "2026-01-01T00:00:00Z"},
                   {"expirationTime", "2036-01-01T00:00:00Z"}};
      // Stored as well as answered, because the create ends with a read of sslCerts/ab. The stored
      // record has neither key nor server CA, so a read cannot supply them.
      c.Put(SqlAdminCloud::InstancePath("p", "i") + "/sslCerts/ab", cert);
      json answer = {{"operation", {{"name", "opc"}, {"status", "DONE"}}},
                     {"serverCaCert", {{"cert", "CA"}}},
                     {"clientCert", {{"certInfo", cert}, {"certPrivateKey", "K"}}}};
      // Erases through the parent: "/clientCert/certInfo" removes "certInfo" from the object at
      // "/clientCert".
      for (const json::json_pointer& p : without) answer[p.parent_pointer()].erase(p.back());
      (void)r;
      return Answer::JSON(answer);
    });
    cloud->Handle("sql.operations.get", [](const Recorded&, FakeCloud&) {
      return Answer::JSON({{"name", "opc"}, {"status", "DONE"}});
    });
  }
};

TEST_F(SqlSslCert, TheInsertAnswerGivesIdKeyAndServerCaWhichReadsKeep) {
  AnswerInserts();
  // Set up ahead of the harness so that the capture covers the whole apply.
  SqlDebugLog log;
  platform::vz::Harness h = HarnessFor("zentara_sql_ssl_cert");
  auto applied = h.Apply({{"common_name", "c"}, {"instance", "i"}});
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(Body(Of("sql.sslCerts.insert").at(0)), (json{{"commonName", "c"}}));
  EXPECT_EQ(h.State()->id, "projects/p/instances/i/sslCerts/ab");
  EXPECT_EQ(h.Attr("private_key"), "K");
  EXPECT_EQ(h.Attr("server_ca_cert"), "CA");
  EXPECT_EQ(h.Attr("cert"), "CERT");
  EXPECT_EQ(h.Attr("cert_serial_number"), "7");
  // The stored certificate holds no key and no server CA, so the values found after this refresh
  // can only have been kept from the state.
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.State()->id, "projects/p/instances/i/sslCerts/ab");
  EXPECT_EQ(h.Attr("private_key"), "K");
  EXPECT_EQ(h.Attr("server_ca_cert"), "CA");
  // Only planned, not applied: a new common name must call for a replacement.
  auto renamed = h.Plan({{"common_name", "d"}, {"instance", "i"}});
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->RequiresNew());
  // Searched with its quotes, as a bare K could turn up in unrelated text.
  for (const std::string& line : log.capture.Lines())
    EXPECT_EQ(line.find("\"K\""), std::string::npos) << line;
  EXPECT_TRUE(h.resource().schema.at("private_key").sensitive);
}

TEST_F(SqlSslCert, AnAnswerWithoutWhatTheCreateNeedsFailsNamingIt) {
  struct Case {
    const char* pointer;
    const char* named;
  };
  // The nested case shows that the message names the full dotted path, not just "certInfo".
  for (const Case& c : {Case{"/clientCert", "clientCert"}, Case{"/clientCert/certInfo", "clientCert.certInfo"},
                        Case{"/serverCaCert", "serverCaCert"}}) {
    SCOPED_TRACE(c.pointer);
    AnswerInserts({json::json_pointer(c.pointer)});
    platform::vz::Harness h = HarnessFor("zentara_sql_ssl_cert");
    auto applied = h.Apply({{"common_name", "c"}, {"instance", "i"}});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().Message(), std::string("Error, failed to insert ssl cert c into instance i: the insert "
                                                     "answer has no \"") + c.named + "\"");
    // Holds because each refusal returns before the create sets an id.
    EXPECT_FALSE(h.Exists());
  }
}

TEST_F(SqlSslCert, AFailedOperationForgetsTheCertAndGoneOnReadAndDelete) {
  {
    sql->FailNextOperation("no room");
    platform::vz::Harness h = HarnessFor("zentara_sql_ssl_cert");
    auto failed = h.Apply({{"common_name", "c"}, {"instance", "i"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Message(),
              "Error, failure waiting for creation of \"c\" in \"i\": Error waiting for Create Ssl Cert: no room\n");
    // The create has already set the id when the wait fails, so this checks that a failed
    // operation takes it back.
    EXPECT_FALSE(h.Exists());
  }
  platform::vz::Harness h = HarnessFor("zentara_sql_ssl_cert");
  ASSERT_TRUE(h.Apply({{"common_name", "c"}, {"instance", "i"}}));
  const std::string fingerprint = h.Attr("sha1_fingerprint");
  ASSERT_FALSE(fingerprint.empty());
  // The scripted 404 stands for a certificate deleted elsewhere; the destroy must still succeed.
  cloud->Script({.method = "sql.sslCerts.delete"}, Answer::Error(404, "Not found."));
  platform::Status destroyed = h.Destroy();
  EXPECT_TRUE(destroyed) << destroyed.error().Message();
  EXPECT_FALSE(h.Exists());

  ASSERT_TRUE(h.Apply({{"common_name", "c"}, {"instance", "i"}}));
  // Removed behind the resource's back: the refresh must succeed and forget the certificate, not
  // fail.
  cloud->Remove(SqlAdminCloud::InstancePath("p", "i") + "/sslCerts/" + h.Attr("sha1_fingerprint"));
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
  EXPECT_FALSE(h.resource().importer) << "no import";
}

}  // namespace
}  // namespace provider::databases::sqltest
