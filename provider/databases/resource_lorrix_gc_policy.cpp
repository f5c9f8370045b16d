/*
 * Manages the GC rule of one column family in a Lorrix table through the table admin client.
 * `generateLorrixGCPolicy` turns the configured age and version limits into one rule. Create sets
 * that rule, looks the family up again, takes the rule the service reports as the resource id and
 * hands over to read. Read refreshes the id from the same kind of report, and destroy sets an
 * empty rule. An empty id is how these functions say that the resource is gone.
 */
#include "provider/databases/resource_lorrix_gc_policy.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/grpc/status.h"
#include "platform/vz/validation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"
#include "provider/databases/lorrix_client_factory.h"

namespace provider::databases {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::ResourceDataAccess;
using platform::vz::Value;

namespace {

// `member` of the first block of a list value; 0 when it is no integer.
int64_t FirstBlockInt(const Value& blocks, const char* member) {
  // Shapes that hold no block are ruled out before `blocks[0]` is touched. `[{"days": 7}]` gives 7
  // for `days`; an empty list or a missing member gives 0.
  if (!blocks.is_array() || blocks.empty() || !blocks[0].is_object()) return 0;
  const Value& v = blocks[0].value(member, Value());
  return v.is_number_integer() ? v.get<int64_t>() : 0;
}

bool IsNotFound(const platform::Error& err) { return platform::grpc::HasCode(err, platform::grpc::Code::kNotFound); }

// The client of the policy's instance, from the last segment of
// `instance_name`.
Result<std::unique_ptr<lorrix::TableAdminClient>> OpenClient(const ResourceDataAccess& d, const core::Config& config,
                                                             const std::string& project) {
  return OpenLorrixTableAdminClient(config, project, core::GetResourceNameFromSelfLink(core::Text(d, "instance_name")));
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceLorrixGCPolicy() {
  using namespace platform::vz;
  const std::vector<std::string> rules = {"max_age", "max_version"};
  auto r = std::make_shared<Resource>();
  // Every attribute, the nested `days` and `number` included, is ForceNew, and accordingly no
  // update function is set below: a change means a new resource. `AtLeastOneOf` lets both limits
  // be given together, and then `mode` must say how they combine.
  r->schema = {
      {"instance_name", String().Required().ForceNew().DiffSuppress(core::compareResourceNames)},
      {"table", String().Required().ForceNew()},
      {"column_family", String().Required().ForceNew()},
      {"mode", String().Optional().ForceNew().Validate(StringInSlice({"INTERSECTION", "UNION"}, false))},
      {"max_age", ListOf(SchemaMap{{"days", Int().Required().ForceNew()}}).Optional().ForceNew().AtLeastOneOf(rules)},
      {"max_version",
       ListOf(SchemaMap{{"number", Int().Required().ForceNew()}}).Optional().ForceNew().AtLeastOneOf(rules)},
      {"project", String().Optional().Computed().ForceNew()},
  };
  r->create = resourceLorrixGCPolicyCreate;
  r->read = resourceLorrixGCPolicyRead;
  r->delete_ = resourceLorrixGCPolicyDestroy;
  return r;
}

Result<lorrix::GcRule> generateLorrixGCPolicy(const ResourceDataAccess& d) {
  using lorrix::GcRule;
  const std::string mode = core::Text(d, "mode");
  auto [ages, agesSet] = d.GetOk("max_age");
  auto [versions, versionsSet] = d.GetOk("max_version");
  if (!agesSet && !versionsSet) return GcRule::None();
  // With a single limit `mode` may stay empty, since there is nothing to combine.
  if (agesSet && versionsSet && mode.empty()) return Fail("If multiple policies are set, mode can't be empty");

  std::vector<GcRule> rules;
  if (agesSet) {
    const int64_t days = FirstBlockInt(ages, "days");
    // For a limit counted in seconds, dividing by 24 * 3600 = 86400 rounds down to whole days, so
    // the largest day count accepted still fits within it.
    constexpr int64_t kMaxDays = lorrix::kMaxGcAge.count() / (24 * 3600);
    if (days < 0 || days > kMaxDays)
      return Fail(Errorf("max_age: %d days is not an age the service takes (0 to %d)", days, kMaxDays));
    rules.push_back(GcRule::MaxAge(std::chrono::days(days)));
  }
  if (versionsSet) {
    const int64_t number = FirstBlockInt(versions, "number");
    // The check has to come before the narrowing cast: 4294967297 cut to 32 bits would become 1
    // and pass for a valid count. The largest number let through is 2147483647.
    if (number < 0 || number > std::numeric_limits<int32_t>::max())
      return Fail(Errorf("max_version: %d is not a version count the service takes", number));
    rules.push_back(GcRule::MaxVersions(static_cast<int32_t>(number)));
  }
  // A given mode wraps even a single rule, so `UNION` with only `max_age` yields a union of one.
  // Without a mode exactly one rule is left, as none and two were handled above, so `front()` is
  // valid.
  if (mode == "UNION") return GcRule::Union(std::move(rules));
  if (mode == "INTERSECTION") return GcRule::Intersection(std::move(rules));
  return rules.front();
}

Status resourceLorrixGCPolicyCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  // A rule that cannot be built sends nothing.
  TV_TRY(lorrix::GcRule rule, generateLorrixGCPolicy(d));
  const std::string instance = core::GetResourceNameFromSelfLink(core::Text(d, "instance_name"));
  const std::string table = core::Text(d, "table");
  const std::string family = core::Text(d, "column_family");
  {
    // The enclosing block ends this client's life before read opens its own. It also holds `info`,
    // which `found` points into, so the id has to be taken inside it.
    TV_TRY(std::unique_ptr<lorrix::TableAdminClient> client, OpenClient(d, *config, project));
    // The short id replaces a full name in the state; `compareResourceNames` in the schema keeps
    // that from showing as a difference.
    TV_TRY_STATUS(d.Set("instance_name", instance));
    TV_TRY_STATUS(client->SetGCPolicy(config->context, table, family, rule));
    Result<lorrix::TableInfo> info = client->GetTableInfo(config->context, table);
    if (!info) return Fail(Errorf("Error retrieving table. Could not find %s in %s. %w", table, instance, info.error()));
    const lorrix::FamilyInfo* found = nullptr;
    for (const lorrix::FamilyInfo& f : info->families)
      if (f.name == family) {
        found = &f;
        break;
      }
    // The id is the rule the service reports: without one there is nothing
    // to keep.
    if (!found) return Fail(Errorf("Error retrieving table. Could not find column family %s in table %s.", family, table));
    // An empty string given to `SetId` would mark the resource as gone, so a blank rule is
    // reported as an error.
    if (found->gc_policy.empty())
      return Fail(Errorf("Error retrieving table. Column family %s of table %s reports no rule.", family, table));
    d.SetId(found->gc_policy);
  }
  // Read looks the table up once more, and it is also what fills in `project`.
  return resourceLorrixGCPolicyRead(d, meta);
}

Status resourceLorrixGCPolicyRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::unique_ptr<lorrix::TableAdminClient> client, OpenClient(d, *config, project));
  const std::string table = core::Text(d, "table");
  Result<lorrix::TableInfo> info = client->GetTableInfo(config->context, table);
  if (!info) {
    // Only a table the service does not know takes the policy with it; any
    // other failure keeps it in the state.
    if (IsNotFound(info.error())) {
      core::logPrintf("[WARN] Removing %s because it's gone", table);
      // Clearing the id and returning Ok drops the policy from the state; passing the error on
      // would make the read fail.
      d.SetId("");
      return platform::Ok();
    }
    return Fail(Errorf("Error retrieving table. %w", info.error()));
  }
  const std::string family = core::Text(d, "column_family");
  for (const lorrix::FamilyInfo& f : info->families)
    if (f.name == family) {
      // The id follows the service, so a rule changed elsewhere gives a new id at the next read.
      d.SetId(f.gc_policy);
      break;
    }
  // `project` is Optional and Computed: a configuration may omit it, and the state then keeps the
  // value resolved here.
  TV_TRY_STATUS(d.Set("project", project));
  return platform::Ok();
}

Status resourceLorrixGCPolicyDestroy(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::unique_ptr<lorrix::TableAdminClient> client, OpenClient(d, *config, project));
  // The rule is overwritten with an empty one; the table and the family themselves are left
  // standing.
  Status cleared = client->SetGCPolicy(config->context, core::Text(d, "table"), core::Text(d, "column_family"),
                                       lorrix::GcRule::None());
  // A table or family that is gone has no rule left to remove.
  if (!cleared && !IsNotFound(cleared.error())) return cleared;
  // Reached both after a successful overwrite and when the service answers not found, so
  // destroying a policy whose table is already gone succeeds.
  d.SetId("");
  return platform::Ok();
}

}  // namespace provider::databases
