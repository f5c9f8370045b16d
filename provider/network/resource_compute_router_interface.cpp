#include "provider/network/resource_compute_router_interface.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/core/answer.h"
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
#include "provider/core/utils.h"
#include "provider/core/validation.h"
#include "provider/network/resource_compute_vpn_tunnel.h"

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

// The router patch waits at most this long, whatever the timeouts say.
constexpr int kPatchWaitMinutes = 4;

using provider::core::Text;

std::string Member(const json& o, std::string_view key) {
  if (!o.is_object()) return "";
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What every operation works on.
struct Target {
  const core::Config* config = nullptr;
  std::string project;
  std::string region;
  std::string router;
  std::string name;
};

Result<Target> TargetOf(const ResourceData& d, const Meta& meta) {
  Target t;
  TV_TRY(t.config, core::ConfigOf(meta));
  TV_TRY(t.region, core::getRegion(d, *t.config));
  TV_TRY(t.project, core::getProject(d, *t.config));
  t.router = Text(d, "router");
  t.name = Text(d, "name");
  return t;
}

Result<json> GetRouter(const Target& t) {
  if (!t.config->clientCompute) return Fail("the provider's compute client is not configured");
  return t.config->clientCompute->Call(
      t.config->context, "routers.get",
      {.path = {{"project", t.project}, {"region", t.region}, {"router", t.router}}});
}

// The members of the router that the read takes.
constexpr core::MemberCheck kRouterInterfaceMembers[] = {
    {"interfaces[].name", core::Want::kText},
    {"interfaces[].linkedVpnTunnel", core::Want::kText},
    {"interfaces[].linkedInterconnectAttachment", core::Want::kText},
    {"interfaces[].ipRange", core::Want::kText},
};

// The router's interfaces as the GET returned them (entries this client
// does not know in full go back unchanged).

json InterfacesOf(const json& router) {
  if (router.is_object())
    if (auto it = router.find("interfaces"); it != router.end() && it->is_array()) return *it;
  return json::array();
}

// Sends the whole list, an empty one included; the operation of the patch.
Result<json> PatchInterfaces(const Target& t, const json& router, const json& interfaces) {
  logPrintf("[DEBUG] Updating router %s/%s with interfaces: %+v", t.region, t.router, interfaces);
  std::string routerName = Member(router, "name");
  if (routerName.empty()) routerName = t.router;
  Result<json> op = t.config->clientCompute->Call(
      t.config->context, "routers.patch",
      {.path = {{"project", t.project}, {"region", t.region}, {"router", routerName}},
       .body = json{{"interfaces", interfaces}}});
  if (!op) return Fail(Sprintf("Error patching router %s/%s: %s", t.region, t.router, op.error()));
  return op;
}

Status WaitForPatch(const Target& t, const json& op) {
  core::OperationEnv env = core::RequestOperationEnvFor(*t.config);
  return core::computeOperationWaitTime(env, t.config->clientCompute->rest(), op, t.project, "Patching router",
                                        kPatchWaitMinutes);
}

// The interface the create adds, its tunnel or attachment resolved to a
// link.
Result<json> InterfaceEntry(const Target& t, const ResourceData& d) {
  json entry = {{"name", t.name}};
  if (std::string ipRange = Text(d, "ip_range"); !ipRange.empty()) entry["ipRange"] = ipRange;
  if (std::string tunnel = Text(d, "vpn_tunnel"); !tunnel.empty()) {
    TV_TRY(std::string link, getVpnTunnelLink(*t.config, t.project, t.region, tunnel));
    entry["linkedVpnTunnel"] = link;
  }
  if (std::string ic = Text(d, "interconnect_attachment"); !ic.empty()) {
    TV_TRY(std::string link, core::getInterconnectAttachmentLink(*t.config, t.project, t.region, ic));
    entry["linkedInterconnectAttachment"] = link;
  }
  return entry;
}

// The create's steps before its patch, at plan: the router read and the
// links resolved. The create's refusal of an interface the router holds
// already is its own: at plan a replacement's old interface is still there.
Status resourceComputeRouterInterfaceCheckCreate(ResourceData& d, const Meta& meta) {
  if (!platform::vz::MetaAs<core::Config>(meta)) return platform::Ok();
  return core::CheckBeforeFirstWrite([&]() -> Status {
    TV_TRY(Target t, TargetOf(d, meta));
    Result<json> router = GetRouter(t);
    if (!router) return Fail(Sprintf("Error Reading router %s/%s: %s", t.region, t.router, router.error()));
    TV_TRY(json entry, InterfaceEntry(t, d));
    json interfaces = InterfacesOf(*router);
    interfaces.push_back(std::move(entry));
    TV_TRY(json op, PatchInterfaces(t, *router, interfaces));
    (void)op;
    return platform::Ok();
  });
}

void WarnRouterGone(const Target& t) {
  logPrintf("[WARN] Removing router interface %s because its router %s/%s is gone", t.name, t.region, t.router);
}

}  // namespace

