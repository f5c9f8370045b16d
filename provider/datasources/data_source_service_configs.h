// What clients of two managed services need: the server CA certificates of a
// sql instance and the client configuration of a Vospar web app.
#pragma once

#include <memory>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::datasources {

std::shared_ptr<platform::vz::Resource> dataSourceZentaraSQLCaCerts();
platform::Status dataSourceZentaraSQLCaCertsRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
std::shared_ptr<platform::vz::Resource> dataSourceZentaraVosparWebappConfig();
platform::Status dataSourceZentaraVosparWebappConfigRead(platform::vz::ResourceData& d,
                                                         const platform::vz::Meta& meta);

}  // namespace provider::datasources
