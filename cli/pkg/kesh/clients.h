// The cloud API clients of the bootstrap engine, all built with the run's
// token source, the user agent "torvanecli/<version>" and an optional
// endpoint from API_ENDPOINT_OVERRIDES_<KEY>.
#pragma once

#include <string>
#include <string_view>

#include "platform/context.h"
#include "platform/error.h"
#include "platform/http/token.h"
#include "platform/rest/client.h"

namespace cli::kesh {

// The program version named in the user agent. The version record of the
// version command is the one source; until it is wired in, this stands in.
inline constexpr std::string_view kProgramVersion = "beta";

struct Clients {
  // The token source (none: requests carry no credential).
  platform::http::TokenSourcePtr TokenSource = nullptr;

  // "torvanecli/" and the version; logged at verbosity 4 on every call.
  std::string UserAgent() const;
  // The options for the client with this key: the token source (when set),
  // the user agent, and the endpoint override (when its variable is set).
  platform::rest::ClientOptions GRPCClientOptions(const platform::Context& ctx, std::string_view key) const;
  // The managed-Kubernetes client (v1beta1).
  platform::Result<platform::rest::Client> MIVOClient(const platform::Context& ctx) const;
};

// The REST factories that the run context offers, one per service.
platform::Result<platform::rest::Client> ComputeClient(const Clients& c, const platform::Context& ctx);
platform::Result<platform::rest::Client> ComputeClientBeta(const Clients& c, const platform::Context& ctx);
platform::Result<platform::rest::Client> ServiceUsageClient(const Clients& c, const platform::Context& ctx);
platform::Result<platform::rest::Client> SourceRepoClient(const Clients& c, const platform::Context& ctx);
platform::Result<platform::rest::Client> CloudResourceManagerClient(const Clients& c, const platform::Context& ctx);
platform::Result<platform::rest::Client> CloudBillingClient(const Clients& c, const platform::Context& ctx);

// True when err itself is a REST API error with status 404 or a gRPC error
// with code NotFound; a wrapped one does not count.
bool IsNotFound(const platform::Error& err);

// The variable that overrides the endpoint of a key:
// "API_ENDPOINT_OVERRIDES_" and the key in upper case.
std::string EndpointOverrideVariable(std::string_view key);

}  // namespace cli::kesh
