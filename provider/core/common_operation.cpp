/*
 * Turns the answer of a request that started a long-running operation into a blocking wait for its
 * end. createRestOperationWaiter makes a poller from the JSON record, OperationWait runs it
 * through the state waiter, and CommonRefreshFunc does each round: fetch, store, then read failure
 * and state from the stored record. Failures of the operation itself gain a mark that callers can
 * test; timeouts and failed fetches do not. The secrets to redact are kept per thread, so a wait
 * finds them only on the thread that noted the starting request.
 */
#include "provider/core/common_operation.h"

#include <algorithm>

#include "platform/format.h"
#include "platform/rest/api_error.h"
#include "platform/http/dump.h"
#include "platform/http/url.h"
#include "provider/core/logging.h"
#include "platform/constants.h"
#include "platform/vz/retry.h"
#include "provider/core/config.h"
#include "provider/core/http_client.h"
#include "provider/core/request.h"
#include "provider/core/retry_transport.h"

namespace provider::core {

using platform::Errorf;
using platform::Fail;
using platform::Result;
using platform::Sprintf;
using platform::Status;

namespace {


// An operation's failure as its text, cut where the service's own text is
// long (platform::rest::CutAnswerText).
platform::Error Plain(std::string text) { return platform::Error(platform::rest::CutAnswerText(text)); }

// What this thread's last request that may start an operation sent in secret
// members, and how many operation waits run on it now.
struct SentSecrets {
  // Kept until the thread's next noted request replaces them, even with an empty list.
  std::vector<std::string> values;
  // A count rather than a flag, so that the end of a nested wait leaves redaction on for the outer
  // one.
  int waits = 0;
};
thread_local SentSecrets sentSecrets;

struct OperationWaitScope {
  OperationWaitScope() { ++sentSecrets.waits; }
  ~OperationWaitScope() { --sentSecrets.waits; }
  OperationWaitScope(const OperationWaitScope&) = delete;
  OperationWaitScope& operator=(const OperationWaitScope&) = delete;
};

}  // namespace

void NoteRequestSecrets(std::string_view method, const std::vector<std::string>& secrets) {
  // Noting the GETs that poll an operation would wipe the values its wait still has to hide.
  if (method == "GET" || method == "HEAD") return;
  sentSecrets.values = secrets;
}

const std::vector<std::string>& OperationSecrets() {
  // Allocated once and not freed, so the returned reference stays valid during static destruction
  // too.
  static const std::vector<std::string>* none = new std::vector<std::string>();
  return sentSecrets.waits > 0 ? sentSecrets.values : *none;
}

std::string RedactOperationSecrets(std::string text) {
  return platform::http::RedactValues(std::move(text), OperationSecrets());
}

OperationEnv OperationEnvFor(const Config& config) {
  OperationEnv env;
  if (config.PollInterval > platform::Duration::zero()) env.pollInterval = config.PollInterval;
  env.context = config.context;
  // The lambda holds a reference, so the Config must outlive this environment as well.
  env.basePath = [&config](std::string_view field) {
    const std::string* p = config.BasePathByName(field);
    return p ? *p : std::string();
  };
  return env;
}

OperationEnv RequestOperationEnvFor(const Config& config) {
  OperationEnv env = OperationEnvFor(config);
  if (config.client) env.clock = &config.client->clock();
  env.isRetryableError = [](const platform::Error& err) { return isRetryableError(err); };
  env.get = [&config](const std::string& url, const std::string& billingProject,
                      platform::Duration timeout) -> Result<json> {
    return sendRequestWithTimeout(config, "GET", billingProject, url, std::nullopt, timeout);
  };
  return env;
}

Status RetryTimeDuration(const OperationEnv& env, platform::Duration timeout, const std::function<Status()>& f) {
  return platform::vz::Retry(
      timeout,
      [&]() -> std::optional<platform::vz::RetryError> {
        Status st = f();
        if (st) return std::nullopt;
        // With no predicate set, an error is final and ends the retries at once.
        if (env.isRetryableError && env.isRetryableError(st.error()))
          return platform::vz::RetryableError(st.error());
        return platform::vz::NonRetryableError(st.error());
      },
      *env.clock);
}

platform::Error MarkedFinishedWithError(const platform::Error& err) {
  // An error that already carries the mark comes back unchanged, so one marked in the refresh
  // function is not wrapped again for a second mark in OperationWait.
  if (isOperationFinishedWithError(err)) return err;
  // The error keeps its text and causes and gains the mark.
  return platform::Error(err.What()).WithPayload(OperationFinishedWithError{}).Wrapping(err);
}

bool isOperationFinishedWithError(const platform::Error& err) {
  return err.Find<OperationFinishedWithError>() != nullptr;
}

bool isOperationRefused(const platform::Error& err) { return err.Find<OperationRefused>() != nullptr; }

platform::Duration WaitLimit(platform::Duration timeout) {
  // For example, 150 s gives 2 minutes, while 45 s is cut to 0 and then raised to 1.
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(timeout);
  return minutes < std::chrono::minutes(1) ? std::chrono::minutes(1) : minutes;
}

int WaitMinutes(platform::Duration timeout) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(WaitLimit(timeout)).count());
}

