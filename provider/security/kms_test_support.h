// Tests only: what the key-management and secret-manager tests share. Each
// runs one descriptor through core::EngineFixture against the fake cloud
// (the service under "/v1/") on a fake clock, in the UTC zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "provider/security/security_test_support.h"

namespace provider::security::kmstest {

using namespace acmtest;

// The machine's zone is UTC while the test runs.
struct UtcZone {
  UtcZone() {
    if (const char* tz = std::getenv("TZ")) saved = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UtcZone() {
    if (saved.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", saved.c_str(), 1);
    }
    ::tzset();
  }
  std::string saved;
};

// Starts the fixture with the key-management and secret-manager services
// under "/v1/"; a key ring's full name is one path placeholder. A type kept
// in a key ring finds the ring the tests name held
// ("projects/p/locations/l/keyRings/k").
inline ::testing::AssertionResult StartKms(EngineFixture& f, const core::ResourceDescriptor& d,
                                           json settings = json::object()) {
  f.adjust_routes = [](torvane_testing::fakecloud::ResourceRoute& r) {
    for (std::string* path : {&r.collection, &r.object})
      for (const char* name : {"key_ring", "crypto_key", "secret", "name"})
        if (size_t at = path->find("{" + std::string(name) + "}"); at != std::string::npos)
          path->replace(at, std::string(name).size() + 2, "{+" + std::string(name) + "}");
  };
  auto started = f.Start(d, {{"KMSBasePath", "v1/"}, {"SecretManagerBasePath", "v1/"}}, std::move(settings));
  if (!started) return started;
  // The parents a create is made in, which the plan reads.
  const std::string rings = "v1/projects/{project}/locations/{location}/keyRings";
  f.cloud->AddRoute({.collection = rings, .object = rings + "/{name}"});
  f.cloud->AddRoute({.collection = rings + "/{ring}/cryptoKeys", .object = rings + "/{ring}/cryptoKeys/{name}"});
  f.cloud->AddRoute({.collection = "v1/projects/{project}/secrets", .object = "v1/projects/{project}/secrets/{name}"});
  if (d.create_url.find("{{key_ring}}") != std::string_view::npos)
    for (const char* location : {"l", "m"}) f.PutParent("v1/projects/p/locations/" + std::string(location) + "/keyRings/k");
  if (d.create_url.find("{{secret}}") != std::string_view::npos) f.PutParent("v1/projects/p/secrets/s");
  return started;
}

// The user-project header of a request ("" when it has none).
inline std::string UserProject(const Recorded& r) {
  return r.header.Has("X-Zent-User-Project") ? r.header.Get("X-Zent-User-Project") : std::string();
}

}  // namespace provider::security::kmstest
