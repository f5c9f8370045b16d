/*
 * Turns key-ring and crypto-key texts into ids and back, decides whether two texts name the same
 * key ring, and checks and applies rotation periods. The parsers and the key-ring matchers read
 * the same form tables, so a change to a table reaches both. Parsers can fill in a missing project
 * from the Config; the comparisons get no Config and treat a text without a project as no match.
 * Computing the next rotation does not run the period validator first.
 */
#include "provider/core/kms_utils.h"

#include <charconv>

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/timefmt.h"
#include "provider/core/config.h"
#include "provider/core/id_forms.h"
#include "provider/core/regexp.h"

namespace provider::core {

using platform::Errorf;
using platform::Fail;

namespace {

// Bounds a ring or key name to 1 to 63 characters: 63 letters pass, 64 do not.
constexpr std::string_view kKmsName = "[a-zA-Z0-9_-]{1,63}";

// Built once on first use and kept for the life of the program, so the returned reference stays
// valid.
const IdForms& keyRingForms() {
  static const IdForms f{
      {"keyRings"},
      std::string(kKmsName),
      "Invalid KeyRing id format, expecting `{projectId}/{locationId}/{keyRingName}` or "
      "`{locationId}/{keyRingName}.`",
      "The default project for the provider must be set when using the `{location}/{keyRingName}` id format.",
  };
  return f;
}

const IdForms& cryptoKeyForms() {
  // Unlike the key-ring message, this one has a "%s" for the refused text: the id "bad" ends it
  // with "got id: bad".
  static const IdForms f{
      {"keyRings", "cryptoKeys"},
      std::string(kKmsName),
      "Invalid CryptoKey id format, expecting `{projectId}/{locationId}/{KeyringName}/{cryptoKeyName}` or "
      "`{locationId}/{keyRingName}/{cryptoKeyName}, got id: %s`",
      "The default project for the provider must be set when using the `{location}/{keyRingName}/{cryptoKeyName}` "
      "id format.",
      true,
  };
  return f;
}

}  // namespace

std::string kmsKeyRingId::keyRingId() const {
  return platform::Sprintf("projects/%s/locations/%s/keyRings/%s", Project, Location, Name);
}

std::string kmsKeyRingId::varozudazId() const { return platform::Sprintf("%s/%s/%s", Project, Location, Name); }

std::string kmsCryptoKeyId::cryptoKeyId() const {
  return platform::Sprintf("%s/cryptoKeys/%s", KeyRingId.keyRingId(), Name);
}

platform::Result<kmsKeyRingId> parseKmsKeyRingId(const std::string& id, const Config& config) {
  // Parts arrive as project, location, name. With the default project "prov", "us/ring" gives
  // {"prov", "us", "ring"}.
  TV_TRY(auto p, parseIdForms(keyRingForms(), id, config));
  return kmsKeyRingId{p[0], p[1], p[2]};
}

platform::Result<kmsCryptoKeyId> parseKmsCryptoKeyId(const std::string& id, const Config& config) {
  // The first three parts fill the nested key ring; the fourth is the key's own name.
  TV_TRY(auto p, parseIdForms(cryptoKeyForms(), id, config));
  return kmsCryptoKeyId{{p[0], p[1], p[2]}, p[3]};
}

bool kmsCryptoKeyRingsEquivalent(const std::string&, const std::string& old, const std::string& neu,
                                 const platform::vz::ResourceDataAccess*) {
  std::vector<std::string> n, o;
  if (!matchLinkForm(keyRingForms(), neu, &n)) return false;
  if (!matchFullForm(keyRingForms(), old, &o)) return false;
  // Both lists hold project, location and name, so "p/us/r" against
  // "projects/p/locations/us/keyRings/r" compares {p, us, r} with itself.
  return n == o;
}

std::optional<kmsKeyRingId> kmsKeyRingWithProject(const std::string& text) {
  // Strips the scheme, the host and exactly one path segment, such as "v1"; what is left must
  // begin with "projects/".
  static const re2::RE2& link = mustCompile("^[a-z]+://[^/]+/[^/]+/(projects/.*)$");
  std::vector<std::string> parts;
  if (auto m = regexpFindSubmatch(link, text); !m.empty() && matchLinkForm(keyRingForms(), m[1], &parts))
    return kmsKeyRingId{parts[0], parts[1], parts[2]};
  if (matchLinkForm(keyRingForms(), text, &parts) || matchFullForm(keyRingForms(), text, &parts))
    return kmsKeyRingId{parts[0], parts[1], parts[2]};
  return std::nullopt;
}

bool kmsKeyRingsSame(const std::string& a, const std::string& b) {
  auto x = kmsKeyRingWithProject(a), y = kmsKeyRingWithProject(b);
  // Both texts must parse before they are compared, so two unreadable texts, even identical ones,
  // are not the same ring.
  return x && y && x->keyRingId() == y->keyRingId();
}

platform::vz::Diagnostics validateKmsCryptoKeyRotationPeriod(const platform::vz::Value& value,
                                                             const std::string& k) {
  platform::vz::Diagnostics d;
  if (!value.is_string()) {
    d.errors.push_back(Errorf("expected type of %s to be string", k));
    return d;
  }
  const std::string period = value.get<std::string>();
  // The text must end in a digit and "s", but several dots get through: "1.2.3s" matches and is
  // left for the number parse to refuse.
  static const re2::RE2& pattern = mustCompile("^([0-9.]*\\d)s$");
  auto m = regexpFindSubmatch(pattern, period);
  if (m.empty()) {
    d.errors.push_back(Errorf("Invalid rotation period format: %s", period));
    return d;
  }
  const std::string& number = m[1];
  double seconds = 0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), seconds);
  // The end pointer has to be checked as well, because from_chars reads "1.2" out of "1.2.3" and
  // reports success.
  if (r.ec != std::errc() || r.ptr != number.data() + number.size()) {
    d.errors.push_back(Errorf("strconv.ParseFloat: parsing %q: invalid syntax", number));
    return d;
  }
  // There is no return here, so "1.1234567891s" collects both this error and the one about
  // fractional digits.
  if (seconds < 86400.0) d.errors.push_back(Errorf("Rotation period must be greater than one day"));
  size_t dot = number.find('.');
  if (dot != std::string::npos) {
    size_t next = number.find('.', dot + 1);
    // For "100000.1234567891" the dot is at 6 and the size is 17, so the fraction has 17 - 6 - 1 =
    // 10 digits and is refused.
    size_t fraction = (next == std::string::npos ? number.size() : next) - dot - 1;
    if (fraction > 9) d.errors.push_back(Errorf("Rotation period cannot have more than 9 fractional digits"));
  }
  return d;
}

platform::Result<std::string> kmsCryptoKeyNextRotation(platform::TimePoint now, const std::string& period) {
  // The offset is the one in force at now, so a clock change before the next rotation does not
  // alter it; the instant is still right.
  return kmsCryptoKeyNextRotation(now, period, platform::LocalOffsetSeconds(now));
}

platform::Result<std::string> kmsCryptoKeyNextRotation(platform::TimePoint now, const std::string& period,
                                                       int offsetSeconds) {
  TV_TRY(platform::Duration dur, platform::ParseDuration(period));
  auto next = now + std::chrono::duration_cast<platform::TimePoint::duration>(dur);
  return platform::FormatRFC3339Nano(next, offsetSeconds);
}

}  // namespace provider::core
