/*
 * Manages the policy that an organization, a folder or a project sets for one constraint. The
 * three resources share one set of functions, and an OrgPolicyParent supplies what differs: the
 * parent field, the id separator, the API method prefix, the resource path and the importer. A
 * create first fixes the id, then either writes the policy and reads it back or, when no policy
 * block is configured, clears it; an update takes the same path without touching the id. The
 * expand functions turn configuration blocks into API JSON, and the read turns the answer back
 * into blocks.
 */
#include "provider/projects/resource_zentara_organization_policy.h"

#include <chrono>

#include "platform/format.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/import.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;

namespace {

constexpr std::string_view kConstraintsPrefix = "constraints/";

// The block of allow or deny: "all" or "values", exactly one written.
platform::vz::SchemaMap ValuesBlock(std::string_view which) {
  using namespace platform::vz;
  // The paths are written from the root of the resource, with index 0 because each block occurs at
  // most once. For "allow" they are list_policy.0.allow.0.all and list_policy.0.allow.0.values.
  std::string all = Sprintf("list_policy.0.%s.0.all", which);
  std::string values = Sprintf("list_policy.0.%s.0.values", which);
  return {
      {"all", Bool().Optional().Default(false).ExactlyOneOf({all, values})},
      {"values", SetOf(String()).Optional().ExactlyOneOf({all, values})},
  };
}

// Accepts both spellings: "a.b" becomes "constraints/a.b", and "constraints/a.b" stays as it is.
// Each request goes through here, so the configuration may leave the prefix out.
std::string ConstraintName(const std::string& constraint) {
  return constraint.starts_with(kConstraintsPrefix) ? constraint : Sprintf("%s%s", kConstraintsPrefix, constraint);
}

std::string ApiResourceOf(const OrgPolicyParent& p, const ResourceData& d) { return p.apiResource(Text(d, p.field)); }

// The prefix "projects" with the verb "getOrgPolicy" gives "projects.getOrgPolicy".
std::string OrgPolicyMethod(const OrgPolicyParent& p, std::string_view verb) { return Sprintf("%s.%s", p.methodPrefix, verb); }

// The one block of a list of blocks (null when there is none).
Value FirstBlock(const Value& blocks) {
  // Null stands for "no block", so callers test the result with is_object() before they take
  // members from it.
  if (!blocks.is_array() || blocks.empty()) return nullptr;
  return blocks[0];
}

// An object without members counts as no content, which lets the list policy expansion treat an
// empty block like a missing one.
bool HasContent(const Value& block) { return block.is_object() && !block.empty(); }

// Entries that are empty or not strings are dropped, and anything but an array gives an empty
// result, so callers can loop without checks. The order of the entries is kept.
std::vector<std::string> SetTexts(const Value& set) {
  std::vector<std::string> out;
  if (!set.is_array()) return out;
  for (const Value& v : set)
    if (v.is_string() && !v.get<std::string>().empty()) out.push_back(v.get<std::string>());
  return out;
}

Status Create(const OrgPolicyParent& p, ResourceData& d, const Meta& meta) {
  // An organization's policy id is "{org_id}/{constraint}" (its import reads
  // it so) whatever form org_id is written in.
  const std::string parent =
      &p == &organizationPolicyParent() ? core::ParentIdOf(p.methodPrefix, Text(d, p.field)) : Text(d, p.field);
  // For an organization written as "organizations/1" with constraint "constraints/a.b" the id is
  // "1/constraints/a.b"; for project p-one it is "p-one:constraints/a.b". The constraint goes in
  // as written, without ConstraintName, and so does the parent of a folder or project policy.
  d.SetId(Sprintf("%s%c%s", parent, p.idSeparator, Text(d, "constraint")));
  return organizationPolicyCreate(p, d, meta);
}

// The callbacks keep `p` by reference, so it has to outlive the resource. The parents passed in
// here are function-local statics, which do. The common schema is copied before the parent field
// is added, so the three resources don't disturb each other's fields.
std::shared_ptr<platform::vz::Resource> PolicyResource(const OrgPolicyParent& p, platform::vz::Schema parentField) {
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = schemaOrganizationPolicy();
  r->schema.insert_or_assign(std::string(p.field), std::move(parentField));
  r->create = [&p](ResourceData& d, const Meta& meta) { return Create(p, d, meta); };
  // An update writes (or clears) the policy as a create does, on the same id.
  r->update = [&p](ResourceData& d, const Meta& meta) { return organizationPolicyCreate(p, d, meta); };
  r->read = [&p](ResourceData& d, const Meta& meta) { return organizationPolicyRead(p, d, meta); };
  r->delete_ = [&p](ResourceData& d, const Meta& meta) { return organizationPolicyDelete(p, d, meta); };
  r->importer = p.importer;
  // The restore block's value is checked before the policy is written.
  r->customize_diff = [](platform::vz::ResourceDiff& d, const Meta&) -> Status {
    // A value that is not yet known at plan time can't be judged. It is checked when the policy is
    // written, since setOrganizationPolicyOf expands the same block.
    if (!d.NewValueKnown("restore_policy")) return platform::Ok();
    // Only the error matters here: `default = false` stops the plan, and the expanded value is
    // thrown away.
    TV_TRY(json restore, expandRestoreOrganizationPolicy(d.Get("restore_policy")));
    (void)restore;
    return platform::Ok();
  };
  r->timeouts.create = std::chrono::minutes(4);
  r->timeouts.read = std::chrono::minutes(4);
  r->timeouts.update = std::chrono::minutes(4);
  r->timeouts.delete_ = std::chrono::minutes(4);
  return r;
}

// Both parts of an imported id must be there.
Status RequireParts(const ResourceData& d, std::string_view parentField, std::string_view message) {
  if (Text(d, parentField).empty() || Text(d, "constraint").empty()) return Fail(std::string(message));
  return platform::Ok();
}

}  // namespace

