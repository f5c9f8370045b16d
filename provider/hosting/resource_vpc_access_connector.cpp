/*
 * Describes the connector type as constant tables: its fields, URL templates, operation waits,
 * import patterns and three hooks. On create the encoder takes the name out of the body, since the
 * URL carries it, and a pause follows the finished operation before the connector is read back.
 * The decoder then splits the answer's full name: the long form goes to `self_link`, and the short
 * name takes its place in the answer. Encoder, decoder and URL templates depend on each other, so
 * a change to how the name travels touches all three.
 */
#include "provider/hosting/resource_vpc_access_connector.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"

namespace provider::hosting {

namespace {

using core::DescValue;
using core::F;
using core::Field;
using core::Kind;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// The service needs a moment after the create before it serves the
// connector it reported made.
constexpr std::chrono::seconds kVPCAccessConnectorSettle{5};

// The encoder: the name travels in the create URL ("connectorId") only.
Result<DescValue> resourceVPCAccessConnectorEncoder(ResourceData&, const core::Config&, DescValue body) {
  // Erasing by key throws on a JSON value that is not an object, so any other body passes through
  // unchanged.
  if (body.is_object()) body.erase("name");
  return body;
}

// After the create wait, before the read-back, on the provider's clock.
Status vpcAccessConnectorSettle(ResourceData&, const core::Config& config) {
  // The client's clock comes first so that a test can swap it and read the pause back; a config
  // without a client falls back to the system clock.
  platform::Clock& clock = config.client ? config.client->clock() : platform::SystemClock();
  clock.Sleep(kVPCAccessConnectorSettle);
  return platform::Ok();
}

// The decoder can be named here, ahead of its definition, because the header declares it.
constexpr core::Hooks kVPCAccessConnectorHooks{.encoder = resourceVPCAccessConnectorEncoder,
                                               .decoder = resourceVPCAccessConnectorDecoder,
                                               .post_create = vpcAccessConnectorSettle};

// In the order of the read; `region` is only part of the URLs, `self_link`
// is set by the decoder.
constexpr Field kVPCAccessConnectorFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew | F::FromOperation,
     .flatten = {core::Flatten::Tag::kName},
     .description = "The name of the resource (Max 25 characters)."},
    {.key = "network", .flags = F::Required | F::ForceNew, .description = "Name of a VPC network."},
    {.key = "ip_cidr_range",
     .flags = F::Required | F::ForceNew,
     .description =
         "The range of internal addresses that follows RFC 4632 notation. Example: '10.132.0.0/28'."},
    {.key = "state", .flags = F::OutputOnly, .description = "State of the VPC access connector."},
    {.key = "min_throughput",
     .kind = Kind::kInt,
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultInt(200),
     .validate = core::IntBetween(200, 1000),
     .description = "Minimum throughput of the connector in Mbps. Default and min is 200."},
    {.key = "max_throughput",
     .kind = Kind::kInt,
     .flags = F::Optional | F::ForceNew,
     .def = core::DefaultInt(1000),
     .validate = core::IntBetween(200, 1000),
     .description = "Maximum throughput of the connector in Mbps, must be greater than 'min_throughput'. Default is "
                    "1000."},
    {.key = "region",
     .flags = F::Required | F::ForceNew | F::UrlOnly,
     .description = "Region where the VPC Access connector resides"},
    {.key = "self_link",
     .flags = F::Computed | F::StateOnly,
     .description = "The fully qualified name of this VPC connector"},
};

// `[^/]+` cannot cross a slash, so the number of parts tells the forms apart: "east1/c" gives
// region and name, while "c" gives the name alone and leaves project and region to the provider's
// defaults.
constexpr std::string_view kVPCAccessConnectorImport[] = {
    "projects/(?P<project>[^/]+)/locations/(?P<region>[^/]+)/connectors/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<region>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

Result<std::optional<DescValue>> resourceVPCAccessConnectorDecoder(ResourceData& d, const core::Config&,
                                                                   DescValue response) {
  auto it = response.find("name");
  // `find` on a value that is not an object also returns `end()`, so an answer of the wrong shape
  // fails here too.
  if (it == response.end() || !it->is_string())
    return platform::Fail("the connector's answer has no name");
  // Must run before the next line, which overwrites the full name:
  // "projects/p/locations/r/connectors/c" goes to `self_link`, then `name` becomes "c". A full
  // name left there would differ from the configured one, and `name` is ForceNew.
  TV_TRY_STATUS(d.Set("self_link", it->get<std::string>()));
  *it = d.Get("name");
  return std::optional<DescValue>(std::move(response));
}

// The header's extern declaration gives this constant external linkage; a constexpr at namespace
// scope would otherwise be private to its source file.
constexpr core::ResourceDescriptor kVPCAccessConnector{
    .type = "zentara_vpc_access_connector",
    .service = "VPCAccess",
    .thing = "Connector",
    .fields = kVPCAccessConnectorFields,
    .create_url = "{{VPCAccessBasePath}}projects/{{project}}/locations/{{region}}/connectors?connectorId={{name}}",
    .read_url = "{{VPCAccessBasePath}}projects/{{project}}/locations/{{region}}/connectors/{{name}}",
    .id = "projects/{{project}}/locations/{{region}}/connectors/{{name}}",
    .timeouts = {6, 0, 10},
    .wait = {core::WaitKind::kRest, &core::kVPCAccessOperations},
    .create_wait = {core::WaitKind::kRestWithResponse, &core::kVPCAccessOperations},
    .import_patterns = kVPCAccessConnectorImport,
    .hooks = &kVPCAccessConnectorHooks,
};

}  // namespace provider::hosting
