/*
 * Takes one reservation through its whole life on a fake cloud: create, three updates, two plans
 * that must replace it, import by three spellings of its id, and destroy. Each step starts from
 * the state the step before it left, so the order of the blocks matters. The checks cover the
 * requests sent as well as the stored id.
 */
#include "provider/analytics/resource_stavrum_reservation_reservation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provider/analytics/analytics_test_support.h"

namespace provider::analytics {
namespace {

using core::EngineFixture;
using nlohmann::json;
using ::testing::ElementsAre;

TEST(StavrumReservation, CreatesByNameAndMasksTheChangedFields) {
  EngineFixture f;
  ASSERT_TRUE(f.Start(kStavrumReservation, {{"StavrumReservationBasePath", "reservation/v1/"}}));
  ASSERT_TRUE(f.h->Apply({{"name", "n"}, {"slot_capacity", 100}}));
  EXPECT_THAT(analyticstest::Trace(*f.cloud),
              ElementsAre("POST /reservation/v1/projects/p/locations/US/reservations?reservationId=n",
                          "GET /reservation/v1/projects/p/locations/US/reservations/n"));
  // The name travels in the query as reservationId, so the body holds the capacity alone.
  EXPECT_EQ(f.Sent("reservations.create"), (json{{"slotCapacity", 100}})) << "false is left out";
  EXPECT_EQ(f.h->State()->id, "projects/p/locations/US/reservations/n");
  auto again = f.h->Plan({{"name", "n"}, {"slot_capacity", 100}});
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_TRUE(again->Empty()) << "the answer leaves false out";

  // Each row is applied on top of the one before. Row two keeps 200 slots, so slotCapacity is in
  // the body but not in the mask, while the switch back to false is in the mask but not in the
  // body.
  const struct {
    json config;
    const char* mask;
    json body;
  } updates[] = {
      {{{"name", "n"}, {"slot_capacity", 200}, {"ignore_idle_slots", true}},
       "slotCapacity,ignoreIdleSlots",
       {{"slotCapacity", 200}, {"ignoreIdleSlots", true}}},
      {{{"name", "n"}, {"slot_capacity", 200}, {"ignore_idle_slots", false}}, "ignoreIdleSlots", {{"slotCapacity", 200}}},
      {{{"name", "n"}, {"slot_capacity", 0}}, "slotCapacity", json::object()},
  };
  for (const auto& u : updates) {
    SCOPED_TRACE(u.mask);
    ASSERT_TRUE(f.h->Apply(u.config));
    auto patches = f.Calls("reservations.patch");
    ASSERT_FALSE(patches.empty());
    EXPECT_EQ(patches.back().path, "/reservation/v1/projects/p/locations/US/reservations/n");
    EXPECT_EQ(core::Query(patches.back(), "updateMask"), u.mask);
    // A patch whose changed values are all left out, as with capacity 0, may show up as null here;
    // it counts as an empty object.
    json sent = f.Sent("reservations.patch");
    EXPECT_EQ(sent.is_null() ? json::object() : sent, u.body);
  }

  // Capacity stays at the 0 of the last update, so the name or the location alone must force the
  // replacement.
  for (const json& moved : {json{{"name", "m"}, {"slot_capacity", 0}},
                            json{{"name", "n"}, {"slot_capacity", 0}, {"location", "EU"}}}) {
    auto plan = f.h->Plan(moved);
    ASSERT_TRUE(plan) << plan.error().Message();
    EXPECT_TRUE(plan->RequiresNew()) << moved.dump();
  }

  for (const char* id : {"projects/p/locations/US/reservations/n", "p/US/n", "US/n"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(f.h->Import(id));
    EXPECT_EQ(f.h->State()->id, "projects/p/locations/US/reservations/n");
  }
  ASSERT_TRUE(f.h->Destroy());
  // The import below succeeds although the reservation is gone; what shows the loss is that no
  // state remains.
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Import("US/n"));
  EXPECT_FALSE(f.h->Exists()) << "a read answered 404 means gone";
}

}  // namespace
}  // namespace provider::analytics
