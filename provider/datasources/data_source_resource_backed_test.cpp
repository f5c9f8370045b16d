#include "provider/datasources/data_source_resource_backed.h"

#include <gtest/gtest.h>

#include "provider/datasources/resource_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Match;

// Whether every top-level field but the opened ones is computed only, and
// the opened ones are exactly as required or optional as listed.
struct DerivedCase {
  std::string source;
  std::vector<std::string> required, optional;
};

TEST(ResourceBackedLookups, DerivedSchemasOpenOnlyTheIdentifyingFields) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start());
  const DerivedCase cases[] = {
      {"zentara_cloudfunctions_function", {"name"}, {"project", "region"}},
      {"zentara_compute_backend_service", {"name"}, {"project"}},
      {"zentara_compute_backend_bucket", {"name"}, {"project"}},
      {"zentara_compute_network_endpoint_group", {}, {"name", "zone", "self_link"}},
      {"zentara_compute_router", {"name", "network"}, {"region", "project"}},
      {"zentara_compute_ssl_certificate", {"name"}, {"project"}},
      {"zentara_compute_ssl_policy", {"name"}, {"project"}},
      {"zentara_container_cluster", {"name"}, {"project", "zone", "region", "location"}},
      {"zentara_folder_organization_policy", {"folder", "constraint"}, {}},
      {"zentara_project", {}, {"project_id"}},
      {"zentara_project_organization_policy", {"project", "constraint"}, {}},
      {"zentara_storage_bucket_object", {}, {"bucket", "name"}},
      {"zentara_vospar_web_app", {"app_id"}, {}},
      {"zentara_compute_instance", {}, {"name", "self_link", "project", "zone"}},
      {"zentara_monitoring_notification_channel", {}, {"display_name", "project", "type", "labels", "user_labels"}},
      {"zentara_monitoring_ambrin_service", {"module_id"}, {"project"}},
  };
  for (const DerivedCase& c : cases) {
    SCOPED_TRACE(c.source);
    const platform::vz::SchemaMap& schema = f.Schema(c.source);
    ASSERT_GT(schema.size(), c.required.size() + c.optional.size());
    for (const auto& [key, field] : schema) {
      SCOPED_TRACE(key);
      const bool required = std::ranges::find(c.required, key) != c.required.end();
      const bool optional = std::ranges::find(c.optional, key) != c.optional.end();
      EXPECT_EQ(field.required, required);
      EXPECT_EQ(field.optional, optional);
      EXPECT_EQ(field.computed, !required && !optional);
      EXPECT_FALSE(field.force_new);
      EXPECT_FALSE(field.validate);
    }
  }
  // Secrets of the channel stay secret in the lookup's state.
  const platform::vz::Schema& labels = f.Schema("zentara_monitoring_notification_channel").at("sensitive_labels");
  ASSERT_TRUE(labels.block);
  EXPECT_TRUE(labels.block->at("auth_token").sensitive);
}

