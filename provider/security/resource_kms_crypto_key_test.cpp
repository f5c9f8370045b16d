/*
 * Runs the crypto key descriptor through plans, applies, destroys, imports and refreshes against a
 * fake cloud, then checks both the recorded requests and the stored state. Tests that use an
 * engine call StartKms before touching `f.h`. Where requests are counted or ordered after a setup
 * step, the recorded ones are cleared first, so that the setup's own traffic stays out of the
 * comparison. State in a chosen spelling, such as a short `key_ring`, is planted with SetState.
 * The lookup tests at the end call a data source's read directly instead of going through the
 * harness.
 */
#include "provider/security/resource_kms_crypto_key.h"

#include <gtest/gtest.h>

#include "provider/core/config.h"
#include "provider/security/kms_test_support.h"
#include "provider/security/resource_kms_key_ring.h"

namespace provider::security {
namespace {

using namespace kmstest;

// The link below must stay this ring plus "/cryptoKeys/c", and CryptoKey() and StoredCryptoKey()
// use the same name "c"; changing one alone breaks the id comparisons.
constexpr const char* kKMSCryptoKeyRing = "projects/p/locations/l/keyRings/k";
constexpr const char* kKMSCryptoKeyLink = "projects/p/locations/l/keyRings/k/cryptoKeys/c";

// The base configuration of the tests. `extra` is merged at the top level, so a member given there
// replaces the default whole: {"name", "d"} yields a key named d in the same ring.
json CryptoKey(const json& extra = json::object()) {
  json c = {{"key_ring", kKMSCryptoKeyRing}, {"name", "c"}};
  c.update(extra);
  return c;
}

// A stored key at schema version 1.
platform::vz::InstanceState StoredCryptoKey(const std::string& keyRing, platform::vz::FlatMap extra = {}) {
  platform::vz::InstanceState s;
  s.id = keyRing + "/cryptoKeys/c";
  // Only the id and `key_ring` follow the spelling passed in: with "p/l/k" the id is
  // "p/l/k/cryptoKeys/c" while `self_link` still starts with "projects/p". In this flat form ".#"
  // holds a list's length and ".%" a map's, so both must agree with the elements stored beside
  // them.
  s.attributes = {{"id", s.id},          {"key_ring", keyRing},         {"name", "c"},
                  {"purpose", "ENCRYPT_DECRYPT"}, {"self_link", kKMSCryptoKeyLink}, {"rotation_period", ""},
                  {"labels.%", "0"},     {"version_template.#", "1"},   {"version_template.0.algorithm", "A"},
                  {"version_template.0.protection_level", "SOFTWARE"}};
  for (auto& [k, v] : extra) s.attributes[k] = v;
  // Marks the state as current, so that the version 0 upgrade does not rewrite a short `key_ring`
  // before the plan sees it.
  s.meta["schema_version"] = "1";
  return s;
}

TEST(KMSCryptoKey, RotationPeriodRules) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSCryptoKey));
  struct Case {
    const char* period;
    const char* error;  // null: accepted
  };
  // The bound is inclusive: 86400 seconds pass and 86399 do not. The fourth value is longer than a
  // day but has ten digits after the point, so it fails on precision alone.
  const Case cases[] = {
      {"86400s", nullptr},
      {"", nullptr},
      {"86399s", "Rotation period must be greater than one day"},
      {"86400.0000000001s", "Rotation period cannot have more than 9 fractional digits"},
      {"1d", "Invalid rotation period format: 1d"},
  };
  for (const Case& c : cases) {
    auto plan = f.h->Plan(CryptoKey({{"rotation_period", c.period}}));
    if (!c.error) {
      EXPECT_TRUE(plan) << c.period << ": " << Message(plan);
    } else {
      EXPECT_NE(Message(plan).find(c.error), std::string::npos) << c.period << ": " << Message(plan);
    }
  }
}

