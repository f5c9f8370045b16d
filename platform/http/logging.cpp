/*
 * Brackets one inner call with two messages, the request before it and the response or error after
 * it, and hands the inner result back unaltered.
 */
#include "platform/http/logging.h"

#include "platform/http/dump.h"
#include "platform/log.h"

namespace platform::http {
namespace {

class Logging final : public Transport {
 public:
  Logging(LoggingOptions o, TransportPtr inner) : opts_(std::move(o)), inner_(std::move(inner)) {}
  Result<Response> RoundTrip(const Request& request) override {
    // Asked once per exchange, so a switch that flips midway never leaves a request logged without
    // its outcome.
    if (opts_.enabled && !opts_.enabled()) return inner_->RoundTrip(request);
    // A server may echo what it was sent: the request's secret values are
    // hidden wherever they appear in either dump.
    const std::vector<std::string> secrets = SecretValuesOf(request);
    // Emitted ahead of the inner call, so the request is on record even if that call hangs. The
    // dump shows the request as it reaches this layer, without headers that an inner layer adds.
    Emit(Sprintf("%s API Request Details:\n---[ REQUEST ]---------------------------------------\n%s\n"
                 "-----------------------------------------------------",
                 opts_.label, RedactValues(DumpRequest(request, true), secrets)));
    auto r = inner_->RoundTrip(request);
    if (!r) {
      // Masking runs over the finished line because error text can quote the request.
      Emit(RedactValues(Sprintf("%s API Request failed: %v", opts_.label, r.error()), secrets));
    } else {
      Emit(Sprintf("%s API Response Details:\n---[ RESPONSE ]--------------------------------------\n%s\n"
                   "-----------------------------------------------------",
                   opts_.label, RedactValues(DumpResponse(*r, true), secrets)));
    }
    return r;
  }

 private:
  void Emit(const std::string& s) {
    if (opts_.sink)
      opts_.sink(s);
    else
      log::Infof("%s", s);
  }
  LoggingOptions opts_;
  TransportPtr inner_;
};

}  // namespace

TransportPtr NewLoggingTransport(LoggingOptions options, TransportPtr inner) {
  return std::make_shared<Logging>(std::move(options), std::move(inner));
}

}  // namespace platform::http
