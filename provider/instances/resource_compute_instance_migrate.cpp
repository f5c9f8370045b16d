/*
 * Brings the stored state of a compute instance from schema versions 0 to 5 up to version 6 by
 * rewriting its flat attribute map. The entry point runs one step per version and hands each
 * result to the next; the first error ends the run. Most steps work on the map alone, but
 * splitting the old "disk" list also reads the live instance and the zone's disks, to find which
 * real disk each old entry stands for. Those steps therefore need a configured provider and
 * network access. Attributes are logged with raw disk keys masked.
 */
#include "provider/instances/resource_compute_instance_migrate.h"

#include <charconv>
#include <optional>

#include "platform/format.h"
#include "platform/http/dump.h"
#include "platform/vz/hash.h"
#include "provider/core/api_clients.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/validation.h"
#include "provider/core/text.h"
#include "provider/disks/image.h"
#include "provider/instances/resource_compute_instance.h"

namespace provider::instances {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::vz::FlatMap;
using platform::vz::InstanceState;
using provider::core::logPrintf;

namespace {

// A missing attribute reads as the empty text.
std::string Attr(const FlatMap& a, const std::string& key) {
  auto it = a.find(key);
  return it == a.end() ? std::string() : it->second;
}

// The attribute map as the migration lines show it: raw disk keys masked.
FlatMap Masked(const FlatMap& a) {
  // Works on a copy, since the state itself must keep the real keys. Matching by suffix covers the
  // old "disk" entries as well as the boot and attached ones.
  FlatMap out = a;
  for (auto& [k, v] : out)
    if (k.ends_with("disk_encryption_key_raw")) v = std::string(platform::http::kMasked);
  return out;
}

void LogBefore(const InstanceState& is) { logPrintf("[DEBUG] Attributes before migration: %#v", Masked(is.attributes)); }
void LogAfter(const InstanceState& is) { logPrintf("[DEBUG] Attributes after migration: %#v", Masked(is.attributes)); }

// Accepts only text that is a number to its last character: "12" passes, while "", "12x" and
// values out of range give nothing. std::from_chars does not take a leading plus, so that is
// removed first.
std::optional<long long> ParseInt(std::string_view s) {
  long long n = 0;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// A count attribute: empty is 0; anything else must be a decimal number.
Result<int> Count(const FlatMap& a, const std::string& key) {
  const std::string v = Attr(a, key);
  if (v.empty()) return 0;
  std::optional<long long> n = ParseInt(v);
  if (!n) return Fail(platform::Errorf("migration error: found %s value in unexpected format: %s", key,
                                       Sprintf("parsing %q: invalid syntax", v)));
  return static_cast<int>(*n);
}

// Takes just these spellings. Other text, the empty text of a missing attribute included, gives
// nothing, so callers can tell it from false.
std::optional<bool> ParseBool(const std::string& s) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == t) return true;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == f) return false;
  return std::nullopt;
}

// Cuts into at most max parts, the last of which keeps any further separators: "metadata.0.a.b"
// with max 3 gives "metadata", "0" and "a.b". Empty text gives one empty part.
std::vector<std::string> Split(std::string_view s, char sep, size_t max = std::string_view::npos) {
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() + 1 < max) {
    size_t dot = s.find(sep, at);
    if (dot == std::string_view::npos) break;
    out.emplace_back(s.substr(at, dot - at));
    at = dot + 1;
  }
  out.emplace_back(s.substr(at));
  return out;
}