const platform::vz::SchemaMap& schemaOrganizationPolicy() {
  using namespace platform::vz;
  // Built once and never freed, so the returned reference holds until the program ends. The
  // constraint needs its diff suppression because the configuration may omit the "constraints/"
  // prefix that requests add, while the read stores the name the API answers with.
  static const SchemaMap* schema = new SchemaMap{
      {"constraint", String().Required().ForceNew().DiffSuppress(core::compareSelfLinkOrResourceName)},
      // A boolean policy not enforced is a policy: without a block the
      // policy is cleared.
      {"boolean_policy", ListOf(SchemaMap{{"enforced", Bool().Required()}}).Optional().MaxItems(1).PresenceIsSetting()},
      {"list_policy",
       ListOf(SchemaMap{
                  {"allow", ListOf(ValuesBlock("allow"))
                                .Optional()
                                .MaxItems(1)
                                .ExactlyOneOf({"list_policy.0.allow", "list_policy.0.deny"})},
                  {"deny", ListOf(ValuesBlock("deny"))
                               .Optional()
                               .MaxItems(1)
                               .ExactlyOneOf({"list_policy.0.allow", "list_policy.0.deny"})},
                  {"suggested_value", String().Optional().Computed()},
                  {"inherit_from_parent", Bool().Optional()},
              })
           .Optional()
           .MaxItems(1)},
      {"version", Int().Optional().Computed()},
      {"etag", String().Computed()},
      {"update_time", String().Computed()},
      {"restore_policy", ListOf(SchemaMap{{"default", Bool().Required()}}).Optional().MaxItems(1)},
  };
  return *schema;
}

const OrgPolicyParent& organizationPolicyParent() {
  // There is one such object for the whole program. Create recognizes the organization case by
  // comparing this address, so a copy of the object would not be treated the same way.
  static const OrgPolicyParent p{"org_id", '/', "organizations",
                                 [](const std::string& org) {
                                   // The text is first reduced to the bare id and then prefixed,
                                   // so "1" and "organizations/1" both give "organizations/1".
                                   return Sprintf("organizations/%s", core::ParentIdOf("organizations", org));
                                 },
                                 resourceZentaraOrganizationPolicyImportState};
  return p;
}

const OrgPolicyParent& folderPolicyParent() {
  static const OrgPolicyParent p{"folder", '/', "folders",
                                 [](const std::string& folder) {
                                   // The state may hold the prefixed form after an import, so
                                   // adding the prefix without reducing first would give
                                   // "folders/folders/7".
                                   return Sprintf("folders/%s", core::ParentIdOf("folders", folder));
                                 },
                                 resourceFolderOrgPolicyImporter};
  return p;
}

// Unlike the other two parents, the project is used as written, so the field has to hold the bare
// project id: "p-one" gives "projects/p-one".
const OrgPolicyParent& projectPolicyParent() {
  static const OrgPolicyParent p{"project", ':', "projects",
                                 [](const std::string& project) { return Sprintf("projects/%s", project); },
                                 resourceProjectOrgPolicyImporter};
  return p;
}

