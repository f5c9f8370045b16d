/*
 * Runs the registered version lookups against a scripted fake cloud and checks the state, ids,
 * requests and error texts they leave behind. A test starts the cloud with provider settings,
 * scripts answers per path, reads a type with a JSON configuration and looks at single state
 * fields through StateAt. Answers scripted for the same path are served in the order they were
 * scripted, so the order of the Script calls is the page order. The request list grows over a
 * whole test, which is why some counts include earlier reads.
 */
#include "provider/datasources/data_source_version_lookups.h"

#include <gtest/gtest.h>

#include "platform/constants.h"
#include "platform/rest/pages.h"
#include "provider/core/config.h"
#include "provider/core/endpoints.h"
#include "provider/core/engine_test_support.h"
#include "provider/datasources/datasource_common.h"
#include "provider/datasources/version_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Match;

// The expected addresses are put together from this constant, so a change of the registry host
// needs no edit in the table of cases.
const std::string kHost(platform::constants::RegistryTokenHost);

// Looks the names up in the table built from the full registration, so a lookup that is dropped or
// renamed there fails here first. The rest checks the two signing key blocks of the DNS keys
// against each other.
TEST(DnsAndVersionLookups, AreBuiltWithAReadAlone) {
  core::Registry registry;
  ASSERT_TRUE(RegisterResources(registry));
  core::ResourceTable table = core::DataSourcesMap(registry);
  for (const char* name : {"zentara_dns_keys", "zentara_dns_managed_zone", "zentara_container_registry_image",
                           "zentara_container_registry_repository", "zentara_composer_image_versions",
                           "zentara_container_engine_versions", "zentara_monitoring_uptime_check_ips",
                           "zentara_brell_tensorflow_versions"}) {
    auto source = table.Get(name);
    ASSERT_TRUE(source) << name;
    EXPECT_TRUE((*source)->read) << name;
    // A single EXPECT covers all four, because any one of them being set would make the entry more
    // than a lookup. A failure names the type but not which of the four was set.
    EXPECT_FALSE((*source)->create || (*source)->update || (*source)->delete_ || (*source)->importer) << name;
  }
  auto keys = table.Get("zentara_dns_keys");
  const auto& ksk = *(*keys)->schema.at("key_signing_keys").block;
  const auto& zsk = *(*keys)->schema.at("zone_signing_keys").block;
  EXPECT_TRUE(ksk.contains("ds_record"));
  EXPECT_FALSE(zsk.contains("ds_record"));
  // Only the number of fields is compared: with ds_record present in one block and absent from the
  // other, the remaining counts must match. A field renamed in one block alone would not be
  // noticed here.
  EXPECT_EQ(ksk.size(), zsk.size() + 1);
}

// The cases fix the rules of the address: a region goes in front as "eu.", each colon of a project
// becomes a slash ("a:b:c" gives "a/b/c"), a tag follows ":" and a digest follows "@". When tag
// and digest are both given, the tag wins. With neither, the address ends at the name.
TEST(RegistryAddresses, AreBuiltHereFromTheProjectRegionNameAndTagOrDigest) {
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start());
  struct Case {
    std::string type;
    json config;
    std::string want;
  } cases[] = {
      {"zentara_container_registry_image", {{"name", "web"}, {"tag", "v1"}, {"project", "org:p"}},
       kHost + "/org/p/web:v1"},
      {"zentara_container_registry_image", {{"name", "web"}, {"tag", "v1"}, {"digest", "sha256:aa"}},
       kHost + "/p/web:v1"},
      {"zentara_container_registry_image", {{"name", "web"}, {"digest", "sha256:aa"}}, kHost + "/p/web@sha256:aa"},
      {"zentara_container_registry_image", {{"name", "web"}, {"region", "eu"}}, "eu." + kHost + "/p/web"},
      {"zentara_container_registry_repository", json::object(), kHost + "/p"},
      {"zentara_container_registry_repository", {{"region", "asia"}, {"project", "a:b:c"}}, "asia." + kHost + "/a/b/c"},
  };
  // All cases share one started cloud and no answer is scripted, so a lookup that did send a
  // request would show up in the list checked after the loop.
  for (const Case& c : cases) {
    auto s = f.Read(c.type, c.config);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->id, c.want) << c.config.dump();
    // The id and the output field must carry the same address; the field's name depends on the
    // type, so it is picked by the type's last word.
    const std::string field = c.type.ends_with("image") ? "image_url" : "repository_url";
    EXPECT_EQ(StateAt(*s, field), c.want) << c.config.dump();
    // State keeps the project as it was configured, colons included ("org:p"), while only the
    // address has the slashes. Without a project in the case, the provider's "p" is expected.
    EXPECT_EQ(StateAt(*s, "project"), c.config.value("project", "p")) << c.config.dump();
  }
  EXPECT_TRUE(f.Requests().empty());
}

