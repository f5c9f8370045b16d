// The token source of a run: the plug-in token, or a fresh token from
// `vanter` for every request. Callers are served one at a time: the lock is
// held while vanter runs.
#pragma once

#include <mutex>
#include <optional>

#include "platform/http/token.h"

namespace cli::vanter {

class TokenSource final : public platform::http::TokenSource {
 public:
  platform::Result<platform::http::Token> Token() override;

  // A token handed out once, by the next Token call, in place of a fetch.
  void SetCached(platform::http::Token token);

 private:
  std::mutex mutex_;
  std::optional<platform::http::Token> cached_;
};

}  // namespace cli::vanter
