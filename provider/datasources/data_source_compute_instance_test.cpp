/*
 * Runs the instance lookup against a fake cloud and compares the resulting state, id, connection
 * details and error texts. One shared instance document feeds the successful reads; the failing
 * reads need none. Two tests go through the provider harness, while the connection test calls the
 * read function directly on its own ResourceData.
 */
#include "provider/datasources/data_source_compute_instance.h"

#include <gtest/gtest.h>

#include "platform/vz/resource_data.h"
#include "provider/datasources/resource_lookup_test_support.h"

namespace provider::datasources {
namespace {

using nlohmann::json;

// Leaves out tags, displayDevice, shieldedVmConfig and any access configuration on the interface,
// so the tests can also check what the read does when these are absent.
json Instance() {
  // Links use the beta path, as the beta client would return them, which makes the rewrite to v1
  // visible in the assertions.
  const std::string beta = "https://x/compute/beta/projects/p/zones/z/";
  return {
      {"name", "i"},
      {"id", "1234567890123"},
      {"zone", "https://x/compute/beta/projects/p/zones/z"},
      {"selfLink", beta + "instances/i"},
      {"machineType", beta + "machineTypes/n1-standard-1"},
      {"status", "RUNNING"},
      {"metadata", {{"fingerprint", "mf"}, {"items", {{{"key", "k"}, {"value", "v"}}}}}},
      {"labels", {{"env", "test"}}},
      {"networkInterfaces",
       {{{"name", "nic0"}, {"network", "https://x/compute/v1/projects/p/global/networks/default"},
         {"networkIP", "10.0.0.5"}}}},
      {"disks",
       {{{"boot", true},
         {"type", "PERSISTENT"},
         {"source", beta + "disks/boot"},
         {"deviceName", "boot"},
         {"mode", "READ_WRITE"},
         {"diskEncryptionKey", {{"kmsKeyName", "projects/p/locations/l/keyRings/r/cryptoKeys/k/cryptoKeyVersions/1"}}}},
        {{"type", "SCRATCH"}, {"interface", "NVME"}, {"deviceName", "s0"}},
        {{"type", "SCRATCH"}, {"interface", "SCSI"}, {"deviceName", "s1"}},
        {{"type", "PERSISTENT"},
         {"source", beta + "disks/data"},
         {"deviceName", "data"},
         {"mode", "READ_ONLY"},
         {"diskEncryptionKey",
          {{"sha256", "abc"}, {"kmsKeyName", "projects/p/locations/l/keyRings/r/cryptoKeys/k/cryptoKeyVersions/3"}}}}}},
  };
}

// Every competing input is wrong on purpose: the provider zone is "elsewhere" and the name is
// "other". The read can succeed only by taking project, zone and name from the link.
TEST(ComputeInstanceLookup, ASelfLinkDecidesAndTheDisksKeepTheirOrder) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start({{"zone", "elsewhere"}}));
  f.cloud->Put("compute/beta/projects/p/zones/z/instances/i", Instance());
  f.cloud->Put("compute/v1/projects/p/zones/z/disks/boot", {{"name", "boot"}, {"sizeGb", "10"}});

