// Cluster targeting: turns a document's cluster id into a connection to the
// managed cluster's API server, and applies manifests to it with kubectl.
#pragma once

#include <string>
#include <vector>

#include "cli/generic/objects.h"
#include "cli/pkg/dynamic/client.h"
#include "cli/pkg/poll/poll.h"
#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/kube/kube.h"

namespace cli::reconcile {

class SyncContext;

// The time limit of one probe of a starting API server.
inline constexpr platform::Duration kProbeTimeout = std::chrono::seconds(10);

// A target cluster with its REST configuration.
class Cluster {
 public:
  // Project, location and name of a managed cluster.
  std::vector<std::string> uniquePath;
  // The canonical cluster id ("mivo://project/location/name").
  std::string ClusterID;
  std::string VELTProject;
  platform::kube::RESTConfig restConfig;
  // A kubeconfig document (for WriteKubeconfig).
  std::string kubeconfig;

  // Applies the documents with kubectl (nothing for an empty list).
  platform::Status Apply(const platform::Context& ctx, const generic::ObjectList& objects) const;
  const platform::kube::RESTConfig& RESTConfig() const { return restConfig; }
  // "error creating client: %v" on failure.
  platform::Result<dynamic::Client> DynamicClient() const;
  // Probes the namespace kube-system once a second (ten minutes at most)
  // until the API server answers. Name lookups that fail, connections that
  // end early and probes that pass their time limit are tried again; any
  // other error ends the wait. The clock and the progress output are those
  // of the poll::Environment that ctx carries, else the system's.
  platform::Result<dynamic::Client> ConnectWithRetry(const platform::Context& ctx) const;
  platform::Result<dynamic::Client> ConnectWithRetry(const platform::Context& ctx, platform::Clock& clock,
                                                     const poll::Output& out) const;
  // Merges the cluster's kubeconfig into the user's, under the key
  // "mivo_<project>_<location>_<name>", and makes it current.
  platform::Status WriteKubeconfig() const;
};

// The base-layer cluster of the Cluster API kind.
class BaseLayer : public Cluster {};

// Parses the id ("mivo://P/L/N", or the legacy "P/L/N" with a deprecation
// warning) and looks the cluster up.
platform::Result<Cluster> FindCluster(SyncContext& sc, const std::string& cluster_id);
// FindCluster, then ConnectWithRetry.
platform::Result<Cluster> ConnectToCluster(SyncContext& sc, const std::string& cluster_id);
platform::Result<Cluster> ConnectToCluster(SyncContext& sc, const std::string& cluster_id, platform::Clock& clock,
                                           const poll::Output& out);
platform::Result<Cluster> findMIVOCluster(SyncContext& sc, const std::string& project, const std::string& location,
                                          const std::string& name);
// The cluster's endpoint and CA from the managed-Kubernetes API, and a
// bearer token from the run's token source.
platform::Result<platform::kube::RESTConfig> getMIVORESTConfig(SyncContext& sc, const std::string& project,
                                                               const std::string& location, const std::string& name);
// The current context of $HOME/.torvane/config.
platform::Result<BaseLayer> FindTorvaneBaseLayer(const std::string& cluster_id);
// Not supported: always an error.
platform::Result<Cluster> FindTorvaneCluster(SyncContext& sc, const std::string& cluster_id);

// Sets the context, user and cluster entries named key in the user's
// kubeconfig ($KUBECONFIG's first file, else ~/.kube/config) and makes key
// the current context.
platform::Status mergeKubeconfig(const std::string& key, const platform::kube::KubeconfigCluster& cluster,
                                 const platform::kube::KubeconfigUser& user);

}  // namespace cli::reconcile
