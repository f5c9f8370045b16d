/*
 * Turns the life cycle of a Lorrix table into calls on the table administration client. Create,
 * read, update and destroy start alike: they work out the project and the short instance name from
 * the resource data, then open a client for that pair. Create and update finish with the read, so
 * the state holds what the service reports rather than what was asked for. When a family call
 * fails part-way, both go through one helper that records the families known to exist and still
 * returns the failure. Import opens no client; it fills in the identifying fields and the id.
 */
#include "provider/databases/resource_lorrix_table.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/grpc/status.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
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
using platform::vz::Value;

namespace {

// Filled from the values held in the resource data, so instance_name must already be the short
// name: with project p, instance i and name t it gives "projects/p/instances/i/tables/t".
constexpr char kLorrixTableIdTemplate[] = "projects/{{project}}/instances/{{instance_name}}/tables/{{name}}";

// The family names of a `column_family` set value, in its order.
std::vector<std::string> FamilyNames(const Value& blocks) {
  std::vector<std::string> out;
  // An unset or null set counts as no families, so callers need not check for one before they
  // compare old and new.
  if (!blocks.is_array()) return out;
  for (const Value& b : blocks)
    if (b.is_object() && b.contains("family") && b["family"].is_string() && !b["family"].get<std::string>().empty())
      out.push_back(b["family"].get<std::string>());
  return out;
}

// The names of `from` that `without` lacks, in the order of `from`.
std::vector<std::string> Missing(const std::vector<std::string>& from, const std::vector<std::string>& without) {
  // Called both ways round to split a change: for old {a, b} and new {b, c}, Missing(new, old) is
  // {c}, the families to add, and Missing(old, new) is {a}, the ones to drop.
  std::set<std::string> drop(without.begin(), without.end());
  std::vector<std::string> out;
  for (const std::string& name : from)
    if (!drop.contains(name)) out.push_back(name);
  return out;
}

// Goes by the status code and not the message text; the read and the destroy both use it to tell a
// vanished table from a call that failed.
bool IsTableNotFound(const platform::Error& err) { return platform::grpc::HasCode(err, platform::grpc::Code::kNotFound); }

// After a create or update that failed with the table in place: the state
// records the families that exist (`made`, as far as this run knows, then
// as the read finds them), so the next apply makes only the missing ones.
Status FailedWithFamilies(ResourceData& d, const Meta& meta, const std::vector<std::string>& made,
                          platform::Error err) {
  // Set before the read so that a read that fails still leaves these families in the state; a read
  // that succeeds overwrites them with the service's own list.
  Value families = Value::array();
  for (const std::string& f : made) families.push_back(Value{{"family", f}});
  (void)d.Set("column_family", families);
  // A failed read is logged and not returned, because the caller has to see the error that stopped
  // the create or update.
  if (Status read = resourceLorrixTableRead(d, meta); !read)
    core::logPrintf("[WARN] Could not read the column families of table %q: %s", core::Text(d, "name"), read.error());
  return Fail(std::move(err));
}

}  // namespace

// Of these fields only column_family lacks ForceNew, so a change of families reaches the update
// while a change of any other field replaces the table. The suppressed diff on instance_name lets
// "i" and "projects/p/instances/i" stand for the same instance without a replacement.
std::shared_ptr<platform::vz::Resource> resourceLorrixTable() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"name", String().Required().ForceNew()},
      {"instance_name", String().Required().ForceNew().DiffSuppress(core::compareResourceNames)},
      // Split keys shape the table at its creation; no read gives them back.
      {"split_keys", ListOf(String()).Optional().ForceNew().NeverRead()},
      {"column_family", SetOf(SchemaMap{{"family", String().Required()}}).Optional()},
      {"project", String().Optional().Computed().ForceNew()},
  };
  r->create = resourceLorrixTableCreate;
  r->read = resourceLorrixTableRead;
  r->update = resourceLorrixTableUpdate;
  r->delete_ = resourceLorrixTableDestroy;
  r->importer = resourceLorrixTableImport;
  return r;
}

Status resourceLorrixTableCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string instance = core::GetResourceNameFromSelfLink(core::Text(d, "instance_name"));
  const std::string name = core::Text(d, "name");
  {
    // The enclosing block ends this client's life before the closing read opens its own.
    TV_TRY(std::unique_ptr<lorrix::TableAdminClient> client, OpenLorrixTableAdminClient(*config, project, instance));
    // Stores the short form before the id is built from it.
    TV_TRY_STATUS(d.Set("instance_name", instance));
    // Built before the table is made, so a template that cannot be filled fails while there is
    // nothing yet to track.
    Result<std::string> id = core::replaceVars(d, config, kLorrixTableIdTemplate);
    if (!id) return Fail(Errorf("Error constructing id: %w", id.error()));

    std::vector<std::string> splitKeys =
        core::convertAndMapStringArr(d.Get("split_keys"), [](std::string key) { return key; });
    // The two branches differ in the error text as well as in the call, so a failure tells which
    // kind of create was tried.
    if (!splitKeys.empty()) {
      if (Status st = client->CreateTable(config->context, name, splitKeys); !st)
        return Fail(Errorf("Error creating presplit table. %w", st.error()));
    } else if (Status st = client->CreateTable(config->context, name); !st) {
      return Fail(Errorf("Error creating table. %w", st.error()));
    }
    // The table is ours from here on: a family that fails keeps it in the
    // state, with the families that were made.
    d.SetId(*id);

    // Grows by one name after each successful call. If e is made and f fails, it holds {e}, and
    // that is what the state records.
    std::vector<std::string> made;
    for (const std::string& family : FamilyNames(d.Get("column_family"))) {
      if (Status st = client->CreateColumnFamily(config->context, name, family); !st) {
        // The return below happens inside the block, so the client is dropped by hand before the
        // helper's read opens another.
        client.reset();
        // Split keys are never read back, so they have to be kept from the plan here. This comes
        // before the helper sets column_family, since the families that were made must win over
        // the planned ones.
        core::KeepPlannedValues(d);
        // The read records the project only after the service has answered; setting it here keeps
        // it in the state even if that read fails.
        TV_TRY_STATUS(d.Set("project", project));
        return FailedWithFamilies(d, meta, made, Errorf("Error creating column family %s. %w", family, st.error()));
      }
      made.push_back(family);
    }
  }
  return resourceLorrixTableRead(d, meta);
}

