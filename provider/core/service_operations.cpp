#include "provider/core/service_operations.h"

#include <re2/re2.h>

#include "platform/format.h"
#include "platform/http/url.h"
#include "platform/rest/api_error.h"
#include "provider/core/endpoints.h"
#include "provider/core/logging.h"
#include "provider/core/regexp.h"
#include "platform/rest/operation_failure.h"

namespace provider::core {

using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;

namespace {

constexpr std::string_view kBadType = "Unable to set operation. Bad type!";
constexpr std::string_view kUnset = "Cannot query operation, it's unset or nil.";

// An operation's failure as its text, cut where the service's own text is
// long (platform::rest::CutAnswerText).
platform::Error Plain(std::string_view text) { return platform::Error(platform::rest::CutAnswerText(text)); }

// The failure's items with what the operation's answer echoes of the
// starting request's secrets hidden.
template <class E>
E RedactedFailure(E failure) {
  for (auto& item : failure.Errors) item.Message = RedactOperationSecrets(std::move(item.Message));
  return failure;
}

// Reads member `key` of an object into *out; an absent or null member leaves
// it unchanged.
template <class T>
Status ServiceMember(const json& obj, const char* key, T* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return platform::Ok();
  try {
    if constexpr (std::is_same_v<T, std::int64_t>) {
      // Compute sends 64-bit numbers as texts.
      *out = it->is_string() ? std::stoll(it->template get<std::string>()) : it->template get<std::int64_t>();
    } else {
      *out = it->template get<T>();
    }
  } catch (const std::exception&) {
    return Fail(Sprintf("cannot read member %q of the operation: %v", key, *it));
  }
  return platform::Ok();
}

Status RequireObject(const json& op) {
  if (!op.is_object()) return Fail(Sprintf("cannot use %v as an operation: not a JSON object", op));
  return platform::Ok();
}

// The value's record of type T: the record itself, or converted from JSON.
template <class T>
Result<T> Convert(const std::any& op, Result<T> (*fromJSON)(const json&)) {
  if (const T* rec = std::any_cast<T>(&op)) return *rec;
  if (const json* j = std::any_cast<json>(&op)) return fromJSON(*j);
  return Fail(Sprintf("cannot convert a value of type %s into an operation", op.type().name()));
}

std::string LastSegment(const std::string& s) {
  std::size_t i = s.rfind('/');
  return i == std::string::npos ? s : s.substr(i + 1);
}

// Fetches by method id and converts the answer.
template <class T>
Result<std::any> Fetch(const OperationEnv& env, const platform::rest::Client& client, std::string_view method,
                       platform::rest::CallArgs args, Result<T> (*fromJSON)(const json&)) {
  TV_TRY(json answer, client.Call(env.context, method, args));
  TV_TRY(T rec, fromJSON(answer));
  return std::any(std::move(rec));
}

}  // namespace

// Compute.

std::string ComputeOperationError::String() const {
  std::string out;
  for (const auto& e : Errors) out += e.Message + "\n";
  return out;
}

Result<ComputeOperation> ComputeOperationFromJSON(const json& op) {
  TV_TRY_STATUS(RequireObject(op));
  ComputeOperation o;
  TV_TRY_STATUS(ServiceMember(op, "name", &o.Name));
  TV_TRY_STATUS(ServiceMember(op, "status", &o.Status));
  TV_TRY_STATUS(ServiceMember(op, "zone", &o.Zone));
  TV_TRY_STATUS(ServiceMember(op, "region", &o.Region));
  TV_TRY_STATUS(ServiceMember(op, "selfLink", &o.SelfLink));
  TV_TRY_STATUS(ServiceMember(op, "httpErrorStatusCode", &o.HttpErrorStatusCode));
  TV_TRY_STATUS(ServiceMember(op, "httpErrorMessage", &o.HttpErrorMessage));
  if (auto it = op.find("error"); it != op.end() && it->is_object()) {
    ComputeOperationError e;
    if (auto items = it->find("errors"); items != it->end() && items->is_array()) {
      for (const json& item : *items) {
        ComputeOperationErrorItem i;
        TV_TRY_STATUS(ServiceMember(item, "code", &i.Code));
        TV_TRY_STATUS(ServiceMember(item, "location", &i.Location));
        TV_TRY_STATUS(ServiceMember(item, "message", &i.Message));
        e.Errors.push_back(std::move(i));
      }
    }
    o.Error = std::move(e);
  }
  return o;
}

std::string ComputeOperationWaiter::State() const { return Op ? Op->Status : "<nil>"; }

std::optional<platform::Error> ComputeOperationWaiter::Error() const {
  if (!Op || !Op->Error) return std::nullopt;
  ComputeOperationError e = RedactedFailure(*Op->Error);
  return Plain(e.String()).WithPayload(std::move(e));
}

bool ComputeOperationWaiter::IsRetryable(const platform::Error& err) const {
  const auto* e = err.Payload<ComputeOperationError>();
  if (!e) return false;
  for (const auto& item : e->Errors)
    if (item.Code == "RESOURCE_NOT_READY") return true;
  return false;
}

Status ComputeOperationWaiter::SetOp(const std::any& op) {
  if (const auto* rec = std::any_cast<ComputeOperation>(&op)) {
    Op = *rec;
    return platform::Ok();
  }
  Op.reset();
  return Fail(Plain(kBadType));
}

Result<std::any> ComputeOperationWaiter::QueryOp() {
  if (!Op || !Service) return Fail(Plain(kUnset));
  platform::rest::CallArgs args;
  args.path = {{"project", Project}, {"operation", Op->Name}};
  std::string_view method = kComputeGlobalOperationsGet;
  if (!Op->Zone.empty()) {
    args.path["zone"] = LastSegment(Op->Zone);
    method = kComputeZoneOperationsGet;
  } else if (!Op->Region.empty()) {
    args.path["region"] = LastSegment(Op->Region);
    method = kComputeRegionOperationsGet;
  }
  return Fetch(*env_, *Service, method, std::move(args), &ComputeOperationFromJSON);
}

std::string ComputeOperationWaiter::OpName() const { return Op ? Op->Name : "<nil> Compute Op"; }

Status computeOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                                const std::string& project, std::string_view activity, int timeoutMinutes) {
  TV_TRY(ComputeOperation rec, Convert<ComputeOperation>(op, &ComputeOperationFromJSON));
  ComputeOperationWaiter w(&client, env, project);
  w.Op = std::move(rec);
  return OperationWait(w, activity, timeoutMinutes, env.pollInterval, env);
}

