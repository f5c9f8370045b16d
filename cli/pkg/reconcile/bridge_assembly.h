// The resource bridge as the program builds it: the built-in service
// mappings, the cloud resource provider configured with the run's access
// token, and the bridge client over them.
#pragma once

#include "cli/pkg/reconcile/factory.h"
#include "platform/clock.h"

namespace cli::reconcile {

// A fresh assembly of the built-in bridge; Main registers it with
// SetDefaultBridgeAssembly. Its provider waits and pauses on the system
// clock.
std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssembly();
// The same with the provider on the given clock (tests pass a fake one).
std::unique_ptr<BridgeAssembly> NewBuiltInBridgeAssemblyWithClock(platform::Clock& clock);

}  // namespace cli::reconcile
