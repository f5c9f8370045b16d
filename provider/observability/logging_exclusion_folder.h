// The log exclusions of a folder: zentara_logging_folder_exclusion.
#pragma once

#include "platform/vz/schema.h"
#include "provider/core/self_link_helpers.h"
#include "provider/observability/logging_utils.h"
#include "provider/observability/resource_logging_exclusion.h"

namespace provider::observability {

// folder: the folder id, "123", "folders/123" or its link (one value).
inline const platform::vz::SchemaMap& FolderLoggingExclusionSchema() {
  using namespace platform::vz;
  static const SchemaMap* schema =
      new SchemaMap{{"folder", String().Required().ForceNew().DiffSuppress(core::CompareParentForms("folders"))}};
  return *schema;
}

inline constexpr LoggingExclusionParent kFolderLoggingExclusion{
    .type = "zentara_logging_folder_exclusion",
    .field = "folder",
    .collection = "folders",
    .parentId = LoggingParentIdForm::kWithoutCollection,
    .deleteErrorShowsCause = false,
    .schema = FolderLoggingExclusionSchema,
};

}  // namespace provider::observability