Status computeOperationWait(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                            const std::string& project, std::string_view activity) {
  return computeOperationWaitTime(env, client, op, project, activity, 4);
}

// Deployment manager.

std::string DeploymentManagerOperationError::String() const {
  return Sprintf(
      "Deployment Manager returned errors for this operation, likely due to invalid configuration.Operation failed "
      "with HTTP error %d: %s.Errors returned: \n%s",
      HTTPStatusCode, HTTPMessage, OperationError.String());
}

std::optional<platform::Error> DeploymentManagerOperationWaiter::Error() const {
  if (!Op || !Op->Error) return std::nullopt;
  DeploymentManagerOperationError e{Op->HttpErrorStatusCode, RedactOperationSecrets(Op->HttpErrorMessage),
                                    RedactedFailure(*Op->Error)};
  return Plain(e.String()).WithPayload(e);
}

Result<std::any> DeploymentManagerOperationWaiter::QueryOp() {
  if (!Op || OperationUrl.empty()) return Fail("cannot query unset/nil operation");
  if (!env_->get) return Fail(Plain(kUnset));
  // The poll carries no billing project.
  TV_TRY(json answer, env_->get(OperationUrl, std::string(), kDefaultRequestTimeout));
  Result<ComputeOperation> rec = ComputeOperationFromJSON(answer);
  if (!rec) return Fail(Sprintf("could not convert response to operation: %v", rec.error()));
  return std::any(std::move(*rec));
}