bool OperationDone(const Waiter& w) {
  std::vector<std::string> targets = w.TargetStates();
  return std::find(targets.begin(), targets.end(), w.State()) != targets.end();
}

platform::vz::StateRefreshFunc CommonRefreshFunc(Waiter& w, const OperationEnv& env) {
  // The closure refers to the waiter and the environment, so both must live as long as the state
  // waiter calls it.
  return [&w, &env]() -> platform::vz::Refreshed {
    Result<std::any> op = w.QueryOp();
    if (!op) {
      const platform::Error& err = op.error();
      // A 404 counts as retryable even when the environment has no predicate. The round then
      // reports the common record's pending state with an empty value, and the waiter keeps the
      // record it had.
      bool retryable = platform::rest::IsApiErrorWithCode(err, 404) ||
                       (env.isRetryableError && env.isRetryableError(err));
      if (retryable) {
        logPrintf("[DEBUG] Dismissed retryable error on GET operation %q: %s", w.OpName(),
                  RedactOperationSecrets(err.What()));
        return {std::any(), "done: false", std::nullopt};
      }
      // Redaction comes before the cut in Plain: cutting first could leave part of a secret that
      // no longer matches the whole value.
      return {std::any(), "", Plain(RedactOperationSecrets(Sprintf("error while retrieving operation: %s", err)))};
    }
    // Error and State read the stored record, so storing has to come before both.
    if (Status st = w.SetOp(*op); !st)
      return {std::any(), "",
              Plain(RedactOperationSecrets(Sprintf("Cannot continue, unable to use operation: %s", st.error())))};
    if (std::optional<platform::Error> opErr = w.Error()) {
      // CommonOperationWaiter answers false here, so its failures end the wait even while "done"
      // is still false.
      if (w.IsRetryable(*opErr)) {
        logPrintf("[DEBUG] Retrying operation GET based on retryable err: %s", *opErr);
        return {std::any(), w.State(), std::nullopt};
      }
      return {std::any(), w.State(), MarkedFinishedWithError(*opErr)};
    }
    std::string state = w.State();
    logPrintf("[DEBUG] Got %v while polling for operation %s's status", state, w.OpName());
    return {std::move(*op), state, std::nullopt};
  };
}

