/*
 * Describes the zonal disk to the engine as a table of fields with four hooks, and holds the size
 * check, the key refill and the detach written for disks of both kinds. The encoder puts the
 * resolved type and image into the request body, and the decoder rebuilds the key blocks of the
 * answer from the resource data. At plan time the custom diff settles whether a smaller size or an
 * emptied policy list replaces the disk. Before a delete, the instances using the disk are
 * collected first and detached afterwards, one by one.
 */
#include "provider/disks/resource_compute_disk.h"

#include "platform/format.h"
#include "platform/rest/api_error.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/logging.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/utils.h"
#include "provider/disks/image.h"

namespace provider::disks {

using core::Expand;
using core::F;
using core::Field;
using core::Flatten;
using core::Kind;
using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::ResourceData;

namespace {

// The attachment of a disk to an instance that the delete removes.
struct detachArgs {
  // Plain names, not links. The project is the one in the user's link, so an instance may sit in
  // another project than the disk.
  std::string project, zone, instance, deviceName;
};

// Null, a number or an object reads as empty text, so callers test only for empty; a bare get of a
// string would throw on those.
std::string diskValueText(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

std::string Member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return "";
  auto it = obj.find(key);
  return it == obj.end() ? "" : diskValueText(*it);
}

// A detach whose operation reports only that the instance is gone.
bool InstanceGoneWhileDetaching(const platform::Error& err) {
  // Exactly one error must be reported: an operation that lists a second one beside
  // RESOURCE_NOT_FOUND still counts as a failed detach.
  const auto* failure = err.Find<core::ComputeOperationError>();
  return failure && failure->Errors.size() == 1 && failure->Errors[0].Code == "RESOURCE_NOT_FOUND";
}

// ---- The zonal disk ----

constexpr Field kZonalKeyFields[] = {
    {.key = "raw_key", .flags = F::Optional | F::ForceNew | F::Sensitive},
    {.key = "kms_key_self_link", .flags = F::Optional | F::ForceNew, .api = "kmsKeyName",
     .suppress = core::compareSelfLinkRelativePaths},
    {.key = "sha256", .flags = F::OutputOnly},
};

// Of the rows a user can set, labels and size alone lack ForceNew, which matches the two update
// groups of the descriptor. A new settable row needs either ForceNew or a group that sends it. The
// image has no expand rule because the encoder resolves it.
constexpr Field kDiskFields[] = {
    {.key = "label_fingerprint", .flags = F::OutputOnly},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "description", .flags = F::Optional | F::ForceNew},
    {.key = "last_attach_timestamp", .flags = F::OutputOnly},
    {.key = "last_detach_timestamp", .flags = F::OutputOnly},
    {.key = "labels", .kind = Kind::kMap, .flags = F::Optional},
    {.key = "name", .flags = F::Required | F::ForceNew},
    {.key = "size", .kind = Kind::kInt, .flags = F::Optional | F::Computed, .api = "sizeGb"},
    {.key = "users", .kind = Kind::kList, .flags = F::OutputOnly, .suppress = core::compareSelfLinkOrResourceName,
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "physical_block_size_bytes", .kind = Kind::kInt, .flags = F::Optional | F::Computed | F::ForceNew},
    {.key = "type", .flags = F::Optional | F::ForceNew, .def = core::DefaultString("pd-standard"),
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::ZonalRef("diskTypes"),
     .flatten = {Flatten::Tag::kName}},
    {.key = "image", .flags = F::Optional | F::ForceNew, .api = "sourceImage", .suppress = diskImageDiffSuppress},
    {.key = "resource_policies", .kind = Kind::kList, .flags = F::Optional | F::Computed | F::ForceNew | F::Unordered,
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::RegionalRef("resourcePolicies"),
     .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "zone", .flags = F::Optional | F::Computed | F::ForceNew, .suppress = core::compareSelfLinkOrResourceName,
     .expand = core::GlobalRef("zones"), .flatten = {Flatten::Tag::kName}},
    {.key = "source_image_encryption_key", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kZonalKeyFields, .max_items = 1},
    {.key = "source_image_id", .flags = F::OutputOnly},
    {.key = "disk_encryption_key", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kZonalKeyFields, .max_items = 1},
    {.key = "snapshot", .flags = F::Optional | F::ForceNew, .api = "sourceSnapshot",
     .suppress = core::compareSelfLinkOrResourceName, .expand = core::GlobalRef("snapshots"),
     .flatten = {Flatten::Tag::kSelfLink}, .source = "{{ComputeBasePath}}"},
    {.key = "source_snapshot_encryption_key", .kind = Kind::kList, .flags = F::Optional | F::ForceNew,
     .nested = kZonalKeyFields, .max_items = 1},
    {.key = "source_snapshot_id", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};

// A key block missing from this table would keep the form the API answered with, and so would read
// back without its raw key.
constexpr DiskKeyBlock kZonalKeyBlocks[] = {
    {"diskEncryptionKey", "disk_encryption_key"},
    {"sourceImageEncryptionKey", "source_image_encryption_key"},
    {"sourceSnapshotEncryptionKey", "source_snapshot_encryption_key"},
};

// Runs on the body built from the fields and overwrites two members of it. An empty type or image
// leaves its member as it was, and a failed lookup ends the encoding with an error that names the
// text looked up.
Result<json> resourceComputeDiskEncoder(ResourceData& d, const core::Config& config, json body) {
  TV_TRY(std::string project, core::getProject(d, config));
  if (std::string type = diskValueText(d.Get("type")); !type.empty()) {
    core::logPrintf("[DEBUG] Loading disk type: %s", type);
    // A bare name such as the default pd-standard is turned into a relative link with the project
    // and zone filled in.
    auto parsed = core::parseZonalFieldValue("diskTypes", type, "project", "zone", d, config, false);
    if (!parsed) return Fail(Errorf("Error loading disk type '%s': %w", type, parsed.error()));
    body["type"] = parsed->RelativeLink();
  }
  if (std::string image = diskValueText(d.Get("image")); !image.empty()) {
    core::logPrintf("[DEBUG] Resolving image name: %s", image);
    // An image can be written in short forms, so the configured text is replaced by what the
    // lookup found. The project is passed along because a short form does not carry one.
    auto resolved = resolveImage(config, project, image);
    if (!resolved) return Fail(Errorf("Error resolving image name '%s': %w", image, resolved.error()));
    body["sourceImage"] = *resolved;
    core::logPrintf("[DEBUG] Image name resolved to: %s", *resolved);
  }
  return body;
}

// The answer is changed in place and handed on, never dropped. The raw keys come out of the
// resource data, which must therefore still hold them when this runs.
Result<std::optional<json>> resourceComputeDiskDecoder(ResourceData& d, const core::Config&, json response) {
  refillDiskKeyBlocks(d, response, kZonalKeyBlocks);
  return std::optional<json>(std::move(response));
}

// The URL is the descriptor's own read URL, so the disk inspected here is the one the read would
// find. The name is usable above its definition because the header declares it.
Status resourceComputeDiskPreDelete(ResourceData& d, const core::Config& config) {
  return detachDiskFromUsers(d, config, kComputeDisk.read_url, "ComputeDisk");
}

// The policies also come from the attachment type, after the create: a
// list written empty names none to make the disk with, as a list left out
// does, so the policies the disk holds are no reason to make it again. A
// disk replaced for another change is made with none.
Status resourceComputeDiskCustomDiff(platform::vz::ResourceDiff& d, const core::Config* config) {
  // The size step comes first because a shrink marks "size" as a reason to replace, and the loop
  // below must see that mark. With size 100 to 50 and the policies emptied, the disk is replaced
  // and the empty list stands.
  TV_TRY_STATUS(diskSizeCustomDiff(d, config));
  // Without an id the disk is yet to be created and holds no policies that could be kept.
  if (d.Id().empty() || !d.HasChange("resource_policies")) return platform::Ok();
  auto [old_value, new_value] = d.GetChange("resource_policies");
  // A list that names policies is a real change and keeps its replacement; only a list that is
  // known and empty goes further.
  if (!new_value.is_array() || !new_value.empty()) return platform::Ok();
  // Keys under "resource_policies." are the list's own reasons to replace. One key outside it
  // means that the disk is made again anyway.
  for (const std::string& key : d.RequiresNewKeys())
    if (!key.starts_with("resource_policies.")) return platform::Ok();
  // With policies going from one to none and nothing else forcing a replacement, the change is
  // taken out of the plan and the disk stays.
  return d.Clear("resource_policies");
}

constexpr core::Hooks kDiskHooks{.encoder = resourceComputeDiskEncoder,
                                 .decoder = resourceComputeDiskDecoder,
                                 .pre_delete = resourceComputeDiskPreDelete,
                                 .custom_diff = resourceComputeDiskCustomDiff};

}  // namespace

// The extern declaration in the header gives this constant external linkage; constexpr alone would
// keep it local to this unit and registration could not link to it. The hooks are held by pointer,
// which stays valid because they have static storage.
constexpr core::ResourceDescriptor kComputeDisk = DiskDescriptor(DiskLocation::kZonal, kDiskFields, &kDiskHooks);

// ---- Shared by both disks ----

bool isDiskShrinkage(const platform::vz::Value& old_value, const platform::vz::Value& new_value,
                     const platform::vz::Meta&) {
  // A size missing on either side, as on a new disk or when none is configured, is no shrinkage
  // and forces nothing.
  if (old_value.is_null() || new_value.is_null()) return false;
  if (!old_value.is_number() || !new_value.is_number()) return false;
  // The comparison is strict: 100 to 50 replaces the disk, while 50 to 100 and an unchanged size
  // do not. Growth goes through the resize group.
  return new_value.get<std::int64_t>() < old_value.get<std::int64_t>();
}

Status diskSizeCustomDiff(platform::vz::ResourceDiff& d, const core::Config*) {
  // Built on the first call and then reused. Initialization of a local static is thread-safe, and
  // since the object is never deleted, no destructor runs for it at exit.
  static const platform::vz::CustomizeDiffFunc* step =
      new platform::vz::CustomizeDiffFunc(platform::vz::ForceNewIfChange("size", isDiskShrinkage));
  // An empty meta is enough, as the condition ignores that argument.
  return (*step)(d, platform::vz::Meta{});
}

// Works on the answer in place. A member that is absent is not invented, so a disk without a key
// block gets none.
void refillDiskKeyBlocks(ResourceData& d, json& response, std::span<const DiskKeyBlock> blocks) {
  if (!response.is_object()) return;
  for (const DiskKeyBlock& b : blocks) {
    auto it = response.find(b.member);
    if (it == response.end()) continue;
    // The path addresses the first element of a block that holds at most one, for instance
    // "disk_encryption_key.0.raw_key". With no raw key in the data, the member is set to empty
    // text.
    json key = {{"rawKey", diskValueText(d.Get(Sprintf("%s.0.raw_key", b.field)))}};
    if (it->is_object()) {
      // The block is rebuilt from nothing, so the digest and the KMS name have to be carried over;
      // other members the API put there are dropped.
      if (auto sha = it->find("sha256"); sha != it->end()) key["sha256"] = *sha;
      if (auto kms = it->find("kmsKeyName"); kms != it->end()) {
        std::string name = diskValueText(*kms);
        // A name ending in "/cryptoKeys/k/cryptoKeyVersions/3" is cut to end in "/cryptoKeys/k".
        // Uncut, it would differ from the configured key, and that field forces a new disk.
        if (size_t cut = name.find("/cryptoKeyVersions"); cut != std::string::npos) name.resize(cut);
        key["kmsKeyName"] = name;
      }
    }
    *it = std::move(key);
  }
}

// The first failure returns at once, and detaches already made are not undone. A later run reads
// the disk again and so works from the users it has then.
Status detachDiskFromUsers(ResourceData& d, const core::Config& config, std::string_view readUrl,
                           std::string_view label) {
  TV_TRY(std::string project, core::getProject(d, config));
  TV_TRY(std::string url, core::replaceVars(d, &config, std::string(readUrl)));
  auto disk = core::sendRequest(config, "GET", project, url, std::nullopt);
  if (!disk) return core::handleNotFoundError(disk.error(), d, Sprintf("%s %q", label, d.Id()));
  // Checked ahead of the dereference below, which means that even a disk with no users needs a
  // configured client.
  if (!config.clientCompute) return Fail("the compute client is not configured");
  const core::api::ComputeV1& compute = *config.clientCompute;

  // Every user is read before the first detach.
  std::vector<detachArgs> detaches;
  // No "users" member means no instance to visit: both loops are skipped and the delete may go on.
  const json* users = disk->is_object() && disk->contains("users") ? &(*disk)["users"] : nullptr;
  if (users && users->is_array()) {
    for (const json& user : *users) {
      const std::string link = diskValueText(user);
      const std::string selfLink = diskValueText(d.Get("self_link"));
      // The instance is looked up where its own link places it, not in the disk's project and
      // zone. A link that cannot be parsed stops the delete.
      TV_TRY(core::LocationalProperties where, core::GetLocationalResourcePropertiesFromSelfLinkString(link));
      auto instance = compute.Call(config.context, "instances.get",
                                   {.path = {{"project", where.project}, {"zone", where.location},
                                             {"instance", where.name}}});
      if (!instance) {
        // An instance that is gone holds no attachment. Any other error stops here, since the disk
        // might still be attached.
        if (platform::rest::IsApiErrorWithCode(instance.error(), 404)) {
          core::logPrintf("[WARN] instance %q not found, not bothering to detach disks", link);
          continue;
        }
        return Fail(Errorf("Error retrieving instance %s: %w", link, instance.error()));
      }
      // Both branches give a temporary, a copy or a null value, and binding it to a const
      // reference keeps it alive for the loop. Null is not an array, so such an instance is
      // skipped.
      const json& attached = instance->is_object() && instance->contains("disks") ? (*instance)["disks"] : json();
      if (!attached.is_array()) continue;
      for (const json& a : attached) {
        // An instance can carry several disks; the source of each attachment is compared with this
        // disk's self link to leave the others attached.
        if (!core::compareSelfLinkOrResourceName("", Member(a, "source"), selfLink, nullptr)) continue;
        // The detach call identifies the attachment by its device name, which need not equal the
        // disk's name.
        detaches.push_back({.project = where.project,
                            .zone = core::GetResourceNameFromSelfLink(Member(*instance, "zone")),
                            .instance = Member(*instance, "name"),
                            .deviceName = Member(a, "deviceName")});
      }
    }
  }

  const core::OperationEnv env = core::RequestOperationEnvFor(config);
  for (const detachArgs& a : detaches) {
    // Each detach is sent only after the wait for the one before it has ended.
    auto op = compute.Call(config.context, "instances.detachDisk",
                           {.path = {{"project", a.project}, {"zone", a.zone}, {"instance", a.instance}},
                            .query = {{"deviceName", a.deviceName}}});
    if (!op)
      return Fail(Errorf("Error detaching disk %s from instance %s/%s/%s: %w", a.deviceName, a.project, a.zone,
                         a.instance, op.error()));
    Status waited = core::computeOperationWaitTime(env, compute.rest(), *op, a.project,
                                                   Sprintf("Detaching disk from %s/%s/%s", a.project, a.zone, a.instance),
                                                   4);
    if (waited) continue;
    // A lone RESOURCE_NOT_FOUND means that the instance went away during the wait and the
    // attachment with it, so the loop goes on to the next one.
    if (!InstanceGoneWhileDetaching(waited.error())) return waited;
    core::logPrintf("[WARN] instance %q was deleted while awaiting detach", a.instance);
  }
  return platform::Ok();
}

}  // namespace provider::disks
