/*
 * Manages one grant, a role given to one member under an optional condition, inside a policy that
 * other resources also edit. Create and Delete don't write a policy of their own: each passes
 * runIamPolicyModification a function that edits whatever policy it is handed. After a successful
 * write both end in Read, which looks the grant up in the live policy and clears the id when it
 * isn't there. Import starts from a typed id instead and recovers the full condition from the
 * policy. The callbacks of a resource share one MemberOps.
 */
#include "provider/access/resource_iam_member.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/access/iam_batching.h"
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

std::string iamMemberText(const platform::vz::ResourceDataAccess& d, std::string_view key) {
  return core::valueText(d.Get(key));
}

// Only the member is lower-cased; the role keeps its spelling. An empty description still takes
// its place, so title "t" with expression "1" ends the id in "/t//1".
std::string memberId(const ResourceIamUpdater& u, const std::string& role, const std::string& member,
                     const conditionKey& k) {
  std::string id = u.GetResourceId() + "/" + role + "/" + core::toLowerUnicode(member);
  if (!k.Empty()) id += "/" + k.String();
  return id;
}

// The state shared by the callbacks of one resource type. Its methods are const, so an operation
// leaves nothing behind here for the next one.
struct MemberOps {
  newResourceIamUpdaterFunc newUpdater;
  // May be empty, in which case Import refuses.
  resourceIdParserFunc parser;
  // Affects only the writes of Create and Delete; Read and Import go straight to the policy.
  bool batching = false;

  // Looks for the binding first and then for the member in it. A miss at either step is a success
  // that clears the id, so a grant removed elsewhere is planned again instead of failing the
  // refresh.
  Status Read(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    Binding eb = getResourceIamMember(d);
    conditionKey eCondition = conditionKeyFromCondition(eb.Condition);
    // front() needs a non-empty list; getResourceIamMember puts exactly one entry there. The
    // reference points into eb.
    const std::string& member = eb.Members.front();
    Result<Policy> p = iamPolicyReadWithRetry(*updater, ConfigClock(*config));
    if (!p)
      return core::handleNotFoundError(
          p.error(), d,
          Sprintf("Resource %q with IAM Member: Role %q Member %q", updater->DescribeResource(), eb.Role, member));
    logPrintf("[DEBUG]: Retrieved policy for %s: %+v\n", updater->DescribeResource(), *p);
    logPrintf("[DEBUG]: Looking for binding with role %q and condition %+v", eb.Role, eCondition);

    const Binding* binding = nullptr;
    // The role alone doesn't identify a binding, since the same role may appear once without a
    // condition and again under each of several conditions. The pointer kept here points into p.
    for (const Binding& b : p->Bindings)
      if (b.Role == eb.Role && conditionKeyFromCondition(b.Condition) == eCondition) {
        binding = &b;
        break;
      }
    if (!binding) {
      logPrintf("[DEBUG]: Binding for role %q with condition %+v does not exist in policy of %s, removing member %q "
                "from state.",
                eb.Role, eCondition, updater->DescribeResource(), member);
      d.SetId("");
      return platform::Ok();
    }
    logPrintf("[DEBUG]: Looking for member %q in found binding", member);
    // Both sides are lower-cased, because state may hold "user:Ann@x" where the policy holds
    // "user:ann@x". The policy's own spelling is what gets kept.
    const std::string wanted = core::toLowerUnicode(member);
    std::optional<std::string> found;
    for (const std::string& m : binding->Members)
      if (core::toLowerUnicode(m) == wanted) found = m;
    if (!found) {
      logPrintf("[DEBUG]: Member %q for binding for role %q with condition %+v does not exist in policy of %s, "
                "removing from state.",
                member, eb.Role, eCondition, updater->DescribeResource());
      d.SetId("");
      return platform::Ok();
    }
    // State takes the values found in the policy, not the configured ones. A member that differs
    // only in case is then hidden from the plan by caseDiffSuppress.
    TV_TRY_STATUS(d.Set("etag", p->Etag));
    TV_TRY_STATUS(d.Set("member", *found));
    TV_TRY_STATUS(d.Set("role", binding->Role));
    TV_TRY_STATUS(d.Set("condition", flattenIamCondition(conditionKeyFromCondition(binding->Condition))));
    return platform::Ok();
  }

