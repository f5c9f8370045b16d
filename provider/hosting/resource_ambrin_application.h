// The resource type zentara_ambrin_application: the single Ambrin
// application of a project (its location, authentication domain, serving
// status, feature settings and Ozra settings), written over the Ambrin
// client. An application cannot be deleted: destroying the resource only
// forgets it.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"

namespace provider::core {
struct Config;
}

namespace provider::hosting {

std::shared_ptr<platform::vz::Resource> resourceAmbrinApplication();

platform::Status ambrinApplicationLocationIDCustomizeDiff(platform::vz::ResourceDiff& d, const platform::vz::Meta& meta);

// The Application record of a create (`project` the resolved project) or of
// an update (the resource id).
platform::Result<nlohmann::json> expandAmbrinApplication(const platform::vz::ResourceData& d,
                                                         const std::string& project);
// The Ozra block as stored: the client secret is the configured one, never
// the service's.
nlohmann::json flattenAmbrinApplicationOzra(const platform::vz::ResourceData& d, const nlohmann::json& ozra);

}  // namespace provider::hosting
