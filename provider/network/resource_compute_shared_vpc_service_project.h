// zentara_compute_shared_vpc_service_project: a service project attached to
// a shared-VPC host. The core defines the record (`host_project`,
// `service_project`; the id is host/service); these are its operations.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "provider/core/written_out_resources.h"

namespace provider::core {
struct Config;
}

namespace provider::network {

core::WrittenOutOperations sharedVpcServiceProjectOperations();

platform::Status resourceComputeSharedVpcServiceProjectCreate(platform::vz::ResourceData& d,
                                                              const platform::vz::Meta& meta);
platform::Status resourceComputeSharedVpcServiceProjectRead(platform::vz::ResourceData& d,
                                                            const platform::vz::Meta& meta);
platform::Status resourceComputeSharedVpcServiceProjectDelete(platform::vz::ResourceData& d,
                                                              const platform::vz::Meta& meta);

// Detaches the service project from the host and waits; the call's or the
// wait's error unchanged.
platform::Status disableXpnResource(platform::vz::ResourceData& d, const core::Config& config,
                                    const std::string& hostProject, const std::string& serviceProject);

}  // namespace provider::network
