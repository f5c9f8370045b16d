// The controller of ContainerCluster documents: checks a document for vet,
// maps it to the managed-Kubernetes API's cluster record (with the node pools
// a new cluster is created with), reads the live cluster (waiting while the
// cloud reconciles it), plans and runs the operations that bring it into
// line, records the cluster's peering name in the document and has the cloud
// tool write the cluster's credentials.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "cli/drellocal/mivo/types.h"
#include "cli/pkg/objdiff/objdiff.h"
#include "cli/pkg/reconcile/registry.h"

namespace cli::drellocal::mivo {

class ClusterReconciler : public reconcile::Interface {
 public:
  bool IsDREL() const override { return true; }
  platform::Status Reconcile(reconcile::Context& ctx, generic::Object& obj) override;
  std::vector<reconcile::FieldError> Validate(reconcile::Context& ctx, generic::Object& obj) override;
  // Holds a Cluster.
  platform::Result<std::any> MapToCloud(reconcile::Context& ctx, generic::Object& obj) override;
  // `expected` holds a Cluster; `actual` a Cluster, or nothing when there is
  // no live cluster.
  platform::Result<reconcile::Operations> BuildOperations(const std::any& expected,
                                                               const std::any& actual) override;

  // The typed forms of the steps above.
  platform::Result<Cluster> MapCluster(reconcile::Context& ctx, const generic::Object& obj) const;
  // Fills the record's NodePools from the run's ContainerNodePool documents
  // that name the cluster.
  platform::Status addNodePools(reconcile::Context& ctx, const generic::Object& obj, Cluster& cluster) const;
  // The live cluster, or none when the cloud has no such cluster; waits (up
  // to 20 minutes) while the cluster is RECONCILING.
  platform::Result<std::optional<Cluster>> FindExisting(reconcile::Context& ctx, const Cluster& expected) const;
  platform::Result<reconcile::Operations> PlanOperations(const Cluster& expected,
                                                              const std::optional<Cluster>& actual) const;
  // The addon update for the addon changes in `changes` (which it removes);
  // none when no addon that the expected record sets has changed.
  platform::Result<std::shared_ptr<reconcile::Operation>> reconcileAddons(const std::string& fqn,
                                                                               const Cluster& expected,
                                                                               const Cluster& actual,
                                                                               objdiff::Changes& changes) const;
};

// "projects/P/locations/L/clusters/C" from the record's self link; "cannot
// parse fqn from cluster selfLink %q" unless it has exactly eight parts.
platform::Result<std::string> clusterFQN(const Cluster& c);
// The project of the record's self link; "cannot parse project from cluster
// selfLink %q" unless it has exactly eight parts.
platform::Result<std::string> projectForCluster(const Cluster& c);

// Gives every optional sub-record the planner compares an empty value.
void populateStructuresCluster(Cluster& c);
// Prepares a record for comparison: the sub-records filled, the cloud's
// defaults for empty services and encryption state, and the fields that only
// the cloud sets cleared.
void normalizeCluster(Cluster& c);

// Replaces both values of the changes that hold secrets (the master
// password, the client key, or the whole master-auth record) with the mask.
void MaskSecretChanges(objdiff::Changes& changes);

}  // namespace cli::drellocal::mivo
