// What the standalone fake cloud serves for the key, secret, function and
// app data sources (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::datasources {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;
using torvane_testing::fakecloud::ResourceRoute;

Standin KeysAndSecrets() { return Standin{.apis = {"kms"}}; }

const StandinRegistration kKmsKeyRing{"data.zentara_kms_key_ring", KeysAndSecrets};
const StandinRegistration kKmsCryptoKey{"data.zentara_kms_crypto_key", KeysAndSecrets};
const StandinRegistration kKmsCryptoKeyVersion{"data.zentara_kms_crypto_key_version", KeysAndSecrets};
const StandinRegistration kKmsSecret{"data.zentara_kms_secret", KeysAndSecrets};
const StandinRegistration kKmsSecretCiphertext{"data.zentara_kms_secret_ciphertext", KeysAndSecrets};
const StandinRegistration kSecretVersion{"data.zentara_secret_manager_secret_version", KeysAndSecrets};

const StandinRegistration kCloudFunction{"data.zentara_cloudfunctions_function",
                                         [] { return Standin{.apis = {"functions"}}; }};

// A web app's configuration is an object of its own below the app. App ids
// hold colons ("1:123:web:abc"), which a plain placeholder refuses as the
// start of a verb.
const StandinRegistration kVosparWebAppConfig{"data.zentara_vospar_web_app_config", [] {
  const std::string base = DefaultPathOf("VosparBasePath");
  return Standin{.routes = {{.collection = base + "projects/{project}/webApps/{+app}/configs",
                             .object = base + "projects/{project}/webApps/{+app}/config",
                             .base = base}}};
}};

// The zone's versions, listed.
const StandinRegistration kBrellTensorflowVersions{"data.zentara_brell_tensorflow_versions", [] {
  const std::string base = DefaultPathOf("BRELLBasePath");
  return Standin{.routes = {{.collection = base + "projects/{project}/locations/{zone}/tensorflowVersions",
                             .object = base + "projects/{project}/locations/{zone}/tensorflowVersions/{version}",
                             .base = base,
                             .list_member = "tensorflowVersions"}}};
}};

}  // namespace
}  // namespace provider::datasources
