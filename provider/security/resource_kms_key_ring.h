// zentara_kms_key_ring: a named container of crypto keys in one project and
// location of the key management service. The name and the location travel
// only in URLs; the server's full name is `self_link`. Key rings cannot be
// deleted, so a destroy only forgets one. Its descriptor also serves the
// data source of the same name and the bridge's KMSKeyRing.
#pragma once

#include "provider/core/provider_tables.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kKMSKeyRing;

// The data source: the type's fields, all computed but `name` and
// `location` (required) and `project` (optional); its id as the resource's.
core::ResourcePtr dataSourceZentaraKmsKeyRing();

}  // namespace provider::security