// With user_project_override on, the lookup must send the project as the billing project on every
// page. Region and project come from the provider in the first read and from the configuration in
// the second.
TEST(ComposerImageVersions, ReadEveryPageInOrderUnderTheBillingProject) {
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start({{"region", "r1"}, {"user_project_override", true}}));
  const std::string path = "/composer/v1beta1/projects/p/locations/r1/imageVersions";
  // The token "t2" is what causes the second request; the second answer carries no token, and that
  // ends the list.
  f.cloud->Script({.path = path},
                  Answer::JSON({{"imageVersions",
                                 {{{"imageVersionId", "composer-1"}, {"supportedPythonVersions", {"2", "3"}}}}},
                                {"nextPageToken", "t2"}}));
  // This version has no supportedPythonVersions at all, and must still appear, with an empty list
  // in both the state and the log line.
  f.cloud->Script({.path = path}, Answer::JSON({{"imageVersions", {{{"imageVersionId", "composer-2"}}}}}));
  // Held in an optional so that the capture can be ended by reset() in the middle of the test,
  // before the later reads.
  std::optional<core::DebugLog> log(std::in_place);
  auto s = f.Read("zentara_composer_image_versions", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  // The line is expected after flattening, so it has the snake_case names and holds the versions
  // of both pages in one list.
  EXPECT_TRUE(log->log.Has("[DEBUG] Received Composer Image Versions: [map[image_version_id:\"composer-1\" "
                           "supported_python_versions:[\"2\" \"3\"]] map[image_version_id:\"composer-2\" "
                           "supported_python_versions:[]]]"))
      << log->log.All();
  log.reset();
  EXPECT_EQ(StateAt(*s, "image_versions.#"), "2");
  EXPECT_EQ(StateAt(*s, "image_versions.0.image_version_id"), "composer-1");
  EXPECT_EQ(StateAt(*s, "image_versions.0.supported_python_versions.1"), "3");
  EXPECT_EQ(StateAt(*s, "image_versions.1.image_version_id"), "composer-2");
  EXPECT_EQ(StateAt(*s, "image_versions.1.supported_python_versions.#"), "0");
  EXPECT_EQ(StateAt(*s, "region"), "r1");
  EXPECT_EQ(StateAt(*s, "project"), "p");
  // The recorded requests have no leading slash, hence substr(1). The first request must carry no
  // pageToken parameter.
  EXPECT_EQ(f.Requests(), (std::vector<std::string>{"GET " + path.substr(1), "GET " + path.substr(1) + "?pageToken=t2"}));
  // Checked on both requests, since a header set only for the first page would otherwise go
  // unnoticed.
  for (const auto& r : f.cloud->Requests()) EXPECT_EQ(r.header.Get("X-Zent-User-Project"), "p");

  // The region is configured as a URL, and the scripted path shows that its last segment, "r2", is
  // what must reach the service. Project "q" likewise has to replace the provider's "p".
  f.cloud->Script({.path = "/composer/v1beta1/projects/q/locations/r2/imageVersions"},
                  Answer::Error(403, "denied", "forbidden"));
  s = f.Read("zentara_composer_image_versions", {{"project", "q"}, {"region", "https://x/regions/r2"}});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("Error listing Composer image versions: ")) << s.error().Message();
}

