// The resource type zentara_billing_budget: a budget of a billing account,
// its amount, alert thresholds, spend filter and the topic every spend
// update goes to. A generated type: every body wraps the budget object as
// its member "budget", and the service names the budget by its full
// relative name ("billingAccounts/B/budgets/X"), which is the id.
#pragma once

#include "provider/core/resource_descriptor.h"

namespace provider::projects {

extern const core::ResourceDescriptor kBillingBudget;

}  // namespace provider::projects
