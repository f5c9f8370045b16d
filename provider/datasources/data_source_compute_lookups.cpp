/*
 * Reads single compute objects and copies selected members of the JSON answer into the state. Most
 * reads take the same path: LookupConfig checks the client, LookupLocate settles project, region
 * and name, LookupGet fetches, and the read stores fields and sets the id. The subnetwork read
 * differs by accepting a self link, and the serial-port read by calling the client directly. The
 * default service account read chains a compute request to an IAM request. When LookupGet returns
 * nullopt, the not-found rule has already settled the outcome and the read must stop with success.
 */
#include "provider/datasources/data_source_compute_lookups.h"

#include "platform/format.h"
#include "platform/vz/resource_data.h"
#include "provider/core/api_clients.h"
#include "provider/datasources/datasource_common.h"
#include "provider/core/config.h"
#include "provider/core/generated_resource.h"
#include "provider/core/request.h"
#include "provider/core/self_link_helpers.h"
#include "provider/core/utils.h"

namespace provider::datasources {

namespace {

using nlohmann::json;
using platform::Result;
using platform::Status;
using platform::vz::ResourceData;

// A missing key gives an empty array, so list fields are stored as empty lists and not as null.
json LookupTexts(const json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it != obj.end() ? json(core::convertStringArr(*it)) : json::array();
}

Status LookupStore(ResourceData& d, std::string_view key, const json& value) { return d.Set(key, value); }

// Hands out a pointer to the provider's configuration after checking the compute client, so the
// reads here can dereference that client without a test of their own. The IAM client is not
// covered.
Result<const core::Config*> LookupConfig(const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, core::ConfigOf(meta));
  if (!config->clientCompute) return platform::Fail("the provider's compute client is not configured");
  return config;
}

// Where a single-object lookup finds its object: the project, the region
// (regional objects) and the name.
struct LookupAt {
  std::string project, region, name;
};

// The region stays empty when regional is false, and region_first then has no effect. For regional
// objects the flag sets which lookup runs first, and so which error is reported when both project
// and region are missing.
Result<LookupAt> LookupLocate(const ResourceData& d, const core::Config& config, bool regional, bool region_first) {
  LookupAt at;
  if (regional && region_first) {
    // The region can be derived from a zone: with no region set, the provider zone europe-west1-b
    // gives europe-west1. A region given as a link is reduced to its last part.
    TV_TRY(at.region, core::getRegionFromSchema("region", "zone", d, config));
  }
  TV_TRY(at.project, core::getProjectFromSchema("project", d, config));
  if (regional && !region_first) {
    TV_TRY(at.region, core::getRegionFromSchema("region", "zone", d, config));
  }
  at.name = core::Text(d, "name");
  return at;
}

// The object, or nullopt when the not-found handling ended the read (a 404:
// the id is cleared).
Result<std::optional<json>> LookupGet(ResourceData& d, const core::Config& config, std::string_view method,
                                platform::rest::Params path, const std::string& not_found) {
  // The path is moved into the request, so it must not be used after this call.
  auto got = config.clientCompute->Call(config.context, method, {.path = std::move(path)});
  if (got) return std::optional<json>(std::move(*got));
  // The handler returns success for a 404 and an error for anything else. A 403 therefore leaves
  // the function here, and the line below is reached only when the object is gone. The not_found
  // text serves as the object's label in both the log line and the error message.
  TV_TRY_STATUS(core::handleNotFoundError(got.error(), d, not_found));
  return std::optional<json>();
}

}  // namespace

// The project is resolved before the region. Both are stored as resolved, so the state shows the
// short region name even if the input was a link.
Status dataSourceZentaraComputeAddressRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, LookupConfig(meta));
  TV_TRY(LookupAt at, LookupLocate(d, *config, true, false));
  TV_TRY(auto addr, LookupGet(d, *config, "addresses.get",
                        {{"project", at.project}, {"region", at.region}, {"address", at.name}},
                        platform::Sprintf("Address Not Found : %s", at.name)));
  // The id is already cleared at this point and there is no object to read from; returning success
  // leaves an empty state.
  if (!addr) return platform::Ok();
  (void)LookupStore(d, "address", memberText(*addr, "address"));
  (void)LookupStore(d, "status", memberText(*addr, "status"));
  (void)LookupStore(d, "self_link", memberText(*addr, "selfLink"));
  (void)LookupStore(d, "project", at.project);
  (void)LookupStore(d, "region", at.region);
  // The id is built from the values used for the request, not from the answer:
  // projects/p/regions/europe-west1/addresses/a.
  d.SetId(platform::Sprintf("projects/%s/regions/%s/addresses/%s", at.project, at.region, at.name));
  return platform::Ok();
}

Status dataSourceZentaraComputeGlobalAddressRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, LookupConfig(meta));
  // Global addresses have no region, so neither a region nor a zone has to be configured.
  TV_TRY(LookupAt at, LookupLocate(d, *config, false, false));
  TV_TRY(auto addr, LookupGet(d, *config, "globalAddresses.get", {{"project", at.project}, {"address", at.name}},
                        platform::Sprintf("Global Address Not Found : %s", at.name)));
  if (!addr) return platform::Ok();
  (void)LookupStore(d, "address", memberText(*addr, "address"));
  (void)LookupStore(d, "status", memberText(*addr, "status"));
  (void)LookupStore(d, "self_link", memberText(*addr, "selfLink"));
  (void)LookupStore(d, "project", at.project);
  d.SetId(platform::Sprintf("projects/%s/global/addresses/%s", at.project, at.name));
  return platform::Ok();
}

// Declares its own schema. Region and project are both optional and computed: a configuration may
// set them, and otherwise the read fills in what it resolved.
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeForwardingRule() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  // The ports are a set, so their order carries no meaning and duplicates collapse.
  r->schema = SchemaMap{
      {"name", String().Required()},
      {"region", String().Optional().Computed()},
      {"project", String().Optional().Computed()},
      {"target", String().Computed()},
      {"backend_service", String().Computed()},
      {"description", String().Computed()},
      {"ip_address", String().Computed()},
      {"ip_protocol", String().Computed()},
      {"load_balancing_scheme", String().Computed()},
      {"network", String().Computed()},
      {"port_range", String().Computed()},
      {"ports", SetOf(String()).Computed()},
      {"self_link", String().Computed()},
      {"subnetwork", String().Computed()},
  };
  r->read = dataSourceZentaraComputeForwardingRuleRead;
  return r;
}

// Resolves the region before the project, the reverse of the address read, so a configuration
// missing both reports the region.
Status dataSourceZentaraComputeForwardingRuleRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, LookupConfig(meta));
  TV_TRY(LookupAt at, LookupLocate(d, *config, true, true));
  TV_TRY(auto rule, LookupGet(d, *config, "forwardingRules.get",
                        {{"project", at.project}, {"region", at.region}, {"forwardingRule", at.name}},
                        platform::Sprintf("Forwarding Rule Not Found : %s", at.name)));
  if (!rule) return platform::Ok();
  // Setting the id before the fields is harmless here, since nothing below can end the read early.
  // The id uses the requested name, while the name field is stored from the answer.
  d.SetId(platform::Sprintf("projects/%s/regions/%s/forwardingRules/%s", at.project, at.region, at.name));
  (void)LookupStore(d, "self_link", memberText(*rule, "selfLink"));
  (void)LookupStore(d, "description", memberText(*rule, "description"));
  (void)LookupStore(d, "backend_service", memberText(*rule, "backendService"));
  (void)LookupStore(d, "ip_address", memberText(*rule, "IPAddress"));
  (void)LookupStore(d, "ip_protocol", memberText(*rule, "IPProtocol"));
  (void)LookupStore(d, "load_balancing_scheme", memberText(*rule, "loadBalancingScheme"));
  (void)LookupStore(d, "name", memberText(*rule, "name"));
  (void)LookupStore(d, "port_range", memberText(*rule, "portRange"));
  (void)LookupStore(d, "ports", LookupTexts(*rule, "ports"));
  (void)LookupStore(d, "subnetwork", memberText(*rule, "subnetwork"));
  (void)LookupStore(d, "network", memberText(*rule, "network"));
  (void)LookupStore(d, "target", memberText(*rule, "target"));
  (void)LookupStore(d, "project", at.project);
  (void)LookupStore(d, "region", at.region);
  return platform::Ok();
}

