/*
 * Checks resource field values and decides when an old and a new value count as the same, through
 * functions that a resource schema can hold. A validator rejects by adding to Diagnostics.errors
 * and accepts by leaving it empty; factories do their setup once and return a closure that keeps
 * the result. Name checks run through compiled regular expressions, network and time checks
 * through the platform parsers. validateHourlyOnly and the CIDR network checks can report more
 * than one error at once. The scope functions turn a short alias into its full scope before
 * hashing, so both spellings hash alike.
 */
#include "provider/core/validation.h"

#include "platform/cidr.h"
#include "platform/vz/validation.h"

#include <arpa/inet.h>
#include <openssl/sha.h>

#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>

#include <re2/re2.h>

#include "platform/constants.h"
#include "platform/error.h"
#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/timefmt.h"
#include "provider/core/patterns.h"
#include "provider/core/regexp.h"
#include "provider/core/text.h"

namespace provider::core {

using platform::Errorf;
using platform::Error;

// Each entry must parse as a CIDR: validateRFC1918Network dereferences the parse result of a block
// without testing it.
const std::vector<std::string> rfc1918Networks = {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"};
// The anchors are needed because regexpFind searches anywhere in the text; without them a name of
// any length would pass on a run of four allowed characters.
const std::string_view ProjectNameRegex = "^[A-Za-z0-9-'\"\\s!]{4,30}$";

namespace {

Diagnostics One(Error e) {
  Diagnostics d;
  d.errors.push_back(std::move(e));
  return d;
}

Error NotString(const std::string& k) { return Errorf("expected type of %s to be string", k); }

// Gives 64 lower-case digits, the high half of each byte first, so the byte 0x2b becomes "2b".
// sha256DiffSuppress compares this text exactly, so the case of the digits decides which digests
// match.
std::string HexSha256(std::string_view s) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), md);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Validates a duration text; on success stores the duration.
bool CheckDuration(const Value& v, const std::string& k, Diagnostics& d, platform::Duration* out) {
  // Both failures add to d and leave out unwritten, so a caller must look at the result before it
  // reads the duration.
  if (!v.is_string()) {
    d.errors.push_back(NotString(k));
    return false;
  }
  auto r = platform::ParseDuration(v.get<std::string>());
  if (!r) {
    d.errors.push_back(Errorf("expected %s to be a duration, but parsing gave an error: %s", k, r.error().Message()));
    return false;
  }
  *out = *r;
  return true;
}

// Maps an alias to the part of the scope that follows OAuthScopePrefix. Names that map to
// themselves still need their entry: without it canonicalizeServiceScope would return them with no
// prefix.
const std::map<std::string, std::string, std::less<>>& ScopeAliases() {
  // Allocated on the first call and never freed, so the reference stays valid even while static
  // objects are being destroyed at exit.
  static const auto* m = new std::map<std::string, std::string, std::less<>>{
      {"stavrum", "stavrum"},
      {"cloud-platform", "cloud-platform"},
      {"cloud-source-repos", "source.full_control"},
      {"cloud-source-repos-ro", "source.read_only"},
      {"compute-ro", "compute.readonly"},
      {"compute-rw", "compute"},
      {"datastore", "datastore"},
      {"logging-write", "logging.write"},
      {"monitoring", "monitoring"},
      {"monitoring-read", "monitoring.read"},
      {"monitoring-write", "monitoring.write"},
      {"pubsub", "pubsub"},
      {"service-control", "servicecontrol"},
      {"service-management", "service.management.readonly"},
      {"sql", "sqlservice"},
      {"sql-admin", "sqlservice.admin"},
      {"storage-full", "devstorage.full_control"},
      {"storage-ro", "devstorage.read_only"},
      {"storage-rw", "devstorage.read_write"},
      {"taskqueue", "taskqueue"},
      {"trace-append", "trace.append"},
      {"trace-ro", "trace.readonly"},
      {"useraccounts-ro", "cloud.useraccounts.readonly"},
      {"useraccounts-rw", "cloud.useraccounts"},
      {"userinfo-email", "userinfo.email"},
  };
  return *m;
}

}  // namespace