std::shared_ptr<platform::vz::Resource> resourceZentaraOrganizationPolicy() {
  // The organization by its id, path or link.
  return PolicyResource(organizationPolicyParent(), platform::vz::String().Required().ForceNew().DiffSuppress(
                                                        core::CompareParentForms("organizations")));
}

std::shared_ptr<platform::vz::Resource> resourceZentaraFolderOrganizationPolicy() {
  // The folder with or without its "folders/" prefix (an import stores the
  // prefixed form), or as its link.
  return PolicyResource(folderPolicyParent(),
                        platform::vz::String().Required().ForceNew().DiffSuppress(core::CompareParentForms("folders")));
}

std::shared_ptr<platform::vz::Resource> resourceZentaraProjectOrganizationPolicy() {
  // No diff suppression here: a different spelling of the project is a different project and
  // forces a new resource.
  return PolicyResource(projectPolicyParent(), platform::vz::String().Required().ForceNew());
}

// What counts is that a block is there, not what it says. A `boolean_policy` with `enforced =
// false` is therefore a policy to write, and only the absence of all three blocks leads to
// clearing.
bool isOrganizationPolicyUnset(const ResourceData& d) {
  for (const char* key : {"list_policy", "boolean_policy", "restore_policy"}) {
    Value v = d.Get(key);
    if (v.is_array() && !v.empty()) return false;
  }
  return true;
}

// Serves creates and updates alike. Removing the last block from the configuration makes an update
// clear the policy. The read after a write brings version, etag and update time into the state.
Status organizationPolicyCreate(const OrgPolicyParent& p, ResourceData& d, const Meta& meta) {
  if (isOrganizationPolicyUnset(d)) return organizationPolicyDelete(p, d, meta);
  TV_TRY_STATUS(setOrganizationPolicyOf(p, d, meta));
  return organizationPolicyRead(p, d, meta);
}

namespace {
// The members of a policy that the read takes.
constexpr core::MemberCheck kPolicyMembers[] = {
    {"constraint", core::Want::kText},
    {"booleanPolicy.enforced", core::Want::kBool},
    {"listPolicy.suggestedValue", core::Want::kText},
    {"listPolicy.inheritFromParent", core::Want::kBool},
    {"listPolicy.allValues", core::Want::kText},
    {"listPolicy.allowedValues", core::Want::kTexts},
    {"listPolicy.deniedValues", core::Want::kTexts},
    {"version", core::Want::kInt},
    {"etag", core::Want::kText},
    {"updateTime", core::Want::kText},
};
}  // namespace

Status organizationPolicyRead(const OrgPolicyParent& p, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::ResourceManagerV1* rm, Client(config->clientResourceManager, "resource-manager"));
  std::string resource = ApiResourceOf(p, d);
  Result<json> policy = CallWithRetry(
      *config, *rm, OrgPolicyMethod(p, "getOrgPolicy"),
      {.path = {{"resource", resource}}, .body = json{{"constraint", ConstraintName(Text(d, "constraint"))}}},
      d.Timeout("read"));
  // Failures of the call go through the not-found handling together with `d`, under a description
  // such as "Organization policy for projects/p-one".
  if (!policy) return core::handleNotFoundError(policy.error(), d, Sprintf("Organization policy for %s", resource));
  // Member types are checked before they are used, because the JSON library's value() throws when
  // a member can't be converted to the type of its default.
  TV_TRY_STATUS(core::CheckAnswer("Policy", *policy, kPolicyMembers));
  // value() also throws on anything that isn't an object, so another kind of answer is replaced by
  // an empty object.
  const json record = policy->is_object() ? *policy : json::object();

  TV_TRY_STATUS(d.Set("constraint", Member(record, "constraint")));
  // An answer with "booleanPolicy": {} gives one block with `enforced` false, while an answer
  // without the member gives no block. The two must stay apart, because a missing block means that
  // there is no policy to write.
  Value boolean = Value::array();
  if (auto b = record.find("booleanPolicy"); b != record.end() && b->is_object())
    boolean.push_back({{"enforced", b->value("enforced", false)}});
  TV_TRY_STATUS(d.Set("boolean_policy", boolean));
  TV_TRY_STATUS(d.Set("list_policy", flattenListOrganizationPolicy(record.value("listPolicy", json()))));
  // Only the presence of the member counts: the write sends it as an empty object, so there is
  // nothing inside to look at. It comes back as `default = true`, the one value the expansion
  // accepts.
  Value restore = Value::array();
  if (auto r = record.find("restoreDefault"); r != record.end() && !r->is_null())
    restore.push_back({{"default", true}});
  TV_TRY_STATUS(d.Set("restore_policy", restore));
  // A missing version is stored as 0, which the write in turn treats as "not set" and leaves out.
  TV_TRY_STATUS(d.Set("version", record.value("version", json(0))));
  TV_TRY_STATUS(d.Set("etag", Member(record, "etag")));
  TV_TRY_STATUS(d.Set("update_time", Member(record, "updateTime")));
  return platform::Ok();
}

