// The Lorrix instance administration client: the instances of one project and
// their clusters, over gRPC (lorrix_instance_admin.proto). The client owns one
// connection, made when it is opened and closed by Close or when the client
// goes. Every call asks the token source for a token, sends the user agent,
// carries the given context (its cancellation; no call sets a deadline of its
// own) and fails with the platform::grpc status error, so
// platform::grpc::CodeOf tells NotFound and the other codes apart.
//
// A change that answers with a long-running operation is waited for: the
// operation is polled on the client's clock, first after one second and then
// with the pause doubling up to ten seconds, until it is done or the time
// limit the caller gives has passed. An operation that finished with an error
// gives that error with the OperationFailed payload.
//
// Answers are checked before they are used: a name outside the client's
// project and instance, a location that names no zone, a negative node count
// or a storage type other than SSD and HDD is an error naming the member, and
// so is a cluster list that reports locations the service could not reach.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/grpc/channel.h"
#include "provider/core/config_loading.h"

namespace provider::databases::lorrix {

enum class InstanceType { kUnspecified, kProduction, kDevelopment };
enum class StorageType { kSsd, kHdd };

// One cluster as the instance configuration names it.
struct ClusterConfig {
  std::string instance_id{};
  std::string cluster_id{};
  std::string zone{};
  // Zero: the service's choice on create; the size stays as it is on update.
  int32_t num_nodes = 0;
  StorageType storage_type = StorageType::kSsd;
  bool operator==(const ClusterConfig&) const = default;
};

struct InstanceConfig {
  std::string instance_id{};
  std::string display_name{};
  InstanceType instance_type = InstanceType::kUnspecified;
  // Each with an id of its own (the service takes them by id, in no order).
  std::vector<ClusterConfig> clusters{};
  bool operator==(const InstanceConfig&) const = default;
};

struct InstanceInfo {
  std::string name{};  // the short id
  std::string display_name{};
  InstanceType instance_type = InstanceType::kUnspecified;
};

struct ClusterInfo {
  std::string name{};  // the short id
  std::string zone{};
  int32_t serve_nodes = 0;
  StorageType storage_type = StorageType::kSsd;
  bool operator==(const ClusterInfo&) const = default;
};

// The payload of the error of an operation that finished with an error (as
// opposed to one that was refused, could not be polled or did not finish in
// time).
struct OperationFailed {
  std::string operation{};
};

class InstanceAdminClient final : public core::LorrixClientFactory::InstanceAdminClient {
 public:
  struct Options {
    // endpoint, user agent and token source.
    platform::grpc::ChannelOptions channel{};
    std::string project{};
    platform::Clock* clock = &platform::SystemClock();
  };
  static platform::Result<std::unique_ptr<InstanceAdminClient>> New(Options options);
  ~InstanceAdminClient() override;
  InstanceAdminClient(const InstanceAdminClient&) = delete;
  InstanceAdminClient& operator=(const InstanceAdminClient&) = delete;

  const std::string& Project() const;

  // Creates the instance with all its clusters and waits for it, for at
  // most `timeout`. `accepted` runs once the service has taken the request,
  // before the wait.
  platform::Status CreateInstance(const platform::Context& ctx, const InstanceConfig& config,
                                  platform::Duration timeout, const std::function<void()>& accepted = {}) const;
  platform::Result<InstanceInfo> GetInstance(const platform::Context& ctx, const std::string& instanceId) const;
  // Every cluster of the instance, page after page, in the service's order;
  // an error when the service could not reach some of their locations.
  platform::Result<std::vector<ClusterInfo>> Clusters(const platform::Context& ctx,
                                                      const std::string& instanceId) const;
  // Sets the instance's display name and type, then brings its clusters to
  // the configured list: a kept cluster takes its configured node count
  // when that is above zero, new clusters are created and unconfigured ones
  // deleted (a deletion first only while more than one cluster exists).
  // Every wait shares the one limit `timeout`. A failing step ends the
  // update with an error naming the step, the cluster and what was done.
  platform::Status UpdateInstance(const platform::Context& ctx, const InstanceConfig& config,
                                  platform::Duration timeout) const;
  platform::Status DeleteInstance(const platform::Context& ctx, const std::string& instanceId) const;

  // Closes the connection; later calls fail.
  void Close();

 private:
  struct Impl;
  explicit InstanceAdminClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace provider::databases::lorrix