// A pattern that does not compile is no failure here: the returned validator reports it on each
// call instead, before it looks at the value.
SchemaValidateFunc validateRegexp(std::string pattern) {
  // Looked up before the capture below moves pattern away. The closure keeps the bare pointer, so
  // the compiled expression has to outlive it.
  const re2::RE2* re = cachedRegexp(pattern);
  return [pattern = std::move(pattern), re](const Value& v, const std::string& k) -> Diagnostics {
    if (!re) return One(Errorf("invalid regexp %q for %q", pattern, k));
    if (!v.is_string()) return One(NotString(k));
    const std::string value = v.get<std::string>();
    // A match anywhere in the value is enough: "b+" accepts "abbbc". Patterns that must cover the
    // whole value carry their own ^ and $.
    if (!regexpFind(*re, value)) return One(Errorf("%q (%q) doesn't match regexp %q", k, value, pattern));
    return {};
  };
}

// Accepts 1 to 63 characters: a lower-case letter alone, or one followed by up to 61 middle
// characters and a closing letter or digit, so "a-" fails. The static closure is built once, on
// the first call.
Diagnostics validateVELTName(const Value& v, const std::string& k) {
  static const SchemaValidateFunc f = validateRegexp("^(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?)$");
  return f(v, k);
}

// Builds a validator for names of min to max characters. Bad bounds do not fail here; they give a
// validator that ignores its value and reports the bounds on each call, with both errors when both
// rules are broken, as for (1, 0).
SchemaValidateFunc validateRFC1035Name(int min, int max) {
  if (min < 2 || max < min) {
    return [min, max](const Value&, const std::string&) {
      Diagnostics d;
      if (min < 2) d.errors.push_back(Errorf("min must be at least 2. Got: %d", min));
      if (max < min) d.errors.push_back(Errorf("max must greater than min. Got [%d, %d]", min, max));
      return d;
    };
  }
  // The first and last characters are matched on their own, so the middle part gets two fewer: (2,
  // 63) gives {0,61}. This is why min has to be at least 2, and why a single letter is refused.
  return validateRegexp(platform::Sprintf("^[a-z](?:[-a-z0-9]{%d,%d}[a-z0-9])$", min - 2, max - 2));
}

Diagnostics validateIAMCustomRoleID(const Value& v, const std::string& k) {
  static const SchemaValidateFunc f = validateRegexp("^[a-zA-Z0-9_\\.]{3,64}$");
  return f(v, k);
}

namespace {

// A validator that requires pattern to match and otherwise reports message
// filled with the value.
SchemaValidateFunc matchOrMessage(std::string_view pattern, std::string_view message) {
  // The address of the returned reference is kept in the closure, so the compiled expression has
  // to outlive the validator.
  const re2::RE2* re = &mustCompile(pattern);
  return [re, message](const Value& v, const std::string& k) -> Diagnostics {
    if (!v.is_string()) return One(NotString(k));
    const std::string value = v.get<std::string>();
    // The message is itself the format and receives the value alone, so it must hold exactly one
    // verb for it. The field key does not appear in this error.
    if (!regexpFind(*re, value)) return One(Errorf(message, value));
    return {};
  };
}

}  // namespace

SchemaValidateFunc validateProjectID() {
  return matchOrMessage(ProjectIDRegex,
                        "%q project_id must be 6 to 30 with lowercase letters, digits, hyphens and start with a letter. "
                        "Trailing hyphens are prohibited.");
}

SchemaValidateFunc validateProjectName() {
  return matchOrMessage(ProjectNameRegex,
                        "%q name must be 4 to 30 characters with lowercase and uppercase letters, numbers, hyphen, "
                        "single-quote, double-quote, space, and exclamation point.");
}

