// The HMAC keys of service accounts: an access id and secret pair. The
// secret comes only with the create's answer and is kept from then on;
// only the state changes in place, and a key is deactivated before it is
// deleted.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::storage {

extern const core::ResourceDescriptor kStorageHmacKey;

}  // namespace provider::storage
