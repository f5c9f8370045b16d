/*
 * Manages one side of a peering between two networks, which has no object of its own but is an
 * entry in its network's "peerings" list. Create and delete lock both networks, send an add or
 * remove request to the own network and wait for the operation. Read fetches the whole network and
 * looks for the entry by name, and create ends with it to fill the state. Import sets just the
 * network link and the name, which is what read needs to find the rest.
 */
#include "provider/core/answer.h"
#include "provider/core/utils.h"
#include "provider/network/resource_compute_network_peering.h"

#include <algorithm>

#include "platform/format.h"
#include "platform/rest/api_error.h"
#include "provider/core/api_clients.h"
#include "provider/core/common_operation.h"
#include "provider/core/config.h"
#include "provider/core/create_check.h"
#include "provider/core/generated_resource.h"
#include "provider/core/logging.h"
#include "provider/core/mutexkv.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/service_operations.h"
#include "provider/core/validation.h"

namespace provider::network {

using nlohmann::json;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;
using platform::vz::Meta;
using platform::vz::ResourceData;
using provider::core::logPrintf;

namespace {

// The peering calls' waits, whatever the timeouts say.
constexpr int kPeeringWaitMinutes = 4;

// Takes a network path such as "projects/p/global/networks/n", with an optional domain before the
// project as in "d.test:p". The pattern is tied to the end of the text but not to its start, and a
// bare network name does not match.
constexpr const char* kNetworkLinkPattern =
    "projects/((?:(?:[-a-z0-9]{1,63}\\.)*(?:[a-z](?:[-a-z0-9]{0,61}[a-z0-9])?):)?(?:[0-9]{1,19}|(?:[a-z0-9](?:[-a-z0-9]"
    "{0,61}[a-z0-9])?)))/global/networks/((?:[a-z](?:[-a-z0-9]*[a-z0-9])?))$";

using provider::core::Text;

// A value that is missing or not a boolean counts as false. The type is checked first because
// get<bool>() throws on other types.
bool Flag(const ResourceData& d, std::string_view key) {
  platform::vz::Value v = d.Get(key);
  return v.is_boolean() && v.get<bool>();
}

Result<core::GlobalFieldValue> ParseNetwork(const ResourceData& d, const core::Config& config, std::string_view key) {
  return core::parseGlobalFieldValue("networks", Text(d, key), "project", d, config, true);
}

// Holds the peering keys, taken in order, for the life of the object.
class PeeringLocks {
 public:
  // Locks in the order given and does not sort, so callers pass the result of
  // sortedNetworkPeeringMutexKeys.
  explicit PeeringLocks(std::vector<std::string> keys) : keys_(std::move(keys)) {
    for (const std::string& k : keys_) core::mutexKV.Lock(k);
  }
  // Releases in the reverse order of taking.
  ~PeeringLocks() {
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) core::mutexKV.Unlock(*it);
  }
  // A copy would unlock the same keys a second time when it is destroyed.
  PeeringLocks(const PeeringLocks&) = delete;
  PeeringLocks& operator=(const PeeringLocks&) = delete;

 private:
  std::vector<std::string> keys_;
};

// The project must be the one the request went to, since the operation is looked up there. Both
// callers pass the own network's project, not the peer's.
Status WaitFor(const core::Config& config, const json& op, const std::string& project, std::string_view activity) {
  core::OperationEnv env = core::RequestOperationEnvFor(config);
  return core::computeOperationWaitTime(env, config.clientCompute->rest(), op, project, activity, kPeeringWaitMinutes);
}

}  // namespace

// The settable fields force a new peering when they change, so no update function is registered.
std::shared_ptr<platform::vz::Resource> resourceComputeNetworkPeering() {
  using namespace platform::vz;
  auto networkField = [] {
    // Shared by both network fields. The suppression lets a full link and the bare path of one
    // network count as equal, which matters because read writes peer_network in the form the
    // service returns.
    return String()
        .Required()
        .ForceNew()
        .Validate(core::validateRegexp(kNetworkLinkPattern))
        .DiffSuppress(core::compareSelfLinkRelativePaths);
  };
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"name", String().Required().ForceNew().Validate(core::validateVELTName)},
      {"network", networkField()},
      {"peer_network", networkField()},
      {"export_custom_routes", Bool().Optional().ForceNew().Default(false)},
      {"import_custom_routes", Bool().Optional().ForceNew().Default(false)},
      {"state", String().Computed()},
      {"state_details", String().Computed()},
      {"auto_create_routes",
       Bool().Optional().Computed().Removed("auto_create_routes has been removed because it's redundant and not "
                                            "user-configurable. It can safely be removed from your config")},
  };
  r->create = resourceComputeNetworkPeeringCreate;
  r->check_create = resourceComputeNetworkPeeringCheckCreate;
  r->read = resourceComputeNetworkPeeringRead;
  r->delete_ = resourceComputeNetworkPeeringDelete;
  r->importer = resourceComputeNetworkPeeringImport;
  return r;
}