  auto s = f.Read("zentara_compute_instance",
                  {{"self_link", "https://x/compute/beta/projects/p/zones/z/instances/i"}, {"name", "other"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->id, "projects/p/zones/z/instances/i");
  EXPECT_EQ(StateAt(*s, "name"), "i");
  EXPECT_EQ(StateAt(*s, "zone"), "z");
  EXPECT_EQ(StateAt(*s, "project"), "p");
  EXPECT_EQ(StateAt(*s, "self_link"), "https://www.zentaraapis.com/compute/v1/projects/p/zones/z/instances/i");
  // The id is text in the fixture and has to come through digit for digit.
  EXPECT_EQ(StateAt(*s, "instance_id"), "1234567890123");
  EXPECT_EQ(StateAt(*s, "machine_type"), "n1-standard-1");
  EXPECT_EQ(StateAt(*s, "current_status"), "RUNNING");
  EXPECT_EQ(StateAt(*s, "metadata.k"), "v");
  EXPECT_EQ(StateAt(*s, "metadata_fingerprint"), "mf");
  EXPECT_EQ(StateAt(*s, "labels.env"), "test");

  EXPECT_EQ(StateAt(*s, "boot_disk.#"), "1");
  EXPECT_EQ(StateAt(*s, "boot_disk.0.kms_key_self_link"), "projects/p/locations/l/keyRings/r/cryptoKeys/k");
  // Four disks are split as one boot, two scratch and one attached. NVME before SCSI shows that
  // the answer's order is kept.
  EXPECT_EQ(StateAt(*s, "scratch_disk.#"), "2");
  EXPECT_EQ(StateAt(*s, "scratch_disk.0.interface"), "NVME");
  EXPECT_EQ(StateAt(*s, "scratch_disk.1.interface"), "SCSI");
  EXPECT_EQ(StateAt(*s, "attached_disk.#"), "1");
  EXPECT_EQ(StateAt(*s, "attached_disk.0.source"), "https://www.zentaraapis.com/compute/v1/projects/p/zones/z/disks/data");
  EXPECT_EQ(StateAt(*s, "attached_disk.0.device_name"), "data");
  EXPECT_EQ(StateAt(*s, "attached_disk.0.mode"), "READ_ONLY");
  EXPECT_EQ(StateAt(*s, "attached_disk.0.disk_encryption_key_sha256"), "abc");
  // The attached disk keeps its key version, "/cryptoKeyVersions/3", whereas the boot disk's key
  // above is expected without one.
  EXPECT_EQ(StateAt(*s, "attached_disk.0.kms_key_self_link"),
            "projects/p/locations/l/keyRings/r/cryptoKeys/k/cryptoKeyVersions/3");

  // No tags, display device or shielded configuration in the answer.
  EXPECT_EQ(StateAt(*s, "tags.#"), "<unset>");
  EXPECT_EQ(StateAt(*s, "tags_fingerprint"), "<unset>");
  EXPECT_EQ(StateAt(*s, "enable_display"), "<unset>");
  EXPECT_EQ(StateAt(*s, "shielded_instance_config.#"), "0");

  const std::vector<std::string> requests = f.Requests();
  ASSERT_FALSE(requests.empty());
  // Just the first request is pinned, so the read may make further requests after the instance
  // get.
  EXPECT_EQ(requests.front(), "GET compute/beta/projects/p/zones/z/instances/i");
}

// Calls the read directly because the connection details are checked on the ResourceData itself.
// With no external address in the fixture, the host has to fall back to networkIP.
TEST(ComputeInstanceLookup, TheHostIsTheInternalAddressWithoutAnAccessConfig) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start({{"zone", "z"}}));
  f.cloud->Put("compute/beta/projects/p/zones/z/instances/i", Instance());
  auto source = dataSourceZentaraComputeInstance();
  // The data holds a pointer to the schema inside source, so source must stay alive as long as d.
  platform::vz::ResourceData d = platform::vz::ResourceData::FromValue(&source->schema, json{{"name", "i"}});
  ASSERT_TRUE(source->read(d, f.provider->meta()));
  EXPECT_EQ(d.Id(), "projects/p/zones/z/instances/i");
  EXPECT_EQ(d.ConnInfo(), (std::map<std::string, std::string>{{"host", "10.0.0.5"}, {"type", "ssh"}}));
}

// The provider is started without a zone, so the cases fail at successive points: no name or link,
// a link that cannot be parsed, then a name without a zone. The last case gets as far as the API.
TEST(ComputeInstanceLookup, LookupFailuresAndAMissingInstance) {
  ResourceLookups f;
  ASSERT_TRUE(f.Start());
  auto s = f.Read("zentara_compute_instance", {{"zone", "z"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "must provide either `self_link` or `name`");

  // "instances/i" names neither project nor zone, so it is rejected and does not fall back to the
  // fields.
  s = f.Read("zentara_compute_instance", {{"self_link", "instances/i"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "value instances/i was not a self link");

  s = f.Read("zentara_compute_instance", {{"name", "i"}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "Cannot determine zone: set in this resource, or set provider-level zone.");

  // Nothing was put in the cloud, so the get answers 404; that counts as a successful read with an
  // empty state, not as an error.
  s = f.Read("zentara_compute_instance", {{"name", "gone"}, {"zone", "z"}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_TRUE(s->Empty());
}

}  // namespace
}  // namespace provider::datasources
