// Checks of a resource type's schema that its references (the fields that
// name another object) compare as the objects they name, at every depth:
//
// - an element that names another object (an element of a list or set, or a
//   member of a block in one) has a reference comparison: a field hashed by
//   its links (`selfLinkRelativePathHash`, `selfLinkNameHash`), stored as the
//   name of a link, or a generated row that expands or reads a reference,
//   compares its forms (`ReferenceForms`, or a link suppressor);
// - every reference, top-level or inside sets, lists and blocks, plans
//   nothing when the configuration gives the link of the other API version
//   of the object the state holds (v1 against beta and back); a field
//   alone, in a schema of its own path, so that no other field takes part;
// - a set of references hashed by a function of its own files the links of
//   either API version of one object under one code.
//
// The registry test runs it over every type; a type is a schema and, for a
// generated type, its descriptor (whose rows tell references the schema
// does not).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/vz/schema.h"
#include "provider/core/resource_descriptor.h"

namespace provider::core {

// The problems found, each a sentence naming the type and the field's path;
// empty when every reference compares as the object it names.
std::vector<std::string> LintReferences(std::string_view type, const platform::vz::SchemaMap& schema,
                                        const ResourceDescriptor* descriptor = nullptr);

}  // namespace provider::core
