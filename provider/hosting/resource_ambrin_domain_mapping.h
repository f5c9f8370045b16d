// The resource type zentara_ambrin_domain_mapping: a custom domain served by
// the project's Ambrin application, with its SSL settings; the service
// answers with the DNS records the domain must publish.
#pragma once

#include <string>

#include "provider/core/resource_descriptor.h"

namespace provider::hosting {

extern const core::ResourceDescriptor kAmbrinDomainMapping;

// A configured MANUAL block without a certificate, against a state without
// the block, is no change: such a block means "no SSL", which the service
// reports by leaving the settings out. The block's count is hidden, and so
// are its members (all empty in such a state).
bool sslSettingsDiffSuppress(const std::string& key, const std::string& old_value, const std::string& new_value,
                             const platform::vz::ResourceDataAccess* d);

}  // namespace provider::hosting
