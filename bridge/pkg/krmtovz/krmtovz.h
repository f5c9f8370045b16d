// Resource documents into provider configuration: document-case keys become
// provider field names, objects become one-element lists where the schema
// says so, the name, labels and location move into the provider fields the
// mapping entry names, references and sensitive values are resolved, and
// directives and containers come in from annotations.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "platform/error.h"
#include "platform/vz/plan.h"
#include "platform/vz/schema.h"

namespace platform::vz {
struct InstanceState;
}
namespace bridge::k8s {
class Client;
}

namespace bridge::krmtovz {

struct Resource;

// The configuration of a document. Without a live state (absent or without
// id) the cloud-managed fields are kept. With must_resolve_sensitive_fields
// clear, a sensitive value that cannot be resolved is dropped instead of
// failing the conversion. The resource is left unchanged.
platform::Result<platform::vz::ResourceConfig> krmResourceToVZResourceConfig(
    const Resource& r, const platform::vz::InstanceState* live_state, k8s::Client& client,
    bool must_resolve_sensitive_fields);
// No live state; every sensitive value must resolve.
platform::Result<platform::vz::ResourceConfig> KRMResourceToVZResourceConfig(const Resource& r,
                                                                            k8s::Client& client);
// No live state; sensitive values that do not resolve are dropped.
platform::Result<platform::vz::ResourceConfig> KRMResourceToVZResourceConfigBestEffort(const Resource& r,
                                                                                      k8s::Client& client);

// A document-form map into provider form by the fields of `block`: keys in
// snake case, keys that name no field dropped, values converted by their
// field's schema. A null map gives null.
platform::Result<nlohmann::json> KRMObjectToVZObject(const nlohmann::json& obj,
                                                     const platform::vz::SchemaMap& block);
// One document value into provider form by its field's schema.
platform::Result<nlohmann::json> convertToVZ(const nlohmann::json& value, const platform::vz::Schema& schema);
// A value of a list or set field as a list: a list unchanged, a map as a
// one-element list when the field holds at most one item.
platform::Result<nlohmann::json> toList(const nlohmann::json& value, const platform::vz::Schema& schema);

// Sensitive fields of `obj` (document-case keys) replaced by their texts:
// `value` given inline, or read from the secret that `valueFrom.secretKeyRef`
// names in namespace `ns`. With `must` clear, one that cannot be read is
// dropped. Errors never carry the values.
platform::Result<nlohmann::json> resolveSensitiveFields(const nlohmann::json& obj,
                                                        const platform::vz::SchemaMap& block, std::string_view ns,
                                                        k8s::Client& client, bool must);
// The same inside the items of a list or set field; values of other fields
// are returned unchanged.
platform::Result<nlohmann::json> resolveSensitiveFieldsInObj(const nlohmann::json& value,
                                                             const platform::vz::Schema& schema,
                                                             std::string_view ns, k8s::Client& client, bool must);
// The text under the reference's key in a secret of namespace `ns`.
platform::Result<std::string> getSecretVal(const v1alpha1::SecretKeyReference& ref, std::string_view ns,
                                           k8s::Client& client);

// The first container whose annotation has a value sets the container's
// provider field; fails when none has one.
platform::Status resolveContainerValue(nlohmann::json& config, const Resource& r, k8s::Client& client);
// The value of the provider's name field: the entry's name template resolved
// against the metadata name.
platform::Result<std::string> resolveNameMetadataMapping(const Resource& r, k8s::Client& client);
// Sets a value at a dotted path, creating the maps on the way; fails when a
// value on the way is not a map.
platform::Status setValue(nlohmann::json& m, std::string_view path, nlohmann::json value);

// Virtual-machine metadata given as a list of {key, value} objects turned
// into the map the provider expects.
platform::Result<nlohmann::json> flattenComputeInstanceMetadata(const nlohmann::json& config);
platform::Result<nlohmann::json> convertStructuredListToMap(const nlohmann::json& list);

}  // namespace bridge::krmtovz
