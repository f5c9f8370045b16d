/*
 * Manages one service's audit logging entry inside an IAM policy that also holds other settings.
 * Create, update and delete each build a function that edits a Policy, pass it to
 * runIamPolicyModification with the updater for the target, and then call Read so that state
 * follows the stored policy. Import splits the id into target and service and leaves the log
 * settings to a later Read. The factory at the end wires these steps into a Resource whose
 * callbacks share one AuditConfigOps.
 */
#include "provider/access/resource_iam_audit_config.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/access/iam_batching.h"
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
using provider::core::logPrintf;

namespace {

// Held by shared_ptr in the callbacks of a Resource, so it lives as long as they do. The methods
// are const and keep per-call data in locals, so one call leaves nothing here for the next.
struct AuditConfigOps {
  newResourceIamUpdaterFunc newUpdater;
  resourceIdParserFunc parser;
  bool batching = false;

  // Looks the entry up by the service held in d, not by parsing the id. Set and Delete end here
  // too, so the branch for a missing entry also serves them.
  Status Read(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    AuditConfig ac = getResourceIamAuditConfig(d);
    Result<Policy> p = iamPolicyReadWithRetry(*updater, ConfigClock(*config));
    if (!p)
      return core::handleNotFoundError(p.error(), d,
                                       Sprintf("AuditConfig for %s on %q", ac.Service, updater->DescribeResource()));
    logPrintf("[DEBUG]: Retrieved policy for %s: %+v", updater->DescribeResource(), *p);
    const AuditConfig* found = nullptr;
    // The first entry with this service fills the state. The comparison is exact, so a service
    // that differs in case counts as missing.
    for (const AuditConfig& c : p->AuditConfigs)
      if (c.Service == ac.Service) {
        found = &c;
        break;
      }
    if (!found) {
      logPrintf("[DEBUG]: AuditConfig for service %q not found in policy for %s, removing from state file.",
                ac.Service, updater->DescribeResource());
      // An empty id drops the resource from state. The call still succeeds, so an entry removed by
      // someone else leads to a plan that creates it again, not to an error.
      d.SetId("");
      return platform::Ok();
    }
    // The etag belongs to the whole policy, so it can change when another service's entry or a
    // binding does.
    TV_TRY_STATUS(d.Set("etag", p->Etag));
    if (Status st = d.Set("audit_log_config", flattenAuditLogConfigs(found->AuditLogConfigs)); !st)
      return Fail(Sprintf("Error flattening audit log config: %s", st.error()));
    TV_TRY_STATUS(d.Set("service", found->Service));
    return platform::Ok();
  }

  // Create and update. Only the configured service's configurations are
  // replaced: a service changed in place leaves the old service's settings
  // in the policy, as every other service's.
  Status Set(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    AuditConfig ac = getResourceIamAuditConfig(d);
    // Removing before appending leaves a single entry for the service even if the function runs
    // twice on the same policy. With entries A, storage, B and a new storage entry, the result is
    // A, B, storage: the entry moves to the end. The capture is by value, so the function does not
    // depend on this frame.
    iamPolicyModifyFunc modify = [ac](Policy& p) -> Status {
      p.AuditConfigs = removeAllAuditConfigsWithService(p.AuditConfigs, ac.Service);
      p.AuditConfigs.push_back(ac);
      return platform::Ok();
    };
    TV_TRY_STATUS(runIamPolicyModification(
        batching, *updater, modify, *config,
        Sprintf("Overwrite audit config for service %s on resource %q", ac.Service, updater->DescribeResource())));
    // The id must be set before Read. Read clears it when the entry is missing, and setting it
    // afterwards would undo that.
    d.SetId(updater->GetResourceId() + "/audit_config/" + ac.Service);
    return Read(d, meta);
  }

  Status Delete(ResourceData& d, const Meta& meta) const {
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    TV_TRY(auto updater, newUpdater(d, *config));
    AuditConfig ac = getResourceIamAuditConfig(d);
    // The service is enough here: the entry goes whatever log types or exempted members it holds
    // by now.
    iamPolicyModifyFunc modify = [service = ac.Service](Policy& p) -> Status {
      p.AuditConfigs = removeAllAuditConfigsWithService(p.AuditConfigs, service);
      return platform::Ok();
    };
    Status st = runIamPolicyModification(
        batching, *updater, modify, *config,
        Sprintf("Delete audit config for service %s on resource %q", ac.Service, updater->DescribeResource()));
    if (!st)
      return core::handleNotFoundError(
          st.error(), d, Sprintf("Resource %s with IAM audit config %q", updater->DescribeResource(), d.Id()));
    // With the entry gone, Read finds nothing and clears the id. If the policy still lists the
    // service, the id stays and so does the resource.
    return Read(d, meta);
  }

