/*
 * Checks validators and diff suppressors through tables of cases, and scope names through plain
 * tests. Each ValidatorCase is run by one parameterized test that compares the complete list of
 * error messages, so wording, order and number all count. SuppressCase works the same way for a
 * true or false answer. The timestamp test stands apart because it changes the TZ variable of the
 * process and has to restore it.
 */
#include "provider/core/validation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/constants.h"
#include "platform/timefmt.h"

namespace provider::core {
namespace {

// Reduces the diagnostics to their message texts, in the order in which they were added, so that a
// case can list them as plain strings.
std::vector<std::string> Errors(const Diagnostics& d) {
  std::vector<std::string> out;
  for (const auto& e : d.errors) out.push_back(e.Message());
  // Checked here so that an unexpected warning fails each case that goes through this helper.
  EXPECT_TRUE(d.warnings.empty());
  return out;
}

// One row of a validator table. A plain function and the result of a factory both fit in f, so a
// row can name validateVELTName or call validateProjectID().
struct ValidatorCase {
  std::string name;
  SchemaValidateFunc f;
  Value value;
  std::vector<std::string> errors;  // empty: accepted
};

// The suites instantiated below share this fixture and its single test body; a new group of cases
// needs only another instantiation.
class ValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValidatorCase. It prints the name in place of the whole row.
void PrintTo(const ValidatorCase& c, std::ostream* os) { *os << c.name; }

TEST_P(ValidatorTest, GivesExactlyTheseErrors) {
  const ValidatorCase& c = GetParam();
  // The key is fixed to "fld", which is why the expected messages name that field. Comparing whole
  // vectors also catches an extra or a missing error.
  EXPECT_EQ(Errors(c.f(c.value, "fld")), c.errors) << c.name;
}

// Repeats the pattern of validateVELTName word for word, because the error message quotes it; a
// change there has to be made here too.
const std::string kVeltPattern = "^(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?)$";
// What validateRFC1035Name(2, 63) builds: both bounds less two, giving {0,61}. Unlike the pattern
// above, the closing character is required, so a single letter fails.
const std::string kRfc1035_2_63 = "^[a-z](?:[-a-z0-9]{0,61}[a-z0-9])$";

// Builds the message of validateRegexp by joining text, without the escaping that %q applies. It
// therefore suits values and patterns without quotes or backslashes; the role id case spells its
// message out for that reason.
std::string Mismatch(const std::string& value, const std::string& pattern) {
  return "\"fld\" (\"" + value + "\") doesn't match regexp \"" + pattern + "\"";
}

// Takes a long long so that numbers above the 32-bit signed range, such as 4294967295, are written
// out correctly.
std::string AsnError(long long v) {
  return "expected \"fld\" to be a RFC6996-compliant Local ASN:\nmust be either in the private ASN ranges: "
         "[64512..65534], [4200000000..4294967294];\nor be the value of [16550], got " +
         std::to_string(v);
}

// The part of the message after the quoted value; a case puts its own value in quotes in front.
const std::string kProjectIdMsg =
    " project_id must be 6 to 30 with lowercase letters, digits, hyphens and start with a letter. Trailing hyphens are "
    "prohibited.";

// The length cases sit on the limit: a letter plus 62 more makes 63 and passes, plus 63 makes 64
// and fails. The bad bounds (1, 0) must give both errors, the one for min first, whatever the
// value is. In the short role id the backslash of the pattern appears doubled, since %q escapes
// it. "a{2000}" exceeds the repeat count RE2 allows, so the factory still returns a validator and
// the error shows up when it is called.
INSTANTIATE_TEST_SUITE_P(
    Names, ValidatorTest,
    ::testing::Values(
        ValidatorCase{"velt single letter", validateVELTName, "a", {}},
        ValidatorCase{"velt 63", validateVELTName, "a" + std::string(62, 'b'), {}},
        ValidatorCase{"velt 64", validateVELTName, "a" + std::string(63, 'b'),
                      {Mismatch("a" + std::string(63, 'b'), kVeltPattern)}},
        ValidatorCase{"velt trailing hyphen", validateVELTName, "a-", {Mismatch("a-", kVeltPattern)}},
        ValidatorCase{"velt digit first", validateVELTName, "1a", {Mismatch("1a", kVeltPattern)}},
        ValidatorCase{"rfc1035 single letter", validateRFC1035Name(2, 63), "a", {Mismatch("a", kRfc1035_2_63)}},
        ValidatorCase{"rfc1035 two", validateRFC1035Name(2, 63), "ab", {}},
        ValidatorCase{"rfc1035 bad min", validateRFC1035Name(1, 63), "abc", {"min must be at least 2. Got: 1"}},
        ValidatorCase{"rfc1035 bad min and max",
                      validateRFC1035Name(1, 0),
                      "abc",
                      {"min must be at least 2. Got: 1", "max must greater than min. Got [1, 0]"}},
        ValidatorCase{"role id", validateIAMCustomRoleID, "my_role.x", {}},
        ValidatorCase{"role id short", validateIAMCustomRoleID, "ab",
                      {"\"fld\" (\"ab\") doesn't match regexp \"^[a-zA-Z0-9_\\\\.]{3,64}$\""}},
        ValidatorCase{"project id plain", validateProjectID(), "my-project", {}},
        ValidatorCase{"project id domain", validateProjectID(), "example.com:my-project", {}},
        ValidatorCase{"project id number", validateProjectID(), "1234567890123456789", {}},
        ValidatorCase{"project id upper", validateProjectID(), "My-Project", {"\"My-Project\"" + kProjectIdMsg}},
        ValidatorCase{"project id trailing hyphen", validateProjectID(), "proj-", {"\"proj-\"" + kProjectIdMsg}},
        ValidatorCase{"project name", validateProjectName(), "My 'big' \"app\"!", {}},
        ValidatorCase{"project name short",
                      validateProjectName(),
                      "abc",
                      {"\"abc\" name must be 4 to 30 characters with lowercase and uppercase letters, numbers, hyphen, "
                       "single-quote, double-quote, space, and exclamation point."}},
        ValidatorCase{"regexp finds anywhere", validateRegexp("b+"), "abbbc", {}},
        ValidatorCase{"regexp no match", validateRegexp("^x"), "abc", {Mismatch("abc", "^x")}},
        ValidatorCase{"endpoint regexp", validateRegexp(".*/[^/]+/$"), "https://h/v1", {Mismatch("https://h/v1", ".*/[^/]+/$")}},
        ValidatorCase{"regexp that does not compile", validateRegexp("a{2000}"), "a",
                      {"invalid regexp \"a{2000}\" for \"fld\""}}));

// Takes the numbers at the edges: 64511 and 65535 lie just outside the 16-bit range, 4294967295
// just above the 32-bit one. 16550 is in neither range and passes as the single partner number.
INSTANTIATE_TEST_SUITE_P(
    Asn, ValidatorTest,
    ::testing::Values(ValidatorCase{"below 16 bit", validateRFC6996Asn, 64511, {AsnError(64511)}},
                      ValidatorCase{"16 bit low", validateRFC6996Asn, 64512, {}},
                      ValidatorCase{"16 bit high", validateRFC6996Asn, 65534, {}},
                      ValidatorCase{"above 16 bit", validateRFC6996Asn, 65535, {AsnError(65535)}},
                      ValidatorCase{"partner", validateRFC6996Asn, 16550, {}},
                      ValidatorCase{"32 bit high", validateRFC6996Asn, 4294967294LL, {}},
                      ValidatorCase{"above 32 bit", validateRFC6996Asn, 4294967295LL, {AsnError(4294967295LL)}}));

INSTANTIATE_TEST_SUITE_P(
    Networks, ValidatorTest,
    ::testing::Values(
        ValidatorCase{"private", validateRFC1918Network(8, 32), "10.1.0.0/16", {}},
        ValidatorCase{"private 172", validateRFC1918Network(8, 32), "172.16.4.0/24", {}},
        ValidatorCase{"public", validateRFC1918Network(8, 32), "8.8.0.0/16",
                      {"expected \"fld\" to be an RFC1918-compliant CIDR, got: 8.8.0.0/16"}},
        ValidatorCase{"larger than its block", validateRFC1918Network(0, 32), "10.0.0.0/7", {}},
        ValidatorCase{"host bits and prefix",
                      validateRFC1918Network(16, 24),
                      "10.0.0.1/8",
                      {"expected fld to contain a valid network CIDR, expected 10.0.0.0/8, got 10.0.0.1/8",
                       "expected \"fld\" to contain a network CIDR with between 16 and 24 significant bits, got: 8"}},
        ValidatorCase{"not a cidr", validateRFC1918Network(8, 32), "10.0.0.0",
                      {"expected fld to contain a valid CIDR, got: 10.0.0.0 with err: invalid CIDR address: 10.0.0.0"}},
        ValidatorCase{"not text", isCIDRNetwork(0, 32), 5, {"expected type of fld to be string"}},
        ValidatorCase{"ipv6 network", isCIDRNetwork(0, 128), "2001:db8::/32", {}},
        ValidatorCase{"cidr range with host bits", validateIpCidrRange, "10.0.0.1/24", {}},
        ValidatorCase{"cidr range v6", validateIpCidrRange, "2001:db8::1/64", {}},
        ValidatorCase{"cidr range bad prefix", validateIpCidrRange, "10.0.0.0/33",
                      {"\"fld\" is not a valid IP CIDR range: invalid CIDR address: 10.0.0.0/33"}},
        ValidatorCase{"cidr range leading zero", validateIpCidrRange, "10.0.0.01/24",
                      {"\"fld\" is not a valid IP CIDR range: invalid CIDR address: 10.0.0.01/24"}},
        ValidatorCase{"ip v4", validateIpAddress, "192.168.0.1", {}},
        ValidatorCase{"ip v6", validateIpAddress, "::1", {}},
        ValidatorCase{"ip bad", validateIpAddress, "300.1.1.1", {"could not parse \"fld\" to IP address"}}));

// The content length case also holds a reserved name, yet expects a single error: that header is
// looked for first and ends the check. The names starting with "My-" show that a reserved prefix
// is found anywhere in a name. The lower-case cases pin that names are compared with their case as
// written.
INSTANTIATE_TEST_SUITE_P(
    HeaderMaps, ValidatorTest,
    ::testing::Values(
        ValidatorCase{"plain headers", validateHttpHeaders(), Value{{"Accept", "x"}, {"X-Custom", "y"}}, {}},
        ValidatorCase{"content length", validateHttpHeaders(), Value{{"Content-Length", "3"}, {"X-Ambrin-A", "y"}},
                      {"Cannot set the Content-Length header on fld"}},
        ValidatorCase{"content length other case", validateHttpHeaders(), Value{{"content-length", "3"}}, {}},
        ValidatorCase{"reserved prefix inside a name", validateHttpHeaders(), Value{{"My-X-Zentara-Trace", "1"}},
                      {"Cannot set the My-X-Zentara-Trace header on fld"}},
        ValidatorCase{"reserved prefix lower case", validateHttpHeaders(), Value{{"x-ambrin-trace", "1"}}, {}},
        ValidatorCase{"content type", validateHttpHeaders(), Value{{"Content-Type", "x"}, {"X-Custom", "y"}}, {}},
        ValidatorCase{"reserved prefix first", validateHttpHeaders(), Value{{"X-Zentara-Trace", "1"}},
                      {"Cannot set the X-Zentara-Trace header on fld"}},
        ValidatorCase{"other reserved prefix inside a name", validateHttpHeaders(), Value{{"My-X-Ambrin-Thing", "1"}},
                      {"Cannot set the My-X-Ambrin-Thing header on fld"}},
        ValidatorCase{"other reserved prefix lower case", validateHttpHeaders(), Value{{"x-zentara-trace", "1"}}, {}}));

// The two hour formats differ in strictness. validateRFC3339Time wants exactly five characters, so
// "7:30" fails on its form and "+1:00" gets past that but fails on the hour, as a sign is no
// digit. validateHourlyOnly reads a number, so "005:00" is hour 5, "-1:00" parses and is then out
// of range, and "24:30" earns one error for the minutes and one for the hour, in that order. The
// date cases expect the parser's own text, which does not name the field.
INSTANTIATE_TEST_SUITE_P(
    Times, ValidatorTest,
    ::testing::Values(
        ValidatorCase{"time ok", validateRFC3339Time, "23:59", {}},
        ValidatorCase{"time hour", validateRFC3339Time, "24:00",
                      {"\"fld\" (\"24:00\") does not contain a valid hour (00-23)"}},
        ValidatorCase{"time minute", validateRFC3339Time, "23:60",
                      {"\"fld\" (\"23:60\") does not contain a valid minute (00-59)"}},
        ValidatorCase{"time format", validateRFC3339Time, "7:30",
                      {"\"fld\" (\"7:30\") must be in the format HH:mm (RFC3399)"}},
        ValidatorCase{"time signed hour", validateRFC3339Time, "+1:00",
                      {"\"fld\" (\"+1:00\") does not contain a valid hour (00-23)"}},
        ValidatorCase{"hourly ok", validateHourlyOnly, "05:00", {}},
        ValidatorCase{"hourly three digits", validateHourlyOnly, "005:00", {}},
        ValidatorCase{"hourly minutes and hour",
                      validateHourlyOnly,
                      "24:30",
                      {"\"fld\" does not allow minutes, it must be in the format HH:00, got: 24:30",
                       "\"fld\" does not specify a valid hour, it must be in the format HH:00 where HH : [00-23], got: "
                       "24:30"}},
        ValidatorCase{"hourly negative", validateHourlyOnly, "-1:00",
                      {"\"fld\" does not specify a valid hour, it must be in the format HH:00 where HH : [00-23], got: "
                       "-1:00"}},
        ValidatorCase{"hourly unparsable", validateHourlyOnly, "ab:00",
                      {"\"fld\" cannot be parsed, it must be in the format HH:00, got: ab:00"}},
        ValidatorCase{"hourly no colon", validateHourlyOnly, "12", {"\"fld\" must be in the format HH:00, got: 12"}},
        ValidatorCase{"hourly two colons", validateHourlyOnly, "12:00:00",
                      {"\"fld\" must be in the format HH:00, got: 12:00:00"}},
        ValidatorCase{"date ok", validateRFC3339Date, "2020-01-02T03:04:05Z", {}},
        ValidatorCase{"date with fraction and offset", validateRFC3339Date, "2020-01-02T03:04:05.123-07:00", {}},
        ValidatorCase{"date without zone", validateRFC3339Date, "2020-01-02T03:04:05",
                      {"parsing time \"2020-01-02T03:04:05\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as "
                       "\"Z07:00\""}},
        ValidatorCase{"date bad month", validateRFC3339Date, "2020-13-02T03:04:05Z",
                      {"parsing time \"2020-13-02T03:04:05Z\": month out of range"}}));

// Zero is the boundary of the non-negative check and passes, also as a lone "0" without a unit,
// while "10" is refused for lacking one. The value in the message is the parsed duration printed
// anew, so "-90s" is reported as -1m30s. Failures of type or syntax must give one error, with no
// second one about the sign.
INSTANTIATE_TEST_SUITE_P(
    Durations, ValidatorTest,
    ::testing::Values(
        ValidatorCase{"duration ok", validateDuration(), "2h45m", {}},
        ValidatorCase{"duration bad", validateDuration(), "5 minutes",
                      {"expected fld to be a duration, but parsing gave an error: time: unknown unit \" minutes\" in "
                       "duration \"5 minutes\""}},
        ValidatorCase{"duration not text", validateDuration(), 10, {"expected type of fld to be string"}},
        ValidatorCase{"non-negative zero", validateNonNegativeDuration(), "0s", {}},
        ValidatorCase{"non-negative lone zero", validateNonNegativeDuration(), "0", {}},
        ValidatorCase{"negative", validateNonNegativeDuration(), "-1s", {"duration -1s must be a non-negative duration"}},
        ValidatorCase{"negative mixed", validateNonNegativeDuration(), "-90s",
                      {"duration -1m30s must be a non-negative duration"}},
        ValidatorCase{"non-negative not text", validateNonNegativeDuration(), 10, {"expected type of fld to be string"}},
        ValidatorCase{"missing unit", validateNonNegativeDuration(), "10",
                      {"expected fld to be a duration, but parsing gave an error: time: missing unit in duration "
                       "\"10\""}}));

// The escaped bytes are UTF-8 for an accented word in lower and upper case; lowering ASCII letters
// alone would leave the two different and the case would be accepted. The message shows the value
// as entered, not its lowered form. orEmpty lets only the empty text pass: "A" and the number 3
// both reach the wrapped validator and get its errors.
INSTANTIATE_TEST_SUITE_P(
    Lists, ValidatorTest,
    ::testing::Values(
        ValidatorCase{"not in slice ignore case", StringNotInSlice({"abc", "def"}, true), "ABC",
                      {"expected fld to not match any of [abc def], got ABC"}},
        ValidatorCase{"not in slice exact only", StringNotInSlice({"abc", "def"}, false), "ABC", {}},
        ValidatorCase{"not in slice exact", StringNotInSlice({"abc"}, false), "abc",
                      {"expected fld to not match any of [abc], got abc"}},
        ValidatorCase{"not in slice unicode case", StringNotInSlice({"\xc3\xa9t\xc3\xa9"}, true), "\xc3\x89T\xc3\x89",
                      {"expected fld to not match any of [\xc3\xa9t\xc3\xa9], got \xc3\x89T\xc3\x89"}},
        ValidatorCase{"not in slice not text", StringNotInSlice({"abc"}, false), true,
                      {"expected type of fld to be string"}},
        ValidatorCase{"or empty empty", orEmpty(validateVELTName), "", {}},
        ValidatorCase{"or empty capital", orEmpty(validateVELTName), "A", {Mismatch("A", kVeltPattern)}},
        ValidatorCase{"or empty non-text goes through", orEmpty(validateDuration()), 3,
                      {"expected type of fld to be string"}}));

// One row of a suppressor table. same is the expected answer: true means that the change from
// old_value to new_value is to be ignored.
struct SuppressCase {
  std::string name;
  SchemaDiffSuppressFunc f;
  std::string key, old_value, new_value;
  bool same;
};

// Separate from ValidatorTest because the parameter type differs; googletest ties a fixture to one
// type.
class SuppressTest : public ::testing::TestWithParam<SuppressCase> {};

void PrintTo(const SuppressCase& c, std::ostream* os) { *os << c.name; }

TEST_P(SuppressTest, Decides) {
  const SuppressCase& c = GetParam();
  // The last argument may be null here because the suppressors in the table do not look at the
  // resource data.
  EXPECT_EQ(c.f(c.key, c.old_value, c.new_value, nullptr), c.same) << c.name;
}

// The hexadecimal SHA-256 digest of "secret".
const std::string kSecretSha = "2bb1b87d13acad6621975845e70f331de99e587ba9d7a8235e210fccde5a0411";
// Built once and shared by the table and the local-offset test below. The closure holds just the
// choice of layout, so reusing it carries nothing from one case to the next.
const SchemaDiffSuppressFunc kNano = timestampDiffSuppress(platform::kRFC3339NanoLayout);

// The sharp s is followed by a separate literal because a hexadecimal escape would otherwise take
// in the letter e as one more digit. The space case with escapes uses a no-break space and an
// ideographic space, so trimming must know Unicode. Two equal range texts give false, as that
// suppressor answers only for a bare "/24". Timestamps match when the fraction is zero or absent,
// but not between Z and +00:00. The +05:00 case expects false for equal text, which holds while
// the machine's own zone does not have that offset.
INSTANTIATE_TEST_SUITE_P(
    All, SuppressTest,
    ::testing::Values(
        SuppressCase{"spaces", optionalSurroundingSpacesSuppress, "k", "  a b\t", "a b", true},
        SuppressCase{"unicode spaces", optionalSurroundingSpacesSuppress, "k", "\xc2\xa0x\xe3\x80\x80", "x", true},
        SuppressCase{"inner spaces differ", optionalSurroundingSpacesSuppress, "k", "a  b", "a b", false},
        SuppressCase{"case", caseDiffSuppress, "k", "Member:Foo", "member:foo", true},
        SuppressCase{"unicode case", caseDiffSuppress, "k", "stra\xc3\x9f" "e\xc3\xa9", "STRA\xc3\x9f" "E\xc3\x89",
                     true},
        SuppressCase{"case differs", caseDiffSuppress, "k", "a", "b", false},
        SuppressCase{"cidr prefix", ipCidrRangeDiffSuppress, "k", "10.0.0.0/24", "/24", true},
        SuppressCase{"cidr other prefix", ipCidrRangeDiffSuppress, "k", "10.0.0.0/24", "/16", false},
        SuppressCase{"cidr old without slash", ipCidrRangeDiffSuppress, "k", "10.0.0.0", "/24", false},
        SuppressCase{"cidr new not a prefix", ipCidrRangeDiffSuppress, "k", "10.0.0.0/24", "10.0.0.0/24", false},
        SuppressCase{"port range", portRangeDiffSuppress, "k", "80-80", "80", true},
        SuppressCase{"port real range", portRangeDiffSuppress, "k", "80-81", "80", false},
        SuppressCase{"time leading zero", rfc3339TimeDiffSuppress, "k", "9:30", "09:30", true},
        SuppressCase{"time leading zero other way", rfc3339TimeDiffSuppress, "k", "09:30", "9:30", true},
        SuppressCase{"time different", rfc3339TimeDiffSuppress, "k", "9:30", "19:30", false},
        SuppressCase{"domain dots", absoluteDomainSuppress, "managed.0.domains.0", "a.example.com", "a.example.com..",
                     true},
        // Every domain of the list, not the first alone: a dot replaces no certificate.
        SuppressCase{"domain dots later domain", absoluteDomainSuppress, "managed.0.domains.1", "b.example.com",
                     "b.example.com.", true},
        SuppressCase{"domain other key", absoluteDomainSuppress, "name", "a.example.com", "a.example.com.", false},
        SuppressCase{"sha lower", sha256DiffSuppress, "k", "secret", kSecretSha, true},
        SuppressCase{"sha upper", sha256DiffSuppress, "k", "secret",
                     "2BB80D537B1DA3E38BD30361AA855686BDE0EACD7162FEF6A25FE97BF527A25B", false},
        SuppressCase{"timestamp zero fraction", kNano, "k", "2020-01-02T03:04:05Z", "2020-01-02T03:04:05.000Z", true},
        SuppressCase{"timestamp offset vs Z", kNano, "k", "2020-01-02T03:04:05Z", "2020-01-02T03:04:05+00:00", false},
        SuppressCase{"timestamp same fixed offset", kNano, "k", "2020-01-02T03:04:05+05:00",
                     "2020-01-02T03:04:05+05:00", false},
        SuppressCase{"timestamp unparsable", kNano, "k", "yesterday", "yesterday", false},
        SuppressCase{"empty or default old empty", emptyOrDefaultStringSuppress("X"), "k", "", "X", true},
        SuppressCase{"empty or default new empty", emptyOrDefaultStringSuppress("X"), "k", "X", "", true},
        SuppressCase{"empty or default other", emptyOrDefaultStringSuppress("X"), "k", "", "Y", false},
        SuppressCase{"prefix new has it", optionalPrefixSuppress("folders/"), "k", "123", "folders/123", true},
        SuppressCase{"prefix old has it", optionalPrefixSuppress("folders/"), "k", "folders/123", "123", true},
        SuppressCase{"prefix other number", optionalPrefixSuppress("folders/"), "k", "123", "folders/124", false}));

TEST(TimestampSuppressTest, LocalOffsetMatchesAcrossParses) {
  // Under a zone one hour east of UTC, two values written with that offset
  // are in the machine's local zone and so identical.
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, since the text that getenv returned may change or go away with the next
  // call. old_tz is used afterwards only to tell an unset variable from an empty one.
  std::string saved = old_tz ? old_tz : "";
  // POSIX counts offsets in TZ westward, so "UTC-1" means one hour ahead of UTC, written +01:00 in
  // a timestamp.
  setenv("TZ", "UTC-1", 1);
  // Makes the C library read the changed variable; without it the time functions may keep using
  // the earlier zone.
  tzset();
  // Passes in contrast to the +05:00 case of the table: this offset is the local one, and the
  // added ".0" does not change the time.
  EXPECT_TRUE(kNano("k", "2020-01-02T03:04:05+01:00", "2020-01-02T03:04:05.0+01:00", nullptr));
  // Both texts name the same instant, 02:04:05 UTC, but in different zones, so they must not count
  // as identical.
  EXPECT_FALSE(kNano("k", "2020-01-02T03:04:05+01:00", "2020-01-02T02:04:05Z", nullptr));
  // Puts the variable back as it was, removing it if it had not been set, so that tests running
  // later in the process see the original zone.
  if (old_tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(ScopeTest, CanonicalForms) {
  const std::string prefix(platform::constants::OAuthScopePrefix);
  EXPECT_EQ(canonicalizeServiceScope("compute-rw"), prefix + "compute");
  EXPECT_EQ(canonicalizeServiceScope("cloud-source-repos-ro"), prefix + "source.read_only");
  // Aliases are matched exactly: another case, or a leading blank as in the next check, leaves the
  // text as it came in.
  EXPECT_EQ(canonicalizeServiceScope("Compute-RW"), "Compute-RW");
  EXPECT_EQ(canonicalizeServiceScope(" compute-rw"), " compute-rw");
  // A full scope is not an alias and passes through, so applying the function twice gives the same
  // result as applying it once.
  EXPECT_EQ(canonicalizeServiceScope(prefix + "compute"), prefix + "compute");
  // Order and length are kept, with the unknown "x" staying in its place between two expanded
  // aliases.
  EXPECT_EQ(canonicalizeServiceScopes({"sql", "x", "storage-ro"}),
            (std::vector<std::string>{prefix + "sqlservice", "x", prefix + "devstorage.read_only"}));
  EXPECT_TRUE(canonicalizeServiceScopes({}).empty());
}

TEST(ScopeTest, AliasAndFullScopeHashEqual) {
  const std::string prefix(platform::constants::OAuthScopePrefix);
  // Equal because both sides are brought to the full scope before hashing. If the raw text were
  // hashed, a set would treat the two spellings as separate elements.
  EXPECT_EQ(stringScopeHashcode("userinfo-email"), stringScopeHashcode(prefix + "userinfo.email"));
  EXPECT_NE(stringScopeHashcode("userinfo-email"), stringScopeHashcode(prefix + "compute"));
  // Pins that the code is not negative for this scope.
  EXPECT_GE(stringScopeHashcode("trace-ro"), 0);
}

}  // namespace
}  // namespace provider::core
