/*
 * Describes a database inside a sql instance to the shared engine, which builds the requests from
 * the descriptor's field table, URL templates and hooks. The single piece of logic here is the
 * read-error hook: it runs on a failed read and recasts the answer of a stopped instance as a 404.
 * Writes take the lock named in the descriptor and wait through sqlAdminOperationWaitOf.
 */
#include "provider/databases/resource_sql_database.h"

#include "platform/rest/api_error.h"
#include "provider/core/logging.h"
#include "provider/databases/sql_utils.h"

namespace provider::databases {

platform::Error transformSQLDatabaseReadError(const platform::Error& err) {
  // An error with no API error in its chain, such as a failed connection, goes back unchanged.
  const platform::rest::ApiError* found = platform::rest::FindApiError(err);
  if (!found) return err;
  platform::rest::ApiError api = *found;
  // Code and text must both match: another 400, such as one for a malformed request, keeps its
  // code and is still reported as an error.
  if (api.code == 400 && api.message.find("Invalid request since instance is not running") != std::string::npos)
    api.code = 404;
  core::logPrintf("[DEBUG] Transformed SQLDatabase error");
  return platform::rest::NewApiError(std::move(api));
}

namespace {

using core::F;
using core::Field;

constexpr core::Hooks kSqlDatabaseHooks{.read_error = transformSQLDatabaseReadError};

// In the order of the body and of the read. The name and the instance never
// change but go with every PUT, which replaces the record.
constexpr Field kSqlDatabaseFields[] = {
    {.key = "charset",
     .flags = F::Optional | F::Computed,
     .description = "The character set; the server chooses one when unset."},
    {.key = "collation",
     .flags = F::Optional | F::Computed,
     .description = "The collation; the server chooses one when unset."},
    {.key = "name",
     .flags = F::Required | F::ForceNew,
     .description = "The database's name, without project or instance."},
    {.key = "instance",
     .flags = F::Required | F::ForceNew,
     .description = "The sql instance of the database, without the project."},
    {.key = "self_link",
     .flags = F::OutputOnly,
     .flatten = {core::Flatten::Tag::kSelfLink},
     .description = "The database's link as the service reports it."},
};

// As [^/]+ stops at a slash, the forms differ in their number of segments: 6, 4, 3, 2 and 1. "i/d"
// is thus an instance and a name, and "p/i/d" puts a project before them.
constexpr std::string_view kSqlDatabaseImport[] = {
    "projects/(?P<project>[^/]+)/instances/(?P<instance>[^/]+)/databases/(?P<name>[^/]+)",
    "instances/(?P<instance>[^/]+)/databases/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<instance>[^/]+)/(?P<name>[^/]+)",
    "(?P<instance>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The lock template has to spell the same key as sqlInstanceLockKey; a difference would let writes
// to one instance run side by side with code that locks through that function. The fields of `id`
// match the groups of the longest import form, so an id can itself be imported.
constexpr core::ResourceDescriptor kSqlDatabase{
    .type = "zentara_sql_database",
    .service = "SQL",
    .thing = "Database",
    .fields = kSqlDatabaseFields,
    .create_url = "{{SQLBasePath}}projects/{{project}}/instances/{{instance}}/databases",
    .read_url = "{{SQLBasePath}}projects/{{project}}/instances/{{instance}}/databases/{{name}}",
    .id = "projects/{{project}}/instances/{{instance}}/databases/{{name}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .timeouts = {.create = 15, .update = 10, .delete_ = 10},
    .wait = {core::WaitKind::kCustom, nullptr, sqlAdminOperationWaitOf},
    .lock = "zentara-sql-database-instance-{{project}}-{{instance}}",
    .import_patterns = kSqlDatabaseImport,
    .create_reads_parent = true,
    .hooks = &kSqlDatabaseHooks,
};

}  // namespace provider::databases
