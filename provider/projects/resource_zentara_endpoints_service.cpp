/*
 * Manages a service of the Service Management API together with its configuration. Create makes
 * the service if the look-up finds none and then hands over to update, which submits the
 * configuration, takes the id of the resulting config and rolls it out to all traffic; both end in
 * a read that fills the computed attributes. Each long call returns an operation that is waited
 * for before the next step starts. Calls address the service by service_name, while the id of the
 * resource data marks whether it exists. State of schema version 0 passes through a migration
 * first.
 */
#include "provider/projects/resource_zentara_endpoints_service.h"

#include "platform/base64.h"
#include "platform/format.h"
#include "provider/core/create_check.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/client_operations.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/logging.h"
#include "provider/core/utils.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::InstanceState;
using platform::vz::Meta;
using platform::vz::ResourceData;
using platform::vz::Value;
using provider::core::logPrintf;

namespace {

Result<const core::api::ServiceManagementV1*> ServiceManagementClient(const core::Config& config) {
  return Client(config.clientServiceMan, "service management");
}

// Waits for a service-management operation (10 minutes); the finished
// operation's response.
Result<json> Wait(const core::Config& config, const core::api::ServiceManagementV1& client, const json& op,
                  std::string_view activity) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::serviceManagementOperationWait(env, client.rest(), op, activity);
}

// The contents must already be in base64: nothing is encoded here, so a caller with plain text
// encodes it first.
json ConfigFile(std::string contents, std::string_view path, std::string_view type) {
  return {{"fileContents", std::move(contents)}, {"filePath", path}, {"fileType", type}};
}

using Fields = std::initializer_list<std::pair<const char*, const char*>>;

// The text members of an answer's object as a block; each must be a text.
Result<Value> Strings(const core::AnswerView& object, Fields fields) {
  // In each pair the first name is the key in the block and the second the member of the answer:
  // {"request_type", "requestTypeUrl"} reads requestTypeUrl and stores it as request_type. The
  // first member that fails ends the call, and no partial block is returned.
  Value block = Value::object();
  for (const auto& [key, member] : fields) {
    TV_TRY(block[key], object.Text(member));
  }
  return block;
}

