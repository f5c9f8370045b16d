// Completing the provider's Config: credentials and the token source, the
// HTTP client stack (retry, logging, bearer token, base transport), the user
// agent, the typed API clients, the Lorrix client factory and the request
// batchers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/http/http.h"
#include "platform/http/token.h"
#include "platform/vz/types.h"

namespace platform {
class Timers;
}

namespace provider::core {

struct Config;
struct batchingConfig;

// The provider's OAuth2 token source; safe for concurrent use.
class TokenSource final : public platform::http::TokenSource {
 public:
  explicit TokenSource(platform::http::TokenSourcePtr inner) : inner_(std::move(inner)) {}
  platform::Result<platform::http::Token> Token() override { return inner_->Token(); }

 private:
  platform::http::TokenSourcePtr inner_;
};

// Opens the gRPC administration clients of the Lorrix table service. The gRPC
// implementation is installed by the Lorrix resources (SetLorrixClientFactoryMaker);
// until then every call fails.
class LorrixClientFactory {
 public:
  LorrixClientFactory(std::string userAgent, std::shared_ptr<TokenSource> tokenSource)
      : UserAgent(std::move(userAgent)), TokenSource(std::move(tokenSource)) {}
  // The gRPC target the clients connect to and the clock their waits use.
  LorrixClientFactory(std::string userAgent, std::shared_ptr<core::TokenSource> tokenSource, std::string endpoint,
                      platform::Clock& clock)
      : UserAgent(std::move(userAgent)), TokenSource(std::move(tokenSource)), Endpoint(std::move(endpoint)),
        Clock(&clock) {}
  virtual ~LorrixClientFactory() = default;

  struct InstanceAdminClient {
    virtual ~InstanceAdminClient() = default;
  };
  struct AdminClient {
    virtual ~AdminClient() = default;
  };
  virtual platform::Result<std::unique_ptr<InstanceAdminClient>> NewInstanceAdminClient(const std::string& project) const;
  virtual platform::Result<std::unique_ptr<AdminClient>> NewAdminClient(const std::string& project,
                                                                        const std::string& instance) const;

  const std::string UserAgent;
  const std::shared_ptr<core::TokenSource> TokenSource;
  const std::string Endpoint{};
  platform::Clock* const Clock = &platform::SystemClock();
};

// Makes the factory that LoadAndValidate puts into the Config, from the user
// agent, the token source, the endpoint and the clock.
using LorrixClientFactoryMaker = std::shared_ptr<LorrixClientFactory> (*)(std::string userAgent,
                                                                        std::shared_ptr<TokenSource> tokenSource,
                                                                        std::string endpoint, platform::Clock& clock);
// Installed by the group that implements the clients, when it registers;
// until then the factory is the base class.
void SetLorrixClientFactoryMaker(LorrixClientFactoryMaker maker);

// What the loading step builds on; tests replace the base transport and clock.
struct LoadEnv {
  platform::http::TransportPtr baseTransport = nullptr;  // null: libcurl, no connection reuse
  platform::Clock* clock = nullptr;                       // null: the system clock
  // The request batchers' windows and time-outs; null: the system timers.
  platform::Timers* timers = nullptr;
  // Tests only: the gRPC target of the Lorrix administration clients in place
  // of LorrixAdminGrpcEndpoint (no provider setting names it).
  std::string lorrixAdminEndpoint{};
};

platform::Status LoadAndValidate(Config& config, const platform::Context& stopCtx, const LoadEnv& env = {});

platform::Result<std::shared_ptr<TokenSource>> getTokenSource(const Config& config,
                                                              const std::vector<std::string>& scopes,
                                                              const LoadEnv& env = {});

// The contents of a file when the value (with "~" for the home directory)
// names one, else the value itself.
platform::Result<std::string> pathOrContents(const std::string& poc);

// "https://h/a/v1/" -> "https://h/a/", and so for "http://"; URLs without a
// final slash, or with no path segment, are returned unchanged.
std::string removeBasePathVersion(const std::string& url);

// The batching settings: 3 s and on without a block, else the block's values.
platform::Result<batchingConfig> expandProviderBatchingConfig(const platform::vz::Value& v);

// "<framework fragment> varozudaz-provider-zentara-beta/<provider version>".
std::string providerUserAgent(const std::string& hostVersion);

// The e-mail address of the authenticated principal.
platform::Result<std::string> GetCurrentUserEmail(const Config& config);
// The same asked of another user-info address (tests point it at a fake).
platform::Result<std::string> GetCurrentUserEmailAt(const Config& config, const std::string& endpoint);

// The central list of JSON members whose values traffic dumps mask, on top
// of the credential members every dump masks. Resource types add the members
// they mark secret.
void AddSecretMembers(const std::vector<std::string>& names);
std::string MaskSecretMembers(const std::string& text);

}  // namespace provider::core
