// zentara_secret_manager_secret_version: one payload added to a secret. The
// server numbers it; its name (projects/{project}/secrets/{secret}/versions/
// {version}) is its id. It is enabled or disabled in place, by a request of
// its own, and destroyed on delete. An enabled version's payload is read
// back through ":access"; the payload never reaches a log line or a dump.
#pragma once

#include <string>

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kSecretManagerSecretVersion;

// Sends ":enable" (true) or ":disable" (anything else) for a version whose
// name is known, billed to the name's project; gives no body member.
platform::Result<core::DescValue> expandSecretManagerSecretVersionEnabled(const core::DescValue& v,
                                                                          platform::vz::ResourceData& d,
                                                                          const core::Config& config);

// The project segment of a version's name: the text between its first and
// second "/".
std::string secretManagerSecretVersionProject(const std::string& name);

}  // namespace provider::security