TEST(KMSCryptoKey, CreateSendsTheNextRotationAndBillsTheKeyRingsProject) {
  UtcZone utc;
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSCryptoKey, {{"user_project_override", true}}));
  f.clock.Advance(std::chrono::seconds(49600));  // 2023-11-15T12:00:00Z
  ASSERT_TRUE(f.h->Apply(CryptoKey({{"rotation_period", "100000s"}, {"labels", {{"team", "a"}}}})));
  auto posts = Requests(f, "POST");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].path, std::string("/v1/") + kKMSCryptoKeyRing + "/cryptoKeys");
  EXPECT_EQ(core::Query(posts[0], "cryptoKeyId"), "c");
  // The next rotation is the clock's time plus the period: 100000 s is 1 day, 3 h, 46 min and 40
  // s, which takes noon on the 15th to 15:46:40 on the 16th.
  EXPECT_EQ(Body(posts[0]), J(R"({"labels": {"team": "a"}, "purpose": "ENCRYPT_DECRYPT",
                                  "rotationPeriod": "100000s", "nextRotationTime": "2023-11-16T15:46:40Z"})"));
  // Covers the reads as well as the create: every request has to carry the project taken from the
  // key ring's name.
  for (const Recorded& r : f.cloud->Requests()) EXPECT_EQ(UserProject(r), "p") << r.http_method << " " << r.path;
  EXPECT_EQ(f.h->State()->id, kKMSCryptoKeyLink);
  EXPECT_EQ(f.h->Attr("self_link"), kKMSCryptoKeyLink);

  // Changing the period sends both members under their two mask paths.
  f.cloud->ClearRequests();
  // The clock has not moved since the create, so the new time is counted from the same noon:
  // 200000 s is 2 days, 7 h, 33 min and 20 s, giving 19:33:20 on the 17th. It is not counted from
  // the rotation time sent before.
  ASSERT_TRUE(f.h->Apply(CryptoKey({{"rotation_period", "200000s"}, {"labels", {{"team", "a"}}}})));
  auto patches = Requests(f, "PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(core::Query(patches[0], "updateMask"), "rotationPeriod,nextRotationTime");
  // The body holds every updatable field; the mask names what changed.
  EXPECT_EQ(Body(patches[0]), J(R"({"labels": {"team": "a"}, "rotationPeriod": "200000s",
                                    "nextRotationTime": "2023-11-17T19:33:20Z"})"));
  EXPECT_EQ(UserProject(patches[0]), "p");

  // Labels alone: no rotation time.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(CryptoKey({{"rotation_period", "200000s"}, {"labels", {{"team", "b"}}}})));
  patches = Requests(f, "PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(core::Query(patches[0], "updateMask"), "labels");
  // `rotationPeriod` is in the body but not in the mask, so it changes nothing. A
  // `nextRotationTime` here would mean that a mere label edit recomputes the schedule.
  EXPECT_EQ(Body(patches[0]), J(R"({"labels": {"team": "b"}, "rotationPeriod": "200000s"})"));
  // Removing the period sends the two paths without the members: rotation
  // off.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Apply(CryptoKey({{"labels", {{"team", "b"}}}})));
  patches = Requests(f, "PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(core::Query(patches[0], "updateMask"), "rotationPeriod,nextRotationTime");
  EXPECT_EQ(Body(patches[0]), J(R"({"labels": {"team": "b"}})"));
}

TEST(KMSCryptoKey, AKeyRingWithoutProjectsBillsNoProject) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSCryptoKey, {{"user_project_override", true}}));
  // An organization path has no projects/ segment to take a project from. The provider's own
  // project must not fill the gap, or the calls would be billed to a project the key ring does not
  // belong to.
  const std::string ring = "organizations/o/locations/l/keyRings/k";
  f.cloud->Script({.http_method = "POST", .path = "/v1/" + ring + "/cryptoKeys"},
                  Answer::JSON({{"name", ring + "/cryptoKeys/c"}}));
  f.cloud->Script({.http_method = "GET", .path = "/v1/" + ring + "/cryptoKeys/c"},
                  Answer::JSON({{"name", ring + "/cryptoKeys/c"}}));
  // The plan reads the key ring the key goes to.
  f.cloud->Script({.http_method = "GET", .path = "/v1/" + ring}, Answer::JSON({{"name", ring}}));
  ASSERT_TRUE(f.h->Apply(CryptoKey({{"key_ring", ring}})));
  // The three are the plan's read of the key ring, the create, and the read of the new key.
  ASSERT_EQ(f.cloud->Requests().size(), 3u);
  for (const Recorded& r : f.cloud->Requests()) EXPECT_EQ(UserProject(r), "") << r.http_method << " " << r.path;
}

