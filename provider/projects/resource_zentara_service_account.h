// The resource type zentara_service_account: one service account of a
// project, with its display name and description.
//
// The id is the account's full resource name as the cloud returns it
// ("projects/<project>/serviceAccounts/<e-mail>"); the importer takes that
// form, "<project>/<e-mail>" and a bare e-mail (with the provider's project).
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::projects {

std::shared_ptr<platform::vz::Resource> resourceZentaraServiceAccount();

platform::Status resourceZentaraServiceAccountCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraServiceAccountRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
// Patches display_name and description with the mask of what changed.
platform::Status resourceZentaraServiceAccountUpdate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraServiceAccountDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceZentaraServiceAccountImport(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

}  // namespace provider::projects