// Accepts 64512 to 65534, 4200000000 to 4294967294, and the single partner number. The 32-bit
// range lies beyond a signed 32-bit integer, hence the int64_t arithmetic.
Diagnostics validateRFC6996Asn(const Value& v, const std::string& k) {
  if (!v.is_number()) return One(Errorf("expected type of %s to be int", k));
  // An unsigned value above the int64_t maximum turns negative in the cast and so falls outside
  // every accepted range.
  int64_t value = v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
  bool ok = (value >= Rfc6996Asn16BitMin && value <= Rfc6996Asn16BitMax) ||
            (value >= Rfc6996Asn32BitMin && value <= Rfc6996Asn32BitMax) || value == VeltRouterPartnerAsn;
  if (ok) return {};
  return One(Errorf(
      "expected %q to be a RFC6996-compliant Local ASN:\nmust be either in the private ASN ranges: [64512..65534], "
      "[4200000000..4294967294];\nor be the value of [%d], got %d",
      k, VeltRouterPartnerAsn, value));
}

SchemaValidateFunc isCIDRNetwork(int min, int max) { return platform::vz::CIDRNetwork(min, max); }

SchemaValidateFunc validateRFC1918Network(int min, int max) {
  SchemaValidateFunc network = isCIDRNetwork(min, max);
  return [network](const Value& v, const std::string& k) -> Diagnostics {
    Diagnostics d = network(v, k);
    if (!d.errors.empty()) return d;
    // Relies on the network check above having turned away values that are not text.
    const std::string value = v.get<std::string>();
    auto ip = platform::ParseCidr(value);
    for (const std::string& block : rfc1918Networks) {
      if (ip && platform::ParseCidr(block)->Contains(*ip)) return d;
    }
    d.errors.push_back(Errorf("expected %q to be an RFC1918-compliant CIDR, got: %s", k, value));
    return d;
  };
}

Diagnostics validateIpCidrRange(const Value& v, const std::string& k) {
  if (!v.is_string()) return One(NotString(k));
  auto c = platform::ParseCidr(v.get<std::string>());
  if (!c) return One(Errorf("%q is not a valid IP CIDR range: %s", k, c.error().Message()));
  return {};
}

// A wrong type and an unreadable address share one message, which names the field but not the
// value.
Diagnostics validateIpAddress(const Value& v, const std::string& k) {
  if (!v.is_string() || !platform::ParseIp(v.get<std::string>())) return One(Errorf("could not parse %q to IP address", k));
  return {};
}

Diagnostics validatePathSegmentName(const Value& v, const std::string& k) {
  // A value that is not text also passes without an error, unlike in the validators that answer
  // with NotString.
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) return {};
  platform::Status st = platform::http::CheckPathValue(k, v.get_ref<const std::string&>(), platform::http::PathPlacement::kSegment);
  if (!st) return One(st.error());
  return {};
}

SchemaValidateFunc validateHttpHeaders() {
  return [](const Value& v, const std::string& k) -> Diagnostics {
    if (!v.is_object()) return {};
    // Comes before the loop, so a map with both Content-Length and a reserved name reports
    // Content-Length alone.
    if (v.contains("Content-Length")) return One(Errorf("Cannot set the Content-Length header on %s", k));
    static const re2::RE2 reserved("(X-Zentara-|X-Ambrin-).*");
    for (auto it = v.begin(); it != v.end(); ++it) {
      // PartialMatch is not anchored, so My-X-Zentara-Trace is refused as well. The loop ends at
      // the first such name.
      if (re2::RE2::PartialMatch(it.key(), reserved)) return One(Errorf("Cannot set the %s header on %s", it.key(), k));
    }
    return {};
  };
}

