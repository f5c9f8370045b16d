// zentara_compute_instance_from_template: an instance created from an
// instance template, the configuration overriding any of the template's
// properties. Its schema is the instance's with every field the template can
// supply optional and computed, plus `source_instance_template`; its create
// sends the insert with the template as its source; read, update, delete and
// import are the instance's.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "platform/vz/resource.h"
#include "platform/vz/schema.h"

namespace provider::core {
struct Config;
}

namespace provider::instances {

std::shared_ptr<platform::vz::Resource> resourceComputeInstanceFromTemplate();

// The instance schema rewritten for a template source; `instance` is left
// untouched.
platform::vz::SchemaMap computeInstanceFromTemplateSchema(const platform::vz::SchemaMap& instance);
// Visits every field of `schema` and of the nested blocks below it.
void recurseOnSchema(platform::vz::SchemaMap& schema, const std::function<void(platform::vz::Schema&)>& visit);

platform::Status resourceComputeInstanceFromTemplateCreate(platform::vz::ResourceData& d,
                                                          const platform::vz::Meta& meta);
// The insert's disk list: the configured boot, scratch and attached disks,
// each group taken from the template when the configuration has none.
platform::Result<nlohmann::json> adjustInstanceFromTemplateDisks(platform::vz::ResourceData& d,
                                                                 const core::Config& config,
                                                                 const nlohmann::json& tpl,
                                                                 const std::string& zone,
                                                                 const std::string& project);

}  // namespace provider::instances