// A missing member, a value of another type and a non-object all read as false.
bool BoolMember(const json& obj, std::string_view key) {
  if (!obj.is_object()) return false;
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// A disk of the instance that an old attached entry may stand for: not the
// boot disk, not a scratch disk.
bool Attachable(const json& disk) { return !BoolMember(disk, "boot") && core::memberText(disk, "type") != "SCRATCH"; }

// Forces "disks" to be an array, creating it if needed, so callers can loop without checks. The
// result refers into the instance, so erasing from it changes the instance.
json& Disks(json& instance) {
  if (!instance.is_object()) instance = json::object();
  json& disks = instance["disks"];
  if (!disks.is_array()) disks = json::array();
  return disks;
}

// The state's own attribute wins whenever it is present; the provider's project or zone is only
// the fallback, and having neither is an error.
Result<std::string> LocationOf(const core::Config* config, const InstanceState& is, const std::string& key) {
  if (auto it = is.attributes.find(key); it != is.attributes.end()) return it->second;
  const std::string fallback = config ? (key == "project" ? config->Project : config->Zone) : "";
  if (fallback.empty()) return Fail(platform::Errorf("could not determine '%s'", key));
  return fallback;
}

// The slash in front makes the name match a whole path segment: "data" finds ".../disks/data" but
// not ".../disks/mydata". The disk is copied and stays in the list.
Result<json> getDiskFromSource(json& instance, const std::string& source) {
  for (const json& disk : Disks(instance))
    if (Attachable(disk) && core::memberText(disk, "source").ends_with("/" + source)) return disk;
  return Fail(platform::Errorf("could not find attached disk with source %q", source));
}

Result<json> getDiskFromDeviceName(json& instance, const std::string& deviceName) {
  for (const json& disk : Disks(instance))
    if (Attachable(disk) && core::memberText(disk, "deviceName") == deviceName) return disk;
  return Fail(platform::Errorf("could not find attached disk with deviceName %q", deviceName));
}

// The live disk is compared by the digest of its key, so the stored raw key is hashed first. The
// first disk with that digest is taken.
Result<json> getDiskFromEncryptionKey(json& instance, const std::string& key) {
  TV_TRY(std::string digest, hash256(key));
  for (const json& disk : Disks(instance)) {
    if (!Attachable(disk) || !disk.contains("diskEncryptionKey")) continue;
    if (core::memberText(disk["diskEncryptionKey"], "sha256") == digest) return disk;
  }
  return Fail(platform::Errorf("could not find attached disk with encryption hash %q", digest));
}

// The weakest way to find a disk, by auto-delete flag and source image, for entries with no name
// or key. An exact image match is tried over the whole list before a family match, so a loose hit
// cannot hide an exact one.
Result<json> getDiskFromAutoDeleteAndImage(const core::Config* config, json& instance,
                                           const std::map<std::string, json>& allDisks, bool autoDelete,
                                           const std::string& image, const std::string& project) {
  if (!config) return Fail("the provider is not configured");
  TV_TRY(std::string resolved, disks::resolveImage(*config, project, image));
  // The image as a relative path, the form the disks' source images are
  // compared in: a link from its last "projects/" on, a reference without a
  // project in the instance's project.
  std::string canonical = resolved;
  if (size_t at = canonical.rfind("/projects/"); at != std::string::npos) canonical = canonical.substr(at + 1);
  if (!canonical.starts_with("projects/")) canonical = "projects/" + project + "/" + canonical;

  json& list = Disks(instance);
  // The relative path of the source image of each candidate, in order.
  auto scan = [&](auto matches) -> Result<int> {
    // Gives the index of the first match, or -1 for none, which the caller keeps apart from an
    // error.
    for (size_t i = 0; i < list.size(); ++i) {
      const json& disk = list[i];
      if (!Attachable(disk) || BoolMember(disk, "autoDelete") != autoDelete) continue;
      // The instance's disk entry is not asked for its image; the disk's own record is, found by
      // the name at the end of the source link.
      auto rec = allDisks.find(std::string(core::lastPathSegment(core::memberText(disk, "source"))));
      if (rec == allDisks.end()) continue;
      TV_TRY(std::string path, core::getRelativePath(core::memberText(rec->second, "sourceImage")));
      if (matches(path)) return static_cast<int>(i);
    }
    return -1;
  };
  // compare(), not ==: inlined here, GCC 12's == draws a false -Wstringop-overread.
  TV_TRY(int found, scan([&](const std::string& path) { return path.compare(canonical) == 0; }));
  if (found < 0) {
    // An image of the family: its name is the family's followed by "-".
    std::string family = canonical;
    // "/family/" is 8 characters long, so "projects/p/global/images/family/debian" becomes
    // "projects/p/global/images/debian", which then matches "projects/p/global/images/debian-12".
    if (size_t at = family.find("/family/"); at != std::string::npos) family.replace(at, 8, "/");
    TV_TRY(found, scan([&](const std::string& path) {
             return ("/" + path).find("/" + family + "-") != std::string::npos;
           }));
  }
  if (found < 0) return Fail(platform::Errorf("could not find attached disk with image %q", image));
  // Copied before the erase destroys the element. Taking it out of the list gives two old entries
  // with the same image and flag two different disks.
  json disk = list[static_cast<size_t>(found)];
  list.erase(list.begin() + found);
  return disk;
}

}  // namespace

