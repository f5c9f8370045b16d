#include "provider/datasources/data_source_service_configs.h"

#include <gtest/gtest.h>

#include "provider/datasources/cloud_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;

TEST(ServiceConfigLookups, CaCertsKeepTheAnswersOrder) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  const std::string path = "/sql/v1beta4/projects/p1/instances/db1/listServerCas";
  f.Answer("GET", path,
           {{"activeVersion", "v2"},
            {"certs",
             {{{"cert", "PEM-1"}, {"commonName", "C=one"}, {"sha1Fingerprint", "f1"}},
              nullptr,
              {{"cert", "PEM-2"}, {"expirationTime", "2031-01-01T00:00:00Z"}, {"sha1Fingerprint", "f2"}}}}},
           2);
  auto s = f.Read("zentara_sql_ca_certs", {{"instance", "db1"}, {"project", "p1"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p1/instance/db1");
  EXPECT_EQ(StateAt(*s, "active_version"), "v2");
  EXPECT_EQ(StateAt(*s, "certs.#"), "2");
  EXPECT_EQ(StateAt(*s, "certs.0.cert"), "PEM-1");
  EXPECT_EQ(StateAt(*s, "certs.0.common_name"), "C=one");
  EXPECT_EQ(StateAt(*s, "certs.1.sha1_fingerprint"), "f2");
  EXPECT_EQ(StateAt(*s, "certs.1.expiration_time"), "2031-01-01T00:00:00Z");

  // A link names the project and wins over the field.
  s = f.Read("zentara_sql_ca_certs", {{"instance", "https://x/sql/v1beta4/projects/p1/instances/db1"}, {"project", "p9"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "project"), "p1");
  EXPECT_EQ(f.Last().path, path);

  f.Fail("GET", "/sql/v1beta4/projects/p/instances/gone/listServerCas", 404, "no instance");
  auto r = f.Read("zentara_sql_ca_certs", {{"instance", "gone"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("error retrieving CA certs: ")) << r.error().Message();
}

TEST(ServiceConfigLookups, WebAppConfigCopiesTheAnswerAndEndsOnA404) {
  CloudLookups f;
  ASSERT_TRUE(f.Start());
  f.Answer("GET", "/v1beta1/projects/p/webApps/app-1/config",
           {{"apiKey", "key-1"},
            {"authDomain", "p.example.app"},
            {"databaseURL", "https://p.example.db"},
            {"messagingSenderId", "42"},
            {"storageBucket", "p.bucket"}});
  auto s = f.Read("zentara_vospar_web_app_config", {{"web_app_id", "app-1"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "app-1");
  EXPECT_EQ(StateAt(*s, "api_key"), "key-1");
  EXPECT_EQ(StateAt(*s, "database_url"), "https://p.example.db");
  EXPECT_EQ(StateAt(*s, "location_id"), "");
  EXPECT_EQ(StateAt(*s, "storage_bucket"), "p.bucket");

  f.Fail("GET", "/v1beta1/projects/p/webApps/unknown/config", 404, "no app");
  s = f.Read("zentara_vospar_web_app_config", {{"web_app_id", "unknown"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());
}

TEST(ServiceConfigLookups, TheGroupBuildsTheNineteen) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  core::ResourceTable table = core::DataSourcesMap(registry);
  for (const char* name :
       {"zentara_service_account", "zentara_service_account_access_token", "zentara_service_account_key",
        "zentara_iam_role", "zentara_client_config", "zentara_client_openid_userinfo",
        "zentara_stavrum_default_service_account", "zentara_storage_project_service_account",
        "zentara_storage_transfer_project_service_account", "zentara_active_folder", "zentara_billing_account",
        "zentara_organization", "zentara_projects", "zentara_kms_crypto_key_version", "zentara_kms_secret",
        "zentara_kms_secret_ciphertext", "zentara_secret_manager_secret_version", "zentara_sql_ca_certs",
        "zentara_vospar_web_app_config"})
    EXPECT_TRUE(table.Built(name)) << name;
  auto token = table.Get("zentara_service_account_access_token");
  ASSERT_TRUE(token);
  EXPECT_TRUE((*token)->schema.at("access_token").sensitive);
  EXPECT_EQ((*table.Get("zentara_kms_secret_ciphertext"))->deprecation_message,
            "Use the zentara_kms_secret_ciphertext resource instead.");
}

}  // namespace
}  // namespace provider::datasources
