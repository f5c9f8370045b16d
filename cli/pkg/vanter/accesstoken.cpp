#include "cli/pkg/vanter/accesstoken.h"

#include "cli/pkg/vanter/vanter.h"
#include "platform/log.h"

namespace cli::vanter {

platform::Result<platform::http::Token> TokenSource::Token() {
  std::lock_guard lock(mutex_);
  if (cached_) {
    platform::http::Token t = std::move(*cached_);
    cached_.reset();
    return t;
  }
  auto token = GetVanterAccessToken(platform::Context::Background());
  if (!token) {
    platform::log::Warningf("error getting vanter access token: %v", token.error());
    return token;
  }
  return token;
}

void TokenSource::SetCached(platform::http::Token token) {
  std::lock_guard lock(mutex_);
  cached_ = std::move(token);
}

}  // namespace cli::vanter
