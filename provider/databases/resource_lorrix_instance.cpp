/*
 * Maps the configuration and state of a Lorrix instance to calls of the instance administration
 * client and back. Create, read, update and delete each resolve the provider configuration and the
 * project, then open a client of their own; create and update finish by running the read, so the
 * state holds what the service reports. Import only derives the identifying fields and the id.
 * Ahead of these, the plan step checks the cluster blocks and moves them to their stored slots,
 * since state and plan address clusters by index and a mere reordering would otherwise look like
 * changes to every moved cluster.
 */
#include "provider/databases/resource_lorrix_instance.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/format.h"
#include "platform/grpc/status.h"
#include "platform/vz/validation.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/import.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/utils.h"

namespace provider::databases {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::ResourceDataAccess;
using platform::vz::ResourceDiff;
using platform::vz::Value;

namespace {

// Checked in the plan step rather than by the schema. The error messages there spell out 1 and 4,
// so a change here has to be made in those texts too.
constexpr int kMinClusters = 1;
constexpr int kMaxClusters = 4;
// Shared by create and import, so both give the same id for the same instance.
constexpr char kIdTemplate[] = "projects/{{project}}/instances/{{name}}";

// A missing, null or non-text value reads as the empty string, so callers need no type check of
// their own.
std::string TextOf(const Value& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// Anything but an integer reads as 0, which for a node count stands for "not given".
int64_t IntOf(const Value& v) { return v.is_number_integer() ? v.get<int64_t>() : 0; }

// The instance's client, opened for the project.
Result<std::unique_ptr<lorrix::InstanceAdminClient>> OpenInstanceClient(const core::Config& config,
                                                                const std::string& project) {
  // Checked first because the factory pointer is dereferenced right below.
  if (!config.lorrixClientFactory)
    return Fail(Errorf("Error starting instance admin client. %s", "the provider has no Lorrix client factory"));
  Result<std::unique_ptr<core::LorrixClientFactory::InstanceAdminClient>> opened =
      config.lorrixClientFactory->NewInstanceAdminClient(project);
  if (!opened) return Fail(Errorf("Error starting instance admin client. %w", opened.error()));
  // The factory returns the base interface, while the calls here need the derived client. The cast
  // only borrows the pointer: if it fails, `opened` still owns the object and frees it on return.
  auto* typed = dynamic_cast<lorrix::InstanceAdminClient*>(opened->get());
  if (!typed)
    return Fail(Errorf("Error starting instance admin client. %s",
                       "the factory's client is not the gRPC instance administration client"));
  // Ownership moves by hand: without the release both pointers would delete the same client.
  opened->release();
  return std::unique_ptr<lorrix::InstanceAdminClient>(typed);
}

lorrix::InstanceType InstanceTypeOf(const std::string& text) {
  if (text == "PRODUCTION") return lorrix::InstanceType::kProduction;
  if (text == "DEVELOPMENT") return lorrix::InstanceType::kDevelopment;
  // Unknown or empty text is passed on as unspecified instead of failing; the match is
  // case-sensitive.
  return lorrix::InstanceType::kUnspecified;
}

// Builds the complete wanted instance for create and update alike, so both apply the same defaults
// and the same node count check.
Result<lorrix::InstanceConfig> InstanceConfigOf(const ResourceDataAccess& d) {
  lorrix::InstanceConfig c;
  c.instance_id = core::Text(d, "name");
  c.display_name = core::Text(d, "display_name");
  // An instance named "a" without a display name is sent with the display name "a".
  if (c.display_name.empty()) c.display_name = c.instance_id;
  c.instance_type = InstanceTypeOf(core::Text(d, "instance_type"));
  TV_TRY(c.clusters, expandLorrixClusters(d));
  return c;
}

// The configured value of `cluster.<index>.num_nodes`, when the view knows
// the configuration and the block gives one.
bool ConfiguresNodes(const ResourceDiff& d, size_t index) {
  const Value* config = d.Config();
  // With no configuration to look at, the planned count is taken as given and left untouched.
  if (!config) return true;
  auto blocks = config->find("cluster");
  // The index is the block's position in the configuration, not the slot it is moved to; a
  // position past the end counts as not configured.
  if (blocks == config->end() || !blocks->is_array() || index >= blocks->size()) return false;
  const Value& block = (*blocks)[index];
  if (!block.is_object()) return false;
  auto nodes = block.find("num_nodes");
  return nodes != block.end() && !nodes->is_null();
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceLorrixInstance() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // num_nodes is both optional and computed, so a count left out is filled in by the service and
  // is no change on the next plan. Zone and storage type are not marked as replacing here, since
  // that depends on whether the slot still holds the same cluster; the plan step decides it.
  r->schema = {
      {"name", String().Required().ForceNew()},
      {"cluster", ListOf(SchemaMap{
                             {"cluster_id", String().Required()},
                             {"zone", String().Required()},
                             {"num_nodes", Int().Optional().Computed().Validate(IntAtLeast(1))},
                             {"storage_type", String().Optional().Default("SSD").Validate(
                                                  StringInSlice({"SSD", "HDD"}, false))},
                         })
                      .Optional()
                      .Computed()},
      {"display_name", String().Optional().Computed()},
      {"instance_type", String().Optional().Default("PRODUCTION").Validate(
                            StringInSlice({"DEVELOPMENT", "PRODUCTION"}, false))},
      {"project", String().Optional().Computed().ForceNew()},
  };
  r->create = resourceLorrixInstanceCreate;
  r->read = resourceLorrixInstanceRead;
  r->update = resourceLorrixInstanceUpdate;
  r->delete_ = resourceLorrixInstanceDestroy;
  r->importer = resourceLorrixInstanceImport;
  // Runs while planning, before create or update sees the blocks, so both of them work on the
  // reordered list.
  r->customize_diff = All({resourceLorrixInstanceClusterReorderTypeList});
  return r;
}

Result<std::vector<lorrix::ClusterConfig>> expandLorrixClusters(const ResourceDataAccess& d) {
  std::vector<lorrix::ClusterConfig> out;
  const std::string instance = core::Text(d, "name");
  Value blocks = d.Get("cluster");
  // No cluster list gives an empty result, not an error; the minimum is enforced while planning.
  if (!blocks.is_array()) return out;
  for (const Value& block : blocks) {
    if (!block.is_object()) continue;
    lorrix::ClusterConfig c;
    // Each cluster carries the name of its instance, taken from the same data as the blocks.
    c.instance_id = instance;
    c.cluster_id = TextOf(block.value("cluster_id", Value()));
    c.zone = TextOf(block.value("zone", Value()));
    int64_t nodes = IntOf(block.value("num_nodes", Value()));
    // Checked before the cast to 32 bits, which would quietly change the number: 4294967299 would
    // arrive as 3 nodes.
    if (nodes < 0 || nodes > std::numeric_limits<int32_t>::max())
      return Fail(Errorf("cluster %q: num_nodes %d is not a node count the service takes", c.cluster_id, nodes));
    c.num_nodes = static_cast<int32_t>(nodes);
    // Everything except exactly "HDD" becomes SSD, which is also the schema's default.
    c.storage_type = TextOf(block.value("storage_type", Value())) == "HDD" ? lorrix::StorageType::kHdd
                                                                            : lorrix::StorageType::kSsd;
    out.push_back(std::move(c));
  }
  return out;
}

Value flattenLorrixCluster(const lorrix::ClusterInfo& cluster) {
  // The keys must match the fields of the schema's cluster block, because the read stores this
  // value as it is.
  return Value{{"cluster_id", cluster.name},
               {"zone", cluster.zone},
               {"num_nodes", cluster.serve_nodes},
               {"storage_type", cluster.storage_type == lorrix::StorageType::kHdd ? "HDD" : "SSD"}};
}

Status resourceLorrixInstanceCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(lorrix::InstanceConfig instance, InstanceConfigOf(d));
  // The id is worked out before anything is sent, so a failure here leaves no instance behind that
  // the state does not know.
  Result<std::string> id = core::replaceVars(d, config, kIdTemplate);
  if (!id) return Fail(Errorf("Error constructing id: %w", id.error()));
  {
    // The client lives only in this inner scope: it is closed before the read at the end opens its
    // own.
    TV_TRY(std::unique_ptr<lorrix::InstanceAdminClient> client, OpenInstanceClient(*config, project));
    // Once the service has taken the request the instance is ours to track:
    // a wait that ends without an answer keeps the id, with what the next
    // read needs to find it.
    auto accepted = [&] {
      // The callback holds references to locals, so it must not be called once this function has
      // returned.
      d.SetId(*id);
      (void)d.Set("name", instance.instance_id);
      (void)d.Set("project", project);
    };
    Status created = client->CreateInstance(config->context, instance, core::WaitLimit(d.Timeout("create")), accepted);
    if (!created) {
      // A failed operation means the service took the request and then gave up, so the id set by
      // the callback is cleared again. A time-out keeps the id. A request refused outright never
      // reached the callback and has none.
      if (created.error().Find<lorrix::OperationFailed>()) d.SetId("");
      return Fail(Errorf("Error creating instance. %w", created.error()));
    }
  }
  return resourceLorrixInstanceRead(d, meta);
}

Status resourceLorrixInstanceRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::unique_ptr<lorrix::InstanceAdminClient> client, OpenInstanceClient(*config, project));
  const std::string name = core::Text(d, "name");
  Result<lorrix::InstanceInfo> instance = client->GetInstance(config->context, name);
  if (!instance) {
    // Only an instance the service does not know is gone; any other failure
    // keeps it in the state.
    if (platform::grpc::HasCode(instance.error(), platform::grpc::Code::kNotFound)) {
      core::logPrintf("[WARN] Removing %s because it's gone", name);
      // Clearing the id drops the instance from the state, and returning success lets the next
      // plan create it again.
      d.SetId("");
      return platform::Ok();
    }
    return Fail(Errorf("Error retrieving instance. %w", instance.error()));
  }
  // Stores the resolved project, which may come from the provider's settings when the resource
  // names none.
  TV_TRY_STATUS(d.Set("project", project));
  Result<std::vector<lorrix::ClusterInfo>> clusters = client->Clusters(config->context, instance->name);
  // Returns before the blocks are set, so a listing that fails leaves the stored clusters as they
  // were.
  if (!clusters) return Fail(Errorf("Error retrieving instance clusters. %w", clusters.error()));
  Value blocks = Value::array();
  // The service's order becomes the stored order, and the plan step later sorts the configured
  // blocks to match it.
  for (const lorrix::ClusterInfo& c : *clusters) blocks.push_back(flattenLorrixCluster(c));
  core::logPrintf("[DEBUG] Setting clusters in state: %#v", blocks);
  if (Status st = d.Set("cluster", blocks); !st) return Fail(Errorf("Error setting clusters in state: %s", st.error()));
  TV_TRY_STATUS(d.Set("name", instance->name));
  TV_TRY_STATUS(d.Set("display_name", instance->display_name));
  // The type the service reports: without it an imported instance (the
  // bridge imports on every run) plans its configured type as a change on
  // every plan. An unspecified type keeps what the state holds.
  if (instance->instance_type == lorrix::InstanceType::kProduction) TV_TRY_STATUS(d.Set("instance_type", "PRODUCTION"));
  if (instance->instance_type == lorrix::InstanceType::kDevelopment)
    TV_TRY_STATUS(d.Set("instance_type", "DEVELOPMENT"));
  return platform::Ok();
}