// Builds the nested list that the "apis" schema describes, one block per API with its methods
// inside. It serves both the read and flattenServiceManagementAPIs. A failure at either level
// fails the whole list. The keys given to Strings must match those of the schema in
// resourceEndpointsService.
Result<Value> FlattenApis(const core::AnswerView& service) {
  TV_TRY(std::vector<core::AnswerView> apis, service.Objects("apis"));
  Value out = Value::array();
  for (const core::AnswerView& api : apis) {
    TV_TRY(Value block, Strings(api, {{"name", "name"}, {"version", "version"}, {"syntax", "syntax"}}));
    TV_TRY(std::vector<core::AnswerView> list, api.Objects("methods"));
    Value methods = Value::array();
    for (const core::AnswerView& m : list) {
      TV_TRY(Value method, Strings(m, {{"name", "name"},
                                       {"syntax", "syntax"},
                                       {"request_type", "requestTypeUrl"},
                                       {"response_type", "responseTypeUrl"}}));
      methods.push_back(std::move(method));
    }
    // Set also when the API has no methods, so the block then holds an empty list.
    block["methods"] = methods;
    out.push_back(block);
  }
  return out;
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceEndpointsService() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // The inner maps are built first and moved into the lists that hold them, method into api and
  // api into the schema, so neither can be used after its move.
  SchemaMap method = {{"name", String().Computed()},
                      {"syntax", String().Computed()},
                      {"request_type", String().Computed()},
                      {"response_type", String().Computed()}};
  SchemaMap api = {{"name", String().Computed()},
                   {"syntax", String().Computed()},
                   {"version", String().Computed()},
                   {"methods", ListOf(std::move(method)).Computed()}};
  r->schema = {
      {"service_name", String().Required().ForceNew()},
      {"openapi_config", String().Optional().ConflictsWith({"grpc_config", "protoc_output_base64"})},
      {"grpc_config", String().Optional()},
      {"protoc_output_base64", String().Optional()},
      {"project", String().Optional().Computed().ForceNew()},
      {"config_id", String().Computed()},
      {"apis", ListOf(std::move(api)).Computed()},
      {"dns_address", String().Computed()},
      {"endpoints", ListOf(SchemaMap{{"name", String().Computed()}, {"address", String().Computed()}}).Computed()},
  };
  // Goes together with migrateEndpointsService, which lifts version 0 to 1 and refuses any other;
  // raising this number needs a further step there.
  r->schema_version = 1;
  r->migrate_state = migrateEndpointsService;
  // Has to be set before check_create, which is built from the value of r->create.
  r->create = resourceEndpointsServiceCreate;
  // A name its look-up cannot hold reads as no service: the create would
  // make one, then refuse the name in the paths after it.
  r->check_create = core::CreateCheckNaming(r->create, {{"service_name"}});
  r->read = resourceEndpointsServiceRead;
  r->update = resourceEndpointsServiceUpdate;
  r->delete_ = resourceEndpointsServiceDelete;
  // The configuration that the create submits is checked before the
  // managed service is made: a create that failed after it would leave it.
  r->customize_diff = [](platform::vz::ResourceDiff& d, const Meta&) -> Status {
    // A value that is still unknown while planning, such as one taken from a resource not yet
    // made, puts the check off. expandEndpointServiceConfigSource applies the same rule again when
    // the values are there.
    for (const char* key : {"openapi_config", "grpc_config", "protoc_output_base64"})
      if (!d.NewValueKnown(key)) return platform::Ok();
    // An empty text counts as not set, as it does in expandEndpointServiceConfigSource.
    auto set = [&](const char* key) {
      auto [v, ok] = d.GetOk(key);
      return ok && v.is_string() && !v.get<std::string>().empty();
    };
    // Either half of the gRPC pair alone is refused: grpc_config without protoc_output_base64 goes
    // on to the error below.
    if (set("openapi_config") || (set("grpc_config") && set("protoc_output_base64"))) return platform::Ok();
    return Fail(
        "Could not parse config - either openapi_config or both grpc_config and protoc_output_base64 must be set.");
  };
  return r;
}

// The two files belong together: the YAML is encoded here, while the descriptor set goes through
// as given. Encoding that one too would leave the service with base64 text after decoding it once.
json getEndpointServiceGRPCConfigSource(const std::string& serviceConfig, const std::string& protoOutput) {
  return json::array({ConfigFile(platform::Base64Encode(serviceConfig), "heredoc.yaml", "SERVICE_CONFIG_YAML"),
                      // Already encoded by the user.
                      ConfigFile(protoOutput, "api_def.pb", "FILE_DESCRIPTOR_SET_PROTO")});
}

// Picks the files to submit from what is configured. A non-empty openapi_config gives one file and
// the gRPC values are not looked at; otherwise both gRPC values are needed and give two files.
// With neither choice complete it fails, which is still possible at this point when the plan could
// not know the values.
Result<json> expandEndpointServiceConfigSource(const ResourceData& d) {
  if (std::string openapi = Text(d, "openapi_config"); !openapi.empty())
    return json::array({ConfigFile(platform::Base64Encode(openapi), "heredoc.yaml", "OPEN_API_YAML")});
  std::string grpc = Text(d, "grpc_config");
  std::string protoc = Text(d, "protoc_output_base64");
  if (!grpc.empty() && !protoc.empty()) return getEndpointServiceGRPCConfigSource(grpc, protoc);
  return Fail(
      "Could not parse config - either openapi_config or both grpc_config and protoc_output_base64 must be set.");
}

// Wraps the bare array as {"apis": [...]} so that FlattenApis can read it like a whole answer.
// From [{"name": "a"}, 7] only the first entry is passed on. There is no way to return an error
// here, so input that is not an array, or a flattening that fails, gives an empty array.
Value flattenServiceManagementAPIs(const json& apis) {
  // Entries or members of another shape are left out (the read refuses them).
  json service = {{"apis", json::array()}};
  if (apis.is_array())
    for (const json& api : apis)
      if (api.is_object()) service["apis"].push_back(api);
  auto view = core::AnswerView::Of("ManagedService", service);
  auto flat = view ? FlattenApis(*view) : Result<Value>(std::unexpected(view.error()));
  return flat ? *flat : Value::array();
}

