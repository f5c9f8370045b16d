// What the sql resource types share: the lock key of an instance, held by
// every change of its databases, users and certificates and by the create,
// update and delete of its replicas, and the typed sql admin client of a
// configuration.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::core {
struct Config;
struct WaitCall;
namespace api {
class SqlAdminV1beta4;
}
}  // namespace provider::core

namespace provider::databases {

// "zentara-sql-database-instance-PROJECT-INSTANCE".
std::string sqlInstanceLockKey(const std::string& project, const std::string& instance);

// The configuration behind the framework's meta value, with its sql admin
// client.
platform::Result<const core::Config*> sqlConfigOf(const platform::vz::Meta& meta);

// The plan's read of the instance a new user or certificate goes into
// (its create needs it and does not read it), as the instance's own read
// sends it, retried for at most `timeout`: one that is not there is refused
// ("REFUSAL: its instance "INSTANCE" does not exist: ..."), before a
// replacement deletes the object it replaces.
platform::Status sqlRefuseMissingInstance(const core::Config& config, const std::string& project,
                                          const std::string& instance, std::string_view refusal,
                                          platform::Duration timeout);

// The wait of the generated sql types: the request's answer is a sql admin
// operation, awaited for the operation's time-out in whole minutes (at
// least one).
platform::Status sqlAdminOperationWaitOf(const core::WaitCall& call);

}  // namespace provider::databases
