// What the standalone fake cloud serves for the security group's types that
// their templates do not show (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::security {
namespace {

using core::Standin;
using core::StandinRegistration;

// An encrypt and the key it reads; a secret's versions with their
// addVersion, access and state verbs.
const StandinRegistration kKmsSecretCiphertext{"zentara_kms_secret_ciphertext",
                                               [] { return Standin{.apis = {"kms"}}; }};
const StandinRegistration kSecretManagerSecretVersion{"zentara_secret_manager_secret_version",
                                                      [] { return Standin{.apis = {"kms"}}; }};

}  // namespace
}  // namespace provider::security
