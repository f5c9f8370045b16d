// The resource type zentara_os_login_ssh_public_key: an SSH public key on a
// user's login profile. A generated type; the import call answers with the
// whole profile, where the new key's fingerprint (its id) is found by its
// key text.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::projects {

extern const core::ResourceDescriptor kOSLoginSSHPublicKey;

}  // namespace provider::projects