// "network" in the body is the peer; the own network is named by the request path. Both route
// flags are sent even when false, and subnet routes are exchanged whatever the config says.
json expandNetworkPeering(const ResourceData& d) {
  return {{"name", Text(d, "name")},
          {"network", Text(d, "peer_network")},
          {"exchangeSubnetRoutes", true},
          {"exportCustomRoutes", Flag(d, "export_custom_routes")},
          {"importCustomRoutes", Flag(d, "import_custom_routes")}};
}

// Sorting gives both sides of a peering the same order. A create from a to b and one from b to a
// each lock a's key, then b's; in opposite orders, each could hold one key and wait for the other.
std::vector<std::string> sortedNetworkPeeringMutexKeys(const core::GlobalFieldValue& network,
                                                       const core::GlobalFieldValue& peerNetwork) {
  std::vector<std::string> keys = {network.RelativeLink() + "/peerings", peerNetwork.RelativeLink() + "/peerings"};
  std::sort(keys.begin(), keys.end());
  // If both links name the same network, one key remains, so PeeringLocks does not take the same
  // key twice.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The create's add is its first request: the plan reads the network it
// goes to first, as the read that ends the create does.
Status resourceComputeNetworkPeeringCheckCreate(ResourceData& d, const Meta& meta) {
  return core::CreateCheck([&meta](ResourceData& d, const core::Config& config) -> Status {
    // Without a compute client there is nothing to read, so the check passes here, while the
    // create itself fails.
    if (!config.clientCompute) return platform::Ok();
    TV_TRY(core::GlobalFieldValue network, ParseNetwork(d, config, "network"));
    // The answer is not used. What counts is the error, which ends the check when the network
    // cannot be read.
    TV_TRY(json own, config.clientCompute->Call(config.context, "networks.get",
                                                {.path = {{"project", network.Project}, {"network", network.Name}}}));
    (void)own;
    return resourceComputeNetworkPeeringCreate(d, meta);
  })(d, meta);
}

Status resourceComputeNetworkPeeringCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(core::GlobalFieldValue network, ParseNetwork(d, *config, "network"));
  TV_TRY(core::GlobalFieldValue peer, ParseNetwork(d, *config, "peer_network"));
  if (!config->clientCompute) return Fail("the provider's compute client is not configured");
  json request = {{"networkPeering", expandNetworkPeering(d)}};

  // Held until the function returns, which covers the add, the wait and the closing read, so
  // another peering change on either network starts after this one is settled.
  PeeringLocks locks(sortedNetworkPeeringMutexKeys(network, peer));
  // The add goes to the own network and its project. The peer appears only in the body, so the
  // other side needs a peering of its own.
  Result<json> op = config->clientCompute->Call(
      config->context, "networks.addPeering",
      {.path = {{"project", network.Project}, {"network", network.Name}}, .body = request});
  if (!op) return Fail(platform::Errorf("Error adding network peering: %w", op.error()));
  // The id goes in before the wait: a wait that runs out keeps it for the
  // next read to settle; only an add that finished with an error clears it.
  d.SetId(Sprintf("%s/%s", network.Name, Text(d, "name")));
  if (Status st = WaitFor(*config, *op, network.Project, "Adding Network Peering"); !st) {
    core::ClearIdIfOperationFailed(d, st.error());
    return st;
  }
  return resourceComputeNetworkPeeringRead(d, meta);
}

