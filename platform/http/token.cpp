/*
 * Supplies access tokens and puts them on outgoing requests. The bearer layer asks its source on
 * every request, and that source may hold one fixed token or cache the answers of another source.
 * The cache relies on Valid to decide when to fetch, and the header's scheme comes from Type.
 */
#include "platform/http/token.h"

#include "platform/http/dump.h"
#include "platform/http/url.h"

#include <cctype>

namespace platform::http {
namespace {

class Static final : public TokenSource {
 public:
  explicit Static(http::Token t) : token_(std::move(t)) {}
  Result<http::Token> Token() override { return token_; }

 private:
  const http::Token token_;
};

class Reuse final : public TokenSource {
 public:
  Reuse(TokenSourcePtr s, Clock& c) : source_(std::move(s)), clock_(c) {}
  Result<http::Token> Token() override {
    // Held during the fetch too, so concurrent callers wait for one new token instead of each
    // asking for their own. The source must not call back into this object, or it would deadlock.
    std::lock_guard l(mu_);
    if (last_ && last_->Valid(clock_)) return *last_;
    // An error returns here without touching last_, so the next call tries again.
    TV_TRY(http::Token t, source_->Token());
    last_ = t;
    return t;
  }

 private:
  TokenSourcePtr source_;
  // Held by reference: the clock must outlive this source.
  Clock& clock_;
  std::mutex mu_;
  std::optional<http::Token> last_;
};

class Bearer final : public Transport {
 public:
  Bearer(TokenSourcePtr s, TransportPtr inner) : source_(std::move(s)), inner_(std::move(inner)) {}
  Result<Response> RoundTrip(const Request& request) override {
    auto token = source_->Token();
    if (!token)
      return Fail(Errorf("%s %q: %w", request.method.empty() ? "GET" : request.method, RedactURL(request.url),
                         token.error()));
    // An answer that echoes the request's headers shows no token.
    AddSecretValue(token->access_token);
    // The caller's request is const and stays without the token.
    Request authed = request;
    authed.header.Set("Authorization", token->Type() + " " + token->access_token);
    return inner_->RoundTrip(authed);
  }

 private:
  TokenSourcePtr source_;
  TransportPtr inner_;
};

}  // namespace

std::string Token::Type() const {
  if (token_type.empty()) return "Bearer";
  std::string lower = AsciiLower(token_type);
  if (lower == "bearer") return "Bearer";
  if (lower == "mac") return "MAC";
  if (lower == "basic") return "Basic";
  // Unknown schemes keep their spelling.
  return token_type;
}

bool Token::Valid(Clock& clock) const {
  if (access_token.empty()) return false;
  if (!expiry) return true;
  // With expiry at 12:00:00, the token is valid at 11:59:49 and no longer at 11:59:50.
  return clock.Now() + std::chrono::seconds(10) < *expiry;
}

TokenSourcePtr StaticTokenSource(http::Token token) { return std::make_shared<Static>(std::move(token)); }

TokenSourcePtr ReuseTokenSource(TokenSourcePtr source, Clock& clock) {
  return std::make_shared<Reuse>(std::move(source), clock);
}

TransportPtr NewBearerTransport(TokenSourcePtr source, TransportPtr inner) {
  return std::make_shared<Bearer>(std::move(source), std::move(inner));
}

}  // namespace platform::http
