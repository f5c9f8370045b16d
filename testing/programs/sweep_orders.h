// The sweep's step of lists and sets (provider_driver orders): from the
// configuration a case ends its change with, the configurations that try
// what identifies an item of a list or set, what its order means and what
// a block of zeros is. Each is applied to the object the sweep holds and
// must settle (a plan after it finds nothing to do):
//
// - sets: in every item of a set of blocks whose block holds a member the
//   cloud computes, one configured member changed (the item leaves the set
//   with its computed members, and the changed one is made);
// - zeros: every optional block of at most one item that the configuration
//   leaves out (at the top level and in the first item of a configured
//   block), written with all its members zero: false, 0, "" (what the
//   service answers as no block);
// - pairs: every list of one configured item given a second (a copy with
//   one member changed, or another element);
// - reordered: every list of two or more items whose order the service
//   keeps no account of (`Schema::unordered`) in the other order: the plan
//   must find nothing to do;
// - reversed: every other list of two or more items in the other order: the
//   plan refuses it (an order the type checks, nothing sent) or plans the
//   new order, which the service keeps: its apply settles.
//
// DIR/orders.txt lists them, one a line (FLATS: "," separated flat keys of
// the fields each one writes, "-" for none):
//
//   sets FILE FLATS          the set items changed, by the member changed
//   zeros FILE FLATS         the blocks of zeros
//   pairs FILE FLATS         the lists given a second item
//   reordered FILE FLATS     the unordered lists in the other order
//   reversed FILE FLATS      the other lists in the other order
//   note WHY...              what could not be made, and why
//   pending WHY...           the case's "pending_steps" mark "orders": known
//                            not to pass yet, failed once it passes
//
// A kind with nothing to try has no line. The fields the case's "unvaried"
// names are left alone here too. A change that names another object than a
// seeded one adds to the seed a copy of that object under the new name, as
// the vary step does.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/vz/schema.h"
#include "provider/core/resource_descriptor.h"

namespace sweep {

platform::Status WriteOrders(const platform::vz::SchemaMap& schema, const provider::core::ResourceDescriptor* desc,
                             const nlohmann::json& base, const nlohmann::json& steer, nlohmann::json& seed,
                             const std::string& dir);

}  // namespace sweep
