// Waiting for long-running operations. OperationWait drives a Waiter (a poller
// that fetches one operation again and again) through the framework's state
// waiter until the operation is done, fails or the time runs out.
//
//   // After a mutating request to a service that answers with an operation:
//   TV_TRY_STATUS(RestOperationWaitTime(kRedisOperations, env, op, project,
//                                       "Creating Instance", 20));
//
// The generic services answer with the common operation record
// (CommonOperation); each is one row of a table (RestOperationService)
// instead of a poller of its own. Services with records of their own have
// their pollers in service_operations.h.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/vz/state_waiter.h"

namespace provider::core {

using json = nlohmann::json;

// What the waits need of the provider's configuration.
struct OperationEnv {
  platform::Clock* clock = &platform::SystemClock();
  // The provider's stop context: the calls of typed clients run under it.
  platform::Context context = platform::Context::Background();
  // The pause after each fetch of an operation.
  platform::Duration pollInterval = std::chrono::seconds(10);
  // The request layer's default retry rules; a refresh whose fetch fails with
  // an error they accept (or with any 404) is ignored.
  std::function<bool(const platform::Error&)> isRetryableError;
  // A GET of an absolute URL through the request layer with a billing project
  // ("" for none) and a time limit; the decoded JSON answer.
  std::function<platform::Result<json>(const std::string& url, const std::string& billingProject,
                                       platform::Duration timeout)>
      get;
  // The configured base path of a Config base-path field ("RedisBasePath"),
  // or "" when none is configured.
  std::function<std::string(std::string_view field)> basePath;
};

struct Config;

// The environment of the provider's configuration: its poll interval (10 s
// when unset), stop context and base paths. The request function and the
// retry rules are the request layer's and are set by the caller.
OperationEnv OperationEnvFor(const Config& config);

// The same with the request layer filled in: the clock of the provider's HTTP
// client, GETs through sendRequestWithTimeout and the default retry rules.
// The Config must outlive the environment.
OperationEnv RequestOperationEnvFor(const Config& config);

// The time limit of one request to fetch an operation.
inline constexpr platform::Duration kDefaultRequestTimeout = std::chrono::minutes(5);

// Runs f under the retry facility for `timeout`, retrying the errors that
// env.isRetryableError accepts.
platform::Status RetryTimeDuration(const OperationEnv& env, platform::Duration timeout,
                                   const std::function<platform::Status()>& f);

// The secret values of the request that started an operation. A server may
// echo them in the operation's answers, whose own requests (GETs) carry none:
// the retry transport notes the secret values of each request but a GET or
// HEAD on its thread, and while an operation wait runs on that thread the
// waiters' errors, the wait's log lines, the retry transport's lines, the
// request layer's API errors and the traffic dump show them as "<redacted>".
void NoteRequestSecrets(std::string_view method, const std::vector<std::string>& secrets);
// The noted values while an operation wait runs on this thread; none
// otherwise.
const std::vector<std::string>& OperationSecrets();
// The text with OperationSecrets() replaced by "<redacted>".
std::string RedactOperationSecrets(std::string text);

// The poller interface.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // The operation's state as last fetched.
  virtual std::string State() const = 0;
  // The failure that the fetched operation reports.
  virtual std::optional<platform::Error> Error() const = 0;
  // Whether a failure reported by Error means that polling goes on.
  virtual bool IsRetryable(const platform::Error& err) const = 0;
  // Stores a fetched operation.
  virtual platform::Status SetOp(const std::any& op) = 0;
  // Fetches the operation again.
  virtual platform::Result<std::any> QueryOp() = 0;
  virtual std::string OpName() const = 0;
  virtual std::vector<std::string> PendingStates() const = 0;
  virtual std::vector<std::string> TargetStates() const = 0;
};

// True when the waiter's state is one of its target states.
bool OperationDone(const Waiter& w);

