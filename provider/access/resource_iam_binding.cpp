/*
 * Manages the full member list of one role, under one optional condition, in the IAM policy of a
 * target. Role and condition together pick the binding: Read compares both, and the write paths
 * filter on both before they add or drop the entry. Changes go through runIamPolicyModification as
 * functions on a Policy, and Set and Delete finish with Read to refresh state. Import has just a
 * condition title to go by, so it reads the policy itself to find the full condition. The factory
 * ties these steps to a Resource.
 */
#include "provider/access/resource_iam_binding.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/access/iam_batching.h"
#include "provider/access/resource_iam_member.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/core/validation.h"

namespace provider::access {

using nlohmann::json;
using platform::Fail;
using platform::Sprintf;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::SchemaMap;
using provider::core::logPrintf;

namespace {

// For target "456" and role "roles/viewer" the id is "456/roles/viewer". A condition adds a slash
// and its key, so bindings that share a role but differ in condition get different ids. Import
// builds the same form piece by piece, so a change here must be made there too.
std::string bindingId(const ResourceIamUpdater& u, const std::string& role, const conditionKey& k) {
  std::string id = u.GetResourceId() + "/" + role;
  if (!k.Empty()) id += "/" + k.String();
  return id;
}

// The Resource callbacks share one instance through a shared_ptr. An empty parser is allowed and
// makes Import refuse, while the other methods do not use it.
struct BindingOps {
  newResourceIamUpdaterFunc newUpdater;
  resourceIdParserFunc parser;
  bool batching = false;

  Status Read(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    Binding eb = getResourceIamBinding(d);
    // Both sides are turned into a conditionKey before comparing, so the configured and the stored
    // condition are matched in the same form.
    conditionKey eCondition = conditionKeyFromCondition(eb.Condition);
    Result<Policy> p = iamPolicyReadWithRetry(*updater, ConfigClock(*config));
    if (!p)
      return core::handleNotFoundError(
          p.error(), d, Sprintf("Resource %q with IAM Binding (Role %q)", updater->DescribeResource(), eb.Role));
    logPrintf("[DEBUG] Retrieved policy for %s: %+v", updater->DescribeResource(), *p);
    logPrintf("[DEBUG] Looking for binding with role %q and condition %+v", eb.Role, eCondition);

    const Binding* binding = nullptr;
    for (const Binding& b : p->Bindings)
      if (b.Role == eb.Role && conditionKeyFromCondition(b.Condition) == eCondition) {
        binding = &b;
        break;
      }
    // A missing binding counts as an empty one and does not remove the resource: the id stays and
    // members becomes an empty list. A configuration that lists members then shows them as
    // additions. The stored condition and etag are left as they were.
    if (!binding) {
      logPrintf("[WARNING] Binding for role %q not found, assuming it has no members. If you expected existing "
                "members bound for this role, make sure your role is correctly formatted.",
                eb.Role);
      logPrintf("[DEBUG] Binding for role %q and condition %+v not found in policy for %s, assuming it has no members.",
                eb.Role, eCondition, updater->DescribeResource());
      TV_TRY_STATUS(d.Set("role", eb.Role));
      TV_TRY_STATUS(d.Set("members", json::array()));
      return platform::Ok();
    }
    TV_TRY_STATUS(d.Set("role", binding->Role));
    TV_TRY_STATUS(d.Set("members", binding->Members));
    // The condition goes through the same key type used for matching, and Import stores it the
    // same way, so both write one form to state.
    TV_TRY_STATUS(d.Set("condition", flattenIamCondition(conditionKeyFromCondition(binding->Condition))));
    TV_TRY_STATUS(d.Set("etag", p->Etag));
    return platform::Ok();
  }

  // Create and update: the configured members replace those of the role and
  // condition.
  Status Set(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    Binding binding = getResourceIamBinding(d);
    // The old entry is filtered out before the new one is added. Without that step, a member
    // dropped from the configuration would keep the role through the old entry. If the policy has
    // user:a and user:b and the configuration has user:b alone, the result is user:b.
    iamPolicyModifyFunc modify = [binding](Policy& p) -> Status {
      p.Bindings = filterBindingsWithRoleAndCondition(p.Bindings, binding.Role, binding.Condition);
      p.Bindings.push_back(binding);
      // Set on each write, with or without a condition. Delete leaves the version it was given.
      p.Version = 3;
      return platform::Ok();
    };
    TV_TRY_STATUS(runIamPolicyModification(
        batching, *updater, modify, *config,
        Sprintf("Set IAM Binding for role %q on %q", binding.Role, updater->DescribeResource())));
    // Built from the configured role and condition, the same pair that Read searches for next.
    d.SetId(bindingId(*updater, binding.Role, conditionKeyFromCondition(binding.Condition)));
    return Read(d, meta);
  }

  // Removes the whole binding for the role and condition, not just the members known to state.
  // Members added to it by other means lose the role as well.
  Status Delete(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    Binding binding = getResourceIamBinding(d);
    iamPolicyModifyFunc modify = [binding](Policy& p) -> Status {
      p.Bindings = filterBindingsWithRoleAndCondition(p.Bindings, binding.Role, binding.Condition);
      return platform::Ok();
    };
    Status st = runIamPolicyModification(
        batching, *updater, modify, *config,
        Sprintf("Delete IAM Binding for role %q on %q", binding.Role, updater->DescribeResource()));
    if (!st)
      return core::handleNotFoundError(
          st.error(), d,
          Sprintf("Resource %q for IAM binding with role %q", updater->DescribeResource(), binding.Role));
    // After a successful removal Read takes its branch for a missing binding, so state ends with
    // an empty member list. Read itself does not clear the id here, unlike when an audit config is
    // missing.
    return Read(d, meta);
  }

