// The log exclusions of a billing account: zentara_logging_billing_account_exclusion.
#pragma once

#include "platform/vz/schema.h"
#include "provider/core/self_link_helpers.h"
#include "provider/observability/logging_utils.h"
#include "provider/observability/resource_logging_exclusion.h"

namespace provider::observability {

// billing_account: the billing account id, its path or its link (one value).
inline const platform::vz::SchemaMap& BillingAccountLoggingExclusionSchema() {
  using namespace platform::vz;
  static const SchemaMap* schema = new SchemaMap{{"billing_account", String().Required().ForceNew().DiffSuppress(core::CompareParentForms("billingAccounts"))}};
  return *schema;
}

inline constexpr LoggingExclusionParent kBillingAccountLoggingExclusion{
    .type = "zentara_logging_billing_account_exclusion",
    .field = "billing_account",
    .collection = "billingAccounts",
    .parentId = LoggingParentIdForm::kAsConfigured,
    .deleteErrorShowsCause = false,
    .schema = BillingAccountLoggingExclusionSchema,
};

}  // namespace provider::observability
