// Test support: the loopback fake cloud's cloud functions, served through
// the client's own method table (the fake's root as the API root, so the
// endpoint setting is "<fake>/v1/").
//
// A create needs the function's full name (400 otherwise; 409 when it is
// held) and stores it under "v1/" + name with a status, a version and, for
// an HTTPS-triggered function, its address; a patch writes the members its
// updateMask names (dotted paths inside objects), a named member the body
// lacks being cleared, and counts the version up. Both answer with an
// operation under "projects/P/locations/R/operations" that the client's
// operations get polls. Get and delete are the fake's own.
//
//   auto cloud = FakeCloud::Start({.services = CloudFunctionsServices()});
//   InstallCloudFunctions(**cloud);
#pragma once

#include <vector>

#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::hosting::hostingtest {

std::vector<const platform::rest::Service*> CloudFunctionsServices();
void InstallCloudFunctions(torvane_testing::fakecloud::FakeCloud& cloud);

}  // namespace provider::hosting::hostingtest
