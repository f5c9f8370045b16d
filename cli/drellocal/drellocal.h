// The document loader and the bootstrap driver: loads a directory tree of
// resource documents into a run, recognises the bootstrap documents and
// reconciles them kind by kind in a fixed order.
#pragma once

#include <functional>
#include <string>

#include "cli/generic/objects.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/error.h"

namespace cli::drellocal {

// Registers the bootstrap controllers with the controller registry, before
// loading; later calls do nothing.
void Register();

// Loads a file or a directory tree (walked depth-first in name order; .yaml
// files other than kustomization.yaml are read). `read`, when given, makes
// the Object of each document as read (the whole document, or the part the
// run reads), in order, before the file's documents are added.
platform::Status LoadObjectsFromPath(reconcile::SyncContext& sc, const std::string& path,
                                     const generic::DocumentReader& read = nullptr);

// Reconciles the bootstrap documents, kind by kind in the fixed order of
// twelve kinds; the first error ends the run.
platform::Status ReconcileBootstrapObjects(reconcile::SyncContext& sc);

// A document without cluster id, with "bootstrap://", or (with legacy
// cluster targeting) of one of the older bootstrap API versions.
bool IsBootstrap(const generic::Object& obj);

// The handlers of the kinds that the driver reconciles itself. Each takes
// the controller context and the document; the units that implement them
// install them at start-up.
using Handler = std::function<platform::Status(reconcile::Context&, generic::Object&)>;
struct Handlers {
  Handler IAMServiceAccount;
  Handler IAMPolicy;
  Handler ClusterAPICluster;
};
Handlers& BootstrapHandlers();

// Internal steps, exposed for the apply driver and tests.
platform::Status LoadFile(reconcile::SyncContext& sc, const std::string& path,
                          const generic::DocumentReader& read = nullptr);
std::vector<generic::ObjectPtr> FindObjectsOfGroupKind(reconcile::SyncContext& sc, const std::string& group,
                                                       const std::string& kind);
platform::Result<bool> ReconcileBootstrapObject(reconcile::SyncContext& sc, reconcile::Tracker& tracker,
                                                generic::Object& obj);

}  // namespace cli::drellocal
