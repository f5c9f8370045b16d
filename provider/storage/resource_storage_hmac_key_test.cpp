#include "provider/storage/resource_storage_hmac_key.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::storage {
namespace {

using core::DebugLog;
using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;

const std::map<std::string, std::string> kStorageHmacKeyBase = {{"StorageBasePath", "storage/v1/"}};
const json kStorageHmacKeyConfig = {{"service_account_email", "a+b&c@x.com"}};

TEST(StorageHmacKey, CreateSendsTheAccountEscapedAndKeepsTheSecretOutOfEveryLine) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStorageHmacKey, kStorageHmacKeyBase));
  DebugLog debug;
  auto applied = f.h->Apply(kStorageHmacKeyConfig);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto creates = f.Calls("hmacKeys.create");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].http_method, "POST");
  EXPECT_EQ(creates[0].path, "/storage/v1/projects/p/hmacKeys");
  EXPECT_EQ(core::Query(creates[0], "serviceAccountEmail"), "a+b&c@x.com");
  EXPECT_EQ(json::parse(creates[0].body), (json{{"serviceAccountEmail", "a+b&c@x.com"}, {"state", "ACTIVE"}}));

  const std::string access = f.h->Attr("access_id");
  ASSERT_FALSE(access.empty());
  EXPECT_EQ(f.h->State()->id, "projects/p/hmacKeys/" + access);
  const std::string secret = f.h->Attr("secret");
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ(debug.log.All().find(secret), std::string::npos) << debug.log.All();
  EXPECT_TRUE(debug.log.Has("[DEBUG] Finished creating HmacKey"));
  EXPECT_TRUE(debug.log.Has("\"secret\":\"<redacted>\"")) << debug.log.All();
  EXPECT_TRUE(f.h->resource().schema.at("secret").sensitive);

  // Reads keep the secret; the next plan is empty.
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Attr("secret"), secret);
  auto plan = f.h->Plan(kStorageHmacKeyConfig);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->Empty());
  // A new account replaces the key.
  auto replace = f.h->Plan({{"service_account_email", "other@x.com"}});
  ASSERT_TRUE(replace);
  EXPECT_TRUE(replace->RequiresNew());
}

TEST(StorageHmacKey, AnAnswerWithoutWhatTheCreateNeedsFails) {
  const std::string missing = "The response to CREATE was missing an expected field. Your create did not work.";
  struct Case {
    json answer;
    std::string want_id;  // "" : no id kept
    std::string want_error;
  };
  const std::vector<Case> cases = {
      // The key exists: its id stays, so that it can be read and deleted.
      {{{"metadata", {{"accessId", "AK1"}}}}, "projects/p/hmacKeys/AK1", missing},
      {{{"secret", 5}, {"metadata", {{"accessId", "AK1"}}}}, "projects/p/hmacKeys/AK1", missing},
      // Without an access id, an id would name the collection.
      {{{"secret", "s"}}, "", "Error setting computed identity field \"access_id\": the create answer has no "
                               "\"metadata.accessId\""},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(f.Start(kStorageHmacKey, kStorageHmacKeyBase));
    f.cloud->Script({.method = "hmacKeys.create"}, Answer::JSON(c.answer));
    auto applied = f.h->Apply(kStorageHmacKeyConfig);
    ASSERT_FALSE(applied) << c.answer;
    EXPECT_EQ(applied.error().Message(), c.want_error);
    EXPECT_EQ(f.h->State() ? f.h->State()->id : "", c.want_id) << c.answer;
  }
}

TEST(StorageHmacKey, StateChangesDeletesAndImports) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStorageHmacKey, kStorageHmacKeyBase));
  ASSERT_TRUE(f.h->Apply(kStorageHmacKeyConfig));
  const std::string path = "storage/v1/projects/p/hmacKeys/" + f.h->Attr("access_id");
  const platform::vz::InstanceState active = *f.h->State();

  // The state is one GET and one PUT of the entity tag and the state.
  f.cloud->ClearRequests();
  json inactive = kStorageHmacKeyConfig;
  inactive["state"] = "INACTIVE";
  ASSERT_TRUE(f.h->Apply(inactive));
  EXPECT_EQ(f.Methods(), (std::vector<std::string>{"hmacKeys.get", "hmacKeys.update", "hmacKeys.get"}));
  json put = f.Sent("hmacKeys.update");
  ASSERT_TRUE(put.contains("etag"));
  EXPECT_EQ(put.size(), 2u) << put;
  EXPECT_EQ(put["state"], "INACTIVE");
  EXPECT_EQ(f.h->Attr("state"), "INACTIVE");
  EXPECT_EQ(f.h->Attr("service_account_email"), "a+b&c@x.com");
  // A configured "" is the default: the key goes back to ACTIVE once, and
  // then nothing is planned.
  json empty = kStorageHmacKeyConfig;
  empty["state"] = "";
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(empty));
  EXPECT_EQ(f.Sent("hmacKeys.update")["state"], "ACTIVE");
  auto settled = f.h->Plan(empty);
  ASSERT_TRUE(settled);
  EXPECT_TRUE(settled->Empty());
  ASSERT_TRUE(f.h->Apply(inactive));

  // An inactive key is deleted at once; an active one is deactivated first;
  // one the fetch does not find is gone.
  struct Case {
    std::string state;  // "": gone
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"INACTIVE", {"hmacKeys.get", "hmacKeys.delete"}},
      {"ACTIVE", {"hmacKeys.get", "hmacKeys.update", "hmacKeys.delete"}},
      {"", {"hmacKeys.get"}},
  };
  const json record = *f.cloud->Resource(path);
  for (const Case& c : cases) {
    json stored = record;
    stored["state"] = c.state;
    if (c.state.empty()) {
      f.cloud->Remove(path);
    } else {
      f.cloud->Put(path, stored);
    }
    f.h->SetState(active);
    f.cloud->ClearRequests();
    DebugLog debug;
    auto st = f.h->Destroy();
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(f.Methods(), c.want) << c.state;
    if (c.state == "ACTIVE") {
      json deactivated = stored;
      deactivated["state"] = "INACTIVE";
      EXPECT_EQ(f.Sent("hmacKeys.update"), deactivated);
      EXPECT_TRUE(debug.log.Has("[DEBUG] Deactivating HmacKey \"" + active.id + "\""));
    }
    EXPECT_FALSE(f.cloud->Resource(path));
  }

  // A key the service reports deleted is gone.
  json deleted = record;
  deleted["state"] = "DELETED";
  f.cloud->Put(path, deleted);
  f.h->SetState(active);
  {
    DebugLog debug;
    ASSERT_TRUE(f.h->Refresh());
    EXPECT_FALSE(f.h->Exists());
    EXPECT_TRUE(debug.log.Has("[DEBUG] Removing StorageHmacKey because it no longer exists."));
  }

  // Imports take three forms; an imported key has no secret.
  f.cloud->Put("storage/v1/projects/p/hmacKeys/a", record);
  for (const std::string id : {"projects/p/hmacKeys/a", "p/a", "a"}) {
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id)) << id;
    EXPECT_EQ(f.h->State()->id, "projects/p/hmacKeys/a");
    EXPECT_EQ(f.h->Attr("secret"), "");
  }
}

}  // namespace
}  // namespace provider::storage
