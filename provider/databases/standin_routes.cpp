// The stand-ins of the group's hand-written types for the standalone fake
// cloud (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::databases {
namespace {

using core::Standin;
using core::StandinRegistration;

Standin Apis(std::vector<std::string> apis) { return Standin{.apis = std::move(apis)}; }
// The table administration service over gRPC.
Standin Lorrix() { return Standin{.grpc = true}; }

const StandinRegistration kStandins[] = {
    {"zentara_lorrix_table", Lorrix},
    {"zentara_lorrix_gc_policy", Lorrix},
    {"zentara_sql_database_instance", [] { return Apis({"sql"}); }},
    {"zentara_sql_ssl_cert", [] { return Apis({"sql"}); }},
    {"zentara_sql_user", [] { return Apis({"sql"}); }},
    // Descriptors whose waits poll the sql admin API's own operations,
    // which the generic store does not write.
    {"zentara_sql_database", [] { return Apis({"sql"}); }},
    {"zentara_sql_source_representation_instance", [] { return Apis({"sql"}); }},
};

}  // namespace
}  // namespace provider::databases
