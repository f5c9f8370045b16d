// OAuth2 access tokens and the layer that sends them.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/http/http.h"

namespace platform::http {

// An access-token record. Printing it never shows the token.
struct Token {
  std::string access_token = {};
  std::string token_type = {};  // empty: "Bearer"
  std::string refresh_token = {};
  std::optional<TimePoint> expiry = std::nullopt;

  // The scheme for the Authorization header.
  std::string Type() const;
  // Has a token and has not expired (a token without expiry never does).
  // A token counts as expired ten seconds early.
  bool Valid(Clock& clock) const;
  std::string String() const { return "Token{" + std::string(kMaskedToken) + "}"; }
  static constexpr std::string_view kMaskedToken = "<redacted>";
};

// The token-source contract: one operation that yields a token or an error.
// Implementations are safe for concurrent use.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual Result<http::Token> Token() = 0;
};
using TokenSourcePtr = std::shared_ptr<TokenSource>;

// Always the same token.
TokenSourcePtr StaticTokenSource(http::Token token);

// Hands out the last token while it is valid and asks `source` for a new one
// only then.
TokenSourcePtr ReuseTokenSource(TokenSourcePtr source, Clock& clock = SystemClock());

// Asks `source` for a token before every request and sends it in the
// Authorization header. A failure to get a token fails the request with
// `<Method> "<url>": <token error>` and sends nothing.
TransportPtr NewBearerTransport(TokenSourcePtr source, TransportPtr inner);

}  // namespace platform::http