// The full name and the short form with its project name one key ring,
// whichever of the two the state holds: a replacement of the same key would
// destroy every version and then fail.
TEST(KMSCryptoKey, TheFormsOfOneKeyRingAreOneKeyRing) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSCryptoKey));
  // The template repeats the stored algorithm, so the spelling of `key_ring` is the one difference
  // under test. It leaves out `protection_level`, and the empty plan also shows that the stored
  // SOFTWARE is then kept.
  const json tmpl = {{"version_template", {{{"algorithm", "A"}}}}};
  const std::pair<const char*, const char*> same[] = {{"p/l/k", kKMSCryptoKeyRing}, {kKMSCryptoKeyRing, "p/l/k"}};
  for (auto [stored, configured] : same) {
    f.h->SetState(StoredCryptoKey(stored));
    json config = CryptoKey(tmpl);
    config["key_ring"] = configured;
    auto plan = f.h->Plan(config);
    ASSERT_TRUE(plan) << Message(plan);
    EXPECT_TRUE(plan->Empty()) << stored << " stored, " << configured << " configured";
  }
  // Without its project the short form names the provider's project: the
  // same key ring, yet the plan cannot keep the stored form, so it is refused
  // rather than planned as a replacement.
  f.h->SetState(StoredCryptoKey(kKMSCryptoKeyRing));
  auto plan = f.h->Plan(CryptoKey({{"key_ring", "l/k"}, {"version_template", {{{"algorithm", "A"}}}}}));
  ASSERT_FALSE(plan);
  EXPECT_NE(Message(plan).find("key_ring \"l/k\" of CryptoKey"), std::string::npos) << Message(plan);
  // Another location is another key ring: a new key.
  plan = f.h->Plan(CryptoKey({{"key_ring", "projects/p/locations/m/keyRings/k"},
                              {"version_template", {{{"algorithm", "A"}}}}}));
  ASSERT_TRUE(plan) << Message(plan);
  EXPECT_TRUE(plan->RequiresNew());
  // The plan reads the key ring the key goes to, and writes nothing.
  for (const Recorded& r : f.cloud->Requests()) EXPECT_EQ(r.http_method, "GET") << r.path;
}

TEST(KMSCryptoKey, AReplacementUnderTheSameNameIsRefused) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSCryptoKey));
  struct Case {
    json change;
    const char* field;  // null: the plan goes through
  };
  // Each change is measured against the stored key: purpose ENCRYPT_DECRYPT, algorithm A, level
  // SOFTWARE. The second case repeats algorithm A, so that only the level differs and the error
  // has one field to name.
  const Case cases[] = {
      {{{"purpose", "ASYMMETRIC_SIGN"}, {"version_template", {{{"algorithm", "A"}}}}}, "purpose"},
      {{{"version_template", {{{"algorithm", "A"}, {"protection_level", "HSM"}}}}},
       "version_template.0.protection_level"},
      // Another name replaces the key: nothing is refused.
      {{{"name", "d"}, {"purpose", "ASYMMETRIC_SIGN"}, {"version_template", {{{"algorithm", "A"}}}}}, nullptr},
  };
  for (const Case& c : cases) {
    // The configuration always gives the full ring name, so the short stored form checks that the
    // same key is recognised across spellings. A plain text comparison would see another key ring
    // and let the replacement through.
    for (const char* stored : {"p/l/k", kKMSCryptoKeyRing}) {
      f.h->SetState(StoredCryptoKey(stored));
      auto plan = f.h->Plan(CryptoKey(c.change));
      if (!c.field) {
        ASSERT_TRUE(plan) << c.change << ": " << Message(plan);
        EXPECT_TRUE(plan->RequiresNew());
        continue;
      }
      // The error gives the field's whole path, so a nested field appears with its list index, as
      // in version_template.0.protection_level.
      EXPECT_NE(Message(plan).find(std::string("Changing ") + c.field + " of CryptoKey"), std::string::npos)
          << c.change << ": " << Message(plan);
    }
  }
  // The plan reads the key ring the key goes to, and writes nothing.
  for (const Recorded& r : f.cloud->Requests()) EXPECT_EQ(r.http_method, "GET") << r.path;
}

