// Test support and the standalone fake's "streyl" API set: the pipeline
// service's templates and jobs (the v1b3 client's rows, from the fake's root,
// so the endpoint setting is "<fake>/v1b3/"), in their location and project
// forms.
//
// A create from a template stores a new job "jN" under
// "v1b3/projects/P[/locations/L]/jobs/jN": a streaming job
// ("JOB_TYPE_STREAMING") when the template's path holds "stream", else a
// batch job, with the environment's labels and a label the service adds,
// and the template paths in its pipeline options. Its `currentState` moves
// on the fake's clock: "JOB_STATE_PENDING", then `running_after` later
// "JOB_STATE_RUNNING". A launch with "update" replaces the running (or
// draining) job of the same name, which becomes "JOB_STATE_UPDATED"; with
// none it answers 404 "... in RUNNING OR DRAINING state". A job update
// with a requested state drains ("JOB_STATE_DRAINING", `stop_after` later
// "JOB_STATE_DRAINED") or cancels ("JOB_STATE_CANCELLING", then
// "JOB_STATE_CANCELLED") the job; a pending job answers 400 "not yet ready
// for canceling", a stopped one 400 "Job has terminated". A stored member
// "x-fake-state" holds a job in that state.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/rest/service.h"
#include "testing/fakecloud/fakecloud.h"

namespace provider::analytics::analyticstest {

struct StreylJobSteps {
  std::chrono::milliseconds running_after = std::chrono::seconds(10);
  std::chrono::milliseconds stop_after = std::chrono::seconds(10);
  // The state a replacement job is held in ("" lets it move).
  std::string replacement_state = "";
};

std::vector<const platform::rest::Service*> StreylServices();
void InstallStreylJobs(torvane_testing::fakecloud::FakeCloud& cloud, StreylJobSteps steps = {});

}  // namespace provider::analytics::analyticstest