Result<std::string> DeploymentManagerOperationURL(const OperationEnv& env, const std::string& link) {
  TV_TRY_STATUS(CheckOperationName(link, "operation selfLink"));
  std::string base = env.basePath ? env.basePath("DeploymentManagerBasePath") : std::string();
  if (base.empty()) base = DeploymentManagerDefaultBasePath;
  if (!base.ends_with('/')) base += '/';
  TV_TRY(platform::http::URL service, platform::http::ParseURL(base));
  if (platform::http::OnOrigin(link, service)) return link;
  // A private endpoint or a proxy in front of the service passes on the
  // service's answers, whose links name the service's own host: the
  // operations path of such a link is polled on the configured endpoint,
  // never on the host the link names.
  if (Result<platform::http::URL> named = platform::http::ParseURL(link); named && named->query.empty()) {
    static const re2::RE2& kOperationsPath = mustCompile("projects/[^/]+/global/operations/[^/]+");
    TV_TRY(platform::http::URL standard, platform::http::ParseURL(DeploymentManagerDefaultBasePath));
    for (const std::string& prefix : {service.path, standard.path}) {
      if (!named->path.starts_with(prefix)) continue;
      const std::string rest = named->path.substr(prefix.size());
      if (re2::RE2::FullMatch(rest, kOperationsPath)) return base + rest;
    }
  }
  return Fail(platform::Error(Sprintf("invalid value for operation selfLink: %q is not on %s",
                                      platform::http::RedactURL(link), platform::http::OriginOf(service)))
                  .WithPayload(OperationRefused{}));
}

Status deploymentManagerOperationWaitTime(const OperationEnv& env, const std::any& op, const std::string& project,
                                          std::string_view activity, int timeoutMinutes) {
  TV_TRY(ComputeOperation rec, Convert<ComputeOperation>(op, &ComputeOperationFromJSON));
  // The poll is a GET of the link (or of its operations path on the
  // configured endpoint) with the provider's token; one without a link is
  // refused when it is polled.
  std::string url;
  if (!rec.SelfLink.empty()) {
    TV_TRY(url, DeploymentManagerOperationURL(env, rec.SelfLink));
  }
  DeploymentManagerOperationWaiter w(env, project);
  w.OperationUrl = std::move(url);
  w.Op = std::move(rec);
  return OperationWait(w, activity, timeoutMinutes, env.pollInterval, env);
}

// Managed Kubernetes.

Result<ContainerOperation> ContainerOperationFromJSON(const json& op) {
  TV_TRY_STATUS(RequireObject(op));
  ContainerOperation o;
  TV_TRY_STATUS(ServiceMember(op, "name", &o.Name));
  TV_TRY_STATUS(ServiceMember(op, "status", &o.Status));
  TV_TRY_STATUS(ServiceMember(op, "statusMessage", &o.StatusMessage));
  if (auto it = op.find("error"); it != op.end() && it->is_object()) {
    TV_TRY_STATUS(ServiceMember(*it, "code", &o.ErrorCode));
    TV_TRY_STATUS(ServiceMember(*it, "message", &o.ErrorMessage));
  }
  return o;
}

std::string ContainerOperationWaiter::State() const { return Op ? Op->Status : "<nil>"; }

std::optional<platform::Error> ContainerOperationWaiter::Error() const {
  if (!Op || Op->Status == "PENDING" || Op->Status == "RUNNING") return std::nullopt;
  // A finished operation fails with its status message, else with its error
  // record: one that carries only an error record has failed too.
  Status failure = platform::rest::OperationFailure(Op->StatusMessage, Op->ErrorMessage, Op->ErrorCode);
  if (failure) return std::nullopt;
  return Plain(RedactOperationSecrets(failure.error().Message()));
}

Status ContainerOperationWaiter::SetOp(const std::any& op) {
  if (const auto* rec = std::any_cast<ContainerOperation>(&op)) {
    Op = *rec;
    return platform::Ok();
  }
  Op.reset();
  return Fail(Plain(kBadType));
}

Result<std::any> ContainerOperationWaiter::QueryOp() {
  if (!Op || !Service) return Fail(Plain(kUnset));
  std::string name = Sprintf("projects/%s/locations/%s/operations/%s", Project, Location, Op->Name);
  if (env_->context.Cancelled()) {
    logPrintf("[WARN] request has been cancelled early");
    return Fail("unable to finish polling, context has been cancelled");
  }
  std::optional<std::any> last;
  platform::rest::CallArgs args;
  args.path = {{"name", name}};
  Status st = RetryTimeDuration(*env_, kDefaultRequestTimeout, [&]() -> Status {
    TV_TRY(std::any rec, Fetch(*env_, *Service, kContainerOperationsGet, args, &ContainerOperationFromJSON));
    last = std::move(rec);
    return platform::Ok();
  });
  if (!st) return Fail(st.error());
  return std::move(*last);
}

