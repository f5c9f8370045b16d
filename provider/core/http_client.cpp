#include "provider/core/http_client.h"

namespace provider::core {

platform::Result<platform::http::Response> HttpClient::Do(platform::http::Request request) const {
  if (timeout_ > platform::Duration::zero())
    request.context = request.context.WithDeadline(clock_->Now() +
                                                   std::chrono::duration_cast<std::chrono::system_clock::duration>(timeout_));
  return transport_->RoundTrip(request);
}

std::shared_ptr<HttpClient> ClientWithAdditionalRetries(const HttpClient& baseClient,
                                                        const std::shared_ptr<retryTransport>& baseRetryTransport,
                                                        const std::vector<RetryErrorPredicateFunc>& predicates) {
  std::shared_ptr<retryTransport> base =
      baseRetryTransport ? baseRetryTransport : NewTransportWithDefaultRetries(baseClient.transport(), baseClient.clock());
  std::shared_ptr<retryTransport> withMore = base->WithAddedPredicates(predicates);
  return std::make_shared<HttpClient>(withMore, baseClient.timeout(), withMore, baseClient.clock());
}

}  // namespace provider::core
