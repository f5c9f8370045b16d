// Tests only: what the identity-platform tests share. Each runs one
// descriptor through core::EngineFixture against the fake cloud, the
// service under "/v2/", on a fake clock.
//
//   EngineFixture f;
//   ASSERT_TRUE(StartIdentityPlatform(f, kIdentityPlatformTenant));
#pragma once

#include "provider/security/security_test_support.h"
#include "testing/log_capture.h"

namespace provider::security::idptest {

using namespace acmtest;

// A type of a tenant's finds the tenant "t-1" that the tests name held.
inline ::testing::AssertionResult StartIdentityPlatform(EngineFixture& f, const core::ResourceDescriptor& d) {
  auto started = f.Start(d, {{"IdentityPlatformBasePath", "v2/"}});
  if (started && d.create_url.find("{{tenant}}") != std::string_view::npos) f.PutParent("v2/projects/p/tenants/t-1");
  return started;
}

// The one request of a method ("POST", "PATCH") since the fixture started.
inline Recorded Only(const EngineFixture& f, std::string_view http_method) {
  const std::vector<Recorded> rs = Requests(f, http_method);
  EXPECT_EQ(rs.size(), 1u) << http_method;
  return rs.empty() ? Recorded{} : rs.front();
}

// A read that finds the object at `object` (its path below the fake's root)
// gone clears the id without an error; the delete of a gone object, answered
// 404, counts as done.
inline void ExpectGoneObjectLetGo(EngineFixture& f, const std::string& object) {
  const std::optional<platform::vz::InstanceState> stored = f.h->State();
  ASSERT_TRUE(f.cloud->Resource(object)) << object;
  f.cloud->Remove(object);
  ASSERT_TRUE(f.h->Refresh());
  EXPECT_FALSE(f.h->Exists());
  f.h->SetState(stored);
  f.cloud->ClearRequests();
  ASSERT_TRUE(f.h->Destroy());
  EXPECT_FALSE(f.h->Exists());
  EXPECT_EQ(Trace(f), (Strings{"DELETE /" + object}));
}

}  // namespace provider::security::idptest
