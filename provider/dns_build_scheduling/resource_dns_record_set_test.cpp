/*
 * Drives the record set resource through create, read, update, delete and import against a fake
 * DNS service, and checks both the state left behind and the requests sent. A test seeds zones and
 * sets through `dns`, scripts failures on `cloud`, acts through a harness, then reads the recorded
 * requests back. Harnesses made in one test share the cloud but keep separate state. Requests pile
 * up during a test, so the recording is cleared wherever earlier ones would spoil a count.
 */
#include "provider/dns_build_scheduling/resource_dns_record_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/vz/harness.h"
#include "platform/vz/provider.h"
#include "provider/core/cloud_test_support.h"
#include "provider/core/config_loading.h"
#include "provider/core/provider.h"
#include "provider/dns_build_scheduling/dns_cloud_test.h"
#include "testing/fake_clock.h"

namespace provider::dns_build_scheduling {
namespace {

using dnstest::DnsCloud;
using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::FakeCloud;
using torvane_testing::fakecloud::Recorded;
using Strings = std::vector<std::string>;

json RecordSet(json extra = json::object()) {
  json c = {{"managed_zone", "z1"}, {"name", "www.example.com."}, {"type", "A"}, {"ttl", 300},
            {"rrdatas", {"192.0.2.1"}}};
  c.update(extra);
  return c;
}

class RecordSetTest : public ::testing::Test {
 protected:
  // The order matters: `dns` is built on `*cloud`, so the fake has to be moved into the fixture
  // first. The page size is not held by the fixture, so it is reset here and in TearDown to keep
  // one test's paging out of the next.
  void SetUp() override {
    std::optional<core::TestCloud> c = core::StartTestCloud({.services = {&DnsCloud::Service()}}, &clock);
    ASSERT_TRUE(c);
    cloud = std::move(c->fake);
    transport = std::move(c->transport);
    dns.emplace(*cloud);
    dns->PutZone("p", "z1", "example.com.");
    dnstest::SetDnsPageSize(0);
  }
  void TearDown() override { dnstest::SetDnsPageSize(0); }

  // Each call builds a fresh provider over the shared transport and clock, so a second harness
  // starts without state but meets whatever the first one left in the cloud. The resource has to
  // be registered before the harness is made from the provider.
  platform::vz::Harness Harness() {
    core::LoadEnv env{.baseTransport = transport, .clock = &clock};
    auto p = core::providerWithoutTables(env);
    p->resources.emplace("zentara_dns_record_set", *resourceDnsRecordSet());
    platform::vz::Harness h(*p, "zentara_dns_record_set");
    platform::Status configured = h.Configure(
        {{"access_token", "tok-dns"}, {"project", "p"}, {"dns_custom_endpoint", cloud->URL() + "dns/v1/"}});
    // gtest's ASSERT macros return nothing and so cannot be used in a function that returns a
    // value; EXPECT records the failure and goes on.
    EXPECT_TRUE(configured) << configured.error().What();
    return h;
  }
  // Filters by API method name, such as "changes.create", in the order recorded. The entries are
  // copies, so they outlast a later ClearRequests().
  std::vector<Recorded> Calls(std::string_view method) const {
    std::vector<Recorded> out;
    for (const Recorded& r : cloud->Requests())
      if (r.method == method) out.push_back(r);
    return out;
  }
  Strings Methods() const {
    Strings out;
    for (const Recorded& r : cloud->Requests()) out.push_back(r.method);
    return out;
  }
  static json Body(const Recorded& r) { return json::parse(r.body); }

