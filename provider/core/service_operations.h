// Pollers of services whose operations are records of their own (compute,
// deployment manager, managed Kubernetes, SQL administration, cluster-computing
// jobs), run by OperationWait, and two refresh functions that callers hand to
// the state waiter directly (DNS changes, service-account keys).
//
// The typed clients are platform::rest::Client objects of the services; the
// pollers call them by method id:
//   compute     zoneOperations.get, regionOperations.get, globalOperations.get
//               (project, zone/region, operation)
//   container   projects.locations.operations.get (name)
//   sql admin   operations.get (project, operation)
//   hadrin      projects.regions.jobs.get (projectId, region, jobId)
//   dns         changes.get (project, managedZone, changeId)
//   iam         projects.serviceAccounts.keys.get (name; query publicKeyType)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/rest/client.h"
#include "provider/core/common_operation.h"

namespace provider::core {

// The method ids the pollers call.
inline constexpr std::string_view kComputeZoneOperationsGet = "zoneOperations.get";
inline constexpr std::string_view kComputeRegionOperationsGet = "regionOperations.get";
inline constexpr std::string_view kComputeGlobalOperationsGet = "globalOperations.get";
inline constexpr std::string_view kContainerOperationsGet = "projects.locations.operations.get";
inline constexpr std::string_view kSqlOperationsGet = "operations.get";
inline constexpr std::string_view kHadrinJobsGet = "projects.regions.jobs.get";
inline constexpr std::string_view kDnsChangesGet = "changes.get";
inline constexpr std::string_view kServiceAccountKeysGet = "projects.serviceAccounts.keys.get";

// Compute operations.

struct ComputeOperationErrorItem {
  std::string Code, Location, Message;
};

// The failure of a compute operation; its text is every item's message
// followed by a line feed.
struct ComputeOperationError {
  std::vector<ComputeOperationErrorItem> Errors;
  std::string String() const;
};

struct ComputeOperation {
  std::string Name, Status, Zone, Region, SelfLink;
  std::int64_t HttpErrorStatusCode = 0;
  std::string HttpErrorMessage;
  std::optional<ComputeOperationError> Error;
};
platform::Result<ComputeOperation> ComputeOperationFromJSON(const json& op);

class ComputeOperationWaiter : public Waiter {
 public:
  ComputeOperationWaiter(const platform::rest::Client* service, const OperationEnv& env, std::string project)
      : Service(service), Project(std::move(project)), env_(&env) {}
  std::string State() const override;
  std::optional<platform::Error> Error() const override;
  // True for a ComputeOperationError with an item of code RESOURCE_NOT_READY.
  bool IsRetryable(const platform::Error& err) const override;
  // Takes only a ComputeOperation.
  platform::Status SetOp(const std::any& op) override;
  platform::Result<std::any> QueryOp() override;
  std::string OpName() const override;
  std::vector<std::string> PendingStates() const override { return {"PENDING", "RUNNING"}; }
  std::vector<std::string> TargetStates() const override { return {"DONE"}; }

  const platform::rest::Client* Service;
  std::optional<ComputeOperation> Op;
  std::string Project;

 protected:
  const OperationEnv* env_;
};

// The operation may be a ComputeOperation or its JSON.
platform::Status computeOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client,
                                          const std::any& op, const std::string& project, std::string_view activity,
                                          int timeoutMinutes);
platform::Status computeOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                      const std::any& op, const std::string& project, std::string_view activity);

// Deployment manager: compute-shaped operations fetched by their self link.

struct DeploymentManagerOperationError {
  std::int64_t HTTPStatusCode = 0;
  std::string HTTPMessage;
  ComputeOperationError OperationError;
  std::string String() const;
};

class DeploymentManagerOperationWaiter final : public ComputeOperationWaiter {
 public:
  DeploymentManagerOperationWaiter(const OperationEnv& env, std::string project)
      : ComputeOperationWaiter(nullptr, env, std::move(project)) {}
  std::optional<platform::Error> Error() const override;
  bool IsRetryable(const platform::Error&) const override { return false; }
  platform::Result<std::any> QueryOp() override;

  std::string OperationUrl;
};

// The URL a deployment-manager operation is polled at, with the provider's
// token, from the link its answer names: refused (and marked as refused)
// unless it stays in its own path (CheckOperationName); the link itself when
// it lies on the origin of the configured DeploymentManagerBasePath
// (platform::http::OnOrigin); else, when its path is the service's
// operations path ("projects/P/global/operations/N" below the configured or
// the default base path: the link a proxy passes on), that path below the
// configured base; anything else is "invalid value for operation selfLink:
// LINK is not on ORIGIN".
platform::Result<std::string> DeploymentManagerOperationURL(const OperationEnv& env, const std::string& link);

platform::Status deploymentManagerOperationWaitTime(const OperationEnv& env, const std::any& op,
                                                    const std::string& project, std::string_view activity,
                                                    int timeoutMinutes);

// Managed Kubernetes.

struct ContainerOperation {
  std::string Name, Status, StatusMessage;
  // The operation's error record ("error": code and message), when it has one.
  std::int64_t ErrorCode = 0;
  std::string ErrorMessage;
};
platform::Result<ContainerOperation> ContainerOperationFromJSON(const json& op);

