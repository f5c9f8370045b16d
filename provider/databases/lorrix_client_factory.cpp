#include "provider/databases/lorrix_client_factory.h"

#include "platform/http/token.h"
#include "provider/databases/lorrix_instance_admin_client.h"

namespace provider::databases {

GrpcLorrixClientFactory::GrpcLorrixClientFactory(std::string userAgent, std::shared_ptr<core::TokenSource> tokenSource,
                                                 std::string endpoint, platform::Clock& clock)
    : LorrixClientFactory(std::move(userAgent), std::move(tokenSource), std::move(endpoint), clock),
      tokens_(TokenSource ? platform::http::ReuseTokenSource(TokenSource, clock) : nullptr) {}

platform::Result<std::unique_ptr<core::LorrixClientFactory::InstanceAdminClient>>
GrpcLorrixClientFactory::NewInstanceAdminClient(const std::string& project) const {
  lorrix::InstanceAdminClient::Options options;
  options.channel.endpoint = Endpoint;
  options.channel.user_agent = UserAgent;
  if (tokens_)
    options.channel.token_source = [tokens = tokens_]() -> platform::Result<std::string> {
      TV_TRY(platform::http::Token token, tokens->Token());
      return token.access_token;
    };
  options.project = project;
  options.clock = Clock;
  TV_TRY(std::unique_ptr<lorrix::InstanceAdminClient> client, lorrix::InstanceAdminClient::New(std::move(options)));
  return std::unique_ptr<InstanceAdminClient>(std::move(client));
}

std::shared_ptr<core::LorrixClientFactory> NewGrpcLorrixClientFactory(std::string userAgent,
                                                                      std::shared_ptr<core::TokenSource> tokenSource,
                                                                      std::string endpoint, platform::Clock& clock) {
  return std::make_shared<GrpcLorrixClientFactory>(std::move(userAgent), std::move(tokenSource), std::move(endpoint),
                                                   clock);
}

}  // namespace provider::databases