Status resourceLorrixTableRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  // The state may hold either form of the instance name; the client is opened with the short one.
  const std::string instance = core::GetResourceNameFromSelfLink(core::Text(d, "instance_name"));
  const std::string name = core::Text(d, "name");
  TV_TRY(std::unique_ptr<lorrix::TableAdminClient> client, OpenLorrixTableAdminClient(*config, project, instance));
  Result<lorrix::TableInfo> table = client->GetTableInfo(config->context, name);
  if (!table) {
    // Only a table the service does not know is gone; any other failure
    // keeps it in the state.
    if (IsTableNotFound(table.error())) {
      core::logPrintf("[WARN] Removing %s because it's gone", name);
      // An empty id marks the resource as gone. The result is still Ok, so a later plan can create
      // the table again.
      d.SetId("");
      return platform::Ok();
    }
    return Fail(Errorf("Error retrieving table. %w", table.error()));
  }
  TV_TRY_STATUS(d.Set("project", project));
  // Replaces the whole set with the service's list, so families made outside the configuration
  // show up and the next update drops them.
  Value families = Value::array();
  for (const lorrix::FamilyInfo& f : table->families) families.push_back(Value{{"family", f.name}});
  (void)d.Set("column_family", families);
  return platform::Ok();
}

Status resourceLorrixTableUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string instance = core::GetResourceNameFromSelfLink(core::Text(d, "instance_name"));
  const std::string name = core::Text(d, "name");
  {
    TV_TRY(std::unique_ptr<lorrix::TableAdminClient> client, OpenLorrixTableAdminClient(*config, project, instance));
    auto [oldBlocks, newBlocks] = d.GetChange("column_family");
    const std::vector<std::string> oldNames = FamilyNames(oldBlocks), newNames = FamilyNames(newBlocks);
    // Tracks what the table holds as the calls succeed. From {a, b} to {b, c} it goes {a, b}, {a,
    // b, c}, {b, c}; a failure at any step records the value reached so far.
    std::vector<std::string> have = oldNames;
    // Adds run before drops, so a refused add leaves the old families untouched.
    for (const std::string& family : Missing(newNames, oldNames)) {
      core::logPrintf("[DEBUG] adding column family %q", family);
      if (Status st = client->CreateColumnFamily(config->context, name, family); !st) {
        client.reset();
        return FailedWithFamilies(d, meta, have, Errorf("Error creating column family %q: %w", family, st.error()));
      }
      have.push_back(family);
    }
    for (const std::string& family : Missing(oldNames, newNames)) {
      core::logPrintf("[DEBUG] removing column family %q", family);
      if (Status st = client->DeleteColumnFamily(config->context, name, family); !st) {
        client.reset();
        return FailedWithFamilies(d, meta, have, Errorf("Error deleting column family %q: %w", family, st.error()));
      }
      // The search cannot miss: `have` starts as a copy of oldNames, and the adds before this only
      // append to it.
      have.erase(std::find(have.begin(), have.end(), family));
    }
  }
  return resourceLorrixTableRead(d, meta);
}

Status resourceLorrixTableDestroy(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  const std::string instance = core::GetResourceNameFromSelfLink(core::Text(d, "instance_name"));
  TV_TRY(std::unique_ptr<lorrix::TableAdminClient> client, OpenLorrixTableAdminClient(*config, project, instance));
  Status deleted = client->DeleteTable(config->context, core::Text(d, "name"));
  // A table that is already gone counts as deleted.
  if (!deleted && !IsTableNotFound(deleted.error())) return Fail(Errorf("Error deleting table. %w", deleted.error()));
  // Reached only after a successful or needless delete; any other failure returns earlier with the
  // id kept, so the table stays tracked.
  d.SetId("");
  return platform::Ok();
}

Status resourceLorrixTableImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  // The named groups are the field names that the id template needs. The shortest form carries no
  // project, which then has to come from the configuration.
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/instances/(?P<instance_name>[^/]+)/tables/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<instance_name>[^/]+)/(?P<name>[^/]+)",
                                     "(?P<instance_name>[^/]+)/(?P<name>[^/]+)"},
                                    d, *config));
  // Rebuilt from the parsed fields, so "i/t" and the full path end in the same id.
  Result<std::string> id = core::replaceVars(d, config, kLorrixTableIdTemplate);
  if (!id) return Fail(Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

}  // namespace provider::databases
