// The network group's resource types.
#include "platform/error.h"
#include "provider/core/provider_tables.h"
#include "provider/network/resource_compute_address.h"
#include "provider/network/resource_compute_external_vpn_gateway.h"
#include "provider/network/resource_compute_firewall.h"
#include "provider/network/resource_compute_global_address.h"
#include "provider/network/resource_compute_global_network_endpoint.h"
#include "provider/network/resource_compute_global_network_endpoint_group.h"
#include "provider/network/resource_compute_ha_vpn_gateway.h"
#include "provider/network/resource_compute_interconnect_attachment.h"
#include "provider/network/resource_compute_network.h"
#include "provider/network/resource_compute_network_endpoint.h"
#include "provider/network/resource_compute_network_endpoint_group.h"
#include "provider/network/resource_compute_network_peering.h"
#include "provider/network/resource_compute_network_peering_routes_config.h"
#include "provider/network/resource_compute_packet_mirroring.h"
#include "provider/network/resource_compute_project_default_network_tier.h"
#include "provider/network/resource_compute_route.h"
#include "provider/network/resource_compute_router.h"
#include "provider/network/resource_compute_router_interface.h"
#include "provider/network/resource_compute_router_nat.h"
#include "provider/network/resource_compute_router_peer.h"
#include "provider/network/resource_compute_shared_vpc_host_project.h"
#include "provider/network/resource_compute_shared_vpc_service_project.h"
#include "provider/network/resource_compute_subnetwork.h"
#include "provider/network/resource_compute_vpn_gateway.h"
#include "provider/network/resource_compute_vpn_tunnel.h"

namespace provider::network {

platform::Status RegisterResources(core::Registry& registry) {
  for (const core::ResourceDescriptor* d : {
           &kComputeNetwork,
           &kComputeRoute,
           &kComputeAddress,
           &kComputeGlobalAddress,
           &kComputeVpnGateway,
           &kComputeHaVpnGateway,
           &kComputeExternalVpnGateway,
           &kComputeNetworkEndpointGroup,
           &kComputeGlobalNetworkEndpointGroup,
           &kComputeVpnTunnel,
           &kComputeFirewall,
           &kComputePacketMirroring,
           &kComputeInterconnectAttachment,
           &kComputeSubnetwork,
           &kComputeRouter,
           &kComputeRouterNat,
           &kComputeRouterBgpPeer,
           &kComputeNetworkPeeringRoutesConfig,
           &kComputeNetworkEndpoint,
           &kComputeGlobalNetworkEndpoint,
       })
    TV_TRY_STATUS(registry.AddGenerated(*d));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_router_interface", resourceComputeRouterInterface));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_network_peering", resourceComputeNetworkPeering));
  TV_TRY_STATUS(registry.AddResource("zentara_compute_project_default_network_tier",
                                     resourceComputeProjectDefaultNetworkTier));
  TV_TRY_STATUS(registry.AddWrittenOutOperations("zentara_compute_shared_vpc_host_project",
                                                 sharedVpcHostProjectOperations()));
  TV_TRY_STATUS(registry.AddWrittenOutOperations("zentara_compute_shared_vpc_service_project",
                                                 sharedVpcServiceProjectOperations()));
  return platform::Ok();
}

}  // namespace provider::network
