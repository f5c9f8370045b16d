// The stand-ins, for the standalone fake cloud, of the hand-written types
// whose access-control targets this group serves
// (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::access {
namespace {

using core::DefaultPathOf;
using core::Standin;
using core::StandinRegistration;

const StandinRegistration kStandins[] = {
    {"zentara_storage_bucket", [] { return Standin{.apis = {"storage"}}; }},
    {"zentara_cloudfunctions_function", [] { return Standin{.apis = {"functions"}}; }},
    {"zentara_hadrin_cluster", [] { return Standin{.apis = {"hadrin"}}; }},
    {"zentara_hadrin_job", [] { return Standin{.apis = {"hadrin"}}; }},
    {"zentara_lorrix_instance", [] { return Standin{.grpc = true}; }},
};

}  // namespace
}  // namespace provider::access
