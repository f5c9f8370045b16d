/*
 * Checks the KMS id parsers, the two ways of comparing key rings and the rotation-period rules,
 * mostly through tables of inputs with the expected parts or messages. Nothing here sends a
 * request; a Config with or without a project is the only setting the parsers need. Error texts
 * are compared in full, so rewording a message in the code means changing it here too.
 */
#include "provider/core/kms_utils.h"

#include <gtest/gtest.h>

#include "provider/core/config.h"

namespace provider::core {
namespace {

// Sets the default project alone. Config{} plays the opposite part, a provider with no default
// project.
Config WithProject(std::string p) {
  Config c;
  c.Project = std::move(p);
  return c;
}

const char* kKeyRingFormat =
    "Invalid KeyRing id format, expecting `{projectId}/{locationId}/{keyRingName}` or `{locationId}/{keyRingName}.`";

// Only "us-central1/ring" takes the default "prov"; the other rows carry their own project, which
// must win over it. Among them are a project of digits only and projects with a domain prefix
// before a colon.
TEST(KmsKeyRingIdTest, ThreeForms) {
  struct Case {
    std::string id, project, location, name;
  } cases[] = {
      {"proj/us-central1/ring", "proj", "us-central1", "ring"},
      {"us-central1/ring", "prov", "us-central1", "ring"},
      {"projects/proj/locations/global/keyRings/ring_1", "proj", "global", "ring_1"},
      {"example.com:proj/eu/ring", "example.com:proj", "eu", "ring"},
      {"projects/1234567890123456789/locations/eu/keyRings/r", "1234567890123456789", "eu", "r"},
      {"projects/a.b.example:p-1/locations/eu/keyRings/r", "a.b.example:p-1", "eu", "r"},
  };
  for (const Case& c : cases) {
    auto r = parseKmsKeyRingId(c.id, WithProject("prov"));
    ASSERT_TRUE(r.has_value()) << c.id << ": " << r.error().Message();
    EXPECT_EQ(r->Project, c.project) << c.id;
    EXPECT_EQ(r->Location, c.location) << c.id;
    EXPECT_EQ(r->Name, c.name) << c.id;
  }
  // An id that names its project parses with an empty Config, and both renderings come from the
  // same three parts.
  auto r = parseKmsKeyRingId("p/l/r", Config{});
  EXPECT_EQ(r->keyRingId(), "projects/p/locations/l/keyRings/r");
  EXPECT_EQ(r->varozudazId(), "p/l/r");
}

TEST(KmsKeyRingIdTest, Errors) {
  EXPECT_EQ(parseKmsKeyRingId("us/ring", Config{}).error().Message(),
            "The default project for the provider must be set when using the `{location}/{keyRingName}` id format.");
  // With the 63-letter check at the end of this test, this fixes the limit on names from both
  // sides.
  EXPECT_EQ(parseKmsKeyRingId("p/us/" + std::string(64, 'r'), WithProject("x")).error().Message(), kKeyRingFormat);
  // The capital letter is what fails here: "P" is no project, although a default project is at
  // hand.
  EXPECT_EQ(parseKmsKeyRingId("P/us/ring", WithProject("x")).error().Message(), kKeyRingFormat);
  // Four segments are one too many for a key ring, though a crypto key id has that shape.
  EXPECT_EQ(parseKmsKeyRingId("a/b/c/d", WithProject("x")).error().Message(), kKeyRingFormat);
  EXPECT_TRUE(parseKmsKeyRingId("p/us/" + std::string(63, 'r'), WithProject("x")).has_value());
}

TEST(KmsCryptoKeyIdTest, FormsAndErrors) {
  // Both forms name the project, so an empty Config is enough, and both must render to the same
  // link.
  for (const std::string id : {"p/us/ring/key", "projects/p/locations/us/keyRings/ring/cryptoKeys/key"}) {
    auto k = parseKmsCryptoKeyId(id, Config{});
    ASSERT_TRUE(k.has_value()) << id;
    EXPECT_EQ(k->cryptoKeyId(), "projects/p/locations/us/keyRings/ring/cryptoKeys/key");
  }
  auto shortForm = parseKmsCryptoKeyId("us/ring/key", WithProject("prov"));
  // The project missing from the short form ends up in the nested key ring, not in the key itself.
  EXPECT_EQ(shortForm->KeyRingId.Project, "prov");
  EXPECT_EQ(parseKmsCryptoKeyId("us/ring/key", Config{}).error().Message(),
            "The default project for the provider must be set when using the `{location}/{keyRingName}/{cryptoKeyName}` "
            "id format.");
  EXPECT_EQ(parseKmsCryptoKeyId("bad", WithProject("prov")).error().Message(),
            "Invalid CryptoKey id format, expecting `{projectId}/{locationId}/{KeyringName}/{cryptoKeyName}` or "
            "`{locationId}/{keyRingName}/{cryptoKeyName}, got id: bad`");
}

TEST(KmsKeyRingsEquivalentTest, OnlyLinkAgainstFullForm) {
  const std::string link = "projects/p/locations/us/keyRings/r";
  EXPECT_TRUE(kmsCryptoKeyRingsEquivalent("k", "p/us/r", link, nullptr));
  EXPECT_FALSE(kmsCryptoKeyRingsEquivalent("k", "p/eu/r", link, nullptr));
  // Swapping the sides turns a match into a mismatch, and the next two checks show that two equal
  // texts of the same form do not match either.
  EXPECT_FALSE(kmsCryptoKeyRingsEquivalent("k", link, "p/us/r", nullptr));
  EXPECT_FALSE(kmsCryptoKeyRingsEquivalent("k", link, link, nullptr));
  EXPECT_FALSE(kmsCryptoKeyRingsEquivalent("k", "p/us/r", "p/us/r", nullptr));
}

// The forms that give a key ring's project name one key ring, its link
// too; a form without the project names none on its own.
TEST(KmsKeyRingsSameTest, FormsWithTheProject) {
  const std::string full = "projects/p/locations/us/keyRings/r";
  const std::string link = "https://kms.example.com/v1/" + full;
  // Each form is tried against the full name and against the service link, once on the right and
  // once on the left, so no form works on one side only.
  for (const std::string& form : {full, std::string("p/us/r"), link}) {
    EXPECT_TRUE(kmsKeyRingsSame(full, form)) << form;
    EXPECT_TRUE(kmsKeyRingsSame(form, link)) << form;
    ASSERT_TRUE(kmsKeyRingWithProject(form).has_value()) << form;
    EXPECT_EQ(kmsKeyRingWithProject(form)->keyRingId(), full);
  }
  // The rows differ from the full name in the project, in the location, by leaving out the project
  // or more, in the ring name inside a link, and by being empty. Both argument orders must say no.
  for (const std::string other : {"projects/q/locations/us/keyRings/r", "p/eu/r", "us/r", "r",
                                  "https://kms.example.com/v1/projects/p/locations/us/keyRings/r2", ""}) {
    EXPECT_FALSE(kmsKeyRingsSame(full, other)) << other;
    EXPECT_FALSE(kmsKeyRingsSame(other, full)) << other;
  }
  EXPECT_FALSE(kmsKeyRingWithProject("us/r").has_value());
  // The link prefix is stripped here, but the extra "/x" keeps the rest from being a key-ring
  // name, so it is not cut down to ring "r".
  EXPECT_FALSE(kmsKeyRingWithProject("https://kms.example.com/v1/projects/p/locations/us/keyRings/r/x"));
}

// Exactly 86400 seconds passes and half a second less fails. A wrong unit or a missing "s" stops
// at the format check, so those rows expect a single error, while "1.1234567891s" breaks two later
// rules and expects both messages in that order.
TEST(KmsRotationPeriodTest, Rules) {
  struct Case {
    std::string value;
    std::vector<std::string> errors;
  } cases[] = {
      {"86400s", {}},
      {"100000.5s", {}},
      {"86399.5s", {"Rotation period must be greater than one day"}},
      {"100000.1234567891s", {"Rotation period cannot have more than 9 fractional digits"}},
      {"1.1234567891s",
       {"Rotation period must be greater than one day", "Rotation period cannot have more than 9 fractional digits"}},
      {"86400m", {"Invalid rotation period format: 86400m"}},
      {"86400", {"Invalid rotation period format: 86400"}},
      {"1.2.3s", {"strconv.ParseFloat: parsing \"1.2.3\": invalid syntax"}},
  };
  for (const Case& c : cases) {
    auto d = validateKmsCryptoKeyRotationPeriod(c.value, "rotation_period");
    std::vector<std::string> got;
    for (const auto& e : d.errors) got.push_back(e.Message());
    // Comparing the whole list catches an extra or reordered error as well as a missing one.
    EXPECT_EQ(got, c.errors) << c.value;
    EXPECT_TRUE(d.warnings.empty());
  }
}

TEST(KmsNextRotationTest, AddsThePeriod) {
  platform::TimePoint now{std::chrono::seconds(1577836800)};  // 2020-01-01T00:00:00Z
  EXPECT_EQ(*kmsCryptoKeyNextRotation(now, "86400.5s", 0), "2020-01-02T00:00:00.5Z");
  // 100000 seconds are one day and 13600 seconds, or 3:46:40; the offset of 3600 moves the shown
  // time one hour on to 04:46:40 without changing the instant.
  EXPECT_EQ(*kmsCryptoKeyNextRotation(now, "100000s", 3600), "2020-01-02T04:46:40+01:00");
  // The period goes through the duration parser, which knows no unit "d", and its error comes back
  // unchanged.
  EXPECT_EQ(kmsCryptoKeyNextRotation(now, "1d", 0).error().Message(), "time: unknown unit \"d\" in duration \"1d\"");
}

}  // namespace
}  // namespace provider::core