Result<InstanceState> resourceComputeInstanceMigrateState(int version, InstanceState state,
                                                          const platform::vz::Meta& meta) {
  // Checked before the version, so an empty state passes through whatever version it claims.
  if (state.Empty()) {
    logPrintf("[DEBUG] Empty InstanceState; nothing to migrate.");
    return state;
  }
  if (version < 0 || version > 5) return Fail(platform::Errorf("Unexpected schema version: %d", version));
  // The steps that get this pointer test it themselves and return an error when it is null.
  const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
  // The steps rewrite a copy: the stored state stays as it was when one fails.
  InstanceState work = state;
  // The bound is inclusive: a state of version 3 runs the steps for 3, 4 and 5 and ends at version
  // 6.
  for (int v = version; v <= 5; ++v) {
    logPrintf("[INFO] Found Compute Instance State v%d; migrating to v%d", v, v + 1);
    // Each step takes the working state by move, so it holds nothing dependable until the result
    // is put back below.
    Result<InstanceState> next = v == 0   ? migrateStateV0toV1(std::move(work))
                                 : v == 1 ? migrateStateV1toV2(std::move(work))
                                 : v == 2 ? migrateStateV2toV3(std::move(work))
                                 : v == 3 ? migrateStateV3toV4(std::move(work), config)
                                 : v == 4 ? migrateStateV4toV5(std::move(work), config)
                                          : migrateStateV5toV6(std::move(work));
    if (!next) return Fail(next.error());
    work = std::move(*next);
  }
  return work;
}

// Turns metadata from a list of maps into one map: "metadata.0.foo" becomes "metadata.foo".
Result<InstanceState> migrateStateV0toV1(InstanceState is) {
  LogBefore(is);
  // The count has only two parts and would fail the format check in the loop.
  is.attributes.erase("metadata.#");
  // New keys are gathered apart, because they also start with "metadata." and the loop could meet
  // them and reject them as malformed.
  FlatMap collected;
  for (auto it = is.attributes.begin(); it != is.attributes.end();) {
    if (!it->first.starts_with("metadata.")) {
      ++it;
      continue;
    }
    // The limit of 3 keeps dots inside a metadata key: "metadata.0.a.b" becomes "metadata.a.b".
    std::vector<std::string> parts = Split(it->first, '.', 3);
    if (parts.size() != 3 || !ParseInt(parts[1]))
      return Fail(platform::Errorf("migration error: found metadata key in unexpected format: %s", it->first));
    collected["metadata." + parts[2]] = it->second;
    it = is.attributes.erase(it);
  }
  for (auto& [k, v] : collected) is.attributes[k] = v;
  LogAfter(is);
  return is;
}

// Rekeys each scope from its list position to its set code, so "service_account.0.scopes.1"
// becomes "service_account.0.scopes." followed by the code.
Result<InstanceState> migrateStateV1toV2(InstanceState is) {
  LogBefore(is);
  std::map<std::string, std::vector<std::string>> scopes;  // by account index
  for (auto it = is.attributes.begin(); it != is.attributes.end();) {
    const std::string& k = it->first;
    // Counts and emails keep their keys, so they are passed over before the format check.
    if (!k.starts_with("service_account.") || k == "service_account.#" || k.ends_with(".scopes.#") ||
        k.ends_with(".email")) {
      ++it;
      continue;
    }
    std::vector<std::string> parts = Split(k, '.');
    if (parts.size() != 4 || !ParseInt(parts[1]))
      return Fail(platform::Errorf("migration error: found scope key in unexpected format: %s", k));
    // The value has to be taken before the erase, which also ends the life of the key that k
    // refers to.
    scopes[parts[1]].push_back(it->second);
    it = is.attributes.erase(it);
  }
  for (const auto& [index, list] : scopes)
    for (const std::string& scope : list) {
      // The code comes from the shared scope hash and not from the old position, so the order of
      // the scopes no longer matters.
      const auto code = platform::vz::SetCode(core::stringScopeHashcode(platform::vz::Value(scope)));
      is.attributes[Sprintf("service_account.%s.scopes.%d", index, code)] = scope;
    }
  LogAfter(is);
  return is;
}

Result<InstanceState> migrateStateV2toV3(InstanceState is) {
  LogBefore(is);
  // Set without a look at the map, so a value already there is replaced.
  is.attributes["create_timeout"] = "4";
  LogAfter(is);
  return is;
}

