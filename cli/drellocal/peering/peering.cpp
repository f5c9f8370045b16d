#include "cli/drellocal/peering/peering.h"

#include <nlohmann/json.hpp>

#include "cli/pkg/kesh/clients.h"
#include "cli/pkg/objdiff/objdiff.h"
#include "cli/pkg/reconcile/context.h"
#include "platform/log.h"
#include "platform/rest/client.h"

namespace cli::drellocal::peering {

namespace log = platform::log;
using nlohmann::json;
using reconcile::Context;
using platform::Errorf;
using platform::Fail;

namespace {

platform::Result<platform::rest::Client> Compute(Context& ctx) {
  static const kesh::Clients none;
  const kesh::Clients& clients = ctx.Sync().Clients ? *ctx.Sync().Clients : none;
  return kesh::ComputeClientBeta(clients, ctx.RunContext());
}

// The peering with the fields that the service sets on its own normalised
// away.
Peering Normalized(const Peering& p) {
  Peering out = p;
  out.Peering = std::make_shared<NetworkPeering>(p.Peering ? *p.Peering : NetworkPeering{});
  out.Peering->autoCreateRoutes = true;
  out.Peering->exchangeSubnetRoutes = true;
  out.Peering->state.clear();
  out.Peering->stateDetails.clear();
  return out;
}

}  // namespace

platform::Status RunPeeringCall(Context& ctx, std::string_view method, const std::string& project,
                                const std::string& network, const json& body, const WaitSettings& wait) {
  const bool add = method == AddPeeringOperation::kMethod;
  TV_TRY(platform::rest::Client client, Compute(ctx));
  auto op = client.Call(ctx.RunContext(), method,
                        {.path = {{"project", project}, {"network", network}},
                         .body = body});
  if (!op)
    return Fail(Errorf(add ? "error creating network peering: %v" : "error updating network peering: %v", op.error()));
  log::Infof(add ? "created network peering" : "updated network peering");
  return WaitForGlobalOp(ctx.RunContext(), add ? "creating network peering" : "updating network peering", client, *op,
                         wait);
}

std::vector<reconcile::FieldError> Reconciler::Validate(Context& ctx, generic::Object& obj) {
  return reconcile::ValidateMetadata(ctx, obj);
}

platform::Status Reconciler::Reconcile(Context& ctx, generic::Object& obj) {
  TV_TRY(Peering expected, Map(ctx, obj));
  TV_TRY(std::optional<Peering> actual, FindExisting(ctx, expected));
  TV_TRY(reconcile::Operations ops, Plan(expected, actual));
  return ctx.RunOps(ops);
}

platform::Result<std::any> Reconciler::MapToCloud(Context& ctx, generic::Object& obj) {
  TV_TRY(Peering p, Map(ctx, obj));
  return std::any(std::move(p));
}

platform::Result<reconcile::Operations> Reconciler::BuildOperations(const std::any& expected,
                                                                    const std::any& actual) {
  const Peering* e = std::any_cast<Peering>(&expected);
  const Peering* a = std::any_cast<Peering>(&actual);
  return Plan(e ? *e : Peering{}, a ? std::optional<Peering>(*a) : std::nullopt);
}

platform::Result<Peering> Reconciler::Map(Context& ctx, generic::Object& obj) {
  const std::string project = obj.Namespace();
  if (project.empty()) return Fail("metadata.namespace cannot be empty for VRASK objects");

  generic::ObjectPtr peer;
  if (auto ref = obj.FindObject({"spec", "peerRef"})) {
    std::string api_version = ref->FindString({"apiVersion"});
    std::string group = api_version.substr(0, api_version.find('/'));
    generic::ObjectList matches = ctx.Sync()
                                      .Universe.WithVRASKProjectName(project)
                                      .WithGroupKind({group, ref->FindString({"kind"})})
                                      .WithName(ref->FindString({"name"}));
    if (matches.size() > 1) return Fail("found multiple objects matching spec.peerRef");
    if (matches.size() == 1) {
      TV_TRY(reconcile::Tracker * tracker, ctx.Sync().After(*matches.Items()[0]));
      peer = tracker->Object;
    }
  }
  if (!peer) return Fail("peer not set");

  auto record = std::make_shared<NetworkPeering>();
  record->exportCustomRoutes = obj.FindBool({"spec", "exportCustomRoutes"});
  record->importCustomRoutes = obj.FindBool({"spec", "importCustomRoutes"});
  record->name = peer->FindString({"status", "privateClusterConfig", "peeringName"});
  return Peering{.Project = project, .Network = obj.FindString({"spec", "network"}), .Peering = record};
}

platform::Result<std::optional<Peering>> FindExisting(Context& ctx, const Peering& expected) {
  TV_TRY(platform::rest::Client client, Compute(ctx));
  if (expected.Project.empty()) return Fail("project must be set");
  if (expected.Network.empty()) return Fail("network must be set");
  if (!expected.Peering) return Fail("peering must be set");
  const NetworkPeering& want = *expected.Peering;
  if (want.network.empty() && want.name.empty()) return Fail("peering.network or peering.name must be set");

  auto network = client.Call(ctx.RunContext(), "networks.get",
                             {.path = {{"project", expected.Project}, {"network", expected.Network}}});
  if (!network) {
    if (kesh::IsNotFound(network.error())) return Fail(Errorf("network %q not found", expected.Network));
    return Fail(Errorf("error querying for network %q: %v", expected.Network, network.error()));
  }
  std::vector<NetworkPeering> found;
  if (network->is_object() && network->contains("peerings") && (*network)["peerings"].is_array()) {
    for (const json& item : (*network)["peerings"]) {
      auto live = platform::yaml::DecodeJSON<NetworkPeering>(item);
      if (!live) return Fail(Errorf("error decoding peering of network %q: %v", expected.Network, live.error()));
      if (!want.network.empty() && live->network != want.network) continue;
      if (!want.name.empty() && live->name != want.name) continue;
      found.push_back(std::move(*live));
    }
  }
  if (found.empty()) return std::optional<Peering>();
  if (found.size() > 1)
    return Fail(Errorf("found multiple peerings from %q to %q", expected.Network, want.network));
  return std::optional<Peering>(Peering{.Project = expected.Project,
                                        .Network = expected.Network,
                                        .Peering = std::make_shared<NetworkPeering>(found[0])});
}

platform::Result<reconcile::Operations> Reconciler::Plan(const Peering& expected,
                                                         const std::optional<Peering>& actual) {
  reconcile::Operations ops;
  if (!actual) {
    auto add = std::make_shared<AddPeeringOperation>();
    add->Project = expected.Project;
    add->Network = expected.Network;
    add->Request.networkPeering = expected.Peering ? *expected.Peering : NetworkPeering{};
    add->Wait = wait_;
    ops.push_back(add);
    return ops;
  }
  Peering have = Normalized(*actual), want = Normalized(expected);
  TV_TRY(objdiff::Changes changes, objdiff::CompareObjects(have, want));
  if (changes.empty()) return ops;

  changes.erase("Peering.Network");
  changes.erase("Peering.Name");
  std::shared_ptr<UpdatePeeringOperation> update;
  if (changes.erase("Peering.ExportCustomRoutes")) {
    update = std::make_shared<UpdatePeeringOperation>();
    update->Project = expected.Project;
    update->Network = expected.Network;
    update->Request.networkPeering = PeeringUpdate{.exportCustomRoutes = want.Peering->exportCustomRoutes,
                                                   .name = have.Peering->name,
                                                   .network = have.Peering->network};
    update->Wait = wait_;
    log::Infof("UpdatePeering %v", platform::yaml::EncodeJSON(update->Request).dump());
  }
  if (!changes.empty()) {
    for (const auto& [path, change] : changes) log::Warningf("unsupported change: %+v", change);
    if (reconcile::StrictChangeDetection) return Fail(Errorf("unsupported changes: %v", changes));
  }
  if (update) ops.push_back(update);
  return ops;
}

}  // namespace cli::drellocal::peering