Status OperationWait(Waiter& w, std::string_view activity, int timeoutMinutes, platform::Duration pollInterval,
                     const OperationEnv& env) {
  // What the operation's answers echo of the request that started it is
  // hidden (the waiters' errors and every line the polls write).
  OperationWaitScope scope;
  // An operation that came back finished needs no request, but done does not mean succeeded, so
  // its error is still checked.
  if (OperationDone(w)) {
    if (std::optional<platform::Error> err = w.Error()) return Fail(MarkedFinishedWithError(*err));
    return platform::Ok();
  }
  platform::vz::StateChangeConf c;
  c.pending = w.PendingStates();
  c.target = w.TargetStates();
  c.refresh = CommonRefreshFunc(w, env);
  c.timeout = WaitLimit(std::chrono::minutes(timeoutMinutes));
  c.min_timeout = std::chrono::seconds(2);
  c.poll_interval = pollInterval;
  Result<std::any> final = c.WaitForState(*env.clock);
  if (!final) {
    // The waiter's error stays the cause, so what the operation reported
    // (a compute operation's error items) is found behind the text.
    platform::Error failed = Errorf("Error waiting for %s: %w", activity, final.error());
    // The last fetch found the operation finished with an error.
    if (OperationDone(w) && w.Error()) return Fail(MarkedFinishedWithError(failed));
    return Fail(failed);
  }
  // Leaves the finished record in the waiter, where RestOperationWaitTimeWithResponse reads the
  // response.
  TV_TRY_STATUS(w.SetOp(*final));
  if (std::optional<platform::Error> err = w.Error()) return Fail(MarkedFinishedWithError(*err));
  return platform::Ok();
}

// Absent or null members keep their defaults, so an empty object reads as a pending operation
// without a name. A "done" that is no boolean makes the JSON library throw, which becomes an error
// quoting the record.
Result<CommonOperation> CommonOperationFromJSON(const json& op) {
  if (!op.is_object()) return Fail(Sprintf("cannot use %v as an operation: not a JSON object", op));
  CommonOperation out;
  try {
    if (auto it = op.find("done"); it != op.end() && !it->is_null()) out.Done = it->get<bool>();
    // A name that is not a string is kept as its JSON text: the number 12 becomes "12".
    if (auto it = op.find("name"); it != op.end() && !it->is_null())
      out.Name = it->is_string() ? it->get<std::string>() : it->dump();
    if (auto it = op.find("metadata"); it != op.end()) out.Metadata = *it;
    if (auto it = op.find("response"); it != op.end() && !it->is_null()) out.Response = *it;
    // The presence of a non-null "error" is what makes a failure: an empty object there still sets
    // it, with code 0 and an empty message.
    if (auto it = op.find("error"); it != op.end() && !it->is_null()) {
      OperationStatus st;
      if (auto c = it->find("code"); c != it->end() && !c->is_null()) st.Code = c->get<std::int64_t>();
      if (auto m = it->find("message"); m != it->end() && !m->is_null()) st.Message = m->get<std::string>();
      if (auto d = it->find("details"); d != it->end() && d->is_array()) st.Details = d->get<std::vector<json>>();
      out.Error = std::move(st);
    }
  } catch (const json::exception& e) {
    return Fail(Sprintf("cannot use operation %v: %s", op, e.what()));
  }
  return out;
}

Status StoreOperationResponse(const CommonOperation& op, json* response) {
  if (!op.Response) return platform::Ok();
  // Tested before the pointer is, so a response of the wrong type fails even when the caller wants
  // no copy.
  if (!op.Response->is_object())
    return Fail(Sprintf("cannot use the operation's response %v: not a JSON object", *op.Response));
  if (response) *response = *op.Response;
  return platform::Ok();
}

// Both strings must match PendingStates and TargetStates exactly, since states are compared as
// text.
std::string CommonOperationWaiter::State() const { return Op.Done ? "done: true" : "done: false"; }

std::optional<platform::Error> CommonOperationWaiter::Error() const {
  // Done is not consulted: an error in a record that is still pending counts as a failure.
  if (!Op.Error) return std::nullopt;
  return Plain(RedactOperationSecrets(Sprintf("Error code %v, message: %s", Op.Error->Code, Op.Error->Message)));
}

Status CommonOperationWaiter::SetOp(const std::any& op) {
  // any_cast matches the exact type held, so a std::string of JSON text is not parsed but refused
  // below.
  if (const auto* rec = std::any_cast<CommonOperation>(&op)) {
    Op = *rec;
    return platform::Ok();
  }
  if (const auto* j = std::any_cast<json>(&op)) {
    TV_TRY(Op, CommonOperationFromJSON(*j));
    return platform::Ok();
  }
  return Fail(Sprintf("cannot use a value of type %s as an operation", op.type().name()));
}

Status CheckOperationName(std::string_view name, std::string_view what) {
  Status st = platform::http::CheckPathValue(what, name, platform::http::PathPlacement::kSegments);
  if (!st) return Fail(st.error().WithPayload(OperationRefused{}));
  return st;
}

