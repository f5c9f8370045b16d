// The resource type zentara_service_account_key: a key pair of a service
// account. The private key is handed over once, at creation, and lives only
// in the sensitive field private_key: no log line, error or traffic dump of
// this type holds it ("privateKeyData" is one of the dump's secret members).
//
// The id is the key's full resource name. Every settable field forces a new
// key; there is no update and no importer.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::projects {

std::shared_ptr<platform::vz::Resource> resourceZentaraServiceAccountKey();

// Creates the key and waits until it can be read (up to 4 minutes).
platform::Status resourceZentaraServiceAccountKeyCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// A key that answers 404 or 403 is gone.
platform::Status resourceZentaraServiceAccountKeyRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// A 404 is deleted; a 403 fails, since the key may still be live.
platform::Status resourceZentaraServiceAccountKeyDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

}  // namespace provider::projects
