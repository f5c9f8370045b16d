// The provider's HTTP client: a transport stack (retry, logging, token, base)
// with an overall time limit per request, which reaches the retry layer as
// the request's deadline and so bounds all attempts and the waits between
// them together.
#pragma once

#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/http/http.h"
#include "provider/core/retry_transport.h"

namespace provider::core {

class HttpClient {
 public:
  HttpClient(platform::http::TransportPtr transport, platform::Duration timeout,
             std::shared_ptr<retryTransport> retry = nullptr, platform::Clock& clock = platform::SystemClock())
      : transport_(std::move(transport)), retry_(std::move(retry)), timeout_(timeout), clock_(&clock) {}

  // Sends the request with the client's time limit added to its context.
  platform::Result<platform::http::Response> Do(platform::http::Request request) const;

  const platform::http::TransportPtr& transport() const { return transport_; }
  // The retry layer on top of the stack (null when the stack has none).
  const std::shared_ptr<retryTransport>& retry() const { return retry_; }
  platform::Duration timeout() const { return timeout_; }
  platform::Clock& clock() const { return *clock_; }

 private:
  platform::http::TransportPtr transport_;
  std::shared_ptr<retryTransport> retry_;
  platform::Duration timeout_;
  platform::Clock* clock_;
};

// While one is alive on a thread, the provider's HTTP client sends that
// thread's reads (GET and HEAD) as usual and withholds every other request:
// it fails at once with RequestWithheld() in its cause chain, after the
// checks the transport makes of its URL (a URL the transport would refuse
// is refused with that error instead). From the first request withheld on,
// every request of the thread is withheld, reads too: what comes after a
// write depends on it. The plan runs the part of a create that comes before
// its first write under one: what the create reads first (an image it
// resolves, an object it looks up) is read, and its first write stops the
// run there, sent nowhere. The provider's other ways out (its request
// batchers, its gRPC clients) withhold their requests so too
// (`WithholdRequest`).
class WithheldRequests {
 public:
  WithheldRequests();
  ~WithheldRequests();
  WithheldRequests(const WithheldRequests&) = delete;
  WithheldRequests& operator=(const WithheldRequests&) = delete;

  // Whether a request has been withheld since this one began.
  bool Reached() const;

 private:
  bool outer_, outer_reached_;
};
// While one is alive on a thread, a WithheldRequests there sends the
// thread's POSTs as reads (until a request is withheld): the scope of a call
// that only reads although it posts, as a policy read by POST, which a
// create sends before its first write and its plan sends as the create does.
class PostsThatRead {
 public:
  PostsThatRead();
  ~PostsThatRead();
  PostsThatRead(const PostsThatRead&) = delete;
  PostsThatRead& operator=(const PostsThatRead&) = delete;

 private:
  bool outer_;
};
const platform::Error& RequestWithheld();
// Whether err is, or was made from, a request withheld so.
bool IsRequestWithheld(const platform::Error& err);
// Whether this thread's writes are withheld now.
bool RequestsWithheld();
// Withholds the request `what` names (one the HTTP client does not see):
// the error to fail it with, RequestWithheld() in its chain.
platform::Error WithholdRequest(std::string_view what);

// A copy of baseClient whose retry layer is baseRetryTransport with the rules
// added; without baseRetryTransport, a retry layer with the default rules over
// baseClient's own transport is the base.
std::shared_ptr<HttpClient> ClientWithAdditionalRetries(const HttpClient& baseClient,
                                                        const std::shared_ptr<retryTransport>& baseRetryTransport,
                                                        const std::vector<RetryErrorPredicateFunc>& predicates);

}  // namespace provider::core