  // Members are destroyed in reverse order: `dns` goes before the cloud it was built on, and the
  // clock, whose address SetUp hands out, goes last.
  torvane_testing::FakeClock clock;
  std::unique_ptr<FakeCloud> cloud;
  platform::http::TransportPtr transport;
  std::optional<DnsCloud> dns;
};

TEST_F(RecordSetTest, ACreateReplacesTheSetOfItsNameAndTypeInTheSameChange) {
  const json old_www = {{"name", "www.example.com."}, {"type", "A"}, {"ttl", 60}, {"rrdatas", {"192.0.2.9"}}};
  const json other_type = {{"name", "www.example.com."}, {"type", "TXT"}, {"ttl", 60}, {"rrdatas", {"\"t\""}}};
  const json other_case = {{"name", "WWW.example.com."}, {"type", "A"}, {"ttl", 60}, {"rrdatas", {"192.0.2.8"}}};
  for (const json& rs : {old_www, other_type, other_case}) dns->PutRecordSet("p", "z1", rs);
  // The matching set is on the second page: every page is searched.
  dnstest::SetDnsPageSize(1);

  auto h = Harness();
  auto applied = h.Apply(RecordSet());
  ASSERT_TRUE(applied) << applied.error().Message();
  // The deletion and the addition travel in one change, so the old set is not dropped in a request
  // of its own.
  ASSERT_EQ(Calls("changes.create").size(), 1u);
  const json change = Body(Calls("changes.create").at(0));
  EXPECT_EQ(change["deletions"][0]["rrdatas"], old_www["rrdatas"]);
  EXPECT_EQ(change["deletions"].size(), 1u) << change.dump();
  // The extra pair of braces makes an array holding one object, which is the shape of `additions`.
  EXPECT_EQ(change["additions"], (json{{{"name", "www.example.com."}, {"type", "A"}, {"ttl", 300},
                                        {"rrdatas", {"192.0.2.1"}}}}));
  EXPECT_EQ(h.State()->id, "z1/www.example.com./A");
  // RecordSet() names no project; "p" comes from the provider configuration in Harness().
  EXPECT_EQ(h.Attr("project"), "p");
  // Pending at the first poll, done at the second.
  EXPECT_EQ(Calls("changes.get").size(), 2u);
  // Three sets were seeded, one was deleted and one added: 3 - 1 + 1 = 3.
  EXPECT_EQ(dns->RecordSets("p", "z1").size(), 3u) << "the other type and the other case stay";
}

TEST_F(RecordSetTest, AFailedWaitKeepsTheIdAndAFailedListSendsNoChange) {
  auto h = Harness();
  // The refusal hits the poll, after the change itself was accepted, so the set already exists in
  // the cloud. Losing the id here would leave it untracked; with the id kept, the refresh below
  // reads back the ttl of 300 that the create sent.
  cloud->Script({.method = "changes.get"}, Answer::Error(403, "no access to changes", "forbidden"));
  auto failed = h.Apply(RecordSet());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().Message(), ::testing::StartsWith("Error waiting for Zentara DNS change: "));
  ASSERT_TRUE(h.Exists());
  EXPECT_EQ(h.State()->id, "z1/www.example.com./A");
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("ttl"), "300") << "the next read finds what the change made";

  auto other = Harness();
  // Without this, the first harness's "changes.create" would still be recorded and break the
  // emptiness check below.
  cloud->ClearRequests();
  cloud->Script({.method = "resourceRecordSets.list"}, Answer::Error(403, "no listing", "forbidden"));
  auto unlisted = other.Apply(RecordSet({{"name", "mail.example.com."}}));
  ASSERT_FALSE(unlisted);
  EXPECT_THAT(unlisted.error().Message(), ::testing::StartsWith("Error retrieving record sets for \"z1\": "));
  // Without a listing the create cannot know which set it must delete, so it stops before any
  // change and leaves no id.
  EXPECT_TRUE(Calls("changes.create").empty());
  EXPECT_FALSE(other.Exists());
}

