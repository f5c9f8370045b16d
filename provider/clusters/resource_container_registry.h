// The resource type zentara_container_registry: makes sure a project's
// container registry exists (on the registry's own host or in one location)
// by asking its token endpoint for a push-and-pull token, and records the
// storage bucket behind it. Nothing is ever deleted.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/resource_data.h"

namespace provider::clusters {

std::shared_ptr<platform::vz::Resource> resourceContainerRegistry();

platform::Status resourceContainerRegistryCreate(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceContainerRegistryRead(platform::vz::ResourceData& d, const platform::vz::Meta& meta);
platform::Status resourceContainerRegistryDelete(platform::vz::ResourceData& d, const platform::vz::Meta& meta);

// "https://[<location>.]<RegistryTokenHost>/v2/token?service=<RegistryTokenHost>
// &scope=repository:{{project}}/my-repo:push,pull" (the location lower-cased).
std::string containerRegistryTokenURL(const std::string& location);
// "[<location>.]artifacts.<project>.<RegistryBucketDomain>".
std::string containerRegistryBucketName(const std::string& location, const std::string& project);

}  // namespace provider::clusters