Status setOrganizationPolicyOf(const OrgPolicyParent& p, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::ResourceManagerV1* rm, Client(config->clientResourceManager, "resource-manager"));
  std::string resource = ApiResourceOf(p, d);
  // Both blocks are expanded before the request is built, so an invalid one ends the function with
  // nothing sent.
  TV_TRY(json listPolicy, expandListOrganizationPolicy(d.Get("list_policy")));
  TV_TRY(json restore, expandRestoreOrganizationPolicy(d.Get("restore_policy")));

  json policy = {{"constraint", ConstraintName(Text(d, "constraint"))}};
  if (Value boolean = FirstBlock(d.Get("boolean_policy")); boolean.is_object())
    policy["booleanPolicy"] = {{"enforced", boolean.value("enforced", false)}};
  // Null means that the block is absent and its member is left out. The restore value is an empty
  // object when present, which is not null, so it is sent as "restoreDefault": {}.
  if (!listPolicy.is_null()) policy["listPolicy"] = listPolicy;
  if (!restore.is_null()) policy["restoreDefault"] = restore;
  if (Value version = d.Get("version"); version.is_number_integer() && version.get<std::int64_t>() != 0)
    policy["version"] = version;
  // Version and etag come from the state when an earlier read filled them, and are left out on a
  // first write.
  if (std::string etag = Text(d, "etag"); !etag.empty()) policy["etag"] = etag;

  // Updates are bounded by the create time-out too.
  Result<json> set = CallWithRetry(*config, *rm, OrgPolicyMethod(p, "setOrgPolicy"),
                                   {.path = {{"resource", resource}}, .body = json{{"policy", policy}}},
                                   d.Timeout("create"));
  if (!set) return Fail(set.error());
  return platform::Ok();
}

// Clears the constraint's policy on the parent. It is the delete of the resource and also the path
// a create or update takes when no policy block is configured. Parent and constraint come from
// their fields, not from the id.
Status organizationPolicyDelete(const OrgPolicyParent& p, ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::ResourceManagerV1* rm, Client(config->clientResourceManager, "resource-manager"));
  Result<json> cleared = CallWithRetry(
      *config, *rm, OrgPolicyMethod(p, "clearOrgPolicy"),
      {.path = {{"resource", ApiResourceOf(p, d)}}, .body = json{{"constraint", ConstraintName(Text(d, "constraint"))}}},
      d.Timeout("delete"));
  if (!cleared) return Fail(cleared.error());
  return platform::Ok();
}

// Gives null when there is no list policy. As an example, allow with `all` false and values "x"
// and "" becomes {"allowedValues": ["x"], "inheritFromParent": false}.
Result<json> expandListOrganizationPolicy(const Value& blocks) {
  Value block = FirstBlock(blocks);
  if (!HasContent(block)) return json();
  std::string allValues;
  json allowed = json::array(), denied = json::array();
  if (Value allow = FirstBlock(block.value("allow", Value())); allow.is_object()) {
    // `all` wins: when it is true the values are not looked at, and "ALLOW" goes out in place of a
    // list.
    if (allow.value("all", false))
      allValues = "ALLOW";
    else
      for (const std::string& v : SetTexts(allow.value("values", Value()))) allowed.push_back(v);
  }
  // Works as for allow. The schema lets only one of the two blocks through; if both did arrive
  // with `all` set, DENY would replace ALLOW because it is handled last.
  if (Value deny = FirstBlock(block.value("deny", Value())); deny.is_object()) {
    if (deny.value("all", false))
      allValues = "DENY";
    else
      for (const std::string& v : SetTexts(deny.value("values", Value()))) denied.push_back(v);
  }
  json list = json::object();
  // Empty members are left out, so the request holds only the form that was configured: allValues
  // or one list of values.
  if (!allValues.empty()) list["allValues"] = allValues;
  if (!allowed.empty()) list["allowedValues"] = allowed;
  if (!denied.empty()) list["deniedValues"] = denied;
  if (std::string suggested = block.value("suggested_value", std::string()); !suggested.empty())
    list["suggestedValue"] = suggested;
  // Sent also when false.
  list["inheritFromParent"] = block.value("inherit_from_parent", false);
  return list;
}

