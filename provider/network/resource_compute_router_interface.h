// zentara_compute_router_interface: one interface of a regional router, an
// entry of the router's "interfaces" list, written by reading the router and
// patching the whole list back under the router's lock. Every field forces a
// new interface. The id is region/router/name.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::network {

std::shared_ptr<platform::vz::Resource> resourceComputeRouterInterface();

platform::Status resourceComputeRouterInterfaceCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeRouterInterfaceRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeRouterInterfaceDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceComputeRouterInterfaceImportState(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);

}  // namespace provider::network