TEST_F(RecordSetTest, DataThatDifferOnlyInQuotesCaseOrAddressFormPlanNothing) {
  // `stored` is applied first, `planned` is then compared with it, and `empty` tells whether the
  // plan should find nothing to do. The last two cases expect a difference, so a comparison that
  // called everything equal would fail on them.
  struct Case {
    const char* name;
    json stored, planned;
    bool empty;
  } cases[] = {
      {"quotes", RecordSet({{"type", "TXT"}, {"rrdatas", {"\"v=spf1 -all\""}}}),
       RecordSet({{"type", "TXT"}, {"rrdatas", {"v=spf1 -all"}}}), true},
      {"case", RecordSet({{"type", "CNAME"}, {"rrdatas", {"Host.Example.com."}}}),
       RecordSet({{"type", "CNAME"}, {"rrdatas", {"host.example.com."}}}), true},
      {"AAAA forms", RecordSet({{"type", "AAAA"}, {"rrdatas", {"2001:db8::1"}}}),
       RecordSet({{"type", "AAAA"}, {"rrdatas", {"2001:0db8:0:0:0:0:0:1"}}}), true},
      {"another datum", RecordSet({{"rrdatas", {"192.0.2.1"}}}), RecordSet({{"rrdatas", {"192.0.2.2"}}}), false},
      {"another count", RecordSet({{"rrdatas", {"192.0.2.1"}}}),
       RecordSet({{"rrdatas", {"192.0.2.1", "192.0.2.2"}}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = Harness();
    ASSERT_TRUE(h.Apply(c.stored));
    auto plan = h.Plan(c.planned);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_EQ(plan->Empty(), c.empty);
    // The cases share one cloud, so each removes its set and the next begins with an empty zone.
    ASSERT_TRUE(h.Destroy());
  }
}

// The service answers record data in its own order: data in another order
// are the same set, and a change deletes the set as it was read.
TEST_F(RecordSetTest, RecordDataInAnyOrderAreOneSet) {
  auto h = Harness();
  const json unsorted = RecordSet({{"rrdatas", {"192.0.2.2", "192.0.2.1"}}});
  ASSERT_TRUE(h.Apply(unsorted));
  EXPECT_EQ(h.Attr("rrdatas.0"), "192.0.2.1") << "as the service answers them";
  // The first configuration has the order that was applied, the second the order the service
  // answers; neither may show a difference.
  for (const json& config : {unsorted, RecordSet({{"rrdatas", {"192.0.2.1", "192.0.2.2"}}})}) {
    auto plan = h.Plan(config);
    ASSERT_TRUE(plan) << plan.error().Message();
    // gtest evaluates the streamed text only when the check fails, so the first attribute of an
    // empty plan is never read.
    EXPECT_TRUE(plan->Empty()) << config.dump() << ": " << plan->attributes.begin()->first;
  }
  cloud->ClearRequests();
  auto updated = h.Apply(RecordSet({{"ttl", 600}, {"rrdatas", {"192.0.2.3", "192.0.2.2", "192.0.2.1"}}}));
  ASSERT_TRUE(updated) << updated.error().Message();
  ASSERT_EQ(Calls("changes.create").size(), 1u);
  EXPECT_EQ(Body(Calls("changes.create").at(0))["deletions"][0]["rrdatas"], (json{"192.0.2.1", "192.0.2.2"}));
  auto again = h.Plan(RecordSet({{"ttl", 600}, {"rrdatas", {"192.0.2.3", "192.0.2.2", "192.0.2.1"}}}));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty());
  ASSERT_TRUE(h.Destroy());
  EXPECT_TRUE(dns->RecordSets("p", "z1").empty());
}

TEST_F(RecordSetTest, AReadOfNoSetIsGoneAndOfTwoIsAnError) {
  auto h = Harness();
  ASSERT_TRUE(h.Apply(RecordSet()));
  // A listing with two sets of the same name and type gives the read no single set to store, so it
  // reports the count instead of picking one.
  cloud->Script({.method = "resourceRecordSets.list"},
                Answer::JSON({{"rrsets", {RecordSet(), RecordSet()}}}));
  auto two = h.Refresh();
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().Message(), "Only expected 1 record set, got 2");

  cloud->Remove("dns/v1/projects/p/managedZones/z1/rrsets/www.example.com./A");
  // The scripted answer is used up by now. This read finds no set, which clears the state and is
  // not an error.
  ASSERT_TRUE(h.Refresh());
  EXPECT_FALSE(h.Exists());
}

TEST_F(RecordSetTest, AnUpdateDeletesTheStoredSetAndAddsThePlannedOne) {
  auto h = Harness();
  ASSERT_TRUE(h.Apply(RecordSet()));
  cloud->ClearRequests();
  auto updated = h.Apply(RecordSet({{"ttl", 600}}));
  ASSERT_TRUE(updated) << updated.error().Message();
  EXPECT_FALSE(updated->RequiresNew());
  ASSERT_EQ(Calls("changes.create").size(), 1u);
  const json change = Body(Calls("changes.create").at(0));
  // The deletion carries the old ttl of 300 and the addition the new 600: the stored values, not
  // the planned ones, describe what is to be removed.
  EXPECT_EQ(change["deletions"], (json{{{"name", "www.example.com."}, {"type", "A"}, {"ttl", 300},
                                        {"rrdatas", {"192.0.2.1"}}}}));
  EXPECT_EQ(change["additions"], (json{{{"name", "www.example.com."}, {"type", "A"}, {"ttl", 600},
                                        {"rrdatas", {"192.0.2.1"}}}}));
  EXPECT_EQ(h.Attr("ttl"), "600");
}

TEST_F(RecordSetTest, TheApexNameServersAreForgottenAndAGoneSetIsDeleted) {
  const json apex = {{"name", "example.com."}, {"type", "NS"}, {"ttl", 21600}, {"rrdatas", {"ns-1.example.net."}}};
  dns->PutRecordSet("p", "z1", apex);
  auto h = Harness();
  ASSERT_TRUE(h.Import("z1/example.com./NS"));
  ASSERT_TRUE(h.Refresh());
  EXPECT_EQ(h.Attr("ttl"), "21600");
  cloud->ClearRequests();
  ASSERT_TRUE(h.Destroy());
  EXPECT_FALSE(h.Exists());
  // The record is of type NS and its name equals the zone's own, "example.com.", so looking up the
  // zone is enough: no change is sent and only the state is dropped.
  EXPECT_EQ(Methods(), (Strings{"managedZones.get"}));
  EXPECT_EQ(dns->RecordSets("p", "z1").size(), 1u);

  // An NS set below the apex is deleted like any other.
  auto sub = Harness();
  ASSERT_TRUE(sub.Apply(RecordSet({{"name", "sub.example.com."}, {"type", "NS"}, {"rrdatas", {"ns.sub.net."}}})));
  ASSERT_TRUE(sub.Destroy());
  // The one set left is the apex seeded above; the one for "sub.example.com." is gone.
  EXPECT_EQ(dns->RecordSets("p", "z1").size(), 1u);

  // A change answered 404 counts as deleted, with nothing to wait for.
  auto gone = Harness();
  ASSERT_TRUE(gone.Apply(RecordSet()));
  cloud->ClearRequests();
  cloud->Script({.method = "changes.create"}, Answer::Error(404, "zone gone", "notFound"));
  ASSERT_TRUE(gone.Destroy());
  EXPECT_FALSE(gone.Exists());
  EXPECT_TRUE(Calls("changes.get").empty());
}

TEST_F(RecordSetTest, ThreeAndFourPartIdsImportAndOthersAreRefused) {
  // Project "q" differs from the provider's "p", so the four-part import below passes only if the
  // project is taken from the id.
  dns->PutZone("q", "z2", "example.org.");
  dns->PutRecordSet("p", "z1", {{"name", "www.example.com."}, {"type", "A"}, {"ttl", 60}, {"rrdatas", {"192.0.2.5"}}});
  dns->PutRecordSet("q", "z2", {{"name", "a.example.org."}, {"type", "A"}, {"ttl", 70}, {"rrdatas", {"192.0.2.6"}}});
  auto three = Harness();
  ASSERT_TRUE(three.Import("z1/www.example.com./A"));
  EXPECT_EQ(three.State()->id, "z1/www.example.com./A");
  EXPECT_EQ(three.Attr("project"), "p");
  // The address comes from the seeded set, so an import also reads the record and does not just
  // split the id.
  EXPECT_EQ(three.Attr("rrdatas.0"), "192.0.2.5");

  auto four = Harness();
  ASSERT_TRUE(four.Import("q/z2/a.example.org./A"));
  EXPECT_EQ(four.State()->id, "z2/a.example.org./A");
  EXPECT_EQ(four.Attr("project"), "q");
  EXPECT_EQ(four.Attr("ttl"), "70");

  // Two parts and five parts: one too few and one too many for the accepted three and four.
  for (const char* id : {"z1/www.example.com.", "p/z1/www.example.com./A/x"}) {
    SCOPED_TRACE(id);
    auto h = Harness();
    auto refused = h.Import(id);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().Message(), ::testing::StartsWith("Invalid dns record specifier. Expecting "));
  }
}

}  // namespace
}  // namespace provider::dns_build_scheduling
