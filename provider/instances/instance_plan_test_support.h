// Test support: the instance definition in a provider whose create stores
// the planned instance as a read would (every computed value known, zero
// values for those the plan left unknown) after handing the resource data to
// a hook, and a fully configured instance.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/vz/harness.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/set.h"
#include "provider/core/config.h"
#include "provider/core/provider.h"
#include "provider/instances/resource_compute_instance.h"

namespace provider::instances::plantest {

using nlohmann::json;
using platform::vz::Value;

using CreateHook = std::function<platform::Status(platform::vz::ResourceData& d, const core::Config& config)>;

// The value with every field of the schema present: computed ones that the
// plan left unknown take their type's zero value, blocks recursively.
inline Value Complete(const platform::vz::Schema& s, Value v) {
  using platform::vz::ValueType;
  // Null is replaced before the block test below, so that test sees a value of the schema's type.
  // Known values pass through unchanged.
  if (v.is_null()) v = platform::vz::ZeroValue(s.type);
  // Only blocks need descending into; a list of plain values is returned as it is.
  if (s.block && v.is_array())
    for (Value& item : v) {
      // Indexing by key would turn a null item into an object and throw on other types, so items
      // that are not objects are left alone.
      if (!item.is_object()) continue;
      // The loop follows the schema's fields, not the item's keys, which is what adds the missing
      // ones: an interface given only as {"network": "default"} gains an entry for each other
      // field of its block. A nested block goes through the same call.
      for (const auto& [k, field] : *s.block) item[k] = Complete(field, item.contains(k) ? item[k] : Value());
    }
  return v;
}

// Completes and stores the top-level fields one by one and sets the id last, so a field that
// cannot be stored leaves the id unset. The name must be a string. The id's project and zone are
// fixed text and do not follow the configured zone.
inline platform::Status StoreAsRead(platform::vz::ResourceData& d) {
  for (const auto& [k, field] : d.Fields()) TV_TRY_STATUS(d.Set(k, Complete(field, d.Get(k))));
  d.SetId(platform::Sprintf("projects/p/zones/z/instances/%s", d.Get("name").get<std::string>()));
  return platform::Ok();
}

// Keeps the real schema and replaces the operations, so plans are computed from the true
// definition while no request is sent by the replaced ones. The hook may be empty; it is copied
// into the closure, which outlives this call.
inline std::shared_ptr<platform::vz::Resource> InstanceForPlans(CreateHook hook = nullptr) {
  auto r = resourceComputeInstance();
  r->create = [hook](platform::vz::ResourceData& d, const platform::vz::Meta& meta) -> platform::Status {
    if (hook) {
      // The config is looked up only for the hook, so without a hook the create does not depend on
      // it.
      const core::Config* config = platform::vz::MetaAs<core::Config>(meta);
      if (!config) return platform::Fail("the provider is not configured");
      // A failing hook returns before anything is stored, so the apply reports its error and no id
      // is set.
      TV_TRY_STATUS(hook(d, *config));
    }
    return StoreAsRead(d);
  };
  // The plan runs the create it stands for as its check (the provider's
  // runner), not the instance's.
  r->check_create = nullptr;
  // Leaves the data untouched, so a refresh keeps what the last create or update stored.
  r->read = [](platform::vz::ResourceData&, const platform::vz::Meta&) { return platform::Ok(); };
  // Stores the planned values as the create does but does not call the hook: a hook sees creates
  // only, never updates.
  r->update = [](platform::vz::ResourceData& d, const platform::vz::Meta&) { return StoreAsRead(d); };
  r->delete_ = [](platform::vz::ResourceData&, const platform::vz::Meta&) { return platform::Ok(); };
  return r;
}

// A harness over that definition, configured with project "p", region
// "r1" and zone "r1-a".
inline platform::vz::Harness InstanceHarness(CreateHook hook = nullptr) {
  auto p = core::providerWithoutTables();
  // The definition has to be in the provider before the harness is built from it under the same
  // type name.
  p->resources.emplace("zentara_compute_instance", *InstanceForPlans(std::move(hook)));
  platform::vz::Harness h(*p, "zentara_compute_instance");
  (void)h.Configure({{"access_token", "t"}, {"project", "p"}, {"region", "r1"}, {"zone", "r1-a"}});
  return h;
}

// Sets no zone or project, so these come from the provider settings. Each call builds a new value,
// which callers are free to change; the expand tests overwrite top-level keys in it.
inline json MinimalInstance() {
  return {{"name", "vm"},
          {"machine_type", "n1-standard-1"},
          {"boot_disk", {{{"initialize_params", {{{"image", "debian-9"}}}}}}},
          {"network_interface", {{{"network", "default"}}}}};
}

// Every block, eight attached disks.
inline json FullInstance() {
  json attached = json::array();
  // Modes alternate with the index: data-0 is READ_WRITE, data-1 is READ_ONLY, and so on to
  // data-7, giving four of each.
  for (int i = 0; i < 8; ++i)
    attached.push_back({{"source", platform::Sprintf("projects/p/zones/r1-a/disks/data-%d", i)},
                        {"device_name", platform::Sprintf("data-%d", i)},
                        {"mode", i % 2 ? "READ_ONLY" : "READ_WRITE"}});
  // References are written in mixed forms on purpose of coverage: "sub" and "debian-9" are bare
  // names, while the second interface and the disk sources are paths. The first interface sets
  // both network and subnetwork, the second a subnetwork alone.
  return {
      {"name", "vm"},
      {"machine_type", "n1-standard-4"},
      {"zone", "r1-a"},
      {"description", "a fully configured instance"},
      {"hostname", "vm.example.internal"},
      {"can_ip_forward", true},
      {"deletion_protection", false},
      {"allow_stopping_for_update", true},
      {"enable_display", true},
      {"min_cpu_platform", "Intel Skylake"},
      {"desired_status", "RUNNING"},
      {"boot_disk",
       {{{"auto_delete", true},
         {"device_name", "boot"},
         {"kms_key_self_link", "projects/p/locations/global/keyRings/r/cryptoKeys/k"},
         {"mode", "READ_WRITE"},
         {"initialize_params", {{{"size", 50}, {"type", "pd-ssd"}, {"image", "debian-9"}, {"labels", {{"disk", "boot"}}}}}}}}},
      {"attached_disk", attached},
      {"scratch_disk", {{{"interface", "SCSI"}}, {{"interface", "NVME"}}}},
      {"network_interface",
       {{{"network", "default"},
         {"subnetwork", "sub"},
         {"subnetwork_project", "p"},
         {"network_ip", "10.0.0.2"},
         {"access_config", {{{"nat_ip", "203.0.113.7"}, {"network_tier", "PREMIUM"}, {"public_ptr_domain_name", "vm.example.com."}}}},
         {"alias_ip_range", {{{"ip_cidr_range", "/24"}, {"subnetwork_range_name", "pods"}}}}},
        {{"subnetwork", "projects/p/regions/r1/subnetworks/other"}}}},
      {"service_account", {{{"email", "vm@p.iam.zentaraserviceaccount.com"}, {"scopes", {"cloud-platform", "compute-ro", "userinfo-email"}}}}},
      {"scheduling",
       {{{"on_host_maintenance", "TERMINATE"},
         {"automatic_restart", false},
         {"preemptible", false},
         {"node_affinities",
          {{{"key", "compute.example.com/node-group-name"}, {"operator", "IN"}, {"values", {"group-a", "group-b"}}},
           {{"key", "env"}, {"operator", "NOT_IN"}, {"values", {"test"}}}}}}}},
      {"shielded_instance_config", {{{"enable_secure_boot", true}, {"enable_vtpm", true}, {"enable_integrity_monitoring", true}}}},
      {"guest_accelerator", {{{"count", 2}, {"type", "accelerator-k80"}}}},
      {"tags", {"web", "ssh", "prod"}},
      {"labels", {{"env", "prod"}, {"team", "infra"}}},
      {"metadata", {{"ssh-keys", "user:ssh-ed25519 AAAA"}, {"enable-oslogin", "TRUE"}}},
      {"metadata_startup_script", "#!/bin/sh\necho started\n"},
      {"resource_policies", {"projects/p/regions/r1/resourcePolicies/daily"}},
  };
}

}  // namespace provider::instances::plantest
