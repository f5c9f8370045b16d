/*
 * Describes the resource as constant tables that a shared engine reads, with one small function of
 * its own for the two logging switches. The field table gives each key its kind, flags and limits.
 * The descriptor at the end joins that table with the URL templates, the waits and the import
 * patterns. A value goes from configuration to request body by the table, and comes back from the
 * read through it.
 */
#include "provider/analytics/resource_ml_engine_model.h"

#include <nlohmann/json.hpp>

#include "provider/core/common_operation.h"

namespace provider::analytics {

namespace {

using core::F;
using core::Field;
using core::Kind;

// A switch the answer leaves out is off (the service omits false).
core::DescValue flattenMLEngineModelSwitch(const core::DescValue& v, platform::vz::ResourceData&, const core::Config&) {
  // Without this, a configured false would meet a null from the read and show up as a change; a
  // value that is present passes through as it is.
  return v.is_null() ? core::DescValue(false) : v;
}

// A single block in the configuration but a plain object on the wire: default_version.0.name "v1"
// is sent as defaultVersion {"name": "v1"}.
constexpr Field kMLEngineModelDefaultVersionFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew,
     .description = "The name the version was given when it was made."},
};

// In the order of the read; every configurable key forces a new model.
constexpr Field kMLEngineModelFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew,
     .flatten = {core::Flatten::Tag::kName},
     .description = "The name of the model."},
    {.key = "description", .flags = F::Optional | F::ForceNew, .description = "A description of the model."},
    {.key = "default_version",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .nested = kMLEngineModelDefaultVersionFields,
     .max_items = 1,
     .description = "The version that serves the prediction requests that name none."},
    {.key = "regions",
     .kind = Kind::kList,
     .flags = F::Optional | F::ForceNew,
     .max_items = 1,
     .description = "The region the model is deployed to; a model is deployed to one region only."},
    {.key = "online_prediction_logging",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .flatten = core::CustomFlatten(flattenMLEngineModelSwitch),
     .description = "Send the prediction access logs to Tremlo logging."},
    {.key = "online_prediction_console_logging",
     .kind = Kind::kBool,
     .flags = F::Optional | F::ForceNew,
     .flatten = core::CustomFlatten(flattenMLEngineModelSwitch),
     .description = "Send the prediction nodes' standard error and output streams to Tremlo logging."},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional | F::ForceNew, .description = "Labels of the model."},
};

// From the fullest form to the shortest. "projects/p/models/m" and "p/m" carry the project; "m"
// carries the name alone, so the project has to come from outside the text.
constexpr std::string_view kMLEngineModelImport[] = {
    "projects/(?P<project>[^/]+)/models/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// The header's extern declaration gives this constexpr object external linkage; without that
// include it would be local to this file. The create posts to the collection with the name in the
// body, while the read URL and the id end in the name.
constexpr core::ResourceDescriptor kMLEngineModel{
    .type = "zentara_ml_engine_model",
    .service = "MLEngine",
    .thing = "Model",
    .fields = kMLEngineModelFields,
    .create_url = "{{MLEngineBasePath}}projects/{{project}}/models",
    .read_url = "{{MLEngineBasePath}}projects/{{project}}/models/{{name}}",
    .id = "projects/{{project}}/models/{{name}}",
    .timeouts = {4, 0, 4},
    .wait = {core::WaitKind::kNone},
    .delete_wait = {core::WaitKind::kRest, &core::kMLEngineOperations},
    .import_patterns = kMLEngineModelImport,
};

}  // namespace provider::analytics
