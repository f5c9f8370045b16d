/*
 * Creates, reads, updates, deletes and imports one database user of a sql instance through the
 * users calls of the SQL admin API, and migrates old state. Each change takes the instance's lock,
 * sends its call with retries through SqlUserCall and waits for the returned operation through
 * SqlUserWait; create and update then end with a read. The read lists the instance's users and
 * picks one by name and host. The password goes from the configuration to the service, and the
 * read leaves the stored value as it is. sqlUserOperations hands all of this to the core.
 */
#include "provider/databases/resource_sql_user.h"

#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/generated_resource.h"
#include "provider/core/http_client.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/databases/sql_utils.h"

namespace provider::databases {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// Every wait of a user change, whatever the resource's time-outs say.
constexpr int kSqlUserWaitMinutes = 10;

// Retries measure time on the HTTP client's clock, so a client with a clock of its own also
// governs them; without a client the system clock is used.
platform::Clock& SqlUserClock(const core::Config& config) {
  return config.client ? config.client->clock() : platform::SystemClock();
}

// `activity` becomes part of the error text, for example "Error waiting for Insert User: bad
// password".
Status SqlUserWait(const core::Config& config, const json& op, const std::string& project,
                   std::string_view activity) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::sqlAdminOperationWaitTime(env, config.clientSqlAdmin->rest(), op, project, activity,
                                         kSqlUserWaitMinutes);
}

// One call repeated under the default retry rules for at most `timeout`.
Result<json> SqlUserCall(const core::Config& config, std::string_view method, const platform::rest::CallArgs& args,
                         platform::Duration timeout) {
  // Declared outside the lambda because the retry loop only passes a Status on; the attempt that
  // succeeds leaves its answer here.
  json answer;
  Status st = core::retryTimeDuration(
      [&]() -> Status {
        TV_TRY(answer, config.clientSqlAdmin->Call(config.context, method, args));
        return platform::Ok();
      },
      timeout, {}, SqlUserClock(config));
  if (!st) return Fail(st.error());
  return answer;
}

platform::rest::Params SqlUserInstance(const std::string& project, const std::string& instance) {
  return {{"project", project}, {"instance", instance}};
}

// The user record: members left out when empty.
json SqlUserRecord(const std::string& name, const std::string& instance, const std::string& password,
                   const std::string& host) {
  // Starts as an object so that a record with no members is {} and not null. With name "u",
  // instance "i" and the rest empty the result is {"name":"u","instance":"i"}.
  json u = json::object();
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"name", &name},
                                   {"instance", &instance},
                                   {"password", &password},
                                   {"host", &host}})
    if (!value->empty()) u[key] = *value;
  return u;
}

// A missing member and one that is no string both read as "", so a user without a host compares as
// host "".
std::string SqlUserText(const json& u, const char* key) {
  auto it = u.find(key);
  return it != u.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Works from the attributes, not the id, so it also serves right after an import or a state
// migration, when the id has another form.
Status resourceSqlUserRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string instance = core::Text(d, "instance"), name = core::Text(d, "name"), host = core::Text(d, "host");
  // Every page: a user on a later page is still there.
  std::vector<json> users;
  // The limit is five minutes here, whatever the resource's read time-out is. Each attempt assigns
  // the whole list anew, so a retry cannot leave duplicates.
  Status listed = core::retryTimeDuration(
      [&]() -> Status {
        TV_TRY(users, config->clientSqlAdmin->rest().ListAll(config->context, "users.list",
                                                             {.path = SqlUserInstance(project, instance)}));
        return platform::Ok();
      },
      std::chrono::minutes(5), {}, SqlUserClock(*config));
  if (!listed)
    return core::handleNotFoundError(listed.error(), d, Sprintf("SQL User %q in instance %q", name, instance));
  const json* found = nullptr;
  for (const json& u : users) {
    if (!u.is_object() || SqlUserText(u, "name") != name) continue;
    const std::string h = SqlUserText(u, "host");
    if (h.empty() || h == host) {
      // Points into `users`, which must not change from here on.
      found = &u;
      break;
    }
  }
  // Not being in a complete list is how a deleted user shows itself when the instance still
  // answers. The empty id drops it from the state without an error.
  if (!found) {
    logPrintf("[WARN] Removing SQL User %q because it's gone", name);
    d.SetId("");
    return platform::Ok();
  }
  const std::string gotName = SqlUserText(*found, "name"), gotHost = SqlUserText(*found, "host"),
                    gotInstance = SqlUserText(*found, "instance");
  // These come from the record that was found, so a host configured for a user that the service
  // keeps without one becomes "" in the state.
  TV_TRY_STATUS(d.Set("host", gotHost));
  TV_TRY_STATUS(d.Set("instance", gotInstance));
  TV_TRY_STATUS(d.Set("name", gotName));
  TV_TRY_STATUS(d.Set("project", project));
  // A user without a host gives two slashes in a row: "pg//i" next to "u/%/i". The project is not
  // part of the id and is kept only as an attribute.
  d.SetId(Sprintf("%s/%s/%s", gotName, gotHost, gotInstance));
  return platform::Ok();
}

