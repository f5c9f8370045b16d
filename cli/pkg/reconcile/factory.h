// The run's bridge client, built once on first use: the service-mapping
// loader, one access token from the run's token source, a cloud resource
// provider configured with that token, and the client assembled from them.
//
//   std::shared_ptr<veltclient::Client> cached;   // a member of the run context
//   TV_TRY(auto client, VarozudazVELT(cached, clients.TokenSource));
//   TV_TRY(auto doc, client->Apply(project_document));
//
// The loader and the provider are made by a BridgeAssembly, which the
// resource bridge registers with SetDefaultBridgeAssembly (tests pass their
// own).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/pkg/velttokrm/veltclient/client.h"
#include "platform/error.h"
#include "platform/http/token.h"

namespace cli::reconcile {

// The steps that build one bridge client, in the order the factory calls
// them. Each instance builds one client.
class BridgeAssembly {
 public:
  virtual ~BridgeAssembly() = default;
  // Makes the service-mapping loader.
  virtual platform::Status NewLoader() = 0;
  // Makes and configures the provider with the access token (empty: none).
  virtual platform::Status NewProvider(const std::string& access_token) = 0;
  // The client of the loader and provider made above, with the refusing
  // Kubernetes client and the supported-kind set.
  virtual std::unique_ptr<bridge::veltclient::Client> Assemble() = 0;
};
using BridgeAssemblyMaker = std::function<std::unique_ptr<BridgeAssembly>()>;

// The process-wide maker used by factories built without one.
void SetDefaultBridgeAssembly(BridgeAssemblyMaker maker);

// The run's bridge client, kept in `cached` (the run context's
// varozudazVELT member). A client already there is returned as it is; else
// one is built and stored. A failure stores nothing, so the next call starts
// over. Failures: "error creating service mapping loader: %v", "error
// getting oauth token: %w", "error creating vz provider: %v". `maker` null:
// the registered default.
platform::Result<std::shared_ptr<bridge::veltclient::Client>> VarozudazVELT(
    std::shared_ptr<bridge::veltclient::Client>& cached, const platform::http::TokenSourcePtr& token_source,
    const BridgeAssemblyMaker& maker = nullptr);

}  // namespace cli::reconcile
