// Resource types and data sources whose field schemas the provider core
// defines: the group that implements one gives only its operations (through
// Registry::AddWrittenOutOperations or Registry::AddInlineDataSourceRead).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/vz/resource.h"

namespace provider::core {

// What a group gives for a written-out resource type.
struct WrittenOutOperations {
  // create, check_create, read, update, delete_, importer, customize_diff,
  // migrate_state;
  // the rest of the record is ignored.
  platform::vz::Resource ops;
  // Validators of the elements of collection fields that the group owns
  // (by field name).
  std::map<std::string, platform::vz::SchemaValidateFunc, std::less<>> elemValidators;
};

// The record of a written-out resource type with the group's operations;
// null for any other name.
std::shared_ptr<platform::vz::Resource> BuildWrittenOutResource(std::string_view name,
                                                                const WrittenOutOperations& parts);

// The definition of an inline data source with its Read function; null for
// any other name.
std::shared_ptr<platform::vz::Resource> BuildInlineDataSource(std::string_view name, platform::vz::CrudFunc read);

}  // namespace provider::core
