// The stand-ins of the group's hand-written types for the standalone fake
// cloud (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::storage {
namespace {

using core::Standin;
using core::StandinRegistration;

Standin Apis(std::vector<std::string> apis) { return Standin{.apis = std::move(apis)}; }

const StandinRegistration kStandins[] = {
    {"zentara_storage_bucket_object", [] { return Apis({"storage"}); }},
    {"zentara_storage_bucket_acl", [] { return Apis({"storage"}); }},
    {"zentara_storage_default_object_acl", [] { return Apis({"storage"}); }},
    {"zentara_storage_object_acl", [] { return Apis({"storage"}); }},
    {"zentara_storage_notification", [] { return Apis({"storage"}); }},
    {"zentara_storage_transfer_job", [] { return Apis({"storagetransfer"}); }},
};

}  // namespace
}  // namespace provider::storage