std::shared_ptr<platform::vz::Resource> resourceComputeRouterInterface() {
  using namespace platform::vz;
  const std::vector<std::string> anyOf = {"vpn_tunnel", "interconnect_attachment", "ip_range"};
  auto r = std::make_shared<Resource>();
  r->schema = {
      {"name", String().Required().ForceNew()},
      // The router's name, placed in the router's path: a link is no name.
      {"router", String().Required().ForceNew().Validate(core::validatePathSegmentName)},
      {"vpn_tunnel", String()
                         .Optional()
                         .ForceNew()
                         .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))
                         .AtLeastOneOf(anyOf)
                         .ConflictsWith({"interconnect_attachment"})},
      {"interconnect_attachment", String()
                                      .Optional()
                                      .ForceNew()
                                      .DiffSuppress(core::CompareReferenceForms(core::compareSelfLinkOrResourceName))
                                      .AtLeastOneOf(anyOf)
                                      .ConflictsWith({"vpn_tunnel"})},
      {"ip_range", String().Optional().ForceNew().AtLeastOneOf(anyOf)},
      {"project", String().Optional().Computed().ForceNew()},
      {"region", String().Optional().Computed().ForceNew().DiffSuppress(core::CompareLocationForms())},
  };
  r->create = resourceComputeRouterInterfaceCreate;
  r->check_create = resourceComputeRouterInterfaceCheckCreate;
  r->read = resourceComputeRouterInterfaceRead;
  r->delete_ = resourceComputeRouterInterfaceDelete;
  r->importer = resourceComputeRouterInterfaceImportState;
  return r;
}

Status resourceComputeRouterInterfaceCreate(ResourceData& d, const Meta& meta) {
  TV_TRY(Target t, TargetOf(d, meta));
  core::MutexKVLock lock(core::mutexKV, core::getRouterLockName(t.region, t.router));

  // A router that is not there is an error: nothing would be created, and
  // ending quietly would report an interface that does not exist.
  Result<json> router = GetRouter(t);
  if (!router) return Fail(Sprintf("Error Reading router %s/%s: %s", t.region, t.router, router.error()));

  json interfaces = InterfacesOf(*router);
  for (const json& iface : interfaces)
    if (Member(iface, "name") == t.name) {
      d.SetId("");
      return Fail(Sprintf("Router %s has interface %s already", t.router, t.name));
    }

  TV_TRY(json entry, InterfaceEntry(t, d));
  logPrintf("[INFO] Adding interface %s", t.name);
  interfaces.push_back(std::move(entry));
  TV_TRY(json op, PatchInterfaces(t, *router, interfaces));
  d.SetId(Sprintf("%s/%s/%s", t.region, t.router, t.name));
  if (Status st = WaitForPatch(t, op); !st) {
    // Only an operation that finished with an error means no interface; a
    // wait that ran out of time keeps the id for the next read to settle.
    core::ClearIdIfOperationFailed(d, st.error());
    return Fail(Sprintf("Error waiting to patch router %s/%s: %s", t.region, t.router, st.error()));
  }
  return resourceComputeRouterInterfaceRead(d, meta);
}

Status resourceComputeRouterInterfaceRead(ResourceData& d, const Meta& meta) {
  TV_TRY(Target t, TargetOf(d, meta));
  Result<json> router = GetRouter(t);
  if (!router) {
    if (core::isZentaraApiErrorWithCode(router.error(), 404)) {
      WarnRouterGone(t);
      d.SetId("");
      return platform::Ok();
    }
    return Fail(Sprintf("Error Reading router %s/%s: %s", t.region, t.router, router.error()));
  }
  TV_TRY(core::AnswerView record, core::AnswerView::Of("Router", *router));
  TV_TRY_STATUS(record.Check(kRouterInterfaceMembers));
  for (const json& iface : InterfacesOf(*router)) {
    if (Member(iface, "name") != t.name) continue;
    d.SetId(Sprintf("%s/%s/%s", t.region, t.router, t.name));
    (void)d.Set("vpn_tunnel", Member(iface, "linkedVpnTunnel"));
    (void)d.Set("interconnect_attachment", Member(iface, "linkedInterconnectAttachment"));
    (void)d.Set("ip_range", Member(iface, "ipRange"));
    (void)d.Set("region", t.region);
    (void)d.Set("project", t.project);
    return platform::Ok();
  }
  logPrintf("[WARN] Removing router interface %s/%s/%s because it is gone", t.region, t.router, t.name);
  d.SetId("");
  return platform::Ok();
}

Status resourceComputeRouterInterfaceDelete(ResourceData& d, const Meta& meta) {
  TV_TRY(Target t, TargetOf(d, meta));
  core::MutexKVLock lock(core::mutexKV, core::getRouterLockName(t.region, t.router));
  Result<json> router = GetRouter(t);
  if (!router) {
    if (core::isZentaraApiErrorWithCode(router.error(), 404)) {
      WarnRouterGone(t);
      return platform::Ok();
    }
    return Fail(Sprintf("Error Reading Router %s: %s", t.router, router.error()));
  }

  const json current = InterfacesOf(*router);
  json kept = json::array();
  for (const json& iface : current)
    if (Member(iface, "name") != t.name) kept.push_back(iface);
  if (kept.size() == current.size()) {
    logPrintf("[DEBUG] Router %s/%s had no interface %s already", t.region, t.router, t.name);
    d.SetId("");
    return platform::Ok();
  }

  logPrintf("[INFO] Removing interface %s from router %s/%s", t.name, t.region, t.router);
  TV_TRY(json op, PatchInterfaces(t, *router, kept));
  if (Status st = WaitForPatch(t, op); !st)
    return Fail(Sprintf("Error waiting to patch router %s/%s: %s", t.region, t.router, st.error()));
  d.SetId("");
  return platform::Ok();
}

Status resourceComputeRouterInterfaceImportState(ResourceData& d, const Meta& meta) {
  (void)meta;
  std::vector<std::string> parts;
  const std::string id = d.Id();
  for (size_t start = 0;;) {
    size_t slash = id.find('/', start);
    parts.push_back(id.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 3) return Fail("Invalid router interface specifier. Expecting {region}/{router}/{interface}");
  (void)d.Set("region", parts[0]);
  (void)d.Set("router", parts[1]);
  (void)d.Set("name", parts[2]);
  return platform::Ok();
}

}  // namespace provider::network