// Networks are global, so just project and name are resolved. The resolved project goes into the
// id but is not stored as a field.
Status dataSourceZentaraComputeNetworkRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, LookupConfig(meta));
  TV_TRY(LookupAt at, LookupLocate(d, *config, false, false));
  TV_TRY(auto net, LookupGet(d, *config, "networks.get", {{"project", at.project}, {"network", at.name}},
                       platform::Sprintf("Network Not Found : %s", at.name)));
  if (!net) return platform::Ok();
  (void)LookupStore(d, "gateway_ipv4", memberText(*net, "gatewayIPv4"));
  (void)LookupStore(d, "self_link", memberText(*net, "selfLink"));
  (void)LookupStore(d, "description", memberText(*net, "description"));
  (void)LookupStore(d, "subnetworks_self_links", LookupTexts(*net, "subnetworks"));
  // Takes the name from the answer, unlike the address reads: a request for "net" answered with
  // the name "net-api" gives projects/p/global/networks/net-api.
  d.SetId(platform::Sprintf("projects/%s/global/networks/%s", at.project, memberText(*net, "name")));
  return platform::Ok();
}

// The name is optional, not required, because a self_link can identify the subnetwork instead.
std::shared_ptr<platform::vz::Resource> dataSourceZentaraComputeSubnetwork() {
  using namespace platform::vz;
  auto r = std::make_shared<Resource>();
  r->schema = SchemaMap{
      {"name", String().Optional()},
      {"self_link", String().Optional().Computed()},
      {"region", String().Optional().Computed()},
      {"project", String().Optional().Computed()},
      {"description", String().Computed()},
      {"ip_cidr_range", String().Computed()},
      {"private_ip_zentara_access", Bool().Computed()},
      {"secondary_ip_range",
       ListOf(SchemaMap{{"range_name", String().Computed()}, {"ip_cidr_range", String().Computed()}}).Computed()},
      {"network", String().Computed()},
      {"gateway_address", String().Computed()},
  };
  r->read = dataSourceZentaraComputeSubnetworkRead;
  return r;
}

// Name, project and region are stored from the resolved location, because with a self_link they
// may differ from what the configuration says.
Status dataSourceZentaraComputeSubnetworkRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, LookupConfig(meta));
  // The link wins over the fields: a link to projects/p1/regions/r1/subnetworks/s1 with name
  // "other", project "q" and region "r2" reads s1 in p1 and r1. The location here is the region.
  TV_TRY(core::LocationalProperties at,
         core::GetRegionalResourcePropertiesFromSelfLinkOrSchema(d, *config, "subnetworks"));
  TV_TRY(auto sub, LookupGet(d, *config, "subnetworks.get",
                       {{"project", at.project}, {"region", at.location}, {"subnetwork", at.name}},
                       platform::Sprintf("Subnetwork Not Found : %s", at.name)));
  if (!sub) return platform::Ok();
  (void)LookupStore(d, "ip_cidr_range", memberText(*sub, "ipCidrRange"));
  // The stored flag is true just for a JSON true; a missing or non-boolean member counts as false.
  auto access = sub->find("privateIpZentaraAccess");
  (void)LookupStore(d, "private_ip_zentara_access", access != sub->end() && access->is_boolean() && access->get<bool>());
  (void)LookupStore(d, "self_link", memberText(*sub, "selfLink"));
  (void)LookupStore(d, "description", memberText(*sub, "description"));
  (void)LookupStore(d, "gateway_address", memberText(*sub, "gatewayAddress"));
  (void)LookupStore(d, "network", memberText(*sub, "network"));
  (void)LookupStore(d, "project", at.project);
  (void)LookupStore(d, "region", at.location);
  (void)LookupStore(d, "name", at.name);
  // Keeps the ranges in the answer's order and skips entries that are not objects. Without any
  // ranges an empty list is stored.
  json ranges = json::array();
  if (auto it = sub->find("secondaryIpRanges"); it != sub->end() && it->is_array())
    for (const json& r : *it)
      if (r.is_object())
        ranges.push_back({{"range_name", memberText(r, "rangeName")}, {"ip_cidr_range", memberText(r, "ipCidrRange")}});
  (void)LookupStore(d, "secondary_ip_range", ranges);
  d.SetId(platform::Sprintf("projects/%s/regions/%s/subnetworks/%s", at.project, at.location, at.name));
  return platform::Ok();
}

