// zentara_binary_authorization_attestor: an attestor of the binary
// authorization service, owned by a project: the authority whose signed
// attestations admit container images. It points at a container-analysis
// note and carries the public keys that verify its attestations. The create
// names the attestor in the query ("?attestorId=") and sends the full name
// in the body; an update PUTs the whole attestor. No operations.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::core {
struct Config;
}

namespace provider::security {

extern const core::ResourceDescriptor kBinaryAuthorizationAttestor;

// The note block as the service takes it: the note reference in full
// ("projects/{project}/notes/{note}" for a bare name), the keys in order
// (an item that sets nothing as {}), and the delegation account the state
// holds; nothing for no block.
platform::Result<core::DescValue> expandBinaryAuthorizationAttestorAttestationAuthorityNote(
    const core::DescValue& v, platform::vz::ResourceData& d, const core::Config& config);

}  // namespace provider::security
