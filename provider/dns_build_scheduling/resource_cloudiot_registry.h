// zentara_cloudiot_registry: a device registry of the IoT service in a
// project and region (its pubsub topics, MQTT and HTTP switches, registry
// certificates and log level), written on the typed IoT client. The id is
// the full name "projects/P/locations/R/registries/N". The create is
// retried for 5 minutes under the default retry rules; an update PATCHes
// the changed fields with a mask of their own paths, in partial-state mode.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/vz/resource.h"
#include "platform/vz/types.h"

namespace provider::dns_build_scheduling {

std::shared_ptr<platform::vz::Resource> resourceCloudIoTRegistry();

// The registry id: no "zent" prefix, and a letter followed by 2 to 254
// letters, digits or "-._+~%" (both failures reported, the prefix first).
platform::vz::Diagnostics validateCloudIotID(const platform::vz::Value& v, const std::string& k);
// A subfolder match may not begin with "/".
platform::vz::Diagnostics validateCloudIotRegistrySubfolderMatch(const platform::vz::Value& v, const std::string& k);

// The registry record from the configuration: each part only when its
// field holds a value; `logLevel` always.
nlohmann::json createDeviceRegistry(const platform::vz::ResourceData& d);

}  // namespace provider::dns_build_scheduling
