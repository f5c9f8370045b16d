// Resource references: the reference objects of a document ({name,
// namespace} of another document, or {external} naming a cloud object
// literally) replaced by the values the provider fields need.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/pkg/apis/core/v1alpha1/servicemapping_types.h"
#include "platform/error.h"

namespace bridge::k8s {
class Client;
}

namespace bridge::krmtovz {

struct Resource;

// Resolves one reference setting inside `config` (a copy of the document's
// spec being turned into provider configuration), in place. On failure the
// map may be partly resolved.
platform::Status handleResourceReference(nlohmann::json& config, const Resource& r, k8s::Client& client,
                                         const v1alpha1::ReferenceConfig& ref);

// The referenced document as a bridge resource.
platform::Result<Resource> GetReferencedResource(const Resource& r, const v1alpha1::TypeConfig& type,
                                                 const v1alpha1::ResourceReference& ref, k8s::Client& client);

// The value of the reference setting of a field, for a template placeholder.
platform::Result<std::string> getValueFromReference(const v1alpha1::ReferenceConfig& ref, const Resource& r,
                                                    k8s::Client& client);

// The document key of a reference setting: its key, or the lower-camel-case
// form of the last element of its vzField.
std::string GetKeyForReferenceField(const v1alpha1::ReferenceConfig& ref);

}  // namespace bridge::krmtovz
