#include "provider/access/iam_batching.h"

#include "platform/format.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"

namespace provider::access {

using platform::Fail;
using platform::Sprintf;
using Modifiers = std::vector<iamPolicyModifyFunc>;

namespace {

// The type of a batch body as messages print it.
std::string BodyText(const std::any& body) {
  if (!body.has_value()) return "<nil>";
  if (std::any_cast<Modifiers>(&body)) return Sprintf("[%d modifications]", std::any_cast<Modifiers>(&body)->size());
  return core::DescribeBatchBody(body);
}
std::string TypeText(const std::any& body) { return body.has_value() ? body.type().name() : "<nil>"; }

// A copy of the configuration that a batched cycle can keep after the
// operation that started it has returned. The batchers stay out of it: a
// batch holding its own batcher would never be released.
std::shared_ptr<const core::Config> SnapshotForBatch(const core::Config& config) {
  auto snapshot = std::make_shared<core::Config>(config);
  snapshot->requestBatcherServiceUsage.reset();
  snapshot->requestBatcherIam.reset();
  return snapshot;
}

}  // namespace

Result<std::any> combineBatchIamPolicyModifiers(const std::any& body, const std::any& toAdd) {
  const auto* current = std::any_cast<Modifiers>(&body);
  if (!current)
    return Fail(Sprintf("provider error in batch combiner: expected data to be type []iamPolicyModifyFunc, got %v with "
                        "type %s",
                        BodyText(body), TypeText(body)));
  const auto* more = std::any_cast<Modifiers>(&toAdd);
  if (!more)
    return Fail(Sprintf("provider error in batch combiner: expected data to be type []iamPolicyModifyFunc, got %v with "
                        "type %s",
                        BodyText(toAdd), TypeText(toAdd)));
  Modifiers out = *current;
  out.insert(out.end(), more->begin(), more->end());
  return std::any(std::move(out));
}

core::BatcherSendFunc sendBatchModifyIamPolicy(std::shared_ptr<const ResourceIamUpdater> updater,
                                               platform::Clock* clock) {
  return [updater = std::move(updater), clock](const std::string&, const std::any& body) -> Result<std::any> {
    const auto* modifiers = std::any_cast<Modifiers>(&body);
    if (!modifiers)
      return Fail(Sprintf("provider error: expected data to be type []iamPolicyModifyFunc, got %v with type %s",
                          BodyText(body), TypeText(body)));
    Modifiers list = *modifiers;
    iamPolicyModifyFunc all = [list](Policy& p) -> Status {
      for (const iamPolicyModifyFunc& m : list) TV_TRY_STATUS(m(p));
      return platform::Ok();
    };
    TV_TRY_STATUS(iamPolicyReadModifyWrite(*updater, all, *clock));
    return std::any();
  };
}

Status BatchRequestModifyIamPolicy(const ResourceIamUpdater& updater, const iamPolicyModifyFunc& modify,
                                   const core::Config& config, const std::string& reqDesc) {
  if (!config.requestBatcherIam) return Fail("the IAM request batcher is not configured");
  std::shared_ptr<const core::Config> snapshot = SnapshotForBatch(config);
  core::BatchRequest req{
      .ResourceName = updater.GetResourceId(),
      .Body = Modifiers{modify},
      .CombineF = combineBatchIamPolicyModifiers,
      .SendF = sendBatchModifyIamPolicy(updater.BoundTo(snapshot), &ConfigClock(*snapshot)),
      .DebugId = reqDesc,
  };
  std::string batchKey = Sprintf("%s modifyIamPolicy", updater.GetMutexKey());
  TV_TRY(std::any ignored, config.requestBatcherIam->SendRequestWithTimeout(batchKey, &req, kIamBatchTimeout));
  (void)ignored;
  return platform::Ok();
}

Status runIamPolicyModification(bool batching, const ResourceIamUpdater& updater, const iamPolicyModifyFunc& modify,
                                const core::Config& config, const std::string& reqDesc) {
  if (batching) return BatchRequestModifyIamPolicy(updater, modify, config, reqDesc);
  return iamPolicyReadModifyWrite(updater, modify, ConfigClock(config));
}

}  // namespace provider::access
