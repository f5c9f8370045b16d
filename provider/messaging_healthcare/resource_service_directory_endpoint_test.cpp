/*
 * Checks the endpoint descriptor against a fake cloud in three parts: validation while planning,
 * the life of one endpoint through create, refresh and update, and the import of names in their
 * several shapes. The configurations come from one helper that adds a test's own members to a
 * fixed service and endpoint id. Imports read from the fake cloud, so the endpoints they name are
 * stored there first.
 */
#include "provider/messaging_healthcare/resource_service_directory_endpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/messaging_healthcare/messaging_test_support.h"

namespace provider::messaging_healthcare {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::HasSubstr;

constexpr const char* kServiceDirectoryEndpointSvc = "projects/p/locations/l/namespaces/n/services/s";

// Members of extra win over the two defaults. The default argument is an empty object and not
// null, since update() accepts only objects.
json ServiceDirectoryEndpointConfig(json extra = json::object()) {
  json c = {{"service", kServiceDirectoryEndpointSvc}, {"endpoint_id", "ep"}};
  c.update(extra);
  return c;
}

// Ports are tried at both ends of the range and one step beyond: 0 and 65535 pass, -1 and 65536
// fail. A host name is no address, while IPv4 and IPv6 both are.
TEST(ServiceDirectoryEndpoint, AddressAndPortAreChecked) {
  const struct {
    json extra;
    const char* error;  // "" for valid
  } cases[] = {
      {{{"address", "10.0.0.1"}, {"port", 65535}}, ""},
      {{{"address", "::1"}, {"port", 0}}, ""},
      {{{"address", "db.example"}}, "could not parse \"address\" to IP address"},
      {{{"port", 65536}}, "port"},
      {{{"port", -1}}, "port"},
  };
  EngineFixture f;
  ASSERT_TRUE(messagingtest::StartServiceDirectory(f, kServiceDirectoryEndpoint));
  for (const auto& c : cases) {
    auto plan = f.h->Plan(ServiceDirectoryEndpointConfig(c.extra));
    // An empty expected text means the plan must succeed; any other means it must fail, with that
    // text in the message.
    EXPECT_EQ(bool(plan), *c.error == '\0') << c.extra.dump();
    if (!plan) {
      EXPECT_THAT(plan.error().Message(), HasSubstr(c.error)) << c.extra.dump();
    }
  }
}

TEST(ServiceDirectoryEndpoint, CreatesReadsATextPortAndMasksAnEmptiedPort) {
  EngineFixture f;
  // The override is switched on so that the header check at the end means something: even then
  // this type must name no billing project.
  ASSERT_TRUE(messagingtest::StartServiceDirectory(f, kServiceDirectoryEndpoint, {{"user_project_override", true}}));
  json config = ServiceDirectoryEndpointConfig({{"address", "10.0.0.1"}, {"port", 8080}, {"metadata", {{"k", "v"}}}});
  auto applied = f.h->Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  const std::string name = std::string(kServiceDirectoryEndpointSvc) + "/endpoints/ep";
  ASSERT_EQ(f.Calls("endpoints.create").size(), 1u);
  EXPECT_EQ(core::Query(f.Calls("endpoints.create").at(0), "endpointId"), "ep");
  EXPECT_EQ(f.Sent("endpoints.create"), (json{{"address", "10.0.0.1"}, {"port", 8080}, {"metadata", {{"k", "v"}}}}));
  EXPECT_EQ(f.h->State()->id, name);

  // The service may give the port as a decimal text.
  json stored = *f.cloud->Resource("servicedirectory/v1beta1/" + name);
  // Stored as text past the provider. The refresh has to turn it into the number 8080, or the plan
  // after it would show a change where there is none.
  stored["port"] = "8080";
  f.cloud->Put("servicedirectory/v1beta1/" + name, stored);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_EQ(f.h->Get("port"), 8080);
  EXPECT_TRUE(f.h->Plan(config)->Empty());

  config.erase("port");
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(config));
  ASSERT_EQ(f.Calls("endpoints.patch").size(), 1u);
  // The mask names the port alone, although the body repeats the unchanged address and metadata:
  // the mask, not the body, says what is to change.
  EXPECT_EQ(core::Query(f.Calls("endpoints.patch").at(0), "updateMask"), "port");
  EXPECT_EQ(f.Sent("endpoints.patch"), (json{{"address", "10.0.0.1"}, {"metadata", {{"k", "v"}}}}))
      << "the emptied port goes by its mask path alone";
  // The record was cleared before the last apply, so this looks at the requests of the update.
  for (const auto& r : f.cloud->Requests()) EXPECT_EQ(r.header.Get("X-Zent-User-Project"), "") << r.path;
}

TEST(ServiceDirectoryEndpoint, ImportsBuildTheServiceFromTheNamesParts) {
  EngineFixture f;
  // A project unlike the "p" in the names, so a result shows whether it came from the name or from
  // the provider.
  ASSERT_TRUE(messagingtest::StartServiceDirectory(f, kServiceDirectoryEndpoint, {{"project", "dflt"}}));
  for (const char* name : {"x1/p/x3/l/x5/n/x7/s/x9/e", "projects/p/locations/l/namespaces/n/services/s/endpoints/e",
                           "projects/dflt/locations/l/namespaces/n/services/s/endpoints/e"})
    f.cloud->Put(std::string("servicedirectory/v1beta1/") + name, {{"name", name}});
  const struct {
    const char* id;
    const char* want_id;
    const char* want_service;
  } cases[] = {
      // The long shape's words are not compared: the id stays as given.
      {"x1/p/x3/l/x5/n/x7/s/x9/e", "x1/p/x3/l/x5/n/x7/s/x9/e", "projects/p/locations/l/namespaces/n/services/s"},
      {"p/l/n/s/e", "projects/p/locations/l/namespaces/n/services/s/endpoints/e",
       "projects/p/locations/l/namespaces/n/services/s"},
      {"l/n/s/e", "projects/dflt/locations/l/namespaces/n/services/s/endpoints/e",
       "projects/dflt/locations/l/namespaces/n/services/s"},
  };
  // In the first row the service is rebuilt from the parts p, l, n and s with the usual words
  // between them, while the id keeps the odd words it was given.
  for (const auto& c : cases) {
    auto st = f.h->Import(c.id);
    ASSERT_TRUE(st) << c.id << ": " << st.error().Message();
    EXPECT_EQ(f.h->State()->id, c.want_id) << c.id;
    EXPECT_EQ(f.h->Attr("service"), c.want_service) << c.id;
    EXPECT_EQ(f.h->Attr("endpoint_id"), "e") << c.id;
  }
  // Six parts fit none of the shapes, which have 10, 5 or 4.
  EXPECT_FALSE(f.h->Import("a/b/c/d/e/f"));
}

}  // namespace
}  // namespace provider::messaging_healthcare
