/*
 * Gathers requests that share a batch key into one combined call and hands the outcome back to
 * each waiting caller. A caller registers its request with the shared state, then blocks on its
 * own queue until a response, a close or its time-out arrives. The first request for a key starts
 * a timer; when that fires, the batch leaves the map and is sent on the timer's thread, with
 * single retries if the combined call fails. One mutex guards the map, the batches still in it and
 * the stop flag, while sending happens outside it. The service-usage functions at the end build
 * requests for this machinery to enable and list a project's services.
 */
#include "provider/core/batcher.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/format.h"
#include "provider/core/logging.h"
#include "platform/timer.h"
#include "platform/vz/resource_data.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/package_values.h"

namespace provider::core {

using platform::Duration;
using platform::Error;
using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;

namespace {


// One outcome of a send. When err is set, body is empty; a success may also carry an empty body,
// so IsError tells the two apart, not the body.
struct batchResponse {
  std::any body;
  std::optional<Error> err;
  bool IsError() const { return err.has_value(); }
};

// A single-slot queue: at most one response, then closed. Putting into a
// closed queue is refused, so a late sender never fails.
class ResponseQueue {
 public:
  // The first Put wins: it stores the response and closes the queue under one lock, so a second
  // Put or one after Close returns false and changes nothing.
  bool Put(batchResponse r) {
    {
      std::lock_guard l(mu_);
      if (closed_) return false;
      resp_ = std::move(r);
      closed_ = true;
    }
    cv_.notify_all();
    return true;
  }
  void Close() {
    {
      std::lock_guard l(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Leaves closed_ alone, so a response that arrives later is still accepted; it is dropped with
  // the queue if the waiter has gone.
  void TimeOut() {
    {
      std::lock_guard l(mu_);
      timed_out_ = true;
    }
    cv_.notify_all();
  }
  // Waits for a response, the close or the time-out. A response that is
  // there wins over a time-out that came at the same moment.
  std::optional<batchResponse> Wait() {
    std::unique_lock l(mu_);
    // The predicate covers spurious wake-ups and also a response put before the caller got here,
    // in which case there is no wait at all.
    cv_.wait(l, [&] { return closed_ || timed_out_; });
    // Moves the response out, so a queue serves one waiter and one Wait. Nothing stored means it
    // was closed or timed out.
    return std::move(resp_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<batchResponse> resp_;
  bool closed_ = false, timed_out_ = false;
};

// One caller's share in a batch. The queue is shared between the caller, which waits on it, and
// the batch, which may answer after that caller has timed out.
struct batchSubscriber {
  BatchRequest singleRequest;  // the caller's request, unchanged, for the single retry
  std::shared_ptr<ResponseQueue> respCh;
};

// A batch that is collecting requests. While it is in State's map, its fields change only under
// State's mu; once taken out, the sender has it to itself.
struct startedBatch {
  std::string batchKey;
  BatchRequest combined;
  std::vector<batchSubscriber> subscribers;
  std::shared_ptr<platform::Timer> timer;
};

Result<std::any> SendOne(const BatchRequest& r) {
  if (!r.SendF) return Fail("provider error: Batch request has no SendBatch function");
  return r.SendF(r.ResourceName, r.Body);
}

// Takes the result by rvalue and moves either the error or the value out of it, so the result must
// not be read afterwards.
batchResponse ToResponse(Result<std::any>&& r) {
  if (!r) return batchResponse{{}, std::move(r).error()};
  return batchResponse{std::move(*r), std::nullopt};
}

}  // namespace

// Text for logs and error messages. The pointer form of any_cast gives null on a type mismatch
// instead of throwing, so the types are tried in turn and an unknown one falls through to its
// implementation-defined type name.
std::string DescribeBatchBody(const std::any& body) {
  if (!body.has_value()) return "<nil>";
  if (auto* v = std::any_cast<std::vector<std::string>>(&body)) return Sprintf("%v", *v);
  if (auto* v = std::any_cast<std::set<std::string>>(&body)) return Sprintf("%v", std::vector(v->begin(), v->end()));
  if (auto* v = std::any_cast<std::string>(&body)) return *v;
  if (auto* v = std::any_cast<nlohmann::json>(&body)) return Sprintf("%v", *v);
  return Sprintf("<%s>", body.type().name());
}

// Held by shared_ptr apart from the RequestBatcher, since timer tasks keep it alive and may still
// be sending when the batcher itself is destroyed.
struct RequestBatcher::State : std::enable_shared_from_this<State> {
  std::string debugId;
  std::optional<platform::Context> parentCtx;  // kept so that its cancellation reaches the batcher
  // Not owned, like timers below: both must outlive the calls that register requests.
  const batchingConfig* settings;
  platform::Timers* timers;
  std::mutex mu;
  std::map<std::string, std::shared_ptr<startedBatch>> batches;
  bool stopped = false;

  // The caller's queue; null when the batcher has stopped.
  Result<std::shared_ptr<ResponseQueue>> Register(const std::string& key, const BatchRequest& req) {
    std::lock_guard l(mu);
    if (stopped) return nullptr;
    if (auto it = batches.find(key); it != batches.end()) return AddToBatch(*it->second, req);
    logPrintf("[DEBUG] Creating new batch %q from request %q", req.DebugId, key);
    auto q = std::make_shared<ResponseQueue>();
    auto batch = std::make_shared<startedBatch>();
    batch->batchKey = key;
    // The first request supplies the resource name, CombineF and SendF for the whole batch. Later
    // ones add only their body, so anything bound into the first SendF, such as its timeout,
    // governs the combined call.
    batch->combined = req;
    batch->combined.DebugId = Sprintf("Combined batch for started batch %q", key);
    batch->subscribers.push_back(batchSubscriber{req, q});
    batches[key] = batch;
    // The batch owns the timer, so the task holds the batch weakly and does not keep it alive.
    std::weak_ptr<startedBatch> weak = batch;
    // Only the first request starts the timer, and later ones do not extend it. With sendAfter at
    // 3s, requests at 0s and 2s go out together at 3s, and one at 4s opens a new batch.
    batch->timer = timers->AfterFunc(settings->sendAfter, [self = shared_from_this(), weak] {
      if (auto b = weak.lock()) self->OnTimer(b);
    });
    return q;
  }

  // Runs with mu held by Register, so CombineF must not call back into this batcher. On failure
  // the batch keeps its old body and subscribers, and only the new caller gets the error.
  Result<std::shared_ptr<ResponseQueue>> AddToBatch(startedBatch& batch, const BatchRequest& req) {
    logPrintf("[DEBUG] Adding batch request %q to existing batch %q", req.DebugId, batch.batchKey);
    if (!batch.combined.CombineF)
      return Fail(Sprintf("Provider Error: unable to add request %q to batch %q with no CombineF", req.DebugId,
                          batch.batchKey));
    Result<std::any> body = batch.combined.CombineF(batch.combined.Body, req.Body);
    if (!body)
      return Fail(Sprintf("Provider Error: Unable to combine request %q data into existing batch %q: %v", req.DebugId,
                          batch.batchKey, body.error()));
    batch.combined.Body = std::move(*body);
    if (LogLevelEnabled("[DEBUG]"))
      logPrintf("[DEBUG] Added batch request %q to batch. New batch body: %v", req.DebugId,
              DescribeBatchBody(batch.combined.Body));
    auto q = std::make_shared<ResponseQueue>();
    batch.subscribers.push_back(batchSubscriber{req, q});
    return q;
  }

  // The timer's task: take the batch out and send it.
  void OnTimer(const std::shared_ptr<startedBatch>& batch) {
    bool found = false;
    {
      std::lock_guard l(mu);
      // A stopped batcher has cancelled its batches and closed their queues.
      if (stopped) return;
      auto it = batches.find(batch->batchKey);
      // Compares the batch itself as well as the key, so a timer can take out only its own batch
      // and not another one stored under the same key.
      if (it != batches.end() && it->second == batch) {
        batches.erase(it);
        found = true;
      } else {
        logPrintf("[DEBUG] Batch with ID %q not found in batcher", batch->batchKey);
      }
    }
    // Sent without mu, so a slow call does not hold up other registrations. As the batch has left
    // the map, no request can join it now; a new one for the same key starts a fresh batch.
    if (found) {
      SendBatchWithSingleRetry(*batch);
      return;
    }
    const batchSubscriber& first = batch->subscribers.front();
    logPrintf("[ERROR] batch should have been added to saved batches - just run as single request %q",
                          first.singleRequest.DebugId);
    first.respCh->Put(ToResponse(SendOne(first.singleRequest)));
  }

  // Sends the combined request, then falls back to one call per subscriber, so that one bad
  // request does not fail the rest. With 3 subscribers a failed batch costs 4 sends: one combined
  // and three single, run one after another.
  void SendBatchWithSingleRetry(startedBatch& batch) {
    logPrintf("[DEBUG] Sending batch %q combining %d requests)", batch.batchKey,
                                   batch.subscribers.size());
    Result<std::any> resp = SendOne(batch.combined);
    // With one subscriber the combined request has the same body and SendF as the original, so a
    // retry would only repeat it. On success each subscriber gets a copy of the same response.
    if (resp || batch.subscribers.size() <= 1) {
      batchResponse r = ToResponse(std::move(resp));
      for (batchSubscriber& s : batch.subscribers) s.respCh->Put(r);
      return;
    }
    // When there are several subscribers the combined error goes only to the log; callers see the
    // result of their own retry.
    logPrintf("[DEBUG] Batch failed with error: %v", resp.error());
    logPrintf("[DEBUG] Sending each request in batch separately");
    for (batchSubscriber& s : batch.subscribers) {
      logPrintf("[DEBUG] Retrying single request %q", s.singleRequest.DebugId);
      Result<std::any> single = SendOne(s.singleRequest);
      if (LogLevelEnabled("[DEBUG]"))
        logPrintf("[DEBUG] Retried single request %q returned response: {%s %v}", s.singleRequest.DebugId,
                single ? DescribeBatchBody(*single) : std::string("<nil>"),
                single ? std::string("<nil>") : single.error().Message());
      if (!single)
        single = Fail(Errorf("Batch request and retried single request %q both failed. Final error: %w",
                             s.singleRequest.DebugId, single.error()));
      s.respCh->Put(ToResponse(std::move(single)));
    }
  }

  // May run more than once, from the context, the destructor or a direct call; only the first has
  // an effect. A batch already taken by its timer is no longer in the map, so its subscribers
  // still get their answers.
  void Stop() {
    std::lock_guard l(mu);
    if (stopped) return;
    stopped = true;
    logPrintf("[DEBUG] Stopping batcher %q", debugId);
    for (auto& [key, batch] : batches) {
      logPrintf("[DEBUG] Cancelling started batch for batchKey %q", key);
      if (batch->timer) batch->timer->Stop();
      // Wakes the waiting callers with no response, which SendRequestWithTimeout reports as a
      // time-out without waiting for the rest of their time.
      for (batchSubscriber& s : batch->subscribers) s.respCh->Close();
    }
    batches.clear();
  }

};

RequestBatcher::RequestBatcher(std::string debugId, platform::Context stopCtx, const batchingConfig* settings,
                               platform::Timers* timers)
    : state_(std::make_shared<State>()) {
  state_->debugId = std::move(debugId);
  state_->settings = settings;
  state_->timers = timers ? timers : &platform::SystemTimers();
  std::weak_ptr<State> weak = state_;
  state_->parentCtx = stopCtx;
  // Registered after the fields are set, as a cancellation can arrive from here on. The weak
  // pointer keeps the context's callback from prolonging the state's life.
  stopCtx.OnCancel([weak] {
    if (auto s = weak.lock()) {
      logPrintf("[DEBUG] parent context canceled, cleaning up batcher batches");
      s->Stop();
    }
  });
}

RequestBatcher::~RequestBatcher() { state_->Stop(); }

void RequestBatcher::Stop() { state_->Stop(); }

// Blocks the calling thread until there is an answer. The request is copied on registration, so
// the pointer is needed only during the call.
Result<std::any> RequestBatcher::SendRequestWithTimeout(const std::string& batchKey, const BatchRequest* request,
                                                        Duration timeout) {
  if (!request) return Fail("error, cannot request batching for nil BatchRequest");
  if (!request->CombineF) return Fail("error, cannot request batching for BatchRequest with nil CombineF");
  if (!request->SendF) return Fail("error, cannot request batching for BatchRequest with nil SendF");
  // Without batching, SendF runs on the caller's thread and its result is returned as it is; the
  // timeout given here is not applied.
  if (!state_->settings->enableBatching) {
    logPrintf("[DEBUG] Batching is disabled, sending single request for %q", request->DebugId);
    return request->SendF(request->ResourceName, request->Body);
  }
  // A plan's run of a create goes no further: a batch is sent from the
  // timer's thread, where nothing is withheld.
  if (RequestsWithheld()) return Fail(WithholdRequest(Sprintf("the batched request %s", batchKey)));
  auto timedOut = [&] { return Fail(Sprintf("Request %s timed out after %v", batchKey, timeout)); };
  Result<std::shared_ptr<ResponseQueue>> q = state_->Register(batchKey, *request);
  if (!q) return Fail(Errorf("error adding request to batch: %s", q.error()));
  // A stopped batcher sends nothing more; its callers time out at once.
  if (!*q) return timedOut();

  std::shared_ptr<platform::Timer> timer;
  if (timeout <= Duration::zero()) {
    (*q)->TimeOut();
  } else {
    // The clock starts after registration, so the timeout also covers the wait for the batch to be
    // sent. With sendAfter at 3s and a timeout of 2s the caller gives up first, yet its request
    // stays in the batch and is still sent.
    std::weak_ptr<ResponseQueue> weak = *q;
    timer = state_->timers->AfterFunc(timeout, [weak] {
      if (auto p = weak.lock()) p->TimeOut();
    });
  }
  std::optional<batchResponse> resp = (*q)->Wait();
  if (timer) timer->Stop();
  // Closed without a response (the batcher stopped) or out of time.
  if (!resp) return timedOut();
  if (resp->IsError()) return Fail(Errorf("Request %q returned error: %w", request->DebugId, *resp->err));
  return std::move(resp->body);
}

std::shared_ptr<RequestBatcher> NewRequestBatcher(std::string debugId, platform::Context stopCtx,
                                                  const batchingConfig* settings, platform::Timers* timers) {
  return std::make_shared<RequestBatcher>(std::move(debugId), std::move(stopCtx), settings, timers);
}

// Service-usage batches.

namespace {

const std::vector<std::string>* AsNames(const std::any& v) { return std::any_cast<std::vector<std::string>>(&v); }

}  // namespace

// Appends in order and keeps duplicates: {a, b} with {b} gives {a, b, b}. Works on a copy, so the
// current batch body is untouched if a type check fails.
Result<std::any> combineServiceUsageServicesBatches(const std::any& body, const std::any& toAdd) {
  const auto* current = AsNames(body);
  if (!current)
    return Fail(Sprintf("Expected batch body type to be []string, got %v. This is a provider error.",
                        DescribeBatchBody(body)));
  const auto* add = AsNames(toAdd);
  if (!add)
    return Fail(Sprintf("Expected new request body type to be []string, got %v. This is a provider error.",
                        DescribeBatchBody(toAdd)));
  std::vector<std::string> out = *current;
  out.insert(out.end(), add->begin(), add->end());
  return out;
}

// Copies the enable call and the timeout into the function, because it runs later on the timer's
// thread, when the caller and its calls object may be gone. Success is an empty body, as callers
// need only the absence of an error.
BatcherSendFunc sendBatchFuncEnableServices(const ServiceUsageCalls& calls, Duration timeout) {
  return [enable = calls.enable, timeout](const std::string& project, const std::any& body) -> Result<std::any> {
    const auto* services = AsNames(body);
    if (!services)
      return Fail(Sprintf("Expected batch body type to be []string, got %v. This is a provider error.",
                          DescribeBatchBody(body)));
    if (!enable) return Fail("service enabling is not available in this build");
    TV_TRY_STATUS(enable(*services, project, timeout));
    return std::any();
  };
}

// Ignores the request body, since the project alone decides the answer. The set of names is what
// each subscriber of the batch receives.
BatcherSendFunc sendListServices(const ServiceUsageCalls& calls, Duration timeout) {
  return [list = calls.list, timeout](const std::string& project, const std::any&) -> Result<std::any> {
    if (!list) return Fail("listing services is not available in this build");
    TV_TRY(std::set<std::string> names, list(project, timeout));
    return std::any(std::move(names));
  };
}

// Bypasses the batcher and tries the user's name first, then the alternate; either success is
// enough. Each attempt is given one minute, whatever create timeout the caller has.
Status tryEnableRenamedService(const std::string& service, const std::string& altName, const std::string& project,
                               const ServiceUsageCalls& calls) {
  logPrintf("[DEBUG] found renamed service %s (with alternate name %s)", service, altName);
  logPrintf("[DEBUG] attempting enabling service with user-specified name %s", service);
  if (!calls.enable) return Fail("service enabling is not available in this build");
  constexpr Duration kTimeout = std::chrono::minutes(1);
  Status first = calls.enable({service}, project, kTimeout);
  if (first) return platform::Ok();
  logPrintf("[DEBUG] saw error %s. attempting alternate name %v", first.error(), altName);
  Status second = calls.enable({altName}, project, kTimeout);
  if (second) return platform::Ok();
  return Fail(Sprintf("Saw 2 subsequent errors attempting to enable a renamed service: %s / %s", first.error(),
                      second.error()));
}

// The key holds the project, so different services of project p1 share the batch
// "project/p1/services:batchEnable". The list call uses another key, which keeps its empty bodies
// away from CombineF here.
Status BatchRequestEnableService(const std::string& service, const std::string& project, Duration createTimeout,
                                 RequestBatcher& batcher, const ServiceUsageCalls& calls) {
  if (auto it = calls.renamed.find(service); it != calls.renamed.end())
    return tryEnableRenamedService(service, it->second, project, calls);
  BatchRequest req{
      .ResourceName = project,
      .Body = std::vector<std::string>{service},
      .CombineF = combineServiceUsageServicesBatches,
      .SendF = sendBatchFuncEnableServices(calls, createTimeout),
      .DebugId = Sprintf("Enable Project Service %q for project %q", service, project),
  };
  TV_TRY(std::any ignored, batcher.SendRequestWithTimeout(Sprintf("project/%s/services:batchEnable", project), &req,
                                                          createTimeout));
  (void)ignored;
  return platform::Ok();
}

// Concurrent reads of one project collapse into a single list call: there is nothing to merge, so
// CombineF yields an empty body and every caller gets the same names.
Result<std::any> BatchRequestReadServices(const std::string& project, Duration readTimeout, RequestBatcher& batcher,
                                          const ServiceUsageCalls& calls) {
  BatchRequest req{
      .ResourceName = project,
      .Body = {},
      .CombineF = [](const std::any&, const std::any&) -> Result<std::any> { return std::any(); },
      .SendF = sendListServices(calls, readTimeout),
      .DebugId = Sprintf("List Project Services %s", project),
  };
  return batcher.SendRequestWithTimeout(Sprintf("project/%s/services", project), &req, readTimeout);
}

namespace {

std::atomic<ServiceUsageCallsFactory> g_serviceUsageCalls{nullptr};

}  // namespace

void SetDefaultServiceUsageCalls(ServiceUsageCallsFactory factory) { g_serviceUsageCalls.store(factory); }

ServiceUsageCalls DefaultServiceUsageCalls(const Config& config) {
  // Loads the factory once, so the null check and the call use the same value even if another
  // thread replaces it in between.
  if (ServiceUsageCallsFactory f = g_serviceUsageCalls.load()) return f(config);
  ServiceUsageCalls calls;
  // The lambdas capture the pointer, which stays valid after return because a string literal has
  // static storage.
  const char* kMissing = "the service-usage calls are not available in this build";
  calls.enable = [kMissing](const std::vector<std::string>&, const std::string&, platform::Duration) -> Status {
    return Fail(kMissing);
  };
  calls.list = [kMissing](const std::string&, platform::Duration) -> Result<std::set<std::string>> {
    return Fail(kMissing);
  };
  return calls;
}

namespace {

// The returned pointer is borrowed from the config, which must keep the batcher alive for the
// whole call.
Result<RequestBatcher*> ServiceUsageBatcher(const Config& config) {
  if (!config.requestBatcherServiceUsage) return Fail("the service-usage request batcher is not configured");
  return config.requestBatcherServiceUsage.get();
}

// The calls not given come from the project-services group.
void FillServiceUsageCalls(const Config& config, ServiceUsageCalls& calls) {
  // With both calls given, the default factory is not asked at all. Otherwise only the empty ones
  // are filled, and the defaults' renamed map is not taken over.
  if (calls.enable && calls.list) return;
  ServiceUsageCalls defaults = DefaultServiceUsageCalls(config);
  if (!calls.enable) calls.enable = std::move(defaults.enable);
  if (!calls.list) calls.list = std::move(defaults.list);
}

}  // namespace

// Takes calls by value because it completes them locally. The batcher is looked up first, so
// without one even a renamed service, which would not use it, fails here.
Status BatchRequestEnableService(const std::string& service, const std::string& project,
                                 const platform::vz::ResourceData& d, const Config& config, ServiceUsageCalls calls) {
  TV_TRY(RequestBatcher * batcher, ServiceUsageBatcher(config));
  FillServiceUsageCalls(config, calls);
  // A renamed map from the caller replaces the built-in table as a whole; the two are not merged.
  if (calls.renamed.empty())
    for (const auto& [name, other] : renamedServicesByOldAndNewServiceNames()) calls.renamed.emplace(name, other);
  return BatchRequestEnableService(service, project, d.Timeout("create"), *batcher, calls);
}

// Needs no renamed table, since listing takes no service name; only the missing calls are filled
// in on a copy.
Result<std::any> BatchRequestReadServices(const std::string& project, const platform::vz::ResourceData& d,
                                          const Config& config, const ServiceUsageCalls& given) {
  TV_TRY(RequestBatcher * batcher, ServiceUsageBatcher(config));
  ServiceUsageCalls calls = given;
  FillServiceUsageCalls(config, calls);
  return BatchRequestReadServices(project, d.Timeout("read"), *batcher, calls);
}

}  // namespace provider::core