// Covers the prefix filter, the ids and the order of checks. No location is configured for the
// first two reads, so the provider's zone "z1-a" stands in for it in the path.
TEST(ContainerEngineVersions, KeepTheVersionsOfThePrefixInTheServersOrder) {
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start({{"zone", "z1-a"}}));
  const std::string path = "/v1beta1/projects/p/locations/z1-a/serverConfig";
  const json config = {{"defaultClusterVersion", "1.16.13"},
                       {"validMasterVersions", {"1.17.9", "2.1.0", "1.16.13"}},
                       {"validNodeVersions", {"2.1.0", "1.16.13"}}};
  f.cloud->Script({.path = path}, Answer::JSON(config), 3);

  // The prefix is matched as plain text: "1.1" keeps 1.17.9 and 1.16.13 and drops 2.1.0. A kept
  // version need not have 1.1 as its major and minor number.
  auto s = f.Read("zentara_container_engine_versions", {{"version_prefix", "1.1"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "valid_master_versions.#"), "2");
  EXPECT_EQ(StateAt(*s, "valid_master_versions.0"), "1.17.9");
  EXPECT_EQ(StateAt(*s, "valid_master_versions.1"), "1.16.13");
  // The latest version is the first one left after the filter, not a computed maximum. For the
  // nodes the server's first entry, 2.1.0, is filtered out, so 1.16.13 moves up.
  EXPECT_EQ(StateAt(*s, "latest_master_version"), "1.17.9");
  EXPECT_EQ(StateAt(*s, "valid_node_versions.#"), "1");
  EXPECT_EQ(StateAt(*s, "latest_node_version"), "1.16.13");
  EXPECT_EQ(StateAt(*s, "default_cluster_version"), "1.16.13");
  const std::string first = s->id;

  // The id is the clock's time, so the fake clock has to move on before the second read; otherwise
  // both reads would get the same id and the comparison below would fail.
  f.clock.Advance(std::chrono::milliseconds(250));
  s = f.Read("zentara_container_engine_versions", {{"version_prefix", "3."}});
  ASSERT_TRUE(s) << s.error().Message();
  // A prefix that matches nothing is no error: the lists are empty and the latest versions stay
  // unset, which StateAt shows as "<unset>" rather than as an empty string.
  EXPECT_EQ(StateAt(*s, "valid_master_versions.#"), "0");
  EXPECT_EQ(StateAt(*s, "valid_node_versions.#"), "0");
  EXPECT_EQ(StateAt(*s, "latest_master_version"), "<unset>");
  EXPECT_EQ(StateAt(*s, "latest_node_version"), "<unset>");
  EXPECT_NE(s->id, first) << "every read has an id of its own";
  EXPECT_EQ(s->id, timeStampId(f.clock.Now()));

  // A configured location takes the place of the provider's zone in the path, and the service's
  // refusal must come back behind the lookup's own prefix.
  f.cloud->Script({.path = "/v1beta1/projects/p/locations/elsewhere/serverConfig"},
                  Answer::Error(403, "denied", "forbidden"));
  s = f.Read("zentara_container_engine_versions", {{"location", "elsewhere"}});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("Error retrieving available container cluster versions: "))
      << s.error().Message();

  // Both removed fields must fail with a message that names the replacement, even though "z1-a"
  // itself would be a valid location.
  for (const char* removed : {"zone", "region"}) {
    s = f.Read("zentara_container_engine_versions", {{removed, "z1-a"}});
    ASSERT_FALSE(s) << removed;
    EXPECT_NE(s.error().Message().find("Use location instead"), std::string::npos) << s.error().Message();
  }
  // The three are the two prefix reads and the refused one for "elsewhere"; the two reads with
  // removed fields add nothing.
  EXPECT_EQ(f.Requests().size(), 3u) << "a removed field is refused before any request";
}

// These addresses belong to no project, so neither the path nor a header may name one, even with
// user_project_override on.
TEST(UptimeCheckIps, ListEveryPageOfTheMonitoringAddressesWithoutAProject) {
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start({{"user_project_override", true}}));
  const std::string path = "/monitoring/v3/uptimeCheckIps";
  f.cloud->Script({.path = path},
                  Answer::JSON({{"uptimeCheckIps",
                                 {{{"region", "USA"}, {"location", "Iowa"}, {"ipAddress", "192.0.2.1"}},
                                  {{"region", "EUROPE"}, {"location", "Belgium"}, {"ipAddress", "192.0.2.2"}}}},
                                {"nextPageToken", "n"}}));
  // The last entry has no location and is still listed; its address is found at index 2, behind
  // the two of the first page.
  f.cloud->Script({.path = path}, Answer::JSON({{"uptimeCheckIps",
                                                 {{{"region", "ASIA_PACIFIC"}, {"ipAddress", "192.0.2.3"}}}}}));
  auto s = f.Read("zentara_monitoring_uptime_check_ips", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "uptime_check_ips.#"), "3");
  EXPECT_EQ(StateAt(*s, "uptime_check_ips.1.location"), "Belgium");
  EXPECT_EQ(StateAt(*s, "uptime_check_ips.2.ip_address"), "192.0.2.3");
  EXPECT_EQ(f.Requests(), (std::vector<std::string>{"GET monitoring/v3/uptimeCheckIps",
                                                    "GET monitoring/v3/uptimeCheckIps?pageToken=n"}));
  for (const auto& r : f.cloud->Requests()) EXPECT_FALSE(r.header.Has("X-Zent-User-Project"));

  // A member of the wrong type fails the read instead of counting as an empty list, and the
  // message names the member.
  f.cloud->Script({.path = path}, Answer::JSON({{"uptimeCheckIps", "not a list"}}));
  s = f.Read("zentara_monitoring_uptime_check_ips", json::object());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(),
            "Error retrieving monitoring uptime check ips: the answer's \"uptimeCheckIps\" is not a list");

  // The reads above go to the fake server's own monitoring path, so the default address is checked
  // on a separate Config, where only the monitoring base path is set.
  core::Config defaults;
  defaults.MonitoringBasePath = core::MonitoringDefaultBasePath;
  EXPECT_EQ(uptimeCheckIpsURL(defaults),
            "https://monitoring." + std::string(platform::constants::ServiceHostSuffix) + "/v3/uptimeCheckIps");
}

