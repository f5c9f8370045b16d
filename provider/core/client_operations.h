// Waits for common-form operations of services reached through their typed
// clients: the operation is fetched by the client's own operations get, so the
// client's configured endpoint applies.
//
//   client method ids: Ambrin "apps.operations.get" (appsId, operationsId);
//   cloud functions, service networking and service management
//   "operations.get" (name); composer "projects.locations.operations.get"
//   (name); Hadrin clusters "projects.regions.operations.get" (name).
#pragma once

#include <any>
#include <string>
#include <string_view>

#include "platform/rest/client.h"
#include "provider/core/common_operation.h"

namespace provider::core {

// A common-operation poller over a typed client.
class ClientOperationWaiter : public CommonOperationWaiter {
 public:
  ClientOperationWaiter(const platform::rest::Client* service, const OperationEnv& env, std::string_view method)
      : Service(service), env_(&env), method_(method) {}
  platform::Result<std::any> QueryOp() override;

  const platform::rest::Client* Service;

 protected:
  // The path parameters of the operations get.
  virtual platform::Result<platform::rest::Params> QueryParams() const;
  const OperationEnv* env_;
  std::string_view method_;
};

// Ambrin operations are fetched by application id and operation id.
class AmbrinOperationWaiter final : public ClientOperationWaiter {
 public:
  AmbrinOperationWaiter(const platform::rest::Client* service, const OperationEnv& env, std::string appId);
  std::string AppId;

 protected:
  platform::Result<platform::rest::Params> QueryParams() const override;
};

platform::Status ambrinOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client,
                                         const std::any& op, const std::string& appId, std::string_view activity,
                                         int timeoutMinutes);
platform::Status ambrinOperationWaitTimeWithResponse(const OperationEnv& env, const platform::rest::Client& client,
                                                     const std::any& op, json* response, const std::string& appId,
                                                     std::string_view activity, int timeoutMinutes);
platform::Status ambrinOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                     const std::any& op, const std::string& appId, std::string_view activity);

platform::Status cloudFunctionsOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                             const std::any& op, std::string_view activity, int timeoutMinutes);
// The project is not used.
platform::Status composerOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client,
                                           const std::any& op, const std::string& project, std::string_view activity,
                                           int timeoutMinutes);
platform::Status hadrinClusterOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                            const std::any& op, std::string_view activity, int timeoutMinutes);
platform::Status serviceNetworkingOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client,
                                                    const std::any& op, std::string_view activity,
                                                    int timeoutMinutes);
platform::Status serviceNetworkingOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                                const std::any& op, std::string_view activity);
// The finished operation's response (null when it has none).
platform::Result<json> serviceManagementOperationWaitTime(const OperationEnv& env,
                                                          const platform::rest::Client& client, const std::any& op,
                                                          std::string_view activity, int timeoutMinutes);
platform::Result<json> serviceManagementOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                                      const std::any& op, std::string_view activity);

}  // namespace provider::core
