/*
 * Runs the compute catalogue data sources against the loopback fake cloud and checks the state,
 * the ids and the requests they send. Each test starts its own ComputeLookups, so nothing carries
 * over from one test to the next. Within a test, an object stored with Put stays for later reads,
 * while an answer given to Script serves a set number of matching requests, one by default. The
 * order of scripts and reads therefore matters, and a test that counts requests for a later step
 * clears the record first.
 */
#include <gtest/gtest.h>

#include "provider/datasources/compute_lookup_test_support.h"
#include "provider/datasources/data_source_compute_lookups.h"

namespace provider::datasources {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;

TEST(ComputeCatalogueLookups, LoadBalancerRangesAskNothing) {
  ComputeLookups f;
  ASSERT_TRUE(f.Start());
  auto s = f.Read("zentara_compute_lb_ip_ranges", json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "compute-lb-ip-ranges");
  EXPECT_EQ(StateAt(*s, "network.#"), "3");
  EXPECT_EQ(StateAt(*s, "network.2"), "35.191.0.0/16");
  EXPECT_EQ(StateAt(*s, "http_ssl_tcp_internal.0"), "130.211.0.0/22");
  // An empty request record shows that the ranges come from constants, which the state alone could
  // not prove.
  EXPECT_TRUE(f.cloud->Requests().empty());
}

TEST(ComputeCatalogueLookups, ImageByNameOrFamily) {
  ComputeLookups f;
  ASSERT_TRUE(f.Start());
  // The numbers are sent as text, as the API does. The id is the largest unsigned 64-bit value and
  // would be lost in a signed conversion; the archive size needs more than 32 bits. The image's
  // name differs from its family, so the checks can tell which one was stored.
  f.cloud->Script({.method = "images.getFromFamily"},
                  Answer::JSON({{"name", "debian-11-v20240101"},
                {"family", "debian-11"},
                {"id", "18446744073709551615"},
                {"archiveSizeBytes", "1234567890123"},
                {"diskSizeGb", "10"},
                {"sourceDiskEncryptionKey", {{"sha256", "abc"}}},
                {"labels", {{"os", "debian"}}}}));
  auto s = f.Read("zentara_compute_image", {{"family", "debian-11"}});
  // Checked before the ASSERT, so that a failed read still reports which path was requested.
  EXPECT_EQ(f.Requests(), std::vector<std::string>{"GET compute/v1/projects/p/global/images/family/debian-11"});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "p/family/debian-11");
  EXPECT_EQ(StateAt(*s, "name"), "debian-11-v20240101");
  EXPECT_EQ(StateAt(*s, "image_id"), "18446744073709551615");
  EXPECT_EQ(StateAt(*s, "archive_size_bytes"), "1234567890123");
  EXPECT_EQ(StateAt(*s, "disk_size_gb"), "10");
  // The answer has a key for the source disk but none for the image, so one hash is empty and the
  // other is "abc".
  EXPECT_EQ(StateAt(*s, "image_encryption_key_sha256"), "");
  EXPECT_EQ(StateAt(*s, "source_disk_encryption_key_sha256"), "abc");
  EXPECT_EQ(StateAt(*s, "labels.os"), "debian");

