/*
 * Runs the two DNS data sources against a fake cloud and checks the resulting state, the error
 * text and the requests sent. Each test starts its own VersionLookupCloud, loads zones and keys
 * into it or plants a raw answer with Script, then reads by data source name. Start is asserted
 * before the fake is touched. StateAt looks values up by flattened path, where "#" stands for a
 * list's length and "<unset>" for a missing value.
 */
#include "provider/datasources/data_source_dns_keys.h"

#include <gtest/gtest.h>

#include "provider/core/engine_test_support.h"
#include "provider/datasources/version_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;
using torvane_testing::fakecloud::Match;

// Builds a key in the API's own spelling, with fixed length, creation time and active state, so a
// test varies just the members that decide the list and the record. Text fields derive from id:
// "1" gives "pk-1" and "key 1".
json Key(const std::string& id, const std::string& type, const std::string& algorithm, int tag, json digests) {
  return {{"id", id},           {"type", type},       {"algorithm", algorithm}, {"keyTag", tag},
          {"digests", digests}, {"isActive", true},   {"keyLength", 2048},      {"publicKey", "pk-" + id},
          {"creationTime", "2026-01-02T03:04:05Z"},    {"description", "key " + id}};
}

TEST(DnsKeys, KeySigningKeysGetTheRecordOfTheirFirstDigestOnly) {
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start());
  f.dns->PutZone("p", "z", "example.com.");
  f.dns->PutDnsKey("p", "z", Key("1", "keySigning", "rsasha256", 42,
                                 {{{"type", "sha256"}, {"digest", "ABC"}}, {{"type", "sha1"}, {"digest", "DEF"}}}));
  f.dns->PutDnsKey("p", "z", Key("2", "keySigning", "ecdsap384sha384", 7, {{{"type", "sha384"}, {"digest", "D4"}}}));
  f.dns->PutDnsKey("p", "z", Key("3", "keySigning", "rsasha256", 9,
                                 {{{"type", "gost"}, {"digest", "G"}}, {{"type", "sha256"}, {"digest", "S"}}}));
  f.dns->PutDnsKey("p", "z", Key("4", "keySigning", "rsasha256", 11, json::array()));
  f.dns->PutDnsKey("p", "z", Key("5", "keySigning", "dsa", 12, {{{"type", "sha256"}, {"digest", "S"}}}));
  f.dns->PutDnsKey("p", "z", Key("6", "zoneSigning", "rsasha256", 13, {{{"type", "sha256"}, {"digest", "Z"}}}));
  // Type otherSigning matches neither filter, so this key must appear in neither list.
  f.dns->PutDnsKey("p", "z", Key("7", "otherSigning", "rsasha256", 14, json::array()));

  auto s = f.Read("zentara_dns_keys", {{"managed_zone", "z"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/managedZones/z");
  EXPECT_EQ(StateAt(*s, "project"), "p");
  // Seven keys are stored; 6 is zone-signing and 7 has another type, which leaves five, in the
  // order they were added.
  EXPECT_EQ(StateAt(*s, "key_signing_keys.#"), "5");
  struct Case {
    int index;
    std::string ds_record, digests;
  } cases[] = {
      {0, "42 8 2 ABC", "2"},
      {1, "7 14 4 D4", "1"},
      {2, "<unset>", "2"},  // the first digest's type is unknown; a later known one makes no record
      {3, "<unset>", "0"},  // no digests, no record
      {4, "<unset>", "1"},  // an algorithm without a number
  };
  // Both values are checked for every row, since a key without a record must still keep its block
  // and digests.
  for (const Case& c : cases) {
    const std::string at = "key_signing_keys." + std::to_string(c.index) + ".";
    EXPECT_EQ(StateAt(*s, at + "ds_record"), c.ds_record) << c.index;
    EXPECT_EQ(StateAt(*s, at + "digests.#"), c.digests) << c.index;
  }
  EXPECT_EQ(StateAt(*s, "key_signing_keys.0.key_tag"), "42");
  EXPECT_EQ(StateAt(*s, "key_signing_keys.0.key_length"), "2048");
  EXPECT_EQ(StateAt(*s, "key_signing_keys.0.is_active"), "true");
  EXPECT_EQ(StateAt(*s, "key_signing_keys.0.public_key"), "pk-1");
  EXPECT_EQ(StateAt(*s, "key_signing_keys.0.digests.1.type"), "sha1");
  EXPECT_EQ(StateAt(*s, "zone_signing_keys.#"), "1");
  EXPECT_EQ(StateAt(*s, "zone_signing_keys.0.id"), "6");
  EXPECT_EQ(StateAt(*s, "zone_signing_keys.0.ds_record"), "<unset>");
  // One list request serves both key lists.
  EXPECT_EQ(f.Requests(), std::vector<std::string>{"GET dns/v1/projects/p/managedZones/z/dnsKeys"});

  // The read drops these errors, so the messages are checked by calling generateDSRecord directly.
  auto failed = generateDSRecord(Key("8", "keySigning", "rsasha256", 1, {{{"type", "md5"}, {"digest", "M"}}}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "DNSSEC Digest type for md5 not found");
  // sha1 is a known digest type, so the algorithm is the one thing that can fail.
  failed = generateDSRecord(Key("9", "keySigning", "dsa", 1, {{{"type", "sha1"}, {"digest", "M"}}}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "DNSSEC Algorithm number for dsa not found");
}

TEST(DnsKeys, ReadsTheFirstPageOnlyAndSkipsNullEntries) {
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start());
  // A scripted answer is used because it must hold null entries and a continuation token. The null
  // comes first in both lists, so code that took element 0 would fail here.
  f.cloud->Script({.method = "dnsKeys.list"},
                  Answer::JSON({{"dnsKeys", {nullptr,
                                             {{"type", "keySigning"},
                                              {"algorithm", "rsasha1"},
                                              {"keyTag", 3},
                                              {"digests", {nullptr, {{"type", "sha1"}, {"digest", "X"}}}}}}},
                                {"nextPageToken", "more"}}));
  auto s = f.Read("zentara_dns_keys", {{"managed_zone", "z"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(StateAt(*s, "key_signing_keys.#"), "1");
  EXPECT_EQ(StateAt(*s, "key_signing_keys.0.digests.#"), "1");
  // keyTag 3, rsasha1 as 5, sha1 as 1, then the digest text of the first entry that isn't null.
  EXPECT_EQ(StateAt(*s, "key_signing_keys.0.ds_record"), "3 5 1 X");
  EXPECT_EQ(StateAt(*s, "zone_signing_keys.#"), "0");
  EXPECT_EQ(f.Requests().size(), 1u) << "the continuation token is not followed";
}

TEST(DnsKeys, ANameAndALinkReadTheSameZone) {
  VersionLookupCloud f;
  // The provider's project differs from the zone's, so a read that fell back to it would miss the
  // zone in P.
  ASSERT_TRUE(f.Start({{"project", "other"}}));
  f.dns->PutZone("P", "z", "example.com.");
  f.dns->PutDnsKey("P", "z", Key("1", "zoneSigning", "rsasha256", 1, json::array()));
  // The first form takes its project from the config; the other two carry it in the link and set
  // no project argument.
  for (const json& config :
       {json{{"managed_zone", "z"}, {"project", "P"}},
        json{{"managed_zone", "https://dns.example/dns/v1/projects/P/managedZones/z"}},
        json{{"managed_zone", "projects/P/managedZones/z"}}}) {
    auto s = f.Read("zentara_dns_keys", config);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->id, "projects/P/managedZones/z") << config.dump();
    EXPECT_EQ(StateAt(*s, "project"), "P") << config.dump();
    EXPECT_EQ(StateAt(*s, "zone_signing_keys.0.id"), "1") << config.dump();
  }
}

TEST(DnsKeys, AMissingZoneReadsNoKeysAndOtherFailuresAreErrors) {
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start());
  // This zone was never put in the fake, so the list call answers 404.
  auto s = f.Read("zentara_dns_keys", {{"managed_zone", "gone"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/managedZones/gone");
  EXPECT_EQ(StateAt(*s, "project"), "p");
  // Unset, not "0": the read returns before it stores either list.
  EXPECT_EQ(StateAt(*s, "key_signing_keys.#"), "<unset>");
  EXPECT_EQ(StateAt(*s, "zone_signing_keys.#"), "<unset>");

  // A 403 takes the other branch, where the API error is wrapped; the checks want both the prefix
  // and the original text.
  f.cloud->Script({.method = "dnsKeys.list"}, Answer::Error(403, "denied", "forbidden"));
  s = f.Read("zentara_dns_keys", {{"managed_zone", "z"}});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("error retrieving DNS keys: ")) << s.error().Message();
  EXPECT_NE(s.error().Message().find("denied"), std::string::npos) << s.error().Message();
}

TEST(DnsManagedZoneLookup, ReadsTheZoneAndReturnsTheApiErrorOfAMissingOne) {
  VersionLookupCloud f;
  ASSERT_TRUE(f.Start());
  // The zone is stored as a full JSON object because the test needs fields beyond the zone and DNS
  // names that PutZone is given elsewhere.
  f.cloud->Put(dns_build_scheduling::dnstest::DnsCloud::ZonePath("P", "z"),
               {{"name", "z"},
                {"dnsName", "example.com."},
                {"description", "the zone"},
                {"nameServers", {"ns1.example.", "ns2.example."}},
                {"visibility", "public"}});
  auto s = f.Read("zentara_dns_managed_zone", {{"name", "z"}, {"project", "P"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/P/managedZones/z");
  EXPECT_EQ(StateAt(*s, "dns_name"), "example.com.");
  EXPECT_EQ(StateAt(*s, "description"), "the zone");
  EXPECT_EQ(StateAt(*s, "name_servers.#"), "2");
  EXPECT_EQ(StateAt(*s, "name_servers.1"), "ns2.example.");
  EXPECT_EQ(StateAt(*s, "visibility"), "public");
  EXPECT_EQ(StateAt(*s, "project"), "P");
  EXPECT_EQ(f.Requests(), std::vector<std::string>{"GET dns/v1/projects/P/managedZones/z"});

  s = f.Read("zentara_dns_managed_zone", {{"name", "missing"}});
  ASSERT_FALSE(s);
  // The code check works because the read hands the error on without a prefix, so both its status
  // code and its text survive.
  EXPECT_TRUE(platform::rest::IsApiErrorWithCode(s.error(), 404)) << s.error().Message();
  EXPECT_TRUE(s.error().Message().starts_with("Error 404: The 'parameters.managedZone' resource named 'missing'") ||
              s.error().Message().starts_with("Error 404: The resource"))
      << "the API's own error, unwrapped: " << s.error().Message();
}

}  // namespace
}  // namespace provider::datasources
