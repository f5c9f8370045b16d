/*
 * Describes the zentara_sql_source_representation_instance resource as a table of fields, URLs and
 * hooks that the shared resource code works from. Host and port are two fields for the user but
 * one "host:port" text for the service. The encoder joins them in the request body and the decoder
 * splits them in the answer, so the two must stay exact opposites, or a refresh would show changes
 * nobody made.
 */
#include "provider/databases/resource_sql_source_representation_instance.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/core/validation.h"
#include "provider/databases/sql_utils.h"

namespace provider::databases {

using core::DescValue;
using platform::Errorf;
using platform::Fail;
using platform::Result;

// {"host": H, "port": P} becomes {"hostPort": "H:P"}.
Result<DescValue> resourceSQLSourceRepresentationInstanceEncoder(platform::vz::ResourceData&, const core::Config&,
                                                                 DescValue body) {
  // A body without the configuration object is passed on unchanged.
  auto it = body.find("onPremisesConfiguration");
  if (it == body.end() || !it->is_object()) return body;
  DescValue& conf = *it;
  // Gives a string without quotes, null as an empty text and the rest as its JSON text, so the
  // number 3306 becomes "3306". Calling dump on a string would put quotation marks into the
  // address.
  auto text = [](const DescValue& v) { return v.is_string() ? v.get<std::string>() : v.is_null() ? "" : v.dump(); };
  // Both values are read before they are erased. An IPv6 host gets no brackets: fd00::5 and 3306
  // become "fd00::5:3306", which the decoder can still split because the port comes last.
  conf["hostPort"] = text(conf.value("host", DescValue())) + ":" + text(conf.value("port", DescValue()));
  conf.erase("host");
  conf.erase("port");
  return body;
}

// {"hostPort": "H:P"} becomes {"host": H, "port": P}, split at the last ":"
// so that an IPv6 host keeps its colons.
Result<std::optional<DescValue>> resourceSQLSourceRepresentationInstanceDecoder(platform::vz::ResourceData&,
                                                                                const core::Config&, DescValue res) {
  auto it = res.find("onPremisesConfiguration");
  // An answer without the configuration passes through as it came. One that is present but null is
  // not an object and fails below.
  if (it == res.end()) return std::optional<DescValue>(std::move(res));
  if (!it->is_object())
    return Fail(Errorf("unexpected value for onPremisesConfiguration, expected an object, got %s", it->dump()));
  DescValue& conf = *it;
  auto hp = conf.find("hostPort");
  if (hp == conf.end() || !hp->is_string())
    return Fail(Errorf("unexpected value for hostPort, expected [host]:[port], got %s",
                       hp == conf.end() ? std::string("nothing") : hp->dump()));
  const std::string hostPort = hp->get<std::string>();
  const std::size_t colon = hostPort.rfind(':');
  // A colon at position 0 means an empty host, so ":3306" is refused just like a text without a
  // colon.
  if (colon == std::string::npos || colon == 0)
    return Fail(Errorf("unexpected value for hostPort, expected [host]:[port], got %q", hostPort));
  const std::string portText = hostPort.substr(colon + 1);
  std::int64_t port = 0;
  const char* end = portText.data() + portText.size();
  auto [ptr, ec] = std::from_chars(portText.data(), end, port);
  if (portText.empty() || ec != std::errc() || ptr != end) {
    const char* why = ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
    return Fail(Errorf("error converting port %q to int: %s", portText,
                       platform::Sprintf("strconv.Atoi: parsing %q: %s", portText, why)));
  }
  // The new keys match the paths the host and port fields name in the table below. hostPort is a
  // copy of the text, so erasing the key afterwards doesn't affect it.
  conf["host"] = hostPort.substr(0, colon);
  conf["port"] = port;
  conf.erase("hostPort");
  return std::optional<DescValue>(std::move(res));
}

namespace {

using core::F;
using core::Field;
using core::Kind;

// The comparison is exact: "mysql_5_7" is refused at plan time.
constexpr std::string_view kSqlSourceRepresentationVersions[] = {"MYSQL_5_6", "MYSQL_5_7"};

// Has static storage because the constexpr descriptor below keeps its address.
constexpr core::Hooks kSqlSourceRepresentationHooks{.encoder = resourceSQLSourceRepresentationInstanceEncoder,
                                                     .decoder = resourceSQLSourceRepresentationInstanceDecoder};

// In the order of the body and of the read. Host and port are top-level
// fields gathered into "onPremisesConfiguration".
constexpr Field kSqlSourceRepresentationFields[] = {
    {.key = "name",
     .flags = F::Required | F::ForceNew,
     .description = "The source representation instance's name, any valid sql instance name."},
    {.key = "region",
     .flags = F::Optional | F::Computed | F::ForceNew,
     .description = "The region of the object; the service chooses one when unset."},
    {.key = "database_version",
     .flags = F::Required | F::ForceNew,
     .validate = core::OneOf(kSqlSourceRepresentationVersions),
     .description = "The source server's MySQL version: MYSQL_5_6 or MYSQL_5_7."},
    {.key = "host",
     .flags = F::Required | F::ForceNew,
     .api = "onPremisesConfiguration.host",
     .validate = core::Validator(core::validateIpAddress),
     .description = "The IP address at which the source server is reached from outside."},
    // A port of 0 would be sent as "host:", which names no port.
    {.key = "port",
     .kind = Kind::kInt,
     .flags = F::Optional | F::ForceNew,
     .api = "onPremisesConfiguration.port",
     .def = core::DefaultInt(3306),
     .validate = core::IntBetween(1, 65535),
     .description = "The port of the source server."},
};

// No group can take in a slash, so a project or a name stays within its own segment. The last form
// captures no project, which then has to come from elsewhere.
constexpr std::string_view kSqlSourceRepresentationImport[] = {
    "projects/(?P<project>[^/]+)/instances/(?P<name>[^/]+)",
    "(?P<project>[^/]+)/(?P<name>[^/]+)",
    "(?P<name>[^/]+)",
};

}  // namespace

// Each field is ForceNew and there is no update URL, so a change replaces the resource; a new
// field would need the same flag or an update path. A constexpr variable has internal linkage by
// default, and it is the extern declaration in the included header that makes this one visible to
// other sources. The empty_read_is_gone flag makes an answer without content count as a deleted
// resource.
constexpr core::ResourceDescriptor kSqlSourceRepresentationInstance{
    .type = "zentara_sql_source_representation_instance",
    .service = "SQL",
    .thing = "SourceRepresentationInstance",
    .fields = kSqlSourceRepresentationFields,
    .create_url = "{{SQLBasePath}}projects/{{project}}/instances",
    .read_url = "{{SQLBasePath}}projects/{{project}}/instances/{{name}}",
    .id = "projects/{{project}}/instances/{{name}}",
    .timeouts = {.create = 4, .update = 0, .delete_ = 4},
    .wait = {core::WaitKind::kCustom, nullptr, sqlAdminOperationWaitOf},
    .import_patterns = kSqlSourceRepresentationImport,
    .empty_read_is_gone = true,
    .hooks = &kSqlSourceRepresentationHooks,
};

}  // namespace provider::databases
