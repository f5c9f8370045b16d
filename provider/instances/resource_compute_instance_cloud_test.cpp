#include <gtest/gtest.h>

#include "provider/instances/instance_cloud_test_support.h"
#include "provider/instances/resource_compute_instance.h"

namespace provider::instances {
namespace {

using cloudtest::Answer;
using cloudtest::json;

class InstanceOps : public cloudtest::InstanceCloudTest {
 protected:
  void SetUp() override {
    InstanceCloudTest::SetUp();
    cloud->Put("projects/p/zones/z", {{"name", "z"}});
    cloud->Put("projects/p/global/images/family/fam",
               {{"name", "fam-v1"}, {"selfLink", cloud->URL() + "compute/v1/projects/p/global/images/fam-v1"}});
    cloud->Put("projects/p/zones/z/disks/boot", {{"name", "boot"}, {"type", "projects/p/zones/z/diskTypes/pd-ssd"},
                                                {"sizeGb", "10"}, {"sourceImage", "projects/p/global/images/fam-v1"}});
  }
  json Config() const {
    return {{"name", "i"},
            {"machine_type", "n1-standard-1"},
            {"boot_disk", {{{"initialize_params", {{{"image", "p/fam"}, {"type", "pd-ssd"}}}}}}},
            {"scratch_disk", {{{"interface", "SCSI"}}}},
            {"attached_disk", {{{"source", "a1"}}, {{"source", "projects/p/zones/z/disks/a2"}}}},
            {"network_interface", {{{"network", "default"}}}},
            {"tags", {"web"}},
            {"labels", {{"team", "x"}}},
            {"service_account", {{{"scopes", {"userinfo-email"}}}}}};
  }
};

TEST_F(InstanceOps, CreateSendsOneBetaInsertInDiskOrder) {
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto applied = h.Apply(Config());
  ASSERT_TRUE(applied) << applied.error().Message();
  ASSERT_FALSE(Trace().empty());
  EXPECT_EQ(Trace()[0], "GET projects/p/zones/z");
  std::vector<json> inserts;
  for (const auto& r : cloud->Requests())
    if (r.http_method == "POST" && r.path == "/compute/v1/projects/p/zones/z/instances") inserts.push_back(json::parse(r.body));
  ASSERT_EQ(inserts.size(), 1u);
  const json body = inserts[0];
  EXPECT_EQ(body["canIpForward"], false);
  EXPECT_EQ(body["deletionProtection"], false);
  EXPECT_EQ(body["machineType"], "projects/p/zones/z/machineTypes/n1-standard-1");
  ASSERT_EQ(body["disks"].size(), 4u) << body.dump();
  EXPECT_EQ(body["disks"][0]["boot"], true);
  EXPECT_EQ(body["disks"][0]["initializeParams"]["diskType"], "projects/p/zones/z/diskTypes/pd-ssd");
  EXPECT_EQ(body["disks"][0]["initializeParams"]["sourceImage"], "projects/p/global/images/family/fam");
  EXPECT_EQ(body["disks"][1],
            (json{{"autoDelete", true},
                  {"type", "SCRATCH"},
                  {"interface", "SCSI"},
                  {"initializeParams", {{"diskType", "projects/p/zones/z/diskTypes/local-ssd"}}}}));
  EXPECT_EQ(body["disks"][2]["source"], "projects/p/zones/z/disks/a1");
  EXPECT_EQ(body["disks"][3]["source"], "projects/p/zones/z/disks/a2");
  EXPECT_EQ(body["scheduling"]["automaticRestart"], true) << body.dump();
  EXPECT_EQ(body["tags"]["items"], json::array({"web"}));
  EXPECT_EQ(body["labels"], (json{{"team", "x"}}));
  EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i");
  EXPECT_TRUE(Sent("instances.get").size() >= 1u);
}

TEST_F(InstanceOps, DesiredStatusWaitsOnTheFakeClock) {
  json config = Config();
  config["desired_status"] = "RUNNING";
  cloud->Script({.method = "instances.get"}, Answer::JSON({{"name", "i"}, {"status", "PROVISIONING"}}), 1);
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  // The route's record carries no status: put one in once the insert stored it.
  cloud->Script({.method = "instances.get"}, Answer::JSON({{"name", "i"}, {"id", "1"}, {"status", "RUNNING"}}), 5);
  auto applied = h.Apply(config);
  ASSERT_TRUE(applied) << applied.error().Message();
  EXPECT_EQ(h.Attr("desired_status"), "RUNNING");
}

TEST_F(InstanceOps, AFailedInsertOperationClearsTheId) {
  cloud->ScriptOperation({.error = json{{"errors", {{{"code", "QUOTA_EXCEEDED"}, {"message", "no quota"}}}}}});
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  auto applied = h.Apply(Config());
  ASSERT_FALSE(applied);
  EXPECT_FALSE(h.Exists());
}

TEST_F(InstanceOps, DeletionProtectionRefusesBeforeAnyRequest) {
  json config = Config();
  config["deletion_protection"] = true;
  platform::vz::Harness h = HarnessFor("zentara_compute_instance");
  ASSERT_TRUE(h.Apply(config));
  cloud->ClearRequests();
  platform::Status destroyed = h.Destroy();
  ASSERT_FALSE(destroyed);
  EXPECT_EQ(destroyed.error().Message(),
            "Cannot delete instance i: instance Deletion Protection is enabled. Set deletion_protection to false for "
            "this resource and run \"varozudaz apply\" before attempting to delete it.");
  EXPECT_TRUE(cloud->Requests().empty());
}

TEST_F(InstanceOps, ImportGivesTheFullId) {
  platform::vz::Harness made = HarnessFor("zentara_compute_instance");
  ASSERT_TRUE(made.Apply(Config()));
  for (const char* id : {"p/z/i", "i", "projects/p/zones/z/instances/i"}) {
    platform::vz::Harness h = HarnessFor("zentara_compute_instance");
    platform::Status imported = h.Import(id);
    ASSERT_TRUE(imported) << id << ": " << imported.error().Message();
    EXPECT_EQ(h.State()->id, "projects/p/zones/z/instances/i") << id;
  }
}

}  // namespace
}  // namespace provider::instances
