// The virtual-machine lookup: the instance type's fields, read-only, filled
// from one get of the instance through the beta compute client with the
// instance type's converters.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::datasources {

std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeInstance();
platform::Status dataSourceZentaraComputeInstanceRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

}  // namespace provider::datasources