Status resourceSqlUserCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string name = core::Text(d, "name"), instance = core::Text(d, "instance"),
                    password = core::Text(d, "password"), host = core::Text(d, "host");
  // The certificate resource builds its lock key with the same function, so user and certificate
  // changes to one instance take turns. The lock lasts through the wait and the closing read,
  // which takes none itself.
  core::MutexKVLock lock(core::mutexKV, sqlInstanceLockKey(project, instance));
  auto op = SqlUserCall(*config, "users.insert",
                        {.path = SqlUserInstance(project, instance),
                         .body = SqlUserRecord(name, instance, password, host)},
                        d.Timeout("create"));
  if (!op) return Fail(Errorf("Error, failed to insert user %s into instance %s: %w", name, instance, op.error()));
  // Set before the wait, so that a user whose operation outlasts the wait stays in the state and
  // can be read or deleted later.
  d.SetId(Sprintf("%s/%s/%s", name, host, instance));
  if (Status waited = SqlUserWait(*config, *op, project, "Insert User"); !waited) {
    // Only an operation that ended in an error made no user.
    core::ClearIdIfOperationFailed(d, waited.error());
    return Fail(Errorf("Error, failure waiting for insertion of %s into %s: %w", name, instance, waited.error()));
  }
  return resourceSqlUserRead(d, meta);
}

// The plan's read of the instance a new user goes into, as the instance's
// own read sends it: an instance that is not there is refused before a
// replacement deletes the user it replaces.
Status resourceSqlUserReadInstance(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string name = core::Text(d, "name"), instance = core::Text(d, "instance");
  // Shares its prefix with the create's own failure, so a missing instance reads the same at plan
  // and at apply.
  return sqlRefuseMissingInstance(*config, project, instance,
                                  Sprintf("Error, failed to insert user %s into instance %s", name, instance),
                                  d.Timeout("read"));
}

Status resourceSqlUserUpdate(ResourceData& d, const Meta& meta) {
  // Without a new password there is nothing to send, so this returns before taking the lock or
  // making a call.
  if (!d.HasChange("password")) return platform::Ok();
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string name = core::Text(d, "name"), instance = core::Text(d, "instance"),
                    password = core::Text(d, "password"), host = core::Text(d, "host");
  core::MutexKVLock lock(core::mutexKV, sqlInstanceLockKey(project, instance));
  // The query says which user is meant and the body carries the new password. Passing "" as host
  // makes SqlUserRecord leave it out of the body.
  auto op = SqlUserCall(*config, "users.update",
                        {.path = SqlUserInstance(project, instance),
                         .query = {{"host", host}, {"name", name}},
                         .body = SqlUserRecord(name, instance, password, "")},
                        d.Timeout("update"));
  if (!op) return Fail(Errorf("Error, failed to updateuser %s into user %s: %w", name, instance, op.error()));
  if (Status waited = SqlUserWait(*config, *op, project, "Insert User"); !waited)
    return Fail(Errorf("Error, failure waiting for update of %s in %s: %w", name, instance, waited.error()));
  return resourceSqlUserRead(d, meta);
}

