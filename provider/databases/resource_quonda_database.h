// The resource type zentara_quonda_database: a database inside a Quonda
// instance, created with its optional schema statements and dropped again
// (create-only). The create sends a "CREATE DATABASE" statement; the id
// held in the state is "INSTANCE/NAME".
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::databases {

extern const core::ResourceDescriptor kQuondaDatabase;

}  // namespace provider::databases