namespace {

// An unsigned decimal of exactly these characters, or -1.
int64_t ParseUnsigned(std::string_view s) {
  // Signs and blanks are refused, so "+1" gives -1. There is no overflow check: the callers pass
  // two characters, which keeps the result at 99 or below.
  if (s.empty()) return -1;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

Diagnostics validateRFC3339Time(const Value& v, const std::string& k) {
  if (!v.is_string()) return One(NotString(k));
  const std::string time = v.get<std::string>();
  // Fixes the length and the colon first, so that both substr calls below take exactly two
  // characters. "7:30" fails here for want of its leading zero.
  if (time.size() != 5 || time[2] != ':')
    return One(Errorf("%q (%q) must be in the format HH:mm (RFC3399)", k, time));
  int64_t hour = ParseUnsigned(std::string_view(time).substr(0, 2));
  if (hour < 0 || hour > 23) return One(Errorf("%q (%q) does not contain a valid hour (00-23)", k, time));
  int64_t min = ParseUnsigned(std::string_view(time).substr(3, 2));
  if (min < 0 || min >= 60) return One(Errorf("%q (%q) does not contain a valid minute (00-59)", k, time));
  return {};
}

// Takes the hour as a number, not as two digits, so "005:00" passes as 5. Minutes and hour are
// judged separately and "24:30" yields an error for each.
Diagnostics validateHourlyOnly(const Value& v, const std::string& k) {
  if (!v.is_string()) return One(NotString(k));
  const std::string value = v.get<std::string>();
  // The parts are views into value, which must stay alive and unchanged while they are used.
  std::vector<std::string_view> parts = splitText(value, ':');
  if (parts.size() != 2) return One(Errorf("%q must be in the format HH:00, got: %s", k, value));
  Diagnostics d;
  if (parts[1] != "00")
    d.errors.push_back(Errorf("%q does not allow minutes, it must be in the format HH:00, got: %s", k, value));
  std::string_view h = parts[0];
  std::string_view digits = h;
  // from_chars does not accept a leading plus, so the sign is taken off here and a minus is
  // applied after the parse.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  int64_t hour = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), hour);
  // The end pointer is compared as well because from_chars stops without an error at the first
  // character it cannot use, as in "5x".
  if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size()) {
    d.errors.push_back(Errorf("%q cannot be parsed, it must be in the format HH:00, got: %s", k, value));
  } else {
    if (!h.empty() && h[0] == '-') hour = -hour;
    if (hour < 0 || hour > 23)
      d.errors.push_back(Errorf(
          "%q does not specify a valid hour, it must be in the format HH:00 where HH : [00-23], got: %s", k, value));
  }
  return d;
}

Diagnostics validateRFC3339Date(const Value& v, const std::string& k) {
  if (!v.is_string()) return One(NotString(k));
  auto r = platform::ParseRFC3339(v.get<std::string>());
  // The parser's error is passed on as it is, without the field key.
  if (!r) return One(r.error());
  return {};
}

SchemaValidateFunc validateDuration() {
  return [](const Value& v, const std::string& k) {
    Diagnostics d;
    platform::Duration dur;
    CheckDuration(v, k, d, &dur);
    return d;
  };
}

SchemaValidateFunc validateNonNegativeDuration() {
  return [](const Value& v, const std::string& k) {
    Diagnostics d;
    platform::Duration dur;
    // The order of the two tests matters: dur holds a parsed value only when CheckDuration
    // returned true. Zero is accepted.
    if (CheckDuration(v, k, d, &dur) && dur < platform::Duration::zero())
      d.errors.push_back(Errorf("duration %v must be a non-negative duration", dur));
    return d;
  };
}

SchemaValidateFunc StringNotInSlice(std::vector<std::string> invalid, bool ignoreCase) {
  return [invalid = std::move(invalid), ignoreCase](const Value& v, const std::string& k) -> Diagnostics {
    if (!v.is_string()) return One(NotString(k));
    const std::string value = v.get<std::string>();
    // Lowered once, outside the loop. It stays empty when case counts, and the loop then does not
    // read it.
    const std::string lower = ignoreCase ? toLowerUnicode(value) : std::string();
    for (const std::string& str : invalid) {
      if (value == str || (ignoreCase && lower == toLowerUnicode(str)))
        return One(Errorf("expected %s to not match any of %v, got %s", k, invalid, value));
    }
    return {};
  };
}

// Lets the empty text through without asking f. Other values reach f, including those that are not
// text, so f still makes the type check.
SchemaValidateFunc orEmpty(SchemaValidateFunc f) {
  return [f = std::move(f)](const Value& v, const std::string& k) -> Diagnostics {
    if (v.is_string() && v.get<std::string>().empty()) return {};
    return f(v, k);
  };
}

bool optionalSurroundingSpacesSuppress(const std::string&, const std::string& old, const std::string& neu,
                                       const ResourceDataAccess*) {
  return trimSpace(old) == trimSpace(neu);
}

bool caseDiffSuppress(const std::string&, const std::string& old, const std::string& neu, const ResourceDataAccess*) {
  return toUpperUnicode(old) == toUpperUnicode(neu);
}

bool ipCidrRangeDiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                             const ResourceDataAccess*) {
  if (neu.empty() || neu[0] != '/') return false;
  size_t p = old.rfind('/');
  return p != std::string::npos && std::string_view(old).substr(p) == neu;
}

