#include "provider/clusters/container_calls.h"

#include <algorithm>

#include "platform/format.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/service_operations.h"

namespace provider::clusters {

using nlohmann::json;
using platform::Fail;
using platform::Result;

Result<const core::Config*> ConfigOf(const platform::vz::Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config) return Fail("the provider is not configured");
  return config;
}

platform::Clock& ClockOf(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

Result<json> ContainerCall(const core::Config& config, std::string_view method, std::string_view param,
                           const std::string& value, const std::optional<json>& body) {
  if (!config.clientContainerBeta) return Fail("the container client is not configured");
  platform::rest::CallArgs args{.path = {{std::string(param), value}}, .body = body};
  return config.clientContainerBeta->Call(config.context, method, args);
}

Result<json> GetInstanceGroupManager(const core::Config& config, ComputeVersion version, const std::string& project,
                                     const std::string& zone, const std::string& name) {
  const core::api::TypedClient* client = version == ComputeVersion::kV1
                                             ? static_cast<const core::api::TypedClient*>(config.clientCompute.get())
                                             : config.clientComputeBeta.get();
  if (!client) return Fail("the compute client is not configured");
  return client->Call(config.context, "instanceGroupManagers.get",
                      {.path = {{"project", project}, {"zone", zone}, {"instanceGroupManager", name}}});
}

platform::Status WaitForContainerOperation(const core::Config& config, const json& op, const std::string& project,
                                           const std::string& location, std::string_view activity,
                                           int timeoutMinutes) {
  if (!config.clientContainerBeta) return Fail("the container client is not configured");
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::containerOperationWait(env, config.clientContainerBeta->rest(), op, project, location, activity,
                                      timeoutMinutes);
}

std::string OperationName(const json& op) {
  if (!op.is_object()) return "";
  auto it = op.find("name");
  return it != op.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string TextOf(const platform::vz::ResourceDataAccess& d, std::string_view key) {
  platform::vz::Value v = d.Get(key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool FlagOf(const platform::vz::ResourceDataAccess& d, std::string_view key) {
  platform::vz::Value v = d.Get(key);
  return v.is_boolean() && v.get<bool>();
}

}  // namespace provider::clusters
