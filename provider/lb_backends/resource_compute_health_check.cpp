/*
 * Describes the health check resource, checks the port settings of its protocol block at plan time
 * and completes the body sent on create and update. The encoder adds a protocol's default port
 * when the configuration leaves the choice open, and the service then stores that port. The diff
 * suppression hides the stored default again. Both ask SendsDefaultPort and read the same protocol
 * table, so a change to one side alone would give plans that never settle, or would hide real
 * changes.
 */
#include "provider/lb_backends/resource_compute_health_check.h"

#include <charconv>

#include "platform/format.h"
#include "platform/vz/diff.h"
#include "platform/vz/resource_data.h"
#include "provider/core/utils.h"

namespace provider::lb_backends {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Status;

namespace {

// Ties a configuration block to the member of the request body it fills, the text sent as the
// body's type and the port used when none is given.
struct Protocol {
  std::string_view block;
  std::string_view member;
  std::string_view type;
  int default_port;
};
// The order counts in the encoder, which takes the first block it finds set and ignores later
// ones.
constexpr Protocol kHealthCheckProtocols[] = {
    {"http_health_check", "httpHealthCheck", "HTTP", 80},
    {"https_health_check", "httpsHealthCheck", "HTTPS", 443},
    {"http2_health_check", "http2HealthCheck", "HTTP2", 443},
    {"tcp_health_check", "tcpHealthCheck", "TCP", 80},
    {"ssl_health_check", "sslHealthCheck", "SSL", 443},
};

int DefaultPort(std::string_view block) {
  for (const Protocol& p : kHealthCheckProtocols)
    if (p.block == block) return p.default_port;
  return 0;
}

// The first element of a block as a map (null when the block is not set).
json FirstElement(const platform::vz::ResourceDataAccess& d, std::string_view block) {
  // Null also stands for a block that is present but whose first element is no object. The encoder
  // has to tell that case from an unset block and looks at the list again.
  json v = d.Get(block);
  if (!v.is_array() || v.empty() || !v[0].is_object()) return nullptr;
  return v[0];
}

// A missing, null or non-text member reads as empty text, so callers treat these as not set.
std::string TextMember(const json& element, std::string_view key) {
  auto it = element.find(key);
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Whether the encoder puts the protocol's default port in: a fixed port, or
// neither a specification nor a port name.
bool SendsDefaultPort(const std::string& specification, const std::string& port_name) {
  // With both empty the result is true, and USE_FIXED_PORT gives true whatever the name. An empty
  // specification with the name "web" gives false, as does USE_SERVING_PORT.
  return specification == "USE_FIXED_PORT" || (specification.empty() && port_name.empty());
}

// The whole text has to be a number: "80" gives 80, while "", "80a" and a number too large for 64
// bits give 0. An unset port and a port of 0 therefore look the same to the caller.
std::int64_t ParseDecimal(const std::string& s) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

}  // namespace

Status validatePortSpec(platform::vz::ResourceDiff& d, std::string_view blockName) {
  json element = FirstElement(d, blockName);
  if (element.is_null()) return platform::Ok();
  auto port = element.find("port");
  // A port of 0 counts as not given, since an unset number can arrive as its zero value.
  const bool port_given = port != element.end() && !port->is_null() && !(port->is_number() && *port == 0);
  auto name = element.find("port_name");
  const bool name_missing = name == element.end() || name->is_null() || *name == "";
  auto spec_it = element.find("port_specification");
  if (spec_it == element.end() || !spec_it->is_string()) return platform::Ok();
  const std::string spec = spec_it->get<std::string>();
  // The port is checked before the name, so a block with USE_NAMED_PORT, port 80 and no name
  // reports the port first. USE_FIXED_PORT without a port passes, because the encoder fills in the
  // default.
  if (spec == "USE_NAMED_PORT" && port_given)
    return Fail(Errorf("Error in %s: port cannot be specified when using port_specification USE_NAMED_PORT.",
                       blockName));
  if (spec == "USE_NAMED_PORT" && name_missing)
    return Fail(Errorf("Error in %s: Must specify port_name when using USE_NAMED_PORT as port_specification.",
                       blockName));
  if (spec == "USE_SERVING_PORT" && port_given)
    return Fail(Errorf("Error in %s: port cannot be specified when using port_specification USE_SERVING_PORT.",
                       blockName));
  if (spec == "USE_SERVING_PORT" && !name_missing)
    return Fail(Errorf("Error in %s: port_name cannot be specified when using port_specification USE_SERVING_PORT.",
                       blockName));
  return platform::Ok();
}

Status healthCheckCustomizeDiff(platform::vz::ResourceDiff& d, const core::Config*) {
  // Stops at the first block that is set and returns its result, so errors in a later block are
  // not reported.
  for (std::string_view block : healthcheck::kProtocolBlocks)
    if (!FirstElement(d, block).is_null()) return validatePortSpec(d, block);
  return platform::Ok();
}

bool portDiffSuppress(const std::string& k, const std::string& old_value, const std::string& new_value,
                      const platform::vz::ResourceDataAccess* d) {
  // Splits a key such as "http_health_check.0.port" into block, index and field. The parts are
  // views into k, so they must not outlive this call.
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    size_t dot = k.find('.', at);
    parts.emplace_back(std::string_view(k).substr(at, dot == std::string::npos ? std::string::npos : dot - at));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  if (parts.size() < 3 || parts[2] != "port" || !d) return false;
  const int def = DefaultPort(parts[0]);
  // For an HTTP check, a stored "80" against an unset port passes on to the next test. A stored
  // "8080" does not, so removing a port of the user's own still shows as a change.
  if (ParseDecimal(old_value) != def || ParseDecimal(new_value) != 0) return false;
  // The encoder's own condition: it sends the default again, so the stored
  // default is no change.
  const std::string block(parts[0]);
  json spec = d->Get(block + ".0.port_specification");
  json name = d->Get(block + ".0.port_name");
  return SendsDefaultPort(spec.is_string() ? spec.get<std::string>() : "",
                          name.is_string() ? name.get<std::string>() : "");
}

Result<json> resourceComputeHealthCheckEncoder(platform::vz::ResourceData& d, const core::Config&, json body) {
  for (const Protocol& p : kHealthCheckProtocols) {
    json element = FirstElement(d, p.block);
    if (element.is_null()) {
      // An empty list means not set and moves on to the next protocol, while a list with an empty
      // element selects this one with its defaults.
      json v = d.Get(p.block);
      if (!v.is_array() || v.empty()) continue;
      element = json::object();  // a block given with nothing set
    }
    if (SendsDefaultPort(TextMember(element, "port_specification"), TextMember(element, "port_name"))) {
      // Every member may have converted to empty and the object been left
      // out: the default port still goes.
      json& object = body[std::string(p.member)];
      if (!object.is_object()) object = json::object();
      // A port already in the body is kept; the default replaces just a missing or null one.
      if (auto port = object.find("port"); port == object.end() || port->is_null()) object["port"] = p.default_port;
    }
    body["type"] = p.type;
    return body;
  }
  json name = d.Get("name");
  return Fail(Errorf("error in HealthCheck %s: No health check block specified.",
                     name.is_string() ? name.get<std::string>() : std::string()));
}

namespace {

constexpr auto kHealthCheckFields = healthcheck::HealthCheckFields<false>();
constexpr core::Hooks kHealthCheckHooks{
    .encoder = resourceComputeHealthCheckEncoder,
    .custom_diff = healthCheckCustomizeDiff,
};
// Goes from the full path down to a bare name. The last pattern captures no project, so that has
// to come from elsewhere.
constexpr std::string_view kHealthCheckImport[] = {"projects/(?P<project>[^/]+)/global/healthChecks/(?P<name>[^/]+)",
                                                   "(?P<project>[^/]+)/(?P<name>[^/]+)", "(?P<name>[^/]+)"};

}  // namespace

// An update replaces the whole object, so it runs through the encoder as well; without that, the
// PUT would lack the type and the default port.
constexpr core::ResourceDescriptor kComputeHealthCheck{
    .type = "zentara_compute_health_check",
    .service = "Compute",
    .thing = "HealthCheck",
    .fields = kHealthCheckFields,
    .create_url = "{{ComputeBasePath}}projects/{{project}}/global/healthChecks",
    .read_url = "{{ComputeBasePath}}projects/{{project}}/global/healthChecks/{{name}}",
    .id = "projects/{{project}}/global/healthChecks/{{name}}",
    .update_method = "PUT",
    .update = core::UpdateForm::kWholeObject,
    .update_uses_encoder = true,
    .timeouts = {4, 4, 4},
    .wait = {core::WaitKind::kCompute},
    .import_patterns = kHealthCheckImport,
    .hooks = &kHealthCheckHooks,
};

}  // namespace provider::lb_backends
