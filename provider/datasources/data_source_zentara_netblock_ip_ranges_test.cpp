/*
 * Drives the netblock read end to end: fixed kinds must answer without a request, and published
 * kinds must walk scripted resolver answers in the right order. The fixture points the record
 * hosts and the transport at a loopback fake, then wraps the read in a data source that the
 * harness runs as a host would. A test queues its answers before it reads, then compares the names
 * fetched and the lists stored. Failure tests call the read directly, so that they can look at the
 * data it leaves behind. The last test drops the fixture and checks the transport and hosts of the
 * registered read.
 */
#include "provider/datasources/data_source_zentara_netblock_ip_ranges.h"

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/vz/resource_data.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/generated_resource.h"
#include "provider/core/provider.h"
#include "provider/core/written_out_resources.h"
#include "provider/datasources/datasource_test_support.h"

namespace provider::datasources {
namespace {

using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Match;

// The resolver's JSON answer carrying one TXT record, between the version
// and "all" entries that published records hold (the answer's punctuation
// touches them).
std::string NetblockAnswer(const std::string& txt) {
  return nlohmann::json{{"Status", 0}, {"Answer", {{{"type", 16}, {"data", "\"v=spf1 " + txt + " ~all\""}}}}}.dump();
}

class NetblockRanges : public core::CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    // The port exists only once the base SetUp has started the fake. The text is kept in a member
    // because the hosts hold string_views: a temporary here would leave source.hosts.resolver
    // dangling.
    resolver = "127.0.0.1:" + std::to_string(cloud->Port());
    source.hosts = {.cloud_netblocks = "first.test", .zentara_netblocks = "spf.test", .resolver = resolver};
    source.transport = base;
    // The schema is the one built for the real name, with only the read replaced. The read
    // captures the fixture and sees source as it is at the time of the call.
    schema = std::make_shared<platform::vz::Resource>(*core::BuildInlineDataSource(
        "zentara_netblock_ip_ranges",
        [this](platform::vz::ResourceData& d, const platform::vz::Meta& meta) -> platform::Status {
          TV_TRY(const core::Config* config, core::ConfigOf(meta));
          return dataSourceZentaraNetblockIpRangesReadFrom(source, d, *config);
        }));
  }
  void Records(const std::vector<std::string>& texts) {
    // The match names the method and path but not the record, so answers go out in the order
    // queued, whichever name is asked for. Texts must be listed in the expected fetch order.
    for (const std::string& t : texts)
      cloud->Script({.http_method = "GET", .path = "/resolve"}, {.body = NetblockAnswer(t)});
  }
  std::vector<std::string> Fetched() const {
    std::vector<std::string> names;
    // The query holds decoded values, so an escaped "a&type=A" comes back as one name. The type
    // check runs for each request and would notice a name that smuggled in a type of its own.
    for (const auto& r : cloud->Requests()) {
      EXPECT_EQ(r.query.find("type")->second, "TXT");
      names.push_back(r.query.find("name")->second);
    }
    return names;
  }
  // Lists are flattened in the state as "key.0", "key.1" and so on. Counting stops at the first
  // index that is not there, so an absent list and an empty one both give an empty vector.
  std::vector<std::string> List(const platform::vz::InstanceState& s, const std::string& key) {
    std::vector<std::string> out;
    for (int i = 0; s.attributes.contains(key + "." + std::to_string(i)); ++i)
      out.push_back(s.attributes.at(key + "." + std::to_string(i)));
    return out;
  }

  // Backs the string_view in source.hosts, so it must not change while source is in use.
  std::string resolver;
  NetblockSource source;
  std::shared_ptr<platform::vz::Resource> schema;
  DataSourceHarness h;
};

