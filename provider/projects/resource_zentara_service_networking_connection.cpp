/*
 * Manages the peering between a network and a service through two APIs: create, read and update
 * talk to service networking, while delete removes the peering from the network through compute.
 * The state id is the escaped pair "network:service", which read and update parse back. Each of
 * the four first turns the configured network into a name that carries the project's number, which
 * costs a project lookup. Create and update share one patch and finish with a read, so the stored
 * fields come from the cloud's list and the id.
 */
#include "provider/projects/resource_zentara_service_networking_connection.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "platform/http/url.h"
#include "provider/core/answer.h"
#include "provider/core/api_clients.h"
#include "provider/core/client_operations.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/field_helpers.h"
#include "provider/core/logging.h"
#include "provider/core/regexp.h"
#include "provider/core/request.h"
#include "provider/core/service_operations.h"
#include "provider/core/text.h"
#include "provider/core/utils.h"
#include "provider/projects/typed_calls.h"

namespace provider::projects {

using nlohmann::json;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// Bounds the wait after a patch, for create and update alike; delete takes its limit from the
// resource's timeouts instead.
constexpr int kConnectionWaitMinutes = 10;

Result<const core::api::ServiceNetworkingV1*> NetworkingClient(const core::Config& config) {
  return Client(config.clientServiceNetworking, "service networking");
}

// The connection body: the network name and the ranges in order, empty
// ones left out.
json Connection(const ResourceData& d, const std::string& networkName) {
  // Made an array at once, because a default json is null and would be sent as null when no range
  // is left. The ranges "a", "", "b" become ["a","b"], and none at all become [].
  json ranges = json::array();
  for (const std::string& r : core::convertStringArr(d.Get("reserved_peering_ranges")))
    if (!r.empty()) ranges.push_back(r);
  return {{"network", networkName}, {"reservedPeeringRanges", ranges}};
}

// Creates or changes the connection of the service: one PATCH of the
// service's "connections/-", then its operation.
Status PatchConnection(const core::Config& config, const ResourceData& d, const std::string& networkName,
                       const std::string& service, std::string_view activity,
                       const std::function<void()>& accepted = {}) {
  TV_TRY(const core::api::ServiceNetworkingV1* networking, NetworkingClient(config));
  Result<json> op = CallOnce(
      config, *networking, "services.connections.patch",
      {.path = {{"name", formatParentService(service) + "/connections/-"}},
       .query = {{"updateMask", "reservedPeeringRanges"}, {"force", "true"}},
       .body = Connection(d, networkName)});
  // On a refused request accepted has not run, so a create that fails here has set no id.
  if (!op) return Fail(op.error());
  // Runs between the accepted request and the wait, so whatever the caller records survives a wait
  // that fails. Update passes nothing, and the test is needed because calling an empty
  // std::function throws.
  if (accepted) accepted();
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::serviceNetworkingOperationWaitTime(env, networking->rest(), *op, activity, kConnectionWaitMinutes);
}

// Adds one common prefix to lookup errors for create, read and update; delete calls the lookup
// directly and returns its errors without it.
Result<std::string> NetworkNameOf(const ResourceData& d, const core::Config& config, const std::string& network) {
  Result<std::string> name = retrieveServiceNetworkingNetworkName(d, config, network);
  if (!name) return Fail(Errorf("Failed to find Service Networking Connection, err: %w", name.error()));
  return name;
}

// The members of the answers that the reads take.
constexpr core::MemberCheck kProjectNumberMembers[] = {{"projectNumber", core::Want::kId}};
constexpr core::MemberCheck kConnectionMembers[] = {
    {"connections[].network", core::Want::kText},
    {"connections[].peering", core::Want::kText},
    {"connections[].reservedPeeringRanges", core::Want::kTexts},
};

}  // namespace

// Escaping both halves keeps the single ":" unambiguous. The network
// "projects/p/global/networks/n" with the service "svc" gives
// "projects%2Fp%2Fglobal%2Fnetworks%2Fn:svc", which parseConnectionId turns back into the same
// pair.
std::string connectionId::Id() const {
  return Sprintf("%s:%s", platform::http::QueryEscape(Network), platform::http::QueryEscape(Service));
}

Result<connectionId> parseConnectionId(const std::string& id) {
  std::vector<std::string_view> parts = core::splitText(id, ':');
  // Exactly two parts are needed: "net" and "net:svc:x" both fail. A colon that belongs to a value
  // has to arrive escaped.
  if (parts.size() != 2) return Fail(Sprintf("Failed to parse service networking connection id, value: %s", id));
  Result<std::string> network = platform::http::Unescape(parts[0], true);
  if (!network)
    return Fail(Errorf("Failed to parse service networking connection id, invalid network, err: %w", network.error()));
  // The count of parts says nothing about their content, so an empty half is refused separately,
  // here and for the service below.
  if (network->empty()) return Fail("Failed to parse service networking connection id, empty network");
  Result<std::string> service = platform::http::Unescape(parts[1], true);
  if (!service)
    return Fail(Errorf("Failed to parse service networking connection id, invalid service, err: %w", service.error()));
  if (service->empty()) return Fail("Failed to parse service networking connection id, empty service");
  return connectionId{*network, *service};
}