// Sorting has to wait for the last page, because the pages here interleave: 2.1 and 1.9 come
// first, then 1.15.3 and 2.0.
TEST(BrellTensorflowVersions, AreSortedByteWiseAfterEveryPage) {
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start({{"zone", "z"}}));
  const std::string path = "/brell/v1/projects/p/locations/z/tensorflowVersions";
  f.cloud->Script({.path = path},
                  Answer::JSON({{"tensorflowVersions", {{{"version", "2.1"}}, {{"version", "1.9"}}}},
                                {"nextPageToken", "2"}}));
  f.cloud->Script({.path = path},
                  Answer::JSON({{"tensorflowVersions", {{{"version", "1.15.3"}}, {{"version", "2.0"}}}}}));
  auto s = f.Read("zentara_brell_tensorflow_versions", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "versions.#"), "4");
  // Versions are compared as text, so 1.15.3 comes before 1.9: the first two characters are equal
  // and "1" sorts before "9". A numeric comparison would swap them.
  EXPECT_EQ(StateAt(*s, "versions.0"), "1.15.3");
  EXPECT_EQ(StateAt(*s, "versions.1"), "1.9");
  EXPECT_EQ(StateAt(*s, "versions.2"), "2.0");
  EXPECT_EQ(StateAt(*s, "versions.3"), "2.1");
  EXPECT_EQ(StateAt(*s, "zone"), "z");
  EXPECT_EQ(StateAt(*s, "project"), "p");
  EXPECT_EQ(f.Requests().back(), "GET brell/v1/projects/p/locations/z/tensorflowVersions?pageToken=2");

  // A version given as the number 2 is refused, not converted to "2". Contrast the next answer,
  // where the whole list is absent and the read succeeds.
  f.cloud->Script({.path = path}, Answer::JSON({{"tensorflowVersions", {{{"version", 2}}}}}));
  s = f.Read("zentara_brell_tensorflow_versions", json::object());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("Error listing BRELL Tensorflow versions: ")) << s.error().Message();

  f.cloud->Script({.path = path}, Answer::JSON(json::object()));
  s = f.Read("zentara_brell_tensorflow_versions", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "versions.#"), "0") << "a page without the list holds no entries";
}

// A service that names a new next page on every page would keep a lookup
// reading until it is killed, and one that names a page it named before
// would loop: each list ends with an error that says so.
TEST(VersionLookups, EveryListEndsAtThePageBoundOrARepeatedToken) {
  // Lowers the page bound while this object lives, so four scripted pages are enough to reach it.
  const platform::rest::ScopedMaxListPages bound(4);
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start({{"region", "r1"}, {"zone", "z"}}));
  const struct {
    const char* type;
    std::string path, member;
  } cases[] = {
      {"zentara_composer_image_versions", "/composer/v1beta1/projects/p/locations/r1/imageVersions", "imageVersions"},
      {"zentara_monitoring_uptime_check_ips", "/monitoring/v3/uptimeCheckIps", "uptimeCheckIps"},
      {"zentara_brell_tensorflow_versions", "/brell/v1/projects/p/locations/z/tensorflowVersions", "tensorflowVersions"},
  };
  // The three types run through the same two scenarios, since each must stop by itself on a list
  // without an end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Without this the count of four below would also include the requests of the types before.
    f.cloud->ClearRequests();
    // The tokens t1 to t4 all differ, so the check for repeated tokens cannot fire and only the
    // bound can end the list. The empty lists show that the bound counts pages, not entries.
    for (int page = 1; page <= 4; ++page)
      f.cloud->Script({.path = c.path},
                      Answer::JSON({{c.member, json::array()}, {"nextPageToken", "t" + std::to_string(page)}}));
    auto s = f.Read(c.type, json::object());
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Message().find("the service did not end the list within 4 pages"), std::string::npos)
        << s.error().Message();
    // The fourth page still names a next one, t4, but the fifth request must not be sent.
    EXPECT_EQ(f.cloud->Requests().size(), 4u);

    // The first page names "same", the page fetched with it names "same" again, and the read must
    // fail there, after two pages and well below the bound of four.
    f.cloud->Script({.path = c.path}, Answer::JSON({{c.member, json::array()}, {"nextPageToken", "same"}}), 2);
    s = f.Read(c.type, json::object());
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().Message().find("the service repeated page token \"same\""), std::string::npos)
        << s.error().Message();
  }
}

}  // namespace
}  // namespace provider::datasources
