/*
 * Describes the interconnect attachment to the resource engine and adds one piece of behaviour, a
 * wait for provisioning. The same hook runs after the create and before the delete; it polls by
 * refreshing the resource data through the generated read and looking at the state field. The
 * descriptor points to the hooks, the hook calls the wait, and the wait compiles that same
 * descriptor to do its reads.
 */
#include "provider/network/resource_compute_interconnect_attachment.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "platform/vz/retry.h"
#include "provider/network/network_rows.h"
#include "provider/core/common_operation.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/text.h"

namespace provider::network {

using namespace core;

namespace {

// Serves as both hooks, so the create timeout also bounds the wait that comes before a delete; the
// delete timeout plays no part in it.
platform::Status provisionedOrFail(platform::vz::ResourceData& d, const Config& config) {
  auto st = waitForAttachmentToBeProvisioned(d, config, d.Timeout("create"));
  // The inner message is quoted with %q, so the quotes it already holds come out escaped: has
  // state "UNPROVISIONED" appears as has state \"UNPROVISIONED\".
  if (!st)
    return platform::Fail(platform::Errorf("Error waiting for InterconnectAttachment %q to be provisioned: %q",
                                           valueText(d.Get("name")), st.error().Message()));
  return platform::Ok();
}

constexpr std::string_view kBandwidths[] = {"BPS_50M", "BPS_100M", "BPS_200M", "BPS_300M", "BPS_400M",
                                            "BPS_500M", "BPS_1G",   "BPS_2G",   "BPS_5G",   "BPS_10G",
                                            "BPS_20G",  "BPS_50G",  ""};
constexpr std::string_view kTypes[] = {"DEDICATED", "PARTNER", "PARTNER_PROVIDER", ""};
constexpr Field kPrivateInfo[] = {{.key = "tag8021q", .kind = Kind::kInt, .flags = F::Computed}};
// Only admin_enabled and description change in place; the other settable fields replace the
// attachment. AlwaysSent lets an admin_enabled of false reach the request body. Region carries
// InUpdate as well, so a PATCH for another field repeats it although it has not changed.
constexpr Field kAttachmentFields[] = {
    {.key = "admin_enabled", .kind = Kind::kBool, .flags = F::Optional | F::AlwaysSent, .def = DefaultBool(true)},
    {.key = "interconnect", .flags = kOptionalNew, .suppress = compareSelfLinkOrResourceName},
    {.key = "description", .flags = F::Optional},
    {.key = "bandwidth", .flags = kOptionalNew | F::Computed, .validate = OneOf(kBandwidths)},
    {.key = "edge_availability_domain", .flags = kOptionalNew},
    {.key = "type", .flags = kOptionalNew | F::Computed, .validate = OneOf(kTypes)},
    {.key = "router", .flags = F::Required | F::ForceNew, .suppress = compareSelfLinkOrResourceName,
     .expand = RegionalRef("routers"), .flatten = {Flatten::Tag::kSelfLink}},
    {.key = "name", .flags = F::Required | F::ForceNew, .validate = Regexp("^[a-z]([-a-z0-9]*[a-z0-9])?$")},
    // Never read back: the state keeps the configured list.
    {.key = "candidate_subnets", .kind = Kind::kList, .flags = kOptionalNew | F::InputOnly},
    // A 0 is not sent and lies outside the tags the cloud takes, so the
    // attachment never holds it: the plan refuses what the cloud would.
    {.key = "vlan_tag8021q", .kind = Kind::kInt, .flags = kOptionalNew | F::Computed, .validate = IntBetween(2, 4094)},
    // In every URL and the id: a change replaces the attachment (a PATCH to
    // the new region's URL would reach another object, or none).
    {.key = "region", .flags = kOptionalNew | F::Computed | F::InUpdate | F::KeepIfAbsent,
     .suppress = compareSelfLinkOrResourceName,
     .expand = GlobalRef("regions"), .flatten = {Flatten::Tag::kName}},
    {.key = "cloud_router_ip_address", .flags = F::OutputOnly},
    {.key = "customer_router_ip_address", .flags = F::OutputOnly},
    {.key = "creation_timestamp", .flags = F::OutputOnly},
    {.key = "zentara_reference_id", .flags = F::OutputOnly},
    {.key = "pairing_key", .flags = F::OutputOnly},
    {.key = "partner_asn", .flags = F::OutputOnly},
    {.key = "private_interconnect_info", .kind = Kind::kList, .flags = F::OutputOnly, .nested = kPrivateInfo,
     .max_items = 1},
    {.key = "state", .flags = F::OutputOnly},
    {.key = "self_link", .flags = F::OutputOnly, .flatten = {Flatten::Tag::kSelfLink}},
};
// The region may be left out of an import only together with the project: "r1/att1" sets region
// and name, "att1" the name alone.
constexpr std::string_view kAttachmentImport[] = {
    "projects/(?P<project>[^/]+)/regions/(?P<region>[^/]+)/interconnectAttachments/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};
// A failed post_create leaves the created attachment in the state with its id, and a failed
// pre_delete stops the delete request from being sent.
constexpr Hooks kAttachmentHooks{.post_create = provisionedOrFail, .pre_delete = provisionedOrFail};

}  // namespace

// The name and region fill both the read URL and the id, which is why neither can be changed in
// place. The create timeout set here is the default that the provisioning hook picks up through
// d.Timeout("create").
constexpr ResourceDescriptor kComputeInterconnectAttachment{
    .type = "zentara_compute_interconnect_attachment",
    .service = "Compute",
    .thing = "InterconnectAttachment",
    .fields = kAttachmentFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/interconnectAttachments",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/regions/{{region}}/interconnectAttachments/{{name}}",
    .id = "projects/{{project}}/regions/{{region}}/interconnectAttachments/{{name}}",
    .update = UpdateForm::kWholeObject,
    .timeouts = {.create = 10, .update = 4, .delete_ = 10},
    .wait = {WaitKind::kCompute},
    .import_patterns = kAttachmentImport,
    .hooks = &kAttachmentHooks,
};

// Each attempt overwrites d with what the cloud reports, so after a successful wait the caller's
// data already holds the latest state. When time runs out, the error of the last attempt is what
// the caller gets, and it names the state last seen.
platform::Status waitForAttachmentToBeProvisioned(platform::vz::ResourceData& d, const Config& config,
                                                  platform::Duration timeout) {
  // Compiled on the first call and shared by later ones; initialization of a function-local static
  // is thread-safe, so concurrent waits do not compile it twice.
  static const std::shared_ptr<const GeneratedType> type = CompileDescriptor(kComputeInterconnectAttachment);
  // Kept in a local because Retry uses its clock for as long as the polling lasts.
  const OperationEnv env = RequestOperationEnvFor(config);
  return platform::vz::Retry(
      timeout,
      [&]() -> std::optional<platform::vz::RetryError> {
        // A failed read ends the wait at once; only the UNPROVISIONED state is worth another
        // attempt.
        if (auto st = GeneratedRead(*type, d, config); !st) return platform::vz::NonRetryableError(st.error());
        const std::string name = valueText(d.Get("name"));
        const std::string state = valueText(d.Get("state"));
        std::string text = platform::Sprintf("InterconnectAttachment %q has state %q.", name, state);
        // The test is for this one state, not for a good one: PENDING_PARTNER, which still needs
        // action by the partner, ends the wait with success just as ACTIVE does.
        if (state == "UNPROVISIONED") return platform::vz::RetryableError(platform::Error(text));
        // Reached once per wait, with the state that ended it; the waiting attempts carry their
        // text in the retry error instead.
        logPrintf("%s", text);
        return std::nullopt;
      },
      *env.clock);
}

}  // namespace provider::network
