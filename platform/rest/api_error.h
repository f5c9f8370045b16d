// The API error record: what a cloud API answer with a status outside 200 to
// 299 becomes. It travels as the payload of the error, so it is found along
// any cause chain:
//
//   if (const ApiError* e = FindApiError(err); e && e->code == 404) ...
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/format.h"
#include "platform/http/http.h"

namespace platform::rest {

struct ApiErrorItem {
  static constexpr const char* kGoType = "rest.ErrorItem";
  std::string reason = {};
  std::string message = {};
  auto GoFields() const { return std::tuple{Field("Reason", reason), Field("Message", message)}; }
};

struct ApiError {
  static constexpr const char* kGoType = "rest.Error";
  // The HTTP status, or the code of the error document when it gives one.
  int code = 0;
  std::string message = {};
  // The raw answer.
  std::string body = {};
  http::Header header = {};
  std::vector<ApiErrorItem> errors = {};

  // "Error 404: The resource was not found, notFound"; with several items
  // their reasons and messages follow on separate lines; with neither a
  // message nor items: "got HTTP response code 404 with body: <body>". Cut
  // by CutAnswerText (the members keep the whole texts).
  std::string String() const;
};

// The most bytes of text from an answer (an error's message, a body) that
// an error text shows: a service that answers with a message of megabytes
// does not make every line that reports it as long.
inline constexpr std::size_t kMaxAnswerText = 8192;

// The text cut to kMaxAnswerText bytes, at the start of a UTF-8 character,
// with " ... (N more bytes)" after it; a shorter text as it is.
std::string CutAnswerText(std::string_view text);

// An error whose text is api.String() and whose payload is api.
Error NewApiError(ApiError api);

// The innermost API error of the chain (the last one a depth-first walk
// visits), or null.
const ApiError* FindApiError(const Error& err);

// True when the innermost API error has the code.
bool IsApiErrorWithCode(const Error& err, int code);

// The response's API error: the error document's code, message and items
// when the body is {"error": {...}}, with the status as the code when the
// document's code is 0; otherwise the status and the raw body. The headers
// and raw body are kept in both cases.
ApiError ParseApiError(const http::Response& response);

// Ok for 200..299, else the API error of the response. `secrets` are the
// request's secret values (http::SecretValuesOf its body): a server that
// echoes one finds it replaced by "<redacted>" in the error's message, items
// and raw body.
Status CheckResponse(const http::Response& response, const std::vector<std::string>& secrets = {});

// The API error with every secret value replaced by "<redacted>".
void RedactApiError(ApiError& api, const std::vector<std::string>& secrets);

}  // namespace platform::rest
