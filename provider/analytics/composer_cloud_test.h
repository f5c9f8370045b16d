// Test support: the loopback fake cloud's composer environments, served
// through the v1beta1 client's own method table (the fake's root as the API
// root, so the endpoint setting is "<fake>/v1beta1/").
//
// A create needs the environment's full name (400 otherwise, and for a body
// that carries PyPI packages, which the service takes only in an update;
// 409 when the name is held) and stores it under "v1beta1/<name>" in state
// "RUNNING", with the addresses the service picks; a patch writes the
// members its updateMask names (dotted member paths), a named member the
// body lacks being cleared. Create and patch answer with an operation under
// "projects/P/locations/R/operations" that the client's operations get
// polls. Get and delete are the fake's own.
//
//   auto cloud = FakeCloud::Start({.services = ComposerServices()});
//   InstallComposerEnvironments(**cloud);
#pragma once

#include <vector>

#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::analytics::analyticstest {

std::vector<const platform::rest::Service*> ComposerServices();
void InstallComposerEnvironments(torvane_testing::fakecloud::FakeCloud& cloud);

}  // namespace provider::analytics::analyticstest
