// Test support for the types that work on a compute project as a whole
// (the shared-VPC host and service projects, the default network tier): the
// compute API's project calls on the loopback fake cloud. A project is the
// object stored at its path below the compute base ("compute/beta/projects/
// host-a"; the tests Put or seed it): enableXpnHost and disableXpnHost set
// and drop its "xpnProjectStatus" ("HOST"), enableXpnResource and
// disableXpnResource record the host in the service project named by the
// body ("xpnHost"), getXpnHost answers the service project's host, {} for a
// project with none (as the service does), and setDefaultNetworkTier writes
// "defaultNetworkTier". A call on a project the store does not hold answers
// 404. Each change answers a compute operation, done after the fake's polls.
//
//   ComputeProjectsCloud projects(*cloud);  // with ComputeProjectsCloud::Services()
#pragma once

#include <vector>

#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::network::nettest {

class ComputeProjectsCloud {
 public:
  // The method tables the handlers are found by (compute v1 and beta).
  static std::vector<const platform::rest::Service*> Services();

  explicit ComputeProjectsCloud(torvane_testing::fakecloud::FakeCloud& cloud);
};

}  // namespace provider::network::nettest
