// zentara_ozra_client: an OAuth client under an Ozra brand. The server
// generates its id and secret; the id is the client's full name
// "{brand}/ozraClients/{client_id}". The secret is sensitive: it reaches no
// plan, log line or dump. Every field forces a new client.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kOzraClient;

}  // namespace provider::security