Status containerOperationWait(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                              const std::string& project, const std::string& location, std::string_view activity,
                              int timeoutMinutes) {
  TV_TRY(ContainerOperation rec, Convert<ContainerOperation>(op, &ContainerOperationFromJSON));
  // The poll puts the name into one segment of the operation's full name
  // (an empty one is refused when it is polled).
  if (!rec.Name.empty()) {
    Status named = platform::http::CheckPathValue("operation name", rec.Name, platform::http::PathPlacement::kSegment);
    if (!named) return Fail(named.error().WithPayload(OperationRefused{}));
  }
  ContainerOperationWaiter w(&client, env, project, location);
  w.Op = std::move(rec);
  return OperationWait(w, activity, timeoutMinutes, env.pollInterval, env);
}

// SQL administration.

std::string SqlAdminOperationError::String() const {
  std::string out;
  for (const auto& e : Errors) out += e.Message + "\n";
  return out;
}

Result<SqlOperation> SqlOperationFromJSON(const json& op) {
  TV_TRY_STATUS(RequireObject(op));
  SqlOperation o;
  TV_TRY_STATUS(ServiceMember(op, "name", &o.Name));
  TV_TRY_STATUS(ServiceMember(op, "status", &o.Status));
  if (auto it = op.find("error"); it != op.end() && it->is_object()) {
    SqlAdminOperationError e;
    TV_TRY_STATUS(ServiceMember(*it, "kind", &e.Kind));
    if (auto items = it->find("errors"); items != it->end() && items->is_array()) {
      for (const json& item : *items) {
        SqlAdminOperationErrorItem i;
        TV_TRY_STATUS(ServiceMember(item, "code", &i.Code));
        TV_TRY_STATUS(ServiceMember(item, "kind", &i.Kind));
        TV_TRY_STATUS(ServiceMember(item, "message", &i.Message));
        e.Errors.push_back(std::move(i));
      }
    }
    o.Error = std::move(e);
  }
  return o;
}

std::string SqlAdminOperationWaiter::State() const { return Op ? Op->Status : "Operation is nil!"; }

std::optional<platform::Error> SqlAdminOperationWaiter::Error() const {
  if (!Op || !Op->Error) return std::nullopt;
  SqlAdminOperationError e = RedactedFailure(*Op->Error);
  return Plain(e.String()).WithPayload(std::move(e));
}

Status SqlAdminOperationWaiter::SetOp(const std::any& op) {
  if (!op.has_value()) logPrintf("[DEBUG] attempted to set nil op");
  if (const auto* rec = std::any_cast<SqlOperation>(&op)) {
    Op = *rec;
    return platform::Ok();
  }
  Op.reset();
  return Fail(Plain(kBadType));
}

Result<std::any> SqlAdminOperationWaiter::QueryOp() {
  if (!Op) return Fail(Plain(kUnset));
  if (!Service) return Fail("Cannot query operation, service is nil.");
  std::optional<std::any> last;
  platform::rest::CallArgs args;
  args.path = {{"project", Project}, {"operation", Op->Name}};
  Status st = RetryTimeDuration(*env_, kDefaultRequestTimeout, [&]() -> Status {
    TV_TRY(std::any rec, Fetch(*env_, *Service, kSqlOperationsGet, args, &SqlOperationFromJSON));
    last = std::move(rec);
    return platform::Ok();
  });
  if (!st) return Fail(st.error());
  return std::move(*last);
}

Status sqlAdminOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                                 const std::string& project, std::string_view activity, int timeoutMinutes) {
  TV_TRY(SqlOperation rec, Convert<SqlOperation>(op, &SqlOperationFromJSON));
  SqlAdminOperationWaiter w(&client, env, project);
  TV_TRY_STATUS(w.SetOp(rec));
  return OperationWait(w, activity, timeoutMinutes, env.pollInterval, env);
}

Status sqlAdminOperationWait(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                             const std::string& project, std::string_view activity) {
  return sqlAdminOperationWaitTime(env, client, op, project, activity, 10);
}

// Cluster-computing jobs.

std::vector<std::string> HadrinJobOperationWaiter::PendingStates() const {
  return {"PENDING", "CANCEL_PENDING", "CANCEL_STARTED", "SETUP_DONE", "RUNNING"};
}
std::vector<std::string> HadrinJobOperationWaiter::TargetStates() const {
  return {"CANCELLED", "DONE", "ATTEMPT_FAILURE", "ERROR"};
}

Result<json> HadrinJobOperationWaiter::GetJob() const {
  if (!Service) return Fail(Plain(kUnset));
  platform::rest::CallArgs args;
  args.path = {{"projectId", ProjectId}, {"region", Region}, {"jobId", JobId}};
  return Service->Call(env_->context, kHadrinJobsGet, args);
}

