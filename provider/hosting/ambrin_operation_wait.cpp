/*
 * Waits for the operation that a service answer names. Both public functions go through Wait and
 * differ only in whether the operation's own response is wanted.
 */
#include "provider/hosting/ambrin_operation_wait.h"

#include "provider/core/api_clients.h"
#include "provider/core/client_operations.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"

namespace provider::hosting {

namespace {

platform::Status Wait(const core::WaitCall& call, bool withResponse) {
  // An answer that names no operation is the end of the step.
  auto name = call.response.is_object() ? call.response.find("name") : call.response.end();
  // The checks run left to right, so name is dereferenced only once it is known to exist. {},
  // {"name": 5} and {"name": ""} all return Ok, even when no client is configured.
  if (!call.response.is_object() || name == call.response.end() || !name->is_string() ||
      name->get_ref<const std::string&>().empty())
    return platform::Ok();
  const core::Config& c = *call.config;
  if (!c.clientAmbrin) return platform::Fail("the Ambrin client is not configured");
  core::OperationEnv env = core::RequestOperationEnvFor(c);
  const int minutes = core::WaitMinutes(core::WaitLimit(call.timeout));
  // Both the flag and a non-null operation_response are needed; with a null pointer,
  // AmbrinWaitWithResponse does the same plain wait as AmbrinWait.
  if (withResponse && call.operation_response)
    return core::ambrinOperationWaitTimeWithResponse(env, c.clientAmbrin->rest(), call.response,
                                                     call.operation_response, call.project, call.activity, minutes);
  return core::ambrinOperationWaitTime(env, c.clientAmbrin->rest(), call.response, call.project, call.activity,
                                       minutes);
}

}  // namespace

platform::Status AmbrinWait(const core::WaitCall& call) { return Wait(call, false); }
platform::Status AmbrinWaitWithResponse(const core::WaitCall& call) { return Wait(call, true); }

}  // namespace provider::hosting