TEST_F(NetblockRanges, FixedKindsAskNoOneAndUnknownKindsFail) {
  struct Case {
    std::string range_type;
    std::vector<std::string> ipv4;
  };
  const Case cases[] = {
      {"health-checkers", {"35.191.0.0/16", "130.211.0.0/22"}},
      {"legacy-health-checkers", {"35.191.0.0/16", "209.85.152.0/22", "209.85.204.0/22"}},
      {"restricted-zentaraapis", {"199.36.153.4/30"}},
      {"private-zentaraapis", {"199.36.153.8/30"}},
      {"dns-forwarders", {"35.199.192.0/19"}},
      {"ozra-forwarders", {"35.235.240.0/20"}},
  };
  for (const Case& c : cases) {
    auto s = h.Read(schema, {{"range_type", c.range_type}});
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->id, "netblock-ip-ranges-" + c.range_type);
    EXPECT_EQ(List(*s, "cidr_blocks_ipv4"), c.ipv4) << c.range_type;
    EXPECT_EQ(List(*s, "cidr_blocks"), c.ipv4) << c.range_type;
    EXPECT_EQ(List(*s, "cidr_blocks_ipv6"), std::vector<std::string>{}) << c.range_type;
  }
  auto bad = h.Read(schema, {{"range_type", "x"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "Unknown range_type: x");
  // One check at the end covers the six fixed kinds and the unknown one.
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST_F(NetblockRanges, TheWalkIsBreadthFirstFromTheIncludesOfTheFirstRecord) {
  Records({"ip4:1.1.1.1/32 include:a include:b ?all", "ip4:10.0.0.0/8 include:c",
           " ip6:2001:db8::/32", "ip4:192.0.2.0/24"});
  auto s = h.Read(schema, nlohmann::json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "netblock-ip-ranges-cloud-netblocks");
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"first.test", "a", "b", "c"}));
  EXPECT_EQ(List(*s, "cidr_blocks"), (std::vector<std::string>{"10.0.0.0/8", "2001:db8::/32", "192.0.2.0/24"}));
  EXPECT_EQ(List(*s, "cidr_blocks_ipv4"), (std::vector<std::string>{"10.0.0.0/8", "192.0.2.0/24"}));
  EXPECT_EQ(List(*s, "cidr_blocks_ipv6"), (std::vector<std::string>{"2001:db8::/32"}));

  // Without this, Fetched() would list the four names of the first walk too.
  cloud->ClearRequests();
  Records({"include:z", "ip6:2001:db8:1::/48"});
  auto own = h.Read(schema, {{"range_type", "zentara-netblocks"}});
  ASSERT_TRUE(own) << own.error().Message();
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"spf.test", "z"}));
  EXPECT_EQ(List(*own, "cidr_blocks_ipv4"), std::vector<std::string>{});
}

TEST_F(NetblockRanges, NamesAreEscapedAndEachRecordIsFetchedOnce) {
  // A record that includes itself, the first record and a name that would
  // add a query parameter of its own.
  Records({"include:a include:a&type=A", "include:a include:first.test ip4:10.0.0.0/8 include:a&type=A",
           "ip4:192.0.2.0/24"});
  // Three answers are enough: record a names itself, first.test and "a&type=A", all already
  // fetched or queued, so the third answer goes to "a&type=A" and the walk ends there.
  auto s = h.Read(schema, nlohmann::json::object());
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"first.test", "a", "a&type=A"}));
  // Only the raw target shows the escaping. Unescaped, the request would read
  // name=a&type=A&type=TXT and ask for record a again.
  EXPECT_NE(cloud->Requests()[2].target.find("name=a%26type%3DA&type=TXT"), std::string::npos)
      << cloud->Requests()[2].target;
  EXPECT_EQ(List(*s, "cidr_blocks"), (std::vector<std::string>{"10.0.0.0/8", "192.0.2.0/24"}));
}

TEST_F(NetblockRanges, AFailedFetchOrAnEndlessChainStoresNothing) {
  Records({"include:a include:b include:c", "ip4:10.0.0.0/8", "ip4:10.1.0.0/16"});
  cloud->Script({.http_method = "GET", .path = "/resolve"}, {.drop = true});
  // Called without the harness so that d can be examined after the failure. By then a and b have
  // yielded two ranges, and neither may reach d when the fetch of c is dropped.
  platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&schema->schema, nlohmann::json::object());
  auto st = dataSourceZentaraNetblockIpRangesReadFrom(source, d, h.config);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("Error to retrieve the domains list: ")) << st.error().Message();
  EXPECT_TRUE(d.Id().empty());
  EXPECT_EQ(d.Get("cidr_blocks"), nlohmann::json::array());

  cloud->ClearRequests();
  // Each answer includes a name not seen before, so the chain never ends by itself. Fetch 50 asks
  // for r48, whose answer names r49, and the walk must fail rather than make fetch 51. The five
  // spare answers make sure that the limit, not a lack of answers, stops it.
  for (int i = 0; i < kMaxNetblockFetches + 5; ++i)
    Records({"ip4:10.0.0." + std::to_string(i) + "/32 include:r" + std::to_string(i)});
  auto chain = h.Read(schema, nlohmann::json::object());
  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error().Message(), "Error from _cloud-netblocks: the records name more than 50 records to fetch");
  EXPECT_EQ(cloud->Requests().size(), static_cast<std::size_t>(kMaxNetblockFetches));

  // Now the first fetch itself fails, and the message has a different prefix from that of the
  // dropped include above.
  cloud->Stop();
  auto gone = h.Read(schema, nlohmann::json::object());
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Message().starts_with("Error from _cloud-netblocks: ")) << gone.error().Message();
}

