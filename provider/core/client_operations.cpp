/*
 * Waits for long-running operations of several services to finish. Each public function picks the
 * REST method to poll and a time limit in minutes, and the shared template then builds a waiter,
 * loads the operation into it and runs the common polling loop. A waiter turns the operation's
 * name into call parameters and fetches its current state. An error at any step ends the wait and
 * goes back to the caller. Depending on the function, the caller gets plain success or the
 * response of the finished operation.
 */
#include "provider/core/client_operations.h"

#include <re2/re2.h>

#include "platform/format.h"
#include "provider/core/package_values.h"

namespace provider::core {

using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;

namespace {

// Waits with a fresh poller made by `make`; the finished poller on success.
template <class W, class Make>
Result<std::unique_ptr<W>> Wait(const OperationEnv& env, const std::any& op, std::string_view activity,
                                int timeoutMinutes, Make make) {
  // The caller's factory builds the waiter, so one routine serves both waiter types. Ownership
  // passes back on success, because some callers still need the finished operation inside it.
  std::unique_ptr<W> w = make();
  // The operation has to be loaded before polling starts, since the query parameters are built
  // from its name.
  TV_TRY_STATUS(w->SetOp(op));
  TV_TRY_STATUS(OperationWait(*w, activity, timeoutMinutes, env.pollInterval, env));
  return w;
}

// For waiters that need nothing but the operation's name. The finished waiter is dropped, so a
// caller that wants the response must use Wait directly.
Status WaitCommon(const OperationEnv& env, const platform::rest::Client& client, std::string_view method,
                  const std::any& op, std::string_view activity, int timeoutMinutes) {
  TV_TRY(auto w, Wait<ClientOperationWaiter>(env, op, activity, timeoutMinutes, [&] {
           return std::make_unique<ClientOperationWaiter>(&client, env, method);
         }));
  (void)w;
  return platform::Ok();
}

}  // namespace

// The whole operation name goes in as a single parameter, without being taken apart.
Result<platform::rest::Params> ClientOperationWaiter::QueryParams() const {
  return platform::rest::Params{{"name", Op.Name}};
}

Result<std::any> ClientOperationWaiter::QueryOp() {
  // Turns an unset client into an error before the pointer is used below.
  if (!Service) return Fail("Cannot query operation, it's unset or nil.");
  platform::rest::CallArgs args;
  // If the parameters cannot be built, the error returns here and no request is sent.
  TV_TRY(args.path, QueryParams());
  TV_TRY(json op, Service->Call(env_->context, method_, args));
  // The body is wrapped in the same type in which the first operation is handed to Wait.
  return std::any(std::move(op));
}

// Takes its own copy of the app id, but refers to the client and the environment, which must both
// live until the wait is over.
AmbrinOperationWaiter::AmbrinOperationWaiter(const platform::rest::Client* service, const OperationEnv& env,
                                             std::string appId)
    : ClientOperationWaiter(service, env, "apps.operations.get"), AppId(std::move(appId)) {}

// This method needs two parameters. The app id comes from the constructor and the operation id is
// cut out of the operation's name. A name that does not match is an error; the text counts the
// full match and its one group as the 2 expected results.
Result<platform::rest::Params> AmbrinOperationWaiter::QueryParams() const {
  std::string id;
  if (!RE2::PartialMatch(Op.Name, ambrinOperationIdRegexp(), &id))
    return Fail(Sprintf("Expected %d results of parsing operation name, got %d from %s", 2, 0, Op.Name));
  return platform::rest::Params{{"appsId", AppId}, {"operationsId", id}};
}

namespace {

// Returns the waiter itself, so that one caller can drop it and the other can read the response
// from it.
Result<std::unique_ptr<AmbrinOperationWaiter>> WaitAmbrin(const OperationEnv& env,
                                                          const platform::rest::Client& client, const std::any& op,
                                                          const std::string& appId, std::string_view activity,
                                                          int timeoutMinutes) {
  return Wait<AmbrinOperationWaiter>(env, op, activity, timeoutMinutes, [&] {
    return std::make_unique<AmbrinOperationWaiter>(&client, env, appId);
  });
}

}  // namespace

Status ambrinOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                               const std::string& appId, std::string_view activity, int timeoutMinutes) {
  TV_TRY(auto w, WaitAmbrin(env, client, op, appId, activity, timeoutMinutes));
  (void)w;
  return platform::Ok();
}

// The response is stored after a successful wait. If the wait fails, this function returns before
// it touches the output.
Status ambrinOperationWaitTimeWithResponse(const OperationEnv& env, const platform::rest::Client& client,
                                           const std::any& op, json* response, const std::string& appId,
                                           std::string_view activity, int timeoutMinutes) {
  TV_TRY(auto w, WaitAmbrin(env, client, op, appId, activity, timeoutMinutes));
  return StoreOperationResponse(w->Op, response);
}

Status ambrinOperationWait(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                           const std::string& appId, std::string_view activity) {
  // Four minutes, for callers that set no limit of their own.
  return ambrinOperationWaitTime(env, client, op, appId, activity, 4);
}

Status cloudFunctionsOperationWait(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                                   std::string_view activity, int timeoutMinutes) {
  return WaitCommon(env, client, "operations.get", op, activity, timeoutMinutes);
}

// The unnamed string is ignored: the operation's name is all the query needs.
Status composerOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                                 const std::string&, std::string_view activity, int timeoutMinutes) {
  return WaitCommon(env, client, "projects.locations.operations.get", op, activity, timeoutMinutes);
}

// Differs from the waits above in the method it polls, which is the one for regional operations.
Status hadrinClusterOperationWait(const OperationEnv& env, const platform::rest::Client& client, const std::any& op,
                                  std::string_view activity, int timeoutMinutes) {
  return WaitCommon(env, client, "projects.regions.operations.get", op, activity, timeoutMinutes);
}

Status serviceNetworkingOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client,
                                          const std::any& op, std::string_view activity, int timeoutMinutes) {
  return WaitCommon(env, client, "operations.get", op, activity, timeoutMinutes);
}

// The same wait with a fixed limit of ten minutes.
Status serviceNetworkingOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                      const std::any& op, std::string_view activity) {
  return serviceNetworkingOperationWaitTime(env, client, op, activity, 10);
}

// Calls Wait directly, not WaitCommon, because the finished waiter holds the response to return.
Result<json> serviceManagementOperationWaitTime(const OperationEnv& env, const platform::rest::Client& client,
                                                const std::any& op, std::string_view activity, int timeoutMinutes) {
  TV_TRY(auto w, Wait<ClientOperationWaiter>(env, op, activity, timeoutMinutes, [&] {
           return std::make_unique<ClientOperationWaiter>(&client, env, "operations.get");
         }));
  // An operation that finishes without a response gives JSON null, not an error, so callers must
  // check before they read fields from it.
  return w->Op.Response.value_or(json());
}

// Fixes the limit at ten minutes; the result may be JSON null here as well.
Result<json> serviceManagementOperationWait(const OperationEnv& env, const platform::rest::Client& client,
                                            const std::any& op, std::string_view activity) {
  return serviceManagementOperationWaitTime(env, client, op, activity, 10);
}

}  // namespace provider::core
