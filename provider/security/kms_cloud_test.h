// Test support: the loopback fake cloud's key-management and secret-manager
// APIs, both from the fake's root (the endpoint settings "<fake>/v1/"), for
// the standalone fake cloud's "kms" API set.
//
// Key rings and crypto keys are created named by their query ("keyRingId",
// "cryptoKeyId"; 409 when held, 404 for a key of a ring not held) with the
// server's full `name`; a crypto
// key's create makes its first version, and a patch writes the members its
// updateMask names (a named member the body lacks, or sends null, is
// cleared). Versions list two a page, with "nextPageToken", and a destroy
// marks one "DESTROYED". An encrypt answers a `ciphertext` made from the
// key's name and the request's size (never the plaintext itself), and a
// decrypt a plaintext made from the ciphertext's size. The public key of an
// asymmetric key's version is a PEM text made from its name, refused (400)
// for a key of another purpose and, once, while the version's key is
// PENDING_GENERATION. Secrets are named by
// "secretId" and patched by mask, at "v1/" and "v1beta1/" alike; addVersion
// stores a new numbered version ("ENABLED") holding the payload, which
// ":access" gives back ("latest" is the highest one); ":enable", ":disable"
// and ":destroy" set its state.
//
//   auto cloud = FakeCloud::Start({.services = KmsServices()});
//   InstallKmsAndSecrets(**cloud);
#pragma once

#include <vector>

#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::security::kmstest {

std::vector<const platform::rest::Service*> KmsServices();
void InstallKmsAndSecrets(torvane_testing::fakecloud::FakeCloud& cloud);

}  // namespace provider::security::kmstest