  // Takes "target service". For "456 other.zentaraapis.com" the id is first "456" and ends as
  // "456/audit_config/other.zentaraapis.com".
  Status Import(ResourceData& d, const Meta& meta) const {
    if (!parser) return Fail("Import not supported for this IAM resource.");
    TV_TRY(const core::Config* config, IamConfigOf(meta));
    std::vector<std::string> s = splitImportIdWords(d.Id());
    if (s.size() != 2) {
      d.SetId("");
      return Fail(Sprintf("Wrong number of parts to AuditConfig id %s; expected 'resource_name service'.", s));
    }
    // The parser must see the bare target id, without the service. The final id is then built from
    // d.Id() and not from s[0], so it keeps any change the parser makes to the id.
    d.SetId(s[0]);
    TV_TRY_STATUS(d.Set("service", s[1]));
    TV_TRY_STATUS(parser(d, *config));
    d.SetId(d.Id() + "/audit_config/" + s[1]);
    return platform::Ok();
  }
};

}  // namespace

const SchemaMap& iamAuditConfigSchema() {
  using namespace platform::vz;
  // Built once on first use and never freed, so references to it stay valid through shutdown. The
  // service field has no ForceNew, which is why a new service arrives as an update.
  static const SchemaMap* schema = new SchemaMap{
      {"service", String().Required()},
      {"audit_log_config", SetOf(SchemaMap{
                                     {"log_type", String().Required()},
                                     {"exempted_members", SetOf(String()).Optional()},
                                 })
                               .Required()},
      {"etag", String().Computed()},
  };
  return *schema;
}

// Lenient on shape: a value that is not an array gives no log configs, elements that are not
// objects are skipped, and a missing log_type becomes an empty string.
AuditConfig getResourceIamAuditConfig(const platform::vz::ResourceDataAccess& d) {
  AuditConfig ac;
  ac.Service = core::valueText(d.Get("service"));
  const json configs = d.Get("audit_log_config");
  if (configs.is_array())
    for (const json& c : configs) {
      if (!c.is_object()) continue;
      AuditLogConfig lc;
      lc.LogType = c.contains("log_type") ? core::valueText(c["log_type"]) : "";
      if (c.contains("exempted_members")) lc.ExemptedMembers = core::convertStringSet(c["exempted_members"]);
      ac.AuditLogConfigs.push_back(std::move(lc));
    }
  return ac;
}

// Counterpart of the loop in getResourceIamAuditConfig, with the same key names. The two must
// change together, or what Read stores would no longer be what Set reads back.
platform::vz::Value flattenAuditLogConfigs(const std::vector<AuditLogConfig>& configs) {
  json out = json::array();
  for (const AuditLogConfig& c : configs)
    out.push_back({{"log_type", c.LogType}, {"exempted_members", c.ExemptedMembers}});
  return out;
}

std::shared_ptr<platform::vz::Resource> ResourceIamAuditConfigWithBatching(const SchemaMap& parentSchema,
                                                                           newResourceIamUpdaterFunc newUpdaterFunc,
                                                                           resourceIdParserFunc resourceIdParser,
                                                                           bool enableBatching) {
  // The function arguments are moved from here on, so the code below takes the updater factory
  // from ops.
  auto ops = std::make_shared<AuditConfigOps>(
      AuditConfigOps{std::move(newUpdaterFunc), std::move(resourceIdParser), enableBatching});
  auto r = std::make_shared<platform::vz::Resource>();
  r->schema = core::mergeSchemas(iamAuditConfigSchema(), parentSchema);
  r->create = [ops](ResourceData& d, const Meta& m) { return ops->Set(d, m); };
  // The check gets a policy holding just the planned entry, built from the configuration without
  // reading the stored policy.
  r->check_create = IamCreateCheck(ops->newUpdater, [](const ResourceData& d) -> Result<Policy> {
    Policy policy;
    policy.AuditConfigs.push_back(getResourceIamAuditConfig(d));
    return policy;
  });
  r->read = [ops](ResourceData& d, const Meta& m) { return ops->Read(d, m); };
  r->update = [ops](ResourceData& d, const Meta& m) { return ops->Set(d, m); };
  r->delete_ = [ops](ResourceData& d, const Meta& m) { return ops->Delete(d, m); };
  r->importer = [ops](ResourceData& d, const Meta& m) { return ops->Import(d, m); };
  return r;
}

std::shared_ptr<platform::vz::Resource> ResourceIamAuditConfig(const SchemaMap& parentSchema,
                                                               newResourceIamUpdaterFunc newUpdaterFunc,
                                                               resourceIdParserFunc resourceIdParser) {
  return ResourceIamAuditConfigWithBatching(parentSchema, std::move(newUpdaterFunc), std::move(resourceIdParser),
                                            false);
}

}  // namespace provider::access