  // Takes "target role" and an optional condition title. The title may contain spaces: in "456
  // roles/viewer my title" the words from the third on are joined to "my title".
  Status Import(ResourceData& d, const Meta& meta) const {
    if (!parser) return Fail("Import not supported for this IAM resource.");
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    std::vector<std::string> s = splitImportIdWords(d.Id());
    if (s.size() < 2) {
      d.SetId("");
      return Fail(Sprintf("Wrong number of parts to Binding id %s; expected 'resource_name role [condition_title]'.",
                          s));
    }
    const std::string& id = s[0];
    const std::string& role = s[1];
    const std::string conditionTitle = joinWords(s, 2);
    // The parser works on the bare target id, so the role is appended after it has run, and to
    // d.Id(), which keeps any change the parser made.
    d.SetId(id);
    TV_TRY_STATUS(d.Set("role", role));
    TV_TRY_STATUS(parser(d, *config));
    d.SetId(d.Id() + "/" + role);

    TV_TRY(auto updater, newUpdater(d, *config));
    TV_TRY(Policy p, iamPolicyReadWithRetry(*updater, ConfigClock(*config)));
    // The loop does not stop at the first match, because it has to notice a second one.
    const Binding* match = nullptr;
    for (const Binding& b : p.Bindings) {
      if (b.Role != role) continue;
      // A binding without a condition has the title "". An import without a title therefore picks
      // the unconditional binding and skips those whose condition has a title.
      std::string title = b.Condition ? b.Condition->Title : "";
      if (title != conditionTitle) continue;
      // A title does not identify a condition: two conditions may share one and differ elsewhere.
      // Picking the first could put the wrong binding under management, so the import fails.
      if (match)
        return Fail(Sprintf("Cannot import IAM member with condition title %q, it matches multiple conditions",
                            conditionTitle));
      match = &b;
    }
    // Finding no match is not an error. The id then stays at target and role, and no condition is
    // stored.
    if (match) {
      conditionKey k = conditionKeyFromCondition(match->Condition);
      TV_TRY_STATUS(d.Set("condition", flattenIamCondition(k)));
      if (!k.Empty()) d.SetId(d.Id() + "/" + k.String());
    }
    return platform::Ok();
  }
};

}  // namespace

const SchemaMap& iamBindingSchema() {
  using namespace platform::vz;
  // The role has ForceNew because Set filters by the new role alone: changed in place, the old
  // role would keep its members. Members are hashed in lower case to agree with the case
  // suppression on each element, so user:Ann@x and user:ann@x land on the same set entry and show
  // no difference. The condition field is taken from the member resource, which keeps the two
  // schemas alike.
  static const SchemaMap* schema = new SchemaMap{
      {"role", String().Required().ForceNew()},
      {"members",
       SetOf(String()
                 .DiffSuppress(core::caseDiffSuppress)
                 .Validate(rejectDeletedPrincipals("Varozudaz does not support IAM bindings for deleted principals")))
           .Required()
           .SetHash([](const Value& v) { return core::hashString(core::toLowerUnicode(core::valueText(v))); })},
      {"condition", IamMemberBaseSchema().at("condition")},
      {"etag", String().Computed()},
  };
  return *schema;
}

// Reads the same three fields for each operation, so Read, Set and Delete agree on which binding
// is meant.
Binding getResourceIamBinding(const platform::vz::ResourceDataAccess& d) {
  Binding b;
  b.Role = core::valueText(d.Get("role"));
  b.Members = core::convertStringSet(d.Get("members"));
  b.Condition = expandIamCondition(d.Get("condition"));
  return b;
}

std::shared_ptr<platform::vz::Resource> ResourceIamBindingWithBatching(const SchemaMap& parentSchema,
                                                                       newResourceIamUpdaterFunc newUpdaterFunc,
                                                                       resourceIdParserFunc resourceIdParser,
                                                                       bool enableBatching) {
  auto ops =
      std::make_shared<BindingOps>(BindingOps{std::move(newUpdaterFunc), std::move(resourceIdParser), enableBatching});
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = core::mergeSchemas(iamBindingSchema(), parentSchema);
  r->create = [ops](ResourceData& d, const Meta& m) { return ops->Set(d, m); };
  // The data argument is ignored and an empty policy returned, so the planned role and members
  // play no part in what the check receives.
  r->check_create = IamCreateCheck(ops->newUpdater, [](const ResourceData&) -> Result<Policy> { return Policy{}; });
  r->read = [ops](ResourceData& d, const Meta& m) { return ops->Read(d, m); };
  r->update = [ops](ResourceData& d, const Meta& m) { return ops->Set(d, m); };
  r->delete_ = [ops](ResourceData& d, const Meta& m) { return ops->Delete(d, m); };
  r->importer = [ops](ResourceData& d, const Meta& m) { return ops->Import(d, m); };
  return r;
}

// Same resource with batching off, which reaches runIamPolicyModification as its first argument.
std::shared_ptr<platform::vz::Resource> ResourceIamBinding(const SchemaMap& parentSchema,
                                                           newResourceIamUpdaterFunc newUpdaterFunc,
                                                           resourceIdParserFunc resourceIdParser) {
  return ResourceIamBindingWithBatching(parentSchema, std::move(newUpdaterFunc), std::move(resourceIdParser), false);
}

}  // namespace provider::access
