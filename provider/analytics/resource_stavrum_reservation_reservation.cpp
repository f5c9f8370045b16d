/*
 * Describes the reservation resource as constant data for the engine: a field table, the accepted
 * import ids and a descriptor that joins them with the URL templates. The placeholders in the
 * templates are filled from the fields and the project, so a field key and its placeholder must be
 * renamed together.
 */
#include "provider/analytics/resource_stavrum_reservation_reservation.h"

#include <nlohmann/json.hpp>

#include "platform/vz/resource_data.h"

namespace provider::analytics {

namespace {

using core::F;
using core::Field;
using core::Kind;

// The service leaves false out: an answer without the member reads as the
// default, so that the next plan does not set it again.
nlohmann::json flattenStavrumReservationReservationIgnoreIdleSlots(const nlohmann::json& v, platform::vz::ResourceData&,
                                                                 const core::Config&) {
  // Null stands for the missing member; a value that is present, true or false, passes through
  // unchanged.
  return v.is_null() ? nlohmann::json(false) : v;
}

// The name and the location address the reservation and are never read
// back.
constexpr Field kStavrumReservationFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "The reservation's name: letters, digits and dashes."},
    {.key = "slot_capacity",
     .kind = Kind::kInt,
     .flags = F::Required,
     .description = "The least number of slots the reservation has."},
    {.key = "ignore_idle_slots",
     .kind = Kind::kBool,
     .flags = F::Optional,
     .def = core::DefaultBool(false),
     .flatten = core::CustomFlatten(flattenStavrumReservationReservationIgnoreIdleSlots),
     .description = "Queries stay within the reservation's own slots, borrowing no idle ones."},
    {.key = "location",
     .flags = F::Optional | F::ForceNew | F::UrlOnly,
     .def = core::DefaultString("US"),
     .description = "The reservation's location."},
};

// No group can contain a slash, so the number of segments tells the forms apart: "p/US/r" gives
// project, location and name, while "US/r" gives no project. The group names match the
// placeholders of the id.
constexpr std::string_view kStavrumReservationImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<location>[^/]+)/reservations/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<location>[^/]+)/(?P<name>[^/]+)",
    "(?P<location>[^/]+)/(?P<name>[^/]+)",
};

}  // namespace

// The name travels as a query parameter on create but as the last path segment on read. Name and
// location force a new reservation, which leaves slot_capacity and ignore_idle_slots for the
// masked update.
constexpr core::ResourceDescriptor kStavrumReservation{
    .type = "zentara_stavrum_reservation",
    .service = "StavrumReservation",
    .thing = "Reservation",
    .fields = kStavrumReservationFields,
    .create_url = "{{StavrumReservationBasePath}}projects/{{project}}/locations/{{location}}/reservations"
                  "?reservationId={{name}}",
    .read_url = "{{StavrumReservationBasePath}}projects/{{project}}/locations/{{location}}/reservations/{{name}}",
    .id = "projects/{{project}}/locations/{{location}}/reservations/{{name}}",
    .update = core::UpdateForm::kMaskFromChanges,
    .wait = {core::WaitKind::kNone},
    .import_patterns = kStavrumReservationImport,
};

}  // namespace provider::analytics
