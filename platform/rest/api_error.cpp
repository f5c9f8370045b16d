/*
 * Turns an HTTP answer that is not a success into an Error with an ApiError as payload.
 * CheckResponse drives the steps: ParseApiError fills the record, RedactApiError replaces the
 * secrets, and NewApiError renders the text and attaches the record. Redaction has to come before
 * rendering, because the text is fixed at that point.
 */
#include "platform/rest/api_error.h"

#include <nlohmann/json.hpp>

#include "platform/http/dump.h"
#include "platform/json.h"

namespace platform::rest {

std::string CutAnswerText(std::string_view text) {
  if (text.size() <= kMaxAnswerText) return std::string(text);
  // Moves back over UTF-8 continuation bytes (10xxxxxx), so a character is never split. With a
  // two-byte character starting at 8191, the cut moves from 8192 to 8191.
  std::size_t at = kMaxAnswerText;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return std::string(text.substr(0, at)) + Sprintf(" ... (%d more bytes)", text.size() - at);
}

std::string ApiError::String() const {
  if (!message.empty() || !errors.empty()) {
    // Built piece by piece up to the bound: ten thousand items of a
    // megabyte each cost no more than one.
    std::string out = Sprintf("Error %d: %s", code, CutAnswerText(message));
    if (errors.size() == 1) {
      if (!errors[0].reason.empty()) out += ", " + CutAnswerText(errors[0].reason);
      // An item that repeats the main message is not shown twice: the text is then "Error 404:
      // Repo not found, notFound".
      if (!errors[0].message.empty() && errors[0].message != message)
        out += " (" + CutAnswerText(errors[0].message) + ")";
      return CutAnswerText(out);
    }
    if (!errors.empty()) {
      out += "\nMore details:";
      for (std::size_t i = 0; i < errors.size(); ++i) {
        // Checked before each item, so at most one item goes past the bound before the last cut.
        if (out.size() > kMaxAnswerText) {
          out += Sprintf("\n... (%d more items)", errors.size() - i);
          break;
        }
        out += Sprintf("\nReason: %s, Message: %s", CutAnswerText(errors[i].reason), CutAnswerText(errors[i].message));
      }
    }
    return CutAnswerText(out);
  }
  return CutAnswerText(Sprintf("got HTTP response code %d with body: %s", code, CutAnswerText(body)));
}

Error NewApiError(ApiError api) {
  // The text is rendered first, since api is moved into the payload on the next line.
  std::string text = api.String();
  return Error(std::move(text)).WithPayload(std::move(api));
}

const ApiError* FindApiError(const Error& err) { return err.FindInnermost<ApiError>(); }

bool IsApiErrorWithCode(const Error& err, int code) {
  const ApiError* e = FindApiError(err);
  return e && e->code == code;
}

ApiError ParseApiError(const http::Response& r) {
  ApiError api;
  api.code = r.status;
  api.body = r.body;
  api.header = r.header;
  auto parsed = ParseJSON(r.body);
  // Without an error object the record keeps the status, raw body and headers, and String falls
  // back to showing the body.
  if (!parsed || !parsed->is_object()) return api;
  const nlohmann::json& doc = *parsed;
  auto it = doc.find("error");
  if (it == doc.end() || !it->is_object()) return api;
  const nlohmann::json& e = *it;
  // Only a code that is a whole number of an HTTP status's size replaces
  // the status.
  if (auto c = e.find("code"); c != e.end() && c->is_number()) {
    const double code = c->get<double>();
    // The range is tested before the cast, because converting a double such as 1e300 to int is
    // undefined. 0 fails the range and 404.5 the comparison, so both leave the status in place.
    if (code >= 1 && code <= 999 && code == static_cast<double>(static_cast<int>(code))) api.code = static_cast<int>(code);
  }
  if (auto m = e.find("message"); m != e.end() && m->is_string()) api.message = m->get<std::string>();
  if (auto items = e.find("errors"); items != e.end() && items->is_array()) {
    for (const auto& item : *items) {
      // Entries that are not objects are skipped; a missing or non-string field of an object stays
      // empty.
      if (!item.is_object()) continue;
      ApiErrorItem x;
      if (auto f = item.find("reason"); f != item.end() && f->is_string()) x.reason = f->get<std::string>();
      if (auto f = item.find("message"); f != item.end() && f->is_string()) x.message = f->get<std::string>();
      api.errors.push_back(std::move(x));
    }
  }
  return api;
}

void RedactApiError(ApiError& api, const std::vector<std::string>& secrets) {
  api.message = http::RedactValues(std::move(api.message), secrets);
  api.body = http::RedactValues(std::move(api.body), secrets);
  for (ApiErrorItem& item : api.errors) {
    item.message = http::RedactValues(std::move(item.message), secrets);
    item.reason = http::RedactValues(std::move(item.reason), secrets);
  }
}

Status CheckResponse(const http::Response& r, const std::vector<std::string>& secrets) {
  if (r.Ok()) return Ok();
  ApiError api = ParseApiError(r);
  RedactApiError(api, secrets);
  return Fail(NewApiError(std::move(api)));
}

}  // namespace platform::rest
