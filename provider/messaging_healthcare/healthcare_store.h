// What the healthcare types share: the dataset's and the stores' decoder
// (the full name into `self_link`, the configured short name kept), the
// store shape (the dataset reference, the name, the labels, the single
// notification block; no project, no waits), the stores' import over the
// typed id parsers, and the JSON writer that puts an HL7 v2 store's schema
// in its normal form.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "provider/core/answer.h"
#include "provider/core/healthcare_utils.h"
#include "provider/core/resource_descriptor.h"
#include "provider/core/self_link_helpers.h"

namespace platform::vz {
class ResourceData;
}

namespace provider::messaging_healthcare {

// The read answer of `thing` ("Dataset", "DicomStore"): its members must be
// of the kinds `checks` name and its `name` a text, else the read fails
// naming the member. `self_link` gets the full name the answer gives, and
// the answer's `name` becomes the configured short one.
platform::Result<std::optional<nlohmann::json>> decodeHealthcareObject(std::string_view thing,
                                                                       platform::vz::ResourceData& d,
                                                                       nlohmann::json response,
                                                                       std::span<const core::MemberCheck> checks);

// The store's import, after its id parser read the id (which stays as
// written): `dataset` and `name` from what it names.
void setHealthcareStoreFromId(platform::vz::ResourceData& d, const core::healthcareDatasetId& dataset,
                              const std::string& name);

// Compact JSON with object members in key order, "<", ">" and "&" (and the
// line and paragraph separators) inside strings written as \u escapes, and
// every number as a double in the shortest form that reads back the same:
// plain notation, exponent notation below 1e-6 and from 1e21 on.
std::string writeHealthcareSchemaJson(const nlohmann::json& v);

// A flag the service leaves out when it is off reads as false.
nlohmann::json flattenHealthcareFlag(const nlohmann::json& v, platform::vz::ResourceData& d, const core::Config& config);

// The store shape's rows, in the order of the stores' tables.
// The URLs take the dataset as it is written: a partial name
// ("{location}/{dataset}") would name another path, so the plan refuses it
// before a replacement removes the store; a bare name compares as the
// stored one's last segment.
inline constexpr core::Field kHealthcareStoreDatasetField{
    .key = "dataset",
    .flags = core::F::Required | core::F::ForceNew | core::F::UrlOnly,
    .validate = core::Regexp("^(?:[^/]+|(?:.*/)?projects/[^/]+/locations/[^/]+/datasets/[^/]+)$"),
    .suppress = core::compareSelfLinkOrResourceName,
    .description = "The dataset's full name, projects/{project}/locations/{location}/datasets/{dataset}."};
inline constexpr core::Field kHealthcareStoreNameField{
    .key = "name",
    .flags = core::F::Required | core::F::ForceNew,
    .description = "The store's name; a change recreates the store and removes its data."};
inline constexpr core::Field kHealthcareStoreLabelsField{
    .key = "labels", .kind = core::Kind::kMap, .flags = core::F::Optional, .description = "Labels of the store."};
inline constexpr core::Field kHealthcareStoreNotificationFields[] = {
    {.key = "pubsub_topic",
     .flags = core::F::Required,
     .description = "The full name of the topic that receives a notification of each change."},
};
inline constexpr core::Field kHealthcareStoreNotificationField{
    .key = "notification_config",
    .kind = core::Kind::kList,
    .flags = core::F::Optional,
    .nested = kHealthcareStoreNotificationFields,
    .max_items = 1,
    .description = "Where notifications of changes go."};
inline constexpr core::Field kHealthcareSelfLinkField{
    .key = "self_link",
    .flags = core::F::Computed | core::F::StateOnly,
    .description = "The object's fully qualified name."};

// What every store answer must hold, besides its own members.
inline constexpr core::MemberCheck kHealthcareStoreChecks[] = {
    {"labels", core::Want::kTextMap},
    {"notificationConfig", core::Want::kObject},
    {"notificationConfig.pubsubTopic", core::Want::kText},
};

}  // namespace provider::messaging_healthcare
