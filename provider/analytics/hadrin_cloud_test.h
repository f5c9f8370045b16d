// Test support: the loopback fake cloud's Hadrin clusters, served through the
// v1beta2 client's own method table (the fake's root as the API root, so the
// endpoint setting is "<fake>/v1beta2/").
//
// A create needs the cluster's name (400 otherwise; 409 when it is held)
// and stores the cluster under "v1beta2/projects/P/regions/R/clusters/N"
// with a status, the bucket the service picks and the instance names of
// each group; a patch writes the members its updateMask names (the mask's
// snake-case paths inside the record), a named member the body lacks being
// cleared. Create, patch and delete answer with an operation under
// "projects/P/regions/R/operations" that the client's operations get polls.
// Get and delete are the fake's own.
//
//   auto cloud = FakeCloud::Start({.services = HadrinServices()});
//   InstallHadrinClusters(**cloud);
//
// Jobs (the v1 client's rows, below "v1/"): a submit stores the job of its
// body under "v1/projects/P/regions/R/jobs/ID" (the reference's job id, or a
// fresh "job-N"; 409 when it is held), with the cluster's UUID and the
// driver's output locations. The job's `status.state` moves through the
// steps on the fake's clock from its submission (the submit answers the
// first). A cancel of a job in a final state is refused (400); otherwise
// the job is "CANCEL_PENDING" and `cancel_after` later "CANCELLED". A delete
// of a job that is not in a final state is refused (400).
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::analytics::analyticstest {

std::vector<const platform::rest::Service*> HadrinServices();
void InstallHadrinClusters(torvane_testing::fakecloud::FakeCloud& cloud);

struct HadrinJobSteps {
  std::vector<std::pair<std::string, std::chrono::milliseconds>> states = {
      {"PENDING", std::chrono::seconds(0)}, {"RUNNING", std::chrono::seconds(10)}, {"DONE", std::chrono::seconds(30)}};
  std::chrono::milliseconds cancel_after = std::chrono::seconds(10);
};
void InstallHadrinJobs(torvane_testing::fakecloud::FakeCloud& cloud, HadrinJobSteps steps = {});

}  // namespace provider::analytics::analyticstest
