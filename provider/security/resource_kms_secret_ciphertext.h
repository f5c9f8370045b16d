// zentara_kms_secret_ciphertext: a plaintext encrypted once with a crypto
// key; the state keeps the base64 ciphertext the service gave. The id is the
// key's full name, "/" and the ciphertext. Its read only checks that the
// key still exists; a destroy only forgets it. The plaintext and the
// additional authenticated data never reach a log line or a dump.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kKMSSecretCiphertext;

}  // namespace provider::security
