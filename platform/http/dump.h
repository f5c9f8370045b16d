// Wire-form dumps of requests and responses for diagnostic logs, with
// secrets masked: the Authorization and Proxy-Authorization headers always,
// cookies, any header whose name mentions a token, secret, password or key,
// and, in bodies, members that hold credentials (access and refresh tokens,
// client secrets, private keys, passwords, client keys) and the members
// registered with AddSecretMembers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http/http.h"

namespace platform::http {

// What stands in place of a masked value.
inline constexpr std::string_view kMasked = "<redacted>";

// "POST /v1/x?alt=json HTTP/1.1\r\nHost: h\r\nHeader: v\r\n\r\nbody"; a
// request with media shows its media summary in place of the body.
std::string DumpRequest(const Request& request, bool with_body);
// "HTTP/1.1 200 OK\r\nHeader: v\r\n\r\nbody"
std::string DumpResponse(const Response& response, bool with_body);

bool IsSecretHeader(std::string_view name);
// The header value as a dump shows it.
std::string MaskHeaderValue(std::string_view name, std::string_view value);

// Member names whose values every dump, every masked body and every error
// built from an answer hide, whatever the value's type (the provider
// registers the secret fields of its resource types). Thread-safe.
void AddSecretMembers(const std::vector<std::string>& names);
// A credential member (any case, "_" and "-" ignored) or a registered one.
bool IsSecretMember(std::string_view name);

// A body with its secret members masked. Every body is read as JSON first,
// whatever its first byte (a byte-order mark included): a credential
// member's text, number or literal and a registered member's value of any
// type become "<redacted>" and the body is written again, indented. A body
// that is no JSON text (or one nested too deeply) is masked as text: each
// `"member": value` of a secret member. A body without secrets is returned
// as it is.
std::string MaskBody(std::string_view body);
// The text masking of MaskBody alone.
std::string MaskSecretText(std::string_view text);
// Masks the secret members of a JSON value in place; true when one was.
bool MaskSecretMembers(nlohmann::json& value);

// The secret values a request body carries: the text of every string or
// number held by a secret member (any depth). An answer that echoes one of
// them shows it replaced (RedactValues).
std::vector<std::string> SecretValuesOf(const nlohmann::json& body);
std::vector<std::string> SecretValuesOf(std::string_view body);
// Those of a request: its body's, then its own secret_values.
std::vector<std::string> SecretValuesOf(const Request& request);
// Secret values the program holds outside any request's body, such as the
// access token the token layer puts into each request's headers: a service
// may echo a request's headers, so every RedactValues call hides these too.
// The 64 most recent are kept. Thread-safe.
void AddSecretValue(std::string_view value);

// Whether the `size` bytes at `at` stand as a value of their own in `text`:
// no letter, digit or "_" touches them, nor a "." or "-" that joins them to
// one ("1" stands in "key=1&" and "\"1\"", not in "us-central1", "j1",
// "1.1" or "10"). An edge of the value that is no such character stands
// whatever touches it, and so does a value after a JSON escape ("\n1").
bool StandsAlone(std::string_view text, size_t at, size_t size);
// The text with every occurrence of the values (and of those given to
// AddSecretValue) that stands alone (longest first) replaced by
// "<redacted>": a value is masked where it stands, never
// inside other text. Each value is also found as a JSON text writes it (its
// line breaks, quotes and backslashes escaped), as an answer echoes it, and
// wherever the text read as a JSON reader reads a string holds it, with any
// escapes ("\u00e4", "\u003c", "\/", a surrogate pair) and at any depth
// (a JSON text inside a JSON text: "\\u00e4"): the bytes that spell it,
// escapes included, are replaced.
std::string RedactValues(std::string text, const std::vector<std::string>& values);

}  // namespace platform::http
