// Test support: the loopback fake cloud's Hadrin clusters, served through the
// v1beta2 client's own method table (the fake's root as the API root, so the
// endpoint setting is "<fake>/v1beta2/").
//
// A create needs the cluster's name (400 otherwise; 409 when it is held)
// and stores the cluster under "v1beta2/projects/P/regions/R/clusters/N"
// with a status, the bucket the service picks and the instance names of
// each group; a patch writes the members its updateMask names (the mask's
// snake-case paths inside the record), a named member the body lacks being
// cleared. Create, patch and delete answer with an operation under
// "projects/P/regions/R/operations" that the client's operations get polls.
// Get and delete are the fake's own.
//
//   auto cloud = FakeCloud::Start({.services = HadrinServices()});
//   InstallHadrinClusters(**cloud);
#pragma once

#include <vector>

#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::analytics::analyticstest {

std::vector<const platform::rest::Service*> HadrinServices();
void InstallHadrinClusters(torvane_testing::fakecloud::FakeCloud& cloud);

}  // namespace provider::analytics::analyticstest
