// The resource-hierarchy lookups: an active folder by its display name under
// a parent, a billing account by id or display name, an organization by its
// domain or id, and the ids of the projects a filter matches. The first three
// use the typed resource-manager and billing clients; the project list is
// read with the request layer.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "provider/core/config.h"

namespace provider::datasources {

platform::Status dataSourceZentaraActiveFolderRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceBillingAccountRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceOrganizationRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status datasourceZentaraProjectsRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The project list's address: the resource manager's base path when one is
// configured ("https://cloudresourcemanager.<suffix>/v1/" by default)
// followed by "projects".
std::string projectListURL(const core::Config& config);

}  // namespace provider::datasources