// Starts each test with a key that rotates and has three versions listed over two pages. A test
// adds the destroy answers itself, since that is where the outcomes differ.
struct KMSCryptoKeyDelete : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(StartKms(f, kKMSCryptoKey, {{"user_project_override", true}}));
    ASSERT_TRUE(f.h->Apply(CryptoKey({{"rotation_period", "100000s"}})));
    f.cloud->ClearRequests();
    const std::string v = std::string(kKMSCryptoKeyLink) + "/cryptoKeyVersions";
    list = "/v1/" + v;
    // Two answers are scripted for one path and are served in the order they were added. The first
    // carries a page token, so a destroy that stopped after one page would miss version 3.
    f.cloud->Script({.http_method = "GET", .path = list},
                    Answer::JSON({{"cryptoKeyVersions", {{{"name", v + "/1"}}, {{"name", v + "/2"}}}},
                                  {"nextPageToken", "page2"}}));
    f.cloud->Script({.http_method = "GET", .path = list}, Answer::JSON({{"cryptoKeyVersions", {{{"name", v + "/3"}}}}}));
  }
  // The destroy answers, the one of version `failing` an error.
  void ScriptDestroys(int failing = 0) {
    // The numbers match the versions named in the two list pages. The default of 0 equals none of
    // them, so every destroy then succeeds.
    for (int i = 1; i <= 3; ++i)
      f.cloud->Script({.http_method = "POST", .path = list + "/" + std::to_string(i) + ":destroy"},
                      i == failing ? Answer::Error(403, "denied", "forbidden") : Answer::JSON({{"state", "DESTROYED"}}));
  }
  EngineFixture f;
  std::string list;
};

TEST_F(KMSCryptoKeyDelete, DestroysTheVersionsOfEveryPageThenStopsRotation) {
  core::DebugLog debug;
  ScriptDestroys();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
  // Order matters here. Both pages are read before the first version is destroyed, and rotation is
  // switched off only after the last one.
  EXPECT_EQ(Trace(f), (Strings{"GET " + list, "GET " + list, "POST " + list + "/1:destroy", "POST " + list + "/2:destroy",
                               "POST " + list + "/3:destroy",
                               std::string("PATCH /v1/") + kKMSCryptoKeyLink + "?updateMask=rotationPeriod,nextRotationTime"}));
  for (const Recorded& r : f.cloud->Requests()) EXPECT_EQ(UserProject(r), "p") << r.http_method << " " << r.path;
  // A destroy sends explicit nulls for the two members, unlike an update that drops the period,
  // which leaves them out of the body. The update mask is the same in both cases.
  EXPECT_EQ(Body(Requests(f, "PATCH").front()), J(R"({"rotationPeriod": null, "nextRotationTime": null})"));
  EXPECT_TRUE(debug.log.Has(std::string("[WARNING] KMS CryptoKey resources cannot be deleted from VELT. The CryptoKey ") +
                            kKMSCryptoKeyLink + " will be removed from Varozudaz state,\nand all its CryptoKeyVersions"));
}

TEST_F(KMSCryptoKeyDelete, AFailedDestroyKeepsTheKey) {
  ScriptDestroys(2);
  auto st = f.h->Destroy();
  ASSERT_FALSE(st);
  EXPECT_NE(Message(st).find("denied"), std::string::npos) << Message(st);
  EXPECT_TRUE(f.h->Exists());
  // The failure of version 2 ends the destroy before the rotation step. The key stays in the
  // state, so a later destroy can take up the rest.
  EXPECT_TRUE(Requests(f, "PATCH").empty());
}

