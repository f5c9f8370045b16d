// zentara_secret_manager_secret: a named container of secret versions in a
// project, with labels and a replication policy fixed when it is made
// (automatic, or to the listed locations). Id
// "projects/{project}/secrets/{secret_id}".
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kSecretManagerSecret;

}  // namespace provider::security
