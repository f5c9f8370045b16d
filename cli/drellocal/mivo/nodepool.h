// The controller of ContainerNodePool documents: maps a document to the
// managed-Kubernetes API's node-pool record with the node defaults, reads the
// live node pool, and creates it or applies the changes it supports (upgrade
// settings, node version, node metadata mode, autoscaling, management).
#pragma once

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "cli/drellocal/mivo/types.h"
#include "cli/pkg/objdiff/objdiff.h"
#include "cli/pkg/reconcile/controller_support.h"
#include "cli/pkg/reconcile/registry.h"

namespace cli::drellocal::mivo {

// The prefix of the node scopes' URLs.
std::string OAuthScopePrefix();
// The six default node scopes, in their fixed order (a new copy each call).
std::vector<std::string> defaultOauthScopes();

class NodePoolReconciler : public reconcile::Interface {
 public:
  bool IsDREL() const override { return true; }
  platform::Status Reconcile(reconcile::Context& ctx, generic::Object& obj) override;
  std::vector<reconcile::FieldError> Validate(reconcile::Context& ctx, generic::Object& obj) override;
  // Holds a NodePool.
  platform::Result<std::any> MapToCloud(reconcile::Context& ctx, generic::Object& obj) override;
  // `expected` holds a NodePool; `actual` a NodePool, or nothing when there
  // is no live node pool.
  platform::Result<reconcile::Operations> BuildOperations(const std::any& expected,
                                                               const std::any& actual) override;

  // The typed forms of the steps above; the cluster controller maps the node
  // pools it creates a cluster with through MapNodePool.
  platform::Result<NodePool> MapNodePool(reconcile::Context& ctx, const generic::Object& obj) const;
  // The live node pool, or none when the cloud has no such node pool.
  platform::Result<std::optional<NodePool>> FindExisting(reconcile::Context& ctx, const NodePool& expected) const;
  platform::Result<reconcile::Operations> PlanOperations(const NodePool& expected,
                                                              const std::optional<NodePool>& actual) const;
};

using reconcile::ChangeFields;
using reconcile::ReportUnsupportedChanges;

// "projects/P/locations/L/clusters/C/nodePools/N" from the record's self
// link; "cannot parse NodePool selfLink %q" unless it has exactly ten parts.
platform::Result<std::string> nodePoolFQN(const NodePool& np);

// Prepares a record for comparison: the sub-records that the cloud may leave
// out become empty ones, the scopes are sorted, and the fields that only the
// cloud sets (and the node locations and count) are cleared.
void normalizeNodePool(NodePool& np);

}  // namespace cli::drellocal::mivo
