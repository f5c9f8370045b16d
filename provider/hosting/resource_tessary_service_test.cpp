#include "provider/hosting/resource_tessary_service.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"

namespace provider::hosting {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::ResourceRoute;

// The regional endpoint carries the location: the fake serves every one.
void tessaryServiceRoutes(ResourceRoute& r) {
  for (std::string* s : {&r.collection, &r.object, &r.base})
    for (size_t at; (at = s->find("{{location}}")) != std::string::npos;) s->replace(at, 12, "{location}");
  r.name_member = "metadata.name";
  r.status_member = "status.conditions";
  r.statuses = {{.status = "", .value = json::array({{{"type", "Ready"}, {"status", "True"}}})}};
}

::testing::AssertionResult StartTessaryService(EngineFixture& f) {
  f.adjust_routes = tessaryServiceRoutes;
  return f.Start(kTessaryService, {{"TessaryBasePath", "{{location}}/"}});
}

json tessaryServiceReady(const std::string& status, const std::string& reason = "", const std::string& message = "") {
  json c = {{"type", "Ready"}, {"status", status}};
  if (!reason.empty()) c["reason"] = reason;
  if (!message.empty()) c["message"] = message;
  return {{"metadata", {{"name", "s"}, {"namespace", "p"}}}, {"status", {{"conditions", {c}}}}};
}

const json kTessaryServiceConfig = {
    {"name", "s"}, {"location", "west9"}, {"template", {{{"spec", {{{"containers", {{{"image", "img"}}}}}}}}}}};
const std::string kTessaryServicePath = "west9/apis/serving.knative.dev/v1/namespaces/p/services/s";

TEST(TessaryService, CreatePostsTheDocumentAndPollsUntilReady) {
  EngineFixture f;
  ASSERT_TRUE(StartTessaryService(f));
  f.cloud->Script({.method = "services.get"}, Answer::JSON(tessaryServiceReady("Unknown")), 1);
  f.cloud->Script({.method = "services.get"}, Answer::JSON(tessaryServiceReady("True")), 1);
  auto applied = f.h->Apply(kTessaryServiceConfig);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto created = f.Calls("services.create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].path, "/west9/apis/serving.knative.dev/v1/namespaces/p/services");
  EXPECT_EQ(f.Sent("services.create"),
            (json{{"apiVersion", "serving.knative.dev/v1"},
                  {"kind", "Service"},
                  {"metadata", {{"name", "s"}}},
                  {"spec", {{"template", {{"spec", {{"containers", {{{"image", "img"}}}}}}}}}}}));
  EXPECT_EQ(f.Calls("services.get").size(), 3u) << "two polls, then the read";
  EXPECT_EQ(f.h->State()->id, "locations/west9/namespaces/p/services/s");
  EXPECT_EQ(f.h->Get("metadata")[0]["namespace"], "p");
  EXPECT_EQ(f.h->Get("autogenerate_revision_name"), false);
  auto again = f.h->Plan(kTessaryServiceConfig);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
}

TEST(TessaryService, WaitOutcomes) {
  struct Case {
    const char* name;
    json answer;
    std::string error;  // "" : the wait ends
  };
  const Case cases[] = {
      {"failed", tessaryServiceReady("False", "", "m"),
       "Error waiting to create Service: resource is in failed state \"Ready:False\", message: m"},
      {"certificate pending", tessaryServiceReady("Unknown", "CertificatePending"), ""},
      {"decoder refuses", json{{"metadata", "text"}}, "Unable to decode 'metadata' block from API response."},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(StartTessaryService(f));
    f.cloud->Script({.method = "services.get"}, Answer::JSON(c.answer), 1);
    auto applied = f.h->Apply(kTessaryServiceConfig);
    if (c.error.empty()) {
      EXPECT_TRUE(applied) << c.name << ": " << applied.error().Message();
    } else {
      ASSERT_FALSE(applied) << c.name;
      EXPECT_NE(applied.error().Message().find(c.error), std::string::npos) << c.name << ": " << applied.error().Message();
    }
    EXPECT_TRUE(f.h->Exists()) << c.name << ": the id stays";
  }
}

TEST(TessaryService, UpdatePutsTheDocumentWithTheStoredResourceVersion) {
  EngineFixture f;
  ASSERT_TRUE(StartTessaryService(f));
  f.cloud->Script({.method = "services.get"}, Answer::JSON(tessaryServiceReady("True")), 1);
  ASSERT_TRUE(f.h->Apply(kTessaryServiceConfig));
  json stored = *f.cloud->Resource(kTessaryServicePath);
  stored["metadata"]["resourceVersion"] = "rv-7";
  stored["metadata"]["generation"] = "7";
  stored["status"] = tessaryServiceReady("True")["status"];
  f.cloud->Put(kTessaryServicePath, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("metadata")[0]["generation"], 7) << "a text generation reads as its integer";

  json changed = kTessaryServiceConfig;
  changed["template"][0]["spec"][0]["containers"][0]["image"] = "img2";
  auto applied = f.h->Apply(changed);
  ASSERT_TRUE(applied) << applied.error().Message();
  auto put = f.Calls("services.update");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].http_method, "PUT");
  json sent = f.Sent("services.update");
  EXPECT_EQ(sent["metadata"]["resourceVersion"], "rv-7");
  EXPECT_EQ(sent["metadata"]["name"], "s");
  EXPECT_EQ(sent["spec"]["template"]["spec"]["containers"][0]["image"], "img2");

