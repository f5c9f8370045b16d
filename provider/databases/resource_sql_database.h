// The resource type zentara_sql_database: one database of a sql instance,
// its character set and collation. A descriptor of the engine; every write
// holds the instance's lock (sqlInstanceLockKey) and the whole record is
// PUT on an update. A read answered "instance is not running" finds the
// database gone with its instance.
#pragma once

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::databases {

extern const core::ResourceDescriptor kSqlDatabase;

// The read's request error: a 400 of a stopped instance becomes a 404, and
// the innermost API error is given back in place of the chain around it.
platform::Error transformSQLDatabaseReadError(const platform::Error& err);

}  // namespace provider::databases