// Reads the live instance, using the state's id as its name. Location is settled before the
// provider is checked, so a missing project or zone is reported first.
Result<json> getInstanceFromInstanceState(const core::Config* config, const InstanceState& is) {
  TV_TRY(std::string project, LocationOf(config, is, "project"));
  TV_TRY(std::string zone, LocationOf(config, is, "zone"));
  if (!config || !config->clientCompute) return Fail("the provider is not configured");
  auto inst = config->clientCompute->Call(
      config->context, "instances.get", {.path = {{"project", project}, {"zone", zone}, {"instance", is.id}}});
  if (!inst) return Fail(platform::Errorf("error reading instance: %w", inst.error()));
  return *inst;
}

// Lists the disks of the instance's zone, because the image a disk was made from is looked up in
// the disk's own record.
Result<std::vector<json>> getAllDisksFromInstanceState(const core::Config* config, const InstanceState& is) {
  TV_TRY(std::string project, LocationOf(config, is, "project"));
  TV_TRY(std::string zone, LocationOf(config, is, "zone"));
  if (!config || !config->clientCompute) return Fail("the provider is not configured");
  auto all = config->clientCompute->rest().ListAll(config->context, "disks.list",
                                                   {.path = {{"project", project}, {"zone", zone}}});
  if (!all) return Fail(platform::Errorf("error reading disks: %w", all.error()));
  return *all;
}

// Picks the search by the first clue the old entry has: disk name, device name, raw key, then
// auto-delete with image. The first clue present decides; if its search fails, the later ones are
// not tried.
Result<json> getDiskFromAttributes(const core::Config* config, json& instance,
                                   const std::map<std::string, json>& allDisks, const FlatMap& attributes,
                                   int index) {
  auto attr = [&](const char* field) { return Attr(attributes, Sprintf("disk.%d.%s", index, field)); };
  if (std::string source = attr("disk"); !source.empty()) return getDiskFromSource(instance, source);
  if (std::string device = attr("device_name"); !device.empty()) return getDiskFromDeviceName(instance, device);
  if (std::string key = attr("disk_encryption_key_raw"); !key.empty()) return getDiskFromEncryptionKey(instance, key);
  // Needed by the image search alone, so an unreadable flag does no harm to entries found by a
  // stronger clue.
  std::optional<bool> autoDelete = ParseBool(attr("auto_delete"));
  if (!autoDelete) return Fail(platform::Errorf("error parsing auto_delete attribute of disk %d", index));
  std::string project;
  if (auto it = attributes.find("project"); it != attributes.end())
    project = it->second;
  else if (config)
    project = config->Project;
  return getDiskFromAutoDeleteAndImage(config, instance, allDisks, *autoDelete, attr("image"), project);
}

