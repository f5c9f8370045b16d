// The HTTP layer: one request/response shape and one small interface that
// every layer implements, so that token, logging and retry layers stack as
// decorators over the libcurl transport:
//
//   auto base = NewCurlTransport(DefaultTransportOptions());
//   auto authed = NewBearerTransport(token_source, base);
//   Result<Response> r = authed->RoundTrip(request);
//
// A request owns its body as an in-memory buffer, so any layer may send the
// same request again (the body is replayed from the buffer each time); a
// media body is shared by the copies instead.
// Transport failures are errors whose payload is a TransportError; an answer
// with any status, 4xx and 5xx included, is a Response.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"

namespace platform::http {

// Header fields in the order they were added. Names compare without regard to
// case; a name may repeat.
class Header {
 public:
  // The first value of name, or empty.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of name with value.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

bool EqualFold(std::string_view a, std::string_view b);

struct Request {
  std::string method = "GET";
  std::string url;
  Header header = {};
  // The body; none sends no body at all (no Content-Length for GET).
  std::optional<std::string> body = std::nullopt;
  // A large body (uploaded media) held once for every copy of the request:
  // sent in place of `body`; dumps show `media_summary` instead of its bytes.
  std::shared_ptr<const std::string> media = nullptr;
  std::string media_summary = {};
  // Secret values the request carries outside its body's secret members
  // (a sensitive text uploaded as media, the record of a multipart body):
  // no dump, log line or error built from the answer shows them
  // (SecretValuesOf(request)).
  std::vector<std::string> secret_values = {};
  // Cancellation and deadline of the call.
  Context context = Context::Background();
  // A time limit of this request alone, on top of the context's deadline
  // (zero: none).
  Duration timeout{0};
};

struct Response {
  int status = 0;
  std::string status_text;  // "200 OK"
  std::string proto = "HTTP/1.1";
  Header header = {};
  std::string body;
  bool Ok() const { return status >= 200 && status <= 299; }
};

// The classification of a failed exchange, carried as the payload of the
// transport error (find it with err.Find<TransportError>()).
struct TransportError {
  enum class Kind {
    kNoSuchHost,        // name lookup failed
    kConnectionRefused,
    kConnectionReset,   // "connection reset by peer"
    kUnexpectedEOF,     // the peer closed the connection early
    kTimeout,           // a deadline or time limit passed
    kCanceled,          // the request's context was cancelled
    kTLS,               // handshake or certificate failure
    kProxy,
    kStalled,           // no byte moved for the stall limit
    kTooLarge,          // the answer's body is above the size limit
    kOther,
  };
  Kind kind = Kind::kOther;
  std::string method = {};
  std::string url = {};  // with any password of the URL masked
  bool timeout = false;    // the failure is a time-out
  bool temporary = false;  // the failure may go away by itself
};

// The shared end-of-input error: the cause of every kUnexpectedEOF transport
// error, so err.Is(UnexpectedEOF()) finds it along the chain.
const Error& UnexpectedEOF();

// Builds a transport error: the text is `<Method> "<url>": <cause>`, the cause
// is kept as the wrapped error and info as the payload.
Error MakeTransportError(TransportError info, Error cause);

// The one interface of every layer. Implementations are safe to call from
// several threads at once.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<Response> RoundTrip(const Request& request) = 0;
};
using TransportPtr = std::shared_ptr<Transport>;

// A request's URL with the password of any user information masked, for
// messages.
std::string RedactURL(std::string_view url);

}  // namespace platform::http
