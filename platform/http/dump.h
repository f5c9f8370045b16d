// Wire-form dumps of requests and responses for diagnostic logs, with
// secrets masked: the Authorization and Proxy-Authorization headers always,
// cookies, any header whose name mentions a token, secret, password or key,
// and, in JSON bodies, members that hold credentials (access and refresh
// tokens, client secrets, private keys, passwords, client keys).
#pragma once

#include <string>
#include <string_view>

#include "platform/http/http.h"

namespace platform::http {

// What stands in place of a masked value.
inline constexpr std::string_view kMasked = "<redacted>";

// "POST /v1/x?alt=json HTTP/1.1\r\nHost: h\r\nHeader: v\r\n\r\nbody"
std::string DumpRequest(const Request& request, bool with_body);
// "HTTP/1.1 200 OK\r\nHeader: v\r\n\r\nbody"
std::string DumpResponse(const Response& response, bool with_body);

bool IsSecretHeader(std::string_view name);
// The header value as a dump shows it.
std::string MaskHeaderValue(std::string_view name, std::string_view value);
// A JSON body with its credential members masked; other bodies unchanged.
std::string MaskBody(std::string_view body);

}  // namespace platform::http
