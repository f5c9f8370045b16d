/*
 * Names the lock of a sql instance and gives the sql types their checked configuration, their
 * existence check and their operation wait. The last two work through the configuration's sql
 * admin client. sqlRefuseMissingInstance uses that client without testing it, so its caller must
 * hold a configuration such as sqlConfigOf returns.
 */
#include "provider/databases/sql_utils.h"

#include "platform/format.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/retry_transport.h"
#include "provider/core/service_operations.h"

namespace provider::databases {

// Project "p" and instance "db" give "zentara-sql-database-instance-p-db". Holders exclude each
// other only while their keys match to the letter, so both parts must be spelled alike everywhere.
std::string sqlInstanceLockKey(const std::string& project, const std::string& instance) {
  return platform::Sprintf("zentara-sql-database-instance-%s-%s", project, instance);
}

platform::Result<const core::Config*> sqlConfigOf(const platform::vz::Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config || !config->clientSqlAdmin) return platform::Fail("the provider is not configured");
  return config;
}

platform::Status sqlRefuseMissingInstance(const core::Config& config, const std::string& project,
                                          const std::string& instance, std::string_view refusal,
                                          platform::Duration timeout) {
  nlohmann::json answer;
  platform::Status read = core::retryTimeDuration(
      [&]() -> platform::Status {
        // A failed call leaves the lambda with its error, which retryTimeDuration then judges.
        // Only the success of the call matters here: the answer's content is not looked at.
        TV_TRY(answer, config.clientSqlAdmin->Call(config.context, "instances.get",
                                                   {.path = {{"project", project}, {"instance", instance}}}));
        return platform::Ok();
      },
      timeout, {}, config.client ? config.client->clock() : platform::SystemClock());
  if (!read) return core::RefuseMissing(platform::Fail(read.error()), refusal, "its instance", instance);
  return platform::Ok();
}

platform::Status sqlAdminOperationWaitOf(const core::WaitCall& call) {
  if (!call.config || !call.config->clientSqlAdmin) return platform::Fail("the sql admin client is not configured");
  core::OperationEnv env = core::RequestOperationEnvFor(*call.config);
  return core::sqlAdminOperationWaitTime(env, call.config->clientSqlAdmin->rest(), call.response, call.project,
                                         call.activity, core::WaitMinutes(core::WaitLimit(call.timeout)));
}

}  // namespace provider::databases