Status resourceComputeNetworkPeeringRead(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(core::GlobalFieldValue network, ParseNetwork(d, *config, "network"));
  if (!config->clientCompute) return Fail("the provider's compute client is not configured");
  Result<json> net = config->clientCompute->Call(config->context, "networks.get",
                                                 {.path = {{"project", network.Project}, {"network", network.Name}}});
  // A failed read of the network goes through the not-found handling, because a peering cannot
  // outlast the network that lists it.
  if (!net) return core::handleNotFoundError(net.error(), d, Sprintf("Network %q", network.Name));

  const std::string name = Text(d, "name");
  // The answer's members reach the state with their types checked.
  TV_TRY(core::AnswerView record, core::AnswerView::Of("Network", *net));
  TV_TRY(std::vector<core::AnswerView> peerings, record.Objects("peerings"));
  // Points into `peerings`, which must stay unchanged until the last use below.
  const core::AnswerView* entry = nullptr;
  for (const core::AnswerView& p : peerings) {
    TV_TRY(std::string peeringName, p.Text("name"));
    if (peeringName == name) {
      entry = &p;
      break;
    }
  }
  // An empty id with an Ok result marks the peering as gone, so the next plan offers to create it
  // again instead of failing. An empty list ends here too.
  if (!entry) {
    TV_TRY(std::string networkName, record.Text("name"));
    logPrintf("[WARN] Removing network peering %s from network %s because it's gone", name, networkName);
    d.SetId("");
    return platform::Ok();
  }
  // All five values are taken out before the first Set, so a member of the wrong type ends the
  // read without leaving the state half updated.
  TV_TRY(std::string peer, entry->Text("network"));
  TV_TRY(bool importRoutes, entry->Bool("importCustomRoutes"));
  TV_TRY(bool exportRoutes, entry->Bool("exportCustomRoutes"));
  TV_TRY(std::string state, entry->Text("state"));
  TV_TRY(std::string details, entry->Text("stateDetails"));
  (void)d.Set("peer_network", peer);
  (void)d.Set("name", name);
  (void)d.Set("import_custom_routes", importRoutes);
  (void)d.Set("export_custom_routes", exportRoutes);
  (void)d.Set("state", state);
  (void)d.Set("state_details", details);
  return platform::Ok();
}

Status resourceComputeNetworkPeeringDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  TV_TRY(core::GlobalFieldValue network, ParseNetwork(d, *config, "network"));
  TV_TRY(core::GlobalFieldValue peer, ParseNetwork(d, *config, "peer_network"));
  if (!config->clientCompute) return Fail("the provider's compute client is not configured");
  const std::string name = Text(d, "name");

  // The same keys as in create, so adding and removing on either network take turns. They are held
  // through the wait at the end.
  PeeringLocks locks(sortedNetworkPeeringMutexKeys(network, peer));
  Result<json> op = config->clientCompute->Call(
      config->context, "networks.removePeering",
      {.path = {{"project", network.Project}, {"network", network.Name}}, .body = json{{"name", name}}});
  if (!op) {
    // A 404 means there is nothing left to remove, so the delete counts as done. There is no
    // operation to wait for, hence the early return.
    if (core::isZentaraApiErrorWithCode(op.error(), 404)) {
      logPrintf("[WARN] Peering `%s` already removed from network `%s`", name, network.Name);
      return platform::Ok();
    }
    return Fail(platform::Errorf("Error removing peering `%s` from network `%s`: %w", name, network.Name, op.error()));
  }
  return WaitFor(*config, *op, network.Project, "Removing Network Peering");
}

Status resourceComputeNetworkPeeringImport(ResourceData& d, const Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  std::vector<std::string> parts;
  const std::string id = d.Id();
  // Splits at each slash and keeps empty parts: "p/n/peer1" gives p, n and peer1, while "p/n/"
  // gives three parts with the last one empty.
  for (size_t start = 0;;) {
    size_t slash = id.find('/', start);
    parts.push_back(id.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A full path is refused: "projects/p/global/networks/n/peer1" has six parts.
  if (parts.size() != 3) return Fail("Error parsing network peering import format, expected: {project}/{network}/{name}");
  // Project and network name are put in first, then replaceVars fills in the base path, which
  // yields a full link of the kind the "network" field holds.
  TV_TRY(std::string link, core::replaceVars(d, config,
                                             Sprintf("{{ComputeBasePath}}projects/%s/global/networks/%s", parts[0],
                                                     parts[1])));
  (void)d.Set("network", core::ConvertSelfLinkToV1(link));
  (void)d.Set("name", parts[2]);
  // Drops the project so that the id has the form create gives, "n/peer1". The project is still
  // known from the network link.
  d.SetId(Sprintf("%s/%s", parts[1], parts[2]));
  return platform::Ok();
}

}  // namespace provider::network
