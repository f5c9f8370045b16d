/*
 * Makes one resource the owner of an object's entire IAM policy: policy_data replaces what the
 * object had instead of being merged into it. The same parser handles that text at validation, in
 * the create check and before the write. Every write holds the lock named by the updater's mutex
 * key. Create and Update finish in Read, which stores what the service returns, and Delete writes
 * an empty policy rather than removing anything.
 */
#include "provider/access/resource_iam_policy.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"

namespace provider::access {

using nlohmann::json;
using platform::Fail;
using platform::Sprintf;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::SchemaMap;

namespace {

struct PolicyOps {
  newResourceIamUpdaterFunc newUpdater;
  // May be empty, in which case Import refuses.
  resourceIdParserFunc parser;

  Status Read(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    Result<Policy> p = iamPolicyReadWithRetry(*updater, ConfigClock(*config));
    if (!p)
      return core::handleNotFoundError(p.error(), d,
                                       Sprintf("Resource %q with IAM Policy", updater->DescribeResource()));
    TV_TRY_STATUS(d.Set("etag", p->Etag));
    // Only audit configs and bindings go into policy_data. The etag has its own field, so a new
    // etag alone doesn't change the text that is compared with the configuration.
    Policy data;
    data.AuditConfigs = p->AuditConfigs;
    data.Bindings = p->Bindings;
    TV_TRY_STATUS(d.Set("policy_data", json(data).dump()));
    return platform::Ok();
  }

  Status Create(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    TV_TRY_STATUS(setIamPolicyData(d, *updater));
    // Set only after the write succeeded, so a failed create leaves no id behind.
    d.SetId(updater->GetResourceId());
    return Read(d, meta);
  }

  Status Update(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    // An update for some other field skips the write but still refreshes the state.
    if (d.HasChange("policy_data")) TV_TRY_STATUS(setIamPolicyData(d, *updater));
    return Read(d, meta);
  }

  // Writes an empty policy with the etag last read. The write holds the
  // object's lock, so it cannot undo a member change made at the same time;
  // an object that is gone has no policy left to empty.
  Status Delete(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    Policy empty;
    empty.Etag = core::valueText(d.Get("etag"));
    empty.Version = 3;
    Status st = core::lockedCall(updater->GetMutexKey(), [&] { return updater->SetResourceIamPolicy(empty); });
    if (!st) {
      // Any error but 404 returns with the id still set, so the resource stays in state and the
      // delete can be tried again.
      if (!core::isZentaraApiErrorWithCode(st.error(), 404)) return st;
      core::logPrintf("[WARN] Removing %s because it's gone", updater->DescribeResource());
    }
    d.SetId("");
    return platform::Ok();
  }

  // Only the parser runs. Unlike a member import, nothing is looked up in the policy, and
  // policy_data isn't filled here.
  Status Import(ResourceData& d, const Meta& meta) const {
    if (!parser) return Fail("Import not supported for this IAM resource.");
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    return parser(d, *config);
  }
};

}  // namespace

// The error carries the full input along with the parser's message.
Result<Policy> unmarshalIamPolicy(const std::string& policyData) {
  Result<Policy> p = PolicyFromText(policyData);
  if (!p) return Fail(Sprintf("Could not unmarshal policy data %s:\n%s", policyData, p.error()));
  return p;
}

// Uses the same parser as the write, so text that can't be parsed is already reported during
// validation.
platform::vz::Diagnostics validateIamPolicy(const platform::vz::Value& v, const std::string&) {
  platform::vz::Diagnostics diags;
  Result<Policy> p = unmarshalIamPolicy(core::valueText(v));
  if (!p) diags.errors.push_back(p.error());
  return diags;
}

// Writes without reading the current policy first, so bindings missing from policy_data are lost
// from the object.
Status setIamPolicyData(ResourceData& d, const ResourceIamUpdater& updater) {
  Result<Policy> policy = unmarshalIamPolicy(core::valueText(d.Get("policy_data")));
  if (!policy)
    return Fail(Sprintf("'policy_data' is not valid for %s: %s", updater.DescribeResource(), policy.error()));
  // Overrides whatever version the text names.
  policy->Version = kWrittenPolicyVersion;
  return core::lockedCall(updater.GetMutexKey(), [&] { return updater.SetResourceIamPolicy(*policy); });
}

// policy_data doesn't force a new resource, so a change reaches Update and is written in place.
// The map is never freed, which keeps the returned reference valid.
const SchemaMap& IamPolicyBaseSchema() {
  using namespace platform::vz;
  static const SchemaMap* schema = new SchemaMap{
      {"policy_data", String().Required().DiffSuppress(jsonPolicyDiffSuppress).Validate(validateIamPolicy)},
      {"etag", String().Computed()},
  };
  return *schema;
}

std::shared_ptr<platform::vz::Resource> ResourceIamPolicy(const SchemaMap& parentSchema,
                                                          newResourceIamUpdaterFunc newUpdaterFunc,
                                                          resourceIdParserFunc resourceIdParser) {
  // The arguments are moved into ops, so the create check below takes the updater function from
  // there. Each callback shares ownership of ops.
  auto ops = std::make_shared<PolicyOps>(PolicyOps{std::move(newUpdaterFunc), std::move(resourceIdParser)});
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = core::mergeSchemas(IamPolicyBaseSchema(), parentSchema);
  r->create = [ops](ResourceData& d, const Meta& m) { return ops->Create(d, m); };
  // The whole policy is checked at plan, so that a replacement whose new
  // object would refuse it never empties the old object's policy first.
  r->check_create = IamCreateCheck(ops->newUpdater, [](const ResourceData& d) -> Result<Policy> {
    // Repeats the parsing and version of setIamPolicyData, so the policy checked is the one that
    // would be written.
    TV_TRY(Policy policy, unmarshalIamPolicy(core::valueText(d.Get("policy_data"))));
    policy.Version = kWrittenPolicyVersion;
    return policy;
  });
  r->read = [ops](ResourceData& d, const Meta& m) { return ops->Read(d, m); };
  r->update = [ops](ResourceData& d, const Meta& m) { return ops->Update(d, m); };
  r->delete_ = [ops](ResourceData& d, const Meta& m) { return ops->Delete(d, m); };
  r->importer = [ops](ResourceData& d, const Meta& m) { return ops->Import(d, m); };
  return r;
}

}  // namespace provider::access