Result<std::any> HadrinJobOperationWaiter::QueryOp() {
  TV_TRY(json job, GetJob());
  if (auto st = job.find("status"); job.is_object() && st != job.end() && st->is_object()) {
    if (auto state = st->find("state"); state != st->end() && state->is_string()) Status = state->get<std::string>();
  }
  return std::any(std::move(job));
}

Result<std::any> HadrinDeleteJobOperationWaiter::QueryOp() {
  Result<json> job = GetJob();
  if (!job) {
    if (platform::rest::IsApiErrorWithCode(job.error(), 404)) {
      Status = "DELETED";
      return std::any(json());  // counts as found, so the target state is seen
    }
    Status = "ERROR";
    return Fail(job.error());
  }
  Status = "EXISTS";
  return std::any(std::move(*job));
}

Status hadrinJobOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                              const std::string& region, const std::string& projectId, const std::string& jobId,
                              std::string_view activity, int timeoutMinutes, int) {
  HadrinJobOperationWaiter w(&client, env, region, projectId, jobId);
  return OperationWait(w, activity, timeoutMinutes, env.pollInterval, env);
}

Status hadrinDeleteOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                 const std::string& region, const std::string& projectId, const std::string& jobId,
                                 std::string_view activity, int timeoutMinutes, int) {
  HadrinDeleteJobOperationWaiter w(&client, env, region, projectId, jobId);
  return OperationWait(w, activity, timeoutMinutes, env.pollInterval, env);
}

// DNS changes.

platform::vz::StateRefreshFunc DnsChangeWaiter::RefreshFunc() const {
  return [w = *this]() -> platform::vz::Refreshed {
    std::string id;
    if (w.Change.is_object()) {
      if (auto it = w.Change.find("id"); it != w.Change.end() && it->is_string()) id = it->get<std::string>();
    }
    platform::rest::CallArgs args;
    args.path = {{"project", w.Project}, {"managedZone", w.ManagedZone}, {"changeId", id}};
    Result<json> change = w.Service->Call(w.env->context, kDnsChangesGet, args);
    if (!change) return {std::any(), "", change.error()};
    std::string status;
    if (auto it = change->find("status"); change->is_object() && it != change->end() && it->is_string())
      status = it->get<std::string>();
    return {std::any(std::move(*change)), status, std::nullopt};
  };
}

platform::vz::StateChangeConf DnsChangeWaiter::Conf() const {
  platform::vz::StateChangeConf c;
  c.pending = {"pending"};
  c.target = {"done"};
  c.refresh = RefreshFunc();
  c.timeout = std::chrono::minutes(10);
  c.min_timeout = std::chrono::seconds(2);
  return c;
}

// Service-account keys.

platform::vz::StateRefreshFunc ServiceAccountKeyWaiter::RefreshFunc() const {
  return [w = *this]() -> platform::vz::Refreshed {
    platform::rest::CallArgs args;
    args.path = {{"name", w.KeyName}};
    args.query = {{"publicKeyType", w.PublicKeyType}};
    Result<json> key = w.Service->Call(w.env->context, kServiceAccountKeysGet, args);
    if (key) return {std::any(std::move(*key)), "DONE", std::nullopt};
    if (platform::rest::IsApiErrorWithCode(key.error(), 404)) return {std::any(), "PENDING", std::nullopt};
    return {std::any(), "", key.error()};
  };
}

Status serviceAccountKeyWaitTime(const OperationEnv& env, const platform::rest::Client& client,
                                 const std::string& keyName, const std::string& publicKeyType,
                                 std::string_view activity, int timeoutMinutes) {
  ServiceAccountKeyWaiter w{&client, &env, publicKeyType, keyName};
  platform::vz::StateChangeConf c;
  c.pending = {"PENDING"};
  c.target = {"DONE"};
  c.refresh = w.RefreshFunc();
  c.timeout = std::chrono::minutes(timeoutMinutes < 1 ? 1 : timeoutMinutes);
  c.min_timeout = std::chrono::seconds(2);
  Result<std::any> r = c.WaitForState(*env.clock);
  if (!r) return Fail(platform::Errorf("Error waiting for %s: %w", activity, r.error()));
  return platform::Ok();
}

}  // namespace provider::core
