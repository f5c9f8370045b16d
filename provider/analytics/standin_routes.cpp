// The stand-ins of the group's hand-written types for the standalone fake
// cloud (provider/core/standin_routes.h).
#include "provider/core/standin_routes.h"

#include "provider/analytics/resource_stavrum_data_transfer_config.h"
#include "provider/analytics/resource_stavrum_job.h"
#include "provider/core/engine_test_support.h"

namespace provider::analytics {
namespace {

using core::Standin;
using core::StandinRegistration;

Standin Apis(std::vector<std::string> apis) { return Standin{.apis = std::move(apis)}; }

// Jobs: the service records who ran one and its kind (by the block its
// configuration holds), turns on the switches a job leaves out that are on
// by default, and runs it at once.
Standin StavrumJobs() {
  Standin s{.routes = core::RoutesFor(kStavrumJob, core::DefaultPathOf("StavrumBasePath"))};
  for (auto& r : s.routes) {
    for (const auto& [block, kind] :
         {std::pair{"query", "QUERY"}, {"load", "LOAD"}, {"copy", "COPY"}, {"extract", "EXTRACT"}})
      r.default_rules.push_back(
          {.member = "configuration.jobType", .value = kind, .when = std::string("configuration.") + block});
    // A query runs in legacy SQL and may answer from the cache, and an
    // extract writes a header row, unless the job says otherwise.
    r.default_rules.push_back(
        {.member = "configuration.query.useLegacySql", .value = true, .when = "configuration.query"});
    r.default_rules.push_back(
        {.member = "configuration.query.useQueryCache", .value = true, .when = "configuration.query"});
    r.default_rules.push_back(
        {.member = "configuration.extract.printHeader", .value = true, .when = "configuration.extract"});
    r.default_rules.push_back({.member = "user_email", .value = "caller@example.com"});
    r.default_rules.push_back({.member = "status.state", .value = "DONE"});
  }
  return s;
}

// Transfer configurations: one created without a schedule runs on its data
// source's own, which the service fills in ("every 24 hours" for scheduled
// queries, the sweep's data source).
Standin StavrumDataTransferConfigs() {
  Standin s{.routes = core::RoutesFor(kStavrumDataTransferConfig, core::DefaultPathOf("StavrumDataTransferBasePath"))};
  for (auto& r : s.routes) r.default_rules.push_back({.member = "schedule", .value = "every 24 hours"});
  return s;
}

const StandinRegistration kStandins[] = {
    {"zentara_stavrum_table", [] { return Apis({"stavrum"}); }},
    {"zentara_streyl_job", [] { return Apis({"streyl"}); }},
    {"zentara_composer_environment", [] { return Apis({"composer"}); }},
    {"zentara_stavrum_job", StavrumJobs},
    {"zentara_stavrum_data_transfer_config", StavrumDataTransferConfigs},
};

}  // namespace
}  // namespace provider::analytics
