// The members of the run's context that reach the cloud: running a
// controller's operations and the bridge client. Apart from context.cpp,
// which the launcher links for vet.
#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/reconcile/context.h"
#include "cli/pkg/reconcile/factory.h"
#include "platform/log.h"

namespace cli::reconcile {

namespace log = platform::log;
using platform::Errorf;
using platform::Fail;

platform::Status Context::RunOps(const Operations& ops) {
  for (const std::shared_ptr<Operation>& op : ops) {
    auto yaml = OperationToYAML(*op);
    if (!yaml) return Fail(Errorf("error converting to yaml: %v", yaml.error()));
    log::V(2).Infof("running operation:\n%s", *yaml);
    TV_TRY_STATUS(op->Run(*this));
  }
  return platform::Ok();
}

platform::Result<std::shared_ptr<bridge::veltclient::Client>> SyncContext::VarozudazVELT() {
  return reconcile::VarozudazVELT(varozudazVELT, Clients ? Clients->TokenSource : nullptr);
}

}  // namespace cli::reconcile
