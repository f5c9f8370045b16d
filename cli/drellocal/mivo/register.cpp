#include <memory>

#include "cli/drellocal/mivo/cluster.h"
#include "cli/drellocal/mivo/identitynamespace.h"
#include "cli/drellocal/mivo/mivo.h"
#include "cli/drellocal/mivo/nodepool.h"

namespace cli::drellocal::mivo {

void Register() {
  reconcile::Register(generic::ManagedGroup("container"), "ContainerCluster", std::make_shared<ClusterReconciler>());
  reconcile::Register(generic::ManagedGroup("container"), "ContainerNodePool", std::make_shared<NodePoolReconciler>());
  reconcile::Register(generic::ManagedGroup("identity"), "IdentityNamespace",
                      std::make_shared<IdentityNamespaceReconciler>());
}

}  // namespace cli::drellocal::mivo
