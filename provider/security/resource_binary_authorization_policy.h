// zentara_binary_authorization_policy: the admission policy of a project's
// clusters in the binary authorization service. Every project has one, at
// "projects/{project}/policy": create and update PUT the whole policy, and a
// delete PUTs the default policy back (every image of the maker's system
// registry admitted, everything else allowed). Cluster rules are a set of
// blocks sent as one object keyed by cluster. No operations.
#pragma once

#include <string>

#include "provider/core/resource_descriptor.h"

namespace provider::security {

extern const core::ResourceDescriptor kBinaryAuthorizationPolicy;

// The one image-name pattern of the default policy: the maker's system
// container images.
std::string BinaryAuthorizationSystemImagePattern();
// The policy a delete leaves in the project's place.
core::DescValue defaultBinaryAuthorizationPolicy(const std::string& project);
// The text a cluster rule is hashed by: its four fields in key order, the
// attestor set written as "{a;b;}" of each name's last segment in set order
// (so a bare and a full name of one attestor count as one). Stored set codes
// depend on it.
std::string binaryAuthorizationClusterRuleHashText(const core::DescValue& rule);
int binaryAuthorizationClusterRuleHash(const core::DescValue& rule);

}  // namespace provider::security
