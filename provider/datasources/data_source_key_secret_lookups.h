// The key and secret data sources: one version of a KMS crypto key (its
// attributes and, for asymmetric keys, its public key), the decryption of a
// KMS ciphertext, the encryption of a plaintext, and the payload of a
// secret-manager secret version. Plaintexts and payloads are marked
// sensitive and masked in traffic dumps; log lines name ciphertexts only.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::datasources {

std::shared_ptr<platform::vz::Resource> dataSourceZentaraKmsCryptoKeyVersion();
platform::Status dataSourceZentaraKmsCryptoKeyVersionRead(platform::vz::ResourceData& d,
                                                          const platform::vz::Meta& meta);
platform::Status dataSourceZentaraKmsSecretRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceZentaraKmsSecretCiphertextRead(platform::vz::ResourceData& d,
                                                          const platform::vz::Meta& meta);
platform::Status dataSourceSecretManagerSecretVersionRead(platform::vz::ResourceData& d,
                                                          const platform::vz::Meta& meta);

// Registers the request and answer members that carry plaintexts and
// payloads ("plaintext", "payload") with the traffic dumps' mask.
void registerKeySecretMembers();

}  // namespace provider::datasources