Status resourceLorrixInstanceUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  {
    TV_TRY(std::unique_ptr<lorrix::InstanceAdminClient> client, OpenInstanceClient(*config, project));
    TV_TRY(lorrix::InstanceConfig instance, InstanceConfigOf(d));
    // The whole wanted instance is handed over, not a list of changes: the client compares it with
    // the existing clusters and resizes, deletes or creates as needed.
    if (Status st = client->UpdateInstance(config->context, instance, core::WaitLimit(d.Timeout("update"))); !st)
      return Fail(Errorf("Error updating instance. %w", st.error()));
  }
  return resourceLorrixInstanceRead(d, meta);
}

Status resourceLorrixInstanceDestroy(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(std::unique_ptr<lorrix::InstanceAdminClient> client, OpenInstanceClient(*config, project));
  Status deleted = client->DeleteInstance(config->context, core::Text(d, "name"));
  // An instance that is already gone counts as deleted.
  if (!deleted && !platform::grpc::HasCode(deleted.error(), platform::grpc::Code::kNotFound))
    return Fail(Errorf("Error deleting instance. %w", deleted.error()));
  d.SetId("");
  return platform::Ok();
}

Status resourceLorrixInstanceImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY_STATUS(core::parseImportId({"projects/(?P<project>[^/]+)/instances/(?P<name>[^/]+)",
                                     "(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"},
                                    d, *config));
  // Uses the project and name just parsed, so importing "p/i" or plain "i" ends with the same long
  // id. The other fields are left to the read.
  Result<std::string> id = core::replaceVars(d, config, kIdTemplate);
  if (!id) return Fail(Errorf("Error constructing id: %w", id.error()));
  d.SetId(*id);
  return platform::Ok();
}

