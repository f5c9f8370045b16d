/*
 * Sends requests through a transport under an optional time limit, and withholds writes while a
 * WithheldRequests scope is open on the calling thread. The scopes and HttpClient::Do communicate
 * through thread-local flags, so a scope has no effect on other threads. Scopes save the outer
 * values and put them back, so they must end in reverse order on the thread that opened them.
 */
#include "provider/core/http_client.h"

#include "platform/http/url.h"

namespace provider::core {

namespace {
thread_local bool withheld = false;
// A request was withheld under the innermost WithheldRequests.
thread_local bool reached = false;
// POSTs only read (PostsThatRead).
thread_local bool posts_read = false;
constexpr std::string_view kWithheld = "the request was withheld: a plan sends no write";

bool IsRead(std::string_view method) {
  return method == "GET" || method == "HEAD" || (posts_read && method == "POST");
}
}  // namespace

// The outer flags are saved before the body overwrites them; reached restarts at false so that
// Reached() speaks for this scope alone.
WithheldRequests::WithheldRequests() : outer_(withheld), outer_reached_(reached) {
  withheld = true;
  reached = false;
}
// A write withheld inside is one of the enclosing run's too.
WithheldRequests::~WithheldRequests() {
  // With an enclosing scope, a write withheld in here stays recorded; without one, the earlier
  // value returns.
  reached = outer_ ? outer_reached_ || reached : outer_reached_;
  withheld = outer_;
}
bool WithheldRequests::Reached() const { return reached; }

PostsThatRead::PostsThatRead() : outer_(posts_read) { posts_read = true; }
PostsThatRead::~PostsThatRead() { posts_read = outer_; }

const platform::Error& RequestWithheld() {
  static const platform::Error e{std::string(kWithheld)};
  return e;
}

// A step that wrapped the error with "%s" keeps only its text.
bool IsRequestWithheld(const platform::Error& err) {
  return err.Is(RequestWithheld()) || err.Message().find(kWithheld) != std::string::npos;
}

bool RequestsWithheld() { return withheld; }

platform::Error WithholdRequest(std::string_view what) {
  reached = true;
  return platform::Errorf("%s: %w", what, RequestWithheld());
}

platform::Result<platform::http::Response> HttpClient::Do(platform::http::Request request) const {
  // Reads pass until something has been withheld; after that they are withheld too, as they could
  // depend on the write that was not sent.
  if (withheld && (reached || !IsRead(request.method))) {
    // Checked first, so that a bad URL is reported as such even when nothing is sent.
    TV_TRY_STATUS(platform::http::CheckRequestURL(request.url));
    return platform::Fail(
        WithholdRequest(platform::Sprintf("%s %q", request.method, platform::http::RedactURL(request.url))));
  }
  // A timeout of zero or less sets no deadline. Otherwise one deadline covers the whole RoundTrip,
  // including any retries made inside it.
  if (timeout_ > platform::Duration::zero())
    request.context = request.context.WithDeadline(clock_->Now() +
                                                   std::chrono::duration_cast<std::chrono::system_clock::duration>(timeout_));
  return transport_->RoundTrip(request);
}

std::shared_ptr<HttpClient> ClientWithAdditionalRetries(const HttpClient& baseClient,
                                                        const std::shared_ptr<retryTransport>& baseRetryTransport,
                                                        const std::vector<RetryErrorPredicateFunc>& predicates) {
  // Without a retry transport to extend, the client's own transport is wrapped in the default
  // retries first.
  std::shared_ptr<retryTransport> base =
      baseRetryTransport ? baseRetryTransport : NewTransportWithDefaultRetries(baseClient.transport(), baseClient.clock());
  std::shared_ptr<retryTransport> withMore = base->WithAddedPredicates(predicates);
  return std::make_shared<HttpClient>(withMore, baseClient.timeout(), withMore, baseClient.clock());
}

}  // namespace provider::core
