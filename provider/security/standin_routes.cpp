// What the standalone fake cloud serves for the security group's types that
// their templates do not show (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include "provider/core/engine_test_support.h"
#include "provider/security/resource_secret_manager_secret.h"
#include "provider/security/resource_security_scanner_scan_config.h"

namespace provider::security {
namespace {

using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

// An encrypt and the key it reads; a secret's versions with their
// addVersion, access and state verbs.
const StandinRegistration kKmsSecretCiphertext{"zentara_kms_secret_ciphertext",
                                               [] { return Standin{.apis = {"kms"}}; }};
const StandinRegistration kSecretManagerSecretVersion{"zentara_secret_manager_secret_version",
                                                      [] { return Standin{.apis = {"kms"}}; }};

// A secret: the service refuses one whose replication policy names neither
// kind (automatic replication off and no locations of its own).
const StandinRegistration kSecretManagerSecretStandin{"zentara_secret_manager_secret", [] {
  Standin s{.routes = core::RoutesFor(kSecretManagerSecret, core::DefaultPathOf("SecretManagerBasePath"))};
  for (ResourceRoute& r : s.routes)
    r.requirements = {{.one_of = {"replication.automatic", "replication.userManaged"},
                       .message = "Secret.replication: a replication policy is required: automatic or user "
                                  "managed."}};
  return s;
}};

// A scan with a schedule but no time runs at once and is given its next
// run's time.
const StandinRegistration kSecurityScannerScanConfigStandin{"zentara_security_scanner_scan_config", [] {
  Standin s{.routes = core::RoutesFor(kSecurityScannerScanConfig, core::DefaultPathOf("SecurityScannerBasePath"))};
  for (ResourceRoute& r : s.routes)
    r.default_rules = {{.member = "schedule.scheduleTime", .value = "2024-01-03T03:04:05Z", .when = "schedule"}};
  return s;
}};

}  // namespace
}  // namespace provider::security
