// The log exclusions of a project: zentara_logging_project_exclusion.
#pragma once

#include "platform/vz/schema.h"
#include "provider/observability/resource_logging_exclusion.h"

namespace provider::observability {

// project: the project; when unset, the provider's project.
inline const platform::vz::SchemaMap& ProjectLoggingExclusionSchema() {
  using namespace platform::vz;
  static const SchemaMap* schema = new SchemaMap{{"project", String().Optional().Computed().ForceNew()}};
  return *schema;
}

inline constexpr LoggingExclusionParent kProjectLoggingExclusion{
    .type = "zentara_logging_project_exclusion",
    .field = "project",
    .collection = "projects",
    .parentId = LoggingParentIdForm::kProject,
    .deleteErrorShowsCause = true,
    .schema = ProjectLoggingExclusionSchema,
};

}  // namespace provider::observability
