// The live state of a document's cloud object in the provider's own form,
// fetched without any stored state: the object is imported by the id that
// the document gives, the imported state is preset with what a read needs
// but cannot learn from the cloud (immutable fields as configured, values
// the read never gives back as last applied, values kept in the document's
// status, directives), and the provider reads it.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/flat_state.h"
#include "platform/vz/schema.h"

namespace platform::vz {
class Provider;
struct InstanceInfo;
struct Resource;
}  // namespace platform::vz
namespace bridge::k8s {
class Client;
}

namespace bridge::krmtovz {

struct Resource;

// The live state of the record's object: none when the read finds it gone,
// an empty state (no id) while the cloud has not yet assigned its
// server-generated id. Sets the id of the record's VZInfo to the imported id.
platform::Result<std::optional<platform::vz::InstanceState>> FetchLiveState(Resource& r,
                                                                            const platform::vz::Provider& provider,
                                                                            k8s::Client& client);

// The one state that the provider's import of `id` gives.
platform::Result<platform::vz::InstanceState> ImportState(const std::string& id,
                                                          const platform::vz::InstanceInfo& info,
                                                          const platform::vz::Provider& provider);

// The imported state with immutable and write-only fields, status values and
// directives preset for the read. A write-only field takes the value of the
// document's last-applied form (kubectl's last-applied-configuration
// annotation: the document as the user last applied it), and keeps the
// imported one when that form lacks it; without such a form it takes the
// document's value.
platform::Result<platform::vz::InstanceState> presetFieldsForRead(const Resource& r,
                                                                  const platform::vz::InstanceState& imported,
                                                                  k8s::Client& client);

// Whether a read may leave the field as the state holds it: a value the user
// sets that is sensitive (services seldom give those back) or that the type
// never reads.
bool IsWriteOnly(const platform::vz::Schema& schema);
// Whether a field is a list or set of nested blocks.
bool IsBlockList(const platform::vz::Schema& schema);

// The imported map with every force-new and write-only field of `schemas`
// set as configured, at every depth of nested blocks (the items of a list of
// blocks with the defaults of the members they leave out); lists of blocks
// take the configuration's length. Other values stay as imported.
nlohmann::json withImmutableFields(const nlohmann::json& imported, const nlohmann::json& config,
                                   const platform::vz::SchemaMap& schemas);

// The imported map with the entries that the document's status gives (in
// provider form) put in place.
platform::Result<nlohmann::json> withStatusFields(const nlohmann::json& imported, const nlohmann::json& status,
                                                  const platform::vz::Resource& type);

}  // namespace bridge::krmtovz
