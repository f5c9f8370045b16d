#include "provider/hosting/resource_tessary_domain_mapping.h"

#include <gtest/gtest.h>

#include "platform/constants.h"
#include "provider/core/engine_test_support.h"

namespace provider::hosting {
namespace {

using core::EngineFixture;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::ResourceRoute;

void tessaryDomainMappingRoutes(ResourceRoute& r) {
  for (std::string* s : {&r.collection, &r.object, &r.base})
    for (size_t at; (at = s->find("{{location}}")) != std::string::npos;) s->replace(at, 12, "{location}");
  r.name_member = "metadata.name";
  r.status_member = "status.conditions";
  r.statuses = {{.status = "", .value = json::array({{{"type", "Ready"}, {"status", "True"}}})}};
}

::testing::AssertionResult StartTessaryDomainMapping(EngineFixture& f) {
  f.adjust_routes = tessaryDomainMappingRoutes;
  return f.Start(kTessaryDomainMapping, {{"TessaryBasePath", "{{location}}/"}});
}

json tessaryDomainMappingConfig(const std::string& route = "s", const std::string& ns = "p") {
  return {{"name", "d.example.test"},
          {"location", "west9"},
          {"metadata", {{{"namespace", ns}}}},
          {"spec", {{{"route_name", route}}}}};
}

TEST(TessaryDomainMapping, CreatePostsTheDocumentAndAGivenLinkSendsItsName) {
  const std::string group(platform::constants::DomainMappingApiGroup);
  for (const char* route : {"s", "locations/west9/namespaces/p/services/s"}) {
    EngineFixture f;
    ASSERT_TRUE(StartTessaryDomainMapping(f));
    auto applied = f.h->Apply(tessaryDomainMappingConfig(route));
    ASSERT_TRUE(applied) << route << ": " << applied.error().Message();
    auto created = f.Calls("domainmappings.create");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].path, "/west9/apis/" + group + "/v1/namespaces/p/domainmappings");
    EXPECT_EQ(f.Sent("domainmappings.create"),
              (json{{"apiVersion", group + "/v1"},
                    {"kind", "DomainMapping"},
                    {"metadata", {{"name", "d.example.test"}, {"namespace", "p"}}},
                    {"spec", {{"routeName", "s"}, {"certificateMode", "AUTOMATIC"}}}}))
        << route;
    EXPECT_EQ(f.h->State()->id, "locations/west9/namespaces/p/domainmappings/d.example.test");
    auto again = f.h->Plan(tessaryDomainMappingConfig(route));
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE(again->Empty()) << route;
  }
}

TEST(TessaryDomainMapping, ChangesReplaceAndANumberedNamespaceStays) {
  EngineFixture f;
  ASSERT_TRUE(StartTessaryDomainMapping(f));
  // The namespace as the project's number: the URL takes the project, the
  // read keeps the number, and nothing is planned again.
  json config = tessaryDomainMappingConfig("s", "123456");
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(f.Calls("domainmappings.create").at(0).path.find("/namespaces/p/"), std::string("/west9/apis/").size() +
                                                                                 platform::constants::DomainMappingApiGroup.size() + 3);
  auto plan = f.h->Plan(config);
  ASSERT_TRUE(plan) << plan.error().Message();
  EXPECT_TRUE(plan->Empty());

  json overriding = config;
  overriding["spec"][0]["force_override"] = true;
  json labelled = config;
  labelled["metadata"][0]["labels"] = {{"a", "b"}};
  for (const json& changed : {overriding, labelled}) {
    auto p = f.h->Plan(changed);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_TRUE(p->RequiresNew()) << changed.dump();
  }

  // An import has no namespace stored: it takes the project.
  f.h->SetState(std::nullopt);
  auto imported = f.h->Import("west9/d.example.test");
  ASSERT_TRUE(imported) << imported.error().Message();
  EXPECT_EQ(f.h->State()->id, "locations/west9/namespaces/p/domainmappings/d.example.test");
  EXPECT_EQ(f.h->Get("metadata")[0]["namespace"], "p");
}

TEST(TessaryDomainMapping, APendingCertificateEndsTheWaitAndAFailureKeepsTheId) {
  struct Case {
    json condition;
    std::string error;
  };
  const Case cases[] = {
      {{{"type", "Ready"}, {"status", "Unknown"}, {"reason", "CertificatePending"}}, ""},
      {{{"type", "Ready"}, {"status", "False"}, {"message", "taken"}},
       "Error waiting to create DomainMapping: resource is in failed state \"Ready:False\", message: taken"},
  };
  for (const Case& c : cases) {
    EngineFixture f;
    ASSERT_TRUE(StartTessaryDomainMapping(f));
    f.cloud->Script({.method = "domainmappings.get"},
                    Answer::JSON({{"metadata", {{"name", "d.example.test"}}}, {"status", {{"conditions", {c.condition}}}}}));
    auto applied = f.h->Apply(tessaryDomainMappingConfig());
    if (c.error.empty()) {
      EXPECT_TRUE(applied) << applied.error().Message();
    } else {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().Message(), c.error);
    }
    EXPECT_TRUE(f.h->Exists());
  }
}

}  // namespace
}  // namespace provider::hosting
