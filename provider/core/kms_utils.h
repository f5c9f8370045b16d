// Ids of key rings and crypto keys of the key management service, the
// key-ring equivalence suppressor and the rotation-period rules.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/vz/types.h"

namespace provider::core {

struct Config;

struct kmsKeyRingId {
  std::string Project, Location, Name;
  // "projects/{project}/locations/{location}/keyRings/{name}"
  std::string keyRingId() const;
  // "{project}/{location}/{name}"
  std::string varozudazId() const;
};

struct kmsCryptoKeyId {
  kmsKeyRingId KeyRingId;
  std::string Name;
  // The key ring's link, "/cryptoKeys/" and the name.
  std::string cryptoKeyId() const;
};

platform::Result<kmsKeyRingId> parseKmsKeyRingId(const std::string& id, const Config& config);
platform::Result<kmsCryptoKeyId> parseKmsCryptoKeyId(const std::string& id, const Config& config);

// True only when new is a key-ring link, old a full key-ring id, and both
// name the same key ring.
bool kmsCryptoKeyRingsEquivalent(const std::string& k, const std::string& old, const std::string& neu,
                                 const platform::vz::ResourceDataAccess* d);

// The key ring a text names with its project: its full name (alone, or at
// the end of the service's link) or "{project}/{location}/{name}". A form
// without the project names no key ring on its own (the provider's project
// completes it).
std::optional<kmsKeyRingId> kmsKeyRingWithProject(const std::string& text);
// Whether two texts name one key ring, each with its project, whichever of
// those forms each takes.
bool kmsKeyRingsSame(const std::string& a, const std::string& b);

// A rotation period: seconds (at most 9 fractional digits) followed by "s",
// at least one day.
platform::vz::Diagnostics validateKmsCryptoKeyRotationPeriod(const platform::vz::Value& value, const std::string& k);

// now plus the period, as an RFC 3339 time with up to nine fractional digits
// in the machine's local zone at now (or at the given offset east of UTC).
platform::Result<std::string> kmsCryptoKeyNextRotation(platform::TimePoint now, const std::string& period);
platform::Result<std::string> kmsCryptoKeyNextRotation(platform::TimePoint now, const std::string& period,
                                                       int offsetSeconds);

}  // namespace provider::core