  // Adds the grant, then sets the id, then reads. The id must come before Read, which may clear it
  // again, and after the write, so that a failed write leaves no id.
  Status Create(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    Binding memberBind = getResourceIamMember(d);
    // Holds its own copy of the binding and works only from the policy passed in, so it can run
    // again on a freshly read policy after a conflict. Adding user:a@x to a viewer binding of
    // user:b@x gives one viewer binding with both.
    iamPolicyModifyFunc modify = [memberBind](Policy& p) -> Status {
      std::vector<Binding> all = p.Bindings;
      all.push_back(memberBind);
      p.Bindings = mergeBindings(all);
      p.Version = 3;
      return platform::Ok();
    };
    TV_TRY_STATUS(runIamPolicyModification(batching, *updater, modify, *config,
                                           Sprintf("Create IAM Members %s %+v for %q", memberBind.Role,
                                                   memberBind.Members.front(), updater->DescribeResource())));
    d.SetId(memberId(*updater, memberBind.Role, memberBind.Members.front(),
                     conditionKeyFromCondition(memberBind.Condition)));
    return Read(d, meta);
  }

  // Takes only this member out of the policy and lets Read confirm it: Read no longer finds the
  // grant and clears the id.
  Status Delete(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    Binding memberBind = getResourceIamMember(d);
    // Subtracting user:a@x from a viewer binding of user:a@x and user:b@x leaves user:b@x;
    // bindings of other roles or conditions stay.
    iamPolicyModifyFunc modify = [memberBind](Policy& p) -> Status {
      p.Bindings = subtractFromBindings(p.Bindings, {memberBind});
      return platform::Ok();
    };
    Status st = runIamPolicyModification(batching, *updater, modify, *config,
                                         Sprintf("Delete IAM Members %s %s for %q", memberBind.Role,
                                                 memberBind.Members.front(), updater->DescribeResource()));
    // A failed write returns here without reading, and handleNotFoundError tells a missing object
    // from other errors.
    if (!st)
      return core::handleNotFoundError(st.error(), d,
                                       Sprintf("Resource %s for IAM Member (role %q, %q)", updater->GetResourceId(),
                                               memberBind.Role, memberBind.Members.front()));
    return Read(d, meta);
  }

  // Expects the words "resource role member", with an optional condition title after them. The
  // title only selects a binding; description and expression come from the policy.
  Status Import(ResourceData& d, const Meta& meta) const {
    if (!parser) return Fail("Import not supported for this IAM resource.");
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    std::vector<std::string> s = splitImportIdWords(d.Id());
    if (s.size() < 3) {
      d.SetId("");
      return Fail(Sprintf("Wrong number of parts to Member id %s; expected 'resource_name role member "
                          "[condition_title]'.",
                          s));
    }
    const std::string& id = s[0];
    const std::string& role = s[1];
    const std::string member = core::toLowerUnicode(s[2]);
    // The title may contain spaces, so the words from the fourth on are joined again: "p
    // roles/viewer user:a@x my title" gives "my title", and three words give an empty title.
    const std::string conditionTitle = joinWords(s, 3);

    // The parser works on the id, so it must hold the resource name alone at this point. The final
    // id is built from d.Id() afterwards, because the parser may have rewritten it.
    d.SetId(id);
    TV_TRY_STATUS(d.Set("role", role));
    TV_TRY_STATUS(d.Set("member", member));
    TV_TRY_STATUS(parser(d, *config));
    d.SetId(d.Id() + "/" + role + "/" + member);

    // Comes after the parser, since the updater is built from the fields of d.
    TV_TRY(auto updater, newUpdater(d, *config));
    TV_TRY(Policy p, iamPolicyReadWithRetry(*updater, ConfigClock(*config)));
    const Binding* match = nullptr;
    for (const Binding& b : p.Bindings) {
      if (b.Role != role) continue;
      // A binding without a condition counts as having an empty title, so leaving the title out
      // selects the unconditional grant.
      std::string title = b.Condition ? b.Condition->Title : "";
      if (title != conditionTitle) continue;
      bool holds = false;
      for (const std::string& m : b.Members)
        if (core::toLowerUnicode(m) == member) holds = true;
      if (!holds) continue;
      // Titles needn't be unique: two conditions may share "t" and differ in expression. Bindings
      // that lack the member were skipped above, so this fails only when the member itself is in
      // both.
      if (match)
        return Fail(Sprintf("Cannot import IAM member with condition title %q, it matches multiple conditions",
                            conditionTitle));
      match = &b;
    }
    if (!match)
      return Fail(Sprintf("Cannot find binding for %q with role %q, member %q, and condition title %q",
                          updater->DescribeResource(), role, s[2], conditionTitle));
    conditionKey k = conditionKeyFromCondition(match->Condition);
    TV_TRY_STATUS(d.Set("condition", flattenIamCondition(k)));
    if (!k.Empty()) d.SetId(d.Id() + "/" + k.String());
    return platform::Ok();
  }
};