// Works in a fixed order: check count and ids, assign blocks to slots, repair node counts, write
// the list, then mark replacements, which needs the differences of the rewritten list. With a, b,
// c stored and c, a, d configured, the result is a, d, c: a and c stay in slots 0 and 2, and d
// takes the slot b leaves.
Status resourceLorrixInstanceClusterReorderTypeList(ResourceDiff& d, const Meta& meta) {
  (void)meta;
  // The "#" key holds the number of blocks, before and after the change.
  auto [oldCountValue, newCountValue] = d.GetChange("cluster.#");
  const int64_t oldCount = IntOf(oldCountValue);
  const int64_t newCount = IntOf(newCountValue);
  if (newCount < kMinClusters)
    return Fail("config is invalid: Too few cluster blocks: Should have at least 1 \"cluster\" block");
  if (newCount > kMaxClusters)
    return Fail("config is invalid: Too many cluster blocks: No more than 4 \"cluster\" blocks are allowed");

  // The planned blocks by id, in configuration order; an id given twice
  // would leave a slot empty, so it is refused.
  struct Planned {
    std::string id;
    Value block;
    size_t position;  // in the configuration
  };
  std::vector<Planned> remaining;
  for (int64_t i = 0; i < newCount; ++i) {
    Value block = d.Get(Sprintf("cluster.%d", i));
    std::string id = TextOf(block.is_object() ? block.value("cluster_id", Value()) : Value());
    for (const Planned& seen : remaining)
      if (seen.id == id)
        return Fail(Errorf("config is invalid: cluster_id %q is given in more than one \"cluster\" block", id));
    remaining.push_back({id, std::move(block), static_cast<size_t>(i)});
  }

  // A new instance takes its clusters in the configured order.
  if (TextOf(d.GetChange("name").first).empty()) return platform::Ok();

  std::vector<std::string> oldIds;
  for (int64_t i = 0; i < oldCount; ++i)
    if (std::string id = TextOf(d.GetChange(Sprintf("cluster.%d.cluster_id", i)).first); !id.empty())
      oldIds.push_back(id);
  core::logPrintf("[DEBUG] Saw old ids: %#v", oldIds);

  // Slot i takes the block of the i-th stored id; the blocks left fill the
  // empty slots in configuration order.
  std::vector<std::optional<Planned>> slots(static_cast<size_t>(newCount));
  // Stored ids past the last new slot are not looked at. With a, b, c stored and only c configured
  // there is one slot: a finds no block, and c fills slot 0 as a leftover.
  for (size_t i = 0; i < slots.size() && i < oldIds.size(); ++i) {
    for (auto it = remaining.begin(); it != remaining.end(); ++it) {
      if (it->id != oldIds[i]) continue;
      slots[i] = std::move(*it);
      // The erase invalidates the iterator, so the loop has to be left right after it.
      remaining.erase(it);
      core::logPrintf("[DEBUG] Matched: %#v", oldIds[i]);
      break;
    }
  }
  std::vector<std::string> left;
  for (const Planned& p : remaining) left.push_back(p.id);
  core::logPrintf("[DEBUG] Remaining clusters: %#v", left);
  // There are as many slots as blocks, and each match used up one of both, so every leftover block
  // finds an empty slot.
  for (Planned& p : remaining)
    for (auto& slot : slots)
      if (!slot) {
        slot = std::move(p);
        break;
      }

  // A node count the configuration leaves out was planned from the stored
  // block at the block's configured position, which is another cluster's
  // once blocks move: a stored cluster keeps its own count, a new one gets
  // the service's.
  const Value oldBlocks = d.GetChange("cluster").first;
  // Looks the count up by cluster id, not by index, and gives no value for a cluster that was not
  // stored.
  auto storedNodes = [&](const std::string& id) -> std::optional<Value> {
    if (!oldBlocks.is_array()) return std::nullopt;
    for (const Value& b : oldBlocks)
      if (b.is_object() && TextOf(b.value("cluster_id", Value())) == id && b.contains("num_nodes"))
        return b["num_nodes"];
    return std::nullopt;
  };
  Value ordered = Value::array();
  // Slots whose count the service will choose. They are collected first and marked only after the
  // whole list has been written.
  std::vector<size_t> unknownNodes;
  for (size_t i = 0; i < slots.size(); ++i) {
    // Only the block is moved out; the slot's id and position are still read below.
    Value block = slots[i] ? std::move(slots[i]->block) : Value::object();
    if (slots[i] && !ConfiguresNodes(d, slots[i]->position)) {
      std::optional<Value> stored = storedNodes(slots[i]->id);
      if (stored) {
        // Say a has 3 nodes and b has 5, and the configuration lists b, a without counts: b's
        // block was planned with the 3 from position 0 and gets its 5 back here.
        block["num_nodes"] = *stored;
      } else {
        // The count in the block belongs to another cluster or to none, so it is dropped rather
        // than sent for the new one.
        block.erase("num_nodes");
        unknownNodes.push_back(i);
      }
    }
    ordered.push_back(std::move(block));
  }
  if (Status st = d.SetNew("cluster", ordered); !st) return Fail(Errorf("Error setting cluster diff: %s", st.error()));
  for (size_t i : unknownNodes)
    if (Status st = d.SetNewComputed(Sprintf("cluster.%d.num_nodes", i)); !st)
      return Fail(Errorf("Error setting cluster diff: %s", st.error()));

  for (int64_t i = 0; i < newCount; ++i) {
    auto [oldId, newId] = d.GetChange(Sprintf("cluster.%d.cluster_id", i));
    // A different id means one cluster leaves the slot and another enters it, which an update can
    // do in place. Only a cluster that stays cannot change its zone or storage type without
    // replacing the instance.
    if (oldId != newId) continue;
    for (const char* member : {"zone", "storage_type"}) {
      std::string key = Sprintf("cluster.%d.%s", i, member);
      if (!d.HasChange(key)) continue;
      if (Status st = d.ForceNew(key); !st) return Fail(Errorf("Error setting cluster diff: %s", st.error()));
    }
  }
  return platform::Ok();
}

}  // namespace provider::databases
