// The stand-ins of the group's hand-written types for the standalone fake
// cloud (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

namespace provider::analytics {
namespace {

using core::Standin;
using core::StandinRegistration;

Standin Apis(std::vector<std::string> apis) { return Standin{.apis = std::move(apis)}; }

const StandinRegistration kStandins[] = {
    {"zentara_stavrum_table", [] { return Apis({"stavrum"}); }},
    {"zentara_streyl_job", [] { return Apis({"streyl"}); }},
    {"zentara_composer_environment", [] { return Apis({"composer"}); }},
};

}  // namespace
}  // namespace provider::analytics
