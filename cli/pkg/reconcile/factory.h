// The run's bridge client, built once on first use: the service-mapping
// loader, one access token from the run's token source, a cloud resource
// provider configured with that token, and the client assembled from them.
//
//   BridgeClientFactory bridge;                 // a member of the run context
//   TV_TRY(veltclient::Client* c, bridge.VarozudazVELT(clients.TokenSource));
//   TV_TRY(auto doc, c->Apply(project_document));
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

class BridgeClientFactory {
 public:
  explicit BridgeClientFactory(BridgeAssemblyMaker maker = nullptr);
  ~BridgeClientFactory();

  // The run's bridge client. The first success is kept and returned again;
  // a failure keeps nothing, so the next call starts over. Failures:
  // "error creating service mapping loader: %v", "error getting oauth
  // token: %w", "error creating vz provider: %v".
  platform::Result<bridge::veltclient::Client*> VarozudazVELT(const platform::http::TokenSourcePtr& token_source);

 private:
  BridgeAssemblyMaker maker_;
  std::unique_ptr<bridge::veltclient::Client> client_;
};

}  // namespace cli::reconcile
