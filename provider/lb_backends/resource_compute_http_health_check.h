// The legacy health checks (zentara_compute_http_health_check and
// zentara_compute_https_health_check): one description switched by the
// collection word and the default port, every setting a top-level field.
#pragma once

#include <array>

#include "provider/core/resource_descriptor.h"

namespace provider::lb_backends {

extern const core::ResourceDescriptor kComputeHttpHealthCheck;
extern const core::ResourceDescriptor kComputeHttpsHealthCheck;

namespace legacycheck {

using core::DefaultInt;
using core::F;
using core::Field;
using core::Kind;

constexpr std::array<Field, 11> LegacyHealthCheckFields(std::int64_t default_port) {
  return {{
      {.key = "check_interval_sec", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(5)},
      {.key = "description", .flags = F::Optional},
      {.key = "healthy_threshold", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(2)},
      {.key = "host", .flags = F::Optional},
      {.key = "name", .flags = F::Required | F::ForceNew},
      {.key = "port", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(default_port)},
      {.key = "request_path", .flags = F::Optional, .def = core::DefaultString("/")},
      {.key = "timeout_sec", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(5)},
      {.key = "unhealthy_threshold", .kind = Kind::kInt, .flags = F::Optional, .def = DefaultInt(2)},
      {.key = "creation_timestamp", .flags = F::OutputOnly},
      {.key = "self_link", .flags = F::OutputOnly, .flatten = {core::Flatten::Tag::kSelfLink}},
  }};
}

// The descriptor of one legacy type: `collection` is the URL word
// ("httpHealthChecks"), `thing` the object word of every text.
#define TORVANE_LEGACY_HEALTH_CHECK(type_name, thing_word, collection, rows, imports)                \
  core::ResourceDescriptor {                                                                         \
    .type = type_name, .service = "Compute", .thing = thing_word, .fields = rows,                   \
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/" collection,                     \
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/" collection "/{{name}}",           \
    .id = "projects/{{project}}/global/" collection "/{{name}}", .update_method = "PUT",            \
    .update = core::UpdateForm::kWholeObject, .timeouts = {4, 4, 4}, .wait = {core::WaitKind::kCompute}, \
    .import_patterns = imports,                                                                      \
  }

}  // namespace legacycheck
}  // namespace provider::lb_backends