  // This image covers the other paths: lookup by name, an id sent as a JSON number, and a project
  // written on the data source in place of the default "p".
  f.cloud->Put("compute/v1/projects/q/global/images/mine", {{"name", "mine"}, {"id", 7}});
  s = f.Read("zentara_compute_image", {{"name", "mine"}, {"project", "q"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "q/mine");
  EXPECT_EQ(StateAt(*s, "image_id"), "7");

  auto none = f.Read("zentara_compute_image", json::object());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "one of name or family must be set");
  auto missing = f.Read("zentara_compute_image", {{"name", "nowhere"}});
  ASSERT_FALSE(missing);
  // Only the prefix is compared, because the rest of the message is the error of the call itself.
  EXPECT_TRUE(missing.error().Message().starts_with("error retrieving image information: ")) << missing.error().Message();
}

TEST(ComputeCatalogueLookups, NodeTypesSortedAndNeedAZone) {
  ComputeLookups f;
  ASSERT_TRUE(f.Start());
  // The names arrive as n2, c2, m1, so finding c2 first and n2 last proves the sort.
  f.cloud->Script({.method = "nodeTypes.list"},
                  Answer::JSON({{"items", {{{"name", "n2-node"}}, {{"name", "c2-node"}}, {{"name", "m1-node"}}}}}));
  // The zone is given as a path, but both the state and the request must carry the short name
  // "z1-a".
  auto s = f.Read("zentara_compute_node_types", {{"zone", "projects/p/zones/z1-a"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "names.0"), "c2-node");
  EXPECT_EQ(StateAt(*s, "names.2"), "n2-node");
  EXPECT_EQ(StateAt(*s, "zone"), "z1-a");
  EXPECT_EQ(f.Requests(), std::vector<std::string>{"GET compute/v1/projects/p/zones/z1-a/nodeTypes"});

  // Start was given no zone setting, so neither the data source nor the provider supplies one. The
  // full message is compared, to show that the hint and the underlying cause both reach the user.
  auto none = f.Read("zentara_compute_node_types", json::object());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "Please specify zone to get appropriate node types for zone. Unable to get zone: Cannot determine zone: set "
            "in this resource, or set provider-level zone.");
}

TEST(ComputeCatalogueLookups, RegionsAndZonesSortNamesFilterAndTakeATimeStampId) {
  ComputeLookups f;
  ASSERT_TRUE(f.Start());
  const json regions = {{"items", {{{"name", "us-east1"}}, {{"name", "asia-east1"}}, {{"name", "europe-west1"}}}}};
  // The answer is scripted for two requests, as both reads below list the regions.
  f.cloud->Script({.method = "regions.list"}, Answer::JSON(regions), 2);
  auto first = f.Read("zentara_compute_regions", json::object());
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(StateAt(*first, "names.0"), "asia-east1");
  EXPECT_EQ(StateAt(*first, "names.1"), "europe-west1");
  EXPECT_EQ(StateAt(*first, "names.2"), "us-east1");
  // The ids come from this fake clock, so it has to be moved between the reads. A quarter of a
  // second must be enough to make them differ, so an id in whole seconds would not pass.
  f.clock.Advance(std::chrono::milliseconds(250));
  auto second = f.Read("zentara_compute_regions", {{"status", "DOWN"}});
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_NE(first->id, second->id) << "every read is new";
  auto requests = f.cloud->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(core::Query(requests[0], "filter"), "");
  EXPECT_EQ(core::Query(requests[1], "filter"), " (status eq DOWN)");
  auto bad = f.Read("zentara_compute_regions", {{"status", "up"}});
  EXPECT_FALSE(bad) << "the status is compared with case";

  // A list of several pages is read whole.
  f.cloud->ClearRequests();
  // Scripts for the same method are answered in the order they were added: first the page with a
  // token, then the last page. "r2" is on the first page and "r1" on the second, so finding "r1"
  // first shows that sorting happens after the pages are joined.
  f.cloud->Script({.method = "regions.list"}, Answer::JSON({{"items", {{{"name", "r2"}}}}, {"nextPageToken", "t2"}}));
  f.cloud->Script({.method = "regions.list"}, Answer::JSON({{"items", {{{"name", "r1"}}}}}));
  auto paged = f.Read("zentara_compute_regions", json::object());
  ASSERT_TRUE(paged) << paged.error().Message();
  EXPECT_EQ(StateAt(*paged, "names.#"), "2");
  EXPECT_EQ(StateAt(*paged, "names.0"), "r1");
  requests = f.cloud->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request must carry the token from the first answer, otherwise it would fetch the
  // same page again.
  EXPECT_EQ(core::Query(requests[1], "pageToken"), "t2");

  f.cloud->ClearRequests();
  f.cloud->Script({.method = "zones.list"}, Answer::JSON({{"items", {{{"name", "zo-vuruder1-b"}}, {{"name", "zo-vuruder1-a"}}}}}),
                  2);
  auto zones = f.Read("zentara_compute_zones", {{"region", "zo-vuruder1"}, {"status", "UP"}});
  ASSERT_TRUE(zones) << zones.error().Message();
  EXPECT_EQ(StateAt(*zones, "names.0"), "zo-vuruder1-a");
  EXPECT_EQ(StateAt(*zones, "region"), "zo-vuruder1");
  // Neither the data source nor the provider names a region here. The region in state is empty and
  // the link in the filter ends in "regions/", as checked below.
  auto bare = f.Read("zentara_compute_zones", json::object());
  ASSERT_TRUE(bare) << bare.error().Message();
  EXPECT_EQ(StateAt(*bare, "region"), "");
  requests = f.cloud->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The fake cloud's address is known only at run time, so the expected links are built from its
  // URL.
  const std::string base = f.cloud->URL() + "compute/v1/projects/";
  EXPECT_EQ(core::Query(requests[0], "filter"), "(region eq " + base + "p/regions/zo-vuruder1) (status eq UP)");
  EXPECT_EQ(core::Query(requests[1], "filter"), "(region eq " + base + "p/regions/)");

  // A region written as its path or link filters by the region it names.
  for (const std::string& region : {std::string("projects/p/regions/zo-vuruder1"), base + "p/regions/zo-vuruder1"}) {
    SCOPED_TRACE(region);
    f.cloud->ClearRequests();
    f.cloud->Script({.method = "zones.list"}, Answer::JSON({{"items", {{{"name", "zo-vuruder1-a"}}}}}));
    auto linked = f.Read("zentara_compute_zones", {{"region", region}});
    ASSERT_TRUE(linked) << linked.error().Message();
    // The state keeps the text the user wrote, while the filter below uses the link built from its
    // last segment.
    EXPECT_EQ(StateAt(*linked, "region"), region);
    ASSERT_EQ(f.cloud->Requests().size(), 1u);
    EXPECT_EQ(core::Query(f.cloud->Requests()[0], "filter"), "(region eq " + base + "p/regions/zo-vuruder1)");
  }
}

TEST(ComputeCatalogueLookups, RegionInstanceGroupReadsItsMembers) {
  ComputeLookups f;
  // The region comes from the provider's settings, so the reads below can name the group alone.
  ASSERT_TRUE(f.Start({{"region", "r1"}}));
  // The group is stored with Put because three reads fetch it; the member listing is scripted anew
  // before each of them, as its answer changes.
  f.cloud->Put("compute/v1/projects/p/regions/r1/instanceGroups/g", {{"selfLink", "g-link"}, {"size", 2}});
  f.cloud->Script({.method = "regionInstanceGroups.listInstances"},
                  Answer::JSON({{"items",
                                 {{{"instance", "vm-1"}, {"status", "RUNNING"},
                                   {"namedPorts", {{{"name", "http"}, {"port", 80}}}}},
                                  {{"instance", "vm-2"}, {"status", "STOPPED"}}}}}));
  auto s = f.Read("zentara_compute_region_instance_group", {{"name", "g"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/regions/r1/instanceGroups/g");
  EXPECT_EQ(StateAt(*s, "size"), "2");
  EXPECT_EQ(StateAt(*s, "instances.0.named_ports.0.port"), "80");
  // The second member was sent without namedPorts and must still have a list, of length 0.
  EXPECT_EQ(StateAt(*s, "instances.1.named_ports.#"), "0");
  EXPECT_EQ(StateAt(*s, "instances.1.status"), "STOPPED");
  auto calls = f.cloud->Requests();
  ASSERT_EQ(calls.size(), 2u);
  // The first call fetches the group and the second lists its members, so the body to check is
  // that of the second.
  EXPECT_EQ(json::parse(calls[1].body), (json{{"instanceState", "ALL"}}));

  // The group is still found and only its listing answers 404, so the read succeeds with no
  // instances. The 403 that follows must fail the read instead.
  f.cloud->Script({.method = "regionInstanceGroups.listInstances"}, Answer::Error(404, "none", "notFound"));
  s = f.Read("zentara_compute_region_instance_group", {{"name", "g"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "instances.#"), "0");

  f.cloud->Script({.method = "regionInstanceGroups.listInstances"}, Answer::Error(403, "boom", "forbidden"));
  s = f.Read("zentara_compute_region_instance_group", {{"name", "g"}});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("Error reading RegionInstanceGroup Members: ")) << s.error().Message();

  // No group of this name was stored, so the first call already finds nothing. The read then
  // succeeds with an empty state and does not report an error.
  s = f.Read("zentara_compute_region_instance_group", {{"name", "absent"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());
}

}  // namespace
}  // namespace provider::datasources