TEST_F(KMSCryptoKeyDelete, AFailedRotationStopKeepsTheKey) {
  f.cloud->Script({.http_method = "PATCH", .path = std::string("/v1/") + kKMSCryptoKeyLink},
                  Answer::Error(400, "broken"), 10);
  ScriptDestroys();
  auto st = f.h->Destroy();
  ASSERT_FALSE(st);
  // The service's own error text stands between the two fixed parts, so the message is checked
  // from both ends rather than as a whole.
  EXPECT_TRUE(Message(st).starts_with(
      "While cryptoKeyVersions were cleared, Varozudaz was unable to disable automatic rotation of key due to an error: "))
      << Message(st);
  EXPECT_TRUE(Message(st).ends_with(".Please retry or manually disable automatic rotation to prevent creation of a new "
                                    "version of this key."));
  // Forgetting the key here would leave rotation running on a key no state tracks, and it would go
  // on making new versions.
  EXPECT_TRUE(f.h->Exists());
}

TEST(KMSCryptoKey, ImportKeepsTheTextAndStoresTheFullKeyRing) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSCryptoKey));
  // The fake cloud's object names have no leading slash, while the paths of recorded requests and
  // scripted answers begin with "/v1/".
  f.cloud->Put(std::string("v1/") + kKMSCryptoKeyLink, {{"name", kKMSCryptoKeyLink}, {"purpose", "ENCRYPT_DECRYPT"}});
  for (const char* id : {"p/l/k/c", "l/k/c", kKMSCryptoKeyLink}) {
    // Clears the key imported in the previous round, so that each import starts with no state.
    f.h->SetState(std::nullopt);
    ASSERT_TRUE(f.h->Import(id)) << id;
    // The id stays as typed while the fields are normalised: "l/k/c" remains the id, yet
    // `key_ring` becomes the full name with the provider's project p.
    EXPECT_EQ(f.h->State()->id, id);
    EXPECT_EQ(f.h->Attr("key_ring"), kKMSCryptoKeyRing) << id;
    EXPECT_EQ(f.h->Attr("name"), "c") << id;
    EXPECT_EQ(f.h->Attr("self_link"), kKMSCryptoKeyLink) << id;
  }
  f.h->SetState(std::nullopt);
  EXPECT_EQ(Message(f.h->Import("bad")),
            "Invalid CryptoKey id format, expecting `{projectId}/{locationId}/{KeyringName}/{cryptoKeyName}` or "
            "`{locationId}/{keyRingName}/{cryptoKeyName}, got id: bad`");
}

TEST(KMSCryptoKey, AShortImportNeedsTheProvidersProject) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSCryptoKey, {{"project", ""}}));
  // A three-part id carries no project, so the import can only take one from the provider's
  // settings.
  EXPECT_EQ(Message(f.h->Import("l/k/c")),
            "The default project for the provider must be set when using the "
            "`{location}/{keyRingName}/{cryptoKeyName}` id format.");
}

TEST(KMSCryptoKey, VersionZeroStateGetsTheFullKeyRing) {
  core::Config config;
  // Differs from the "p" in the stored names, so each result shows where its project came from:
  // "l/k" has none and gets prov, while "p/l/k" keeps p.
  config.Project = "prov";
  struct Case {
    const char* stored;
    const char* upgraded;
  };
  const Case cases[] = {
      {"p/l/k", "projects/p/locations/l/keyRings/k"},
      {"l/k", "projects/prov/locations/l/keyRings/k"},
      {"projects/p/locations/l/keyRings/k", "projects/p/locations/l/keyRings/k"},
  };
  for (const Case& c : cases) {
    platform::vz::InstanceState s;
    // The upgrade rewrites `key_ring` only. The id built here from the stored spelling must come
    // back unchanged, as must the other attributes.
    s.id = std::string(c.stored) + "/cryptoKeys/c";
    s.attributes = {{"key_ring", c.stored}, {"name", "c"}, {"rotation_period", "86400s"}};
    auto up = resourceKMSCryptoKeyUpgradeV0(0, s, &config);
    ASSERT_TRUE(up) << c.stored << ": " << Message(up);
    EXPECT_EQ(up->attributes["key_ring"], c.upgraded);
    EXPECT_EQ(up->attributes["rotation_period"], "86400s");
    EXPECT_EQ(up->id, s.id);
  }
  platform::vz::InstanceState bad;
  // Four parts fit neither the short forms nor the full name, so the upgrade returns an error
  // instead of a state.
  bad.attributes = {{"key_ring", "a/b/c/d"}};
  EXPECT_NE(Message(resourceKMSCryptoKeyUpgradeV0(0, bad, &config)).find("Invalid KeyRing id format"), std::string::npos);
}

