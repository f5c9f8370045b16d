// The Cluster API Cluster kind: copies the cluster document, its
// infrastructure document and the base layer's registry credential into a
// namespace of the base-layer cluster named after the cluster. Clusters made
// this way cannot be reached yet, so the kind always ends in an error.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/generic/objects.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/context.h"
#include "platform/error.h"

namespace cli::drellocal {

// The base-layer cluster as this kind uses it.
class BaseLayerCluster {
 public:
  virtual ~BaseLayerCluster() = default;
  // Connects, waiting while the cluster cannot be reached yet.
  virtual platform::Status ConnectWithRetry(const platform::Context& ctx) = 0;
  // The Secret object of the namespace.
  virtual platform::Result<nlohmann::json> GetSecret(const std::string& ns, const std::string& name) = 0;
  // Applies the documents in one go.
  virtual platform::Status Apply(const platform::Context& ctx, const generic::ObjectList& objects) = 0;
};

// How the base layer and the clusters it makes are found. The cluster
// connection code installs Find; FindCluster fails while such clusters
// cannot be reached.
struct BaseLayerAccess {
  // The base layer of a name (empty: the default one); null when none.
  std::function<platform::Result<std::shared_ptr<BaseLayerCluster>>(reconcile::SyncContext&, const std::string&)>
      Find;
  // A cluster made by the base layer, by its cluster id.
  std::function<platform::Status(reconcile::SyncContext&, const std::string&)> FindCluster;
};
BaseLayerAccess& BaseLayer();

// "v1" Namespace document of the name.
generic::ObjectPtr createNamespace(const std::string& name);
// A document with the object's apiVersion, kind, name and namespace and the
// listed top-level fields it has.
generic::ObjectPtr copyGeneric(const nlohmann::json& object, const std::vector<std::string>& fields);

platform::Status ReconcileClusterAPICluster(reconcile::Context& ctx, generic::Object& obj);

}  // namespace cli::drellocal
