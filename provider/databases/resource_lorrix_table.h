// The resource type zentara_lorrix_table: a table of a Lorrix instance with
// its initial split keys and its set of column families. Every operation
// goes through the table administration client (lorrix_table_admin_client.h)
// that the Config's Lorrix client factory opens for the project and the
// instance; each create, read, update and delete opens its own client and
// closes it on every way out. Everything but the families is fixed at
// creation; an update adds and drops families one by one. The id is
// "projects/<project>/instances/<instance id>/tables/<name>".
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::databases {

std::shared_ptr<platform::vz::Resource> resourceLorrixTable();

platform::Status resourceLorrixTableCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixTableRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixTableUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixTableDestroy(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceLorrixTableImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

}  // namespace provider::databases
