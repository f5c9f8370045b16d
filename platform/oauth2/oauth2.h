// OAuth2 token sources of the cloud: JSON key files of service accounts
// (an RS256-signed JWT exchanged at the token endpoint), a user's authorized
// credentials (refresh-token grant), and the application-default credentials.
// Every source returned caches its token until shortly before it expires and
// is safe for concurrent use.
//
//   TV_TRY(auto ts, CredentialsFromJSON(key_file_text, scopes));
//   auto client = http::NewBearerTransport(ts, base);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/http/http.h"
#include "platform/http/token.h"

namespace platform::oauth2 {

// The token endpoint used when a key file names none.
inline constexpr std::string_view kDefaultTokenURL = "https://oauth2.zentaraapis.com/token";
// The variable naming the application-default credentials file.
inline constexpr std::string_view kCredentialsEnvVar = "ZENTARA_APPLICATION_CREDENTIALS";

struct Options {
  // Carries the token requests (null: libcurl with the default options).
  http::TransportPtr transport = nullptr;
  Clock* clock = nullptr;  // null: the system clock
};

// What a JSON credentials document holds.
struct CredentialsFile {
  std::string type;  // "service_account" or "authorized_user"
  // Service account.
  std::string client_email;
  std::string private_key;
  std::string private_key_id;
  std::string token_uri;
  // Authorized user.
  std::string client_id;
  std::string client_secret;
  std::string refresh_token;
};

// Parses a credentials document; errors never quote its contents.
Result<CredentialsFile> ParseCredentialsFile(std::string_view json_text);

// The token source of a credentials document for the scopes.
Result<http::TokenSourcePtr> CredentialsFromJSON(std::string_view json_text, const std::vector<std::string>& scopes,
                                                 const Options& options = {});

// The signed assertion of a service account: header.claims.signature, each
// base64url without padding; the claims name the account as issuer, the
// scopes (space separated), the token endpoint as audience and one hour of
// validity from `now`.
Result<std::string> SignJWT(const CredentialsFile& key, const std::vector<std::string>& scopes, TimePoint now);

// The application-default credentials: the file named by
// ZENTARA_APPLICATION_CREDENTIALS, else the user's well-known file
// (~/.config/vanter/application_default_credentials.json); without either it
// fails at once, since no metadata server is consulted.
Result<http::TokenSourcePtr> FindDefaultCredentials(const std::vector<std::string>& scopes,
                                                    const Options& options = {});

// base64url without padding.
std::string Base64URLEncode(std::string_view data);

}  // namespace platform::oauth2
