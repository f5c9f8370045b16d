#include <memory>

#include "cli/drellocal/mivo/mivo.h"
#include "cli/drellocal/mivo/nodepool.h"

namespace cli::drellocal::mivo {

void Register() {
  pkg::reconcile::Register(generic::ManagedGroup("container"), "ContainerNodePool",
                           std::make_shared<NodePoolReconciler>());
}

}  // namespace cli::drellocal::mivo