// Looks the service up, makes it if needed, and leaves the configuration to the update, so that a
// new service and an existing one take the same path from there on.
Status resourceEndpointsServiceCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(std::string project, core::getProjectFromSchema("project", d, *config));
  TV_TRY(const core::api::ServiceManagementV1* sm, ServiceManagementClient(*config));
  std::string serviceName = Text(d, "service_name");
  logPrintf("[DEBUG] Create Endpoint Service %q", serviceName);
  logPrintf("[DEBUG] Checking for existing ManagedService %q", serviceName);
  // Whatever stops the get, a service that exists is taken over unchanged.
  if (!CallOnce(*config, *sm, "services.get", {.path = {{"serviceName", serviceName}}})) {
    logPrintf("[DEBUG] Creating new ServiceManagement ManagedService %q", serviceName);
    // There is no service to address yet, so the path has no parameters and the name travels in
    // the body.
    TV_TRY(json op, CallOnce(*config, *sm, "services.create",
                             {.path = {}, .body = json{{"producerProjectId", project}, {"serviceName", serviceName}}}));
    // The service must be finished before the update can submit a configuration to it; the
    // response itself is not used.
    TV_TRY(json created, Wait(*config, *sm, op, "Creating new ManagedService."));
    (void)created;
  }
  // The producer project the create used, the provider's where none is
  // configured: written out later, it names this service.
  (void)d.Set("project", project);
  TV_TRY_STATUS(resourceEndpointsServiceUpdate(d, meta));
  // Set after the update and before the last read, which clears it again if the service cannot be
  // found.
  d.SetId(serviceName);
  return resourceEndpointsServiceRead(d, meta);
}

// Runs in three stages, each needing the one before: submit the files, take the config id from the
// finished operation, and create a rollout for that id. Create calls it as well, at a time when
// the id of the resource data is not yet set, so the service is addressed by service_name.
Status resourceEndpointsServiceUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::ServiceManagementV1* sm, ServiceManagementClient(*config));
  std::string serviceName = Text(d, "service_name");
  logPrintf("[DEBUG] Updating ManagedService %q", serviceName);
  // Built before the first request, so a configuration that is not complete fails without anything
  // being submitted.
  TV_TRY(json files, expandEndpointServiceConfigSource(d));
  logPrintf("[DEBUG] Updating ManagedService %q", serviceName);
  logPrintf("[DEBUG] Submitting config for ManagedService %q", serviceName);
  TV_TRY(json op, CallOnce(*config, *sm, "services.configs.submit",
                           {.path = {{"serviceName", serviceName}}, .body = json{{"configSource", {{"files", files}}}}}));
  // The new config is in the response of the finished operation, not in the answer to the submit
  // call.
  TV_TRY(json submitted, Wait(*config, *sm, op, "Submitting service config."));
  // Without the new configuration there is nothing to roll out.
  const json serviceConfig =
      submitted.is_object() && submitted.contains("serviceConfig") ? submitted["serviceConfig"] : json();
  std::string configId = Member(serviceConfig, "id");
  if (configId.empty())
    return Fail(Sprintf("Submitting the config of ManagedService %q returned no service config to roll out",
                        serviceName));

  // The percentages are an object keyed by config id: for the id "c1" it is {"c1": 100.0}, which
  // sends all traffic to the new config.
  json rollout = {{"serviceName", serviceName},
                  {"trafficPercentStrategy", {{"percentages", {{configId, 100.0}}}}}};
  logPrintf("[DEBUG] Creating new rollout for ManagedService %q", serviceName);
  TV_TRY(json rolloutOp, CallOnce(*config, *sm, "services.rollouts.create",
                                  {.path = {{"serviceName", serviceName}}, .body = rollout}));
  // Waited for so that the read below starts only after the rollout has ended.
  TV_TRY(json rolledOut, Wait(*config, *sm, rolloutOp, "Performing service rollout."));
  (void)rolledOut;
  return resourceEndpointsServiceRead(d, meta);
}

