// zentara_dns_policy: a DNS policy of a project, binding networks and
// turning inbound forwarding, query logging and alternative name servers on
// for them. The API answers every write with the policy itself. An update is
// one PATCH of the five changeable fields, sent only when one of them
// changed; a delete first unbinds the networks the policy still has.
#pragma once

#include "platform/error.h"
#include "provider/core/resource_descriptor.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::dns_build_scheduling {

extern const core::ResourceDescriptor kDNSPolicy;

// Before the DELETE: a policy with networks gets PATCH {"networks": null}
// ("Error updating Policy %q: %s" when that fails, and no DELETE).
platform::Status resourceDNSPolicyPreDelete(platform::vz::ResourceData& d, const core::Config& config);

}  // namespace provider::dns_build_scheduling