  // Labels emptied in the configuration: the put takes them off, and then
  // nothing is left to change.
  json labelled = changed;
  labelled["metadata"] = {{{"labels", {{"team", "web"}}}}};
  f.cloud->Script({.method = "services.get"}, Answer::JSON(tessaryServiceReady("True")), 1);
  ASSERT_TRUE(f.h->Apply(labelled));
  json emptied = changed;
  emptied["metadata"] = {{{"labels", json::object()}}};
  f.cloud->Script({.method = "services.get"}, Answer::JSON(tessaryServiceReady("True")), 1);
  auto cleared = f.h->Apply(emptied);
  ASSERT_TRUE(cleared) << cleared.error().Message();
  EXPECT_FALSE(f.Sent("services.update")["metadata"].contains("labels"));
  ASSERT_TRUE(f.h->Refresh());
  auto settled = f.h->Plan(emptied);
  ASSERT_TRUE(settled) << settled.error().Message();
  EXPECT_TRUE(settled->Empty());
  auto unset = f.h->Plan(changed);
  ASSERT_TRUE(unset) << unset.error().Message();
  EXPECT_TRUE(unset->Empty()) << "labels left out are the service's";

  // The update's wait error is not wrapped.
  f.cloud->Script({.method = "services.get"}, Answer::JSON(tessaryServiceReady("False", "", "bad")), 1);
  changed["template"][0]["spec"][0]["containers"][0]["image"] = "img3";
  auto failed = f.h->Apply(changed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "resource is in failed state \"Ready:False\", message: bad");
}

TEST(TessaryService, RevisionNamesAndTrafficTargets) {
  EngineFixture f;
  ASSERT_TRUE(StartTessaryService(f));
  f.cloud->Script({.method = "services.get"}, Answer::JSON(tessaryServiceReady("True")), 1);
  json config = kTessaryServiceConfig;
  config["autogenerate_revision_name"] = true;
  config["template"][0]["metadata"] = {{{"name", "rev-1"}}};
  config["traffic"] = {{{"percent", 0}, {"latest_revision", false}, {"revision_name", "r"}}};
  auto planned = f.h->Plan(config);
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error().Message(),
            "zentara_tessary_service: `template.metadata.name` cannot be set while `autogenerate_revision_name` is "
            "true. Please remove the field or set `autogenerate_revision_name` to false.");

  config["autogenerate_revision_name"] = false;
  ASSERT_TRUE(f.h->Plan(config)) << "without generated names the revision may be named";
  config["autogenerate_revision_name"] = true;
  config["template"][0].erase("metadata");
  config["template"][0]["metadata"] = {{{"labels", {{"a", "b"}}}}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  json sent = f.Sent("services.create");
  EXPECT_FALSE(sent["spec"]["template"]["metadata"].contains("name"));
  EXPECT_EQ(sent["spec"]["traffic"], (json{{{"revisionName", "r"}}})) << "a 0 percent and a false flag are not sent";

  // A text percent reads as its number; an answer without spec keeps both.
  json stored = *f.cloud->Resource(kTessaryServicePath);
  stored["spec"]["traffic"] = {{{"percent", "7"}, {"revisionName", "r"}}};
  f.cloud->Put(kTessaryServicePath, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("traffic")[0]["percent"], 7);
  stored.erase("spec");
  f.cloud->Put(kTessaryServicePath, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("traffic")[0]["percent"], 7);
  EXPECT_EQ(f.h->Get("template")[0]["spec"][0]["containers"][0]["image"], "img");
}

TEST(TessaryService, LocationReplacesAndImportFormsAgree) {
  EngineFixture f;
  ASSERT_TRUE(StartTessaryService(f));
  f.cloud->Script({.method = "services.get"}, Answer::JSON(tessaryServiceReady("True")), 1);
  ASSERT_TRUE(f.h->Apply(kTessaryServiceConfig));
  json moved = kTessaryServiceConfig;
  moved["location"] = "east2";
  auto plan = f.h->Plan(moved);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->RequiresNew()) << "another location is another service";

  for (const char* id : {"west9/s", "west9/p/s", "locations/west9/namespaces/p/services/s"}) {
    f.h->SetState(std::nullopt);
    auto imported = f.h->Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().Message();
    EXPECT_EQ(f.h->State()->id, "locations/west9/namespaces/p/services/s") << id;
    EXPECT_EQ(f.h->Get("autogenerate_revision_name"), false) << id;
  }

  json stored = *f.cloud->Resource(kTessaryServicePath);
  stored["metadata"] = "text";
  f.cloud->Put(kTessaryServicePath, stored);
  auto read = f.h->Refresh();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message(), "Unable to decode 'metadata' block from API response.");
}

}  // namespace
}  // namespace provider::hosting
