#include "provider/databases/sql_utils.h"

#include "platform/format.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"

namespace provider::databases {

std::string sqlInstanceLockKey(const std::string& project, const std::string& instance) {
  return platform::Sprintf("zentara-sql-database-instance-%s-%s", project, instance);
}

platform::Result<const core::Config*> sqlConfigOf(const platform::vz::Meta& meta) {
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  if (!config || !config->clientSqlAdmin) return platform::Fail("the provider is not configured");
  return config;
}

}  // namespace provider::databases