Status resourceSqlUserDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, sqlConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string name = core::Text(d, "name"), instance = core::Text(d, "instance"), host = core::Text(d, "host");
  // Taken before the call and held until the operation has ended, so the next change to this
  // instance starts after the deletion is done.
  core::MutexKVLock lock(core::mutexKV, sqlInstanceLockKey(project, instance));
  // Name alone would not be enough: the same name can exist under several hosts, so both go into
  // the query.
  auto op = SqlUserCall(*config, "users.delete",
                        {.path = SqlUserInstance(project, instance), .query = {{"host", host}, {"name", name}}},
                        d.Timeout("delete"));
  if (!op) {
    // A user already gone is deleted.
    if (core::isZentaraApiErrorWithCode(op.error(), 404))
      return core::handleNotFoundError(op.error(), d, Sprintf("SQL User %q in instance %q", name, instance));
    return Fail(Errorf("Error, failed to deleteuser %s in instance %s: %w", name, instance, op.error()));
  }
  if (Status waited = SqlUserWait(*config, *op, project, "Delete User"); !waited)
    return Fail(Errorf("Error, failure waiting for deletion of %s in %s: %w", name, instance, waited.error()));
  return platform::Ok();
}

// Fills in only the attributes by which the read finds the user; that read then replaces the
// imported id, for example "p/i/%/u" by "u/%/i".
Status resourceSqlUserImporter(ResourceData& d, const Meta&) {
  std::vector<std::string> parts;
  const std::string id = d.Id();
  // Splits at every slash and keeps empty parts, so "p/i//u" has four parts with an empty host. A
  // name or host that contains a slash yields too many parts and is refused.
  for (std::size_t from = 0;;) {
    std::size_t slash = id.find('/', from);
    parts.push_back(id.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (parts.size() == 3) {
    TV_TRY_STATUS(d.Set("project", parts[0]));
    TV_TRY_STATUS(d.Set("instance", parts[1]));
    TV_TRY_STATUS(d.Set("name", parts[2]));
  } else if (parts.size() == 4) {
    TV_TRY_STATUS(d.Set("project", parts[0]));
    TV_TRY_STATUS(d.Set("instance", parts[1]));
    TV_TRY_STATUS(d.Set("host", parts[2]));
    TV_TRY_STATUS(d.Set("name", parts[3]));
  } else {
    return Fail(
        "Invalid specifier. Expecting {project}/{instance}/{name} for postgres instance and "
        "{project}/{instance}/{host}/{name} for MySQL instance");
  }
  return platform::Ok();
}

// The attributes as the debug lines show them: the password not at all.
platform::vz::FlatMap SqlUserShown(platform::vz::FlatMap attributes) {
  // The map is passed by value, so the erase touches only the copy to be logged and the state
  // keeps its password.
  attributes.erase("password");
  return attributes;
}

}  // namespace

Result<platform::vz::InstanceState> resourceSqlUserMigrateState(int version, platform::vz::InstanceState state,
                                                                const Meta&) {
  // Tested before the version, so an empty state passes through unchanged whatever version it
  // claims.
  if (state.Empty()) {
    logPrintf("[DEBUG] Empty InstanceState; nothing to migrate.");
    return state;
  }
  if (version != 0) return Fail(Errorf("Unexpected schema version: %d", version));
  logPrintf("[INFO] Found Zentara Sql User State v0; migrating to v1");
  logPrintf("[DEBUG] Attributes before migration: %#v", SqlUserShown(state.attributes));
  // Reads through a reference to `state`; an absent attribute counts as "".
  auto attr = [&](const char* key) {
    auto it = state.attributes.find(key);
    return it == state.attributes.end() ? std::string() : it->second;
  };
  // Only the id changes: with instance "i" and name "u" it goes from "u" to "i/u". The attributes
  // stay as they were, and they are what the next read uses.
  state.id = Sprintf("%s/%s", attr("instance"), attr("name"));
  logPrintf("[DEBUG] Attributes after migration: %#v", SqlUserShown(state.attributes));
  return state;
}

// Sets operations only and no schema. The create is given twice: as itself, and inside
// check_create together with the read of the instance.
core::WrittenOutOperations sqlUserOperations() {
  core::WrittenOutOperations parts;
  parts.ops.create = resourceSqlUserCreate;
  parts.ops.check_create = core::CreateCheckReading(resourceSqlUserCreate, resourceSqlUserReadInstance);
  parts.ops.read = resourceSqlUserRead;
  parts.ops.update = resourceSqlUserUpdate;
  parts.ops.delete_ = resourceSqlUserDelete;
  parts.ops.importer = resourceSqlUserImporter;
  parts.ops.migrate_state = resourceSqlUserMigrateState;
  return parts;
}

}  // namespace provider::databases