// Treats a single port as a range of one: old "80-80" equals new "80", while "80-81" does not.
bool portRangeDiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                           const ResourceDataAccess*) {
  return old == neu + "-" + neu;
}

// Adds the missing zero to whichever side has four characters, so "9:30" and "09:30" match in both
// directions.
bool rfc3339TimeDiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                             const ResourceDataAccess*) {
  return (old.size() == 4 && "0" + old == neu) || (neu.size() == 4 && "0" + neu == old);
}

bool absoluteDomainSuppress(const std::string& k, const std::string& old, const std::string& neu,
                            const ResourceDataAccess*) {
  // The key ending in "#" holds the number of list elements, not a domain, so it is compared as
  // plain text like the keys outside the list.
  if (k.starts_with("managed.0.domains.") && k != "managed.0.domains.#") {
    std::string_view trimmed = neu;
    while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
    return old == trimmed;
  }
  return old == neu;
}

// The old value is hashed and the new one is taken to be a digest already, so the two arguments
// cannot be swapped.
bool sha256DiffSuppress(const std::string&, const std::string& old, const std::string& neu,
                        const ResourceDataAccess*) {
  return HexSha256(old) == neu;
}

SchemaDiffSuppressFunc timestampDiffSuppress(std::string_view layout) {
  // Settled once here, so the closure does not hold on to the layout view.
  bool nano = layout == platform::kRFC3339NanoLayout;
  return [nano](const std::string&, const std::string& old, const std::string& neu, const ResourceDataAccess*) {
    auto o = platform::ParseRFC3339(old, nano);
    if (!o) return false;
    auto n = platform::ParseRFC3339(neu, nano);
    if (!n) return false;
    // Stricter than comparing instants: the zone counts too, so a value ending in Z differs from
    // one ending in +00:00. Text that does not parse returned false above, even when both sides
    // are equal.
    return o->Identical(*n);
  };
}

// Works in both directions, so removing a default value and adding it count as no change. Two
// empty values give true only if defaultVal is empty.
SchemaDiffSuppressFunc emptyOrDefaultStringSuppress(std::string defaultVal) {
  return [defaultVal = std::move(defaultVal)](const std::string&, const std::string& old, const std::string& neu,
                                              const ResourceDataAccess*) {
    return (old.empty() && neu == defaultVal) || (neu.empty() && old == defaultVal);
  };
}

SchemaDiffSuppressFunc optionalPrefixSuppress(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string&, const std::string& old, const std::string& neu,
                                      const ResourceDataAccess*) { return prefix + old == neu || prefix + neu == old; };
}

std::string canonicalizeServiceScope(const std::string& scope) {
  const auto& aliases = ScopeAliases();
  auto it = aliases.find(scope);
  // Full scopes and unknown names come back unchanged. The lookup is exact in case and blanks, so
  // "Compute-RW" is not taken for the alias.
  if (it == aliases.end()) return scope;
  return std::string(platform::constants::OAuthScopePrefix) + it->second;
}

std::vector<std::string> canonicalizeServiceScopes(const std::vector<std::string>& scopes) {
  std::vector<std::string> out;
  out.reserve(scopes.size());
  for (const std::string& s : scopes) out.push_back(canonicalizeServiceScope(s));
  return out;
}

// Hashes the canonical form, so an alias and its full scope get the same code and a set does not
// see them as two elements by hash.
int stringScopeHashcode(const Value& v) { return hashString(canonicalizeServiceScope(valueText(v))); }

}  // namespace provider::core