// The limit of every wait, operation waits and polls alike, from the
// operation's time-out: whole minutes, the fraction dropped, never less than
// one minute (a zero limit would mean none at all to the state waiter).
platform::Duration WaitLimit(platform::Duration timeout);
// The same limit in minutes, for the waits that take minutes.
int WaitMinutes(platform::Duration timeout);

// The refresh function that OperationWait hands the state waiter.
platform::vz::StateRefreshFunc CommonRefreshFunc(Waiter& w, const OperationEnv& env);

// Waits for the operation: at once when it is already done, else through the
// state waiter with a minimum wait of 2 s and the given poll interval, for
// at least one minute (a limit below one minute, zero included, waits one
// minute). The failure of a finished operation is marked
// (isOperationFinishedWithError); "Error waiting for %s: %s" keeps the
// waiter's error as its cause.
platform::Status OperationWait(Waiter& w, std::string_view activity, int timeoutMinutes,
                               platform::Duration pollInterval, const OperationEnv& env);

// Marks the error of an operation that finished with an error, as against a
// wait that ran out of time or could not fetch the operation: a create keeps
// the id of its object unless its operation finished with an error.
struct OperationFinishedWithError {};
bool isOperationFinishedWithError(const platform::Error& err);
// The error with the mark (same text, the error kept as its cause).
platform::Error MarkedFinishedWithError(const platform::Error& err);

// Marks the refusal of an operation that an answer named but that no poll
// may fetch (a name that is no path value, a link on another origin):
// nothing is known of it, so the object its request makes may exist.
struct OperationRefused {};
bool isOperationRefused(const platform::Error& err);

// The status record of a failed operation.
struct OperationStatus {
  std::int64_t Code = 0;
  std::string Message;
  std::vector<json> Details;
};

// A long-running operation in the common JSON form of the REST APIs.
struct CommonOperation {
  bool Done = false;
  std::optional<OperationStatus> Error;
  json Metadata;
  std::string Name;
  std::optional<json> Response;  // the finished operation's result, when it has one
};

// Converts a decoded operation (a JSON object with the members "done",
// "error", "metadata", "name" and "response").
platform::Result<CommonOperation> CommonOperationFromJSON(const json& op);

// Stores a finished operation's "response" object in *response; without a
// response *response is left as it is.
platform::Status StoreOperationResponse(const CommonOperation& op, json* response);

// The base poller of the common record: everything but QueryOp.
class CommonOperationWaiter : public Waiter {
 public:
  std::string State() const override;
  std::optional<platform::Error> Error() const override;
  bool IsRetryable(const platform::Error&) const override { return false; }
  // Takes a CommonOperation or a JSON object.
  platform::Status SetOp(const std::any& op) override;
  std::string OpName() const override { return Op.Name; }
  std::vector<std::string> PendingStates() const override { return {"done: false"}; }
  std::vector<std::string> TargetStates() const override { return {"done: true"}; }

  CommonOperation Op;
};

// A generic REST service whose operations are fetched by a GET of
// "https://<host>.<suffix>/<version>/<name>", or of the configured base path
// followed by the name when the service's endpoint is customised.
struct RestOperationService {
  std::string_view hostPrefix;     // "redis"
  std::string_view version;        // "v1beta1"
  std::string_view basePathField;  // "RedisBasePath"
  bool hasProject;                 // the poll carries the caller's billing project
  bool withResponse;               // offers the wait with response
};

inline constexpr RestOperationService kAccessContextManagerOperations{"accesscontextmanager", "v1",
                                                                      "AccessContextManagerBasePath", false, true};
inline constexpr RestOperationService kArtifactRegistryOperations{"artifactregistry", "v1beta1",
                                                                  "ArtifactRegistryBasePath", true, true};
