// Request batching: like requests that arrive within a short delay are merged
// under a batch key and sent once; every caller gets the batch's result, and
// when a merged send fails each request is sent again on its own.
//
//   RequestBatcher b("Service Usage", stop_ctx, &settings);
//   BatchRequest req{.ResourceName = project, .Body = std::vector<std::string>{svc},
//                    .CombineF = combine, .SendF = send, .DebugId = "Enable ..."};
//   Result<std::any> resp = b.SendRequestWithTimeout("project/p/services:batchEnable", &req, 10min);
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/function.h"

namespace platform {
class Timers;
}
namespace platform::vz {
class ResourceData;
}

namespace provider::core {

// The batching settings shared by the provider's batchers.
struct batchingConfig {
  platform::Duration sendAfter = std::chrono::seconds(3);  // delay from a batch's first request to its send
  bool enableBatching = true;                               // false: every request is sent at once on its own
};

// Merges one more body into a batch body; must not change either argument.
using BatcherCombineFunc = platform::Function<platform::Result<std::any>(const std::any& body, const std::any& toAdd)>;
// Sends one body for a resource name.
using BatcherSendFunc = platform::Function<platform::Result<std::any>(const std::string& resourceName, const std::any& body)>;

struct BatchRequest {
  std::string ResourceName;
  std::any Body;
  BatcherCombineFunc CombineF;
  BatcherSendFunc SendF;
  std::string DebugId;
};

// A printable form of a batch body for log lines and messages.
std::string DescribeBatchBody(const std::any& body);

class RequestBatcher {
 public:
  // Stops (cancelling the batches that wait for their timer) when stopCtx ends
  // or the batcher is destroyed. `settings` must outlive the batcher.
  RequestBatcher(std::string debugId, platform::Context stopCtx, const batchingConfig* settings,
                 platform::Timers* timers = nullptr);
  ~RequestBatcher();
  RequestBatcher(const RequestBatcher&) = delete;
  RequestBatcher& operator=(const RequestBatcher&) = delete;

  // Adds the request to the batch of batchKey (starting one when there is
  // none) and waits for its result or the timeout. With batching off the
  // request is sent at once on this thread.
  platform::Result<std::any> SendRequestWithTimeout(const std::string& batchKey, const BatchRequest* request,
                                                    platform::Duration timeout);

  // Cancels every batch still waiting for its timer: its callers get the
  // time-out error. Batches already being sent deliver their results.
  void Stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Creates a batcher (for the provider's Config).
std::shared_ptr<RequestBatcher> NewRequestBatcher(std::string debugId, platform::Context stopCtx,
                                                  const batchingConfig* settings,
                                                  platform::Timers* timers = nullptr);

// What the service-usage batches call to enable and list the services of a
// project; bound to the provider's configuration by the caller.
struct ServiceUsageCalls {
  // Enables the services (in chunks, waiting for the operations).
  std::function<platform::Status(const std::vector<std::string>& services, const std::string& project,
                                 platform::Duration timeout)>
      enable;
  // The names of the enabled services of a project.
  std::function<platform::Result<std::set<std::string>>(const std::string& project, platform::Duration timeout)> list;
  // Services known under two names: either name maps to the other.
  std::map<std::string, std::string, std::less<>> renamed;
};

// Enables one service through the batcher under "project/%s/services:batchEnable";
// a service with two names is enabled by tryEnableRenamedService instead.
platform::Status BatchRequestEnableService(const std::string& service, const std::string& project,
                                           platform::Duration createTimeout, RequestBatcher& batcher,
                                           const ServiceUsageCalls& calls);
// The enabled services of a project (a std::set<std::string>), read through
// the batcher under "project/%s/services".
platform::Result<std::any> BatchRequestReadServices(const std::string& project, platform::Duration readTimeout,
                                                    RequestBatcher& batcher, const ServiceUsageCalls& calls);

struct Config;

// The same through the Config's service-usage batcher and the resource's
// create (enable) or read (list) time-out. Empty calls.renamed: the
// provider's table of services with two names.
platform::Status BatchRequestEnableService(const std::string& service, const std::string& project,
                                           const platform::vz::ResourceData& d, const Config& config,
                                           ServiceUsageCalls calls);
platform::Result<std::any> BatchRequestReadServices(const std::string& project, const platform::vz::ResourceData& d,
                                                    const Config& config, const ServiceUsageCalls& calls);

// The enabling and listing routines of the project-services group bound to
// the configuration, with the provider's renamed-services table. The
// Config-bound forms above fill the calls they are not given from it. The
// group installs its routines when it registers (the core knows no group);
// until then the calls fail with "the service-usage calls are not available
// in this build".
using ServiceUsageCallsFactory = ServiceUsageCalls (*)(const Config& config);
void SetDefaultServiceUsageCalls(ServiceUsageCallsFactory factory);
ServiceUsageCalls DefaultServiceUsageCalls(const Config& config);

// Enables the given name, then the alternate name, each alone with a timeout
// of one minute.
platform::Status tryEnableRenamedService(const std::string& service, const std::string& altName,
                                         const std::string& project, const ServiceUsageCalls& calls);

// Appends the new list of service names to the batch's list.
platform::Result<std::any> combineServiceUsageServicesBatches(const std::any& body, const std::any& toAdd);
BatcherSendFunc sendBatchFuncEnableServices(const ServiceUsageCalls& calls, platform::Duration timeout);
BatcherSendFunc sendListServices(const ServiceUsageCalls& calls, platform::Duration timeout);

}  // namespace provider::core