// Builds the name from two sources: the network's own name from the given text, and the project's
// number from a projects.get call. A network "n1" in project "p1" whose number is 123 becomes
// "projects/123/global/networks/n1". The result is not kept, so a create looks the project up
// twice, once for the patch and once in its closing read.
Result<std::string> retrieveServiceNetworkingNetworkName(const ResourceData& d, const core::Config& config,
                                                         const std::string& network) {
  Result<core::GlobalFieldValue> parsed = core::parseGlobalFieldValue("networks", network, "project", d, config, true);
  if (!parsed) return Fail(Errorf("Failed to retrieve network field value, err: %w", parsed.error()));
  // A successful parse can still leave parts empty, so the project is checked before it goes into
  // the request and the name before it goes into the result.
  if (parsed->Project.empty()) return Fail("Could not determine project");
  TV_TRY(const core::api::ResourceManagerV1* rm, Client(config.clientResourceManager, "resource-manager"));
  Result<json> project = CallOnce(config, *rm, "projects.get", {.path = {{"projectId", parsed->Project}}});
  if (!project) return Fail(Sprintf("Failed to retrieve project, pid: %s, err: %s", parsed->Project, project.error()));
  if (parsed->Name.empty()) return Fail("Failed to parse network");
  // The connection names the network by the project's number, never its id.
  // The name goes into the removal's path: each part one segment.
  TV_TRY_STATUS(core::CheckAnswer("Project", *project, kProjectNumberMembers));
  const std::string number = NumberText(project->value("projectNumber", json()));
  TV_TRY_STATUS(platform::http::CheckPathValue("projectNumber", number, platform::http::PathPlacement::kSegment));
  TV_TRY_STATUS(platform::http::CheckPathValue("network", parsed->Name, platform::http::PathPlacement::kSegment));
  return Sprintf("projects/%v/global/networks/%v", number, parsed->Name);
}

// Accepts both spellings: "svc" and "services/svc" each give "services/svc". The expression is
// compiled on the first call and kept for later ones.
std::string formatParentService(const std::string& service) {
  static const re2::RE2& full = core::mustCompile("^services/.+$");
  return core::regexpFind(full, service) ? service : Sprintf("services/%s", service);
}

Status resourceServiceNetworkingConnectionCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  std::string network = Text(d, "network");
  std::string service = Text(d, "service");
  // Resolved before anything is sent, so a network that can't be found fails the create with no id
  // set and no connection asked for.
  TV_TRY(std::string networkName, NetworkNameOf(d, *config, network));
  // The id is set once the cloud accepts the request: a wait that runs out
  // keeps it, so the next run reads the connection the cloud may still make.
  std::string id = connectionId{network, service}.Id();
  if (Status st = PatchConnection(*config, d, networkName, service, "Create Service Networking Connection",
                                  [&] { d.SetId(id); });
      !st) {
    // Separates the ways to fail. An operation that ended in an error has left no connection to
    // track, so the id is dropped; after any other failed wait the outcome is unknown and the id
    // stays.
    if (core::isOperationFinishedWithError(st.error())) d.SetId("");
    return st;
  }
  d.SetId(id);
  return resourceServiceNetworkingConnectionRead(d, meta);
}

Status resourceServiceNetworkingConnectionRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  // Network and service come from the id and not from the fields, so the read also works when
  // little more than the id is known, as after an import.
  Result<connectionId> id = parseConnectionId(d.Id());
  if (!id) return Fail(Errorf("Unable to parse Service Networking Connection id, err: %w", id.error()));
  TV_TRY(std::string networkName, NetworkNameOf(d, *config, id->Network));
  TV_TRY(const core::api::ServiceNetworkingV1* networking, NetworkingClient(*config));
  TV_TRY(json listed, CallOnce(*config, *networking, "services.connections.list",
                               {.path = {{"parent", formatParentService(id->Service)}},
                                .query = {{"network", networkName}}}));
  TV_TRY_STATUS(core::CheckAnswer("ListConnectionsResponse", listed, kConnectionMembers));
  // value() throws on json that is not an object, so such an answer is treated as an empty list
  // and ends in the branch that drops the id.
  const json connections = listed.is_object() ? listed.value("connections", json::array()) : json::array();
  for (const json& c : connections) {
    // The query already asks for this network, but only an exact match of the numbered name is
    // taken. This is why networkName must have the form the cloud uses.
    if (Member(c, "network") != networkName) continue;
    // Stores the caller's spelling from the id; the numbered name from the answer would differ
    // from the configuration at each plan.
    TV_TRY_STATUS(d.Set("network", id->Network));
    TV_TRY_STATUS(d.Set("service", id->Service));
    // The project the network was found in (the provider's for a bare name
    // left without one), so that writing it out later names this connection.
    if (Result<core::GlobalFieldValue> parsed =
            core::parseGlobalFieldValue("networks", id->Network, "project", d, *config, true);
        parsed && !parsed->Project.empty())
      TV_TRY_STATUS(d.Set("project", parsed->Project));
    TV_TRY_STATUS(d.Set("peering", Member(c, "peering")));
    // A connection without ranges stores an empty list, so ranges removed elsewhere don't linger
    // in the state.
    TV_TRY_STATUS(d.Set("reserved_peering_ranges", c.value("reservedPeeringRanges", json::array())));
    return platform::Ok();
  }
  logPrintf("[WARNING] Failed to find Service Networking Connection, network: %s service: %s", id->Network,
            id->Service);
  // An empty id with an Ok status reports the connection as gone rather than as an error, so a
  // later plan can make it again.
  d.SetId("");
  return platform::Ok();
}

Status resourceServiceNetworkingConnectionUpdate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  Result<connectionId> id = parseConnectionId(d.Id());
  if (!id) return Fail(Errorf("Unable to parse Service Networking Connection id, err: %w", id.error()));
  // The ranges are the only thing an update sends. Without a change in them the patch and its wait
  // are skipped, and just the read below runs.
  if (d.HasChange("reserved_peering_ranges")) {
    TV_TRY(std::string networkName, NetworkNameOf(d, *config, Text(d, "network")));
    TV_TRY_STATUS(PatchConnection(*config, d, networkName, id->Service, "Update Service Networking Connection"));
  }
  return resourceServiceNetworkingConnectionRead(d, meta);
}

Status resourceServiceNetworkingConnectionDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, ConfigOf(meta));
  std::string network = Text(d, "network");
  TV_TRY(std::string networkName, retrieveServiceNetworkingNetworkName(d, *config, network));
  // Parsed again because the lookup above returns only the joined name, while the request and the
  // wait also need the project as the caller wrote it.
  Result<core::GlobalFieldValue> parsed = core::parseGlobalFieldValue("networks", network, "project", d, *config, true);
  if (!parsed) return Fail(Errorf("Failed to retrieve network field value, err: %w", parsed.error()));

  // The path is plain joining: networkName begins with "projects/", so ComputeBasePath has to end
  // in its own slash. The peering name comes from the state, where the read put it.
  Result<json> removed = core::sendRequestWithTimeout(*config, "POST", parsed->Project,
                                                      config->ComputeBasePath + networkName + "/removePeering",
                                                      json{{"name", Text(d, "peering")}}, d.Timeout("update"));
  // A peering that is already gone counts as removed.
  if (!removed) return core::handleNotFoundError(removed.error(), d, Sprintf("ServiceNetworkingConnection %q", d.Id()));

  TV_TRY(core::ComputeOperation op, core::ComputeOperationFromJSON(*removed));
  TV_TRY(const core::api::ComputeV1* compute, Client(config->clientCompute, "compute"));
  core::OperationEnv env = core::RequestOperationEnvFor(*config);
  // An accepted removal is not yet a finished one. The id is cleared only after this wait, so a
  // failure or a timeout leaves the connection in the state for another delete.
  TV_TRY_STATUS(core::computeOperationWaitTime(env, compute->rest(), op, parsed->Project, "Updating Network",
                                               WaitMinutes(d.Timeout("update"))));
  d.SetId("");
  logPrintf("[INFO] Service network connection removed.");
  return platform::Ok();
}

// Fills only the two fields that the id holds and calls no API; peering, ranges and project are
// set by the read. A network given as a path has to be escaped in the id, as connectionId::Id
// writes it.
Status resourceServiceNetworkingConnectionImportState(ResourceData& d, const Meta&) {
  TV_TRY(connectionId id, parseConnectionId(d.Id()));
  TV_TRY_STATUS(d.Set("network", id.Network));
  return d.Set("service", id.Service);
}

// Hands the five handlers over as one value; members not assigned here keep their defaults.
core::WrittenOutOperations serviceNetworkingConnectionOperations() {
  core::WrittenOutOperations ops;
  ops.ops.create = resourceServiceNetworkingConnectionCreate;
  ops.ops.read = resourceServiceNetworkingConnectionRead;
  ops.ops.update = resourceServiceNetworkingConnectionUpdate;
  ops.ops.delete_ = resourceServiceNetworkingConnectionDelete;
  ops.ops.importer = resourceServiceNetworkingConnectionImportState;
  return ops;
}

}  // namespace provider::projects
