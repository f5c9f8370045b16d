// The stand-ins of the network data sources that no resource type of the
// same name serves (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::datasources {
namespace {

using core::Standin;
using core::StandinRegistration;

// Both answer from tables of their own and call no API.
const StandinRegistration kNetblockIpRanges{"data.zentara_netblock_ip_ranges", [] { return Standin{}; }};
const StandinRegistration kLbIpRanges{"data.zentara_compute_lb_ip_ranges", [] { return Standin{}; }};

}  // namespace
}  // namespace provider::datasources