// An error page is no record: read as one it would give empty (or made-up)
// lists of ranges where the published ones are, so the read fails instead.
TEST_F(NetblockRanges, AnAnswerWithAFailureStatusFailsTheRead) {
  struct Case {
    std::string what;
    int failing_fetch;  // which fetch gets the error page
    int status;
  };
  const Case cases[] = {
      {"the first record", 0, 404},
      {"an included record", 1, 503},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cloud->ClearRequests();
    if (c.failing_fetch == 1) Records({"include:a"});
    cloud->Script({.http_method = "GET", .path = "/resolve"},
                  {.status = c.status, .body = "<html>ip4:10.9.9.0/24 not found</html>"});
    platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&schema->schema, nlohmann::json::object());
    auto st = dataSourceZentaraNetblockIpRangesReadFrom(source, d, h.config);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(),
              "Error from _cloud-netblocks: the resolver answered with HTTP status " + std::to_string(c.status));
    EXPECT_TRUE(d.Id().empty());
    EXPECT_EQ(d.Get("cidr_blocks"), nlohmann::json::array());
    // The failing fetch must be the last: one request for the 404, two for the 503. A retry would
    // raise the count.
    EXPECT_EQ(cloud->Requests().size(), static_cast<std::size_t>(c.failing_fetch + 1));
  }
}

// Every request the provider's transport is handed, answered with one record;
// a request that goes round it is never seen here.
class ResolverOnTheProvidersTransport : public platform::http::Transport {
 public:
  // The request is stored before the size is tested, so the first sees size 1 and gets the
  // include; later ones get a range without includes, which ends the walk after two fetches.
  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& request) override {
    requests.push_back(request);
    platform::http::Response res;
    res.status = 200;
    res.body = NetblockAnswer(requests.size() == 1 ? "include:next.test" : "ip4:10.0.0.0/8");
    return res;
  }
  std::vector<platform::http::Request> requests;
};

TEST(NetblockRangesOfTheProvider, TheResolverIsAskedThroughTheTransportTheProviderIsBuiltOn) {
  // Should the read go round the provider's transport, its client meets a
  // proxy on a loopback port that nothing serves, not the network.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
    saved.emplace_back(name, platform::LookupEnv(name));
  for (const char* name : {"https_proxy", "HTTPS_PROXY"}) (void)platform::Setenv(name, "http://127.0.0.1:9");
  for (const char* name : {"no_proxy", "NO_PROXY"}) (void)platform::Unsetenv(name);
  // A destructor does the restoring because a failed ASSERT returns from the test early. A
  // variable that was unset before is unset again rather than left empty.
  struct Restore {
    std::vector<std::pair<std::string, std::optional<std::string>>>& saved;
    ~Restore() {
      for (const auto& [name, value] : saved) (void)(value ? platform::Setenv(name, *value) : platform::Unsetenv(name));
    }
  } restore{saved};

  auto transport = std::make_shared<ResolverOnTheProvidersTransport>();
  torvane_testing::FakeClock clock;
  auto provider = core::providerWithoutTables({.baseTransport = transport, .clock = &clock});
  // The registered read is used as it stands, with no source passed in, so the URL checked below
  // comes from kNetblockRecordHosts.
  provider->data_sources.insert_or_assign(
      "zentara_netblock_ip_ranges",
      *core::BuildInlineDataSource("zentara_netblock_ip_ranges", dataSourceZentaraNetblockIpRangesRead));
  // The token gives the provider a credential that a read through its own client could send along,
  // which the final header check would catch.
  ASSERT_TRUE(provider->Configure({nlohmann::json{{"project", "p"}, {"access_token", "token-1"}}}));
  auto s = provider->ReadDataSource("zentara_netblock_ip_ranges", platform::vz::ResourceConfig{nlohmann::json::object()});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->attributes.at("cidr_blocks.0"), "10.0.0.0/8");
  ASSERT_EQ(transport->requests.size(), 2u);
  EXPECT_EQ(transport->requests[0].url, "https://" + std::string(kNetblockRecordHosts.resolver) +
                                            "/resolve?name=" + std::string(kNetblockRecordHosts.cloud_netblocks) +
                                            "&type=TXT");
  // A plain request: no credentials of the provider's client.
  for (const auto& r : transport->requests) EXPECT_FALSE(r.header.Has("Authorization")) << r.url;
}

}  // namespace
}  // namespace provider::datasources
