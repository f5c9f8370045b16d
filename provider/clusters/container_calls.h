// What the cluster and node-pool operations share: the provider
// configuration behind the meta value, its clock, calls of the container and
// compute clients, the container operation wait and small field readers.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/rest/record.h"
#include "platform/vz/resource.h"
#include "platform/vz/types.h"
#include "provider/core/common_operation.h"

namespace provider::core {
struct Config;
}

namespace provider::clusters {

platform::Result<const core::Config*> ConfigOf(const platform::vz::Meta& meta);

// Waits, pauses and retries run on the clock of the provider's HTTP client.
platform::Clock& ClockOf(const core::Config& config);

// A duration in whole minutes (the fraction dropped), and never below one:
// the core's one wait limit.
using core::WaitMinutes;

// The container API's methods that more than one unit calls.
inline constexpr std::string_view kClustersGet = "projects.locations.clusters.get";
inline constexpr std::string_view kClustersUpdate = "projects.locations.clusters.update";
inline constexpr std::string_view kNodePoolsDelete = "projects.locations.clusters.nodePools.delete";

// One call of the container API (v1beta1) with one path parameter ("name" or
// "parent") and an optional body; the decoded answer.
platform::Result<nlohmann::json> ContainerCall(const core::Config& config, std::string_view method,
                                               std::string_view param, const std::string& value,
                                               const std::optional<nlohmann::json>& body = std::nullopt);

// The same, decoded into a record.
template <class R>
platform::Result<R> ContainerGet(const core::Config& config, std::string_view method, const std::string& name) {
  TV_TRY(nlohmann::json answer, ContainerCall(config, method, "name", name));
  return platform::rest::FromWire<R>(answer);
}

// An answer of `type` ("Cluster") decoded into a record: a member of another
// type is an error naming the type and the member.
template <class R>
platform::Result<R> ReadRecord(std::string_view type, const nlohmann::json& answer) {
  platform::Result<R> r = platform::rest::FromWire<R>(answer);
  if (!r) return platform::Fail(platform::Errorf("Error reading %s: %w", type, r.error()));
  return r;
}

// An instance group manager read through the compute API, v1 or beta.
enum class ComputeVersion { kV1, kBeta };
platform::Result<nlohmann::json> GetInstanceGroupManager(const core::Config& config, ComputeVersion version,
                                                         const std::string& project, const std::string& zone,
                                                         const std::string& name);

// containerOperationWait over the provider's container client and request
// layer: the operation (the JSON a changing call answered with) is polled
// until done.
platform::Status WaitForContainerOperation(const core::Config& config, const nlohmann::json& op,
                                           const std::string& project, const std::string& location,
                                           std::string_view activity, int timeoutMinutes);

// The name member of an operation answer ("" without one).
std::string OperationName(const nlohmann::json& op);

// Field readers: a text or a flag of the resource data ("" and false when
// unset or of another type).
std::string TextOf(const platform::vz::ResourceDataAccess& d, std::string_view key);
bool FlagOf(const platform::vz::ResourceDataAccess& d, std::string_view key);

}  // namespace provider::clusters
