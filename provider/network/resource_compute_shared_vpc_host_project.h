// zentara_compute_shared_vpc_host_project: a project turned into a
// shared-VPC host through the beta compute client. The core defines the
// record (its only field is `project`, the id); these are its operations.
#pragma once

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "provider/core/written_out_resources.h"

namespace provider::network {

core::WrittenOutOperations sharedVpcHostProjectOperations();

platform::Status resourceComputeSharedVpcHostProjectCreate(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);
platform::Status resourceComputeSharedVpcHostProjectRead(platform::vz::ResourceData& d,
                                                         const platform::vz::Meta& meta);
platform::Status resourceComputeSharedVpcHostProjectDelete(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);

}  // namespace provider::network
