// The sweep's steps made from a type's schema (provider_driver variants):
// from the configuration a case ends its change with, one configuration per
// configured field that changes that field alone, and one per sensitive
// field that sets it to a marker value. Each starts from the one before, so
// the sweep applies them in order to the object it holds.
//
// DIR/variants.txt lists them, one a line:
//
//   change KEY FLAT replace|update FILE    FLAT: the flat key changed ("port_range",
//                                          "rule.0.port"); replace when the schema makes
//                                          a change of it force a new object
//   secret KEY FLAT MARKER BASE64 FILE     the marker and its base64 form, which no log
//                                          line, error or dump may show
//   computed KEY FLAT                      a secret the cloud makes (computed, sensitive or
//                                          named as a credential), which the plans of a
//                                          create and of a replacement must mark sensitive
//   skip change|secret KEY WHY...          a field the case says the steps leave alone
//   none change|secret KEY WHY...          a field no value could be made for: the
//                                          sweep fails it until the case gives one
//   pending vary|secret WHY...             the step is known not to pass yet (a fault
//                                          being mended elsewhere): reported, not failed,
//                                          and failed once it passes
//
// A case steers them with two members: "vary" ({"KEY": value}, the value
// the change of KEY takes where the one made from the schema is refused or
// names nothing the fake holds), "unvaried" ({"KEY": "why"}, fields both
// steps leave alone) and "pending_steps" ({"vary": "why"}; a "forms" mark is
// the import forms step's, which the sweep reads from the case's files).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/vz/schema.h"
#include "provider/core/resource_descriptor.h"

namespace sweep {

// Writes the variants of `base` into `dir`; an error names what could not be
// written. `desc` (the type's descriptor, when it has one) offers the values
// of an enumeration. A change that names another object than a seeded one
// (another parent) adds to `seed` a copy of that object under the new name,
// so the fake holds it from the start.
platform::Status WriteVariants(const platform::vz::SchemaMap& schema, const provider::core::ResourceDescriptor* desc,
                               const nlohmann::json& base, const nlohmann::json& steer, nlohmann::json& seed,
                               const std::string& dir);

// What the steps made from the schema share with the sweep's other steps
// (sweep_orders.h).
//
// A field a configuration sets (required or optional), and one of a
// primitive type.
inline bool Settable(const platform::vz::Schema& s) { return s.required || s.optional; }
inline bool Primitive(const platform::vz::Schema& s) { return s.IsPrimitive(); }
//
// The value at a flat key of a configuration ("rule.0.port"), null when
// there is none; with `create`, a member the object holding it lacks is
// made (null).
nlohmann::json* ValueAt(nlohmann::json& config, std::string_view flat, bool create = false);
// A change of the configured field at `flat` (whose own schema is in
// `fields`, the block holding it) alone, the way the vary step makes it: a
// primitive takes another value the schema accepts, a list or set its first
// element's, a block its first member's that takes a change, a map its
// first value's. The changed configuration and the flat key changed, or
// nothing (`refused` keeps the last refusal).
struct FieldChange {
  nlohmann::json config;
  std::string flat;
};
std::optional<FieldChange> ChangeFieldAt(const platform::vz::SchemaMap& schema,
                                         const provider::core::ResourceDescriptor* desc,
                                         const platform::vz::SchemaMap& fields, const nlohmann::json& config,
                                         const std::string& flat, std::string& refused);
// A change from `before` to `after` that names another object than a
// seeded one gets a copy of each seeded object of the old name under the
// new one.
void SeedRenamed(nlohmann::json& seed, const nlohmann::json& before, const nlohmann::json& after);

}  // namespace sweep