// Fetches the service's config and writes the four computed attributes; service_name and project
// stay as they are in the state. A service that is gone is no error: the id is cleared and the
// call succeeds.
Status resourceEndpointsServiceRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::ServiceManagementV1* sm, ServiceManagementClient(*config));
  logPrintf("[DEBUG] Reading ManagedService %q", d.Id());
  // An empty optional means that the service is gone; any other failure returns here and leaves
  // the state alone.
  TV_TRY(std::optional<json> got,
         GoneOnRead(CallOnce(*config, *sm, "services.getConfig", {.path = {{"serviceName", Text(d, "service_name")}}})));
  if (!got) {
    // Deleted outside: the service is gone.
    d.SetId("");
    return platform::Ok();
  }
  const json& answer = *got;
  // The answer's members reach the state with their types checked.
  TV_TRY(core::AnswerView service, core::AnswerView::Of("ManagedService", answer));
  // All members are read and checked before the first Set below, so an answer with a member of the
  // wrong type fails without changing part of the state.
  TV_TRY(std::string id, service.Text("id"));
  // The name of the service is also its DNS address.
  TV_TRY(std::string dns, service.Text("name"));
  TV_TRY(Value apis, FlattenApis(service));
  TV_TRY(std::vector<core::AnswerView> list, service.Objects("endpoints"));
  Value endpoints = Value::array();
  for (const core::AnswerView& e : list) {
    // The address attribute is filled from the member "target".
    TV_TRY(Value endpoint, Strings(e, {{"name", "name"}, {"address", "target"}}));
    endpoints.push_back(std::move(endpoint));
  }
  (void)d.Set("config_id", id);
  (void)d.Set("dns_address", dns);
  (void)d.Set("apis", apis);
  (void)d.Set("endpoints", endpoints);
  return platform::Ok();
}

// Asks for the deletion and waits for it. The id is cleared when the service was already gone and
// once a deletion has been accepted; if the call itself fails for another reason, the id stays and
// the resource remains in the state.
Status resourceEndpointsServiceDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  TV_TRY(const core::api::ServiceManagementV1* sm, ServiceManagementClient(*config));
  logPrintf("[DEBUG] Deleting ManagedService %q", d.Id());
  Result<json> op = CallOnce(*config, *sm, "services.delete", {.path = {{"serviceName", Text(d, "service_name")}}});
  if (!op) {
    // A service that is already gone counts as deleted.
    if (!GoneOnDelete(op.error())) return Fail(op.error());
    d.SetId("");
    return platform::Ok();
  }
  // The result is kept instead of going through TV_TRY, which would return on a failed wait before
  // the id is cleared.
  Result<json> waited = Wait(*config, *sm, *op, "Deleting service.");
  // The resource leaves the state whether or not the wait succeeded.
  d.SetId("");
  if (!waited) return Fail(waited.error());
  return platform::Ok();
}

// Lifts state from schema version 0, which held protoc_output as raw content, to version 1, which
// holds it in base64: "abc" becomes "YWJj" under protoc_output_base64. Any version but 0 is an
// error.
Result<InstanceState> migrateEndpointsService(int version, InstanceState state, const Meta&) {
  if (version != 0) return Fail(Sprintf("Unexpected schema version: %d", version));
  auto protoc = state.attributes.find("protoc_output");
  // Without the old attribute, or with an empty one, the state passes unchanged, and a
  // protoc_output_base64 it may hold is kept.
  if (protoc == state.attributes.end() || protoc->second.empty()) {
    logPrintf("[DEBUG] Nothing to migrate to V1.");
    return state;
  }
  state.attributes["protoc_output_base64"] = platform::Base64Encode(protoc->second);
  // Cleared only after its content has been encoded above. The old key stays in the state with an
  // empty value.
  protoc->second.clear();
  return state;
}

}  // namespace provider::projects
