// zentara_kms_crypto_key: a key inside a key ring, with a purpose, optional
// automatic rotation and a template for the versions the service makes.
// `key_ring` is the ring's full name; the id is the key's full name (an
// import keeps the text it was given). Keys cannot be deleted: a destroy
// destroys every version, switches rotation off and forgets the key. State
// of schema version 0 (a short `key_ring`) is upgraded. Its descriptor also
// serves the data source of the same name and the bridge's KMSCryptoKey.
#pragma once

#include "platform/vz/flat_state.h"
#include "provider/core/provider_tables.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kKMSCryptoKey;

// Version 0 named the key ring in any form the key-ring parser takes; the
// upgrade writes its full name.
platform::Result<platform::vz::InstanceState> resourceKMSCryptoKeyUpgradeV0(int version,
                                                                            platform::vz::InstanceState state,
                                                                            const core::Config* config);

// The data source: the type's fields, all computed but `name` and
// `key_ring` (required); its id is the key's full name.
core::ResourcePtr dataSourceZentaraKmsCryptoKey();

}  // namespace provider::security