class ContainerOperationWaiter final : public Waiter {
 public:
  ContainerOperationWaiter(const platform::rest::Client* service, const OperationEnv& env, std::string project,
                           std::string location)
      : Service(service), Project(std::move(project)), Location(std::move(location)), env_(&env) {}
  std::string State() const override;
  std::optional<platform::Error> Error() const override;
  bool IsRetryable(const platform::Error&) const override { return false; }
  platform::Status SetOp(const std::any& op) override;
  platform::Result<std::any> QueryOp() override;
  std::string OpName() const override { return Op ? Op->Name : "<nil>"; }
  std::vector<std::string> PendingStates() const override { return {"PENDING", "RUNNING"}; }
  std::vector<std::string> TargetStates() const override { return {"DONE"}; }

  const platform::rest::Client* Service;
  std::optional<ContainerOperation> Op;
  std::string Project, Location;

 private:
  const OperationEnv* env_;
};

platform::Status containerOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                        const std::any& op, const std::string& project, const std::string& location,
                                        std::string_view activity, int timeoutMinutes);

// SQL administration.

struct SqlAdminOperationErrorItem {
  std::string Code, Kind, Message;
};
struct SqlAdminOperationError {
  std::vector<SqlAdminOperationErrorItem> Errors;
  std::string Kind;
  std::string String() const;
};
struct SqlOperation {
  std::string Name, Status;
  std::optional<SqlAdminOperationError> Error;
};
platform::Result<SqlOperation> SqlOperationFromJSON(const json& op);

class SqlAdminOperationWaiter final : public Waiter {
 public:
  SqlAdminOperationWaiter(const platform::rest::Client* service, const OperationEnv& env, std::string project)
      : Service(service), Project(std::move(project)), env_(&env) {}
  std::string State() const override;
  std::optional<platform::Error> Error() const override;
  bool IsRetryable(const platform::Error&) const override { return false; }
  platform::Status SetOp(const std::any& op) override;
  platform::Result<std::any> QueryOp() override;
  std::string OpName() const override { return Op ? Op->Name : "<nil op>"; }
  std::vector<std::string> PendingStates() const override { return {"PENDING", "RUNNING"}; }
  std::vector<std::string> TargetStates() const override { return {"DONE"}; }

  const platform::rest::Client* Service;
  std::optional<SqlOperation> Op;
  std::string Project;

 private:
  const OperationEnv* env_;
};

platform::Status sqlAdminOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client,
                                           const std::any& op, const std::string& project, std::string_view activity,
                                           int timeoutMinutes);
platform::Status sqlAdminOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                       const std::any& op, const std::string& project, std::string_view activity);

// Cluster-computing jobs: the job's own state is polled. Error is always
// none, so a job that ends in ERROR ends the wait with success and the caller
// judges the job.

class HadrinJobOperationWaiter : public Waiter {
 public:
  HadrinJobOperationWaiter(const platform::rest::Client* service, const OperationEnv& env, std::string region,
                           std::string projectId, std::string jobId)
      : Service(service), Region(std::move(region)), ProjectId(std::move(projectId)), JobId(std::move(jobId)),
        env_(&env) {}
  std::string State() const override { return Status; }
  std::optional<platform::Error> Error() const override { return std::nullopt; }
  bool IsRetryable(const platform::Error&) const override { return false; }
  platform::Status SetOp(const std::any&) override { return platform::Ok(); }
  platform::Result<std::any> QueryOp() override;
  std::string OpName() const override { return JobId; }
  std::vector<std::string> PendingStates() const override;
  std::vector<std::string> TargetStates() const override;

  const platform::rest::Client* Service;
  std::string Region, ProjectId, JobId, Status;

 protected:
  platform::Result<json> GetJob() const;
  const OperationEnv* env_;
};

class HadrinDeleteJobOperationWaiter final : public HadrinJobOperationWaiter {
 public:
  using HadrinJobOperationWaiter::HadrinJobOperationWaiter;
  platform::Result<std::any> QueryOp() override;
  std::vector<std::string> PendingStates() const override { return {"EXISTS", "ERROR"}; }
  std::vector<std::string> TargetStates() const override { return {"DELETED"}; }
};

// The minimum wait is accepted for the callers' sake and has no effect.
platform::Status hadrinJobOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                        const std::string& region, const std::string& projectId,
                                        const std::string& jobId, std::string_view activity, int timeoutMinutes,
                                        int minTimeoutSeconds);
platform::Status hadrinDeleteOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                           const std::string& region, const std::string& projectId,
                                           const std::string& jobId, std::string_view activity, int timeoutMinutes,
                                           int minTimeoutSeconds);

// DNS changes.
struct DnsChangeWaiter {
  const platform::rest::Client* Service;
  const OperationEnv* env;
  json Change;  // the submitted change; its "id" is polled
  std::string Project, ManagedZone;

  platform::vz::StateRefreshFunc RefreshFunc() const;
  // Pending "pending", target "done", 10 minutes, minimum wait 2 s.
  platform::vz::StateChangeConf Conf() const;
};

// Newly created service-account keys: polled until they can be read.
struct ServiceAccountKeyWaiter {
  const platform::rest::Client* Service;
  const OperationEnv* env;
  std::string PublicKeyType, KeyName;

  platform::vz::StateRefreshFunc RefreshFunc() const;
};

platform::Status serviceAccountKeyWaitTime(const OperationEnv& env, const platform::rest::Client& client,
                                           const std::string& keyName, const std::string& publicKeyType,
                                           std::string_view activity, int timeoutMinutes);

}  // namespace provider::core