// Splits the old "disk" list into boot_disk, scratch_disk and attached_disk entries. Live data is
// fetched before the map is touched, and the old entries are deleted only after the last of them
// has been read.
Result<InstanceState> migrateStateV3toV4(InstanceState is, const core::Config* config) {
  LogBefore(is);
  FlatMap& a = is.attributes;
  auto live = getInstanceFromInstanceState(config, is);
  if (!live) return Fail(platform::Errorf("migration error: %w", live.error()));
  // A local copy that the image search shrinks as it hands out disks, so it must live across the
  // whole loop.
  json instance = std::move(*live);
  auto listed = getAllDisksFromInstanceState(config, is);
  if (!listed) return Fail(platform::Errorf("migration error: %w", listed.error()));
  std::map<std::string, json> allDisks;
  // Keyed by name to fit the last segment of a source link, which is what the image search looks
  // up.
  for (json& disk : *listed) allDisks.emplace(core::memberText(disk, "name"), std::move(disk));

  const bool hasBootDisk = Attr(a, "boot_disk.#") == "1";
  // Counting starts from the entries already there, so new ones are appended: with
  // "attached_disk.#" at "2" the next becomes attached_disk.2.
  TV_TRY(int scratchDisks, Count(a, "scratch_disk.#"));
  TV_TRY(int attachedDisks, Count(a, "attached_disk.#"));
  TV_TRY(int disks, Count(a, "disk.#"));

  for (int i = 0; i < disks; ++i) {
    auto old = [&](const char* field) { return Attr(a, Sprintf("disk.%d.%s", i, field)); };
    // Entry 0 is the boot disk only if the state has none yet; otherwise it is handled like the
    // other entries.
    if (!hasBootDisk && i == 0) {
      a["boot_disk.#"] = "1";
      if (old("scratch") == "true") return Fail("migration error: found scratch disk at index 0");
      // Source and device name come from the live disk marked as boot. If no disk is marked, these
      // two attributes stay unset.
      for (const json& disk : Disks(instance)) {
        if (!BoolMember(disk, "boot")) continue;
        // The boot disk stores the bare name, while attached disks below store the source as the
        // instance gives it.
        a["boot_disk.0.source"] = core::lastPathSegment(core::memberText(disk, "source"));
        a["boot_disk.0.device_name"] = core::memberText(disk, "deviceName");
        break;
      }
      a["boot_disk.0.auto_delete"] = old("auto_delete");
      a["boot_disk.0.disk_encryption_key_raw"] = old("disk_encryption_key_raw");
      a["boot_disk.0.disk_encryption_key_sha256"] = old("disk_encryption_key_sha256");
      // A size of "0" counts as not set. Each of the three values sets the block's count itself,
      // so the block appears as soon as one is present and not otherwise.
      if (std::string size = old("size"); !size.empty() && size != "0") {
        a["boot_disk.0.initialize_params.#"] = "1";
        a["boot_disk.0.initialize_params.0.size"] = size;
      }
      if (std::string type = old("type"); !type.empty()) {
        a["boot_disk.0.initialize_params.#"] = "1";
        a["boot_disk.0.initialize_params.0.type"] = type;
      }
      if (std::string image = old("image"); !image.empty()) {
        a["boot_disk.0.initialize_params.#"] = "1";
        a["boot_disk.0.initialize_params.0.image"] = image;
      }
      continue;
    }
    if (old("scratch") == "true") {
      if (old("auto_delete") != "true")
        return Fail("migration error: attempted to migrate scratch disk where auto_delete is not true");
      // The old entry's interface is not consulted; each migrated scratch disk gets this one.
      a[Sprintf("scratch_disk.%d.interface", scratchDisks)] = "SCSI";
      ++scratchDisks;
      continue;
    }
    auto disk = getDiskFromAttributes(config, instance, allDisks, a, i);
    if (!disk) return Fail(platform::Errorf("migration error: %w", disk.error()));
    a[Sprintf("attached_disk.%d.source", attachedDisks)] = core::memberText(*disk, "source");
    a[Sprintf("attached_disk.%d.device_name", attachedDisks)] = core::memberText(*disk, "deviceName");
    // Key and digest are carried over from the old entry; only source and device name come from
    // the live disk.
    a[Sprintf("attached_disk.%d.disk_encryption_key_raw", attachedDisks)] = old("disk_encryption_key_raw");
    a[Sprintf("attached_disk.%d.disk_encryption_key_sha256", attachedDisks)] = old("disk_encryption_key_sha256");
    ++attachedDisks;
  }
  // Removes "disk.#" too, which turns the following step into a no-op. Keys such as
  // "boot_disk.0.source" do not start with "disk." and stay.
  for (auto it = a.begin(); it != a.end();) it = it->first.starts_with("disk.") ? a.erase(it) : std::next(it);
  // Written only above zero, so a state without such disks gains no count attribute.
  if (scratchDisks > 0) a["scratch_disk.#"] = std::to_string(scratchDisks);
  if (attachedDisks > 0) a["attached_disk.#"] = std::to_string(attachedDisks);
  LogAfter(is);
  return is;
}

// Repeats the disk split for a version 4 state that still has "disk.#". After a normal run of that
// split the count is gone, so the state passes through without any request.
Result<InstanceState> migrateStateV4toV5(InstanceState is, const core::Config* config) {
  if (!Attr(is.attributes, "disk.#").empty()) return migrateStateV3toV4(std::move(is), config);
  return is;
}

// Drops an initialize_params block that says nothing: count "1" with size "0" and no type or image
// becomes count "0" with the size key removed. One real value is enough to keep the block.
Result<InstanceState> migrateStateV5toV6(InstanceState is) {
  LogBefore(is);
  FlatMap& a = is.attributes;
  const std::string size = Attr(a, "boot_disk.0.initialize_params.0.size");
  if (Attr(a, "boot_disk.0.initialize_params.#") == "1" && (size.empty() || size == "0") &&
      Attr(a, "boot_disk.0.initialize_params.0.type").empty() &&
      Attr(a, "boot_disk.0.initialize_params.0.image").empty()) {
    a["boot_disk.0.initialize_params.#"] = "0";
    a.erase("boot_disk.0.initialize_params.0.size");
    a.erase("boot_disk.0.initialize_params.0.type");
    a.erase("boot_disk.0.initialize_params.0.image");
  }
  LogAfter(is);
  return is;
}

}  // namespace provider::instances