// A list of at most one item stands for an optional single block. Everything in it forces a new
// resource, as this type has no update callback.
platform::vz::Schema conditionBlock() {
  using namespace platform::vz;
  return ListOf(SchemaMap{
                    {"expression", String().Required().ForceNew()},
                    {"title", String().Required().ForceNew()},
                    {"description", String().Optional().ForceNew()},
                })
      .Optional()
      .ForceNew()
      .MaxItems(1);
}

}  // namespace

// The message is the whole error text. It goes through "%s", so a percent sign in it isn't taken
// as a format.
platform::vz::SchemaValidateFunc rejectDeletedPrincipals(std::string message) {
  return [message = std::move(message)](const platform::vz::Value& v, const std::string& /*key*/) {
    platform::vz::Diagnostics diags;
    if (v.is_string() && v.get_ref<const std::string&>().starts_with("deleted:"))
      diags.errors.push_back(platform::NewError("%s", message));
    return diags;
  };
}

// Built on first use and never freed, so the returned reference stays valid until the program
// ends. Every configurable field forces a new resource.
const SchemaMap& IamMemberBaseSchema() {
  using namespace platform::vz;
  static const SchemaMap* schema = new SchemaMap{
      {"role", String().Required().ForceNew()},
      {"member", String()
                     .Required()
                     .ForceNew()
                     .DiffSuppress(core::caseDiffSuppress)
                     .Validate(rejectDeletedPrincipals("Varozudaz does not support IAM members for deleted principals"))},
      {"condition", conditionBlock()},
      {"etag", String().Computed()},
  };
  return *schema;
}

Binding getResourceIamMember(const platform::vz::ResourceDataAccess& d) {
  Binding b;
  b.Role = iamMemberText(d, "role");
  b.Members = {iamMemberText(d, "member")};
  b.Condition = expandIamCondition(d.Get("condition"));
  return b;
}

std::shared_ptr<platform::vz::Resource> ResourceIamMemberWithBatching(const SchemaMap& parentSchema,
                                                                      newResourceIamUpdaterFunc newUpdaterFunc,
                                                                      resourceIdParserFunc resourceIdParser,
                                                                      bool enableBatching) {
  // The arguments are moved into ops, so the code below must use ops->newUpdater. Each callback
  // holds a share of ops and keeps it alive after this function returns.
  auto ops = std::make_shared<MemberOps>(MemberOps{std::move(newUpdaterFunc), std::move(resourceIdParser), enableBatching});
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = core::mergeSchemas(IamMemberBaseSchema(), parentSchema);
  r->create = [ops](ResourceData& d, const Meta& m) { return ops->Create(d, m); };
  // The policy offered for the check holds this grant alone, not merged with what the object
  // already has.
  r->check_create = IamCreateCheck(ops->newUpdater, [](const ResourceData& d) -> Result<Policy> {
    Policy policy;
    policy.Bindings.push_back(getResourceIamMember(d));
    policy.Version = 3;
    return policy;
  });
  r->read = [ops](ResourceData& d, const Meta& m) { return ops->Read(d, m); };
  r->delete_ = [ops](ResourceData& d, const Meta& m) { return ops->Delete(d, m); };
  r->importer = [ops](ResourceData& d, const Meta& m) { return ops->Import(d, m); };
  return r;
}

std::shared_ptr<platform::vz::Resource> ResourceIamMember(const SchemaMap& parentSchema,
                                                          newResourceIamUpdaterFunc newUpdaterFunc,
                                                          resourceIdParserFunc resourceIdParser) {
  return ResourceIamMemberWithBatching(parentSchema, std::move(newUpdaterFunc), std::move(resourceIdParser), false);
}

}  // namespace provider::access
