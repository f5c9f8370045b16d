// Field validators, diff suppressors and set hashes shared by the resource
// schemas, and the canonical form of OAuth scope names.
//
// Validators take (value, key) and return warnings and errors; suppressors
// take (key, old, new, d) and return true when old and new count as the same
// value; set hashes take one set element. None of them keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vz/types.h"

namespace provider::core {

using platform::vz::Diagnostics;
using platform::vz::ResourceDataAccess;
using platform::vz::SchemaDiffSuppressFunc;
using platform::vz::SchemaValidateFunc;
using platform::vz::Value;

inline constexpr int64_t Rfc6996Asn16BitMin = 64512;
inline constexpr int64_t Rfc6996Asn16BitMax = 65534;
inline constexpr int64_t Rfc6996Asn32BitMin = 4200000000;
inline constexpr int64_t Rfc6996Asn32BitMax = 4294967294;
inline constexpr int64_t VeltRouterPartnerAsn = 16550;

extern const std::vector<std::string> rfc1918Networks;
extern const std::string_view ProjectNameRegex;

// Validators and validator factories.
SchemaValidateFunc validateRegexp(std::string pattern);
Diagnostics validateVELTName(const Value& v, const std::string& k);
SchemaValidateFunc validateRFC1035Name(int min, int max);
Diagnostics validateIAMCustomRoleID(const Value& v, const std::string& k);
SchemaValidateFunc validateProjectID();
SchemaValidateFunc validateProjectName();
Diagnostics validateRFC6996Asn(const Value& v, const std::string& k);
SchemaValidateFunc validateRFC1918Network(int min, int max);
Diagnostics validateIpCidrRange(const Value& v, const std::string& k);
Diagnostics validateIpAddress(const Value& v, const std::string& k);
// A name that goes into request paths as one segment, as it is: refused
// when such a path cannot hold it (a "/", "?", "#", a control character, "."
// or ".."), with the path rule's message; the empty text is left to the
// field's presence rules.
Diagnostics validatePathSegmentName(const Value& v, const std::string& k);
Diagnostics validateRFC3339Time(const Value& v, const std::string& k);
Diagnostics validateHourlyOnly(const Value& v, const std::string& k);
Diagnostics validateRFC3339Date(const Value& v, const std::string& k);
SchemaValidateFunc validateDuration();
SchemaValidateFunc validateNonNegativeDuration();
SchemaValidateFunc StringNotInSlice(std::vector<std::string> invalid, bool ignoreCase);
SchemaValidateFunc orEmpty(SchemaValidateFunc f);
// For a map of HTTP header names: refuses Content-Length and any name
// holding "X-Zentara-" or "X-Ambrin-" (one error at most).
SchemaValidateFunc validateHttpHeaders();

// The framework's CIDR-network check: a canonical network CIDR whose prefix
// length lies in [min, max].
SchemaValidateFunc isCIDRNetwork(int min, int max);

// Diff suppressors and suppressor factories.
bool optionalSurroundingSpacesSuppress(const std::string& k, const std::string& old, const std::string& neu,
                                       const ResourceDataAccess* d);
bool caseDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                      const ResourceDataAccess* d);
bool ipCidrRangeDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                             const ResourceDataAccess* d);
bool portRangeDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                           const ResourceDataAccess* d);
bool rfc3339TimeDiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                             const ResourceDataAccess* d);
bool absoluteDomainSuppress(const std::string& k, const std::string& old, const std::string& neu,
                            const ResourceDataAccess* d);
bool sha256DiffSuppress(const std::string& k, const std::string& old, const std::string& neu,
                        const ResourceDataAccess* d);
// The layout is one of the RFC 3339 layouts (platform::kRFC3339Layout,
// platform::kRFC3339NanoLayout).
SchemaDiffSuppressFunc timestampDiffSuppress(std::string_view layout);
SchemaDiffSuppressFunc emptyOrDefaultStringSuppress(std::string defaultVal);
SchemaDiffSuppressFunc optionalPrefixSuppress(std::string prefix);

// OAuth scopes.
std::string canonicalizeServiceScope(const std::string& scope);
std::vector<std::string> canonicalizeServiceScopes(const std::vector<std::string>& scopes);
int stringScopeHashcode(const Value& v);

}  // namespace provider::core