TEST(ResourceBackedLookups, EndpointGroupAndInstanceGroupFindTheirObject) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start({{"zone", "z1"}}));
  f.cloud->Put("compute/v1/projects/p/zones/z1/networkEndpointGroups/neg",
               {{"name", "neg"}, {"network", "n"}, {"networkEndpointType", "KESH_VM_IP_PORT"},
                {"zone", "https://x/compute/v1/projects/p/zones/z1"}});
  f.cloud->Put("compute/v1/projects/q/zones/z2/networkEndpointGroups/other",
               {{"name", "other"}, {"zone", "https://x/compute/v1/projects/q/zones/z2"}});

  // The name wins over a self link.
  auto s = f.Read("zentara_compute_network_endpoint_group",
                  {{"name", "neg"}, {"self_link", "https://x/compute/v1/projects/q/zones/z2/networkEndpointGroups/other"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/zones/z1/networkEndpointGroups/neg");
  EXPECT_EQ(StateAt(*s, "network_endpoint_type"), "KESH_VM_IP_PORT");

  s = f.Read("zentara_compute_network_endpoint_group",
             {{"self_link", "https://x/compute/v1/projects/q/zones/z2/networkEndpointGroups/other"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/q/zones/z2/networkEndpointGroups/other");
  EXPECT_EQ(StateAt(*s, "project"), "q");
  EXPECT_TRUE(StateAt(*s, "zone").ends_with("/zones/z2")) << StateAt(*s, "zone");
  EXPECT_EQ(StateAt(*s, "name"), "other");

  s = f.Read("zentara_compute_network_endpoint_group", json::object());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "Must provide either `self_link` or `zone/name`");

  s = f.Read("zentara_compute_network_endpoint_group", {{"name", "gone"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());

  f.cloud->Put("compute/v1/projects/p/zones/z/instanceGroups/g",
               {{"name", "g"}, {"size", 0}, {"zone", "https://x/compute/v1/projects/p/zones/z"}});
  s = f.Read("zentara_compute_instance_group",
             {{"self_link", "https://x/compute/v1/projects/p/zones/z/instanceGroups/g"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/zones/z/instanceGroups/g");
  EXPECT_EQ(StateAt(*s, "zone"), "z");
  EXPECT_EQ(StateAt(*s, "name"), "g");

  // Another project's regional or global object is refused, never read as
  // the object of its name in our project and zone.
  f.cloud->Put("compute/v1/projects/p/zones/z1/instanceGroups/n", {{"name", "n"}});
  f.cloud->Put("compute/v1/projects/p/zones/z1/networkEndpointGroups/n", {{"name", "n"}});
  for (const char* type : {"zentara_compute_network_endpoint_group", "zentara_compute_instance_group"}) {
    const std::string collection =
        std::string_view(type).ends_with("instance_group") ? "instanceGroups" : "networkEndpointGroups";
    for (const std::string& link : {"https://x/compute/v1/projects/p2/regions/r1/" + collection + "/n",
                                    "https://x/compute/v1/projects/p2/global/" + collection + "/n"}) {
      f.cloud->ClearRequests();
      s = f.Read(type, {{"self_link", link}});
      ASSERT_FALSE(s) << type << " " << link << ": " << s->id;
      EXPECT_TRUE(s.error().Message().starts_with("Invalid field format. Got '" + link + "'")) << s.error().Message();
      EXPECT_TRUE(f.cloud->Requests().empty()) << type << " " << link;
    }
  }
}

TEST(ResourceBackedLookups, FolderReadsItsOwnNameAndWalksUpToTheOrganization) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start());
  f.cloud->Put("v2/folders/123", {{"name", "folders/123"},
                                      {"parent", "folders/45"},
                                      {"displayName", "team"},
                                      {"lifecycleState", "ACTIVE"}});
  f.cloud->Put("v2/folders/45",
               {{"name", "folders/45"}, {"parent", "organizations/9"}, {"lifecycleState", "ACTIVE"}});
  f.cloud->Put("v2/folders/7", {{"name", "folders/7"}, {"parent", "folders/45"}, {"lifecycleState", "DELETE_REQUESTED"}});

  for (const char* given : {"123", "folders/123"}) {
    f.cloud->ClearRequests();
    auto s = f.Read("zentara_folder", {{"folder", given}});
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->id, "folders/123");
    EXPECT_EQ(StateAt(*s, "display_name"), "team");
    EXPECT_EQ(f.Requests(), std::vector<std::string>{"GET v2/folders/123"});
  }

  f.cloud->ClearRequests();
  auto s = f.Read("zentara_folder", {{"folder", "123"}, {"lookup_organization", true}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "organization"), "organizations/9");
  EXPECT_EQ(f.Requests(),
            (std::vector<std::string>{"GET v2/folders/123", "GET v2/folders/123", "GET v2/folders/45"}));

  s = f.Read("zentara_folder", {{"folder", "7"}, {"lookup_organization", true}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());

  f.cloud->Put("v2/folders/8", {{"name", "folders/8"}, {"parent", "projects/x"}, {"lifecycleState", "ACTIVE"}});
  s = f.Read("zentara_folder", {{"folder", "8"}, {"lookup_organization", true}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "Unknown parent type 'projects/x' on folder 'folders/8'");
}

TEST(ResourceBackedLookups, BucketObjectNameIsOnePathSegment) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start());
  f.cloud->Script({.path = "/storage/v1/b/bk/o/a/b c"},
                  Answer::JSON({{"contentType", "text/plain"}, {"md5Hash", "h"}, {"selfLink", "link"}}));
  auto s = f.Read("zentara_storage_bucket_object", {{"bucket", "bk"}, {"name", "a/b c"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "bk-a%2Fb%20c");
  EXPECT_EQ(StateAt(*s, "content_type"), "text/plain");
  EXPECT_EQ(StateAt(*s, "md5hash"), "h");
  EXPECT_EQ(StateAt(*s, "cache_control"), "");
  EXPECT_EQ(f.Requests(), std::vector<std::string>{"GET storage/v1/b/bk/o/a%2Fb%20c"});

  // Without a "/" the name is still escaped in the path, but not in the id.
  f.cloud->ClearRequests();
  f.cloud->Script({.path = "/storage/v1/b/bk/o/a b"}, Answer::JSON({{"contentType", "text/plain"}}));
  s = f.Read("zentara_storage_bucket_object", {{"bucket", "bk"}, {"name", "a b"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "bk-a b");
  EXPECT_EQ(f.Requests(), std::vector<std::string>{"GET storage/v1/b/bk/o/a%20b"});

  f.cloud->Script({.path = "/storage/v1/b/bk/o/missing"}, Answer::Error(404, "gone", "notFound"));
  s = f.Read("zentara_storage_bucket_object", {{"bucket", "bk"}, {"name", "missing"}});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("Error retrieving storage bucket object: ")) << s.error().Message();
}

TEST(ResourceBackedLookups, IdsAndRequestsOfTheOtherLookups) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start({{"region", "r1"}}));
  f.cloud->Put("v1/projects/p", {{"projectId", "p"}, {"projectNumber", "42"}, {"lifecycleState", "ACTIVE"}});
  f.cloud->Put("v1/projects/p/billingInfo", {{"billingAccountName", ""}});
  auto s = f.Read("zentara_project", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p");
  EXPECT_EQ(StateAt(*s, "number"), "42");

  f.cloud->Script({.path = "/v1/folders/123:getOrgPolicy"}, Answer::JSON({{"constraint", "constraints/x"}, {"etag", "e"}}));
  s = f.Read("zentara_folder_organization_policy", {{"folder", "123"}, {"constraint", "x"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "123/x");
  f.cloud->Script({.path = "/v1/projects/p:getOrgPolicy"}, Answer::JSON({{"constraint", "constraints/x"}, {"etag", "e"}}));
  s = f.Read("zentara_project_organization_policy", {{"project", "p"}, {"constraint", "x"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "p:x");

  f.cloud->Put("compute/v1/projects/p/regions/r1/routers/rt", {{"name", "rt"}, {"network", "https://x/net-9"}});
  s = f.Read("zentara_compute_router", {{"name", "rt"}, {"network", "ignored"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "rt");
  EXPECT_EQ(StateAt(*s, "network"), "https://x/net-9");

  f.cloud->Put("compute/v1/projects/p/global/backendServices/be", {{"name", "be"}, {"protocol", "HTTP"}});
  s = f.Read("zentara_compute_backend_service", {{"name", "be"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/global/backendServices/be");
  EXPECT_EQ(StateAt(*s, "protocol"), "HTTP");

  const std::vector<std::string> requests = f.Requests();
  for (const char* want : {"POST v1/folders/123:getOrgPolicy", "POST v1/projects/p:getOrgPolicy"})
    EXPECT_NE(std::ranges::find(requests, want), requests.end()) << want;

  f.cloud->Script({.path = "/v1beta1/projects/p/webApps/app-1"},
                  Answer::JSON({{"name", "projects/p/webApps/app-1"}, {"appId", "app-1"}, {"displayName", "web"}}));
  s = f.Read("zentara_vospar_web_app", {{"app_id", "app-1"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/webApps/app-1");
  EXPECT_EQ(StateAt(*s, "display_name"), "web");
  // Only the provider's project applies to a web app.
  EXPECT_FALSE(f.Read("zentara_vospar_web_app", {{"app_id", "app-1"}, {"project", "q"}}));

  ResourceLookups none;
  ASSERT_TRUE(none.Start({{"project", nullptr}}));
  s = none.Read("zentara_project", json::object());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "project: required field is not set");
}

}  // namespace
}  // namespace provider::datasources
