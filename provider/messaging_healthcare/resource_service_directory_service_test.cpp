/*
 * Runs the service's descriptor against a fake cloud and checks both the resulting state and the
 * requests sent. The first test takes one service through create, a metadata patch, accepted and
 * refused namespace changes, and destroy; its steps share one fixture, so each relies on the state
 * the one before it left. The second imports a service by its full name and by two shorter forms,
 * then tries a name that fits no form and a provider without a project.
 */
#include "provider/messaging_healthcare/resource_service_directory_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;

constexpr const char* kServiceDirectoryServiceNs = "projects/p/locations/l/namespaces/n";

TEST(ServiceDirectoryService, LivesInItsNamespaceAndNamesNoBillingProject) {
  EngineFixture f;
  // The override is on, so the empty header checked at the end comes from the descriptor and not
  // from a setting left off.
  ASSERT_TRUE(messagingtest::StartServiceDirectory(f, kServiceDirectoryService, {{"user_project_override", true}}));
  json config = {{"namespace", kServiceDirectoryServiceNs}, {"service_id", "svc"}, {"metadata", {{"k", "v"}}}};
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const std::string name = std::string(kServiceDirectoryServiceNs) + "/services/svc";
  // The plan reads the namespace the service is made in first.
  EXPECT_THAT(messagingtest::Trace(*f.cloud),
              ElementsAre("GET /servicedirectory/v1beta1/" + std::string(kServiceDirectoryServiceNs),
                          "POST /servicedirectory/v1beta1/" + std::string(kServiceDirectoryServiceNs) +
                              "/services?serviceId=svc",
                          "GET /servicedirectory/v1beta1/" + name));
  // Only metadata travels in the body: the namespace and the service id are UrlOnly, so they show
  // up in the POST's path and query instead.
  EXPECT_EQ(f.Sent("services.create"), (json{{"metadata", {{"k", "v"}}}}));
  EXPECT_EQ(f.h->State()->id, name);
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  config["metadata"] = {{"k", "w"}};
  ASSERT_TRUE(f.h->Apply(config));
  EXPECT_EQ(core::Query(f.Calls("services.patch").back(), "updateMask"), "metadata");
  json moved = config;
  moved["namespace"] = "projects/p/locations/l/namespaces/other";
  // A plan that creates reads the parent first, so the other namespace has to exist in the fake
  // cloud before the move is planned.
  f.PutParent("servicedirectory/v1beta1/projects/p/locations/l/namespaces/other");
  auto replaced = f.h->Plan(moved);
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_TRUE(replaced->RequiresNew()) << "a new namespace is a new service";
  // Another text would put another path in the URLs: refused at plan,
  // before a replacement removes the service.
  const size_t sent = f.cloud->Requests().size();
  // Each text lacks the collection words the field's pattern demands. The request count taken just
  // above must not move, which shows that the refusal comes before anything is sent.
  for (const char* partial : {"l/ns", "p/l/ns", "ns"}) {
    json written = config;
    written["namespace"] = partial;
    auto refused = f.h->Plan(written);
    ASSERT_FALSE(refused) << partial;
    EXPECT_THAT(refused.error().Message(), ::testing::HasSubstr("doesn't match regexp")) << partial;
  }
  EXPECT_EQ(f.cloud->Requests().size(), sent);
  ASSERT_TRUE(f.h->Destroy());
  for (const auto& r : f.cloud->Requests())
    EXPECT_EQ(r.header.Get("X-Zent-User-Project"), "") << r.http_method << " " << r.path;
}

TEST(ServiceDirectoryService, ImportsBuildTheNamespaceFromTheNamesParts) {
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartServiceDirectory(f, kServiceDirectoryService, {{"project", "dflt"}}));
  // The two services differ only in their project, so the three-part import can be seen to take
  // "dflt" from the provider and not "p".
  for (const char* project : {"p", "dflt"}) {
    const std::string name = std::string("projects/") + project + "/locations/l/namespaces/n/services/s";
    f.cloud->Put("servicedirectory/v1beta1/" + name, {{"name", name}});
  }
  const struct {
    const char* id;
    const char* want_id;
    const char* want_namespace;
  } cases[] = {
      {"projects/p/locations/l/namespaces/n/services/s", "projects/p/locations/l/namespaces/n/services/s",
       "projects/p/locations/l/namespaces/n"},
      {"p/l/n/s", "projects/p/locations/l/namespaces/n/services/s", "projects/p/locations/l/namespaces/n"},
      {"l/n/s", "projects/dflt/locations/l/namespaces/n/services/s", "projects/dflt/locations/l/namespaces/n"},
  };
  for (const auto& c : cases) {
    auto st = f.h->Import(c.id);
    ASSERT_TRUE(st) << c.id << ": " << st.error().Message();
    EXPECT_EQ(f.h->State()->id, c.want_id) << c.id;
    EXPECT_EQ(f.h->Attr("name"), c.want_id) << c.id;
    EXPECT_EQ(f.h->Attr("namespace"), c.want_namespace) << c.id;
    EXPECT_EQ(f.h->Attr("service_id"), "s") << c.id;
  }
  // Two parts match none of the accepted counts of eight, four and three.
  auto bad = f.h->Import("a/b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "Saw a/b when the name is expected to have shape projects/{{project}}/locations/{{location}}/namespaces/"
            "{{namespace_id}}/services/{{service_id}}, {{project}}/{{location}}/{{namespace_id}}/{{service_id}} or "
            "{{location}}/{{namespace_id}}/{{service_id}}");

  EngineFixture bare;
  ASSERT_TRUE(messagingtest::StartServiceDirectory(bare, kServiceDirectoryService));
  // With the project cleared, the three-part form has nothing for its first placeholder, and the
  // lookup's error ends the import.
  bare.config->Project.clear();
  auto noProject = bare.h->Import("l/n/s");
  ASSERT_FALSE(noProject);
  EXPECT_EQ(noProject.error().Message(), "project: required field is not set");
}

}  // namespace
}  // namespace provider::messaging_healthcare
