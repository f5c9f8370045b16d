// The resource type zentara_stavrum_reservation: a reservation of query
// slots in one location of a project.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::analytics {

extern const core::ResourceDescriptor kStavrumReservation;

}  // namespace provider::analytics