// Has three outcomes that the caller tells apart: null for no block, an empty object for `default
// = true`, and an error for `default = false`, which the schema's Bool would let through.
Result<json> expandRestoreOrganizationPolicy(const Value& blocks) {
  Value block = FirstBlock(blocks);
  if (!block.is_object()) return json();
  if (!block.value("default", false)) return Fail("Invalid value for restore_policy. Expecting default = true");
  return json::object();
}

// The reverse of expandListOrganizationPolicy. An answer of {"deniedValues": ["x"]} becomes one
// block whose `deny` holds `all` false and the values ["x"], with `inherit_from_parent` false.
// Anything but an object, such as the null passed for a missing member, gives an empty list and so
// no block.
Value flattenListOrganizationPolicy(const json& listPolicy) {
  if (!listPolicy.is_object()) return Value::array();
  Value block = {{"suggested_value", Member(listPolicy, "suggestedValue")},
                 {"inherit_from_parent", listPolicy.value("inheritFromParent", false)}};
  std::string all = Member(listPolicy, "allValues");
  json allowed = listPolicy.value("allowedValues", json::array());
  json denied = listPolicy.value("deniedValues", json::array());
  // allValues is looked at before the lists, and allowed values before denied ones, so at most one
  // of `allow` and `deny` is filled, as the schema demands.
  if (all == "ALLOW")
    block["allow"] = Value::array({{{"all", true}}});
  else if (all == "DENY")
    block["deny"] = Value::array({{{"all", true}}});
  // A block of values also holds "all" at its default, as the
  // configuration does.
  else if (allowed.is_array() && !allowed.empty())
    block["allow"] = Value::array({{{"all", false}, {"values", allowed}}});
  else if (denied.is_array() && !denied.empty())
    block["deny"] = Value::array({{{"all", false}, {"values", denied}}});
  return Value::array({block});
}

// Splits at the first slash, because the constraint may contain one itself: "1/constraints/a.b"
// gives org_id "1" and constraint "constraints/a.b". The part before that slash has to be the bare
// organization id.
Status resourceZentaraOrganizationPolicyImportState(ResourceData& d, const Meta&) {
  std::string id = d.Id();
  std::size_t slash = id.find('/');
  if (slash == std::string::npos)
    return Fail(Sprintf("Invalid id format. Expecting {org_id}/{constraint}, got '%s' instead.", id));
  TV_TRY_STATUS(d.Set("org_id", id.substr(0, slash)));
  return d.Set("constraint", id.substr(slash + 1));
}

Status resourceFolderOrgPolicyImporter(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  // "folders/7/constraints/a.b", "folders/7/a.b" and "7/a.b" all stand for folder 7 and constraint
  // a.b. The "constraints/" part is not captured, which does no harm because ConstraintName puts
  // it back for the read.
  TV_TRY_STATUS(core::parseImportId({"folders/(?P<folder>[^/]+)/constraints/(?P<constraint>[^/]+)",
                                     "folders/(?P<folder>[^/]+)/(?P<constraint>[^/]+)",
                                     "(?P<folder>[^/]+)/(?P<constraint>[^/]+)"},
                                    d, *config));
  TV_TRY_STATUS(RequireParts(d, "folder", "unable to parse folder or constraint. Check import formats"));
  // The patterns capture the folder without its prefix, so it is added here exactly once.
  return d.Set("folder", Sprintf("folders/%s", Text(d, "folder")));
}

Status resourceProjectOrgPolicyImporter(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  // A colon parts project and constraint. The project group may itself contain colons and takes as
  // much as it can, so "a:b:c" means project "a:b" and constraint "c". The project is stored bare,
  // as its API path needs it.
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+):constraints/(?P<constraint>[^/]+)",
                                     "(?P<project>[^/]+):constraints/(?P<constraint>[^/]+)",
                                     "(?P<project>[^/]+):(?P<constraint>[^/]+)"},
                                    d, *config));
  return RequireParts(d, "project", "unable to parse project or constraint. Check import formats");
}

}  // namespace provider::projects
