// zentara_compute_instance_group_named_port: one named port of an instance
// group, kept by the cloud as an entry of the group's "namedPorts" list. A
// generated type of the nested form: create and delete rewrite the group's
// whole list through its setNamedPorts verb, under the group's lock key.
#pragma once

#include "platform/error.h"
#include "platform/vz/resource_data.h"
#include "provider/core/resource_descriptor.h"

namespace provider::instances {

extern const core::ResourceDescriptor kComputeInstanceGroupNamedPort;

// Stores the bare group name of `group` with the group's own zone and
// project, so the templates name the group wherever the link points; the
// body is returned as it came.
platform::Result<nlohmann::json> resourceComputeInstanceGroupNamedPortEncoder(platform::vz::ResourceData& d,
                                                                              const core::Config& config,
                                                                              nlohmann::json body);

}  // namespace provider::instances
