/*
 * Opens Lorrix administration clients from one set of settings: the endpoint, the user agent and
 * the token source. Channel turns these into channel options, and the two New methods add the
 * names the client is bound to and hand it back as a core interface. OpenLorrixTableAdminClient
 * goes the other way: it asks the factory held by a Config for a client and recovers the concrete
 * table client from the interface.
 */
#include "provider/databases/lorrix_client_factory.h"

#include "platform/format.h"
#include "platform/http/token.h"
#include "provider/core/config.h"
#include "provider/databases/lorrix_instance_admin_client.h"
#include "provider/databases/lorrix_table_admin_client.h"

namespace provider::databases {

// By the time tokens_ is set, the tokenSource parameter has been moved into the base, so the
// base's TokenSource member is read instead. A null source leaves tokens_ null.
GrpcLorrixClientFactory::GrpcLorrixClientFactory(std::string userAgent, std::shared_ptr<core::TokenSource> tokenSource,
                                                 std::string endpoint, platform::Clock& clock)
    : LorrixClientFactory(std::move(userAgent), std::move(tokenSource), std::move(endpoint), clock),
      tokens_(TokenSource ? platform::http::ReuseTokenSource(TokenSource, clock) : nullptr) {}

platform::grpc::ChannelOptions GrpcLorrixClientFactory::Channel() const {
  platform::grpc::ChannelOptions channel;
  channel.endpoint = Endpoint;
  channel.user_agent = UserAgent;
  // Without a source the option stays unset. The callback copies tokens_ instead of capturing
  // this, so it does not read the factory when a later call asks for a token.
  if (tokens_)
    channel.token_source = [tokens = tokens_]() -> platform::Result<std::string> {
      TV_TRY(platform::http::Token token, tokens->Token());
      return token.access_token;
    };
  return channel;
}

platform::Result<std::unique_ptr<core::LorrixClientFactory::InstanceAdminClient>>
GrpcLorrixClientFactory::NewInstanceAdminClient(const std::string& project) const {
  lorrix::InstanceAdminClient::Options options;
  options.channel = Channel();
  options.project = project;
  options.clock = Clock;
  TV_TRY(std::unique_ptr<lorrix::InstanceAdminClient> client, lorrix::InstanceAdminClient::New(std::move(options)));
  // Unqualified, InstanceAdminClient is the core interface here; the lorrix:: class of the same
  // name is the implementation behind it.
  return std::unique_ptr<InstanceAdminClient>(std::move(client));
}

platform::Result<std::unique_ptr<core::LorrixClientFactory::AdminClient>> GrpcLorrixClientFactory::NewAdminClient(
    const std::string& project, const std::string& instance) const {
  lorrix::TableAdminClient::Options options;
  options.channel = Channel();
  options.project = project;
  options.instance = instance;
  TV_TRY(std::unique_ptr<lorrix::TableAdminClient> client, lorrix::TableAdminClient::New(std::move(options)));
  return std::unique_ptr<AdminClient>(std::move(client));
}

platform::Result<std::unique_ptr<lorrix::TableAdminClient>> OpenLorrixTableAdminClient(const core::Config& config,
                                                                                     const std::string& project,
                                                                                     const std::string& instance) {
  using platform::Errorf;
  using platform::Fail;
  if (!config.lorrixClientFactory)
    return Fail(Errorf("Error starting admin client. %s", "the provider has no Lorrix client factory"));
  auto opened = config.lorrixClientFactory->NewAdminClient(project, instance);
  if (!opened) return Fail(Errorf("Error starting admin client. %w", opened.error()));
  // The cast gives null for a client of another type. Until the release below, opened still owns
  // the client, so the error return also destroys it.
  auto* typed = dynamic_cast<lorrix::TableAdminClient*>(opened->get());
  if (!typed)
    return Fail(Errorf("Error starting admin client. %s",
                       "the factory's client is not the gRPC table administration client"));
  // Ownership moves only once the cast has succeeded; without the release, both pointers would
  // delete the same client.
  opened->release();
  return std::unique_ptr<lorrix::TableAdminClient>(typed);
}

std::shared_ptr<core::LorrixClientFactory> NewGrpcLorrixClientFactory(std::string userAgent,
                                                                      std::shared_ptr<core::TokenSource> tokenSource,
                                                                      std::string endpoint, platform::Clock& clock) {
  return std::make_shared<GrpcLorrixClientFactory>(std::move(userAgent), std::move(tokenSource), std::move(endpoint),
                                                   clock);
}

}  // namespace provider::databases
