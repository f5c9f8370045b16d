// The log exclusions of an organization: zentara_logging_organization_exclusion.
#pragma once

#include "platform/vz/schema.h"
#include "provider/core/self_link_helpers.h"
#include "provider/observability/logging_utils.h"
#include "provider/observability/resource_logging_exclusion.h"

namespace provider::observability {

// org_id: the organization id, its path or its link (one value).
inline const platform::vz::SchemaMap& OrganizationLoggingExclusionSchema() {
  using namespace platform::vz;
  static const SchemaMap* schema = new SchemaMap{{"org_id", String().Required().ForceNew().DiffSuppress(core::CompareParentForms("organizations"))}};
  return *schema;
}

inline constexpr LoggingExclusionParent kOrganizationLoggingExclusion{
    .type = "zentara_logging_organization_exclusion",
    .field = "org_id",
    .collection = "organizations",
    .parentId = LoggingParentIdForm::kAsConfigured,
    .deleteErrorShowsCause = false,
    .schema = OrganizationLoggingExclusionSchema,
};

}  // namespace provider::observability
