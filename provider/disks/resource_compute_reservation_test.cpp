/*
 * Checks the reservation's create request, its in-place resize, its forced replacement and its
 * import against a fake cloud. The fixture installs its own resize handler that writes the new
 * count into the stored record, so a read after the resize returns what was asked for. The first
 * test builds on its own earlier steps: the count goes from 2 to 5, then a failed resize must
 * leave it at 5.
 */
#include "provider/disks/resource_compute_reservation.h"

#include <gtest/gtest.h>

#include "provider/disks/disk_test_support.h"

namespace provider::disks {
namespace {

using nlohmann::json;
using torvane_testing::fakecloud::Answer;

// The local disk names no interface, so that the default has to supply it.
json Reservation(int count, const std::string& machine = "n1-standard-1") {
  return {{"name", "r"},
          {"zone", "north1-a"},
          {"specific_reservation",
           {{{"count", count},
             {"instance_properties", {{{"machine_type", machine}, {"local_ssds", {{{"disk_size_gb", 375}}}}}}}}}}};
}

class ReservationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(disktest::StartDisk(f, kComputeReservation));
    // The resize verb sets the reserved count.
    f.cloud->Handle("reservations.resize", [](const torvane_testing::fakecloud::Recorded& r,
                                              torvane_testing::fakecloud::FakeCloud& cloud) {
      // Drops the leading slash and the trailing "/resize":
      // "/compute/v1/projects/p/zones/north1-a/reservations/r/resize" gives the key
      // "compute/v1/projects/p/zones/north1-a/reservations/r".
      const std::string path = r.path.substr(1, r.path.size() - 1 - std::string("/resize").size());
      json stored = cloud.Resource(path).value_or(json::object());
      // Only the count is overwritten, so the shape stored by the create survives the resize.
      stored["specificReservation"]["count"] = json::parse(r.body)["specificSkuCount"];
      cloud.Put(path, stored);
      // The operation is reported as already done, so there is nothing left to wait for.
      return Answer::JSON({{"kind", "compute#operation"}, {"name", "resize-1"}, {"status", "DONE"}});
    });
  }
  core::EngineFixture f;
};

TEST_F(ReservationTest, CreateSendsTheShapeAndACountChangeIsOneResize) {
  auto applied = f.h->Apply(Reservation(2));
  ASSERT_TRUE(applied) << applied.error().Message();
  const json sent = f.Sent("reservations.create");
  EXPECT_EQ(sent["zone"], "projects/p/global/zones/north1-a");
  EXPECT_FALSE(sent.contains("specificReservationRequired")) << "false is not sent";
  EXPECT_EQ(sent["specificReservation"]["instanceProperties"]["localSsds"],
            (json{{{"interface", "SCSI"}, {"diskSizeGb", 375}}}));
  EXPECT_EQ(f.h->State()->id, "projects/p/zones/north1-a/reservations/r");

  // Clears away the create, which would otherwise show up among the writes below.
  f.cloud->ClearRequests();
  auto resized = f.h->Apply(Reservation(5));
  ASSERT_TRUE(resized) << resized.error().Message();
  std::vector<std::string> writes;
  // Reads and operation polls are left out, since the claim is about writes alone: one resize and
  // no second create.
  for (const std::string& m : f.Methods())
    if (m != "operations.get" && m != "reservations.get") writes.push_back(m);
  EXPECT_EQ(writes, (std::vector<std::string>{"reservations.resize"}));
  EXPECT_EQ(f.Sent("reservations.resize"), (json{{"specificSkuCount", 5}}));

  // A failing resize keeps the stored count.
  f.cloud->Script({.method = "reservations.resize"}, Answer::Error(400, "no capacity", "invalid"));
  EXPECT_FALSE(f.h->Apply(Reservation(7)));
  EXPECT_EQ(f.h->Get("specific_reservation.0.count"), 5);

  // Both the count and the machine type change here, and the machine type wins: the plan is a
  // replacement, not a resize.
  auto reshaped = f.h->Plan(Reservation(6, "n1-standard-2"));
  ASSERT_TRUE(reshaped);
  EXPECT_TRUE(reshaped->RequiresNew());
}

TEST_F(ReservationTest, ACountOfZeroIsRefusedAndAnImportTakesTheDefaults) {
  // Zero falls below the field's minimum of 1 and is refused while planning, before a request goes
  // out.
  EXPECT_FALSE(f.h->Plan(Reservation(0)));
  EXPECT_TRUE(f.cloud->Requests().empty());
  // The record leaves out the specific_reservation_required flag and gives the count as text, so
  // the import has to supply false for the one and convert the other.
  f.cloud->Put("compute/v1/projects/p/zones/north1-a/reservations/bare",
               {{"name", "bare"}, {"specificReservation", {{"count", "3"}}}});
  ASSERT_TRUE(f.h->Import("bare"));
  ASSERT_TRUE(f.h->Exists());
  EXPECT_EQ(f.h->State()->id, "projects/p/zones/north1-a/reservations/bare");
  EXPECT_EQ(f.h->Get("specific_reservation.0.count"), 3) << "a count read as text is an integer";
  EXPECT_EQ(f.h->Attr("specific_reservation_required"), "false");
}

}  // namespace
}  // namespace provider::disks
