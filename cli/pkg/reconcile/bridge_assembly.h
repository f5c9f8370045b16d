// The resource bridge as the program builds it: the built-in service
// mappings, the cloud resource provider configured with the run's access
// token, and the bridge client over them.
#pragma once

#include "cli/pkg/reconcile/factory.h"

namespace cli::reconcile {

// A fresh assembly of the built-in bridge; Main registers it with
// SetDefaultBridgeAssembly.
std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssembly();

}  // namespace cli::reconcile