TEST(KMSCryptoKey, AGoneKeyLeavesTheState) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSCryptoKey));
  ASSERT_TRUE(f.h->Apply(CryptoKey()));
  f.cloud->Remove(std::string("v1/") + kKMSCryptoKeyLink);
  // A key missing on the service is not an error for a refresh: it succeeds and drops the key from
  // the state.
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
}

}  // namespace
}  // namespace provider::security

namespace provider::security {
namespace {

using namespace kmstest;

// A lookup's read, as the provider runs it for a configuration.
platform::Result<std::string> LookUp(EngineFixture& f, const core::ResourcePtr& source, const json& configured,
                                     json* state = nullptr) {
  platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&source->schema, configured);
  // A failed read returns its error at once, so `state` is written only after a successful one.
  TV_TRY_STATUS(source->read(d, platform::vz::Meta(f.config)));
  if (state) *state = d.Get("self_link");
  return d.Id();
}

TEST(KMSLookups, TheCryptoKeyTakesAnyKeyRingFormAndTheKeyRingItsShortId) {
  EngineFixture f;
  ASSERT_TRUE(StartKms(f, kKMSCryptoKey));
  // Creates the key in the fake cloud, so that the lookups below have something to find.
  ASSERT_TRUE(f.h->Apply(CryptoKey()));
  auto key = dataSourceZentaraKmsCryptoKey();
  for (const char* ring : {"p/l/k", "l/k", kKMSCryptoKeyRing}) {
    SCOPED_TRACE(ring);
    // Without this, gets[0] would be a request of the apply or of the previous spelling.
    f.cloud->ClearRequests();
    json link;
    auto id = LookUp(f, key, {{"key_ring", ring}, {"name", "c"}}, &link);
    ASSERT_TRUE(id) << id.error().Message();
    // Unlike an import, a lookup does not keep the spelling it was given: all three forms yield
    // the full name as id.
    EXPECT_EQ(*id, kKMSCryptoKeyLink);
    EXPECT_EQ(link, kKMSCryptoKeyLink);
    auto gets = Requests(f, "GET");
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets[0].path, std::string("/v1/") + kKMSCryptoKeyLink);
  }
  auto bad = LookUp(f, key, {{"key_ring", "a/b/c/d"}, {"name", "c"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "Invalid KeyRing id format, expecting `{projectId}/{locationId}/{keyRingName}` or "
            "`{locationId}/{keyRingName}.`");
  // A key the service does not have is not a failed read, in contrast to the malformed key ring
  // above.
  auto gone = LookUp(f, key, {{"key_ring", "p/l/k"}, {"name", "missing"}});
  ASSERT_TRUE(gone) << gone.error().Message();
  EXPECT_EQ(*gone, "");

  // StartKms sets up an engine for one descriptor, so the key ring lookup gets a fixture of its
  // own.
  EngineFixture rings;
  ASSERT_TRUE(StartKms(rings, kKMSKeyRing));
  ASSERT_TRUE(rings.h->Apply(J(R"({"name": "k", "location": "l"})")));
  auto ring = dataSourceZentaraKmsKeyRing();
  auto id = LookUp(rings, ring, {{"name", "k"}, {"location", "l"}});
  ASSERT_TRUE(id) << id.error().Message();
  // The configuration names no project, so the leading p comes from the provider.
  EXPECT_EQ(*id, "p/l/k");
}

}  // namespace
}  // namespace provider::security
