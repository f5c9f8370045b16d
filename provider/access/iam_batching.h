// Batched policy changes: modifications of one object's policy that arrive
// within the batching delay are applied in one read-modify-write cycle, run
// on the IAM batcher's thread under the object's lock key.
#pragma once

#include <any>
#include <string>
#include <vector>

#include "platform/error.h"
#include "provider/access/iam.h"
#include "provider/core/batcher.h"

namespace provider::core {
struct Config;
}

namespace provider::access {

// How long a caller waits for its batch.
inline constexpr platform::Duration kIamBatchTimeout = std::chrono::minutes(30);

// Offers the modification to the Config's IAM batcher under the key
// "<lock key> modifyIamPolicy" and waits for the cycle's result.
Status BatchRequestModifyIamPolicy(const ResourceIamUpdater& updater, const iamPolicyModifyFunc& modify,
                                   const core::Config& config, const std::string& reqDesc);

// Appends the modifications of toAdd to those of body (both
// std::vector<iamPolicyModifyFunc>).
Result<std::any> combineBatchIamPolicyModifiers(const std::any& body, const std::any& toAdd);

// The send function of a batch: one read-modify-write cycle with the
// updater that applies the listed modifications in order.
core::BatcherSendFunc sendBatchModifyIamPolicy(std::shared_ptr<const ResourceIamUpdater> updater,
                                               platform::Clock* clock);

// Runs the modification batched through the Config's IAM batcher or as one
// direct read-modify-write cycle.
Status runIamPolicyModification(bool batching, const ResourceIamUpdater& updater, const iamPolicyModifyFunc& modify,
                                const core::Config& config, const std::string& reqDesc);

}  // namespace provider::access