inline constexpr RestOperationService kDataFusionOperations{"datafusion", "v1beta1", "DataFusionBasePath", true, true};
inline constexpr RestOperationService kDatastoreOperations{"datastore", "v1", "DatastoreBasePath", true, true};
inline constexpr RestOperationService kNethraOperations{"file", "v1", "NethraBasePath", true, true};
inline constexpr RestOperationService kVosparOperations{"vospar", "v1beta1", "VosparBasePath", true, true};
inline constexpr RestOperationService kGlimmetOperations{"glimmet", "v1", "GlimmetBasePath", true, true};
inline constexpr RestOperationService kGameServicesOperations{"gameservices", "v1beta", "GameServicesBasePath", true,
                                                              true};
inline constexpr RestOperationService kMLEngineOperations{"ml", "v1", "MLEngineBasePath", true, false};
inline constexpr RestOperationService kRedisOperations{"redis", "v1beta1", "RedisBasePath", true, true};
inline constexpr RestOperationService kResourceManagerOperations{"cloudresourcemanager", "v1",
                                                                 "ResourceManagerBasePath", false, false};
inline constexpr RestOperationService kServiceUsageOperations{"serviceusage", "v1beta1", "ServiceUsageBasePath", true,
                                                              true};
inline constexpr RestOperationService kQuondaOperations{"quonda", "v1", "QuondaBasePath", true, true};
inline constexpr RestOperationService kBRELLOperations{"brell", "v1", "BRELLBasePath", true, true};
inline constexpr RestOperationService kVPCAccessOperations{"vpcaccess", "v1", "VPCAccessBasePath", true, true};

// An operation's name, from an answer or a state, as a poll puts it into its
// URL: a value that spans segments ("projects/p/locations/l/operations/o"),
// refused as every other path value is (platform::http::CheckPathValue:
// "invalid value for operation name: ..."), before a wait keeps it and
// before any request. `what` names the value ("operation name"). The
// refusal is marked (isOperationRefused).
platform::Status CheckOperationName(std::string_view name, std::string_view what = "operation name");

// The poller of a generic REST service.
class RestOperationWaiter final : public CommonOperationWaiter {
 public:
  RestOperationWaiter(const RestOperationService& service, const OperationEnv& env, std::string project)
      : service_(&service), env_(&env), Project(service.hasProject ? std::move(project) : std::string()) {}
  platform::Result<std::any> QueryOp() override;
  // The URL that QueryOp fetches: the base path and the operation's name,
  // refused as CheckOperationName refuses it.
  platform::Result<std::string> OperationURL() const;

 private:
  const RestOperationService* service_;
  const OperationEnv* env_;

 public:
  std::string Project;
};

// The poller of an operation map, or none when the map has no "name" (or an
// empty one): the request completed without an operation. A name that
// CheckOperationName refuses is an error.
platform::Result<std::unique_ptr<RestOperationWaiter>> createRestOperationWaiter(const RestOperationService& service,
                                                                                 const OperationEnv& env,
                                                                                 const json& op,
                                                                                 const std::string& project);

platform::Status RestOperationWaitTime(const RestOperationService& service, const OperationEnv& env, const json& op,
                                       const std::string& project, std::string_view activity, int timeoutMinutes);

// The same; the finished operation's "response" is stored in *response. An
// operation that finished without one leaves *response empty and succeeds.
platform::Status RestOperationWaitTimeWithResponse(const RestOperationService& service, const OperationEnv& env,
                                                   const json& op, json* response, const std::string& project,
                                                   std::string_view activity, int timeoutMinutes);

// Waits for a resource-manager operation (a JSON object); one without a name
// (or with an empty one) is done at once. Polls GET of the operation's name
// under the configured ResourceManagerBasePath through the request layer, on
// the clock of the provider's HTTP client.
platform::Status resourceManagerOperationWaitTime(const Config& config, const json& op, std::string_view activity,
                                                  int timeoutMinutes);

// Waits for a service-usage operation record for up to 10 minutes.
platform::Status serviceUsageOperationWait(const OperationEnv& env, const json& op, const std::string& project,
                                           std::string_view activity);

}  // namespace provider::core