// The network link is rewritten to v1 before it is stored. The region field takes the answer's
// member, which is a link, while the id uses the short name from the request.
Status dataSourceZentaraComputeVpnGatewayRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, LookupConfig(meta));
  TV_TRY(LookupAt at, LookupLocate(d, *config, true, true));
  TV_TRY(auto gw, LookupGet(d, *config, "targetVpnGateways.get",
                      {{"project", at.project}, {"region", at.region}, {"targetVpnGateway", at.name}},
                      platform::Sprintf("VPN Gateway Not Found : %s", at.name)));
  if (!gw) return platform::Ok();
  (void)LookupStore(d, "network", core::ConvertSelfLinkToV1(memberText(*gw, "network")));
  (void)LookupStore(d, "region", memberText(*gw, "region"));
  (void)LookupStore(d, "self_link", memberText(*gw, "selfLink"));
  (void)LookupStore(d, "description", memberText(*gw, "description"));
  (void)LookupStore(d, "project", at.project);
  d.SetId(platform::Sprintf("projects/%s/regions/%s/targetVpnGateways/%s", at.project, at.region, at.name));
  return platform::Ok();
}

// Stores the link and the description alone; project and region can be seen only in the id.
Status dataSourceZentaraComputeResourcePolicyRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, LookupConfig(meta));
  TV_TRY(LookupAt at, LookupLocate(d, *config, true, false));
  TV_TRY(auto policy, LookupGet(d, *config, "resourcePolicies.get",
                          {{"project", at.project}, {"region", at.region}, {"resourcePolicy", at.name}},
                          platform::Sprintf("ResourcePolicy Not Found : %s", at.name)));
  if (!policy) return platform::Ok();
  (void)LookupStore(d, "self_link", memberText(*policy, "selfLink"));
  (void)LookupStore(d, "description", memberText(*policy, "description"));
  d.SetId(platform::Sprintf("projects/%s/regions/%s/resourcePolicies/%s", at.project, at.region, at.name));
  return platform::Ok();
}

// Does not go through LookupGet, so a 404 for the instance is returned as an error instead of
// clearing the state. Project and zone are stored as soon as they are resolved, before the
// request.
Status computeInstanceSerialPortRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, LookupConfig(meta));
  TV_TRY(std::string project, core::getProject(d, *config));
  (void)LookupStore(d, "project", project);
  TV_TRY(std::string zone, core::getZone(d, *config));
  (void)LookupStore(d, "zone", zone);
  const json port = d.Get("port");
  // The query needs text: an integer port 2 becomes "2". Any other JSON value is sent as its
  // serialized form.
  const std::string port_text = port.is_number_integer() ? std::to_string(port.get<long long>()) : port.dump();
  TV_TRY(json output, config->clientCompute->Call(
                          config->context, "instances.getSerialPortOutput",
                          {.path = {{"project", project}, {"zone", zone}, {"instance", core::Text(d, "instance")}},
                           .query = {{"port", port_text}}}));
  (void)LookupStore(d, "contents", memberText(output, "contents"));
  // The id is the answer's own link, not a path built from project, zone and instance.
  d.SetId(memberText(output, "selfLink"));
  return platform::Ok();
}

// Works in two steps: the project record names the default account, then IAM supplies its details.
// Either step can find nothing, and both then follow the not-found rule.
Status dataSourceZentaraComputeDefaultServiceAccountRead(ResourceData& d, const platform::vz::Meta& meta) {
  TV_TRY(const core::Config* config, LookupConfig(meta));
  // LookupConfig vouches for the compute client only, and the second request goes through this
  // one. Checking here fails before any request is sent.
  if (!config->clientIAM) return platform::Fail("the provider's IAM client is not configured");
  TV_TRY(std::string project, core::getProject(d, *config));
  TV_TRY(auto record, LookupGet(d, *config, "projects.get", {{"project", project}}, "KESH default service account"));
  if (!record) return platform::Ok();
  TV_TRY(std::string name, core::serviceAccountFQN(memberText(*record, "defaultServiceAccount"), d, *config));
  auto account = config->clientIAM->Call(config->context, "projects.serviceAccounts.get", {.path = {{"name", name}}});
  // The handler's status can be returned as it is, because the read ends here whether the account
  // is gone or the request failed.
  if (!account) return core::handleNotFoundError(account.error(), d, platform::Sprintf("Service Account %q", name));
  d.SetId(memberText(*account, "name"));
  (void)LookupStore(d, "email", memberText(*account, "email"));
  (void)LookupStore(d, "unique_id", memberText(*account, "uniqueId"));
  (void)LookupStore(d, "project", memberText(*account, "projectId"));
  (void)LookupStore(d, "name", memberText(*account, "name"));
  (void)LookupStore(d, "display_name", memberText(*account, "displayName"));
  return platform::Ok();
}

}  // namespace provider::datasources
