// The resource type zentara_sql_user: one database user of a sql instance,
// by name and host (a PostgreSQL user has no host). The core defines its
// record; this group gives the operations (AddWrittenOutOperations). Only
// the password changes in place; it is never read back and never logged.
#pragma once

#include "platform/error.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/resource.h"
#include "provider/core/written_out_resources.h"

namespace provider::databases {

core::WrittenOutOperations sqlUserOperations();

// State of schema version 0 kept the id "NAME"; version 1 "INSTANCE/NAME"
// (the next read gives the full id).
platform::Result<platform::vz::InstanceState> resourceSqlUserMigrateState(int version,
                                                                          platform::vz::InstanceState state,
                                                                          const platform::vz::Meta& meta);

}  // namespace provider::databases
