// The stand-ins of the group's hand-written types for the standalone fake
// cloud (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include "provider/core/engine_test_support.h"
#include "provider/storage/resource_storage_hmac_key.h"

namespace provider::storage {
namespace {

using core::Standin;
using core::StandinRegistration;

Standin Apis(std::vector<std::string> apis) { return Standin{.apis = std::move(apis)}; }

// HMAC keys carry the time the service made them and the time of their last
// change.
Standin HmacKeys() {
  Standin s{.routes = core::RoutesFor(kStorageHmacKey, core::DefaultPathOf("StorageBasePath"))};
  for (auto& r : s.routes)
    for (const char* f : {"timeCreated", "updated"}) r.server_fields.push_back(f);
  return s;
}

const StandinRegistration kStandins[] = {
    {"zentara_storage_bucket_object", [] { return Apis({"storage"}); }},
    {"zentara_storage_bucket_acl", [] { return Apis({"storage"}); }},
    {"zentara_storage_default_object_acl", [] { return Apis({"storage"}); }},
    {"zentara_storage_object_acl", [] { return Apis({"storage"}); }},
    {"zentara_storage_notification", [] { return Apis({"storage"}); }},
    {"zentara_storage_transfer_job", [] { return Apis({"storagetransfer"}); }},
    {"zentara_storage_hmac_key", HmacKeys},
};

}  // namespace
}  // namespace provider::storage
