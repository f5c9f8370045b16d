// URL parsing and query handling for the HTTP layer and its users.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::http {

struct URL {
  std::string scheme;  // lower case: "https"
  std::string user;
  std::string password;
  std::string host;    // without brackets for IPv6
  int port = 0;        // 0: none given
  std::string path;    // as written (still escaped), "/" at least when a host is given
  std::string query;   // without "?"
  std::string fragment;

  // Host and port as written in a Host header ("h" or "h:8443").
  std::string HostPort() const;
  // The port given, or the scheme's default (443, 80).
  int EffectivePort() const;
  // Path and query: "/v1/x?a=b".
  std::string RequestURI() const;
  std::string String() const;
};

// Parses an absolute URL ("https://host[:port]/path?query"). Errors name the
// URL: parse "%s": <reason>.
Result<URL> ParseURL(std::string_view raw);

// Query escaping (spaces as "+"), path-segment escaping ("/" escaped) and the
// inverse.
std::string QueryEscape(std::string_view s);
std::string PathEscape(std::string_view s);
// Escapes s as one URL path segment: letters, digits and "-_.~$&+:=@" stay,
// every other byte (among them "/", ";", ",", "?", space and "%") becomes
// "%" and two upper-case hexadecimal digits.
std::string PathSegmentEscape(std::string_view s);
Result<std::string> Unescape(std::string_view s, bool plus_is_space);

// The one rule for values placed in a request path, so that no value can
// change which object a request reaches. In every placement an empty value
// is refused (it would leave an empty segment: the collection's address, or
// a path one decoding away from another).
//  - kSegment: a value written as one segment as it is ("/{{name}}/");
//    refused when it holds "/", "?", "#", a control character or a
//    percent-encoded "/", "?", "#" or NUL, or is "." or ".." (also written
//    with "%2E").
//  - kEscapedSegment: a value escaped as one segment ("/{name}/", "{{%name}}"),
//    so that "/", "?", "#" and "%" cannot leave it; refused when it holds a
//    control character or is "." or "..".
//  - kEncodedSegment: a value written as one segment as it is, whose own
//    slashes the service takes percent-encoded ("a%2Fb" for "a/b"): as
//    kSegment, except that it may hold a percent-encoded "/".
//  - kSegments: a value that spans segments by design (a full name such as
//    "projects/p/topics/t"); refused when any segment is empty, "." or "..",
//    or it holds "?", "#", a control character or a percent-encoded "/",
//    ".", "?", "#" or NUL.
// The error names the field: `invalid value for NAME: REASON is not allowed
// in a URL path`.
enum class PathPlacement { kSegment, kEscapedSegment, kSegments, kEncodedSegment };
Status CheckPathValue(std::string_view name, std::string_view value, PathPlacement placement);

// The last check of every URL before it is sent: no "#", no blank or control
// character anywhere, no "." or ".." segment in its path (also written with
// "%2E") and no empty segment inside it ("a//b"; a final "/" is allowed),
// whoever built it.
Status CheckRequestURL(std::string_view url);

// ASCII lower case, and text without surrounding white space.
std::string AsciiLower(std::string_view s);
std::string_view TrimSpace(std::string_view s);

// Decodes "a=1&b=2" into keys and their values (in order).
std::multimap<std::string, std::string> ParseQuery(std::string_view query);
// Encodes with keys in sorted order.
std::string EncodeQuery(const std::multimap<std::string, std::string>& values);

// Sets each key of params to exactly its one value (replacing the values it
// had) and re-encodes the whole query in sorted key order.
Result<std::string> SetQueryParams(std::string_view raw_url, const std::map<std::string, std::string>& params);

// The one rule for a link that an answer names and that the program then
// requests with its credentials (an operation's self link, an upload's
// session address): it must lie on the origin of `base`, the service that
// answered: an absolute URL with the same scheme, host and port (the port
// it names or its scheme's default; scheme and host in any case), whose
// authority is written as a plain host and port, with no user, password,
// percent-escape or backslash that another reader of URLs could take for
// another host. A link on any other origin would receive the token.
bool OnOrigin(std::string_view link, const URL& base);
// A URL's origin as a refusal names it: "https://host[:port]".
std::string OriginOf(const URL& u);

}  // namespace platform::http