Result<std::string> RestOperationWaiter::OperationURL() const {
  // Each stored poll answer replaces Op, name included, so the check made at creation does not
  // cover the name used here.
  TV_TRY_STATUS(CheckOperationName(Op.Name));
  // A configured base path stands for host and version together. The one built for
  // kRedisOperations ends in "/v1beta1/"; a configured one has to bring its own version and gains
  // just a missing final slash.
  std::string base = env_->basePath ? env_->basePath(service_->basePathField) : std::string();
  if (base.empty())
    base = Sprintf("https://%s.%s/%s/", service_->hostPrefix, platform::constants::ServiceHostSuffix, service_->version);
  else if (!base.ends_with('/'))
    base += '/';
  return base + Op.Name;
}

Result<std::any> RestOperationWaiter::QueryOp() {
  // OperationEnvFor leaves get unset; RequestOperationEnvFor fills it in.
  if (!env_->get) return Fail("Cannot query operation, it's unset or nil.");
  TV_TRY(std::string url, OperationURL());
  TV_TRY(json op, env_->get(url, Project, kDefaultRequestTimeout));
  return std::any(std::move(op));
}

Result<std::unique_ptr<RestOperationWaiter>> createRestOperationWaiter(const RestOperationService& service,
                                                                       const OperationEnv& env, const json& op,
                                                                       const std::string& project) {
  if (op.is_object()) {
    auto it = op.find("name");
    // Just an absent or empty name means that there is no operation. A null name goes on to the
    // name check as an empty one, and a value that is no object goes on to SetOp, which refuses
    // it.
    if (it == op.end() || (it->is_string() && it->get<std::string>().empty())) return nullptr;
  }
  auto w = std::make_unique<RestOperationWaiter>(service, env, project);
  TV_TRY_STATUS(w->SetOp(op));
  // This covers finished operations too, so a refused name fails before the result is looked at.
  TV_TRY_STATUS(CheckOperationName(w->Op.Name));
  return w;
}

namespace {

// Waits; on success the finished operation (none when the request completed
// without one).
Result<std::unique_ptr<RestOperationWaiter>> StartRestWait(const RestOperationService& service, const OperationEnv& env,
                                                  const json& op, const std::string& project,
                                                  std::string_view activity, int timeoutMinutes) {
  TV_TRY(std::unique_ptr<RestOperationWaiter> w, createRestOperationWaiter(service, env, op, project));
  if (!w) return nullptr;
  TV_TRY_STATUS(OperationWait(*w, activity, timeoutMinutes, env.pollInterval, env));
  return w;
}

}  // namespace

Status RestOperationWaitTime(const RestOperationService& service, const OperationEnv& env, const json& op,
                             const std::string& project, std::string_view activity, int timeoutMinutes) {
  TV_TRY(auto w, StartRestWait(service, env, op, project, activity, timeoutMinutes));
  (void)w;
  return platform::Ok();
}

Status RestOperationWaitTimeWithResponse(const RestOperationService& service, const OperationEnv& env, const json& op,
                                         json* response, const std::string& project, std::string_view activity,
                                         int timeoutMinutes) {
  TV_TRY(auto w, StartRestWait(service, env, op, project, activity, timeoutMinutes));
  // No operation was named, so *response is left alone and the call succeeds.
  if (!w) return platform::Ok();
  return StoreOperationResponse(w->Op, response);
}

Status resourceManagerOperationWaitTime(const Config& config, const json& op, std::string_view activity,
                                        int timeoutMinutes) {
  // The waiter keeps a pointer to this environment; a local is enough because the wait blocks
  // until it is over.
  OperationEnv env = RequestOperationEnvFor(config);
  return RestOperationWaitTime(kResourceManagerOperations, env, op, "", activity, timeoutMinutes);
}

Status serviceUsageOperationWait(const OperationEnv& env, const json& op, const std::string& project,
                                 std::string_view activity) {
  return RestOperationWaitTime(kServiceUsageOperations, env, op, project, activity, 10);
}

}  // namespace provider::core
