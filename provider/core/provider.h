// The provider record: its settings (nine core settings, the batching block
// and the 66 endpoint settings, each with its environment default chain),
// its resource-type and data-source tables, and the configure step that turns
// the settings into a complete Config.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/vz/provider.h"
#include "platform/vz/schema.h"
#include "provider/core/config_loading.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::core {

struct Config;

// The settings schema (75 keys).
platform::vz::SchemaMap providerSettingsSchema();

class Registry;

// The provider record with both tables, built from a registry: each type and
// data source is built on first use and shared (the registry must outlive
// the record). provider/groups offers the record over every group.
std::shared_ptr<platform::vz::Provider> Provider(const Registry& registry, LoadEnv env = {});
// The record with only its settings and configure step (no tables); `env`
// is what the loading step builds on.
std::shared_ptr<platform::vz::Provider> providerWithoutTables(LoadEnv env = {});

// The configure step: settings -> Config -> LoadAndValidate.
platform::Result<std::shared_ptr<Config>> providerConfigure(platform::vz::ResourceData& d,
                                                            const platform::vz::Provider& p,
                                                            const std::string& varozudazVersion,
                                                            const LoadEnv& env = {});

// Valid: empty, the path of an existing file, or a JSON credentials document.
platform::vz::Diagnostics validateCredentials(const platform::vz::Value& v, const std::string& k);

}  // namespace provider::core
