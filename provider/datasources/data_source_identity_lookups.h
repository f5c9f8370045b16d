// The identity lookups: a service account and one of its keys, an IAM role,
// a short-lived access token issued by impersonating an account, the
// provider's own settings and token, the e-mail of its credentials, and the
// service accounts of the warehouse, object storage and storage transfer
// services in a project. Each read makes at most one cloud call.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "provider/core/config.h"

namespace provider::datasources {

std::shared_ptr<platform::vz::Resource> dataSourceZentaraServiceAccount();
platform::Status dataSourceZentaraServiceAccountRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
std::shared_ptr<platform::vz::Resource> dataSourceZentaraServiceAccountAccessToken();
platform::Status dataSourceZentaraServiceAccountAccessTokenRead(platform::vz::ResourceData& d,
                                                                const platform::vz::Meta& meta);
std::shared_ptr<platform::vz::Resource> dataSourceZentaraServiceAccountKey();
platform::Status dataSourceZentaraServiceAccountKeyRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceZentaraIamRoleRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status dataSourceClientConfigRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// The user-info read asks `endpoint` (tests point it at a loopback fake);
// the registered read asks the cloud's fixed user-info endpoint.
platform::Status dataSourceZentaraClientOpenIDUserinfoReadFrom(const std::string& endpoint,
                                                               platform::vz::ResourceData& d,
                                                               const core::Config& config);
platform::Status dataSourceZentaraClientOpenIDUserinfoRead(platform::vz::ResourceData& d,
                                                           const platform::vz::Meta& meta);

platform::Status dataSourceZentaraStavrumDefaultServiceAccountRead(platform::vz::ResourceData& d,
                                                                   const platform::vz::Meta& meta);
platform::Status dataSourceZentaraStorageProjectServiceAccountRead(platform::vz::ResourceData& d,
                                                                   const platform::vz::Meta& meta);
platform::Status dataSourceZentaraStorageTransferProjectServiceAccountRead(platform::vz::ResourceData& d,
                                                                           const platform::vz::Meta& meta);

}  // namespace provider::datasources
